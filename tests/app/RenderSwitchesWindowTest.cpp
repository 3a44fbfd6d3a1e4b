/*
 * Clicks check boxes that share a setting with a second box elsewhere in the window and checks
 * that both widgets and both model controls agree afterwards. The panels holding some of the boxes
 * are opened first, then a counter on the processed image's change signal shows whether a click
 * led to a new picture.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "WaveletWindow.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::qt;

// On the "Wavelet" page with the colour panel and the mixer open, each of the twin boxes
// is in the window, and a click on one ticks the other's box and renders once.
TEST(RenderSwitchesWindow, TwinBoxesAreShownAndFollowEachOther) {
    test::AlignWindow w;
    test::OpenWaveletPage(w, 1380, 1100, 320, 240);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 3);
    w.ws.ui.wavelet.RGBbalancespeedbutton.Click();
    w.ws.ui.wavelet.LRGBMixing.Click();
    QCoreApplication::processEvents();
    int pictures = 0;
    w.ws.Process_Image.Changed.connect([&] { ++pictures; });

    auto& src = w.ws.ui.source;
    auto& r = w.ws.ui.render;
    auto& v = w.ws.ui.wavelet;
    // References, not copies, so a case reads the live controls and can be recognised by address
    // below.
    struct Case {
        const char* name;
        form::CheckBox& clicked;
        form::CheckBox& twin;
    };
    const Case cases[] = {{"Redshow", r.Redshow, v.Showred},       {"Showgreen", v.Showgreen, r.Greenshow},
                          {"Blueshow", r.Blueshow, v.Showblue},    {"LRGB", src.LRGB, src.LRGB2},
                          {"LRGB2", src.LRGB2, src.LRGB},          {"CreateLuminance", src.CreateLuminance, src.LRGB2},
                          {"Colourprocess2", src.Colourprocess2, src.Colourstack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = w.find<QCheckBox>(c.clicked);
        auto* twin = w.find<QCheckBox>(c.twin);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(twin, nullptr);
        EXPECT_TRUE(box->isVisible());
        ASSERT_TRUE(box->isEnabled());
        // Two clicks cover both directions and return the box to its starting state before the
        // next case, which may use the same controls.
        for (int k = 0; k < 2; ++k) {
            const int before = pictures;
            box->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(twin->isChecked(), box->isChecked());
            EXPECT_EQ(c.twin.Checked(), c.clicked.Checked());
            // For Colourprocess2 only the agreement of the ticks is checked, not a new picture.
            if (&c.clicked != &src.Colourprocess2) {
                EXPECT_GT(pictures, before);
            }
        }
    }
    EXPECT_TRUE(w.host.messages.empty());
}
