/*
 * Checks the numbers behind the wavelet layers and the controls that change them. The first tests
 * call the calculations directly: the step per level, the normalised 5 x 5 kernel and the Gaussian
 * kernels with their half-widths. The later ones set controls on a workspace fixture and look at
 * captions, the stale flag of the layers and the messages sent to the host. The last test covers
 * the text of a layer weight.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "WaveletFixture.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletKernels.h"

using namespace orbelune;
using namespace orbelune::test;

TEST(WaveletSteps, DyadicAndLinearTables) {
    struct Case {
        WaveletScheme scheme;
        double levelStep, multiplicant;
        std::array<int, 6> steps;
    };
    // A linear level n has the step LevelStep + (n - 1) * Multiplicant, so 3 and 2 give 3 + 5 * 2
    // = 13 at level 6. The dyadic steps double from 1 and ignore both values, which is why that
    // row passes 5 and 3.
    const Case cases[] = {
        {WaveletScheme::Dyadic, 5, 3, {1, 2, 4, 8, 16, 32}},
        {WaveletScheme::Linear, 1, 0, {1, 1, 1, 1, 1, 1}},
        {WaveletScheme::Linear, 1, 0.5, {1, 2, 2, 2, 3, 4}},   // 1.5 and 2.5 round to 2, 3.5 to 4
        {WaveletScheme::Linear, 3, 2, {3, 5, 7, 9, 11, 13}},
    };
    for (const Case& c : cases)
        for (int n = 1; n <= 6; ++n)
            EXPECT_EQ(WaveletStep(c.scheme, c.levelStep, c.multiplicant, n), c.steps[static_cast<size_t>(n - 1)])
                << "level " << n << " multiplicant " << c.multiplicant;
}

TEST(WaveletKernel, ResetGridNormalisesToFiftyAndSixNinetyEighths) {
    // The reset grid holds 50 in the centre, 6 in the eight cells around it and 0 in the outer
    // ring, so its sum is 50 + 8 * 6 = 98. Cells are stored row by row, which puts the centre at 2
    // * 5 + 2 = 12.
    const std::array<float, 25> k = NormalisedKernel(ResetKernelGrid());
    EXPECT_EQ(k[12], 50.0f / 98.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool neighbour = x >= 1 && x <= 3 && y >= 1 && y <= 3 && !(x == 2 && y == 2);
            if (x == 2 && y == 2) continue;
            EXPECT_EQ(k[static_cast<size_t>(y * 5 + x)], neighbour ? 6.0f / 98.0f : 0.0f) << x << "," << y;
        }
    // A grid summing to 0 is left as it is (divided by 1).
    std::array<int, 25> zero{};
    zero[0] = 3;
    zero[24] = -3;
    const std::array<float, 25> z = NormalisedKernel(zero);
    EXPECT_EQ(z[0], 3.0f);
    EXPECT_EQ(z[24], -3.0f);
}

TEST(WaveletKernel, GaussianHalfWidthsAndNormalisation) {
    struct Case {
        double width, levelStep, multiplicant;
        std::array<int, 6> halfWidths;
    };
    const Case cases[] = {
        {0.1, 1, 0, {2, 2, 2, 2, 2, 2}},
        {0.1, 2, 0, {4, 4, 4, 4, 4, 4}},
        {0.1, 5, 0, {4, 4, 4, 4, 4, 4}},         // the tap density is at most 2
        {1.0, 1, 0, {14, 14, 14, 14, 14, 14}},
        {3.0, 1, 0, {10, 10, 10, 10, 10, 10}},   // never below 0.001 within 20 taps: 10 k
        {0.1, 1, 1, {2, 4, 5, 7, 8, 10}},        // k grows by trunc(Multiplicant)
        {0.1, 1, 0.5, {2, 2, 2, 2, 2, 2}},       // 0.5 adds nothing
    };
    for (const Case& c : cases) {
        std::array<double, 6> widths;
        // All six levels get the same width, so a difference between levels in a row of the table
        // comes from the multiplicant alone.
        widths.fill(c.width);
        const GaussTables t = BuildGaussTables(widths, c.levelStep, c.multiplicant);
        EXPECT_EQ(t.HalfWidths, c.halfWidths) << "width " << c.width << " step " << c.levelStep;
        for (const auto& g : t.Kernels) {
            const double sum = std::accumulate(g.begin(), g.end(), 0.0);
            EXPECT_NEAR(sum, 1.0, 1e-6);
            // GaussTapReach is the index of the centre tap, so the taps on either side of it must
            // match exactly.
            EXPECT_EQ(g[GaussTapReach - 1], g[GaussTapReach + 1]);
        }
    }
    std::array<double, 6> widths;
    widths.fill(0.1);
    // Each half-width has a space before it, the first one included.
    EXPECT_EQ(BuildGaussTables(widths, 1, 0).HalfWidthText, " 2 2 2 2 2 2");
}

TEST(WaveletKernel, ResetKeepsCaptionAndStalenessAndSetSelectsTheDefaultFilter) {
    WaveletFixture f;
    auto& v = f.ws.ui.wavelet;
    for (form::SpinEdit* s : {&v.Filter00, &v.Filter44, &v.Filter21}) s->SetValue(9);
    f.ws.ui.settings.Filter22.SetValue(20);
    EXPECT_EQ(f.ws.ui.settings.Waveletcentrelabel.Caption(), "Wavelet centre: 20");
    // A marker text that no calculation produces, so the check after the reset shows whether the
    // caption was rewritten.
    v.CentreWavelet.SetCaption("before");
    f.ws.LayersDirty = false;
    f.ws.ui.wavelet.ConvolveMethod.SetItemIndex(1);
    // Cleared again after the method change, so the flag tested below can only have been raised by
    // the reset.
    f.ws.LayersDirty = false;
    REsetwaveletbuttonClick(f.ws);
    EXPECT_EQ(v.Filter00.Value(), 0);
    EXPECT_EQ(v.Filter21.Value(), 6);
    EXPECT_EQ(f.ws.ui.settings.Filter22.Value(), 50);
    EXPECT_EQ(f.ws.work.WaveletKernel[12], 50.0f / 98.0f);
    EXPECT_EQ(v.CentreWavelet.Caption(), "before");
    EXPECT_FALSE(f.ws.LayersDirty);
    EXPECT_EQ(v.ConvolveMethod.ItemIndex(), 1);

    // Unlike the reset, the button switches back to method 0, marks the layers stale and writes
    // the caption from the normalised centre: 50 / 98 = 0.5102, shown as 51 %.
    v.Setwaveletbutton.Click();
    EXPECT_EQ(v.ConvolveMethod.ItemIndex(), 0);
    EXPECT_EQ(v.CentreWavelet.Caption(), "centre :51 %");
    EXPECT_TRUE(f.ws.LayersDirty);
}

TEST(WaveletKernel, StepChangeSetsTheSwitchCaptionsAndAsksForProcess) {
    WaveletFixture f;
    f.ws.MaxTabPage = 4;
    // With automatic processing off, the change has to be announced in a panel that asks for
    // Process.
    f.ws.work.AutoProcessFlag = false;
    f.ws.ui.settings.Multiplicant.SetValue(0.5);
    EXPECT_TRUE(f.ws.LayersDirty);
    // The caption is the level and its step. With a level step of 1, level 6 has 1 + 5 * 0.5 =
    // 3.5, which rounds to 4.
    EXPECT_EQ(f.ws.ui.settings.Showlayer6.Caption(), "6 : 4");
    ASSERT_FALSE(f.host.panels.empty());
    EXPECT_EQ(f.host.panels.back().text, "Wavelet scheme changed. Press Process to update or set Autoprocess ");
    EXPECT_EQ(f.host.panels.back().seconds, 5);
    f.ws.ui.wavelet.Waveletscheme.SetItemIndex(0);
    EXPECT_FALSE(f.ws.ui.settings.LevelStep.Enabled());
}

// The weight is written with one decimal and cut to four characters, so 100.0 keeps its point but
// loses the zero, while -1.5 and 12.5 just fit.
TEST(LayerCaption, WeightsAsTheButtonsShowThem) {
    const std::pair<float, const char*> cases[] = {{1.0f, "1.0"},   {12.5f, "12.5"}, {-1.5f, "-1.5"}, {10.0f, "10.0"},
                                                   {100.0f, "100."}, {-5.0f, "-5.0"}, {0.0f, "0.0"},  {2.3f, "2.3"}};
    for (const auto& [w, text] : cases) EXPECT_EQ(LayerWeightCaption(w), text) << w;
}
