/*
 * Checks the renderer in two ways: by calling its functions on small planes, and by working the
 * controls of a prepared workspace. For the first, refPixel works out a pixel through refIndex,
 * refTone and the rounding helpers, and its bytes, words and histogram counts are compared with
 * those of RenderPixels. For the second, RenderFixture loads a stack, sets the tile and computes
 * the layers before a test moves a slider, spin or button and reads back the settings or the
 * picture. The channel shift tests plant a known shift between two planes, and one of them also
 * asks a numpy script for the answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <fstream>
#include <sstream>

#include "WaveletFixture.h"
#include "model/GammaTable.h"
#include "processing/GammaCurve.h"
#include "processing/Render.h"
#include "processing/RenderHandlers.h"
#include "sources/FrameBrowser.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

// The render of one pixel written straight from the rules, one channel at a time.
struct RefPixel {
    int byte[3] = {0, 0, 0};   // red, green, blue
    // Words carry 255 steps per byte level, so level 100 is 25500 and level 255 is 65025; the
    // range above that, up to 65535, is reached by values over 255.
    int word[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};  // the values the histograms count
    int lum = 0;
};

// Turns a level into a position in the gamma table, 0 to 64999. With PlaneMin 10, PlaneMax 200 and
// Contrast 1.2 the scale is about 410.53, so level 60 gives 50 x 410.53 = 20526, while level 200
// would give 78000 and stops at 64999.
int refIndex(float L, const RenderOptions& o) {
    // The added millionth keeps the divisor above zero when PlaneMax equals PlaneMin.
    const double scale = 65000.0 * o.Contrast / (double(o.PlaneMax) - double(o.PlaneMin) + 0.000001);
    double t = (double(L) - double(o.PlaneMin)) * scale;
    // NaN fails both comparisons with the limits, so it needs its own test; it would otherwise
    // reach the conversion to int, which is undefined for NaN.
    if (std::isnan(t) || t < 0) t = 0;
    if (t > 64999) t = 64999;
    return static_cast<int>(std::nearbyint(t));
}

// Gives the display level before offset and balance: table value, brightness, then the stretch
// from StretchMin..StretchMax to 0..255. The cap works on the upper side alone, so a negative
// result passes through and an offset added later can still lift it.
double refTone(float L, const RenderOptions& o, bool cap, const float* mask) {
    const int i = refIndex(L, o);
    const double g = o.GammaLUT[i];
    double d = 255.0 * g + o.Brightness;
    // The mask blends between the straight line i / 255 and the gamma curve: 0 gives the line, 1
    // the full curve, 0.5 the mean of both. Brightness is added after the blend and so is not
    // weakened by it.
    if (mask) d = (255.0 * g - i / 255.0) * *mask + i / 255.0 + o.Brightness;
    d = (d - o.StretchMin) / (o.StretchMax - o.StretchMin) * 255.0;
    if (cap && d > 255) d = 255;
    return d;
}

// Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives 4.
// The expected values depend on this, and std::round would differ at exact halves.
int refByte(double v) { return static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }
// The clamp is at 65535 and not at 65025, so a level of 256 still gives 65280 while its byte is
// already held at 255.
int refWord(double v) { return static_cast<int>(std::nearbyint(std::clamp(v * 255.0, 0.0, 65535.0))); }
int refLum(const int b[3]) { return static_cast<int>(std::nearbyint(0.29 * b[0] + 0.59 * b[1] + 0.11 * b[2])); }

// L holds the layer 0 levels and S the stack values, already shifted by the caller. Grey mode
// reads channel 1 of L and returns early, so CreateBW has no effect there; luminance mode takes
// the brightness from L[1] and the colour from the ratios of S.
RefPixel refPixel(const RenderOptions& o, const float L[3], const float S[3], const float* mask) {
    RefPixel p;
    if (o.Mode == RenderMode::Grey) {
        const double v = (o.Offsets[1] + refTone(L[1], o, true, mask)) * o.Balance[1];
        const int w = refWord(v);
        // The byte is derived from the rounded word, not from v. A word of 65535 divides to 257,
        // hence the limit of 255.
        const int b = std::min(255, static_cast<int>(std::nearbyint(w / 255.0)));
        for (int c = 0; c < 3; ++c) p.byte[c] = p.count[c] = b, p.word[c] = w;
        p.lum = b;
        return p;
    }
    double v[3];
    if (o.Mode == RenderMode::Colour) {
        for (int c = 0; c < 3; ++c) {
            v[c] = (o.Offsets[c] + refTone(L[c], o, true, mask)) * o.Balance[c];
            p.count[c] = refByte(v[c]);
            // A hidden channel is blanked in the byte picture alone: its word and its histogram
            // count keep the full value.
            p.byte[c] = o.Show[c] ? p.count[c] : 0;
            p.word[c] = refWord(v[c]);
        }
    } else {
        // The tone stays uncapped here, because the ratio and the factor that follow can bring a
        // value above 255 back into range.
        const double d = refTone(L[1], o, false, nullptr);
        // The millionth keeps k finite for a pixel that is black in all three planes; the ratios
        // are then 0 and what remains is offset times balance. The sum is done in double and cut
        // to float once, which the exact comparison relies on.
        const float k = static_cast<float>(1.0 / (double(S[0]) + S[1] + S[2] + 0.000001));
        for (int c = 0; c < 3; ++c) {
            const float r = S[c] * k;
            // Bytes use the factor 3, so equal ratios of 1/3 give back d itself. Words use 2, so
            // the same pixel gives two thirds of d.
            p.byte[c] = p.count[c] = refByte((r * 3.0 * d + o.Offsets[c]) * o.Balance[c]);
            p.word[c] = refWord((r * 2.0 * d + o.Offsets[c]) * o.Balance[c]);
            // The black and white mix starts from the rounded word, and so from the factor 2, not
            // from the byte.
            v[c] = p.word[c] / 255.0;
        }
    }
    // Taken from the counted values before the black and white mix, so neither hiding a channel
    // nor CreateBW changes the luminance histogram.
    p.lum = refLum(p.count);
    if (o.CreateBW) {
        double grey = 0;
        for (int c = 0; c < 3; ++c)
            if (o.Show[c]) grey += v[c] * o.Weights[c];
        // The weights are used as they are, without dividing by the sum of those shown, so the mix
        // can leave the range. After this clamp the largest word is 255 x 255 = 65025.
        grey = std::clamp(grey, 0.0, 255.0);
        for (int c = 0; c < 3; ++c) {
            p.byte[c] = static_cast<int>(std::nearbyint(grey));
            p.word[c] = static_cast<int>(std::nearbyint(grey * 255.0));
        }
    }
    return p;
}

// A small synthetic stack and layer 0, with levels below PlaneMin, above PlaneMax and NaN.
struct SmallRender {
    // The planes of the stack and the mask are 10 larger than the picture in both directions, so
    // width and height have to be handed over separately and cannot be read from the plane size.
    static constexpr int W = 11, H = 9;
    std::array<T2d_Varray, 4> stack;
    std::array<T2d_Varray, 3> layer0;
    T2d_Varray mask;
    std::vector<double> lut = PowerGammaLUT(1.0f / 1.7f);

    SmallRender() {
        // A fixed seed makes the planes the same in each run, so a failing pixel can be looked up
        // again.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-20.0f, 280.0f);
        for (auto& p : stack) p.setSize(W + 10, H + 10);
        for (auto& p : layer0) p.setSize(W, H);
        mask.setSize(W + 10, H + 10);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                for (int c = 0; c < 3; ++c) {
                    layer0[c](x, y) = u(rng);
                    // Stack values are made non-negative, with zeros on every seventh diagonal, so
                    // that luminance ratios also meet dark pixels.
                    stack[c](x, y) = (x + y) % 7 == 0 ? 0.0f : std::abs(u(rng));
                }
                // The mask runs through 0, 0.1 and so on up to 1.0, which covers both ends of the
                // blend and the steps between.
                mask(x, y) = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
            }
        // The NaN sits in channel 1 because grey and luminance mode read their level from there;
        // colour mode meets it as green.
        layer0[1](3, 2) = std::numeric_limits<float>::quiet_NaN();
        // Pixel (5, 5) is not on a zero diagonal, since 10 % 7 is 3, so it has to be set by hand.
        for (int c = 0; c < 3; ++c) stack[c](5, 5) = 0;   // black in all three planes
    }

    // The values are uneven on purpose of coverage: offsets, balances and shifts differ between
    // channels, so a swapped channel or axis changes the result. The options point into lut, so
    // this object must outlive them.
    RenderOptions options(RenderMode mode) const {
        RenderOptions o;
        o.Mode = mode;
        o.GammaLUT = lut.data();
        o.PlaneMin = 10;
        o.PlaneMax = 200;
        o.Contrast = 1.2;
        o.Brightness = -3.25;
        o.StretchMin = 20;
        o.StretchMax = 230;
        o.Offsets = {5, -7, 12};
        o.Balance = {1.1f, 0.9f, 1.3f};
        o.Show = {true, true, false};   // blue hidden: still counted
        o.Weights = {0.3f, 0.5f, 0.2f};
        o.ShiftR = {1, -1};
        o.ShiftB = {-2, 0};
        return o;
    }

    // Fills in pointers to the planes held here, not copies; the input is valid as long as this
    // object is.
    RenderInput input() const {
        RenderInput in;
        for (size_t c = 0; c < 3; ++c) in.Layer0[c] = &layer0[c];
        in.Stack = &stack;
        in.ImageWidth = W;
        in.ImageHeight = H;
        return in;
    }

    // A shifted sample that falls outside the picture counts as 0. The test is against W and H,
    // not the larger plane, whose extra cells are not part of the picture.
    float stackAt(int c, int x, int y) const {
        return x >= 0 && x < W && y >= 0 && y < H ? stack[static_cast<size_t>(c)](x, y) : 0.0f;
    }
};

}  // namespace

// Every mode against the rules pixel by pixel, both outputs and the four histograms.
TEST(Render, EveryModeMatchesTheRulesPixelByPixel) {
    const SmallRender s;
    struct Case {
        const char* name;
        RenderMode mode;
        bool bw, masked;
    };
    const Case cases[] = {
        {"grey", RenderMode::Grey, false, false},          {"colour", RenderMode::Colour, false, false},
        {"colour b/w", RenderMode::Colour, true, false},    {"luminance", RenderMode::Luminance, false, false},
        {"luminance b/w", RenderMode::Luminance, true, false}, {"grey masked", RenderMode::Grey, false, true},
        {"colour masked", RenderMode::Colour, false, true},  {"luminance ignores the mask", RenderMode::Luminance, false, true},
    };
    for (const Case& c : cases) {
        RenderOptions o = s.options(c.mode);
        o.CreateBW = c.bw;
        if (c.masked) o.Mask = &s.mask;
        Bitmap24 view(SmallRender::W, SmallRender::H);
        TTIFFBitMap words;
        words.SetSize48(SmallRender::W, SmallRender::H);
        RenderHistograms h{};
        const PixelRect all{0, 0, SmallRender::W - 1, SmallRender::H - 1};
        // The rectangle includes both corners, hence W - 1 and H - 1. The last argument is the
        // number of threads.
        RenderPixels(s.input(), o, all, view, words, h, 1);
        RenderHistograms expected{};
        for (int y = 0; y < SmallRender::H; ++y)
            for (int x = 0; x < SmallRender::W; ++x) {
                const float L[3] = {s.layer0[0](x, y), s.layer0[1](x, y), s.layer0[2](x, y)};
                // The shift is added to the position being read: with ShiftR {1, -1}, red at (4,
                // 3) comes from (5, 2). Green is the fixed channel.
                const float S[3] = {s.stackAt(0, x + o.ShiftR.X, y + o.ShiftR.Y), s.stackAt(1, x, y),
                                    s.stackAt(2, x + o.ShiftB.X, y + o.ShiftB.Y)};
                const float a = s.mask(x, y);
                // The mask is withheld from the reference in luminance mode although the options
                // carry it, which is how the test shows that the renderer ignores it.
                const RefPixel p = refPixel(o, L, S, c.masked && c.mode != RenderMode::Luminance ? &a : nullptr);
                for (int k = 0; k < 3; ++k) {
                    // Bitmap rows store blue, green, red, so channel k, counted from red, lies at
                    // 2 - k. The 48-bit picture is addressed with red first.
                    ASSERT_EQ(view.row(y)[3 * x + 2 - k], p.byte[k]) << c.name << " byte " << k << " at " << x << "," << y;
                    ASSERT_EQ(words.Word(x, y, k), p.word[k]) << c.name << " word " << k << " at " << x << "," << y;
                    // Slot v + 1 counts value v, so value 0 is in slot 1.
                    ++expected[static_cast<size_t>(k)][static_cast<size_t>(p.count[k] + 1)];
                }
                ++expected[3][static_cast<size_t>(p.lum + 1)];
            }
        EXPECT_EQ(h, expected) << c.name;
    }
}

TEST(Render, LuminanceUsesThreeForBytesAndTwoForWords) {
    SmallRender s;
    RenderOptions o = s.options(RenderMode::Luminance);
    o.Offsets = {0, 0, 0};
    o.Balance = {1, 1, 1};
    // Without shifts the three stack samples come from the same pixel, which the ratio of 1/3
    // needs.
    o.ShiftR = o.ShiftB = {0, 0};
    for (int c = 0; c < 3; ++c) s.stack[static_cast<size_t>(c)](1, 1) = 10.0f;   // ratios 1/3 each
    s.layer0[1](1, 1) = 60.0f;
    Bitmap24 view(SmallRender::W, SmallRender::H);
    TTIFFBitMap words;
    words.SetSize48(SmallRender::W, SmallRender::H);
    RenderHistograms h{};
    RenderPixels(s.input(), o, PixelRect{1, 1, 1, 1}, view, words, h, 1);
    const double d = refTone(60.0f, o, false, nullptr);
    // Below 255 the clamp of the byte cannot take effect, so the next comparison really measures
    // the factor.
    ASSERT_LT(d, 255);
    // Index 3 is the blue byte of x = 1. The tolerance is half a step for rounding plus a little
    // for the float ratio.
    EXPECT_NEAR(view.row(1)[3], d, 0.5 + 1e-3);                     // 3 x 1/3 x d
    EXPECT_NEAR(words.Word(1, 1, 1), 2.0 / 3.0 * d * 255.0, 0.5 + 0.1);
    // Black in all three planes: only offsets times balance remain.
    o.Offsets = {5, 6, 7};
    RenderPixels(s.input(), o, PixelRect{5, 5, 5, 5}, view, words, h, 1);
    EXPECT_EQ(view.row(5)[3 * 5 + 2], 5);
    EXPECT_EQ(view.row(5)[3 * 5 + 1], 6);
    // Blue has offset 7 and balance 1, so its word is 7 x 255 = 1785.
    EXPECT_EQ(words.Word(5, 5, 2), 7 * 255);
}

TEST(Render, GammaIndexClampsBeforeRoundingAndNaNGivesZero) {
    // The scale is 65000 / 255.000001, about 254.9 table positions per level.
    const double scale = GammaScale(0.0f, 255.0f, 1.0);
    EXPECT_EQ(GammaIndex(std::numeric_limits<float>::quiet_NaN(), 0, scale), 0);
    EXPECT_EQ(GammaIndex(-5.0f, 0, scale), 0);
    EXPECT_EQ(GammaIndex(255.0f, 0, scale), 64999);
    // The product is far beyond the range of int, so the limit has to be applied before the
    // conversion.
    EXPECT_EQ(GammaIndex(1e30f, 0, scale), 64999);
    EXPECT_EQ(GammaIndex(std::numeric_limits<float>::infinity(), 0, scale), 64999);
    // 127.5 x 254.9 comes to just under 32500 and is rounded up to it; cutting off the fraction
    // would give 32499.
    EXPECT_EQ(GammaIndex(127.5f, 0, scale), 32500);
    // Contrast slider at 1: levels of the plane's range reach indexes 0..260 only.
    const double low = GammaScale(0.0f, 255.0f, 1.0 / 250);
    // The contrast of 1/250 shrinks the scale to about 1.02 positions per level, and 255 x 1.02 is
    // 260.
    EXPECT_EQ(GammaIndex(255.0f, 0, low), 260);
    EXPECT_EQ(GammaIndex(0.0f, 0, low), 0);
}

TEST(Render, OneAndEightThreadsGiveTheSameBits) {
    WaveletFixture f;
    f.stack(300, 260);
    std::array<T2d_Varray, 3> layer0;
    // The stack planes serve as layer 0, so no decomposition is needed to render.
    for (size_t c = 0; c < 3; ++c) layer0[c] = f.ws.StackPlanes[c];
    const std::vector<double> lut = PowerGammaLUT(0.6f);
    for (RenderMode mode : {RenderMode::Grey, RenderMode::Colour, RenderMode::Luminance}) {
        RenderOptions o;
        o.Mode = mode;
        o.GammaLUT = lut.data();
        o.ShiftR = {2, 1};
        RenderInput in;
        for (size_t c = 0; c < 3; ++c) in.Layer0[c] = &layer0[c];
        in.Stack = &f.ws.StackPlanes;
        in.ImageWidth = 300;
        in.ImageHeight = 260;
        // The rectangle leaves a border and spans 246 rows, which do not divide evenly among eight
        // threads.
        const PixelRect part{3, 5, 296, 250};
        Bitmap24 v1(300, 260), v8(300, 260);
        TTIFFBitMap w1, w8;
        w1.SetSize48(300, 260);
        w8.SetSize48(300, 260);
        RenderHistograms h1{}, h8{};
        RenderPixels(in, o, part, v1, w1, h1, 1);
        RenderPixels(in, o, part, v8, w8, h8, 8);
        // Whole pictures are compared, so a write outside the rectangle by one of the runs would
        // show as well.
        EXPECT_TRUE(v1 == v8);
        EXPECT_TRUE(sameWords(w1, w8));
        EXPECT_EQ(h1, h8);
    }
}

TEST(Render, OutputRectangleKeepsTheMarginAtInnerEdgesOnly) {
    // m = round(1 + 5 x 2) + 3 = 14.
    const PixelRect inner = RenderRect(PixelRect{100, 50, 355, 305}, 800, 600, 1, 2);
    EXPECT_EQ(inner.X1, 114);
    EXPECT_EQ(inner.Y1, 64);
    EXPECT_EQ(inner.X2, 341);
    EXPECT_EQ(inner.Y2, 291);
    // Here the four sides lie on the border of the 800 x 600 picture, so nothing is taken off.
    const PixelRect edge = RenderRect(PixelRect{0, 0, 799, 599}, 800, 600, 1, 2);
    EXPECT_EQ(edge.X1, 0);
    EXPECT_EQ(edge.Y1, 0);
    EXPECT_EQ(edge.X2, 799);
    EXPECT_EQ(edge.Y2, 599);
}

TEST(Render, AutoBalanceKeepsAChannelWithoutValues) {
    RenderHistograms h{};
    h[0][101] = 10;   // red: value 100
    h[1][51] = 10;    // green: value 50
    h[2][6] = 99;     // blue: only value 5, outside 15..240
    const std::array<float, 3> w{0.25f, 0.5f, 0.25f};
    const std::array<double, 3> b = AutoBalance(h, w, {1.0, 1.0, 0.7});
    // Red sums to 10 x 100 = 1000 and green to 10 x 50 = 500, so T is 250 + 250 = 500 and the
    // balances become 0.5 and 1. Blue has no value in range: it adds nothing to T and keeps its
    // 0.7.
    const double T = 1000 * 0.25 + 500 * 0.5;
    EXPECT_DOUBLE_EQ(b[0], T / 1000);
    EXPECT_DOUBLE_EQ(b[1], T / 500);
    EXPECT_DOUBLE_EQ(b[2], 0.7);
    // With empty histograms the channel sums are 0, and a plain division would give NaN or
    // infinity.
    EXPECT_TRUE(std::isfinite(AutoBalance(RenderHistograms{}, w, {1, 1, 1})[0]));
}

TEST(Render, SmoothedCountsAreMeansInsideOneTo255) {
    RenderHistogram h{};
    // The count equals the value, so a window that lies fully in range has its centre as the mean.
    for (int v = 0; v <= 255; ++v) h[static_cast<size_t>(v + 1)] = v;
    EXPECT_DOUBLE_EQ(SmoothedCount(h, 100, 5), 100.0);
    EXPECT_DOUBLE_EQ(SmoothedCount(h, 1, 2), (1 + 2 + 3) / 3.0);       // 0 and -1 are left out
    // The window 254..256 is cut at 255, and the divisor drops to the two values left.
    EXPECT_DOUBLE_EQ(SmoothedCount(h, 255, 1), (254 + 255) / 2.0);
}

// ---- the render in the workspace ----

namespace {

// A workspace with a 160 x 120 stack, one tile over the whole image and computed layers. The order
// matters: the layers are computed from the planes within the tile, and without layers a changed
// control renders nothing.
struct RenderFixture : WaveletFixture {
    explicit RenderFixture(bool colour = true) {
        stack(160, 120, colour);
        wholeImageTile();
        Calc_Waveletlayers(ws);
    }
};

}  // namespace

TEST(RenderControls, ReadoutsSettleTheSlidersOnTheirSteps) {
    RenderFixture f;
    auto& set = f.ws.ui.settings;
    auto& r = f.ws.ui.render;
    struct Case {
        int contrast, brightness, settledContrast, settledBrightness, readContrast, readBrightness;
    };
    // From 300 (read-out 120) to 251: the read-out's text changes to 100 and sets 250.
    for (const Case& c : {Case{300, 0, 300, 0, 120, 0}, Case{251, 3, 250, 4, 100, 1},
                          Case{1000, -512, 1000, -508, 400, -127}, Case{253, 0, 252, 0, 101, 0}}) {
        set.ContrastSlider.SetPosition(c.contrast);
        set.Brightnessslider.SetPosition(c.brightness);
        ContrastSliderMouseUp(f.ws);
        EXPECT_EQ(set.ContrastSlider.Position(), c.settledContrast);
        EXPECT_EQ(set.Brightnessslider.Position(), c.settledBrightness);
        EXPECT_EQ(r.Contrastlevel.Value(), c.readContrast);
        EXPECT_EQ(r.Brightnesslevel.Value(), c.readBrightness);
        // The read-outs can start a render inside the handler; the depth must be back at 0
        // afterwards.
        EXPECT_EQ(f.ws.wavelet.RenderDepth, 0);
    }
    // A settled slider renders once: writing the read-outs changes no text.
    int changes = 0;
    r.Contrastlevel.OnChange.connect([&] { ++changes; });
    r.Brightnesslevel.OnChange.connect([&] { ++changes; });
    ContrastSliderMouseUp(f.ws);
    EXPECT_EQ(changes, 0);
}

TEST(RenderControls, StretchMaxAtOrBelowMinIsRaisedByOne) {
    RenderFixture f;
    // Equal ends would make the divisor StretchMax - StretchMin zero; raising the upper one to 101
    // leaves a width of 1.
    f.ws.work.StretchMin = f.ws.work.StretchMax = 100;
    Change_Layers(f.ws);
    EXPECT_EQ(f.ws.work.StretchMax, 101);
    EXPECT_DOUBLE_EQ(f.ws.wavelet.HistoStretchFactor, 1.0);
}

TEST(RenderControls, AutobalanceOnlyWithAHistogramPanelAndSafeOnAnEmptyChannel) {
    RenderFixture f;
    auto& r = f.ws.ui.render;
    // Blue renders black: no values between 15 and 240.
    f.ws.ui.settings.Bbalance.SetValue(0.001);
    r.Autobalance.SetChecked(true);
    f.ws.ui.pages.Histogram_Panel.SetVisible(false);
    f.ws.ui.pages.HistoRGB_Panel.SetVisible(false);
    Change_Layers(f.ws);
    EXPECT_EQ(f.ws.work.ColourBalance, (std::array<double, 3>{1.0, 1.0, 0.001}));   // panels hidden: nothing
    EXPECT_TRUE(r.Chart1.SeriesNamed("Series1").points.empty());
    f.ws.ui.pages.HistoRGB_Panel.SetVisible(true);
    Change_Layers(f.ws);
    EXPECT_FALSE(f.ws.wavelet.LayersBusy);
    EXPECT_EQ(f.ws.work.ColourBalance[2], 0.001);
    // Red does have values in range, so its balance moves, and the spin has to show the same
    // number as the workspace.
    EXPECT_NE(f.ws.work.ColourBalance[0], 1.0);
    EXPECT_EQ(f.ws.work.ColourBalance[0], f.ws.ui.settings.Rbalance.Value());
    for (double b : f.ws.work.ColourBalance) EXPECT_TRUE(std::isfinite(b));
    EXPECT_EQ(r.Chart1.SeriesNamed("Series1").points.size(), 255u);
    EXPECT_EQ(r.Chart4.SeriesNamed("Series14").points.size(), 255u);
    // The button ticks, renders and unticks.
    r.Autobalance.SetChecked(false);
    r.Autobalancebutton.Click();
    // The tick was removed before the click, so finding it set here would mean that the button had
    // left automatic balance on.
    EXPECT_FALSE(r.Autobalance.Checked());
}

TEST(RenderControls, GreyRenderMatchesTheKernelAndHiddenChannelsDoNotMatter) {
    RenderFixture f(false);
    f.ws.ui.wavelet.Showred.SetChecked(false);
    f.ws.ui.settings.Gamma1spin.SetValue(2.0);
    // A copy, because the picture in the workspace is drawn again when the tick changes.
    const Bitmap24 view = f.ws.Process_Image.Picture;
    f.ws.ui.wavelet.Showred.SetChecked(true);
    EXPECT_TRUE(f.ws.Process_Image.Picture == view);
    // Gamma 2: the LUT is the power law of exponent 1/2.
    EXPECT_NEAR(f.ws.regState.GammaLUT[16250], std::sqrt(0.25 + 1e-6), 1e-6);
    // The pointer goes to pixel (80, 60), three bytes per pixel; a grey picture has equal bytes
    // there.
    const uint8_t* px = view.row(60) + 3 * 80;
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
}

TEST(RenderControls, GammaSpinOfZeroOrLessBecomesOne) {
    RenderFixture f;
    auto& g = f.ws.ui.settings.Gamma1spin;
    g.MinValue = g.MaxValue = 0;   // as typed, before the bounds apply
    // Moves the spin away from 0 or 1 first, so that setting 0 is a real change and reaches the
    // handler.
    g.SetValue(2.0);
    g.SetValue(0);
    EXPECT_EQ(g.Value(), 1.0);
    EXPECT_EQ(f.ws.regState.GammaLUT, PowerGammaLUT(1.0f));
}

TEST(RenderControls, StretchThumbsSpinsAndRefinement) {
    RenderFixture f;
    auto& r = f.ws.ui.render;
    auto& w = f.ws.work;
    // Focus is set around the move so that the slider's new positions count as the user's and are
    // carried into the spins.
    const auto drag = [&](int lo, int hi) {
        r.mkRangeSlider1.Focused = true;
        r.mkRangeSlider1.SetPositions(lo, hi);
        r.mkRangeSlider1.Focused = false;
    };
    // The slider has 1024 steps over the current base range, at first 0..255, so position 512
    // stands for 127.5.
    drag(512, 1024);
    EXPECT_EQ(r.LovalSpin.Value(), 128);   // 127.5, halves to even
    EXPECT_EQ(r.Hivalspin.Value(), 255);
    r.stretchbutton.Click();
    EXPECT_EQ(w.StretchMin, 128);
    EXPECT_EQ(w.StretchMax, 255);
    EXPECT_EQ(w.StretchBaseMin, 128);
    // Applying the stretch makes 128..255 the new base range, and the thumbs go back to the ends
    // because they now measure within it.
    EXPECT_EQ(r.mkRangeSlider1.MinPosition(), 0);
    EXPECT_EQ(r.mkRangeSlider1.MaxPosition(), 1024);
    drag(0, 512);
    EXPECT_EQ(r.LovalSpin.Value(), 128);
    // Half of the new range is 127 / 2 = 63.5, so the level is 191.5, which rounds to 192.
    EXPECT_EQ(r.Hivalspin.Value(), 192);   // 128 + 63.5
    // Typing a low level above the high one does not move the thumb.
    r.LovalSpin.Focused = true;
    r.LovalSpin.SetValue(200);
    r.LovalSpin.Focused = false;
    EXPECT_EQ(r.mkRangeSlider1.MinPosition(), 0);
    // Button1 puts both the stretch and its base range back to 0..255.
    r.Button1.Click();
    EXPECT_EQ(w.StretchMin, 0);
    EXPECT_EQ(w.StretchMax, 255);
    EXPECT_EQ(w.StretchBaseMax, 255);
    EXPECT_EQ(r.Hivalspin.Value(), 255);
}

TEST(RenderControls, MixerWeightsCountOnlyTickedChannels) {
    // The sliders add up to 1000, so they read directly as thousandths.
    EXPECT_EQ(MixerWeights({299, 587, 114}, {true, true, true}), (std::array<float, 3>{0.299f, 0.587f, 0.114f}));
    const std::array<float, 3> red = MixerWeights({500, 587, 114}, {true, false, false});
    EXPECT_FLOAT_EQ(red[0], 1.0f);
    // The divisor is the sum of the ticked sliders, here red's 500, so unticked green still gets a
    // number, 587 / 500. Leaving it out of the mix is the renderer's part.
    EXPECT_FLOAT_EQ(red[1], 1.174f);
    EXPECT_EQ(MixerWeights({5, 5, 5}, {false, false, false})[0], 5.0f);   // s = 0 counts as 1
    RenderFixture f;
    LRGBSliderMouseUp(f.ws);
    EXPECT_EQ(f.ws.ui.wavelet.Showred.Caption(), "Red   30%");
    EXPECT_EQ(f.ws.ui.wavelet.Showgreen.Caption(), "Green 59%");
    EXPECT_EQ(f.ws.ui.wavelet.Showblue.Caption(), "Blue  11%");
}

TEST(RenderControls, GammaEditorKeepsTheEndsAndTheSpacing) {
    RenderFixture f;
    Reset_Gamma(f.ws);
    // A reference, so the edits below show through g without reading it again. Points are counted
    // from 1.
    TBSpline& g = f.ws.wavelet.GammaSpline;
    ASSERT_EQ(g.GetCount(), 3);
    GammaSplineGraphMouseMove(f.ws, true, 5, 245);   // the first point: x stays 0
    EXPECT_EQ(g.FGetPoint(1), (TSplinePoint{0, 245}));
    GammaSplineGraphMouseMove(f.ws, true, 250, 3);   // the last point: x stays 255
    EXPECT_EQ(g.FGetPoint(3), (TSplinePoint{255, 3}));
    GammaSplineGraphMouseMove(f.ws, true, 138, 120);  // inner point follows
    EXPECT_EQ(g.FGetPoint(2), (TSplinePoint{138, 120}));
    // A right click adds a point in order of x: 60 lies between 0 and 138, so it becomes number 2
    // and the later ones move up.
    GammaSplineGraphMouseDown(f.ws, mbRightButton, 0, 60, 200);
    ASSERT_EQ(g.GetCount(), 4);
    EXPECT_EQ(g.FGetPoint(2), (TSplinePoint{60, 200}));
    GammaSplineGraphMouseDown(f.ws, mbRightButton, 0, 80, 180);
    ASSERT_EQ(g.GetCount(), 5);
    EXPECT_EQ(g.FGetPoint(3), (TSplinePoint{80, 180}));
    // The picked point is the last within 15 px; it does not come within 15 px of x(2).
    GammaSplineGraphMouseMove(f.ws, true, 67, 185);
    // The pointer at x = 67 is 13 from point 3 and so picks it, but only 7 from point 2 at x = 60.
    // The move is refused as a whole, so y stays as well.
    EXPECT_EQ(g.FGetPoint(3), (TSplinePoint{80, 180}));
    EXPECT_EQ(g.FGetPoint(2), (TSplinePoint{60, 200}));
    GammaSplineGraphMouseDown(f.ws, mbLeftButton, ssCtrl, 2, 243);   // near the first point: nothing
    EXPECT_EQ(g.GetCount(), 5);
    GammaSplineGraphMouseDown(f.ws, mbLeftButton, ssCtrl, 82, 178);
    EXPECT_EQ(g.GetCount(), 4);
    // The click at (82, 178) is two pixels off (80, 180) in both directions, so that point goes
    // and (138, 120) moves down to number 3.
    EXPECT_EQ(g.FGetPoint(3), (TSplinePoint{138, 120}));
    GammaSplineGraphMouseUp(f.ws);
    // After the release the table in use is the one that the edited curve gives.
    EXPECT_EQ(f.ws.regState.GammaLUT, GammaLUTFromSpline(g));
}

TEST(RgbShift, EstimateFindsAThreePixelShiftAndZeroForIdenticalPlanes) {
    const int W = 120, H = 100;
    T2d_Varray G, C;
    G.setSize(W + 10, H + 10);
    C.setSize(W + 10, H + 10);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 255);
    for (int y = 0; y < H + 10; ++y)
        for (int x = 0; x < W + 10; ++x) G(x, y) = u(rng);
    // Centre (60, 50) with half sizes of 16: a search of 30 pixels each way reaches columns
    // 14..106 and rows 4..96, all inside 120 x 100.
    const RGBShiftArea area{60, 50, 16, 16};
    EXPECT_EQ(EstimateChannelShift(G, G, W, H, area).X, 0);
    // Red moved 3 pixels right: the red sample for green pixel x lies at x + 3.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) C(x, y) = x >= 3 ? G(x - 3, y) : 0.0f;
    const IntPoint s = EstimateChannelShift(G, C, W, H, area);
    // The planes are random, so the squared differences vanish at the true shift and are large
    // elsewhere.
    EXPECT_EQ(s.X, 3);
    EXPECT_EQ(s.Y, 0);
    // A flat pair: every shift ties, zero wins.
    T2d_Varray flat;
    flat.setSize(W + 10, H + 10);
    const IntPoint z = EstimateChannelShift(flat, flat, W, H, area);
    EXPECT_EQ(z.X, 0);
    EXPECT_EQ(z.Y, 0);
}

TEST(RgbShift, EstimateInTheWorkspaceSetsTheSpinsAndTheAreaStaysInside) {
    RenderFixture f;
    auto& ws = f.ws;
    // Red becomes green moved 3 pixels right, which replaces whatever shift the fixture's planes
    // had.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) ws.StackPlanes[0](x, y) = x >= 3 ? ws.StackPlanes[1](x - 3, y) : 0.0f;
    ws.regState.fft.FFTSize = 64;
    ws.regState.AlignCentreX = 80;
    ws.regState.AlignCentreY = 40;
    const RGBShiftArea a = RGBShiftAreaOf(ws, false);
    // Half of the FFT size of 64. The centre at x = 80 leaves 50 beyond the 30 pixels of search,
    // so nothing is cut.
    EXPECT_EQ(a.hx, 32);
    EXPECT_EQ(a.hy, 10);   // 40 - 30 near the top edge
    ws.ui.render.SHOW_RGBALIGN_AREA.SetChecked(true);
    ws.ui.render.RGBshifter.Click();
    EXPECT_EQ(ws.work.RGBShiftR.X, 3);
    EXPECT_EQ(ws.work.RGBShiftR.Y, 0);
    // The spin shows the shift with its sign turned: a stored 3 reads -3. The rtl button below
    // follows the same rule, where the spin goes to 1 and the shift to -1.
    EXPECT_EQ(ws.ui.settings.RDXSpin.Value(), -3);
    EXPECT_FALSE(ws.ui.render.SHOW_RGBALIGN_AREA.Checked());
    ws.ui.render.SpTBXItem17.Click();
    EXPECT_EQ(ws.work.RGBShiftR.X, 0);
    ws.ui.render.rtl.Click();
    EXPECT_EQ(ws.ui.settings.RDXSpin.Value(), 1);
    EXPECT_EQ(ws.work.RGBShiftR.X, -1);
}

TEST(RenderControls, NeutralPointMakesRedAndBlueEqualToGreenThere) {
    RenderFixture f;
    auto& ws = f.ws;
    ws.ShiftedPlanes[0](40, 30) = 50.0f;
    ws.ShiftedPlanes[1](40, 30) = 100.0f;
    ws.ShiftedPlanes[2](40, 30) = 80.0f;
    ws.Process_Image.LastMouse = {40, 30, mbLeftButton, ssAlt};
    ws.Process_Image.OnMouseDown();
    // The balance is green over the channel: 100 / 50 = 2 for red and 100 / 80 = 1.25 for blue.
    EXPECT_DOUBLE_EQ(ws.work.ColourBalance[0], 2.0);
    EXPECT_DOUBLE_EQ(ws.work.ColourBalance[2], 1.25);
    EXPECT_FALSE(ws.wavelet.LayersBusy);
    // A black red plane there, a point at the edge, or another gesture: nothing changes.
    ws.ui.render.resethisto1button.Click();
    ws.ShiftedPlanes[0](60, 30) = 0.0f;
    NeutralPointClick(ws, 60, 30);
    NeutralPointClick(ws, 1, 1);
    NeutralPointClick(ws, -5, 4000);
    // The extra Ctrl makes this a different gesture from Alt with the left button, although the
    // point itself is usable.
    ws.Process_Image.LastMouse = {40, 30, mbLeftButton, ssAlt | ssCtrl};
    ws.Process_Image.OnMouseDown();
    EXPECT_EQ(ws.work.ColourBalance, (std::array<double, 3>{1.0, 1.0, 1.0}));
}

TEST(RenderControls, ARenderFeedsOnlyTheViewsThatAreShown) {
    RenderFixture f;
    auto& ws = f.ws;
    // Counters stand in for the three views; a hook runs when a render passes its picture on.
    int zoom = 0, compare = 0, resize = 0;
    ws.wavelet.ZoomRefreshHook = [&] { ++zoom; };
    ws.wavelet.CompareRefreshHook = [&] { ++compare; };
    ws.wavelet.ResizeRefreshHook = [&] { ++resize; };
    ws.browse.ZoomWaveletMode = false;
    ws.ui.wavelet.Showcomparingpanel.SetChecked(false);
    ws.ui.settings.ResizeImage_Panel.SetVisible(false);
    Change_Layers(ws);
    EXPECT_EQ(zoom + compare + resize, 0);
    ws.browse.ZoomWaveletMode = true;
    Change_Layers(ws);
    ws.ui.wavelet.Showcomparingpanel.SetChecked(true);
    ws.ui.settings.ResizeImage_Panel.SetVisible(true);
    Change_Layers(ws);
    // Two renders ran with the zoom on, and one with the other two views shown. The exact counts
    // also show that ticking the panels does not refresh them by itself.
    EXPECT_EQ(zoom, 2);
    EXPECT_EQ(compare, 1);
    EXPECT_EQ(resize, 1);
}

TEST(RenderControls, ABalanceBeforeTheFirstDecompositionRendersNothing) {
    WaveletFixture f;
    f.ws.src.ImageWidth = f.ws.src.ImageHeight = 300;
    Setup_ImageDatasection(f.ws, 300, 300);   // a tile, but no layers yet
    // Emptied planes mean that there is no layer to render from, although image size and tile are
    // set.
    for (auto& l : f.ws.work.LayerPlanes) l.setSize(0, 0);
    const Bitmap24 before = f.ws.Process_Image.Picture;
    f.ws.ui.settings.Rbalance.SetValue(2.0);
    f.ws.ui.settings.Gamma1spin.SetValue(1.5);
    // The setting is still stored, so it takes effect at the first real render.
    EXPECT_EQ(f.ws.work.ColourBalance[0], 2.0);
    EXPECT_TRUE(f.ws.Process_Image.Picture == before);
}

// The estimate against a brute force in numpy over the same planes and area.
TEST(RgbShift, EstimateMatchesANumpyBruteForce) {
    // Looks for the interpreter first and then tries to import numpy, because either may be
    // absent; the test is then skipped, not failed.
    if (!test::toolAvailable(test::python()) ||
        test::runCommand(test::shellQuote(test::python()) + " -c 'import numpy'").status != 0)
        GTEST_SKIP() << "independent tool missing: python3 with numpy";
    const int W = 90, H = 80;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0, 200);
    std::normal_distribution<float> noise(0, 4);
    struct Case {
        int dx, dy;
        RGBShiftArea area;
        bool inside;   // the area keeps 30 px from the edges; else fewer terms can win
    };
    const Case cases[] = {{3, 0, {45, 40, 10, 10}, true},
                          {-2, 1, {40, 35, 6, 9}, true},
                          {5, -4, {45, 40, 8, 8}, true},
                          {5, -4, {12, 70, 8, 8}, false}};
    test::TempDir dir;
    std::vector<IntPoint> ours;
    {
        // The stream lives in its own block, so the file is flushed and closed before the script
        // opens it.
        std::ofstream out(dir / "planes.txt");
        // Nine significant digits are enough to read a float back unchanged, so both sides work on
        // the same values.
        out.precision(9);
        for (const Case& c : cases) {
            T2d_Varray G, C;
            G.setSize(W + 10, H + 10);
            C.setSize(W + 10, H + 10);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) G(x, y) = u(rng);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Pixel (x, y) of the moved plane comes from (x - dx, y - dy), so the estimate
                    // should return dx and dy with the same signs.
                    const int sx = x - c.dx, sy = y - c.dy;
                    // The noise keeps the sum at the true shift above zero, so the search has to
                    // find a minimum and not an exact match.
                    C(x, y) = (sx >= 0 && sx < W && sy >= 0 && sy < H ? G(sx, sy) : 0.0f) + noise(rng);
                }
            ours.push_back(EstimateChannelShift(G, C, W, H, c.area));
            // One line with the area, then 80 rows of G and 80 of C; the script reads blocks in
            // this order.
            out << c.area.cx << ' ' << c.area.cy << ' ' << c.area.hx << ' ' << c.area.hy << '\n';
            for (const T2d_Varray* p : {&G, &C}) {
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) out << p->row(y)[x] << (x + 1 < W ? ' ' : '\n');
            }
        }
    }
    // The script tries zero shift first and replaces it on a strictly smaller sum, with dx in the
    // outer loop. Ties therefore go to zero, then to the earliest pair, and the estimate has to
    // follow the same order to agree. Terms outside either plane are skipped, not counted as 0
    // levels.
    const auto r = test::runPython(R"PY(
import sys, numpy as np
W, H = 90, 80
lines = open(sys.argv[1] + '/planes.txt').read().split('\n')
k = 0
while k + 2 * H < len(lines):
    cx, cy, hx, hy = map(int, lines[k].split()); k += 1
    G = np.array([np.float32(lines[k + y].split()) for y in range(H)], np.float64); k += H
    C = np.array([np.float32(lines[k + y].split()) for y in range(H)], np.float64); k += H
    def ssd(dx, dy):
        s = 0.0
        for y in range(-hy, hy + 1):
            gy, sy = cy + y, cy + y + dy
            if not (0 <= gy < H and 0 <= sy < H): continue
            xs = np.arange(-hx, hx + 1)
            gx, sx = cx + xs, cx + xs + dx
            ok = (gx >= 0) & (gx < W) & (sx >= 0) & (sx < W)
            d = G[gy, gx[ok]] - C[sy, sx[ok]]
            s += float(np.sum(d * d))
        return s
    best, bd = ssd(0, 0), (0, 0)
    for dx in range(-30, 31):
        for dy in range(-30, 31):
            v = ssd(dx, dy)
            if v < best: best, bd = v, (dx, dy)
    print(bd[0], bd[1])
)PY", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // 99 lies outside the search range of -30..30, so if the output ends early the value stays
        // and the comparison fails.
        int dx = 99, dy = 99;
        in >> dx >> dy;
        EXPECT_EQ(ours[i].X, dx) << i;
        EXPECT_EQ(ours[i].Y, dy) << i;
        // In the corner case the area ends at column 12 + 8 = 20. A shift of -30 moves it wholly
        // outside, its sum is 0 and beats the planted shift, so agreement with the script is all
        // that can be asked.
        if (!cases[i].inside) continue;
        EXPECT_EQ(ours[i].X, cases[i].dx) << i;
        EXPECT_EQ(ours[i].Y, cases[i].dy) << i;
    }
}

TEST(RenderControls, LuminanceFormulaWeightsAreTheSpinsPlusAMillionth) {
    WaveletFixture f;
    auto& r = f.ws.ui.render;
    r.RxSpinEdit2.SetValue(0);
    // The sum is made in double and rounded to float once on both sides, which allows an exact
    // comparison.
    EXPECT_EQ(f.ws.regState.LuminanceWeights[1], static_cast<float>(1e-6));
    r.RxSpinEdit1.SetValue(0.5);
    EXPECT_EQ(f.ws.regState.LuminanceWeights[0], static_cast<float>(0.5 + 1e-6));
    // This item puts the spins back to 0.299 and 0.587, and the weights follow.
    r.SpTBXItem22.Click();
    EXPECT_EQ(r.RxSpinEdit2.Value(), 0.587);
    EXPECT_EQ(f.ws.regState.LuminanceWeights[1], static_cast<float>(0.587 + 1e-6));
    EXPECT_EQ(r.RxSpinEdit1.Value(), 0.299);
}

// The panel's "Save" and "Load": a round trip renders through the loaded curve; a broken file
// is refused with a message and leaves curve and table as they were; an existing file is
// overwritten only on Yes.
TEST(RenderControls, GammaPanelSavesAndLoadsCurves) {
    RenderFixture f;
    auto& ws = f.ws;
    auto& r = ws.ui.render;
    Reset_Gamma(ws);
    GammaSplineGraphMouseDown(ws, mbRightButton, 0, 60, 150);
    GammaSplineGraphMouseUp(ws);
    // Kept as the table to find again after the reset and the load.
    const std::vector<double> bent = ws.regState.GammaLUT;
    test::TempDir dir;
    const std::string file = (dir / "bent.ogs").string();
    // Queues the answer to the next file dialog, so it has to be pushed before the click that
    // opens the dialog.
    f.host.fileAnswers.push_back(std::vector<std::string>{file});
    r.SpTBXItem19.Click();
    ASSERT_TRUE(std::filesystem::exists(file));
    Reset_Gamma(ws);
    // Guards the test: if the reset gave the same table, the load below would prove nothing.
    ASSERT_NE(ws.regState.GammaLUT, bent);
    f.host.fileAnswers.push_back(std::vector<std::string>{file});
    r.SpTBXItem20.Click();
    EXPECT_EQ(ws.wavelet.GammaSpline.GetCount(), 4);
    EXPECT_EQ(ws.regState.GammaLUT, bent);

    // Saving over it asks; No keeps the file.
    Reset_Gamma(ws);
    f.host.fileAnswers.push_back(std::vector<std::string>{file});
    // The click now needs two answers, the file name and then No to the question about
    // overwriting.
    f.host.answers.push_back({mrNo});
    r.SpTBXItem19.Click();
    ASSERT_FALSE(f.host.messages.empty());
    EXPECT_EQ(f.host.messages.back().request.caption, "File exists");
    const std::vector<unsigned char> kept = test::readFile(file);
    // The curve in the editor has three points at this moment, so four in the file show that it
    // was not written over.
    EXPECT_EQ(ParseGammaFile(std::string(kept.begin(), kept.end())).points.size(), 4u);

    {
        // Binary mode keeps the line ends as written on every platform.
        std::ofstream out(dir / "broken.ogs", std::ios::binary);
        out << "9000\r\n0\r\n";
    }
    const std::vector<double> before = ws.regState.GammaLUT;
    const size_t shown = f.host.messages.size();
    f.host.fileAnswers.push_back(std::vector<std::string>{(dir / "broken.ogs").string()});
    r.SpTBXItem20.Click();
    EXPECT_EQ(f.host.messages.size(), shown + 1);
    // Three points are those of the last reset, so nothing of the refused file has reached the
    // curve.
    EXPECT_EQ(ws.wavelet.GammaSpline.GetCount(), 3);
    EXPECT_EQ(ws.regState.GammaLUT, before);
}
