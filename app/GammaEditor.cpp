/*
 * Draws the gamma graph and passes mouse input on to the gamma handlers. The widget keeps no curve
 * of its own: paintEvent reads the workspace at each repaint, and a change of the graph control
 * requests one. GammaGraphShowsPower decides whether the lookup table or the spline is plotted,
 * the latter through PaintCurve, which the HSL curve editor shares.
 */
#include "app/GammaEditor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "model/GammaTable.h"
#include "model/Numeric.h"
#include "processing/RenderHandlers.h"
#include "registration/AlignRun.h"

namespace orbelune::qt {

void PaintCurve(QPainter& p, TBSpline& curve) {
    const auto pts = curve.DrawPath();
    QPainterPath path;
    for (size_t i = 0; i < pts.size(); ++i) {
        const QPointF q(static_cast<double>(pts[i].x), static_cast<double>(pts[i].y));
        if (i == 0)
            path.moveTo(q);
        else
            path.lineTo(q);
    }
    // Red sits in the low byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    const uint32_t c = curve.Color;
    p.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    p.drawPath(path);
    if (!curve.ShowPoints) return;
    p.setPen(Qt::red);
    // Spline points are numbered from 1, unlike the path above. A point at (10, 20) gets a circle
    // within (8, 18) to (12, 22).
    for (int i = 1; i <= curve.GetCount(); ++i) {
        const TSplinePoint q = curve.FGetPoint(i);
        const double x = static_cast<double>(Round(q.x)), y = static_cast<double>(Round(q.y));
        p.drawEllipse(QRectF(x - 2, y - 2, 4, 4));
    }
}

GammaEditor::GammaEditor(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    BindCommon(this, ws.ui.render.GammaSplineGraph);
    setFixedSize(256, 256);
    FollowControl(ws.ui.render.GammaSplineGraph, this, [](GammaEditor* e) { e->update(); });
}

void GammaEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    // The diagonal marks output equal to input, rising to the right because y runs downwards.
    p.drawLine(0, 255, 255, 0);
    for (int g : {0, 51, 102, 153, 204, 255}) {
        p.drawLine(g, 0, g, 255);
        p.drawLine(0, g, 255, g);
    }
    if (ws_.wavelet.GammaGraphShowsPower) {
        const std::vector<double>& lut = ws_.regState.GammaLUT;
        if (lut.size() != GammaLUTSize) return;
        QPainterPath path(QPointF(0, 255));
        // Spreads table indices 0 to 65000 over x from 0 to 255. At i = 50 the index is 13000 and
        // x is 51; a table value of 0.2 there gives y = 255 - 51 = 204.
        for (int i = 0; i <= 250; ++i) {
            const double g = lut[static_cast<size_t>(Round(65000.0 * i / 250))];
            path.lineTo(static_cast<double>(Round(255.0 * i / 250)), 255.0 - static_cast<double>(Round(255 * g)));
        }
        p.setPen(Qt::red);
        p.drawPath(path);
        return;
    }
    TBSpline& curve = ws_.wavelet.GammaSpline;
    if (curve.GetCount() < 2) return;
    PaintCurve(p, curve);
}

void GammaEditor::mousePressEvent(QMouseEvent* e) {
    const int button = e->button() == Qt::LeftButton ? mbLeftButton : e->button() == Qt::RightButton ? mbRightButton : 0;
    const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
    const unsigned shift = ShiftStateOf(e->modifiers());
    RunGuarded(ws_, [&] { GammaSplineGraphMouseDown(ws_, button, shift, x, y); });
}

void GammaEditor::mouseMoveEvent(QMouseEvent* e) {
    // An equality rather than a bit test: a second button held along with the left one makes this
    // false.
    const bool leftOnly = e->buttons() == Qt::LeftButton && ShiftStateOf(e->modifiers()) == 0;
    const double x = e->position().x(), y = e->position().y();
    RunGuarded(ws_, [&] { GammaSplineGraphMouseMove(ws_, leftOnly, x, y); });
}

void GammaEditor::mouseReleaseEvent(QMouseEvent*) {
    RunGuarded(ws_, [this] { GammaSplineGraphMouseUp(ws_); });
}

// Qt sends this event in place of the second press, so GammaSplineGraphMouseDown is not called for
// it.
void GammaEditor::mouseDoubleClickEvent(QMouseEvent*) {
    RunGuarded(ws_, [this] { Reset_Gamma(ws_); });
}

}  // namespace orbelune::qt
