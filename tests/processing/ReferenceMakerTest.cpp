// Making a reference from the best frames: which frames a point selects, and the whole
// step on a series with every setting it changes put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "processing/ReferenceMaker.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletLayers.h"
#include "registration/StackingTestFixture.h"

namespace orbelune {

namespace {

// A textured disc at (48 + dx, 40 + dy) with a noise of the frame's own.
Bitmap24 discFrame(int dx, int dy, unsigned seed) {
    std::mt19937 texture(7), noise(seed);
    std::uniform_real_distribution<double> t(0, 1);
    std::normal_distribution<double> n(0, 4);
    std::vector<double> tex(96 * 80);
    for (auto& v : tex) v = t(texture);
    Bitmap24 b(96, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x) {
            const int u = std::clamp(x - dx, 0, 95), v = std::clamp(y - dy, 0, 79);
            double g = std::hypot(u - 48.0, v - 40.0) < 22 ? 100 + 120 * tex[static_cast<size_t>(v) * 96 + u] : 15;
            g += n(noise);
            const auto c = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
            b.setPixel(x, y, c, c, c);
        }
    return b;
}

}  // namespace

// The best count + 1 frames of the point are included again, whatever the ranking says;
// the ranking keeps its frames and qualities.
TEST(ReferenceMaker, SelectBestFramesOfPoint) {
    struct Case {
        int point, count;
        std::vector<int> included;   // frames
        float threshold;
        int result;
    };
    // Block 1 qualities by frame: 5 9 1 7 3; block 2: 2 2 8 1 6. Ranking: frames 4 3 2 1 0.
    const Case cases[] = {
        {1, 1, {1, 3}, 7, 3},        // frames 1 and 3 sit at positions 3 and 1
        {1, 0, {1}, 9, 3},
        {2, 2, {0, 2, 4}, 2, 4},     // a tie: the earlier frame first
        {2, 9, {0, 1, 2, 3, 4}, 1, 9},   // the count past the table: every frame, result at least the count
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        Workspace ws(host);
        ws.reg.APCount = 2;
        ResizeFrameTables(ws.reg, 5);
        const float q1[] = {5, 9, 1, 7, 3}, q2[] = {2, 2, 8, 1, 6};
        for (int f = 0; f < 5; ++f) {
            ws.reg.FrameRecords[f].Blocks[1].Quality = q1[f];
            ws.reg.FrameRecords[f].Blocks[2].Quality = q2[f];
            ws.reg.FrameRecords[f].Excluded = true;
            ws.reg.Ranking[f] = {4 - f, static_cast<float>(10 - f), 0};
        }
        ws.ui.stack.StackSlider.SetMax(4);
        EXPECT_EQ(SelectBestFramesOfPoint(ws, c.point, c.count), c.result) << c.point << " " << c.count;
        for (int f = 0; f < 5; ++f) {
            const bool in = std::find(c.included.begin(), c.included.end(), f) != c.included.end();
            EXPECT_EQ(ws.reg.FrameRecords[f].Excluded, !in) << "frame " << f;
            EXPECT_EQ(ws.reg.Ranking[f].Frame, 4 - f);
            EXPECT_EQ(ws.reg.Ranking[f].Quality, 10 - f);
        }
        EXPECT_EQ(ws.stack.APQualityThreshold[c.point], c.threshold);
    }
}

// "CREATEREF 3" in a batch: the best three frames are optimised and stacked, every frame
// realigns on the processed result, and the settings and flags come back.
TEST(ReferenceMaker, MakesTheReferenceAndPutsEverythingBack) {
    test::SeriesFixture fx;
    Workspace& ws = fx.ws;
    SetGaussian(ws);
    Setwavelet(ws);
    std::vector<Bitmap24> frames;
    for (int k = 0; k < 6; ++k) frames.push_back(discFrame(k % 3 - 1, 1 - k % 2, static_cast<unsigned>(k + 1)));
    fx.open(frames);
    ASSERT_TRUE(ws.src.SourceLoaded);
    ws.ui.align.FFT_Group.SetItemIndex(0);
    ws.Loaded_Image.LastMouse = {48, 40, mbLeftButton};
    ws.Loaded_Image.OnMouseDown();
    ws.ui.align.AlignButton.Click();
    ASSERT_EQ(ws.ProgStatus, 2);
    ws.ui.source.PreviewSlider.SetPosition(5);
    ws.ui.stack.SetLimitButton.Click();
    ws.reg.FrameRecords[4].Excluded = true;   // left out by the user
    auto& st = ws.ui.stack;
    st.Drizzling.SetChecked(true);
    st.Expandstack.SetChecked(true);
    st.Seams.SetChecked(false);
    st.ResampleSpin.SetValue(1.5);
    ws.ui.settings.Refframes.SetValue(3);
    ws.BatchModeFlag = true;
    fx.host.statusHistory.clear();
    st.Showalignpoints.SetChecked(true);

    Make_Reference(ws);

    EXPECT_TRUE(fx.host.statusShown(3, "Stack size (n=3) - (96x80)"));
    const auto& lines = ws.ui.main.BatchMemo.Lines();
    EXPECT_EQ(lines.back(), "CREATEREF 3");   // the stack and optimizer inside record nothing
    EXPECT_FALSE(ws.selection.NoRecordFlag);
    EXPECT_TRUE(st.Drizzling.Checked());
    EXPECT_TRUE(st.Expandstack.Checked());
    EXPECT_FALSE(st.Seams.Checked());
    EXPECT_EQ(st.ResampleSpin.Value(), 1.5);
    EXPECT_EQ(ws.ui.settings.Refframes.Value(), 3);
    EXPECT_EQ(ws.ui.source.AlignSlider.Max(), 5);
    EXPECT_EQ(st.StackSlider.Max(), 5);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(ws.reg.FrameRecords[f].Excluded, f == 4) << f;
    for (int f = 0; f < 6; ++f) EXPECT_EQ(ws.reg.FrameRecords[f].Blocks[0].Difference, DifferenceReset) << f;
    EXPECT_TRUE(ws.alignRun.ProcessedReferenceActive);   // realigned on the processed image
    EXPECT_EQ(ws.alignRun.OptimizerPassCount, 0);
    EXPECT_TRUE(st.Showstackgraph.Enabled());
    EXPECT_FALSE(st.Showalignpoints.Checked());   // the points of the old reference are hidden
    EXPECT_FALSE(ws.ui.wavelet.Continuebutton.Visible());
}

}  // namespace orbelune
