#include "app/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "registration/AlignRun.h"
#include "registration/Reference.h"

namespace orbelune::qt {

namespace {

bool holdsNothing(const Bitmap24& b) {
    if (b.empty()) return true;
    const uint8_t* d = b.data();
    return std::all_of(d, d + b.byteSize(), [](uint8_t v) { return v == 0; });
}

}  // namespace

ImageView::ImageView(Workspace& ws, form::ImageView& view, QWidget* parent) : QWidget(parent), ws_(ws), view_(view) {
    setObjectName(QString::fromStdString(view.Name));
    QPointer<ImageView> self(this);
    view.Changed.connect([self] {
        if (self) self->changed();
    });
    changed();
}

void ImageView::SetStretched(QSize size) {
    stretched_ = size;
    setFixedSize(size);
    update();
}

double ImageView::DisplayScale() const {
    if (isPreview() && ws_.browse.PreviewFitted && ws_.browse.PreviewScale > 0) return 1.0 / ws_.browse.PreviewScale;
    return 1.0;
}

QSize ImageView::sizeHint() const {
    if (stretched_.isValid()) return stretched_;
    const Bitmap24& b = view_.Picture;
    const double s = DisplayScale();
    return QSize(std::max(1, static_cast<int>(b.width() * s)), std::max(1, static_cast<int>(b.height() * s)));
}

void ImageView::changed() {
    setEnabled(view_.Enabled());
    // A widget without a parent is a window: it is only ever hidden here.
    if (parentWidget() || !view_.Visible()) setHidden(!view_.Visible());
    setToolTip(QString::fromStdString(view_.Hint()));
    captionShown_ = !view_.Caption().empty() && holdsNothing(view_.Picture);
    if (!stretched_.isValid()) {
        const QSize s = sizeHint();
        if (size() != s) resize(s);
        updateGeometry();
    }
    update();
}

void ImageView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const Bitmap24& b = view_.Picture;
    if (stretched_.isValid()) {
        p.fillRect(rect(), Qt::black);
        if (!b.empty()) p.drawImage(rect(), shownPart(QRect(0, 0, b.width(), b.height())));
    } else if (!b.empty()) {
        // Only the picture's pixels under the exposed part are converted and drawn.
        const double s = DisplayScale();
        const QRect exposed = e->rect();
        if (s == 1.0) {
            const QRect part = exposed.intersected(QRect(0, 0, b.width(), b.height()));
            if (!part.isEmpty()) p.drawImage(part.topLeft(), shownPart(part), part);
        } else {
            // Nearest pixels: a pixel of margin covers the rounding of the scaled edges.
            const QRect part = QRect(QPoint(static_cast<int>(std::floor(exposed.left() / s)) - 1,
                                            static_cast<int>(std::floor(exposed.top() / s)) - 1),
                                     QPoint(static_cast<int>(std::ceil((exposed.right() + 1) / s)) + 1,
                                            static_cast<int>(std::ceil((exposed.bottom() + 1) / s)) + 1));
            p.drawImage(QRectF(0, 0, b.width() * s, b.height() * s), shownPart(part));
        }
    }
    PaintTextMarks(p, view_, DisplayScale());
    if (captionShown_) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(view_.Caption()));
    }
    if (isPreview()) paintOverlays(p);
    // The crop over the final view: the band being dragged, else the crop in use.
    if (&view_ == &ws_.ui.final.Rotate_Image) {
        const IntRect& drag = ws_.work.CropDragRect;
        const IntRect& r = drag.Left >= 0 ? drag : ws_.work.CropRect;
        if (r.Left >= 0 && (drag.Left >= 0 || ws_.ui.resize.Cropping.Checked())) {
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).normalized());
        }
    }
    if (&view_ == &ws_.Process_Image) paintPointMarks(p);
    // The alignment sections over the stack view.
    if (&view_ == &ws_.Stack_Image && ws_.alignRun.SectionsShown) {
        const double s = DisplayScale();
        for (const auto& l : ws_.alignRun.Sections) {
            const uint32_t c = l.Colour;   // $BBGGRR
            p.setPen(QPen(QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff), 1));
            p.drawLine(QPointF(l.X0 * s, l.Y0 * s), QPointF(l.X1 * s, l.Y1 * s));
        }
    }
}

QRectF ImageView::rectOf(const OverlayRect& r) const {
    const double s = DisplayScale();
    return QRectF(r.Left * s, r.Top * s, (r.Right - r.Left) * s, (r.Bottom - r.Top) * s);
}

void ImageView::drawCircle(QPainter& p, const OverlayCircle& c) const {
    const double s = DisplayScale();
    p.drawEllipse(QPointF(c.X * s, c.Y * s), c.Radius * s, c.Radius * s);
}

// Text whose top left is at (x, y) in picture pixels.
void ImageView::drawTextAt(QPainter& p, int x, int y, const QString& text) const {
    const double s = DisplayScale();
    p.drawText(QPointF(x * s, y * s + p.fontMetrics().ascent()), text);
}

void ImageView::paintPointMarks(QPainter& p) const {
    p.setBrush(Qt::NoBrush);
    const QColor green(0, 255, 0), yellow(255, 255, 0);
    for (const auto& m : ws_.wavelet.PointMarks) {
        p.setPen(QPen(m.First ? yellow : green, 1));
        drawCircle(p, m.Circle);
        p.drawRect(rectOf(m.Box));
        p.setPen(green);
        drawTextAt(p, m.CountAt.X, m.CountAt.Y, QString::number(m.Count));
        drawTextAt(p, m.NumberAt.X, m.NumberAt.Y, QString::number(m.Number));
    }
}

