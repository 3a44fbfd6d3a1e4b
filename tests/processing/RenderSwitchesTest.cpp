// The LRGB switches and the channel switches through the form model: twins follow each
// other both ways, a tick renders once, the luminance render's factors per output depth.
#include <gtest/gtest.h>

#include <functional>

#include "WaveletFixture.h"
#include "processing/RenderHandlers.h"

using namespace orbelune;

namespace {

using SwitchFixture = test::RenderedFixture;

}  // namespace

TEST(RenderSwitches, TwinsFollowEachOtherBothWaysAndRenderOnce) {
    SwitchFixture f;
    auto& src = f.ws.ui.source;
    auto& r = f.ws.ui.render;
    auto& v = f.ws.ui.wavelet;
    // What one render and one recomputation of the layers change in the view.
    const int render = f.picturesOf([&] { Change_Layers(f.ws); });
    ASSERT_GT(render, 0);
    struct Case {
        const char* name;
        form::CheckBox& ticked;
        form::CheckBox& twin;
    };
    const Case cases[] = {{"LRGB2 -> LRGB", src.LRGB2, src.LRGB},         {"LRGB -> LRGB2", src.LRGB, src.LRGB2},
                          {"Redshow -> Showred", r.Redshow, v.Showred},    {"Showred -> Redshow", v.Showred, r.Redshow},
                          {"Greenshow -> Showgreen", r.Greenshow, v.Showgreen},
                          {"Showgreen -> Greenshow", v.Showgreen, r.Greenshow},
                          {"Blueshow -> Showblue", r.Blueshow, v.Showblue}, {"Showblue -> Blueshow", v.Showblue, r.Blueshow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on : {!c.ticked.Checked(), c.ticked.Checked()}) {
            // With LRGB2 ticked a switch recomputes the layers, which also renders once.
            f.ws.LayersDirty = true;
            const bool luminance = &c.ticked == &src.LRGB || &c.ticked == &src.LRGB2 ? on : src.LRGB2.Checked();
            const int expected = luminance ? f.picturesOf([&] { Calc_Waveletlayers(f.ws); }) : render;
            f.ws.LayersDirty = true;
            EXPECT_EQ(f.picturesOf([&] { c.ticked.SetChecked(on); }), expected);
            EXPECT_EQ(c.twin.Checked(), on);
            EXPECT_EQ(f.ws.wavelet.RenderDepth, 0);
        }
    }
    // The luminance switch of the mixer follows LRGB2 and drives it, as does its twin.
    EXPECT_FALSE(src.CreateLuminance.Checked());
    src.LRGB.SetChecked(true);
    EXPECT_TRUE(src.CreateLuminance.Checked());
    EXPECT_EQ(RenderModeOf(f.ws), RenderMode::Luminance);
    EXPECT_FALSE(v.CreateMask.Enabled());
    EXPECT_TRUE(f.ws.ui.pages.LRGBMix_panel.Floating);
    src.CreateLuminance.SetChecked(false);
    EXPECT_FALSE(src.LRGB2.Checked());
    EXPECT_FALSE(src.LRGB.Checked());
    EXPECT_TRUE(v.CreateMask.Enabled());
    EXPECT_EQ(RenderModeOf(f.ws), RenderMode::Colour);
    EXPECT_TRUE(f.host.messages.empty());
}

TEST(RenderSwitches, ALoadedLuminanceFileKeepsCreateLuminanceAndRecomputesOnce) {
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "luminance file loaded" : "no luminance file");
        SwitchFixture f;
        auto& src = f.ws.ui.source;
        auto& use = f.ws.ui.stack.LumiChannelUse;
        f.ws.src.LumFrameLoaded = loaded;
        use.SetEnabled(true);
        for (form::TrackBar* t : {&f.ws.ui.settings.RedLRGBSlider, &f.ws.ui.settings.BLueLRGBSlider}) t->SetEnabled(false);
        f.ws.LayersDirty = true;
        const int recalc = f.picturesOf([&] { Calc_Waveletlayers(f.ws); });
        // Ticking: LRGB2 and LRGB follow; the layers are recomputed once, not first rendered.
        EXPECT_EQ(f.picturesOf([&] { use.SetChecked(true); }), recalc);
        EXPECT_FALSE(f.ws.LayersDirty);
        EXPECT_TRUE(src.LRGB2.Checked());
        EXPECT_TRUE(src.LRGB.Checked());
        EXPECT_EQ(src.CreateLuminance.Checked(), !loaded);
        EXPECT_FALSE(f.ws.wavelet.SwitchRenderHeld);
        // Unticking enables the mixer sliders.
        EXPECT_EQ(f.picturesOf([&] { use.SetChecked(false); }), recalc);
        EXPECT_FALSE(src.LRGB2.Checked());
        EXPECT_TRUE(f.ws.ui.settings.RedLRGBSlider.Enabled());
        EXPECT_TRUE(f.ws.ui.settings.BLueLRGBSlider.Enabled());
    }
}

