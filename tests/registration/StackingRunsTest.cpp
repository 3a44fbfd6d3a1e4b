/*
 * Runs two-pass sigma stacking over a small synthetic series and checks the result and the state
 * left behind when a run finishes, is cancelled, throws or is refused. SigmaFixture opens the
 * frames, ranks them by hand and turns sigma clipping on; a test then sets its extra options and
 * starts the run by the button or by Start_Stacking. To look inside a run, tests hang a lambda on
 * host.onProcessMessages, which is called while frames are being stacked, and there sample the
 * pass flag, request a cancel or throw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "model/Workspace.h"
#include "registration/Stacking.h"
#include "registration/StackingRuns.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

// HotFrame counts from zero, while the event list and the event file count from one, so this frame
// appears there as Frame6.
constexpr int W = 32, H = 24, HotX = 12, HotY = 9, HotFrame = 5;

// Eight flat frames (100 in every channel); frame 5 has a white hot pixel.
struct SigmaFixture : test::SeriesFixture {
    SigmaFixture() {
        std::vector<Bitmap24> frames;
        for (int k = 0; k < 8; ++k) {
            Bitmap24 b(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) b.setPixel(x, y, 100, 100, 100);
            if (k == HotFrame) b.setPixel(HotX, HotY, 255, 255, 255);
            frames.push_back(b);
        }
        open(frames);
        ws.ui.source.Colourstack.SetChecked(true);
        // Equal values in frame order: with the slider at 7, positions 0 to 7 take in all eight
        // frames.
        for (int k = 0; k < 8; ++k) ws.reg.Ranking[static_cast<size_t>(k)] = {k, 1.0f, 1.0f};
        auto& slider = ws.ui.stack.StackSlider;
        slider.SetMax(7);
        slider.Tag = 7;
        slider.SetPosition(7);
        ws.ui.stack.ActiveSigmastack.SetChecked(true);
        ws.stack.EventBox = {0, static_cast<float>(W), 0, static_cast<float>(H)};
        host.messages.clear();
    }
    void stack() { ws.ui.stack.Stack_Button.Click(); }
    std::filesystem::path eventFile() const { return dir / "Sigmaini.ini"; }
    bool statusShown(const std::string& text) const { return host.statusShown(3, text); }
};

// Binary mode keeps CR LF pairs as they are, so two reads can be compared byte for byte. A file
// that can't be opened reads as an empty string.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes through the button because the click is also what puts STACK in the batch memo.
TEST(StackingRuns, TwoPassSigmaRejectsTheHotPixelAndRecordsTheEvent) {
    SigmaFixture fx;
    fx.ws.ui.stack.Recordsigma.SetChecked(true);
    int runsEnded = 0;   // a deferred close would run here: once, after both passes
    fx.ws.RunEndedHook = [&] { ++runsEnded; };
    fx.stack();

    EXPECT_EQ(runsEnded, 1);
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "STACK");
    ASSERT_FALSE(fx.host.panels.empty());
    EXPECT_EQ(fx.host.panels.front().panel, 3);
    EXPECT_EQ(fx.host.panels.front().text, "Two Pass Sigma Stacking is in Effect");
    EXPECT_TRUE(fx.statusShown("Sigma clipping :Estimating statistical parameters"));
    EXPECT_TRUE(fx.statusShown("Sigma clipping :Stacking Image : 32x24(n = 8)"));
    EXPECT_EQ(fx.host.statusText[3], "Stack size (n=8) - (32x24)");
    // Without the rejection the pixel would be (7 x 100 + 255) / 8 = 119.375.
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(fx.ws.StackPlanes[static_cast<size_t>(c)](HotX, HotY), 100.0f) << c;
    // All eight values here are 100, so the deviation is 0 and both limits fall on the value
    // itself. The pixel must still be stacked, not rejected for lying on its limit.
    EXPECT_FLOAT_EQ(fx.ws.StackPlanes[1](HotX + 1, HotY), 100.0f);
    EXPECT_FALSE(fx.ws.stack.SigmaSecondPass);
    EXPECT_FALSE(fx.ws.ui.stack.Statistical.Checked());
    EXPECT_FALSE(fx.ws.stack.EventIniFile.has_value());
    EXPECT_EQ(fx.ws.ui.stack.Sigmalist.Lines(), (std::vector<std::string>{"Frame6 Events 1"}));

    // The file is read by an independent INI parser; optionxform = str keeps the case of the keys,
    // which configparser would otherwise turn to lower case.
    ASSERT_TRUE(std::filesystem::exists(fx.eventFile()));
    // S = Round(2.0 x 100) = 200, L = 100: Sigma = Round(200 x 255 / 100.001), HiSigma with 100.01;
    // the upper bound is mean + 2 sd of the first pass, 119.375 + 2 x 51.26.
    const auto r = test::runPython(R"(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c.read(sys.argv[1])
print(' '.join(c.sections()))
s = c['Frame6']
print(' '.join(k + '=' + s[k] for k in s))
)",
                                   {fx.eventFile().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // The section counts frames from one but X1 and Y1 are pixel positions from zero. Hival1 is
    // 119.375 + 102.52 = 221.9, rounded to 222; both sigmas round to 510 (509.995 and 509.949).
    EXPECT_EQ(r.output, "Frame6\nEvents=1 X1=12 Y1=9 Pixval1=255 Hival1=222 Sigma1=510 HiSigma=510\n");
}

TEST(StackingRuns, FirstPassWithoutTheFilterSecondWithItAndNoEventFileWithoutRecord) {
    SigmaFixture fx;
    fx.ws.ui.stack.Stackfilterset.SetChecked(true);
    // An event file from an earlier run, with contents this run would not produce, so that any
    // rewrite shows.
    std::ofstream(fx.eventFile()) << "[Frame1]\r\nEvents=3\r\n";
    const std::string before = readText(fx.eventFile());
    // (second pass, filter on) as the frame loop sees them.
    std::vector<std::tuple<bool, bool>> seen;
    // Keeps one entry per change of state, however often the hook is called. Calls outside the
    // frame loop are skipped, since the options are switched there.
    fx.host.onProcessMessages = [&] {
        if (!fx.ws.StackingFrames) return;
        const std::tuple<bool, bool> now{fx.ws.stack.SigmaSecondPass, fx.ws.ui.stack.Stackfilterset.Checked()};
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    };
    fx.stack();
    // The box itself is unchecked for the first pass and checked again for the second, so the
    // statistics come from unfiltered frames.
    EXPECT_EQ(seen, (std::vector<std::tuple<bool, bool>>{{false, false}, {true, true}}));
    EXPECT_TRUE(fx.ws.ui.stack.Stackfilterset.Checked());
    EXPECT_EQ(readText(fx.eventFile()), before);
    EXPECT_TRUE(fx.ws.ui.stack.Sigmalist.Lines().empty());
}

// The filter box is checked at the start, so this also covers its return to checked when the
// second pass, which would normally bring it back, does not come.
TEST(StackingRuns, CancelInTheFirstPassRunsNoSecondPass) {
    SigmaFixture fx;
    fx.ws.ui.stack.Recordsigma.SetChecked(true);
    fx.ws.ui.stack.Stackfilterset.SetChecked(true);
    bool secondPassSeen = false;
    fx.host.onProcessMessages = [&] {
        if (fx.ws.stack.SigmaSecondPass) secondPassSeen = true;
        // The weight turns positive once a frame has been added, which places the cancel inside
        // the first pass.
        if (fx.ws.StackingFrames && fx.ws.StackWeightPlane(1, 1) > 0) fx.ws.CancelRequested = true;
    };
    const StackingOutcome out = Start_Stacking(fx.ws);
    EXPECT_EQ(out.End, StackingEnd::Cancelled);
    EXPECT_FALSE(secondPassSeen);
    EXPECT_FALSE(fx.statusShown("Finishing sigma-clipping"));
    // Recording is on, yet there is no file: the first pass does not create one. The next test
    // finds it after the second pass has begun.
    EXPECT_FALSE(std::filesystem::exists(fx.eventFile()));
    EXPECT_FALSE(fx.ws.stack.SigmaSecondPass);
    EXPECT_FALSE(fx.ws.ui.stack.Statistical.Checked());
    EXPECT_TRUE(fx.ws.ui.stack.Stackfilterset.Checked());
    EXPECT_FALSE(fx.ws.StackingFrames);
}

// An error in the rejection pass: the options, the pass flag and the event list are as
// after a finished run, and the tabs are open.
TEST(StackingRuns, AnErrorInTheSecondPassRestoresTheOptions) {
    SigmaFixture fx;
    fx.ws.ui.stack.Recordsigma.SetChecked(true);
    fx.ws.ui.stack.Stackfilterset.SetChecked(true);
    fx.host.onProcessMessages = [&] {
        if (fx.ws.StackingFrames && fx.ws.stack.SigmaSecondPass) throw std::runtime_error("lost");
    };
    EXPECT_THROW(Start_Stacking(fx.ws), std::runtime_error);
    EXPECT_FALSE(fx.ws.stack.SigmaSecondPass);
    EXPECT_FALSE(fx.ws.ui.stack.Statistical.Checked());
    EXPECT_TRUE(fx.ws.ui.stack.Stackfilterset.Checked());
    EXPECT_FALSE(fx.ws.stack.EventIniFile.has_value());
    // The file outlives the failed pass; only the handle in EventIniFile is released.
    EXPECT_TRUE(std::filesystem::exists(fx.eventFile()));
    EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    EXPECT_FALSE(fx.ws.StackingFrames);
    EXPECT_EQ(fx.ws.work.RunsActive, 0);
}

// Each of the two options is refused by itself, before either pass starts, and the refusal also
// clears the boxes that caused it.
TEST(StackingRuns, SigmaWithDrizzleOrResamplingStacksNothing) {
    for (const bool drizzling : {true, false}) {
        SCOPED_TRACE(drizzling ? "Drizzling" : "Resampled");
        SigmaFixture fx;
        fx.ws.selection.NoRecordFlag = true;
        (drizzling ? fx.ws.ui.stack.Drizzling : fx.ws.ui.stack.Resampled).SetChecked(true);
        fx.ws.ui.stack.Drizzle2.SetChecked(true);
        const int progStatus = fx.ws.ProgStatus;
        const StackingOutcome out = Start_Stacking(fx.ws);
        EXPECT_EQ(out.End, StackingEnd::NotRun);
        // Exactly one panel: the refusal replaces the one announcing two-pass stacking.
        ASSERT_EQ(fx.host.panels.size(), 1u);
        EXPECT_EQ(fx.host.panels[0].panel, 3);
        EXPECT_EQ(fx.host.panels[0].text, "Drizzling/Resampling cannot be used in combination with sigma-clipping");
        EXPECT_EQ(fx.host.panels[0].seconds, 10);
        // Drizzle2 is cleared too, also in the round where Resampled was the cause.
        for (const form::CheckBox* box : {&fx.ws.ui.stack.Drizzling, &fx.ws.ui.stack.Drizzle2, &fx.ws.ui.stack.Resampled})
            EXPECT_FALSE(box->Checked()) << box->Name;
        EXPECT_EQ(fx.ws.ProgStatus, progStatus);
        EXPECT_FALSE(fx.ws.ui.stack.Statistical.Checked());
        const auto& lines = fx.ws.ui.main.BatchMemo.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "STACK"), 0);   // recording muted
    }
}

}  // namespace
}  // namespace orbelune
