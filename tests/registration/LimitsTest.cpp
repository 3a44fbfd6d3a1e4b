/*
 * Checks how the last accepted position of a quality ranking is chosen and then spread to sliders,
 * lists, charts and thresholds. The LimitNumbers tests feed plain numbers to the helpers; the
 * Limit tests share a LimitBench, whose frames() fills records, ranking and checklist together.
 * Options and unchecked positions have to be set before limitAt(), because that call moves the
 * preview slider and runs Setlimit on the workspace as it stands. The results are read back from
 * the same workspace. A position counts places in the ranking from 0, while a frame number indexes
 * the record table, and the two differ once the ranking reorders frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "registration/Limits.h"
#include "registration/StackSliders.h"
#include "LimitsTestSupport.h"

namespace orbelune {
namespace {

using test::LimitBench;

// Ten frames ranked in frame order; qualities 1000, 950, ... so the ratio survives the
// 1e-6 of the divisor once stored as a Single.
std::vector<float> tenQualities() { return {1000, 950, 900, 880, 850, 830, 800, 700, 600, 500}; }
std::vector<float> tenDifferences() { return {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}; }

// The expected values follow ratio x 20, rounded with halves going to the even number, times 5,
// minus 5. So 0.875 gives 17.5, 18 and 85, while 0.625 gives 12.5, 12 and 55. A ratio of 0 ends at
// -5, so the result is not held at zero.
TEST(LimitNumbers, PercentageRoundsHalvesToEven) {
    struct Case { float ratio; int t; };
    for (const Case c : {Case{0.875f, 85}, Case{0.625f, 55}, Case{0.125f, 5}, Case{0.375f, 35}, Case{0.83f, 80},
                         Case{1.0f, 95}, Case{0.0f, -5}}) {
        EXPECT_EQ(LimitPercentage(c.ratio), c.t) << c.ratio;
    }
}

TEST(LimitNumbers, RatioKeepsTheEpsilonOfTheDivisor) {
    // 0.875 / 1.000001 stays below the half: 80, not 85; with a large best quality the
    // Single absorbs the epsilon.
    EXPECT_LT(QualityLimitRatio(0.875f, 1.0f), 0.875f);
    // The ratio of about 0.874999 gives 17.49998 steps of 5 %, which round to 17 and so to 17 x 5
    // - 5 = 80.
    EXPECT_EQ(LimitPercentage(QualityLimitRatio(0.875f, 1.0f)), 80);
    // Exact equality holds because the divisor 1000.000001 shifts the quotient by less than 1e-9,
    // far below the Single spacing of about 6e-8 at this size.
    EXPECT_EQ(QualityLimitRatio(875.0f, 1000.0f), 0.875f);
    EXPECT_EQ(LimitPercentage(QualityLimitRatio(875.0f, 1000.0f)), 85);
    EXPECT_EQ(LimitPercentage(QualityLimitRatio(625.0f, 1000.0f)), 55);
    // With a best quality this small the epsilon is practically the whole divisor, so the ratio is
    // about -0.1 instead of a huge negative number.
    EXPECT_FLOAT_EQ(QualityLimitRatio(-1e-7f, 1e-20f), static_cast<float>(-1e-7 / (1e-6 + 1e-20)));
}

// Only positions 0 and 2 are checked, so a start on a checked position stays there and any other
// start falls to the nearest checked one before it. A start past the end, 9 in a list of five,
// also lands on 2.
TEST(LimitNumbers, WalkBackStopsAtTheFirstPosition) {
    form::CheckListBox list("l", "TCheckListBox");
    list.SetItems({"a", "b", "c", "d", "e"});
    list.SetCheckedList({true, false, true, false, false});
    struct Case { int from, to; };
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{4, 2}, Case{3, 2}, Case{1, 0}, Case{9, 2}})
        EXPECT_EQ(LimitWalkBack(&list, c.from), c.to) << c.from;
    list.SetCheckedList(std::vector<bool>(5, false));
    // With nothing checked the walk ends at 0 although that position is unchecked too, and a null
    // list gives 0 as well. A result of 0 therefore does not prove that position 0 is checked.
    EXPECT_EQ(LimitWalkBack(&list, 4), 0);
    EXPECT_EQ(LimitWalkBack(nullptr, 4), 0);
}

// Sorted from best to worst the values are 9, 7, 5, 3, 1, and the position picks one of them:
// position 2 gives 5. Position 7 is past the end and takes the last value, 1, and an empty list
// gives 0. The input is const, so its frame order survives.
TEST(LimitNumbers, MultiQuantityThresholdFromASortedCopy) {
    const std::vector<float> q{3, 9, 1, 7, 5};
    struct Case { int position; float t; };
    for (const Case c : {Case{0, 9}, Case{1, 7}, Case{2, 5}, Case{4, 1}, Case{7, 1}})
        EXPECT_EQ(MultiQuantityThreshold(q, c.position), c.t) << c.position;
    EXPECT_EQ(MultiQuantityThreshold({}, 2), 0.0f);
}

// The qualities are compared as percentages of the best: 94 % skips 950 (95 %) and stops at 900,
// position 2. No quality gets down to 10 %, so that search ends at max, whether it is 9 or 4.
TEST(LimitNumbers, QualitySpinFindsTheFirstPositionAtOrBelowThePercentage) {
    std::vector<TRankingEntry> ranking;
    for (float q : tenQualities()) ranking.push_back({0, q, 0});
    struct Case { int percent, max, position; };
    // 1000 / (1e-4 + 1000) x 100 is just below 100, so 100 % stops at 0.
    for (const Case c : {Case{100, 9, 0}, Case{95, 9, 1}, Case{94, 9, 2}, Case{83, 9, 5}, Case{80, 9, 6},
                         Case{10, 9, 9}, Case{10, 4, 4}})
        EXPECT_EQ(QualitySpinPosition(ranking, c.max, c.percent), c.position) << c.percent << " " << c.max;
}

// Distances of exactly 5 (75 and 85) keep the user's value, while 74 and 90 are replaced by 80.
// The threshold of point 1 becomes 80 in all five cases, whether the spin moves or not.
TEST(Limit, SpinTakesThePercentageOnlyWhenMoreThanFiveAway) {
    struct Case { double before, after; };
    // Ratio 830 / 1000 gives t = 80.
    for (const Case c : {Case{80, 80}, Case{85, 85}, Case{75, 75}, Case{90, 80}, Case{74, 80}}) {
        LimitBench b;
        b.frames(tenQualities(), tenDifferences());
        b.ws.ui.settings.OptimizeQualitySpin.SetValue(c.before);
        b.limitAt(5);
        EXPECT_EQ(b.ws.ui.settings.OptimizeQualitySpin.Value(), c.after) << c.before;
        EXPECT_FLOAT_EQ(b.ws.selection.OptQualityLimit, 0.83f);
        EXPECT_EQ(b.ws.stack.APQualityThreshold[1], 80.0f);
    }
}

// Frame 0 has quality 0 and the others are slightly negative, so the zero is ranked first and
// would be the divisor. The replacement 1e-20 is written into the ranking itself, not just used
// for the division.
TEST(Limit, BestQualityOfZeroBecomesTinyBeforeDividing) {
    LimitBench b;
    std::vector<float> q(10, -1e-7f);
    q[0] = 0;
    b.frames(q, tenDifferences());
    b.limitAt(3);
    EXPECT_EQ(b.ws.reg.Ranking[0].Quality, 1e-20f);
    EXPECT_FLOAT_EQ(b.ws.selection.OptQualityLimit, QualityLimitRatio(-1e-7f, 1e-20f));
}

// With positions 3, 4 and 5 unchecked, slider 5 walks back to 2. If 0 to 5 are all unchecked the
// walk reaches 0, which is raised to 1, as it is when the slider itself stands at 0. The controls
// must agree on the result; LimitStack counts frames from one, hence its limit + 1.
TEST(Limit, WalksBackOverUncheckedPositionsAndRaisesZero) {
    struct Case { int slider; std::set<int> unchecked; int limit; };
    for (const Case& c : {Case{5, {}, 5}, Case{5, {5}, 4}, Case{5, {3, 4, 5}, 2}, Case{5, {0, 1, 2, 3, 4, 5}, 1},
                          Case{0, {}, 1}}) {
        LimitBench b;
        b.frames(tenQualities(), tenDifferences());
        for (int p : c.unchecked) b.uncheck(p);
        b.limitAt(c.slider);
        EXPECT_EQ(b.ws.browse.LimitFrame, c.limit) << c.slider;
        auto& stack = b.ws.ui.stack.StackSlider;
        EXPECT_EQ(stack.Max(), c.limit);
        EXPECT_EQ(stack.Tag, c.limit);
        EXPECT_EQ(b.ws.ui.source.AlignSlider.Max(), c.limit);
        EXPECT_EQ(b.ws.ui.stack.Multi_QualSlider.Max(), c.limit);
        EXPECT_EQ(b.ws.ui.stack.LimitStack.MaxValue, c.limit + 1);
    }
}

// Raising a limit of 0 to 1 must not happen here, since a lone frame has no position 1.
TEST(Limit, OneFrameKeepsPositionZero) {
    LimitBench b;
    b.frames({5}, {1});
    b.limitAt(0);
    EXPECT_EQ(b.ws.browse.LimitFrame, 0);
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Max(), 0);

    // A single image is shown as two ranking entries of frame 0.
    LimitBench single;
    // The ranking has two entries this time, so its length alone would allow a limit of 1;
    // SingleFrameSource is what keeps it at 0.
    single.frames({5, 5}, {1, 1});
    single.ws.src.SingleFrameSource = true;
    single.limitAt(0);
    EXPECT_EQ(single.ws.browse.LimitFrame, 0);
    EXPECT_EQ(single.ws.ui.stack.StackSlider.Max(), 0);
}

TEST(Limit, StackFramesListKeepsEachItemsPosition) {
    LimitBench b;
    // Frames ranked 3, 1, 4, 0, 2, ...: item texts name the frames.
    b.frames({5, 8, 1, 9, 7, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, tenDifferences());
    // Position 2 holds frame 4, the third best with quality 7. It drops out of the list, so later
    // items sit one row above their ranking position: item 2 is F0 at position 3.
    b.uncheck(2);
    b.limitAt(5);
    const auto& list = b.ws.ui.stack.StackFramesList;
    const std::vector<std::string> expected{"F3", "F1", "F0", "F2", "F5"};
    EXPECT_EQ(list.Items(), expected);
    EXPECT_EQ(list.CheckedList(), std::vector<bool>(5, true));
    const std::vector<int> positions{0, 1, 3, 4, 5};
    for (int item = 0; item < 5; ++item) EXPECT_EQ(StackFramesListPosition(b.ws, item), positions[item]) << item;
    // Both series follow the order of the list, not of the frames: F3 comes first with quality 9
    // and difference 40, then F1 with 8 and 20.
    const std::vector<double> quality{9, 8, 5, 1, 0.5f}, difference{40, 20, 10, 30, 60};
    EXPECT_EQ(b.ys(b.ws.ui.stack.Optimizer_chart, "Series3"), quality);
    EXPECT_EQ(b.ys(b.ws.ui.stack.Optimizer_chart, "Series4"), difference);
    EXPECT_EQ(b.ws.ui.stack.Optimizer_chart.BottomAxis.Maximum, 5);
}

TEST(Limit, OpensTheOptimizePageAndRecordsTheBatchLine) {
    LimitBench b;
    b.frames(tenQualities(), tenDifferences());
    int optimizeRuns = 0;
    // The callback is replaced before the limit runs, so the count shows whether Setlimit called
    // it. The counter is shared with the second bench, which is why it must still be 0 at the end
    // of this part.
    b.ws.selection.CALL_OPTIMIZE_STACK = [&] { ++optimizeRuns; };
    b.limitAt(6);
    EXPECT_EQ(b.ws.ui.main.BatchMemo.Lines().back(), "LIMIT 6");
    EXPECT_EQ(b.ws.WorkStage, 5);
    EXPECT_EQ(b.ws.MaxTabPage, 2);
    EXPECT_EQ(b.ws.ui.main.Tab_pages.ItemIndex(), 1);
    EXPECT_TRUE(b.ws.browse.LimitApplied);
    EXPECT_FALSE(b.ws.ui.align.AlignButton.Enabled());
    EXPECT_EQ(b.ws.ui.align.AlignButton.Hint(),
              "After pressing limit this function is disabled, please load a set of images");
    EXPECT_EQ(b.host.statusText[2], "Optimizer stage");
    EXPECT_TRUE(b.ws.ui.stack.Optimizebutton.Enabled());
    EXPECT_TRUE(b.ws.ui.stack.Showbuttonp2.Visible());
    EXPECT_EQ(b.ws.ui.source.PreviewSlider.Position(), 0);
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Position(), 6);
    EXPECT_EQ(optimizeRuns, 0);

    // Auto-processing goes on to the optimizer and opens every page.
    LimitBench autoRun;
    autoRun.frames(tenQualities(), tenDifferences());
    autoRun.ws.selection.CALL_OPTIMIZE_STACK = [&] { ++optimizeRuns; };
    autoRun.ws.ui.settings.AutoProcess.SetChecked(true);
    autoRun.limitAt(6);
    EXPECT_EQ(optimizeRuns, 1);
    EXPECT_EQ(autoRun.ws.MaxTabPage, 5);

    // Without alignment the ranking is the frame order and the "Stack" page opens.
    LimitBench none;
    // The bench ranks these frames 1, 2, 3, 0 by quality, so finding 0, 1, 2, 3 afterwards shows
    // that Setlimit put the ranking back into frame order.
    none.frames({1, 9, 5, 3}, {1, 1, 1, 1});
    none.ws.alignRun.AlignMethodIndex = 2;
    none.limitAt(3);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(none.ws.reg.Ranking[i].Frame, i);
    EXPECT_EQ(none.ws.ui.main.Tab_pages.ItemIndex(), 2);
}

// Three points on ten frames ranked in frame order: point 1 is good in frames 0-2, point 2
// in frames 7-9, point 3 in frames 4-6; frame 8 was out before the limit.
struct MultiQuantityBench : LimitBench {
    // Blocks[0] holds the quality of the whole frame and Blocks[1] to Blocks[3] those of the
    // points. frames() has to run first because it sizes the record table that the blocks belong
    // to. The differences encode point and frame, so 204 can only be point 2 in frame 4.
    explicit MultiQuantityBench(bool projectData = false) {
        frames(tenQualities(), tenDifferences());
        ws.reg.APCount = 3;
        ResizeFrameBlocks(ws.reg, 3);
        ws.ui.stack.MultiAlign.SetItemIndex(1);
        ws.browse.ProjectDataLoaded = projectData;
        const float q1[10] = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        const float q3[10] = {0.5f, 0.5f, 0.5f, 0.5f, 7, 9, 8, 0.5f, 0.5f, 0.5f};
        for (int f = 0; f < 10; ++f) {
            auto& r = ws.reg.FrameRecords[f];
            r.Blocks[1].Quality = q1[f];
            r.Blocks[2].Quality = static_cast<float>(f + 1);
            r.Blocks[3].Quality = q3[f];
            for (int p = 1; p <= 3; ++p) r.Blocks[p].Difference = static_cast<float>(p * 100 + f);
        }
        uncheck(8);
    }
};

// Position 2 takes the third best quality of each point as its threshold: 8, 8 and 7. Frame 3
// misses all three with 7, 4 and 0.5 and is excluded, while frame 7 stays because its 8 at point 2
// equals the threshold.
TEST(Limit, MultiQuantityKeepsFramesGoodAtOnePointAndEarlierExclusions) {
    MultiQuantityBench b;
    const auto rankingBefore = b.ws.reg.Ranking;
    b.limitAt(2);

    EXPECT_TRUE(b.ws.stack.MultiQuantityMode);
    EXPECT_EQ(b.ws.stack.APQualityThreshold[1], 8.0f);
    EXPECT_EQ(b.ws.stack.APQualityThreshold[2], 8.0f);
    EXPECT_EQ(b.ws.stack.APQualityThreshold[3], 7.0f);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(b.ws.selection.APQualityAtLimit[p], b.ws.stack.APQualityThreshold[p]);
        EXPECT_EQ(b.ws.stack.APDifferenceCutoff[p], DifferenceUnused);
        for (const auto& r : b.ws.reg.FrameRecords) EXPECT_EQ(r.Blocks[p].Difference, DifferenceUnused);
    }
    std::vector<bool> excluded;
    for (const auto& r : b.ws.reg.FrameRecords) excluded.push_back(r.Excluded);
    const std::vector<bool> expected{false, false, false, true, false, false, false, false, true, false};
    EXPECT_EQ(excluded, expected);
    // Point 2 counts only frames 7 and 9: frame 8 has quality 9 there, but its earlier exclusion
    // still holds.
    EXPECT_EQ(b.ws.selection.APIncludedCounts[1], 3);
    EXPECT_EQ(b.ws.selection.APIncludedCounts[2], 2);
    EXPECT_EQ(b.ws.selection.APIncludedCounts[3], 3);
    EXPECT_EQ(b.ws.selection.APIncludedCounts[0], 3);
    // The limit is the last included position, beyond the slider's.
    EXPECT_EQ(b.ws.browse.LimitFrame, 9);
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Max(), 9);
    // Every position is listed with its check state; the ranking is untouched.
    const auto& list = b.ws.ui.stack.StackFramesList;
    EXPECT_EQ(list.Count(), 10u);
    EXPECT_FALSE(list.Checked(8));
    for (size_t i = 0; i < rankingBefore.size(); ++i) {
        EXPECT_EQ(b.ws.reg.Ranking[i].Frame, rankingBefore[i].Frame);
        EXPECT_EQ(b.ws.reg.Ranking[i].Quality, rankingBefore[i].Quality);
    }
}

// With project data loaded the records keep their differences, and the cutoff of a point is the
// value of frame 9, its largest: 209 for point 2.
TEST(Limit, MultiQuantityKeepsTheDifferencesOfAProject) {
    MultiQuantityBench b(true);
    b.limitAt(2);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(b.ws.stack.APDifferenceCutoff[p], static_cast<float>(p * 100 + 9));
        EXPECT_EQ(b.ws.reg.FrameRecords[4].Blocks[p].Difference, static_cast<float>(p * 100 + 4));
    }
}

// Setting the spin is enough to move the preview, without Setlimit: 83 % finds quality 830 at
// position 5 and 60 % finds 600 at position 8. Once ProgStatus is 3 instead of the bench's 2, 95 %
// no longer moves it to position 1.
TEST(Limit, QualitySpinMovesThePreviewOnlyWhileAligned) {
    LimitBench b;
    b.frames(tenQualities(), tenDifferences());
    auto& spin = b.ws.ui.settings.OptimizeQualitySpin;
    spin.SetValue(83);
    EXPECT_EQ(b.ws.ui.source.PreviewSlider.Position(), 5);
    spin.SetValue(60);
    EXPECT_EQ(b.ws.ui.source.PreviewSlider.Position(), 8);
    b.ws.ProgStatus = 3;
    spin.SetValue(95);
    EXPECT_EQ(b.ws.ui.source.PreviewSlider.Position(), 8);
}

// The limit at position 5 means six frames, so a value of 3 selects position 2 and an entry of 9
// comes back as 6, position 5.
TEST(Limit, LimitStackCountsFramesFromOne) {
    LimitBench b;
    b.frames(tenQualities(), tenDifferences());
    b.limitAt(5);
    auto& limitStack = b.ws.ui.stack.LimitStack;
    limitStack.SetValue(3);
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Position(), 2);
    EXPECT_EQ(b.ws.browse.StackFrameCount, 3);
    limitStack.MaxValue = 0;   // a typed value beyond the limit is set back to it
    limitStack.SetValue(9);
    EXPECT_EQ(limitStack.Value(), 6);
    EXPECT_EQ(b.ws.ui.stack.StackSlider.Position(), 5);
}

}  // namespace
}  // namespace orbelune
