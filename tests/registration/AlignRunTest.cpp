/*
 * Runs the whole alignment on a workspace without a real window, from opening a BMP series through
 * the feature click and the Align button to the ranking, graphs and checklist. Synthetic frames
 * carry a feature moved by known shifts, so the measured shifts can be compared exactly. The order
 * is fixed: open the series, click a feature, then press Align. The host's message-pump hook is
 * the way into a running alignment, and the tests use it to cancel, press again, throw or move the
 * clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "model/FrameRecords.h"
#include "model/HeadlessHost.h"
#include "model/Helpers.h"
#include "model/RunGuard.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignFrame.h"
#include "registration/AlignRun.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/BmpReader.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"
#include "registration/AlignFrameTestSupport.h"

using namespace orbelune;
using orbelune::test::featureFrame;
using orbelune::test::periodicTexture;

namespace {

struct Shift { int dx, dy; };

// A workspace assembled as the window assembles it, with a BMP series opened through the
// open dialog.
struct RunFixture {
    // Declared before the workspace, which is built on it, so the host is also destroyed after it.
    ScriptedHost host;
    Workspace ws{host};
    test::TempDir dir;
    std::vector<std::string> files;

    RunFixture() {
        test::UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        // An unexpected wait for a click fails the test instead of hanging it.
        host.onProcessMessages = [this] { endUnexpectedWait(); };
    }

    void endUnexpectedWait() {
        // Cancelling ends the wait; outside a wait the call changes nothing, so it can run at any
        // pump.
        if (ws.work.AwaitingFeatureClick) ws.CancelRequested = true;
    }

    // Frame k of the series is frames[k]; fftItem selects the box (0: 32, 1: 64).
    void open(const std::vector<Bitmap24>& frames, int fftItem) {
        // The box size is chosen before the series is opened; the tests read it back from FFTSize
        // afterwards.
        ws.ui.align.FFT_Group.SetItemIndex(fftItem);
        files = test::OpenBmpSeries(ws, host, dir.path(), frames);
        // A failed ASSERT here leaves open() but not the calling test, which goes on with its next
        // line.
        for (size_t k = 0; k < files.size(); ++k) ASSERT_EQ(ws.src.FileList[k], files[k]);
    }

    void click(int x, int y) {
        // The handler takes no arguments, so the position and button have to be in LastMouse
        // before it is called.
        ws.Loaded_Image.LastMouse = {x, y, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
    }
    void pressAlign() { ws.ui.align.AlignButton.Click(); }

    const TAPBlock& block(int i) const { return ws.reg.FrameRecords[i].Blocks[0]; }
    form::Chart::Series& series(const char* name) { return ws.ui.align.AlignPage_chart.SeriesNamed(name); }
    int alignLines() const {
        const auto& lines = ws.ui.main.BatchMemo.Lines();
        // One accepted press writes one "ALIGN" line, so the count tells how many runs were really
        // started.
        return static_cast<int>(std::count(lines.begin(), lines.end(), "ALIGN"));
    }
};

std::vector<Bitmap24> featureSeries(const std::vector<Shift>& shifts, const std::vector<double>& amplitudes) {
    std::vector<Bitmap24> frames;
    for (size_t k = 0; k < shifts.size(); ++k)
        frames.push_back(featureFrame(128, 128, 64 + shifts[k].dx, 64 + shifts[k].dy, amplitudes[k]));
    return frames;
}

}  // namespace

TEST(AlignRun, ProgressStepIsAFiftiethWithinOneToFifty) {
    struct Case { int highest, step; };
    // The step is (highest - 1) div 50, held within 1 to 50: 100 gives 99 div 50 = 1, 101 gives 2,
    // and 50000 would give 999 but is capped at 50.
    for (const Case c : {Case{-5, 1}, Case{0, 1}, Case{51, 1}, Case{100, 1}, Case{101, 2}, Case{2501, 50},
                         Case{50000, 50}})
        EXPECT_EQ(ProgressStep(c.highest), c.step) << c.highest;
}

TEST(AlignRun, BmpSeriesAlignsRanksAndDrawsTheGraphs) {
    const std::vector<Shift> shifts{{0, 0}, {3, -2}, {-4, 5}, {6, 1}, {-2, -6}, {1, 4}};
    // Brighter features grade higher: expected rank order 1, 3, 5, 0, 2, 4.
    const std::vector<double> amplitudes{100, 200, 90, 190, 80, 180};
    RunFixture fx;
    fx.open(featureSeries(shifts, amplitudes), 1);
    ASSERT_EQ(fx.ws.regState.fft.FFTSize, 64);
    ASSERT_EQ(fx.ws.ui.source.PreviewSlider.Max(), 5);

    fx.click(64, 64);
    EXPECT_TRUE(fx.ws.regState.FeatureSelected);
    EXPECT_EQ(fx.ws.WorkStage, 4);
    EXPECT_EQ(fx.ws.ProgStatus, 1);
    // The box is centred on the click: 64 - 64/2 = 32.
    EXPECT_EQ(fx.ws.regState.AlignBoxLeft, 32);
    EXPECT_TRUE(fx.ws.ui.align.AlignButton.Enabled());
    fx.pressAlign();

    EXPECT_EQ(fx.ws.ProgStatus, 2);
    // The run has to clear its own marks: no run active, the tabs usable again, and no message box
    // shown on the way.
    EXPECT_FALSE(fx.ws.AligningFrames);
    EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "ALIGN");
    EXPECT_TRUE(fx.host.messages.empty());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fx.block(i).ShiftX, shifts[i].dx) << i;
        EXPECT_EQ(fx.block(i).ShiftY, shifts[i].dy) << i;
        EXPECT_GT(fx.block(i).Quality, 0.0f) << i;
        if (i > 0) {
            EXPECT_GT(fx.block(i).Difference, 0.0f) << i;
        }
    }
    EXPECT_EQ(fx.block(0).Difference, 0.0f);   // the reference frame itself

    const auto& ranking = fx.ws.reg.Ranking;
    EXPECT_TRUE(fx.ws.reg.RankingSorted);
    const int expectedOrder[6] = {1, 3, 5, 0, 2, 4};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(ranking[p].Frame, expectedOrder[p]) << p;
        // Exact equality holds because the ranking carries the frame's own quality value, not one
        // computed again.
        EXPECT_EQ(ranking[p].Quality, fx.block(ranking[p].Frame).Quality);
        if (p > 0) {
            EXPECT_GE(ranking[p - 1].Quality, ranking[p].Quality);
        }
    }
    // The mean is checked against the same helper over frames 0 to 5, so this tests that the run
    // stored it, not the formula.
    EXPECT_DOUBLE_EQ(fx.ws.reg.MeanDifference, ComputeMeanDifference(fx.ws.reg.FrameRecords, 0, 5, false));

    // One point per frame in ranking order: quality relative to the best, difference as stored.
    const auto& quality = fx.series("Power_spectrumseries");
    const auto& difference = fx.series("Difference_series");
    ASSERT_EQ(quality.points.size(), 6u);
    ASSERT_EQ(difference.points.size(), 6u);
    EXPECT_EQ(quality.title, "Quality");
    EXPECT_EQ(difference.title, "Difference");
    EXPECT_TRUE(difference.inLegend);
    EXPECT_DOUBLE_EQ(quality.points[0].second, 1.0);
    float dmax = 0;
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(quality.points[p].first, p);
        // Dividing by ranking[0] puts the best frame at 1.0. The difference is plotted unscaled,
        // which is why the left axis must reach the largest stored difference.
        EXPECT_FLOAT_EQ(static_cast<float>(quality.points[p].second), ranking[p].Quality / ranking[0].Quality);
        EXPECT_FLOAT_EQ(static_cast<float>(difference.points[p].second), fx.block(ranking[p].Frame).Difference);
        dmax = std::max(dmax, fx.block(p).Difference);
    }
    const auto& chart = fx.ws.ui.align.AlignPage_chart;
    EXPECT_FLOAT_EQ(static_cast<float>(chart.LeftAxis.Maximum), dmax);
    EXPECT_EQ(chart.BottomAxis.Maximum, 6);

    // The checklist in ranking order, all in use; the preview on the last frame within 80 %
    // of the best (200, 190, 180 pass; 100 does not).
    const auto& list = fx.ws.ui.source.Selected_FramesChecklist;
    ASSERT_EQ(list.Count(), 6u);
    for (int p = 0; p < 6; ++p) {
        // Row p of the list belongs to the frame at rank p, not to frame p, so the name is found
        // through the expected order.
        EXPECT_EQ(list.Items()[p], BaseName(fx.files[expectedOrder[p]]));
        EXPECT_TRUE(list.Checked(p));
    }
    // The position counts ranks from 0, so the three frames that pass end at 2.
    EXPECT_EQ(fx.ws.ui.source.PreviewSlider.Position(), 2);
    EXPECT_EQ(fx.ws.ui.stack.StackSlider.Max(), 5);
    EXPECT_EQ(fx.host.statusText[2], "Initial alignment done");
    // The bar shows the end of the run until the next one starts.
    EXPECT_EQ(fx.host.progressMax, 6);
    EXPECT_EQ(fx.host.progressPosition, 6);
}

// A run without a window over a series that loses the lock ends: the frames that lost it are
// left out without a question, and the run names them in a notice. Manual alignment cannot
// wait for clicks there either: the frames align by their peaks.
TEST(AlignRun, HeadlessRunThatLosesTheLockEndsAndReportsTheFramesLeftOut) {
    const std::vector<Shift> shifts{{0, 0}, {2, 1}, {0, 0}, {-3, 2}, {0, 0}, {1, -2}};
    std::vector<Bitmap24> frames = featureSeries(shifts, std::vector<double>(6, 150));
    // Frames 2 and 4 become a uniform grey without any feature, so there is nothing for the lock
    // to hold on to.
    for (const int k : {2, 4}) {
        Bitmap24 flat(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) flat.setPixel(x, y, 90 + k, 90 + k, 90 + k);
        frames[k] = flat;
    }
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "align manually" : "by the peak");
        std::ostringstream log;
        // The host writes to this stream, so the log is declared first and outlives it.
        HeadlessHost host(log);
        Workspace ws{host};
        test::TempDir dir;
        test::UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        std::vector<std::string> files;
        for (size_t k = 0; k < frames.size(); ++k) {
            files.push_back((dir.path() / ("frame" + std::to_string(k) + ".bmp")).string());
            WriteBmpFile(files.back(), frames[k]);
        }
        // The dialog hands the first file picked last.
        std::vector<std::string> selection{files.back()};
        selection.insert(selection.end(), files.begin(), files.end() - 1);
        ws.ui.align.FFT_Group.SetItemIndex(1);
        // The file filter is set before the selection starts, so that the picked files are taken
        // as bitmaps.
        ws.ui.source.Addbitmapdialog.FilterIndex = fiBMP;
        host.selectFiles(selection);
        STARTFILESELECTION(ws);
        ASSERT_EQ(ws.ui.source.PreviewSlider.Max(), 5);
        ws.Loaded_Image.LastMouse = {64, 64, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
        ASSERT_TRUE(ws.regState.FeatureSelected);
        ASSERT_TRUE(ws.ui.settings.Misalignwarning.Checked());
        // Both the run's flag and the check box are set. After the run the flag must be off again,
        // in either mode.
        ws.alignRun.ManualAlignActive = manual;
        ws.ui.align.Manualalignbox.SetChecked(manual);
        EXPECT_EQ(ws.ui.settings.Misalignwarning.Checked(), !manual);   // "Align manually" turns the warning off
        ws.ui.settings.Misalignwarning.SetChecked(true);                 // and the user turns it on again

        ws.ui.align.AlignButton.Click();

        EXPECT_EQ(ws.ProgStatus, 2);
        EXPECT_TRUE(ws.reg.RankingSorted);
        EXPECT_TRUE(host.messages().empty()) << log.str();
        EXPECT_FALSE(ws.alignRun.ManualAlignActive);
        for (int i = 0; i < 6; ++i) {
            const bool lost = i == 2 || i == 4;
            // Exactly the two flat frames may be excluded; a good frame left out would fail here
            // as well.
            EXPECT_EQ(ws.reg.FrameRecords[i].Excluded, lost) << i;
            if (lost) continue;
            EXPECT_EQ(ws.reg.FrameRecords[i].Blocks[0].ShiftX, shifts[i].dx) << i;
            EXPECT_EQ(ws.reg.FrameRecords[i].Blocks[0].ShiftY, shifts[i].dy) << i;
        }
        const std::string notice = "Alignment\r\n 2 frame(s) lost the lock and were left out: 2, 4";
        ASSERT_FALSE(host.panels().empty());
        EXPECT_EQ(host.panels().back(), notice);
        EXPECT_EQ(FramesLeftOutNotice({2, 4}), notice);
        // The notice about manual mode is searched for in the whole list, because the one about
        // frames left out comes last.
        EXPECT_EQ(std::count(host.panels().begin(), host.panels().end(), ManualWithoutClicksNotice), manual ? 1 : 0);
        EXPECT_NE(log.str().find("notice: " + notice), std::string::npos);
        EXPECT_NE(log.str().find("progress: 100%"), std::string::npos);
    }
}

TEST(AlignRun, FramesLeftOutNoticeNamesTwentyAtMost) {
    std::vector<int> frames;
    // The count in the text covers all 22 frames, but the list stops after 0 to 19 and ends in
    // "...".
    for (int k = 0; k < 22; ++k) frames.push_back(k);
    EXPECT_EQ(FramesLeftOutNotice(frames),
              "Alignment\r\n 22 frame(s) lost the lock and were left out: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
              "13, 14, 15, 16, 17, 18, 19, ...");
}

TEST(AlignRun, CancelMidRunLeavesNoRanking) {
    std::vector<Shift> shifts;
    // The pattern gives (0, 0), (1, -1), (2, 0), (0, -1) and so on, so frame 3 still has a shift
    // that differs from an untouched zero.
    for (int k = 0; k < 8; ++k) shifts.push_back({k % 3, -(k % 2)});
    RunFixture fx;
    fx.open(featureSeries(shifts, std::vector<double>(8, 150)), 1);
    fx.click(64, 64);
    // Set to a non-zero page so that the reset to 0 by the cancel can be seen.
    fx.ws.MaxTabPage = 3;
    fx.host.onProcessMessages = [&] {
        fx.endUnexpectedWait();
        // With 8 frames the step is 1, so messages are pumped at each frame and the cancel comes
        // at frame 3.
        if (fx.ws.AligningFrames && fx.ws.regState.CurrentFrame >= 3) fx.ws.CancelRequested = true;
    };
    fx.pressAlign();

    EXPECT_EQ(fx.ws.ProgStatus, 0);
    EXPECT_EQ(fx.ws.MaxTabPage, 0);
    EXPECT_FALSE(fx.ws.reg.RankingSorted);
    EXPECT_FALSE(fx.ws.AligningFrames);
    EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    for (const auto& e : fx.ws.reg.Ranking) {
        EXPECT_EQ(e.Frame, 0);
        EXPECT_EQ(e.Quality, 0.0f);
    }
    for (int i = 0; i < 8; ++i) {
        // The frame at which the cancel arrives keeps its result; frames 4 to 7 stay at zero.
        EXPECT_EQ(fx.block(i).ShiftX, i <= 3 ? shifts[i].dx : 0) << i;
        EXPECT_EQ(fx.block(i).Quality > 0, i <= 3) << i;
    }
    EXPECT_TRUE(fx.series("Difference_series").points.empty());
}

TEST(AlignRun, MessagesAreHandledEverySFrames) {
    // 120 frames: s = (119 - 1) div 50 = 2, so frames 0, 2, ..., 118 pump messages.
    RunFixture fx;
    // Equal frames are enough here, as the pumps are counted and not the shifts. In a 48-pixel
    // frame the 32 box around (24, 24) runs from 8 to 39.
    fx.open(std::vector<Bitmap24>(120, periodicTexture(48, 48, 32, 0, 0)), 0);
    ASSERT_EQ(fx.ws.regState.fft.FFTSize, 32);
    fx.click(24, 24);
    int pumps = 0;
    fx.host.onProcessMessages = [&] {
        fx.endUnexpectedWait();
        // Adds 1 during the run and 0 otherwise, so pumps before or after the run do not count.
        pumps += fx.ws.AligningFrames;
    };
    fx.pressAlign();
    EXPECT_EQ(pumps, 60);
    EXPECT_EQ(fx.host.progressMax, 120);
    EXPECT_EQ(fx.ws.ProgStatus, 2);
    EXPECT_EQ(fx.series("Power_spectrumseries").points.size(), 120u);
}

// A host whose pumps are dear (a window) is pumped at the pacer's pace by the host's clock, not
// every s frames, with the frames read ahead or not: a stopped clock gives the first frame's
// pump alone, a clock that moves on 40 ms at each pump a pump at every frame.
TEST(AlignRun, DearPumpsFollowTheHostsClock) {
    for (const bool ahead : {true, false})
        for (const bool stopped : {true, false}) {
            SCOPED_TRACE(std::string(ahead ? "ahead" : "one by one") + (stopped ? ", stopped clock" : ", moving clock"));
            RunFixture fx;
            // Switches the host from counting frames to pacing by the clock.
            fx.host.pumpsAtPace = true;
            fx.ws.alignRun.ReadAheadAllowed = ahead;
            fx.open(std::vector<Bitmap24>(120, periodicTexture(48, 48, 32, 0, 0)), 0);
            fx.click(24, 24);
            // From here on the host's time stands still unless the hook moves it, so the number of
            // pumps does not depend on the speed of the machine.
            fx.host.clock = RunHost::Clock::now();
            int pumps = 0;
            fx.host.onProcessMessages = [&] {
                fx.endUnexpectedWait();
                if (!fx.ws.AligningFrames) return;
                ++pumps;
                if (!stopped) *fx.host.clock += std::chrono::milliseconds(40);
            };
            fx.pressAlign();
            // Only the number of pumps depends on the clock: the run finishes and plots all 120
            // frames in each of the four combinations.
            EXPECT_EQ(pumps, stopped ? 1 : 120);
            EXPECT_EQ(fx.ws.ProgStatus, 2);
            EXPECT_EQ(fx.series("Power_spectrumseries").points.size(), 120u);
        }
}

// A cancel at a dear host's pump ends the run at once.
TEST(AlignRun, DearPumpsStillTakeACancel) {
    RunFixture fx;
    fx.host.pumpsAtPace = true;
    fx.open(std::vector<Bitmap24>(120, periodicTexture(48, 48, 32, 0, 0)), 0);
    fx.click(24, 24);
    fx.host.clock = RunHost::Clock::now();
    // The clock must move here: with a stopped one the first frame's pump would be the last, and
    // frame 5 would never be seen by the hook.
    fx.host.onProcessMessages = [&] {
        fx.endUnexpectedWait();
        if (!fx.ws.AligningFrames) return;
        *fx.host.clock += std::chrono::milliseconds(40);
        if (fx.ws.regState.CurrentFrame >= 5) fx.ws.CancelRequested = true;
    };
    fx.pressAlign();
    EXPECT_EQ(fx.ws.ProgStatus, 0);
    EXPECT_FALSE(fx.ws.reg.RankingSorted);
    EXPECT_LT(fx.series("Power_spectrumseries").points.size(), 120u);
}

TEST(AlignRun, FrameOfAnotherSizeIsExcludedAndNotAligned) {
    const std::vector<Shift> shifts{{0, 0}, {2, 2}, {0, 0}, {-3, 1}, {4, -4}};
    auto frames = featureSeries(shifts, {150, 150, 150, 150, 150});
    // The smaller frame has a feature of its own at its centre, so its size is what rules it out,
    // not a lack of detail.
    frames[2] = featureFrame(100, 90, 50, 45, 150);
    RunFixture fx;
    fx.open(frames, 1);
    fx.click(64, 64);
    fx.pressAlign();

    // One message for the one odd frame; the rest of the run asks nothing.
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.caption, "Filesize warning");
    EXPECT_EQ(fx.host.messages[0].request.text,
              fx.files[2] + ".\r\nFile has different dimensions, excluded from processing !!");
    const auto& rec = fx.ws.reg.FrameRecords[2];
    EXPECT_TRUE(rec.Excluded);
    EXPECT_TRUE(rec.Dropped);
    EXPECT_EQ(rec.Blocks[0].Quality, 0.0f);
    EXPECT_EQ(rec.Blocks[0].Difference, 0.0f);   // never measured
    for (const int i : {0, 1, 3, 4}) {
        EXPECT_EQ(fx.block(i).ShiftX, shifts[i].dx) << i;
        EXPECT_EQ(fx.block(i).ShiftY, shifts[i].dy) << i;
    }
    // The odd frame's 100 x 90 must not replace the size of the series.
    EXPECT_EQ(fx.ws.src.ImageWidth, 128);
    EXPECT_EQ(fx.ws.src.ImageHeight, 128);

    // The refilled checklist keeps it out; its difference is plotted as -1.
    const auto& list = fx.ws.ui.source.Selected_FramesChecklist;
    const auto& ranking = fx.ws.reg.Ranking;
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(list.Checked(p), ranking[p].Frame != 2) << p;
        if (ranking[p].Frame == 2) {
            EXPECT_EQ(fx.series("Difference_series").points[p].second, -1.0);
        }
    }
    // Its quality stayed 0, so it sorts behind the four measured frames.
    EXPECT_EQ(ranking[4].Frame, 2);
}

TEST(AlignRun, SecondPressDuringTheRunIsRefused) {
    const std::vector<Shift> shifts{{0, 0}, {1, 2}, {-2, 3}, {3, -1}};
    RunFixture fx;
    fx.open(featureSeries(shifts, {150, 160, 170, 180}), 1);
    fx.click(64, 64);
    int attempts = 0;
    fx.host.onProcessMessages = [&] {
        fx.endUnexpectedWait();
        // Without this test the hook would also press the button at pumps outside the run and
        // start one itself.
        if (!fx.ws.AligningFrames) return;
        ++attempts;
        // Four ways into the run are tried, from the button down to the frame loop. Each has to
        // refuse, since a nested run would work on the same records as the outer one.
        fx.pressAlign();
        AlignallButtonClick(fx.ws);
        AlignAll(fx.ws);
        Alignallframes(fx.ws);
        // A click that is not awaited changes no feature during the run.
        fx.click(40, 40);
    };
    fx.pressAlign();
    // Proves that the hook did get in during the run; otherwise the checks below would pass
    // without testing anything.
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(fx.alignLines(), 1);
    EXPECT_EQ(fx.ws.regState.AlignCentreX, 64);
    EXPECT_EQ(fx.ws.ProgStatus, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fx.block(i).ShiftX, shifts[i].dx) << i;
        EXPECT_EQ(fx.block(i).ShiftY, shifts[i].dy) << i;
    }
}

TEST(AlignRun, EdgeCasesOfTheButtonAndTheClick) {
    const std::vector<Shift> shifts{{0, 0}, {1, 1}, {2, 2}};
    {
        // A click too close to the border is refused with the notice.
        RunFixture fx;
        fx.open(featureSeries(shifts, {150, 150, 150}), 1);
        // The 64 box needs 32 pixels to the left, and 31 - 32 = -1 lies outside the frame.
        fx.click(31, 64);
        EXPECT_FALSE(fx.ws.regState.FeatureSelected);
        ASSERT_FALSE(fx.host.panels.empty());
        EXPECT_EQ(fx.host.panels.back().text, "Alignment warning: Choosen feature too close to image border");
        EXPECT_EQ(fx.host.panels.back().seconds, 10);
        // 32 - 32 = 0 is the first column and 95 + 32 = 127 the last row, so the box just fits.
        fx.click(32, 95);   // both bounds included
        EXPECT_TRUE(fx.ws.regState.FeatureSelected);
    }
    {
        // A source of one frame: "Align" does nothing.
        RunFixture fx;
        fx.open(featureSeries(shifts, {150, 150, 150}), 1);
        fx.click(64, 64);
        // A slider maximum of 0 stands for one frame. The press must leave no "ALIGN" line and
        // keep the status of a selected feature.
        fx.ws.ui.source.PreviewSlider.SetMax(0);
        fx.pressAlign();
        EXPECT_EQ(fx.alignLines(), 0);
        EXPECT_EQ(fx.ws.ProgStatus, 1);
    }
    {
        // All frames excluded: nothing aligned, a progress maximum of 1, a ranking of zeros.
        RunFixture fx;
        fx.open(featureSeries(shifts, {150, 150, 150}), 1);
        fx.click(64, 64);
        // The exclusion comes after the click and before the press, so a feature is selected but
        // no frame is left to measure. The run still ends as done.
        for (auto& r : fx.ws.reg.FrameRecords) r.Excluded = true;
        fx.pressAlign();
        EXPECT_EQ(fx.host.progressMax, 1);
        EXPECT_EQ(fx.ws.ProgStatus, 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fx.block(i).ShiftX, 0);
            EXPECT_EQ(fx.ws.reg.Ranking[i].Quality, 0.0f);
        }
        EXPECT_EQ(fx.ws.ui.source.PreviewSlider.Position(), 0);
    }
}

TEST(AlignRun, InterlacedFramesStoreTheSecondFieldsResult) {
    // The vertical shifts are even: 4 lines of the frame are 2 whole lines within one field, so
    // both fields can give the exact result.
    const std::vector<Shift> shifts{{0, 0}, {2, 4}, {-3, 2}, {1, -4}};
    RunFixture fx;
    fx.open(featureSeries(shifts, {150, 150, 150, 150}), 1);
    // Set before the click, so the feature is already taken in interlaced mode.
    fx.ws.ui.settings.interlaced.SetChecked(true);
    fx.click(64, 64);
    fx.pressAlign();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    for (int i = 0; i < 4; ++i) {
        const TFrameRecord& rec = fx.ws.reg.FrameRecords[i];
        EXPECT_EQ(rec.Blocks[0].ShiftX, shifts[i].dx) << i;
        EXPECT_EQ(rec.Blocks[0].ShiftY, shifts[i].dy) << i;
        // The second field's result stands in both places: FieldBlock holds the same shift and
        // difference as Blocks[0].
        EXPECT_EQ(rec.FieldBlock.ShiftX, shifts[i].dx) << i;
        EXPECT_EQ(rec.FieldBlock.ShiftY, shifts[i].dy) << i;
        EXPECT_EQ(rec.FieldBlock.Difference, rec.Blocks[0].Difference) << i;
        EXPECT_GT(rec.FieldBlock.Quality, 0.0f) << i;
    }
}

// An error in the middle of a run reaches the caller, and the window is as before the run:
// the tabs enabled, no run marked, the preview fit back, and a feature click taken again.
TEST(AlignRun, ErrorInTheMiddleOfARunUnwindsIt) {
    const std::vector<Shift> shifts{{0, 0}, {1, 2}, {-2, 3}, {3, -1}, {2, 2}, {-1, -3}};
    enum class Where { MessagePump, FrameLoad, VideoReader };
    // The error comes from three depths of the run, and the same state is expected after each.
    for (const Where where : {Where::MessagePump, Where::FrameLoad, Where::VideoReader}) {
        SCOPED_TRACE(static_cast<int>(where));
        RunFixture fx;
        fx.open(featureSeries(shifts, {150, 160, 170, 180, 190, 200}), 1);
        fx.click(64, 64);
        ASSERT_EQ(fx.ws.ProgStatus, 1);
        // Checked before the run, so the check after the error shows that the run gave the user's
        // setting back.
        fx.ws.ui.settings.PreviewFull.SetChecked(true);
        int loads = 0;
        switch (where) {
            case Where::MessagePump:
                fx.host.onProcessMessages = [&] {
                    fx.endUnexpectedWait();
                    if (fx.ws.AligningFrames && fx.ws.regState.CurrentFrame >= 2) throw std::runtime_error("pump");
                };
                break;
            case Where::FrameLoad:
                fx.ws.ApplyPrefiltersHook = [&] {
                    // The counter moves during the run alone, because && stops before it
                    // otherwise. The third load then throws, with two already done.
                    if (fx.ws.AligningFrames && ++loads == 3) throw std::runtime_error("load");
                };
                break;
            case Where::VideoReader:
                // A source that is not indexed sends the run through ProcessAVI, which is replaced
                // by one that throws.
                fx.ws.src.IndexedSource = false;
                fx.ws.alignRun.ProcessAVI = [](const std::string&, int) -> bool { throw std::runtime_error("read"); };
                break;
        }
        EXPECT_THROW(fx.pressAlign(), std::runtime_error);

        EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
        EXPECT_FALSE(fx.ws.AligningFrames);
        EXPECT_FALSE(fx.ws.alignRun.AlignRunBusy);
        EXPECT_FALSE(fx.ws.alignRun.AlignAllBusy);
        // The guard and the three busy flags have to be released on the way out, or the next press
        // would be refused.
        EXPECT_FALSE(RunGuard::Active(fx.ws));
        // Back to 1, the state after the feature click, not 0 as after a cancel.
        EXPECT_EQ(fx.ws.ProgStatus, 1);
        EXPECT_TRUE(fx.ws.ui.settings.PreviewFull.Checked());
        EXPECT_FALSE(fx.ws.reg.RankingSorted);

        // The causes of the error are removed before trying again. ProcessAVI may stay replaced,
        // since an indexed source does not go through it.
        fx.host.onProcessMessages = [&] { fx.endUnexpectedWait(); };
        fx.ws.ApplyPrefiltersHook = nullptr;
        fx.ws.src.IndexedSource = true;
        // A new position, so the centre shows that this click was taken and not the one before the
        // error.
        fx.click(70, 60);
        EXPECT_EQ(fx.ws.regState.AlignCentreX, 70);
        EXPECT_EQ(fx.ws.regState.AlignCentreY, 60);
        EXPECT_TRUE(fx.ws.regState.FeatureSelected);
        fx.pressAlign();
        EXPECT_EQ(fx.ws.ProgStatus, 2);
        EXPECT_TRUE(fx.ws.reg.RankingSorted);
        EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    }
}
