/*
 * Checks how the stack sliders turn ranked frames and per-point qualities into stack sizes,
 * cut-offs, captions and graphs. CountShownStackFrames and WalkPointStackSize are called directly
 * with tables of numbers; the other tests move a control and read what its handler leaves in the
 * workspace. TenFrames supplies the ranking and TwoPoints adds two align points with their own
 * qualities and differences. Slider positions and frames count from 0, while graph labels and
 * shown counts start at 1. Difference cut-offs are thousandths of the range between the smallest
 * and largest measured difference.
 */
#include <gtest/gtest.h>

#include "registration/StackSliders.h"
#include "sources/FrameBrowser.h"
#include "LimitsTestSupport.h"

namespace orbelune {
namespace {

using test::LimitBench;

// Ten frames ranked in frame order with block-0 differences 10 .. 100.
struct TenFrames : LimitBench {
    // The first list holds the qualities and the second the differences. Qualities fall from frame
    // to frame, so a ranking position equals its frame number, which the expected values below
    // rely on.
    TenFrames() {
        frames({1000, 950, 900, 880, 850, 830, 800, 700, 600, 500}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    }
    std::vector<TFrameRecord>& recs() { return ws.reg.FrameRecords; }
};

TEST(StackCount, TableOnTenFrames) {
    struct Case {
        const char* what;
        // The range is taken from positions 0 .. tag - 1, frames are counted from 0 up to
        // position, and cut sets the highest difference let in. With tag 9 and cut 500 the limit
        // is 10 + 0.5 * (90 - 10) = 50, so frames 0 .. 4 count. The limit is inclusive: cut 0
        // gives 10 and still admits frame 0.
        int tag, position, cut;
        std::vector<std::pair<int, float>> differences;   // frame, difference
        std::vector<int> excluded;
        int count;
        // Equal differences widen the range downwards, 5 becoming 4 .. 5, so a closed cut-off at 4
        // admits nothing. With no measured value in range the result is -1 .. 0.
        double minD, maxD;
    };
    const std::vector<Case> cases = {
        {"open cut-off", 9, 4, 1000, {}, {}, 5, 10, 90},
        {"closed cut-off takes the smallest", 9, 4, 0, {}, {}, 1, 10, 90},
        {"half cut-off", 9, 9, 500, {}, {}, 5, 10, 90},
        // The range covers positions 0 .. Tag - 1: the last position's difference lies above it.
        {"position at the tag", 9, 9, 1000, {}, {}, 9, 10, 90},
        {"1e7 never raises the maximum", 9, 4, 1000, {{2, 1e7f}}, {}, 4, 10, 90},
        {"excluded frames are passed over", 9, 4, 1000, {}, {1}, 4, 10, 90},
        {"one value widens to one unit", 9, 4, 0,
         {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}, {}, 0, 4, 5},
        {"one value, open", 9, 4, 1000,
         {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}, {}, 5, 4, 5},
        {"all unmeasured", 9, 9, 1000,
         {{0, 1e7f}, {1, 1e7f}, {2, 1e7f}, {3, 1e7f}, {4, 1e7f}, {5, 1e7f}, {6, 1e7f}, {7, 1e7f}, {8, 1e7f},
          {9, 1e7f}},
         {}, 0, -1, 0},
        {"no range positions", 0, 4, 1000, {}, {}, 0, -1, 0},
    };
    for (const Case& c : cases) {
        // Cases overwrite differences and exclusions in the records, so each one needs its own
        // bench.
        TenFrames b;
        for (auto [f, d] : c.differences) b.recs()[f].Blocks[0].Difference = d;
        for (int f : c.excluded) b.recs()[f].Excluded = true;
        const ShownStackCount s = CountShownStackFrames(b.recs(), b.ws.reg.Ranking, c.tag, c.position, c.cut);
        EXPECT_EQ(s.Count, c.count) << c.what;
        EXPECT_EQ(s.MinD, c.minD) << c.what;
        EXPECT_EQ(s.MaxD, c.maxD) << c.what;
    }
}

TEST(StackSlider, ShowsTheCountCaptionsAndTheFrame) {
    TenFrames b;
    b.ws.WorkStage = 5;
    b.ws.reg.APCount = 1;
    // Align points are numbered from 1, matching Blocks[1]; Blocks[0] is kept apart from them.
    b.ws.reg.APPositions[1] = {40, 30};
    // The shift is written to block 0 only. Showing the frame must carry it to the single point's
    // block 1 and move the circle from (40, 30) to (43, 28).
    b.recs()[4].Blocks[0].ShiftX = 3;
    b.recs()[4].Blocks[0].ShiftY = -2;
    b.ws.src.ImageWidth = 8;
    b.ws.src.ImageHeight = 6;
    b.ws.Loaded_Image.Picture = Bitmap24(8, 6);
    b.ws.Loaded_Image.Picture.setPixel(1, 1, 10, 20, 30);
    // Moved last, because its handler reads the point, shift and picture prepared above.
    b.ws.ui.stack.StackSlider.SetPosition(4);

    EXPECT_EQ(b.ws.browse.StackFrameCount, 5);
    EXPECT_EQ(b.ws.ui.stack.RxLabel4.Caption(), "Difference (green) (max =90.000 min =10.000) Cutoff % 100)");
    // Position 4 of a maximum of 9 is 44.4 percent, shown without decimals.
    EXPECT_EQ(b.ws.ui.stack.RxLabel5.Caption(), "Quality Cutoff (red) ( % 44)");
    // Quality at position 5 over the best block-0 quality, with 0.001 beside it.
    EXPECT_EQ(b.host.statusText[3], "Stacksize: 5 Low quality :83.00%");
    EXPECT_EQ(b.recs()[4].Blocks[1].ShiftX, 3);
    EXPECT_EQ(b.recs()[4].Blocks[1].ShiftY, -2);
    ASSERT_EQ(b.ws.selection.StackImageCircles.size(), 1u);
    EXPECT_EQ(b.ws.selection.StackImageCircles[0].X, 43);
    EXPECT_EQ(b.ws.selection.StackImageCircles[0].Y, 28);
    EXPECT_EQ(b.ws.Stack_Image.Picture, b.ws.Loaded_Image.Picture);

    // The visible difference slider drives the hidden one, which recounts.
    b.ws.ui.stack.New_DifferenceCutSlider.SetPosition(1000);
    EXPECT_EQ(b.ws.ui.stack.differencecutslider.Position(), 0);
    EXPECT_EQ(b.ws.browse.StackFrameCount, 1);
    EXPECT_EQ(b.ws.ui.stack.RxLabel4.Caption(), "Difference (green) (max =90.000 min =10.000) Cutoff % 0)");
}

TEST(StackSlider, EmptyRankingAndBusyBrowserLeaveEverything) {
    LimitBench b;
    b.ws.reg.Ranking.clear();
    // The 7 is a marker: a call that returns early, here for the empty ranking and below for the
    // busy flag, leaves it in place.
    b.ws.browse.StackFrameCount = 7;
    Set_Stackslider(b.ws);
    EXPECT_EQ(b.ws.browse.StackFrameCount, 7);
    TenFrames t;
    t.ws.browse.StackFrameCount = 7;
    t.ws.browse.UpdateBusy = true;
    Set_Stackslider(t.ws);
    EXPECT_EQ(t.ws.browse.StackFrameCount, 7);
}

TEST(PointWalk, Table) {
    const std::vector<double> q{0.9, 0.8, 0.7, 0.6, 0.5}, d{10, 50, 20, 40, 30};
    // Size is how far the walk went to collect the target, Count how many entries it took. With
    // dif 500 over 10 .. 50 the limit is 30: 10 passes, 50 is skipped, 20 passes, so a target of 2
    // gives Size 3 and Count 2. Where the target is not met, Size is the fallback, 99.
    struct Case { const char* what; double threshold; int dif, target; int size, count; };
    for (const Case& c : {
             Case{"target reached", 0.5, 1000, 3, 3, 3},
             Case{"target zero", 0.5, 1000, 0, 0, 0},
             Case{"difference cut skips entries", 0.5, 500, 2, 3, 2},
             // The walk stops on the last entry without counting it.
             Case{"last entry not counted", 0.5, 500, 3, 99, 2},
             Case{"last entry reached", 0.85, 1000, 3, 99, 1},
         }) {
        const PointWalk w = WalkPointStackSize(q, d, c.threshold, c.dif, 10, 50, c.target, 99);
        EXPECT_EQ(w.Size, c.size) << c.what;
        EXPECT_EQ(w.Count, c.count) << c.what;
    }
    // Empty lists give 0, not the fallback of 99.
    const PointWalk empty = WalkPointStackSize({}, {}, 0, 1000, 0, 0, 3, 99);
    EXPECT_EQ(empty.Size, 0);
    EXPECT_EQ(empty.Count, 0);
    // A single entry is also the last one, so it is not counted, the target is missed and the
    // fallback is returned.
    EXPECT_EQ(WalkPointStackSize({0.9}, {1}, 0, 1000, 0, 1, 3, 99).Size, 99);
}

// Two points in "Simple" mode; point 1's qualities and differences per frame.
struct TwoPoints : TenFrames {
    TwoPoints() {
        ws.reg.APCount = 2;
        // The blocks must be resized before the loop, which writes Blocks[1] and Blocks[2] of
        // every frame.
        ResizeFrameBlocks(ws.reg, 2);
        ws.ui.stack.MultiAlign.SetItemIndex(0);
        const float q[10] = {0.9f, 0.5f, 0.8f, 0.7f, 0.95f, 0.6f, 0.4f, 0.3f, 0.2f, 0.1f};
        for (int f = 0; f < 10; ++f) {
            recs()[f].Blocks[1].Quality = q[f];
            recs()[f].Blocks[1].Difference = static_cast<float>(10 * (f + 1));
            // Point 2 has point 1's qualities in reverse frame order and one constant difference,
            // so mixing up the points would show in the results.
            recs()[f].Blocks[2].Quality = q[9 - f];
            recs()[f].Blocks[2].Difference = 1;
        }
    }
    // Builds point 1's graph with the stored stack size and difference slider.
    void pointGraph(int stored, int difValue, int stackPosition) {
        // The stored size is input and output: the graph change reads it to find the quality
        // threshold, then overwrites it with the size it walks to. The stack slider is set before
        // that call because its position is the walk's target.
        ws.selection.APStackSize[1] = stored;
        ws.selection.APDifSliderValues[1] = difValue;
        ws.ui.stack.StackSlider.SetPosition(stackPosition);
        Multi_Alignpt_graphChange(ws);
    }
};

TEST(PointStackSize, TableOnTenFrames) {
    // Point 1's graph holds frames 0 .. 8 (frame 9's difference lies above the range of
    // positions 0 .. 8), sorted by quality: frames 4, 0, 2, 3, 5, 1, 6, 7, 8.
    struct Case { const char* what; int stored, dif, stackPosition; int size; float threshold; };
    // Sorted qualities run 0.95, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4 and on, so a stored size of 6 picks
    // the entry at index 6, 0.4. With dif 500 the limit is 50; frame 5 with 60 is skipped, and the
    // fifth accepted entry is the sixth in order, giving size 6. A stored 0 picks 0.95, which
    // leaves a target of 4 out of reach.
    for (const Case& c : {
             Case{"threshold from the stored size", 6, 1000, 4, 4, 0.4f},
             Case{"open difference", 6, 1000, 5, 5, 0.4f},
             Case{"half difference skips frame 5", 6, 500, 5, 6, 0.4f},
             Case{"threshold never reached: stack slider maximum", 0, 1000, 4, 9, 0.95f},
         }) {
        TwoPoints b;
        b.pointGraph(c.stored, c.dif, c.stackPosition);
        EXPECT_EQ(b.ws.selection.APStackSize[1], c.size) << c.what;
        EXPECT_EQ(b.ws.stack.APQualityThreshold[1], c.threshold) << c.what;
        EXPECT_EQ(b.ws.ui.stack.Multi_QualSlider.Max(), 8) << c.what;
        // Labels are frame numbers plus 1, in the order of the sorted graph.
        const std::vector<int32_t> labels{5, 1, 3, 4, 6, 2, 7, 8, 9};
        EXPECT_EQ(b.ws.selection.PointGraphLabels, labels) << c.what;
        // A frame's difference is ten times its label, so this series shows that differences were
        // reordered together with the qualities.
        const std::vector<double> d{50, 10, 30, 40, 60, 20, 70, 80, 90};
        EXPECT_EQ(b.ys(b.ws.ui.stack.chart10, "FastLineSeries4"), d) << c.what;
    }
}

TEST(PointStackSize, EmptyGraphGivesSizeZero) {
    TwoPoints b;
    // Excluding the frames leaves the point's graph without entries, and the stored size of 3 must
    // then be replaced by 0.
    for (auto& r : b.recs()) r.Excluded = true;
    b.pointGraph(3, 1000, 4);
    EXPECT_EQ(b.ws.selection.APStackSize[1], 0);
    EXPECT_TRUE(b.ys(b.ws.ui.stack.chart10, "FastLineSeries3").empty());
    EXPECT_EQ(b.ws.ui.stack.Multi_QualSlider.Max(), 1);
    // rfind with start 0 tests for a prefix only; the quality and cut-off text after it is left
    // unchecked.
    EXPECT_EQ(b.ws.ui.stack.Stackframelabel.Caption().rfind("Frames to stack:0\n\r", 0), 0u);
}

TEST(PointStackSize, LabelsCarryTheirOwnEpsilons) {
    TwoPoints b;
    // Set before the graph is built, because it decides whether the threshold comes from the
    // stored size (0.4 for 6) or from the slider.
    b.ws.ProgStatus = 3;
    b.pointGraph(6, 1000, 4);
    auto label = [&] { return b.ws.ui.stack.Stackframelabel.Caption(); };
    // Once optimised the threshold follows the slider, which the walk left at 4: 0.6.
    EXPECT_EQ(b.ws.stack.APQualityThreshold[1], 0.6f);
    // 0.6 / (0.001 + 0.95)
    EXPECT_EQ(label(), "Frames to stack:5\n\rLow quality :63.09%.Dif. cutoff  :0.00");
    // 0.6 / (0.01 + 0.95)
    b.ws.ui.stack.New_Multi_Difslider.SetPosition(500);
    EXPECT_EQ(b.ws.ui.stack.Multi_DifSlider.Position(), 500);
    EXPECT_EQ(b.ws.selection.APDifSliderValues[1], 500);
    // Half of the range 10 .. 90 is 50. Of the five frames with quality 0.6 or more, frame 5 with
    // 60 now drops out, which leaves the 4 in the caption.
    EXPECT_EQ(b.ws.stack.APDifferenceCutoff[1], 50.0f);
    EXPECT_EQ(label(), "Frames to stack:4\n\rLow quality :62.50%.Dif. cutoff  :50.00");
    EXPECT_EQ(b.ws.ui.stack.RxLabel2.Caption(), "Difference (max=90.000 min= 10.000)");
    // 0.4 / (0.0001 + 0.95)
    b.ws.ui.stack.Multi_QualSlider.SetPosition(6);
    EXPECT_EQ(label(), "Alignpoint Stacksize:5 Frame#:7\n\rLow qual.:42.10%. Dif. cutoff:50.00");
    // The stored size is the slider position, 6, not the 5 frames in the caption. Positions 0 .. 6
    // hold seven frames, of which frames 5 and 6 exceed the cut-off of 50.
    EXPECT_EQ(b.ws.selection.APStackSize[1], 6);
    EXPECT_EQ(b.ws.stack.APQualityThreshold[1], 0.4f);
}

TEST(StackGraphs, PointsInSimpleModeFallBackToTheLimit) {
    TwoPoints b;
    b.limitAt(5);
    EXPECT_FALSE(b.ws.stack.MultiQuantityMode);
    b.ws.ui.stack.Showstackgraph.SetChecked(true);
    auto& stack = b.ws.ui.stack.StackSlider;
    EXPECT_EQ(stack.Max(), 5);
    EXPECT_EQ(stack.Position(), 5);
    // The limit is shown as a count, one more than the last slider position.
    EXPECT_EQ(b.ws.ui.stack.LimitStack.Value(), 6);
    EXPECT_EQ(b.ws.ui.pages.Stackgraphs_Panel.Height(), 650);
    EXPECT_TRUE(b.ws.ui.stack.chart10.Visible());
    EXPECT_EQ(b.host.statusText[2], "Building graphs");
    EXPECT_EQ(b.ws.ui.stack.Multi_Alignpt_graph.Value(), 2);
}

TEST(StackGraphs, OneBoxTakesTheLimitAndUncheckingOnlyHides) {
    TenFrames b;
    b.ws.reg.APCount = 1;
    b.limitAt(6);
    auto& stack = b.ws.ui.stack.StackSlider;
    // Moved away from the limit so that ticking the box visibly takes the slider back to 6.
    stack.SetPosition(2);
    auto& box = b.ws.ui.stack.Showstackgraph;
    box.SetChecked(true);
    EXPECT_TRUE(b.ws.ui.pages.Stackgraphs_Panel.Visible());
    EXPECT_EQ(stack.Max(), 6);
    EXPECT_EQ(stack.Position(), 6);
    EXPECT_EQ(stack.Tag, 6);
    EXPECT_EQ(b.ws.ui.stack.LimitStack.Value(), 7);
    EXPECT_EQ(b.ws.browse.StackFrameCount, 6);   // position 6 lies above the range of 0 .. 5
    // Another position than the limit shows that unticking hides the panel without moving the
    // slider.
    stack.SetPosition(3);
    box.SetChecked(false);
    EXPECT_FALSE(b.ws.ui.pages.Stackgraphs_Panel.Visible());
    EXPECT_EQ(stack.Position(), 3);

    // "Reset" opens the stack slider fully.
    b.ws.ui.stack.SpTBXItem5.Click();
    EXPECT_EQ(stack.Position(), 6);
}

TEST(StackGraphs, MultiQuantityPointsTakeTheirLimitCounts) {
    TwoPoints b;
    // The mode is chosen before the limit is set. The ASSERT then confirms it, since in "Simple"
    // mode the maximum would come from the limit instead.
    b.ws.ui.stack.MultiAlign.SetItemIndex(1);
    b.limitAt(2);
    ASSERT_TRUE(b.ws.stack.MultiQuantityMode);
    b.ws.ui.stack.Showstackgraph.SetChecked(true);
    // The maximum is a position counted from 0, hence one less than the included count.
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Max(), b.ws.selection.APIncludedCounts[0] - 1);
}

TEST(StackGraphs, SpaceShowsTheFrameOfTheLabel) {
    TwoPoints b;
    b.pointGraph(6, 1000, 4);
    b.ws.src.IndexedSource = false;
    std::vector<int> read;
    // Stands in for reading a frame: it records which frame was asked for and reports success.
    b.ws.alignRun.ProcessAVI = [&](const std::string&, int frame) {
        read.push_back(frame);
        return true;
    };
    b.ws.ui.stack.Multi_QualSlider.SetPosition(2);   // frame 2 (label 3)
    // Neither moving the slider nor pressing another key loads a frame; only the space bar does.
    Multi_QualSliderKeyDown(b.ws, 'A');
    EXPECT_TRUE(read.empty());
    Multi_QualSliderKeyDown(b.ws, VK_SPACE);
    // The label 3 at position 2 is turned back into frame 2.
    EXPECT_EQ(read, std::vector<int>{2});
    EXPECT_EQ(b.ws.selection.StackImageCircles.size(), 2u);
    EXPECT_TRUE(b.ws.selection.PointBox.Visible);
    // A label beyond the frame range does nothing.
    b.ws.selection.PointGraphLabels[2] = 50;
    Multi_QualSliderKeyDown(b.ws, VK_SPACE);
    EXPECT_EQ(read.size(), 1u);
}

}  // namespace
}  // namespace orbelune
