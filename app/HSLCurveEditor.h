#pragma once
// One per-hue curve graph of the "Advanced HSL" panel: 360 x 100 graph pixels (x hue, y
// downwards, 50 no change) with its grid, the curve and its points; the mouse edits it.
#include <QWidget>

#include "model/Workspace.h"

namespace orbelune::qt {

class HSLCurveEditor : public QWidget {
public:
    HSLCurveEditor(Workspace& ws, int quantity, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {361, 101}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Workspace& ws_;
    int quantity_;
};

}  // namespace orbelune::qt
