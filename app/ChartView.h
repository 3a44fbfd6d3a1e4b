#pragma once
// A chart of the form (named series of points, two axes) on Qt Charts: one line series
// per form series, in the form's order, with its title, visibility, legend entry and
// colour; the axes as the form sets them or fitted to the points. The view tells the
// form its size (Width, Height), which the graph pointer's placement reads.
#include <QtCharts/QChartView>
#include <map>
#include <string>
#include <vector>

#include "model/form/Components.h"

class QLineSeries;
class QValueAxis;

namespace orbelune::qt {

class ChartView : public QChartView {
    Q_OBJECT

public:
    explicit ChartView(form::Chart& chart, QWidget* parent = nullptr);

    // The series is drawn against an axis of its own on the right, fitted to its points.
    void SetSeriesOnRight(const std::string& series);
    // A vertical line over the plot area at the control's Left (origin .. origin + Width -
    // margin across the plot), in the control's brush colour (cyan without one), shown while
    // the control is visible.
    void SetPointer(form::Control& pointer, int origin = 0, int margin = 4);

    // The series and axes as the form has them now (a change made while the view was hidden
    // is taken first).
    QLineSeries* Series(const std::string& name) const;
    QValueAxis* LeftAxis() const { return current()->left_; }
    QValueAxis* RightAxis() const { return current()->right_; }
    QValueAxis* BottomAxis() const { return current()->bottom_; }
    // Where the pointer is drawn, in view pixels (x), or -1 when it is hidden.
    double PointerX() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    struct Bound {
        QLineSeries* series = nullptr;
        std::vector<std::pair<double, double>> points;   // as last shown
        bool right = false;
    };
    // A hidden view takes the form's changes when it is shown or read: laying the chart out
    // for every change of a run while nobody sees it would cost the run its time.
    void changed();
    ChartView* current() const;
    void refresh();
    Bound& bind(const form::Chart::Series& s);

    form::Chart& chart_;
    form::Control* pointer_ = nullptr;
    int pointerOrigin_ = 0, pointerMargin_ = 4;
    QValueAxis *left_ = nullptr, *right_ = nullptr, *bottom_ = nullptr;
    std::map<std::string, Bound> series_;
    std::vector<std::string> onRight_;
    bool pending_ = false;   // a change not taken yet
};

}  // namespace orbelune::qt
