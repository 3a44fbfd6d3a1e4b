#pragma once
// Our own two-thumb slider over a form range slider: the thumb nearest a press follows the
// mouse; the control is Focused while the person drags it.
#include <QWidget>

#include "model/Workspace.h"

namespace orbelune::qt {

class RangeSliderWidget : public QWidget {
public:
    RangeSliderWidget(Workspace& ws, form::RangeSlider& c, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {256, 22}; }
    // The widget x of a position, and the position of a widget x.
    double XOf(int position) const;
    int PositionAt(double x) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void moveThumb(double x);
    Workspace& ws_;
    form::RangeSlider& c_;
    int dragging_ = -1;   // 0 the low thumb, 1 the high one
};

}  // namespace orbelune::qt