// The picture in the widget's own format, the pixels of part (clipped to the picture) taken
// from the picture now; the image is kept from paint to paint.
const QImage& ImageView::shownPart(QRect part) {
    const Bitmap24& b = view_.Picture;
    if (shown_.width() != b.width() || shown_.height() != b.height())
        shown_ = QImage(b.width(), b.height(), QImage::Format_RGB32);
    part = part.intersected(QRect(0, 0, b.width(), b.height()));
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uint8_t* from = b.row(y) + 3 * static_cast<size_t>(part.left());
        auto* to = reinterpret_cast<QRgb*>(shown_.scanLine(y)) + part.left();
        for (int x = 0; x < part.width(); ++x, from += 3) to[x] = qRgb(from[2], from[1], from[0]);
    }
    return shown_;
}

void ImageView::paintOverlays(QPainter& p) const {
    const double s = DisplayScale();
    p.setBrush(Qt::NoBrush);
    const auto circle = [this, &p](const OverlayCircle& c) { drawCircle(p, c); };

    const BrowseState& b = ws_.browse;
    if (b.CommonAreaOverlay.Visible) {
        p.setPen(QPen(Qt::yellow, 1, Qt::DashLine));
        p.drawRect(rectOf(b.CommonAreaOverlay));
    }
    // The boxes belong to a chosen feature; a new source or box size takes them away.
    const AlignRunState& ar = ws_.alignRun;
    const RegistrationState& rs = ws_.regState;
    if (ws_.WorkStage >= 3) {
        p.setPen(QPen(Qt::white, 1));
        if (ar.WholeBox.Visible) p.drawRect(rectOf(ar.WholeBox));
        if (ar.QualityBoxOverlay.Visible) p.drawRect(rectOf(ar.QualityBoxOverlay));
        if (ar.FoundPosition.Visible) {
            circle(ar.FoundPosition);
            p.drawPoint(QPointF(ar.FoundPosition.X * s, ar.FoundPosition.Y * s));
        }
        if (ar.FilterCircle.Visible) {
            p.setPen(QPen(QColor(0, 255, 0), 1));
            circle(ar.FilterCircle);
        }
    }
    // The alignment points: boxes in red with their numbers ("M" for the master point).
    if (!ar.PointOverlays.empty()) {
        p.setPen(QPen(Qt::red, 1));
        for (const auto& o : ar.PointOverlays) {
            p.drawRect(rectOf(o.Box));
            p.drawText(QPointF(o.Box.Left * s + 2, o.Box.Top * s + p.fontMetrics().ascent() + 1),
                       o.Number == 0 ? QStringLiteral("M") : QString::number(o.Number));
        }
    }
    // Where the last frame found each point: yellow, red for a point held to point 1's shift.
    for (const auto& m : ar.PointMarks) {
        if (!m.Circle.Visible) continue;
        p.setPen(QPen(m.Held ? Qt::red : Qt::yellow, 2));
        circle(m.Circle);
    }
    if (rs.GravityBox.Visible) {
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(rectOf(rs.GravityBox));
    }
    if (const IntRect& d = ws_.work.ROIDragRect; b.ROISelecting && d.Left >= 0) {
        p.setPen(QPen(Qt::yellow, 1));
        p.drawRect(rectOf(OverlayRect{true, d.Left, d.Top, d.Right, d.Bottom}).normalized());
    }
    if (!b.LoadedImageOverlayText.empty()) {
        const QString text = QString::fromStdString(b.LoadedImageOverlayText);
        const QFontMetrics fm = p.fontMetrics();
        const QRect r(0, 10, fm.horizontalAdvance(text) + 2, fm.height());
        p.fillRect(r, Qt::white);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

namespace {
int buttonOf(const QMouseEvent* e) {
    return e->button() == Qt::RightButton ? mbRightButton : e->button() == Qt::MiddleButton ? mbMiddleButton : mbLeftButton;
}
}  // namespace

void ImageView::noteMouse(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    view_.LastMouse.x = at.x();
    view_.LastMouse.y = at.y();
    view_.LastMouse.shift = ShiftStateOf(e->modifiers());
}

void ImageView::mousePressEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    noteMouse(e);
    view_.LastMouse.doubleClick = false;
    view_.LastMouse.button = buttonOf(e);
    RunGuarded(ws_, [this] { view_.OnMouseDown(); });
}

// A double click reaches the press handler once more, marked as such.
void ImageView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    noteMouse(e);
    view_.LastMouse.button = buttonOf(e);
    view_.LastMouse.doubleClick = true;
    RunGuarded(ws_, [this] { view_.OnMouseDown(); });
    view_.LastMouse.doubleClick = false;
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    noteMouse(e);
    RunGuarded(ws_, [this] { view_.OnMouseUp(); });
}

// Moves with a button held (the drags), and every move where the view tracks the mouse.
void ImageView::mouseMoveEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    noteMouse(e);
    view_.LastMouse.button = (e->buttons() & Qt::LeftButton) ? mbLeftButton
                             : (e->buttons() & Qt::RightButton) ? mbRightButton
                                                                : 0;
    RunGuarded(ws_, [this] { view_.OnMouseMove(); });
}

void ImageView::wheelEvent(QWheelEvent* e) {
    // While a feature is chosen and nothing aligned yet, the wheel steps the box size.
    if (isPreview() && ws_.ProgStatus == 1) {
        const int delta = e->angleDelta().y();
        RunGuarded(ws_, [this, delta] { WMMouseWheel(ws_, delta); });
        e->accept();
        return;
    }
    e->ignore();
}

}  // namespace orbelune::qt
