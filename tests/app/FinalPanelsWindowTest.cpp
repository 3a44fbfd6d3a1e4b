// The "Advanced HSL" panel and the resize panel of the "Final" page in the window: a drag on
// a curve graph feeds the final image, "Resize" shows the scaled picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QMouseEvent>
#include <QPushButton>

#include "AlignPageFixture.h"
#include "ScreenShots.h"
#include "WaveletWindow.h"
#include "app/HSLCurveEditor.h"
#include "processing/HSLCurves.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The window over a 320 x 240 synthetic stack, the wavelet page and then the "Final" page opened.
void openFinalPage(test::AlignWindow& w) {
    test::OpenWaveletPage(w, 1380, 950, 320, 240);
    w.window.Pages()->setCurrentIndex(4);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(FinalPanels, HSLCurveDragAndResizePanel) {
    test::AlignWindow w;
    openFinalPage(w);
    auto& f = w.ws.ui.final;
    // Start-up made the curves: nine flat points, drawn with their points.
    ASSERT_EQ(w.ws.wavelet.HueSpline.GetCount(), 9);
    EXPECT_TRUE(w.ws.wavelet.HueSpline.ShowPoints);

    w.find<QCheckBox>(f.AdvancedHLS)->click();
    QCoreApplication::processEvents();
    auto* hueGraph = w.find<HSLCurveEditor>(f.Huegraph);
    ASSERT_NE(hueGraph, nullptr);
    EXPECT_TRUE(hueGraph->isVisible());
    const Bitmap24 before = f.Rotate_Image.Picture;

    // The first point dragged from (0, 50) to (0, 20): both ends move, the table follows.
    mouse(hueGraph, QEvent::MouseButtonPress, {0, 50}, Qt::LeftButton);
    for (int y = 45; y >= 20; y -= 5) mouse(hueGraph, QEvent::MouseMove, {0, y}, Qt::LeftButton);
    mouse(hueGraph, QEvent::MouseButtonRelease, {0, 20}, Qt::NoButton);
    EXPECT_EQ(w.ws.wavelet.HueSpline.FGetPoint(9), (TSplinePoint{360, 20}));
    EXPECT_NEAR(w.ws.wavelet.HueCurveTable[0], 30.0f, 1e-4);
    EXPECT_FALSE(f.Rotate_Image.Picture == before);

    // "Resize": the floating panel with the final image at 50%.
    auto& r = w.ws.ui.resize;
    w.find<QPushButton>(r.Shrink)->click();
    EXPECT_TRUE(w.ws.ui.settings.ResizeImage_Panel.Visible());
    EXPECT_EQ(r.ResizeImage.Picture.width(), 320);
    r.ResizeImage_group.SetItemIndex(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.ResizeImage.Picture.width(), 160);
    EXPECT_EQ(r.ResizeImage.Picture.height(), 120);
    auto* dock = w.findWidget<QDockWidget>(w.ws.ui.settings.ResizeImage_Panel.Name.c_str());
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(dock->isFloating());
    test::keepShot(w.window, "orbelune-final-hsl-resize.png");
    if (QGuiApplication::platformName() != "xcb") {
        test::keepShot(*dock, "orbelune-final-resize-panel.png");
        test::keepShot(*w.findWidget<QDockWidget>(w.ws.ui.pages.HLS_Panel.Name.c_str()), "orbelune-final-hsl-panel.png");
    }

    // "Reset HSL" flattens the tables and rebuilds the image.
    w.find<QPushButton>(f.resethslbutton)->click();
    EXPECT_EQ(w.ws.wavelet.HueCurveTable[0], 0.0f);
    EXPECT_TRUE(f.Rotate_Image.Picture == before);
    EXPECT_TRUE(w.host.messages.empty());
}

// The pointer moving over the final view without a button places the hue indicator, which
// the spectrum of the "Advanced HSL" panel draws as a black line at the pixel's hue.
TEST(FinalPanels, HueIndicatorOverTheSpectrum) {
    test::AlignWindow w;
    openFinalPage(w);
    auto& f = w.ws.ui.final;
    w.find<QCheckBox>(f.AdvancedHLS)->click();
    QCoreApplication::processEvents();
    // A bright pixel of a known hue under the pointer.
    const int X = 40, Y = 30;
    TTIFFBitMap& words = w.ws.ProcessedImage48;
    words.Word(X, Y, 0) = 40000;
    words.Word(X, Y, 1) = 20000;
    words.Word(X, Y, 2) = 0;   // hue 30
    QWidget* view = w.findWidget<QWidget>(f.Rotate_Image.Name.c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(w.ws.wavelet.huepoint.Visible);
    mouse(view, QEvent::MouseMove, {X, Y}, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.ws.wavelet.huepoint.Visible);
    EXPECT_EQ(w.ws.wavelet.huepoint.Left, 38);
    EXPECT_EQ(f.Croppedarea.Caption(), "40,30");
    QWidget* spectrum = w.findWidget<QWidget>(f.Hueview.Name.c_str());
    ASSERT_NE(spectrum, nullptr);
    ASSERT_TRUE(spectrum->isVisible());
    const QImage shot = spectrum->grab().toImage();
    const auto colourAt = [&](int x) { return shot.pixelColor(x, shot.height() / 2).rgb() & 0xffffff; };
    EXPECT_EQ(colourAt(30), 0x000000u);
    EXPECT_EQ(colourAt(31), 0xffffffu);
    EXPECT_NE(colourAt(90), 0x000000u);   // the spectrum itself elsewhere
    if (QGuiApplication::platformName() != "xcb")
        test::keepShot(*w.findWidget<QDockWidget>(w.ws.ui.pages.HLS_Panel.Name.c_str()), "orbelune-final-hue-indicator.png");

    // Off the picture the indicator goes.
    mouse(view, QEvent::MouseMove, {400, 30}, Qt::NoButton);
    EXPECT_FALSE(w.ws.wavelet.huepoint.Visible);
    EXPECT_TRUE(w.host.messages.empty());
}
