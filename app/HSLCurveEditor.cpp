/*
 * Draws one curve over hue and forwards mouse input to the HSL handlers. The quantity given at
 * construction selects the control to follow, the spline to paint and the curve the handlers edit.
 * The spline is looked up afresh at each repaint, so the widget holds no copy that could go stale.
 */
#include "app/HSLCurveEditor.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/GammaEditor.h"
#include "app/HandlerGuard.h"
#include "processing/HSLCurves.h"
#include "registration/AlignRun.h"

namespace orbelune::qt {

HSLCurveEditor::HSLCurveEditor(Workspace& ws, int quantity, QWidget* parent)
    : QWidget(parent), ws_(ws), quantity_(quantity) {
    form::ImageView& graph = HSLGraph(ws, quantity);
    BindCommon(this, graph);
    // One pixel more than 360 x 100, so that the lines at x = 360 and y = 100 still fall inside
    // the widget.
    setFixedSize(361, 101);
    FollowControl(graph, this, [](HSLCurveEditor* e) { e->update(); });
}

void HSLCurveEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0, 0x80, 0));
    p.drawLine(0, 50, 360, 50);
    for (int x = 0; x <= 360; x += 45) p.drawLine(x, 0, x, 100);
    TBSpline& curve = HSLSpline(ws_, quantity_);
    if (curve.GetCount() < 2) return;
    PaintCurve(p, curve);
}

// The double click event is not overridden, and QWidget's default forwards it here, so the second
// press of a pair arrives as an ordinary one.
void HSLCurveEditor::mousePressEvent(QMouseEvent* e) {
    const int button = e->button() == Qt::LeftButton ? mbLeftButton : e->button() == Qt::RightButton ? mbRightButton : 0;
    const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
    const unsigned shift = ShiftStateOf(e->modifiers());
    RunGuarded(ws_, [&] { HSLgraphMouseDown(ws_, quantity_, button, shift, x, y); });
}

void HSLCurveEditor::mouseMoveEvent(QMouseEvent* e) {
    const bool leftOnly = e->buttons() == Qt::LeftButton && ShiftStateOf(e->modifiers()) == 0;
    const double x = e->position().x(), y = e->position().y();
    RunGuarded(ws_, [&] { HSLgraphMouseMove(ws_, quantity_, leftOnly, x, y); });
}

void HSLCurveEditor::mouseReleaseEvent(QMouseEvent*) {
    RunGuarded(ws_, [this] { HSLgraphMouseUp(ws_, quantity_); });
}

}  // namespace orbelune::qt
