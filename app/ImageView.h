#pragma once
// Shows an image view's picture (wrapped, not copied) and, for the preview Loaded_Image,
// the overlays the model keeps: the alignment and quality boxes, the filter circle, the
// found position, the centre-of-gravity box, the common area of the aligned frames and
// the "Dropped Frame" text. Mouse presses go to the view's OnMouseDown in view pixels,
// which the handler scales by the preview scale when the preview is fitted.
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "model/Workspace.h"

class QPainter;

namespace orbelune::qt {

class ImageView : public QWidget {
    Q_OBJECT

public:
    ImageView(Workspace& ws, form::ImageView& view, QWidget* parent = nullptr);
    form::ImageView& View() { return view_; }

    // Fills a fixed size whatever the picture's size (the spectrum picture).
    void SetStretched(QSize size);
    // Widget pixels per picture pixel.
    double DisplayScale() const;
    // The caption is shown while the picture holds nothing (empty or all black).
    bool CaptionShown() const { return captionShown_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void noteMouse(QMouseEvent* e);   // position and keys into the view's LastMouse
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    bool isPreview() const { return &view_ == &ws_.Loaded_Image; }
    void changed();
    void paintOverlays(QPainter& p) const;
    // The alignment points over the processed view.
    void paintPointMarks(QPainter& p) const;
    // Overlay shapes and texts, given in picture pixels, in widget pixels.
    QRectF rectOf(const OverlayRect& r) const;
    void drawCircle(QPainter& p, const OverlayCircle& c) const;
    void drawTextAt(QPainter& p, int x, int y, const QString& text) const;
    const QImage& shownPart(QRect part);

    Workspace& ws_;
    form::ImageView& view_;
    QSize stretched_;
    bool captionShown_ = false;
    QImage shown_;   // what paints draw, in the widget's format
};

}  // namespace orbelune::qt
