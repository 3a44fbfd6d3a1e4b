#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "ScreenShots.h"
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
    w.start(1380, 950);
    test::SyntheticStack(w.ws, 700, 520);
    w.ws.browse.WaveletRecalcOnTab = true;
    w.window.Pages()->setCurrentIndex(3);
    QCoreApplication::processEvents();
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
