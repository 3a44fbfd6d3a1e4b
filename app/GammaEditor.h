#pragma once
// The gamma graph: 256 x 256 graph pixels (x input, y downwards) showing the gamma curve
// with its points, or the power law of the gamma spin in red; the mouse edits the curve.
#include <QWidget>

#include "model/Workspace.h"

class QPainter;

namespace orbelune::qt {

// A curve as the curve editors draw it: the polyline in the curve's colour, its points as
// red circles when shown.
void PaintCurve(QPainter& p, TBSpline& curve);

class GammaEditor : public QWidget {
public:
    explicit GammaEditor(Workspace& ws, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {256, 256}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    Workspace& ws_;
};

}  // namespace orbelune::qt
