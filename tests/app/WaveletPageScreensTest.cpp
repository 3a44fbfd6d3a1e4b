#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "WaveletWindow.h"
#include "ScreenShots.h"
#include "app/GammaEditor.h"
#include "app/HistogramChart.h"
#include "app/ImageView.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::qt;

using test::coloursIn;
using test::keepShot;

// A synthetic stack on the "Wavelet" page, layer 1 raised: the tile shows the sharpened
// stack; holding the layer button shows the layer, releasing it the view again.
TEST(WaveletPageScreens, SyntheticStackWithLayerOneRaised) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 950, 700, 520);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 3);
    ASSERT_FALSE(w.ws.LayersDirty);
    const Bitmap24 plain = w.ws.Process_Image.Picture;

    auto* slider = w.find<QSlider>(w.ws.ui.settings.Layer1Slider);
    ASSERT_NE(slider, nullptr);
    slider->setValue(80);
    emit slider->sliderReleased();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.find<QPushButton>(w.ws.ui.wavelet.Layer1button)->text(), "8.0");
    EXPECT_FALSE(w.ws.Process_Image.Picture == plain);
    EXPECT_GT(coloursIn(w.find<ImageView>(w.ws.Process_Image)->grab().toImage()), 20);
    keepShot(w.window, "orbelune-wavelet-page.png");

    const Bitmap24 sharpened = w.ws.Process_Image.Picture;
    auto* button = w.find<QPushButton>(w.ws.ui.wavelet.Layer1button);
    emit button->pressed();
    EXPECT_FALSE(w.ws.Process_Image.Picture == sharpened);
    keepShot(w.window, "orbelune-wavelet-layer-preview.png");
    emit button->released();
    EXPECT_TRUE(w.ws.Process_Image.Picture == sharpened);
    EXPECT_TRUE(w.host.messages.empty());
}

// The gamma panel and the histogram panel open over a colour stack: the curve editor shows
// the default curve, the histogram chart the render's counts; gamma 2 from the spin shows
// the red power law, a drag on the editor bends the curve and renders again.
TEST(WaveletPageScreens, GammaEditorAndHistogramPanelsOpen) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 1100, 640, 480);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 3);
    auto& v = w.ws.ui.wavelet;
    v.Gammaspeedbutton.Click();
    v.Histogramspeedbutton.Click();
    v.RGBbalancespeedbutton.Click();
    QCoreApplication::processEvents();

    auto* editor = w.find<GammaEditor>(w.ws.ui.render.GammaSplineGraph);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    auto* chart = w.find<HistogramChart>(w.ws.ui.render.Chart4);
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    ASSERT_NE(chart->Series("Series2"), nullptr);
    EXPECT_EQ(chart->Series("Series2")->count(), 255);
    EXPECT_EQ(chart->Series("Series14")->count(), 255);
    EXPECT_GT(coloursIn(editor->grab().toImage()), 2);
    keepShot(w.window, "orbelune-wavelet-gamma-histogram.png");

    // The log switch makes the left axis logarithmic.
    w.ws.ui.render.Log.SetChecked(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chart->LogAxis());
    EXPECT_EQ(chart->chart()->axes(Qt::Vertical).size(), 1);
    EXPECT_NE(qobject_cast<QLogValueAxis*>(chart->chart()->axes(Qt::Vertical).front()), nullptr);

    // A drag of the middle point renders through the new curve.
    const Bitmap24 before = w.ws.Process_Image.Picture;
    const std::vector<double> lut = w.ws.regState.GammaLUT;
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, editor->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &e);
    };
    mouse(QEvent::MouseButtonPress, QPointF(128, 128), Qt::LeftButton, Qt::LeftButton);
    for (int y = 120; y >= 80; y -= 8) mouse(QEvent::MouseMove, QPointF(128, y), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(128, 80), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.ws.wavelet.GammaSpline.FGetPoint(2), (TSplinePoint{128, 80}));
    EXPECT_NE(w.ws.regState.GammaLUT, lut);
    EXPECT_FALSE(w.ws.Process_Image.Picture == before);
    keepShot(w.window, "orbelune-wavelet-gamma-curve.png");

    w.ws.ui.settings.Gamma1spin.SetValue(2.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.ws.wavelet.GammaGraphShowsPower);
    const QImage power = editor->grab().toImage();
    bool red = false;
    for (int y = 0; y < power.height() && !red; ++y)
        for (int x = 0; x < power.width() && !red; ++x) red = power.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
    EXPECT_TRUE(w.host.messages.empty());
}