TEST(RenderSwitches, ColourSwitchOfTheWaveletPageAndShowStackingSetTheColourStack) {
    SwitchFixture f;
    auto& src = f.ws.ui.source;
    auto& set = f.ws.ui.settings;
    src.LRGB.SetChecked(true);
    ASSERT_TRUE(src.Colourstack.Checked());
    // Unticked: grey, and the LRGB twins and the red and blue offsets are off.
    src.Colourprocess2.SetChecked(false);
    EXPECT_FALSE(src.Colourstack.Checked());
    EXPECT_TRUE(src.Colourstack.Enabled());
    EXPECT_FALSE(src.LRGB.Enabled());
    EXPECT_FALSE(src.LRGB2.Enabled());
    EXPECT_FALSE(src.LRGB.Checked());
    EXPECT_FALSE(src.LRGB2.Checked());
    EXPECT_FALSE(set.RedSlider.Enabled());
    EXPECT_FALSE(set.blueslider.Enabled());
    EXPECT_TRUE(f.ws.ui.wavelet.LRGBMixing.Visible());
    EXPECT_EQ(RenderModeOf(f.ws), RenderMode::Grey);
    // "Show Stacking" runs the same step: the colour stack takes the wavelet page's switch.
    src.Colourprocess2.OnClick.clear();   // the box alone, as a scripted change would set it
    src.Colourprocess2.SetChecked(true);
    EXPECT_FALSE(src.Colourstack.Checked());
    f.ws.ui.stack.ShowStacking.SetChecked(true);
    EXPECT_TRUE(src.Colourstack.Checked());
    EXPECT_TRUE(src.LRGB.Enabled());
    EXPECT_TRUE(src.LRGB2.Enabled());
    EXPECT_TRUE(set.RedSlider.Enabled());
    EXPECT_EQ(RenderModeOf(f.ws), RenderMode::Colour);
}

// Luminance mode renders the bytes with 3.0 and the words with 2.0 times the ratio, the
// colour mode both with 1.0: over unsaturated pixels byte / (word / 255) is 1.5 or 1.
TEST(RenderSwitches, LuminanceFactorPerOutputDepth) {
    SwitchFixture f;
    struct Case {
        const char* name;
        form::CheckBox* ticked;
        double ratio;
    };
    for (const Case& c : {Case{"colour", nullptr, 1.0}, Case{"LRGB", &f.ws.ui.source.LRGB, 1.5},
                          Case{"LRGB2", &f.ws.ui.source.LRGB2, 1.5}}) {
        SCOPED_TRACE(c.name);
        f.ws.ui.source.LRGB2.SetChecked(false);
        if (c.ticked) c.ticked->SetChecked(true);
        Change_Layers(f.ws);
        const Bitmap24& view = f.ws.Process_Image.Picture;
        const TTIFFBitMap& words = f.ws.ProcessedImage48;
        int counted = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x) {
                const int b = view.pixel(x, y)[1];
                const double w = words.Word(x, y, 1) / 255.0;
                if (b < 20 || b > 240) continue;
                ASSERT_NEAR(b, c.ratio * w, 1.0 + c.ratio * 0.5) << x << ", " << y;
                ++counted;
            }
        EXPECT_GT(counted, 1000);
    }
}

// "Automatic" switches the render on every slider move and the "Process" button; the two
// "Reset" items put the layer weights and the layer 1 thresholds back.
TEST(RenderSwitches, AutomaticAndTheLayerResets) {
    SwitchFixture f;
    auto& set = f.ws.ui.settings;
    auto& v = f.ws.ui.wavelet;
    for (bool automatic : {true, false}) {
        set.Autoprocessbox.SetChecked(automatic);
        EXPECT_EQ(f.ws.work.AutoProcessFlag, automatic);
        EXPECT_EQ(set.ProcessButton.Enabled(), !automatic);
        EXPECT_EQ(set.Showbuttonp3.Visible(), !automatic);
    }
    f.ws.ui.main.IAsemipanel4.SetVisible(true);
    set.Autoprocessbox.SetChecked(true);
    EXPECT_FALSE(f.ws.ui.main.IAsemipanel4.Visible());

    const Bitmap24 plain = f.ws.Process_Image.Picture;
    set.LevelStep.SetValue(2);
    set.Multiplicant.SetValue(3);
    for (int n = 1; n <= 6; ++n) LayerSlider(f.ws, n).SetPosition(10 + 5 * n);
    Calc_Waveletlayers(f.ws);
    ASSERT_FALSE(f.ws.Process_Image.Picture == plain);
    f.ws.ui.render.ResetButton.Click();
    EXPECT_EQ(set.LevelStep.Value(), 1);
    EXPECT_EQ(set.Multiplicant.Value(), 0);
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(LayerSlider(f.ws, n).Position(), 10);
    EXPECT_FALSE(f.ws.LayersDirty);
    EXPECT_TRUE(f.ws.Process_Image.Picture == plain);

    v.NoiseTrackbar.SetPosition(40);
    v.RxSpinEdit6.SetValue(2);
    v.Waveletthresh.SetPosition(50);
    v.WaveletthreshBright.SetPosition(60);
    EXPECT_GT(f.picturesOf([&] { f.ws.ui.render.SpTBXItem4.Click(); }), 0);
    EXPECT_EQ(v.NoiseTrackbar.Position(), 0);
    EXPECT_EQ(v.RxSpinEdit6.Value(), 0);
    EXPECT_EQ(v.Waveletthresh.Position(), 0);
    EXPECT_EQ(v.WaveletthreshBright.Position(), 0);
}
