/*
 * Checks how detail layers are thresholded, weighted and added back to a residual, first on single
 * numbers and then on small planes. The later tests drive the same sum through the workspace,
 * where sliders and check boxes set the options and the handlers render. They follow the state a
 * render leaves behind: captions, the DoAllDone flag and the processed picture. Steps within a
 * test build on each other, since options, slider positions and tile sizes carry over to the next
 * render.
 */
#include <gtest/gtest.h>

#include "WaveletFixture.h"
#include "processing/DoAll.h"
#include "processing/WaveletHandlers.h"

using namespace orbelune;
using namespace orbelune::test;

TEST(Denoise, SoftAndHardThresholdsOfLayerOne) {
    struct Case {
        float v;
        bool soft;
        float out;
    };
    // Expected values are spelled as float subtractions because EXPECT_EQ compares exactly; a
    // literal 0.2f could differ in the last bit.
    const Case cases[] = {
        {0.2f, true, 0.0f},   {0.7f, true, 0.7f - 0.5f}, {-0.8f, true, -0.8f + 0.5f}, {0.0f, true, 0.0f},
        {-0.5f, true, 0.0f},  {0.5f, true, 0.0f},        {0.2f, false, 0.0f},         {0.7f, false, 0.7f},
        {-0.5f, false, -0.5f}, {0.5f, false, 0.5f},      {0.0f, false, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(DenoisedLayerOne(c.v, -0.5f, 0.5f, c.soft), c.out) << c.v << " soft " << c.soft;
}

// The change r - r0 is divided by e / (0.1 + t) + 0.001, but only when that quotient is not below
// 1; a smaller divisor would enlarge the change.
TEST(Dering, TheDivisorNeverAmplifiesTheChange) {
    struct Case {
        float r, r0;
        double e, t, expected;
    };
    // In the first case 2.0 / 0.1 gives 20, so the change of -10 shrinks to about -0.5 and the
    // result is about 99.5.
    const Case cases[] = {
        {90, 100, 2.0, 0.0, 100 - 10 / (2.0 / 0.1 + 0.001)},   // position 300: threshold 0
        {90, 100, 10.0, 4.9, 100 - 10 / (10.0 / 5.0 + 0.001)},
        {90, 100, 5.0, 4.95, 90},                                // e / (0.1 + t) < 1: left as it is
        {110, 100, 3.0, 0.0, 100 + 10 / (3.0 / 0.1 + 0.001)},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(DeringValue(c.r, c.r0, c.e, c.t), static_cast<float>(c.expected));
}

// One channel over a small plane, the rules of the sum one by one.
TEST(Recombine, WeightsSwitchesMaskAndDering) {
    const int w = 12, h = 10;
    T2d_Varray residual(w + 10, h + 10), stack(w + 10, h + 10), mask(w + 10, h + 10), out(w, h);
    std::array<T2d_Varray, 6> layers;
    for (auto& l : layers) l.setSize(w, h);
    residual.fill(100);
    // The pattern must vary: the deviation measured on this plane is the divisor's numerator in
    // the last check.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) stack(x, y) = static_cast<float>((x * 7 + y * 13) % 20);
    // Layers hold the constants 1 to 6, so at weight 1 they add 21 to the residual.
    for (int n = 0; n < 6; ++n) layers[static_cast<size_t>(n)].fill(static_cast<float>(n + 1));
    std::array<const T2d_Varray*, 6> ptr{};
    for (int n = 0; n < 6; ++n) ptr[static_cast<size_t>(n)] = &layers[static_cast<size_t>(n)];
    const PixelRect all{0, 0, w - 1, h - 1};

    RecombineOptions o;
    RecombineChannel(residual, ptr, stack, out, 0, 0, all, o);
    EXPECT_EQ(out(5, 5), 100 + 21.0f);
    o.Used.fill(false);
    RecombineChannel(residual, ptr, stack, out, 0, 0, all, o);
    EXPECT_EQ(out(5, 5), 100.0f);   // the residual alone

    o.Used.fill(true);
    // Only layer one differs from weight 1, so the mask's effect shows there alone; the other five
    // still add 2 + 3 + 4 + 5 + 6 = 20.
    o.Weights = {0, 1, 1, 1, 1, 1};
    mask.fill(0.5f);
    o.Mask = &mask;
    RecombineChannel(residual, ptr, stack, out, 0, 0, all, o);
    EXPECT_EQ(out(5, 5), 100 + 0.5f * 1 + 20.0f);   // weight 0 under mask 0.5 enters with 0.5

    // The options object is reused, so the mask has to be detached before the next sums.
    o.Mask = nullptr;
    o.Weights = {-5, -5, -5, -5, -5, -5};
    o.Dering = true;
    o.Dark = o.Bright = false;
    RecombineChannel(residual, ptr, stack, out, 0, 0, all, o);
    EXPECT_EQ(out(5, 5), 100 - 5 * 21.0f);   // no side ticked: nothing limited
    o.Dark = true;
    o.TD = 0;
    RecombineChannel(residual, ptr, stack, out, 0, 0, all, o);
    EXPECT_EQ(out(1, 1), 100 - 5 * 21.0f);   // within 3 pixels of the top left: no measure
    const double e = NeighbourhoodDeviation(stack, 5, 5);
    // stack(5, 5) is 0, so the 100 here is the residual: the change of -105 is limited against it,
    // while the deviation comes from the stack.
    EXPECT_FLOAT_EQ(out(5, 5), static_cast<float>(100 - 105 / (e / 0.1 + 0.001)));
}

// Slider positions are tenths of a weight: -50 reads "-5.0" and the reset position 10 reads "1.0".
TEST(Recombine, CaptionsAndSwitchOfTheRender) {
    WaveletFixture f;
    f.stack(100, 80);
    auto& v = f.ws.ui.wavelet;
    v.DeringingThreshold.SetChecked(true);
    v.Waveletthresh.SetPosition(120);
    f.ws.ui.settings.Layer3slider.SetPosition(-50);
    Calc_Waveletlayers(f.ws);
    EXPECT_EQ(v.Dark_side.Caption(), "Dark side: 120");
    EXPECT_EQ(v.Bright_side.Caption(), "Bright side");
    EXPECT_EQ(v.Layer3button.Caption(), "-5.0");
    EXPECT_EQ(v.Denoisethreshold.Caption(), "De-noising");

    // Right press resets the weight; the render follows on release.
    f.ws.ui.settings.Layer3slider.SetPosition(250);
    LayerSliderMouseDown(f.ws, 3, mbRightButton, 0);
    EXPECT_EQ(f.ws.ui.settings.Layer3slider.Position(), 10);
    EXPECT_EQ(v.Layer3button.Caption(), "1.0");

    f.ws.ui.settings.Showlayer4.SetChecked(false);
    EXPECT_FALSE(f.ws.ui.settings.layer4slider.Enabled());
    f.ws.ui.settings.Showlayer4.SetChecked(true);
    EXPECT_TRUE(f.ws.ui.settings.layer4slider.Enabled());
}

// Any render outside DO ALL leaves the saved image mixed unless the tile covers the image.
TEST(Recombine, EveryRenderAfterDoAllClearsDoAllDone) {
    WaveletFixture f;
    f.stack(600, 300);
    f.ws.work.TileWidth = f.ws.work.TileHeight = 256;
    Calc_Waveletlayers(f.ws);
    CALL_DOALL(f.ws);
    EXPECT_TRUE(f.ws.wavelet.DoAllDone);
    f.ws.ui.wavelet.DeringingThreshold.SetChecked(true);
    EXPECT_FALSE(f.ws.wavelet.DoAllDone);

    // With the tile now covering the whole image, the render triggered by unticking sets the flag
    // again.
    f.wholeImageTile();
    f.ws.ui.wavelet.DeringingThreshold.SetChecked(false);
    EXPECT_TRUE(f.ws.wavelet.DoAllDone);
}

TEST(LayerPreview, KeepsTheViewInItsOwnStoreAndRestoresItExactly) {
    WaveletFixture f;
    f.stack(160, 120);
    f.ws.ui.source.Unfiltered_Reference_Image.Picture.setSize(160, 120);
    // A marked byte makes the reference picture distinguishable from a blank one, so an overwrite
    // by the preview would show.
    f.ws.ui.source.Unfiltered_Reference_Image.Picture.row(7)[9] = 77;
    const Bitmap24 reference = f.ws.ui.source.Unfiltered_Reference_Image.Picture;
    f.ws.ui.settings.Layer1Slider.SetPosition(50);
    Calc_Waveletlayers(f.ws);
    const Bitmap24 view = f.ws.Process_Image.Picture;
    LayerButtonMouseDown(f.ws, 1);
    EXPECT_FALSE(f.ws.Process_Image.Picture == view);
    // Painted red for negative and green for positive values, never blue.
    const PixelRect tile = ClippedTile(f.ws);
    bool red = false, green = false;
    for (int x = tile.X1; x < tile.X2; ++x) {
        // Pixels are stored blue, green, red, so p[0] is blue and p[2] red.
        const uint8_t* p = f.ws.Process_Image.Picture.row(tile.Y1 + 20) + 3 * x;
        EXPECT_EQ(p[0], 0);
        red |= p[2] > 0;
        green |= p[1] > 0;
    }
    EXPECT_TRUE(red && green);
    LayerButtonMouseUp(f.ws);
    EXPECT_TRUE(f.ws.Process_Image.Picture == view);
    EXPECT_TRUE(f.ws.ui.source.Unfiltered_Reference_Image.Picture == reference);
}
