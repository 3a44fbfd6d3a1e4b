// The optimizer drivers with a scripted pass: how many runs follow, the restart after a
// new reference, the growth rule, the cap of the V5 flow, cancel, re-entry, batch lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registration/LimitsTestSupport.h"
#include "model/RunGuard.h"
#include "registration/OptimizerRuns.h"

namespace orbelune {
namespace {

// Four ranked frames whose aligned differences sum to 10000 (a mean difference of 10).
struct DriverBench : test::LimitBench {
    std::vector<double> script;   // the mean difference each pass leaves; the last repeats
    int runs = 0;
    std::function<void(Workspace&, int)> during;   // called in pass n (from 1)

    DriverBench() {
        frames({4, 3, 2, 1}, {0, 0, 0, 0});
        for (auto& r : ws.reg.FrameRecords) r.AlignDifference = 2500;
        ws.ui.settings.Warnings.SetChecked(false);
        ws.ui.stack.Optimize_to_stack.SetChecked(false);
        ConnectOptimizerHandlers(ws);
    }
    OptimizerPass pass() {
        return [this](Workspace& w) {
            ++runs;
            if (during) during(w, runs);
            w.reg.MeanDifference = script.empty() ? w.reg.MeanDifference
                                                  : script[std::min(script.size(), static_cast<size_t>(runs)) - 1];
        };
    }
    int lines(const std::string& word) const {
        int n = 0;
        for (const auto& l : ws.ui.main.BatchMemo.Lines()) n += l == word;
        return n;
    }
};

std::vector<double> halving(int n) {
    std::vector<double> v;
    double m = 10;
    for (int i = 0; i < n; ++i) v.push_back(m /= 2);
    return v;
}

}  // namespace

TEST(OptimizerDrivers, RunCounts) {
    struct Case {
        const char* name;
        bool v5;
        double spin;
        std::vector<double> script;
        int runs;
        float gainAfter;   // every ranked frame's improvement afterwards (the pass leaves it)
    };
    const Case cases[] = {
        {"improves by more than 1 %, then less", false, 1, {9, 8.9, 8.899}, 3, 90},
        // A higher mean after the first run is a new reference: prev = 100 M, M = 90 M.
        {"restart, spin 1", false, 1, {20, 15, 14.9}, 3, 100},
        {"restart, spin 9 runs again", false, 9, {20, 19, 18.99}, 3, 100},
        {"restart, spin 10 does not", false, 10, {20}, 1, 100},
        // A higher mean later: prev = 1.5 M, every frame worked on again.
        {"growth, spin 1", false, 1, {9, 12, 11, 10.99}, 4, 100},
        {"growth, spin 33 goes on", false, 33, {5, 12, 12}, 3, 100},
        {"growth, spin 34 stops", false, 34, {5, 12}, 2, 100},
        {"V4 has no cap", false, 1, halving(30), 31, 90},
        {"V5 stops past 20 runs", true, 1, halving(30), 21, 90},
        // The loop compares magnitudes, the growth rule signed values: -8.899 > -8.9 grows.
        {"V5 compares magnitudes", true, 1, {-9, -8.9, -8.899}, 4, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBench b;
        b.ws.ui.stack.OptimizeSpin.SetValue(c.spin);
        b.script = c.script;
        for (auto& r : b.ws.reg.FrameRecords) r.Excluded = true;   // the V5 stack finds nothing
        OptimizeAndStackRun(b.ws, c.v5, b.pass());
        EXPECT_EQ(b.runs, c.runs);
        EXPECT_EQ(b.ws.alignRun.OptimizerPassCount, c.runs);
        EXPECT_EQ(b.ws.reg.FrameRecords[0].OptimizerGain, c.gainAfter);
        EXPECT_TRUE(b.ws.ui.main.Page2TabsLeft.Enabled());
    }
}

// The V5 count persists across presses: a later press makes one run.
TEST(OptimizerDrivers, V5CountPersists) {
    DriverBench b;
    b.script = halving(40);
    for (auto& r : b.ws.reg.FrameRecords) r.Excluded = true;
    OptimizeAndStackRun(b.ws, true, b.pass());
    EXPECT_EQ(b.runs, 21);
    OptimizeAndStackRun(b.ws, true, b.pass());
    EXPECT_EQ(b.runs, 22);
}

// The restart resets the records to "not measured"; the question decides when asked.
TEST(OptimizerDrivers, RestartQuestion) {
    struct Case {
        bool warnings;
        int answer;
        bool batch;
        int runs;
        bool asked;
    };
    const Case cases[] = {
        {true, mrYes, false, 3, true},
        {true, mrNo, false, 1, true},     // M := prev: no further run
        {true, mrNo, true, 3, false},     // batch runs always restart
        {false, mrNo, false, 3, false},
    };
    for (const Case& c : cases) {
        DriverBench b;
        b.ws.ui.settings.Warnings.SetChecked(c.warnings);
        b.ws.BatchModeFlag = c.batch;
        b.host.answer(c.answer);
        b.script = {20, 15, 14.9};
        OptimizeAndStackRun(b.ws, false, b.pass());
        EXPECT_EQ(b.runs, c.runs) << c.warnings << c.answer << c.batch;
        EXPECT_EQ(!b.host.messages.empty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(b.host.messages[0].request.text, "Differences increased due to new reference, continue ?");
        }
        if (c.runs == 3) {
            EXPECT_EQ(b.ws.reg.FrameRecords[2].Blocks[0].Difference, DifferenceReset);
        }
    }
}

// The single-box driver: one run with FastOptim, more while improving without it; a new
// reference asks first and resets every difference.
TEST(OptimizerDrivers, SingleBoxDriver) {
    for (const bool fast : {true, false}) {
        DriverBench b;
        b.ws.ui.settings.FastOptim.SetChecked(fast);
        b.script = {9, 8, 7, 6.99};
        Optimize_Alignpoint(b.ws, b.pass());
        EXPECT_EQ(b.runs, fast ? 1 : 4);
        EXPECT_EQ(b.ws.reg.FrameRecords[1].Blocks[0].Difference, 2500.0f);   // from the alignment
    }
    DriverBench b;
    b.ws.alignRun.ProcessedReferenceActive = true;
    b.ws.ui.settings.Warnings.SetChecked(true);
    b.host.answer(mrYes);
    Optimize_Alignpoint(b.ws, b.pass());
    ASSERT_EQ(b.host.messages.size(), 1u);
    EXPECT_EQ(b.host.messages[0].request.caption, "Optimizer restart");
    EXPECT_EQ(b.ws.reg.FrameRecords[3].Blocks[0].Difference, DifferenceReset);
    EXPECT_EQ(b.ws.reg.FrameRecords[3].OptimizerGain, 100.0f);
    EXPECT_EQ(b.ws.ui.pages.Optimizer_Panel.Caption(), " Restarting optimizer ");
}

// A cancel during a later run ends the driver without stacking; the stage and the tabs
// come back.
TEST(OptimizerDrivers, CancelEndsWithoutStacking) {
    DriverBench b;
    b.script = halving(10);
    b.during = [](Workspace& w, int n) {
        if (n == 2) w.CancelRequested = true;
    };
    b.ws.ui.main.Tab_pages.SetEnabled(true);
    b.ws.ui.main.Tab_pages.SetItemIndex(1);
    EXPECT_FALSE(OptimizeAndStackRun(b.ws, true, b.pass()));
    EXPECT_EQ(b.runs, 2);
    EXPECT_EQ(b.ws.ui.main.Tab_pages.ItemIndex(), 1);   // not on to "Stack"
    EXPECT_TRUE(b.ws.ui.main.Tab_pages.Enabled());
    EXPECT_EQ(b.ws.ProgStatus, 2);
    EXPECT_FALSE(b.ws.alignRun.OptimizerBusy);
}

// A press of either button while a driver runs starts nothing; the run records its line.
TEST(OptimizerDrivers, RefusesReentryAndRecordsBatchLines) {
    DriverBench b;
    b.script = {9};
    b.during = [](Workspace& w, int) {
        w.ui.stack.OptimizeandStackButton.Click();
        w.ui.stack.Optimizebutton.Click();
        CALL_OPTIMIZE_STACK(w);
    };
    {
        ScopedFlag busy(b.ws.alignRun.OptimizerBusy);
        b.pass()(b.ws);
    }
    EXPECT_EQ(b.lines("OPTIMIZE_STACK"), 0);
    EXPECT_EQ(b.lines("OPTIMIZE"), 0);

    // Run_Optimizer itself refuses a second start.
    b.ws.reg.MeanDifference = 42;
    {
        ScopedFlag running(b.ws.Optimizing);
        Run_Optimizer(b.ws);
    }
    EXPECT_EQ(b.ws.reg.MeanDifference, 42);

    // Outside a run the words are recorded, unless recording is muted.
    DriverBench r;
    for (auto& rec : r.ws.reg.FrameRecords) rec.Excluded = true;
    CALL_OPTIMIZE_STACK(r.ws);
    Call_optimize(r.ws);
    EXPECT_EQ(r.lines("OPTIMIZE_STACK"), 1);
    EXPECT_EQ(r.lines("OPTIMIZE"), 1);
    r.ws.selection.NoRecordFlag = true;
    Call_optimize(r.ws);
    EXPECT_EQ(r.lines("OPTIMIZE"), 1);
    // "REALIGN" is never recorded; without a processed image it refuses with a message.
    r.ws.selection.NoRecordFlag = false;
    r.host.messages.clear();
    r.ws.Process_Image.Picture.clear();
    RestartAlignClick(r.ws);
    EXPECT_EQ(r.lines("REALIGN"), 0);
    ASSERT_EQ(r.host.messages.size(), 1u);
    EXPECT_FALSE(r.ws.alignRun.ProcessedReferenceActive);
}

// Call_optimize on the single box mirrors block 0 into block 1 and raises the cut-off to the
// largest measured difference.
TEST(OptimizerDrivers, SingleBoxCopiesIntoBlockOne) {
    DriverBench b;
    for (auto& r : b.ws.reg.FrameRecords) r.Excluded = true;   // the run loads nothing
    b.ws.reg.FrameRecords[2].AlignDifference = 7000;
    b.ws.reg.FrameRecords[1].AlignDifference = DifferenceReset;
    b.ws.reg.FrameRecords[2].Blocks[0].AlignShiftX = 3;
    Call_optimize(b.ws);
    EXPECT_EQ(b.ws.reg.FrameRecords[2].Blocks[1].Difference, 7000.0f);
    EXPECT_EQ(b.ws.reg.FrameRecords[2].Blocks[1].ShiftX, 3);
    EXPECT_EQ(b.ws.stack.APDifferenceCutoff[1], 7000.0f);
    EXPECT_EQ(b.ws.ProgStatus, 3);
    EXPECT_EQ(b.ws.MaxTabPage, 2);
}

}  // namespace orbelune

namespace orbelune {

// The V4 point flow: points 3, 2, 1, each on its own box with the FFT unit left alone, the
// time left from the second point in whole 5-second steps plus one, results stored back.
TEST(OptimizerPointFlow, PointOrderTimeLeftAndStoreBack) {
    DriverBench b;
    Workspace& ws = b.ws;
    ws.reg.APCount = 3;
    ResizeFrameBlocks(ws.reg, 3);
    ws.regState.fft.FFTSize = 128;
    ws.regState.AlignCentreX = 50;
    ws.regState.AlignCentreY = 60;
    for (int p = 1; p <= 3; ++p) {
        ws.reg.APPositions[p] = {10 * p, 20 * p};
        ws.reg.APFFTSizes[p] = 16 << p;
        for (auto& r : ws.reg.FrameRecords) {
            r.Blocks[p].AlignShiftX = p;
            r.Blocks[p].Difference = 100.0f * p;
        }
    }
    ws.ui.stack.StackSlider.SetMax(3);
    ws.selection.APStackSize[2] = 77;
    ws.selection.NoRecordFlag = true;   // the stack sizes stay
    ws.host.SetStatusText(4, "");
    b.host.clock = RunHost::Clock::time_point{};
    struct Seen {
        int centreX, box, fft, alignShift;
        float alignDifference;
        std::string timeLeft;
        int stackSize2;
        bool timer;
    };
    std::vector<Seen> seen;
    // Each point takes 7.4 s of the test clock; its pass moves every frame by 1 and takes
    // the difference 5 x p.
    b.ws.ui.settings.FastOptim.SetChecked(true);
    OptimizerPass pass = [&](Workspace& w) {
        const TFrameRecord& r0 = w.reg.FrameRecords[0];
        seen.push_back({w.regState.AlignCentreX, w.alignRun.OptimizerBoxSize, w.regState.fft.FFTSize,
                        r0.Blocks[0].ShiftX, r0.Blocks[0].Difference, b.host.statusText[4],
                        w.selection.APStackSize[2], w.ui.stack.Timer1.TimerEnabled});
        for (auto& r : w.reg.FrameRecords) {
            r.Blocks[0].ShiftX += 1;
            r.Blocks[0].Difference = 5.0f * r0.Blocks[0].AlignShiftX;
        }
        *b.host.clock += std::chrono::milliseconds(7400);
    };
    Optimize_AllAlignpoints(ws, pass);
    ASSERT_EQ(seen.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const int p = 3 - k;
        EXPECT_EQ(seen[k].centreX, 10 * p);
        EXPECT_EQ(seen[k].box, 16 << p);
        EXPECT_EQ(seen[k].fft, 128);
        EXPECT_EQ(seen[k].alignShift, p);              // block 0 restored from the point's copy
        EXPECT_EQ(seen[k].alignDifference, 100.0f * p);
    }
    // Point 3: nothing yet; point 2: Round(7400 x 2 / 5000) x 5000 + 5000 = 20 s; point 1:
    // perPoint Round(14800 / 2) = 7400, Round(7400 / 5000) x 5000 + 5000 = 10 s.
    EXPECT_EQ(seen[0].timeLeft, "");
    EXPECT_EQ(seen[1].timeLeft, "Time left: 00:00:20");
    EXPECT_EQ(seen[2].timeLeft, "Time left: 00:00:10");
    // The form's 5-second timer runs from the second point to the end of the flow.
    EXPECT_FALSE(seen[0].timer);
    EXPECT_TRUE(seen[1].timer);
    EXPECT_TRUE(seen[2].timer);
    EXPECT_FALSE(ws.ui.stack.Timer1.TimerEnabled);
    EXPECT_FALSE(ws.alignRun.TimeLeftRunning);
    EXPECT_EQ(ws.ui.stack.Timer1.Interval, 5000);
    EXPECT_EQ(PointTimeLeftMs(7400, 2), 20000);
    EXPECT_EQ(PointTimeLeftMs(2500, 1), 5000);   // Round(0.5) is 0: halves to even
    EXPECT_EQ(PointTimeLeftMs(7500, 1), 15000);  // Round(1.5) is 2
    for (const auto& r : ws.reg.FrameRecords)
        for (int p = 1; p <= 3; ++p) {
            EXPECT_EQ(r.Blocks[p].ShiftX, p + 1);
            EXPECT_EQ(r.Blocks[p].Difference, 5.0f * p);
        }
    EXPECT_EQ(ws.stack.APDifferenceCutoff[2], 10.0f);   // Multi_DifSlider at 1000
    EXPECT_EQ(seen[1].stackSize2, 77);   // afterwards the point sliders set the sizes
    EXPECT_EQ(ws.regState.AlignCentreX, 50);
    EXPECT_EQ(ws.alignRun.OptimizerBoxSize, 0);

    // The timer lowers the time left by 5 s, never below 0.
    ws.alignRun.TimeLeftRunning = true;
    ws.alignRun.TimeLeftMs = 7000;
    Timer1Timer(ws);
    EXPECT_EQ(b.host.statusText[4], "Time left: 00:00:02");
    Timer1Timer(ws);
    EXPECT_EQ(b.host.statusText[4], "Time left: 00:00:00");
}

// A cancel during a point: the points not run keep their blocks and cut-offs.
TEST(OptimizerPointFlow, CancelKeepsThePointsNotRun) {
    DriverBench b;
    Workspace& ws = b.ws;
    ws.reg.APCount = 2;
    ResizeFrameBlocks(ws.reg, 2);
    for (auto& r : ws.reg.FrameRecords) r.Blocks[1].ShiftX = 42;
    ws.stack.APDifferenceCutoff[1] = 9;
    b.ws.ui.settings.FastOptim.SetChecked(true);
    int runs = 0;
    Optimize_AllAlignpoints(ws, [&](Workspace& w) {
        ++runs;
        w.CancelRequested = true;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ws.reg.FrameRecords[0].Blocks[1].ShiftX, 42);
    EXPECT_EQ(ws.stack.APDifferenceCutoff[1], 9.0f);
}

}  // namespace orbelune

namespace orbelune {

// The V5 point flow makes one driver pass over point 1's working block, on point 1's box,
// and stores the result back into block 1.
TEST(OptimizerPointFlow, V5MakesOneDriverPass) {
    DriverBench b;
    Workspace& ws = b.ws;
    ws.reg.APCount = 3;
    ResizeFrameBlocks(ws.reg, 3);
    ws.regState.fft.FFTSize = 128;
    ws.reg.APPositions[1] = {30, 40};
    ws.reg.APFFTSizes[1] = 64;
    for (auto& r : ws.reg.FrameRecords) {
        r.Blocks[1].AlignShiftX = 4;
        r.Blocks[1].Difference = 300;
    }
    ws.ui.settings.FastOptim.SetChecked(true);
    int box = 0, centre = 0, runs = 0;
    NewOptimize_Allalignpoints(ws, [&](Workspace& w) {
        ++runs;
        box = w.alignRun.OptimizerBoxSize;
        centre = w.regState.AlignCentreX;
        for (auto& r : w.reg.FrameRecords) {
            r.Blocks[0].ShiftX += 2;
            r.Blocks[0].Difference = 7;
        }
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(box, 64);
    EXPECT_EQ(centre, 30);
    EXPECT_EQ(ws.regState.fft.FFTSize, 128);
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(ws.reg.FrameRecords[f].Blocks[1].ShiftX, 6);
        EXPECT_EQ(ws.reg.FrameRecords[f].Blocks[1].Difference, 7.0f);
    }
    EXPECT_EQ(ws.stack.APDifferenceCutoff[1], 7.0f);
}

}  // namespace orbelune

namespace orbelune {
namespace {

// After an optimizer's stack the tile is centred on the stack centre only in a direction
// larger than the view; resampling scales the centre, drizzle doubles it.
TEST(OptimizerStack, TilePlacedOverTheStackCentre) {
    struct Case {
        int width, height;
        bool resampled, drizzle;
        int tileX, tileY;   // expected offsets (100, 50 stay when not moved)
    };
    const Case cases[] = {
        {817, 625, false, false, 100, 50},   // neither direction above the view
        {818, 625, false, false, 300 - 128, 50},
        {640, 626, false, false, 100, 200 - 128},
        {900, 700, true, false, 450 - 128, 300 - 128},   // 1.5 x (300, 200)
        {900, 700, true, true, 600 - 128, 400 - 128},    // drizzle wins, twice the centre
    };
    for (const Case& c : cases) {
        DriverBench b;
        Workspace& ws = b.ws;
        ws.src.ImageWidth = c.width;
        ws.src.ImageHeight = c.height;
        ws.regState.AlignCentreX = 300;
        ws.regState.AlignCentreY = 200;
        ws.ui.stack.ResampleSpin.SetValue(1.5);
        ws.ui.stack.Resampled.SetChecked(c.resampled);
        ws.ui.stack.Drizzling.SetChecked(c.drizzle);
        ws.work.TileWidth = ws.work.TileHeight = 256;
        ws.work.TileOffsetX1 = 100;
        ws.work.TileOffsetY1 = 50;
        PlaceTileAfterStacking(ws);
        EXPECT_EQ(ws.work.TileOffsetX1, c.tileX) << c.width << "x" << c.height;
        EXPECT_EQ(ws.work.TileOffsetY1, c.tileY) << c.width << "x" << c.height;
    }
}

// The optimizer's filter switch follows itself in the list of active options.
TEST(OptimizerSettings, FilterSwitchShowsInTheActiveOptions) {
    DriverBench b;
    auto& options = b.ws.ui.main.ActiveOptions;
    OptimizeFilterActiveClick(b.ws);
    EXPECT_TRUE(b.ws.ui.stack.Filteralignment.Checked());
    EXPECT_TRUE(options.Checked(5));
    OptimizeFilterActiveClick(b.ws);
    EXPECT_FALSE(b.ws.ui.stack.Filteralignment.Checked());
    EXPECT_FALSE(options.Checked(5));
}

}  // namespace
}  // namespace orbelune
