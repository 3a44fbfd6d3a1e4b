// The image view shows its picture as the plain Qt drawing of the picture would, at every
// scale, and a repaint of part of it shows that part of the picture as it is now.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <random>

#include "app/Binding.h"
#include "app/ImageView.h"
#include "app/QtApp.h"
#include "model/Workspace.h"
#include "support/ScriptedHost.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

struct Fixture {
    Fixture() { test::qtApp(); }
    ScriptedHost host;
    Workspace ws{host};
};

void fill(Bitmap24& b, int w, int h, unsigned seed) {
    b.setSize(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b.row(y)[x] = static_cast<uint8_t>(rng());
}

// What the view shows over `shot`: the picture drawn by Qt from its bytes as they stand, at
// the scale, over what the widget has beneath it.
QImage plainDrawing(const QImage& shot, const Bitmap24& picture, double scale) {
    QImage expected = shot.convertToFormat(QImage::Format_RGB32);
    QPainter p(&expected);
    const QImage wrapped = WrapBitmap(picture);
    if (scale == 1.0) p.drawImage(0, 0, wrapped);
    else p.drawImage(QRectF(0, 0, picture.width() * scale, picture.height() * scale), wrapped);
    return expected;
}

}  // namespace

TEST(ImageView, ShowsThePictureAsQtDrawsItAtEveryScale) {
    struct Case {
        const char* name;
        bool preview;
        double previewScale;   // picture pixels per view pixel of the fitted preview
        int w, h;
    };
    const Case cases[] = {
        {"unscaled", false, 1.0, 37, 23},
        {"shrunk", true, 2.5, 101, 61},
        {"enlarged", true, 0.4, 19, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        form::ImageView& model = c.preview ? f.ws.Loaded_Image : f.ws.Stack_Image;
        f.ws.browse.PreviewFitted = c.preview;
        f.ws.browse.PreviewScale = c.previewScale;
        ImageView view(f.ws, model);
        fill(model.Picture, c.w, c.h, 5);
        model.PictureChanged();
        const double scale = view.DisplayScale();
        EXPECT_DOUBLE_EQ(scale, c.preview ? 1.0 / c.previewScale : 1.0);

        const QImage first = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(first, plainDrawing(first, model.Picture, scale));

        // A new picture of the same size, repainted only in part: that part shows the new
        // picture, the rest still the old one.
        const Bitmap24 old = model.Picture;
        fill(model.Picture, c.w, c.h, 9);
        model.PictureChanged();
        const QRect part(view.width() / 4, view.height() / 3, view.width() / 2, view.height() / 3);
        QImage shot = first;
        view.render(&shot, part.topLeft(), QRegion(part));
        const QImage now = plainDrawing(first, model.Picture, scale), before = plainDrawing(first, old, scale);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb want = part.contains(x, y) ? now.pixel(x, y) : before.pixel(x, y);
                ASSERT_EQ(shot.pixel(x, y), want) << x << "," << y;
            }

        // A smaller picture: the whole view follows it.
        fill(model.Picture, c.w / 2 + 1, c.h / 2 + 1, 13);
        model.PictureChanged();
        const QImage smaller = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(smaller, plainDrawing(smaller, model.Picture, scale));
    }
}
