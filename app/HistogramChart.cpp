/*
 * Plots a form chart with Qt Charts on a linear or logarithmic left axis. The constructor makes a
 * line for each series the chart holds at that time, and refresh refills those lines when the
 * chart changes or the log switch is flipped. setAxis replaces the left axis, and logShown_
 * records which kind is in place, so that refresh can tell when to swap it and which type to cast
 * to.
 */
#include "app/HistogramChart.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>

#include <algorithm>

#include "app/Binding.h"
#include "app/ControlWidgets.h"

namespace orbelune::qt {

namespace {

// Red is the low byte, so 0x000000FF is pure red.
QColor colourOf(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

HistogramChart::HistogramChart(form::Chart& chart, form::CheckBox& log, bool filled, QWidget* parent)
    : QChartView(parent), chart_(chart), log_(log), filled_(filled) {
    BindCommon(this, chart);
    // The view's own chart: a chart set in its place would leave this one unowned.
    QChart* c = QChartView::chart();
    c->legend()->hide();
    c->setMargins(QMargins(2, 2, 2, 2));
    setMinimumSize(256, 150);
    auto* bottom = new QValueAxis;
    bottom->setRange(0, 256);
    bottom->setLabelFormat("%d");
    bottom_ = bottom;
    // An axis must belong to the chart before a series can be attached to it.
    c->addAxis(bottom_, Qt::AlignBottom);
    for (const auto& s : chart_.SeriesList) {
        auto* line = new QLineSeries;
        line->setColor(colourOf(s.colour));
        series_[s.name] = line;
        if (filled_) {
            // refresh lays this line along the axis floor, so the fill reaches down to it.
            auto* lower = new QLineSeries;
            lowers_[s.name] = lower;
            auto* area = new QAreaSeries(line, lower);
            // The area does not own its bounding series.
            line->setParent(area);
            lower->setParent(area);
            QColor fill = colourOf(s.colour);
            fill.setAlpha(s.name == "Series2" ? 160 : 90);
            area->setBrush(fill);
            area->setPen(QPen(colourOf(s.colour), 1));
            c->addSeries(area);
            area->attachAxis(bottom_);
        } else {
            c->addSeries(line);
            line->attachAxis(bottom_);
        }
    }
    // Must come before FollowControl, which calls refresh at once and needs left_ to exist.
    setAxis();
    FollowControl(chart, this, [](HistogramChart* h) { h->refresh(); });
    // The switch may announce a change that leaves its tick alone; the axis already fits then and
    // nothing is redrawn.
    log.Changed.connect([this] {
        if (log_.Checked() != logShown_) refresh();
    });
}

// Gives nullptr for a name the chart did not have at construction; refresh skips such a series.
QLineSeries* HistogramChart::Series(const std::string& name) const {
    const auto it = series_.find(name);
    return it == series_.end() ? nullptr : it->second;
}

void HistogramChart::setAxis() {
    QChart* c = QChartView::chart();
    const auto attached = [&](auto fn) {
        for (QAbstractSeries* s : c->series()) fn(s);
    };
    // removeAxis hands ownership back to the caller, hence the delete. On the first call left_ is
    // null and there is nothing to take off.
    if (left_) {
        attached([&](QAbstractSeries* s) { s->detachAxis(left_); });
        c->removeAxis(left_);
        delete left_;
    }
    logShown_ = log_.Checked();
    if (logShown_) {
        auto* a = new QLogValueAxis;
        a->setBase(10);
        a->setLabelFormat("%g");
        left_ = a;
    } else {
        auto* a = new QValueAxis;
        a->setLabelFormat("%d");
        left_ = a;
    }
    c->addAxis(left_, Qt::AlignLeft);
    attached([&](QAbstractSeries* s) { s->attachAxis(left_); });
}

void HistogramChart::refresh() {
    // Starting at 1 keeps the range from collapsing when there are no points: the linear axis then
    // ends at 1.05 and the logarithmic one at 1.5.
    double top = 1;
    // A logarithmic axis has no 0: empty values sit on its floor. The points move there
    // before the axis changes.
    const double floor = log_.Checked() ? 0.5 : 0.0;
    for (const auto& s : chart_.SeriesList) {
        QLineSeries* line = Series(s.name);
        if (!line) continue;
        QList<QPointF> pts;
        pts.reserve(static_cast<qsizetype>(s.points.size()));
        for (const auto& [x, y] : s.points) {
            pts.append(QPointF(x, std::max(y, floor)));
            top = std::max(top, y);
        }
        line->replace(pts);
        line->setVisible(s.visible);
        if (const auto lo = lowers_.find(s.name); lo != lowers_.end()) {
            QList<QPointF> base;
            base.reserve(pts.size());
            for (const QPointF& p : pts) base.append(QPointF(p.x(), floor));
            lo->second->replace(base);
        }
    }
    if (log_.Checked() != logShown_) setAxis();
    // logShown_ now matches the type of left_, which the casts rely on. Values 0 and 100 give a
    // range of 0 to 105 on the linear axis; on the logarithmic one the 0 is drawn at 0.5 and the
    // range is 0.5 to 150.
    if (logShown_)
        static_cast<QLogValueAxis*>(left_)->setRange(floor, top * 1.5);
    else
        static_cast<QValueAxis*>(left_)->setRange(0, top * 1.05);
}

}  // namespace orbelune::qt
