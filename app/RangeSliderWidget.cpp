/*
 * Draws a two-thumb slider and turns mouse movement into positions of the form control. The
 * positions live in the control; the widget itself remembers only which thumb is held. A press
 * picks the thumb, moveThumb sends the new pair to SetPositions, and FollowControl schedules the
 * repaint.
 */
#include "app/RangeSliderWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"

namespace orbelune::qt {

namespace {
constexpr double Margin = 6;
}

RangeSliderWidget::RangeSliderWidget(Workspace& ws, form::RangeSlider& c, QWidget* parent)
    : QWidget(parent), ws_(ws), c_(c) {
    BindCommon(this, c);
    setMinimumHeight(22);
    FollowControl(c, this, [](RangeSliderWidget* w) { w->update(); });
}

double RangeSliderWidget::XOf(int position) const {
    // A range of zero counts as 1, which avoids a division by zero. At width 212 with range 0 to
    // 100, position 50 gives 6 + 0.5 * 200 = 106.
    const double span = std::max(1, c_.Max() - c_.Min());
    return Margin + (position - c_.Min()) / span * (width() - 2 * Margin);
}

int RangeSliderWidget::PositionAt(double x) const {
    const double w = std::max(1.0, width() - 2 * Margin);
    const double p = c_.Min() + (x - Margin) / w * (c_.Max() - c_.Min());
    // The inverse of XOf: x 106 in that example gives 50 again. An x in the margins or outside the
    // widget ends at Min or Max.
    return std::clamp(static_cast<int>(std::lround(p)), c_.Min(), c_.Max());
}

void RangeSliderWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = height() / 2.0;
    p.setPen(QPen(palette().mid().color(), 3));
    p.drawLine(QPointF(Margin, y), QPointF(width() - Margin, y));
    const double lo = XOf(c_.MinPosition()), hi = XOf(c_.MaxPosition());
    p.setPen(QPen(palette().highlight().color(), 3));
    p.drawLine(QPointF(lo, y), QPointF(hi, y));
    p.setPen(palette().dark().color());
    p.setBrush(isEnabled() ? palette().button() : palette().window());
    for (double x : {lo, hi}) p.drawRoundedRect(QRectF(x - 5, y - 8, 10, 16), 2, 2);
}

void RangeSliderWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const double x = e->position().x();
    const double lo = XOf(c_.MinPosition()), hi = XOf(c_.MaxPosition());
    // Thumbs on one place: the press beyond them chooses the one that can move that way.
    dragging_ = std::abs(x - lo) < std::abs(x - hi) || (lo == hi && x < lo) ? 0 : 1;
    moveThumb(x);
}

void RangeSliderWidget::mouseMoveEvent(QMouseEvent* e) {
    // A drag begun with another button leaves dragging_ at -1 and moves nothing.
    if (dragging_ >= 0) moveThumb(e->position().x());
}

void RangeSliderWidget::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }

void RangeSliderWidget::moveThumb(double x) {
    const int p = PositionAt(x);
    RunGuarded(ws_, [this, p] {
        c_.Focused = true;
        // The destructor clears Focused even when a handler run by SetPositions throws. Focused is
        // therefore set for each move, not held between moves.
        struct Unfocus {
            form::RangeSlider& c;
            ~Unfocus() { c.Focused = false; }
        } unfocus{c_};
        // A thumb stops at the other one: with 20 and 50, dragging the low thumb to 70 gives 50
        // and 50.
        if (dragging_ == 0)
            c_.SetPositions(std::min(p, c_.MaxPosition()), c_.MaxPosition());
        else
            c_.SetPositions(c_.MinPosition(), std::max(p, c_.MinPosition()));
    });
}

}  // namespace orbelune::qt