// "Show Alignpoints" on the "Wavelet" page draws the ticked points over the processed view,
// point 1 in yellow and the others in green, and unticking takes them away again.
TEST(WaveletPageScreens, AlignmentPointsOverTheProcessedView) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 950, 400, 300);
    ASSERT_FALSE(w.ws.LayersDirty);
    for (size_t k = 1; k <= 2; ++k) {
        w.ws.reg.APPositions[k] = {100 * static_cast<int>(k), 150};
        w.ws.reg.APFFTSizes[k] = 64;
    }
    w.ws.reg.APCount = 3;
    w.ws.ui.stack.Alignmentpointlist.SetItems({"Point 1", "Point 2"});
    w.ws.ui.stack.Alignmentpointlist.SetCheckedList({true, true});
    const auto count = [&](QRgb colour) {
        const QImage img = w.find<ImageView>(w.ws.Process_Image)->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
        return n;
    };
    const QRgb yellow = qRgb(255, 255, 0), green = qRgb(0, 255, 0);
    EXPECT_EQ(count(yellow), 0);
    EXPECT_EQ(count(green), 0);
    auto* toggle = w.find<QCheckBox>(w.ws.ui.stack.Showalignpoints);
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(w.ws.wavelet.PointMarks.size(), 2u);
    // Each box is 64 pixels a side: its outline alone is over 200 pixels.
    EXPECT_GT(count(yellow), 200);
    EXPECT_GT(count(green), 200);
    keepShot(w.window, "orbelune-wavelet-alignpoints.png");
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(count(yellow), 0);
    EXPECT_EQ(count(green), 0);

    // Over the shown mask the points come back, all in green, at their whole box size.
    toggle->click();
    QCoreApplication::processEvents();
    auto* mask = w.find<QCheckBox>(w.ws.ui.wavelet.CreateMask);
    ASSERT_NE(mask, nullptr);
    mask->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.ws.ui.mask.MaskMethod.ItemIndex(), 0);
    ASSERT_EQ(w.ws.wavelet.PointMarks.size(), 2u);
    EXPECT_EQ(w.ws.wavelet.PointMarks[0].Box.Right - w.ws.wavelet.PointMarks[0].Box.Left, 64);
    EXPECT_EQ(count(yellow), 0);
    EXPECT_GT(count(green), 400);
    keepShot(w.window, "orbelune-mask-alignpoints.png");
    EXPECT_TRUE(w.host.messages.empty());
}

// "Imageinfo" floats the image-information panel; from then on a render writes the result
// name into its memo.
TEST(WaveletPageScreens, ImageInfoPanelShowsTheNameAfterARender) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 950, 160, 120);
    auto& info = w.ws.ui.info;
    info.Showwaveletvalues.SetChecked(true);
    auto* dock = w.findWidget<QDockWidget>(w.ws.ui.settings.ImageInfo_Panel.Name.c_str());
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isVisible());
    w.find<QPushButton>(info.ImageInfoMenu)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(dock->isFloating());
    Change_Layers(w.ws);
    QCoreApplication::processEvents();
    auto* memo = w.find<QPlainTextEdit>(info.Memo3);
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->toPlainText().toStdString(), w.ws.SchemeFileTag);
    EXPECT_NE(w.ws.SchemeFileTag.find("_WV"), std::string::npos);
    w.find<QPushButton>(info.ImageInfoMenu)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_TRUE(w.host.messages.empty());
}
