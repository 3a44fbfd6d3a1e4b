/*
 * Keeps a Qt chart in step with a form chart. refresh() walks the form's series, copies what
 * differs into the line series, gathers the ranges of the visible points and passes them to
 * applyRange for the axes. A change that arrives while the view is hidden only sets pending_, and
 * current() catches up before the view is shown, painted or read. The pointer line is painted over
 * the finished chart, so moving it needs a repaint but no refresh.
 */
#include "app/ChartView.h"

#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPointer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbelune::qt {

namespace {

struct Range {
    // Starts inside out, so the first finite value sets both ends; lo above hi means that nothing
    // was added.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        // One infinite value would stretch the axis without end, so values that are not finite do
        // not count.
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

void setTickType(QValueAxis* axis, QValueAxis::TickType type) {
    if (axis->tickType() != type) axis->setTickType(type);
}

// The form's range when it sets one, else the points' range with a little room. Every change
// lays the chart out again, so a range asked for as before is not set again.
void applyRange(QValueAxis* axis, const form::Chart::Axis& a, Range r) {
    if (!a.Automatic) {
        // A maximum not above the minimum gives a range of one unit: 5 and 5 become 5..6.
        const double hi = a.Maximum > a.Minimum ? a.Maximum : a.Minimum + 1.0;
        if (axis->min() != a.Minimum || axis->max() != hi) axis->setRange(a.Minimum, hi);
        // Dynamic ticks are allowed up to 100 steps. 0..10 by 0.5 is 20 steps and passes; by 0.05
        // it is 200, and the axis falls back to fixed ticks.
        if (a.Increment > 0 && (hi - a.Minimum) / a.Increment <= 100) {
            setTickType(axis, QValueAxis::TicksDynamic);
            if (axis->tickAnchor() != a.Minimum) axis->setTickAnchor(a.Minimum);
            if (axis->tickInterval() != a.Increment) axis->setTickInterval(a.Increment);
        } else {
            setTickType(axis, QValueAxis::TicksFixed);
        }
        // Forgets the last fitted range, so that a return to automatic fits the axis again even if
        // the points are the same.
        axis->setProperty("orbeluneAsked", QVariant());
        return;
    }
    setTickType(axis, QValueAxis::TicksFixed);
    // No points give 0..1. A single value gets one unit on each side, as a range without width
    // cannot be drawn: 3 becomes 2..4, and with 5 percent room 1.9..4.1.
    if (!(r.lo <= r.hi)) r = {0, 1};
    if (r.hi - r.lo < 1e-12) r = {r.lo - 1, r.hi + 1};
    const double room = (r.hi - r.lo) * 0.05;
    const QPointF asked(r.lo - room, r.hi + room);
    // The nice numbers move the range away from the one asked for: remember what was asked.
    const QVariant before = axis->property("orbeluneAsked");
    if (before.isValid() && before.toPointF() == asked) return;
    axis->setProperty("orbeluneAsked", asked);
    axis->setRange(asked.x(), asked.y());
    axis->applyNiceNumbers();
}

}  // namespace

ChartView::ChartView(form::Chart& chart, QWidget* parent) : QChartView(parent), chart_(chart) {
    setObjectName(QString::fromStdString(chart.Name));
    setRenderHint(QPainter::Antialiasing, false);
    // The parameter hides the method of the same name, hence this->.
    QChart* c = this->chart();
    c->legend()->setAlignment(Qt::AlignBottom);
    left_ = new QValueAxis(c);
    bottom_ = new QValueAxis(c);
    left_->setLabelFormat("%.4g");
    bottom_->setLabelFormat("%.4g");
    c->addAxis(bottom_, Qt::AlignBottom);
    c->addAxis(left_, Qt::AlignLeft);
    QPointer<ChartView> self(this);
    chart.Changed.connect([self] {
        if (self) self->changed();
    });
    // Called directly, since changed() would only mark the hidden new view as pending.
    refresh();
}

void ChartView::changed() {
    if (isVisible()) refresh();
    else pending_ = true;
}

ChartView* ChartView::current() const {
    // Reading is const for callers, but a pending change has to be taken first, and that alters
    // the view.
    auto* self = const_cast<ChartView*>(this);
    if (pending_) self->refresh();
    return self;
}

void ChartView::showEvent(QShowEvent* e) {
    current();
    QChartView::showEvent(e);
}

void ChartView::paintEvent(QPaintEvent* e) {
    current();
    QChartView::paintEvent(e);
}

void ChartView::SetSeriesOnRight(const std::string& series) {
    onRight_.push_back(series);
    if (!right_) {
        right_ = new QValueAxis(chart());
        right_->setLabelFormat("%.4g");
        chart()->addAxis(right_, Qt::AlignRight);
    }
    // A series already bound is moved from the left axis to the right one. One that does not exist
    // yet is found in onRight_ when bind() makes it.
    auto it = series_.find(series);
    if (it != series_.end() && !it->second.right) {
        it->second.series->detachAxis(left_);
        it->second.series->attachAxis(right_);
        it->second.right = true;
    }
    refresh();
}

void ChartView::SetPointer(form::Control& pointer, int origin, int margin) {
    pointer_ = &pointer;
    pointerOrigin_ = origin;
    pointerMargin_ = margin;
    QPointer<ChartView> self(this);
    pointer.Changed.connect([self] {
        if (self) self->scene()->update();
    });
    scene()->update();
}

QLineSeries* ChartView::Series(const std::string& name) const {
    const auto& series = current()->series_;
    auto it = series.find(name);
    return it == series.end() ? nullptr : it->second.series;
}

ChartView::Bound& ChartView::bind(const form::Chart::Series& s) {
    auto it = series_.find(s.name);
    if (it != series_.end()) return it->second;
    Bound b;
    b.series = new QLineSeries(chart());
    b.series->setObjectName(QString::fromStdString(s.name));
    // The series has to be in the chart before axes can be attached to it.
    chart()->addSeries(b.series);
    b.right = std::find(onRight_.begin(), onRight_.end(), s.name) != onRight_.end() && right_;
    b.series->attachAxis(bottom_);
    b.series->attachAxis(b.right ? right_ : left_);
    // References into a std::map stay valid when more entries are added, so the result can be kept
    // while other series are bound.
    return series_.emplace(s.name, b).first->second;
}

void ChartView::refresh() {
    // Cleared first, so that a read through current() during the refresh does not start another
    // one.
    pending_ = false;
    // Each setter lays the chart out again, so only what changed is set.
    const QString title = QString::fromStdString(chart_.Caption());
    if (chart()->title() != title) chart()->setTitle(title);
    Range x, yLeft, yRight;
    for (const auto& s : chart_.SeriesList) {
        Bound& b = bind(s);
        if (b.points != s.points) {
            QList<QPointF> pts;
            pts.reserve(static_cast<qsizetype>(s.points.size()));
            for (const auto& [px, py] : s.points) pts.append(QPointF(px, py));
            // One replace reports one change, where appending point by point would report each.
            b.series->replace(pts);
            b.points = s.points;
        }
        const QString name = QString::fromStdString(s.title.empty() ? s.name : s.title);
        if (b.series->name() != name) b.series->setName(name);
        if (b.series->isVisible() != s.visible) b.series->setVisible(s.visible);
        // Colour 0 leaves the series the colour the chart gave it.
        if (s.colour && b.series->color() != QColor::fromRgb(s.colour)) b.series->setColor(QColor::fromRgb(s.colour));
        for (QLegendMarker* m : chart()->legend()->markers(b.series))
            if (m->isVisible() != (s.visible && s.inLegend)) m->setVisible(s.visible && s.inLegend);
        // A hidden series has its points updated but does not widen the axes.
        if (!s.visible) continue;
        for (const auto& [px, py] : s.points) {
            x.add(px);
            (b.right ? yRight : yLeft).add(py);
        }
    }
    applyRange(bottom_, chart_.BottomAxis, x);
    applyRange(left_, chart_.LeftAxis, yLeft);
    // The right axis is there only after SetSeriesOnRight; it is given default settings and the
    // range of its own series.
    if (right_) applyRange(right_, form::Chart::Axis{}, yRight);
    scene()->update();
}

double ChartView::PointerX() const {
    if (!pointer_ || !pointer_->Visible()) return -1;
    const QRectF plot = current()->chart()->plotArea();
    // With Width 404, margin 4 and origin 0 the span is 400, so Left 100 is drawn a quarter of the
    // way across the plot. The minimum of 1 avoids dividing by zero, and the clamp keeps the line
    // inside the plot.
    const double span = std::max(chart_.Width() - pointerMargin_, 1);
    const double f = std::clamp((pointer_->Left() - pointerOrigin_) / span, 0.0, 1.0);
    return plot.left() + f * plot.width();
}

void ChartView::resizeEvent(QResizeEvent* e) {
    QChartView::resizeEvent(e);
    // PointerX divides by this width, so the form has to learn the new size after each resize.
    chart_.SetWidth(width());
    chart_.SetHeight(height());
}

void ChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    const double px = PointerX();
    // Past this test pointer_ is set, because PointerX returns -1 without one.
    if (px < 0) return;
    const QRectF plot = chart()->plotArea();
    painter->save();
    const uint32_t c = pointer_->BrushColor ? pointer_->BrushColor : 0x00FFFF;
    painter->setPen(QPen(QColor::fromRgb(c), 3));
    painter->drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    painter->restore();
}

}  // namespace orbelune::qt
