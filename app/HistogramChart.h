#pragma once
// A histogram chart of the form on Qt Charts: one line series per form series, filled down
// to the axis where asked; the left axis is logarithmic while the log switch is ticked.
#include <QtCharts/QChartView>
#include <map>
#include <string>

#include "model/form/Components.h"

class QAbstractAxis;
class QLineSeries;

namespace orbelune::qt {

class HistogramChart : public QChartView {
public:
    HistogramChart(form::Chart& chart, form::CheckBox& log, bool filled, QWidget* parent = nullptr);
    QLineSeries* Series(const std::string& name) const;
    bool LogAxis() const { return log_.Checked(); }

private:
    void refresh();
    void setAxis();
    form::Chart& chart_;
    form::CheckBox& log_;
    bool filled_;
    bool logShown_ = false;
    QAbstractAxis *left_ = nullptr, *bottom_ = nullptr;
    std::map<std::string, QLineSeries*> series_;
    std::map<std::string, QLineSeries*> lowers_;   // the floor of each filled series
};

}  // namespace orbelune::qt
