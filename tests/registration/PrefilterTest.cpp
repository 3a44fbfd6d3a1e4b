/*
 * Checks the filters that change a loaded frame, among them gradient, gamma, stretch and negative,
 * first as plain functions and then through the controls of an assembled workspace.
 * ApplyPrefilterChain takes a frame, settings and a gamma table and works in place; its output is
 * held against a numpy version byte for byte. The workspace tests tick boxes, set spins and call
 * handlers, then look at the loaded picture, the shared gamma table, the kernel and the captions.
 * AssembleWorkspace has to run before them, as it connects the controls to that state.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "model/GammaTable.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/Prefilters.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// Takes r, g, b, while pixel() hands the bytes back as b, g, r: a blue of 150 is read at p[0].
Bitmap24 uniform(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Bitmap24 f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.setPixel(x, y, r, g, b);
    return f;
}

// mt19937 gives the same sequence for a seed on every platform, so a failure can be repeated; only
// the 3 * w pixel bytes of a row are written.
Bitmap24 randomFrame(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap24 f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) f.row(y)[x] = static_cast<uint8_t>(rng() & 0xFF);
    return f;
}

// The frame's pixels as rows of b, g, r bytes without padding, and back.
std::vector<unsigned char> packed(const Bitmap24& f) {
    std::vector<unsigned char> v;
    // Rows are copied one at a time because the numpy side reshapes the bytes to h x w x 3, which
    // leaves no place for padding.
    for (int y = 0; y < f.height(); ++y) v.insert(v.end(), f.row(y), f.row(y) + 3 * f.width());
    return v;
}

bool pythonWithNumpy() {
    return test::runCommand(test::shellQuote(test::python()) + " -c 'import numpy'").status == 0;
}

}  // namespace

// The edge cases of the gradient: borders kept, a magnitude of 300 wraps to 44 with red set.
TEST(Prefilters, GradientBordersAndWrap) {
    PrefilterSettings s;
    s.gradient = true;
    // Scratch bitmap shared by calls with frames of different sizes, 20 x 16 first and 12 x 12
    // later, so it need not match the frame beforehand.
    Bitmap24 work;
    const std::vector<double> lut = IdentityGammaLUT();

    // In an even colour all differences are 0, so inner pixels turn black and the untouched border
    // still shows the colour.
    Bitmap24 flat = uniform(20, 16, 90, 120, 150);
    ApplyPrefilterChain(flat, s, lut, work);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            // The border is 3 wide at the left and top but 4 at the right and bottom: for 20 x 16
            // the inner pixels are 3..15 and 3..11.
            const bool inside = x >= 3 && x <= 15 && y >= 3 && y <= 11;   // 3..w-5, 3..h-5
            const uint8_t* p = flat.pixel(x, y);
            if (inside) EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
            else EXPECT_TRUE(p[0] == 150 && p[1] == 120 && p[2] == 90) << x << "," << y;
        }

    // sqrt(225) x 40 / 2 = 300: G = 300 mod 256, R = 255.
    Bitmap24 probe = uniform(12, 12, 0, 0, 0);
    // Of the eight radius 1 neighbours of (5, 5) only this one differs, so the sum is 225 and its
    // root exactly 15.
    probe.setPixel(6, 5, 0, 225, 0);
    s.gradientRadius = 1;
    s.gradientDivisor = 2;
    ApplyPrefilterChain(probe, s, lut, work);
    EXPECT_EQ(probe.pixel(5, 5)[1], 44);
    EXPECT_EQ(probe.pixel(5, 5)[2], 255);
    EXPECT_EQ(probe.pixel(5, 5)[0], 0);

    // Radius 4 is no circle: the frame stays as it is.
    Bitmap24 same = randomFrame(12, 12, 3), before = same;
    s.gradientRadius = 4;
    ApplyPrefilterChain(same, s, lut, work);
    EXPECT_EQ(same, before);
}

TEST(Prefilters, StretchAndGammaMaps) {
    // With lo and hi equal the span would be 0 and could not be divided by; 100..101 makes a hard
    // step between these two values.
    const auto equal = StretchPrefilterMap(100, 100);   // hi becomes lo + 1
    EXPECT_EQ(equal[0], 0);
    EXPECT_EQ(equal[100], 0);
    EXPECT_EQ(equal[101], 255);
    EXPECT_EQ(equal[255], 255);
    EXPECT_EQ(StretchPrefilterMap(200, 50), StretchPrefilterMap(50, 200));   // swapped
    const auto wide = StretchPrefilterMap(0, 255);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(wide[static_cast<size_t>(c)], c);

    // The identity table keeps every byte; gamma 2 (exponent 1/2) lifts the shadows.
    const auto id = GammaPrefilterMap(IdentityGammaLUT());
    for (int c = 0; c < 256; ++c) EXPECT_EQ(id[static_cast<size_t>(c)], c);
    // PowerGammaLUT takes the exponent and not the gamma, hence 0.5 for gamma 2.
    const auto g2 = GammaPrefilterMap(PowerGammaLUT(0.5f));
    EXPECT_EQ(g2[0], 0);     // Round(sqrt(1e-6) x 255) = Round(0.255)
    EXPECT_EQ(g2[64], 128);  // sqrt(Round(64/255 x 65000)/65000 + 1e-6) x 255 = 127.75...
    EXPECT_EQ(g2[255], 255);
}

// Every filter and their order against an independent numpy reference on random frames.
TEST(Prefilters, ChainMatchesAnIndependentReference) {
    if (!pythonWithNumpy()) GTEST_SKIP() << "independent tool missing: python3 with numpy";
    test::TempDir dir;
    struct Case {
        const char* name;
        PrefilterSettings s;
        float gammaExponent;
    };
    // Starts from the default settings, so a case names only its differences; the script still
    // gets the actual defaults through its arguments.
    auto make = [](auto edit) {
        PrefilterSettings s;
        edit(s);
        return s;
    };
    // The last case covers the order gradient, gamma, stretch, negative, as a filter works on the
    // bytes the one before it left. Its stretch limits are given as 200 and 20, so the swap is
    // covered too.
    const Case cases[] = {
        {"gradient r1", make([](PrefilterSettings& s) { s.gradient = true; s.gradientRadius = 1; s.gradientDivisor = 1; }), 1},
        {"gradient r2 colour", make([](PrefilterSettings& s) { s.gradient = true; s.gradientRadius = 2; s.colour = true; }), 1},
        {"gradient r3 div 7", make([](PrefilterSettings& s) { s.gradient = true; s.gradientDivisor = 7; }), 1},
        {"gamma 0.4", make([](PrefilterSettings& s) { s.gamma = true; }), 1 / 0.4f},
        {"stretch 30..180", make([](PrefilterSettings& s) { s.stretch = true; s.stretchLo = 30; s.stretchHi = 180; }), 1},
        {"negative", make([](PrefilterSettings& s) { s.negative = true; }), 1},
        {"all but blur", make([](PrefilterSettings& s) {
             s.gradient = true; s.gradientRadius = 3; s.gradientDivisor = 2; s.colour = true; s.gamma = true;
             s.stretch = true; s.stretchLo = 200; s.stretchHi = 20; s.negative = true;
         }), 1.7f},
    };
    // A row holds 3 x 23 = 69 bytes, no multiple of four, so padding taken for pixels would show.
    const int w = 23, h = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 frame = randomFrame(w, h, 11), work;
        // Saved before the chain runs, because the chain overwrites the frame.
        test::writeFile(dir / "in.raw", packed(frame));
        ApplyPrefilterChain(frame, c.s, PowerGammaLUT(c.gammaExponent), work);
        const PrefilterSettings& s = c.s;
        // Green is the rounded magnitude modulo 256, while red looks at the unrounded one: 255.6
        // rounds to 256 and gives green 0, red 255. The grey weights 151, 77 and 28 add up to 256,
        // which makes the shift by 8 a division by their sum. The exponent is narrowed to 32 bits
        // because PowerGammaLUT is handed a float, and Python's round takes halves to the even
        // number.
        const auto r = test::runPython(R"(
import sys, numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
grad, radius, div, colour, gamma, e, stretch, lo, hi, neg = [float(a) for a in sys.argv[4:14]]
f = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).astype(np.int64)   # b, g, r
circles = {1: [(-1,-1),(0,-1),(1,-1),(-1,0),(1,0),(-1,1),(0,1),(1,1)],
           2: [(-1,-2),(0,-2),(1,-2),(-2,-1),(2,-1),(-2,0),(2,0),(-2,1),(2,1),(-1,2),(0,2),(1,2)],
           3: [(0,-3),(1,-3),(2,-2),(3,-1),(3,0),(3,1),(2,2),(1,3),(0,3),(-1,3),(-2,2),(-3,1),(-3,0),(-3,-1),(-2,-2),(-1,-3)]}
if grad:
    g = f[:, :, 1].copy()
    if colour:
        g = (151 * f[:, :, 1] + 77 * f[:, :, 2] + 28 * f[:, :, 0]) >> 8
    out = f.copy()
    for y in range(3, h - 4):
        for x in range(3, w - 4):
            t = sum(abs(int(g[y, x]) - int(g[y + dy, x + dx])) for dx, dy in circles[int(radius)])
            s = np.sqrt(float(t)) * (40.0 / div)
            out[y, x] = [0, round(s) % 256, 255 if s > 255 else 0]
    f = out
def table(fn):
    return np.array([fn(c) for c in range(256)], dtype=np.int64)
if gamma:
    e32 = float(np.float32(e))
    f = table(lambda c: round((round(c / 255 * 65000) / 65000 + 1e-6) ** e32 * 255))[f]
if stretch:
    lo, hi = int(lo), int(hi)
    if lo > hi: lo, hi = hi, lo
    if lo == hi: hi = lo + 1
    f = table(lambda c: round(min(max(c - lo, 0), hi - lo) / (hi - lo) * 255))[f]
if neg:
    f = 255 - f
f.astype(np.uint8).tofile(sys.argv[1] + '.out')
)",
                                       {(dir / "in.raw").string(), std::to_string(w), std::to_string(h),
                                        std::to_string(s.gradient), std::to_string(s.gradientRadius),
                                        std::to_string(s.gradientDivisor), std::to_string(s.colour),
                                        std::to_string(s.gamma), std::to_string(c.gammaExponent),
                                        std::to_string(s.stretch), std::to_string(s.stretchLo),
                                        std::to_string(s.stretchHi), std::to_string(s.negative)});
        // Stops on a failed script, as in.raw.out could still be the one of the case before.
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(packed(frame), test::readFile(dir / "in.raw.out"));
    }
}

namespace {

// host stands before ws because the workspace is built on it: members are constructed in this
// order and destroyed in reverse, so the host outlives the workspace.
struct Assembled {
    ScriptedHost host;
    Workspace ws{host};
    Assembled() { AssembleWorkspace(ws); }
};

}  // namespace

// The loader's step: the untouched copy always, the filters except while frames are stacked.
TEST(Prefilters, OperationKeepsTheUntouchedFrame) {
    Assembled a;
    Workspace& ws = a.ws;
    ASSERT_TRUE(ws.ApplyPrefiltersHook);
    const Bitmap24 frame = randomFrame(16, 12, 5);
    ws.ui.filter.negative.SetChecked(true);

    ws.Loaded_Image.Picture = frame;
    ws.ApplyPrefiltersHook();
    EXPECT_EQ(ws.UntouchedLoaded, frame);
    // Negative maps a byte c to 255 - c; this compares one green byte.
    EXPECT_EQ(ws.Loaded_Image.Picture.pixel(3, 4)[1], 255 - frame.pixel(3, 4)[1]);

    // A second frame from another seed, so a copy left over from the first one would be noticed.
    const Bitmap24 next = randomFrame(16, 12, 6);
    ws.Loaded_Image.Picture = next;
    ws.StackingFrames = true;
    // Tells whether running the hook would alter the picture: no while stacking or with no filter
    // ticked, yes for a hook that is not the module's own.
    EXPECT_FALSE(PrefilterHookChangesFrames(ws));
    ws.ApplyPrefiltersHook();
    EXPECT_EQ(ws.Loaded_Image.Picture, next);
    EXPECT_EQ(ws.UntouchedLoaded, next);
    ws.StackingFrames = false;

    EXPECT_TRUE(PrefilterHookChangesFrames(ws));
    ws.ui.filter.negative.SetChecked(false);
    EXPECT_FALSE(PrefilterHookChangesFrames(ws));
    ws.ApplyPrefiltersHook = [] {};   // another hook may change anything
    EXPECT_TRUE(PrefilterHookChangesFrames(ws));
}

TEST(Prefilters, CheckBoxesEnableTheirParametersAndCaptionTheButtons) {
    Assembled a;
    auto& c = a.ws.ui.filter;
    auto& alignButton = a.ws.ui.align.PreFilter_Alignpagebutton;
    EXPECT_FALSE(c.BlurSpin.Enabled());
    c.PreBlur.SetChecked(true);
    EXPECT_TRUE(c.BlurSpin.Enabled());
    EXPECT_EQ(alignButton.Caption(), "Prefilter Active");
    EXPECT_TRUE(alignButton.Checked());
    EXPECT_EQ(c.Prefilter_Optimizepagebutton.Caption(), "Prefilter Active");
    c.PreStretch.SetChecked(true);
    EXPECT_TRUE(c.StretchLo.Enabled() && c.Stretchhi.Enabled());
    // The captions are looked at again only after both filters are off.
    c.PreBlur.SetChecked(false);
    c.PreStretch.SetChecked(false);
    EXPECT_FALSE(c.BlurSpin.Enabled());
    EXPECT_EQ(alignButton.Caption(), "Prefilter");
    EXPECT_FALSE(alignButton.Checked());

    // The button shows and hides the panel; its down state stays that of the filters.
    auto& panel = a.ws.ui.pages.Filter_Panel;
    ASSERT_FALSE(panel.Visible());
    // The down state is set by hand first; no filter is ticked now, so the click has to put it
    // back to up.
    alignButton.SetChecked(true);
    alignButton.Click();
    EXPECT_TRUE(panel.Visible());
    EXPECT_TRUE(panel.Floating);
    EXPECT_EQ(panel.Width(), 128);
    EXPECT_FALSE(alignButton.Checked());
    alignButton.Click();
    EXPECT_FALSE(panel.Visible());

    // Double clicks reset the parameters.
    c.StretchLo.SetValue(70);
    c.StretchLo.OnDblClick();
    EXPECT_EQ(c.StretchLo.Value(), 0);
    c.Previewgamma.SetValue(2.2);
    c.Previewgamma.OnDblClick();
    EXPECT_EQ(c.Previewgamma.Value(), 1.0);
}

TEST(Prefilters, GammaSpinFillsTheSharedTableOnlyWhileTicked) {
    Assembled a;
    auto& c = a.ws.ui.filter;
    // Gamma is not ticked yet, so the new value must not reach the table in regState.
    c.Previewgamma.SetValue(2.0);
    EXPECT_EQ(a.ws.regState.GammaLUT, IdentityGammaLUT());
    c.Pregamma.SetChecked(true);
    // The table is built with the exponent 1 / gamma: 0.5 gives 2.
    c.Previewgamma.SetValue(0.5);
    EXPECT_EQ(a.ws.regState.GammaLUT, PowerGammaLUT(2.0f));
    c.Previewgamma.SetValue(0.0);   // below the least value: 0.001
    EXPECT_EQ(c.Previewgamma.Value(), 0.001);
    // The least value keeps 1 / gamma finite, here 1000. The tables are compared exactly, so the
    // exponent is divided in double and then narrowed to float.
    EXPECT_EQ(a.ws.regState.GammaLUT, PowerGammaLUT(static_cast<float>(1.0 / 0.001)));
}

TEST(Prefilters, KernelPresetsSetAndReset) {
    Assembled a;
    auto& c = a.ws.ui.filter;
    // Entry 0 is the divisor and 1..9 are the coefficients row by row; Reset gives nine ones and
    // their sum 9.
    TFilterKernel& k = a.ws.stack.FilterKernel;
    c.SpTBXItem6.Click();   // "Reset"
    EXPECT_EQ(k, (TFilterKernel{9, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    a.ws.ui.settings.Filtertype.SetItemIndex(1);   // "Sobel": a zero sum gives divisor 1
    a.ws.ui.settings.Filtertype.OnChange();
    EXPECT_EQ(k[0], 1);
    EXPECT_EQ(c.Prefilter11.AsInteger(), StackFilterPresets[1][1]);
    EXPECT_EQ(c.prefilter33.AsInteger(), StackFilterPresets[1][9]);
    // Row 2, column 2 is coefficient (2 - 1) x 3 + 2 = 5; Set carries the spins over into the
    // kernel.
    c.prefilter22.SetValue(5);
    c.SpTBXItem16.Click();   // "Set"
    EXPECT_EQ(k[5], 5);
    // The expected divisor is worked out from the kernel itself: the sum of the nine coefficients,
    // or 1 where that is 0, so that it can be divided by.
    long long sum = 0;
    for (int i = 1; i <= 9; ++i) sum += k[static_cast<size_t>(i)];
    EXPECT_EQ(k[0], sum == 0 ? 1 : sum);
}
