#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QPushButton>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "WaveletWindow.h"
#include "ScreenShots.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::qt;

// The " Masking" button of the "Wavelet" page opens the mask panel, which shows the source
// histogram; "Show Mask" paints the mask into the view; closing the panel releases the
// button and stops the mask.
TEST(MaskPanelWindow, OpensBuildsAndClosesFromTheWindow) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 1100, 320, 240);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 3);

    auto* button = w.find<QCheckBox>(w.ws.ui.wavelet.CreateMask);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    QCoreApplication::processEvents();
    auto* dock = w.findWidget<QDockWidget>("Create_Mask_Panel");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(w.ws.ui.wavelet.CreateMask.Checked());
    EXPECT_GT(w.ws.wavelet.MaskSourceMax, 0.0f);
    EXPECT_EQ(w.ws.ui.mask.Chart3.SeriesNamed("Series13").points.size(), 256u);

    auto* used = w.find<QCheckBox>(w.ws.ui.mask.MaskUsed);
    ASSERT_NE(used, nullptr);
    used->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.ws.wavelet.MaskInUse);
    auto* show = w.find<QPushButton>(w.ws.ui.mask.Masking);
    ASSERT_NE(show, nullptr);
    show->click();
    QCoreApplication::processEvents();
    test::keepShot(w.window, "mask-panel.png");
    test::keepShot(*dock, "mask-dock.png");

    dock->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(w.ws.ui.wavelet.CreateMask.Checked());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(w.ws.wavelet.MaskInUse);
    EXPECT_TRUE(w.host.messages.empty());
}
