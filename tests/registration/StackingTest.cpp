/*
 * Checks the stacking rules as plain functions, then whole runs over synthetic series, then the
 * map of nearest alignment points. For a run, SeriesFixture opens frames with known shifts and
 * rankByHand fills in the records, ranking and slider that alignment would have left, so
 * StackingRun can start at once. Results are compared with a separate calculation: numpy's mean
 * for the stack, a plain double search for the map. The host's hook and scripted answers let a
 * test cancel, throw or refuse in the middle, after which pages and counters must be back at rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Workspace.h"
#include "registration/Stacking.h"
#include "registration/StackingRuns.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

using test::SeriesFixture;

// How far a frame's content has moved against the reference, in whole pixels. Stacking takes it
// off again: with {3, -2} the frame's pixel (10, 10) lands on (7, 12).
struct Shift { int dx, dy; };

// Records filled by hand: block-0 shifts and differences, the ranking in `order`, the
// stack slider over every position.
void rankByHand(Workspace& ws, const std::vector<Shift>& shifts, const std::vector<int>& order,
                const std::vector<float>& differences) {
    // Block 0 is the single-box record. `shifts` and `differences` are indexed by frame number,
    // `order` by rank, so frame k keeps its values wherever it is ranked. `differences` must be as
    // long as `shifts`.
    for (size_t k = 0; k < shifts.size(); ++k) {
        TAPBlock& b = ws.reg.FrameRecords[k].Blocks[0];
        b.ShiftX = shifts[k].dx;
        b.ShiftY = shifts[k].dy;
        b.Difference = differences[k];
        b.Quality = 1.0f;
    }
    for (size_t j = 0; j < order.size(); ++j) ws.reg.Ranking[j] = {order[j], 1.0f, 1.0f};
    ws.reg.RankingSorted = true;
    // Positions count from zero, so the last is size - 1 and `order` must not be empty. Tag is set
    // along with the position, as a run leaves it.
    auto& slider = ws.ui.stack.StackSlider;
    slider.SetMax(static_cast<int>(order.size()) - 1);
    slider.Tag = slider.Max();
    slider.SetPosition(slider.Max());
}

// Ranking in frame order: identity(4) is {0, 1, 2, 3}.
std::vector<int> identity(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

// Four frames of 30 x 20 moved by (k, -k), ranked in frame order.
void openFourShiftedFrames(SeriesFixture& fx) {
    std::vector<Bitmap24> frames;
    for (int k = 0; k < 4; ++k) frames.push_back(test::shiftedNoise(30, 20, k, -k, 3));
    fx.open(frames);
    rankByHand(fx.ws, {{0, 0}, {1, -1}, {2, -2}, {3, -3}}, identity(4), {0.1f, 0.2f, 0.3f, 0.4f});
    fx.host.messages.clear();
}

// Resampling gives side x factor - 1, at least 1: 640 x 1.5 - 1 = 959. Drizzling gives side x 2
// with the width limited to 6216: 4000 x 2 = 8000 is cut, while the height 3000 x 2 = 6000 stays.
TEST(StackingRules, WorkingSizeLaterRuleWins) {
    struct Case { int w, h; bool drizzle, resample; float factor; int ew, eh; };
    const Case cases[] = {
        {640, 480, false, false, 2.0f, 640, 480},
        {640, 480, true, false, 2.0f, 1280, 960},
        {640, 480, false, true, 1.5f, 959, 719},
        {640, 480, true, true, 1.5f, 959, 719},      // resampling, the later rule, wins
        {4000, 3000, true, false, 2.0f, 6216, 6000},
        {0, 1, false, true, 1.0f, 1, 1},             // a side of 0 (or less) becomes 1
    };
    for (const Case& c : cases) {
        // The drizzle factor is fixed at 2; the factor in the table goes to the resampling
        // argument, so it has no effect in the rows with resampling off.
        const StackSize s = WorkingStackSize(c.w, c.h, c.drizzle, 2.0f, c.resample, c.factor);
        EXPECT_EQ(s.Width, c.ew) << c.w << " " << c.drizzle << c.resample;
        EXPECT_EQ(s.Height, c.eh) << c.h << " " << c.drizzle << c.resample;
    }
}

// The cut-off runs linearly over slider positions 0 to 1000: 2 + (10 - 2) x 500 / 1000 = 6. The
// end positions are compared exactly, so that rounding can't drop the frame holding the largest
// difference.
TEST(StackingRules, CutoffAndStackList) {
    EXPECT_EQ(DifferenceCutoff(0.1, 0.7, 1000), 0.7);
    EXPECT_EQ(DifferenceCutoff(0.1, 0.7, 0), 0.1);
    EXPECT_DOUBLE_EQ(DifferenceCutoff(2.0, 10.0, 500), 6.0);
    // Two positions: DiffMax doubled first, at 500 the cut-off is DiffMax + DiffMin / 2.
    EXPECT_DOUBLE_EQ(DifferenceCutoff(2.0, 2 * 10.0, 500), 10.0 + 2.0 / 2);

    std::vector<TFrameRecord> records(9);
    // Each frame's difference equals its number, which lets the cut-off be read as a frame number.
    for (int f = 0; f < 9; ++f) records[static_cast<size_t>(f)].Blocks[0].Difference = static_cast<float>(f);
    records[4].Excluded = true;
    std::vector<TRankingEntry> ranking;
    for (int f : {7, 2, 5, 4, 8, 0, 1, 3, 6}) ranking.push_back({f, 1.0f, 1.0f});
    // The third argument is the last slider position, inclusive: 2 takes the first three ranked,
    // 7, 2 and 5. The result comes back in frame order, not in rank order.
    EXPECT_EQ(StackList(records, ranking, 2, 100.0), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(StackList(records, ranking, 4, 100.0), (std::vector<int>{2, 5, 7, 8}));   // 4 excluded
    // The cut-off is inclusive as well: frame 5 with difference 5.0 stays, while 6, 7 and 8 go.
    EXPECT_EQ(StackList(records, ranking, 8, 5.0), (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_EQ(StackList(records, ranking, 40, 5.0), (std::vector<int>{0, 1, 2, 3, 5}));   // beyond the table
}

// The run over a series with known shifts against numpy's mean of the frames shifted back.
TEST(StackingRun, SingleBoxStackIsTheMeanOfTheFramesShiftedBack) {
    const int W = 48, H = 40;
    const std::vector<Shift> shifts{{0, 0}, {3, -2}, {-4, 1}, {2, 4}, {-1, -3}};
    // The plain stack keeps the frame size and loses what is shifted outside; the expanded one
    // grows to hold every shifted frame. The two differ in origin and in the border that is read,
    // so both are checked.
    for (const bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "expanded" : "plain");
        SeriesFixture fx;
        std::vector<Bitmap24> frames;
        for (const Shift s : shifts) frames.push_back(test::shiftedNoise(W, H, s.dx, s.dy));
        fx.open(frames);
        ASSERT_TRUE(fx.ws.src.SourceLoaded);
        fx.ws.ui.source.Colourstack.SetChecked(true);
        fx.ws.ui.stack.Expandstack.SetChecked(expand);
        // Ranked out of frame order on purpose: a mix-up of rank and frame number would pair
        // shifts with the wrong pictures and show up in the mean.
        rankByHand(fx.ws, shifts, {3, 0, 4, 1, 2}, {0.5f, 0.2f, 0.3f, 0.1f, 0.4f});
        fx.host.messages.clear();

        const StackingOutcome out = StackingRun(fx.ws);
        ASSERT_EQ(out.End, StackingEnd::Finished);
        EXPECT_EQ(out.Listed, 5);
        EXPECT_TRUE(fx.host.messages.empty());
        const int sw = fx.ws.src.ImageWidth, sh = fx.ws.src.ImageHeight;
        // The stack grows by the spread of the shifts: 48 + 3 + 4 = 55 wide, 40 + 4 + 3 = 47 high.
        EXPECT_EQ(sw, expand ? W + 3 - (-4) : W);
        EXPECT_EQ(sh, expand ? H + 4 - (-3) : H);
        EXPECT_EQ(fx.ws.ProgStatus, 4);
        EXPECT_EQ(fx.ws.MaxTabPage, 4);
        EXPECT_FALSE(fx.ws.StackingFrames);
        EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
        EXPECT_TRUE(fx.host.statusShown(3, "Stacking Range : 0-255"));
        EXPECT_EQ(fx.host.statusText[3],
                  "Stack size (n=5) - (" + std::to_string(sw) + "x" + std::to_string(sh) + ")");

        const auto planes = fx.dir / "planes.f32";
        const auto words = fx.dir / "words.u16";
        {
            // Both streams live in this block only, so they are flushed and closed before Python
            // opens the files.
            std::ofstream p(planes, std::ios::binary), w(words, std::ios::binary);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    // Interleaves the three separate planes, giving the row, column, channel order
                    // that the script's reshape expects.
                    for (int c = 0; c < 3; ++c) {
                        const float v = fx.ws.StackPlanes[static_cast<size_t>(c)](x, y);
                        p.write(reinterpret_cast<const char*>(&v), sizeof v);
                    }
                    // Three 16-bit words per pixel, hence 3 * x words into the row and 6 bytes to
                    // write.
                    w.write(reinterpret_cast<const char*>(fx.ws.StackImage48.RowPointer(y) + 3 * x), 6);
                }
        }
        std::vector<std::string> args{expand ? "expand" : "plain", planes.string(), words.string(),
                                      std::to_string(sw), std::to_string(sh)};
        // One argument per frame, which the script splits at the commas, so the file paths must
        // not contain any.
        for (size_t k = 0; k < shifts.size(); ++k)
            args.push_back(fx.files[k] + "," + std::to_string(shifts[k].dx) + "," + std::to_string(shifts[k].dy));
        // The reference puts source pixel sx at sx - dx + ox. Expanded, ox is the largest dx, 3,
        // so that the frame moved by 3 starts inside the stack: its first pixel read, 1, lands on
        // 1. Pixels that no frame reaches stay 0. The 16-bit image is expected at 255 times the
        // mean, so 100 becomes 25500 and white 65025.
        const auto r = test::runPython(R"(
import sys
import numpy as np
from PIL import Image
mode, planes, words, sw, sh = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
frames = []
for a in sys.argv[6:]:
    name, dx, dy = a.split(',')
    frames.append((np.asarray(Image.open(name).convert('RGB'), dtype=np.float64), int(dx), int(dy)))
h, w = frames[0][0].shape[:2]
if mode == 'plain':
    ox = oy = 0
    lo_x, hi_x, lo_y, hi_y = 0, w - 1, 0, h - 1
else:
    ox = max(0, max(f[1] for f in frames)); oy = max(0, max(f[2] for f in frames))
    lo_x, hi_x, lo_y, hi_y = 1, w - 2, 1, h - 2      # the expanded stack reads inside the border
total = np.zeros((sh, sw, 3)); count = np.zeros((sh, sw))
for img, dx, dy in frames:
    for sy in range(lo_y, hi_y + 1):
        ty = sy - dy + oy
        if not 0 <= ty < sh: continue
        for sx in range(lo_x, hi_x + 1):
            tx = sx - dx + ox
            if not 0 <= tx < sw: continue
            total[ty, tx] += img[sy, sx]; count[ty, tx] += 1
mean = np.where(count[..., None] > 0, total / np.maximum(count, 1)[..., None], 0.0)
ours = np.fromfile(planes, dtype=np.float32).reshape(sh, sw, 3)
expected = np.clip(np.rint(mean * (255.0 / (255.0 + 1e-6)) * 255.0), 0, 65535)
got = np.fromfile(words, dtype=np.uint16).reshape(sh, sw, 3).astype(np.float64)
print(np.abs(ours - mean).max(), np.abs(got - expected).max(), int(got.max()), int((count > 0).sum()))
)",
                                          args);
        ASSERT_EQ(r.status, 0) << r.output;
        double planeError = 1, wordError = 1;
        int topWord = 0, covered = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str(), "%lf %lf %d %d", &planeError, &wordError, &topWord, &covered), 4)
            << r.output;
        // The planes are 32-bit floats and the reference is double, hence a small tolerance. The
        // words may differ by one, for a mean that falls next to a rounding boundary.
        EXPECT_LT(planeError, 1e-3);
        EXPECT_LE(wordError, 1.0);
        EXPECT_LE(topWord, 65025);
        // Guards against a comparison of mostly empty pictures: more than 40 x 32 = 1280 pixels
        // must have received a frame.
        EXPECT_GT(covered, (W - 8) * (H - 8));
    }
}

TEST(StackingRun, UnreadableFramesAreLeftOutExcludedAndReportedOnce) {
    const std::vector<Shift> shifts{{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    SeriesFixture fx;
    std::vector<Bitmap24> frames;
    for (const Shift s : shifts) frames.push_back(test::shiftedNoise(40, 32, s.dx, s.dy));
    fx.open(frames);
    rankByHand(fx.ws, shifts, {0, 1, 2, 3, 4}, {0.5f, 0.4f, 0.3f, 0.2f, 0.1f});
    fx.host.messages.clear();
    // Deleted after opening, so the records and the ranking still list these frames and the
    // failure comes only when the run tries to read them.
    std::filesystem::remove(fx.files[2]);
    std::filesystem::remove(fx.files[4]);

    EXPECT_EQ(StackingRun(fx.ws).End, StackingEnd::Finished);
    ASSERT_EQ(fx.host.messages.size(), 1u) << "one report for all unreadable frames";
    const std::string& text = fx.host.messages[0].request.text;
    // Frames are reported by their index from zero here, unlike in the sigma event list.
    EXPECT_NE(text.find("2 frame(s) could not be read and were left out: 2, 4"), std::string::npos) << text;
    EXPECT_TRUE(fx.ws.reg.FrameRecords[2].Excluded);
    EXPECT_TRUE(fx.ws.reg.FrameRecords[4].Excluded);
    EXPECT_FALSE(fx.ws.reg.FrameRecords[1].Excluded);
    // Only the three frames read were added: the weight of an inner pixel is 3.
    EXPECT_FLOAT_EQ(fx.ws.StackWeightPlane(20, 16), 3.0f);

    // With no frame left to read the run ends without a stack.
    for (const auto& f : fx.files) std::filesystem::remove(f);
    // The first run excluded frames 2 and 4. Clearing the marks puts them back on the list, so
    // this run has five frames to try and fails on each.
    for (auto& r : fx.ws.reg.FrameRecords) r.Excluded = false;
    fx.host.messages.clear();
    // LoadFailed, not NoFrames: frames were chosen, but none could be read. There is still only
    // one message.
    EXPECT_EQ(StackingRun(fx.ws).End, StackingEnd::LoadFailed);
    EXPECT_EQ(fx.host.messages.size(), 1u);
}

TEST(StackingRun, FramesGoInAscendingFrameOrderAndTheCutoffApplies) {
    SeriesFixture fx;
    std::vector<Bitmap24> frames;
    // A different seed for each frame and no shift, so that only the choice and order of frames
    // matter.
    for (int k = 0; k < 8; ++k) frames.push_back(test::shiftedNoise(24, 20, 0, 0, 10 + k));
    fx.open(frames);
    // Ranked 7, 2, 5, ...; the cut-off at 500 of 0.0..1.0 drops frames 6 and 0 (0.8, 0.9).
    rankByHand(fx.ws, std::vector<Shift>(8, {0, 0}), {7, 2, 5, 3, 1, 4, 6, 0},
               {0.9f, 0.3f, 0.0f, 0.2f, 0.5f, 0.1f, 0.8f, 1.0f});
    // Half way: 0.0 + (1.0 - 0.0) x 500 / 1000 = 0.5.
    fx.ws.ui.stack.differencecutslider.SetPosition(500);
    auto& slider = fx.ws.ui.stack.StackSlider;
    slider.SetPosition(4);   // positions 0..4: frames 7, 2, 5, 3, 1; 7 (1.0) is above the cut-off
    std::vector<int> stacked;
    // The hook can be called several times for one frame, so a number is noted only when it
    // changes.
    fx.host.onProcessMessages = [&] {
        const int f = fx.ws.stack.StackFrameIndex;
        if (fx.ws.StackingFrames && f >= 0 && (stacked.empty() || stacked.back() != f))
            stacked.push_back(f);
    };
    // Opening the series may have left a frame number behind, which would be noted as the first
    // frame; -1 is filtered out by the hook.
    fx.ws.stack.StackFrameIndex = -1;
    const StackingOutcome out = StackingRun(fx.ws);
    ASSERT_EQ(out.End, StackingEnd::Finished);
    // The two fours differ in meaning. Tag, 7 before the run, now holds the slider position;
    // Chosen counts the frames left of the five at positions 0 to 4 once frame 7 is cut off.
    EXPECT_EQ(slider.Tag, 4);
    EXPECT_EQ(out.Chosen, 4);
    EXPECT_EQ(fx.ws.browse.StackFrameCount, 4);
    EXPECT_EQ(stacked, (std::vector<int>{1, 2, 3, 5}));
}

// Three kinds stop early, each with its own StackingEnd. The last, drizzleSize, runs to its end
// and checks the enlarged buffers. The assertions after the switch hold for all four.
TEST(StackingRun, EarlyEndsLeaveThePagesOpenAndStackNothing) {
    enum class Kind { allExcludedExpanded, oneFrameRefused, cancelled, drizzleSize };
    for (const Kind kind : {Kind::allExcludedExpanded, Kind::oneFrameRefused, Kind::cancelled, Kind::drizzleSize}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SeriesFixture fx;
        openFourShiftedFrames(fx);
        const int allocatedW = fx.ws.DatasectionWidth;
        switch (kind) {
            case Kind::allExcludedExpanded: {
                for (auto& r : fx.ws.reg.FrameRecords) r.Excluded = true;
                // Expanding would enlarge the buffers, so an unchanged DatasectionWidth shows that
                // the empty list was noticed before any allocation.
                fx.ws.ui.stack.Expandstack.SetChecked(true);
                const StackingOutcome out = StackingRun(fx.ws);
                EXPECT_EQ(out.End, StackingEnd::NoFrames);
                ASSERT_NE(fx.host.lastMessage(), nullptr);
                EXPECT_EQ(fx.host.lastMessage()->request.caption, "Stacking");
                EXPECT_EQ(fx.host.lastMessage()->request.text, "No frames to stack, please change slider(s)");
                EXPECT_EQ(fx.ws.DatasectionWidth, allocatedW);   // nothing allocated for it
                break;
            }
            case Kind::oneFrameRefused: {
                // Position 0 leaves one ranked frame, which makes the run ask. The answer has to
                // be queued before the run starts.
                fx.ws.ui.stack.StackSlider.SetPosition(0);
                fx.host.answer(mrCancel);
                // A value that stacking would not leave here, so the zero found later proves that
                // the plane was cleared before the question was answered.
                fx.ws.StackWeightPlane.fill(5.0f);
                const StackingOutcome out = StackingRun(fx.ws);
                EXPECT_EQ(out.End, StackingEnd::Refused);
                ASSERT_NE(fx.host.lastMessage(), nullptr);
                EXPECT_EQ(fx.host.lastMessage()->request.text, " Only one frame to stack, continue ??? ");
                EXPECT_EQ(fx.host.lastMessage()->request.buttons, static_cast<unsigned>(mbYes | mbCancel));
                EXPECT_EQ(fx.ws.StackWeightPlane(3, 3), 0.0f);   // cleared, nothing added
                break;
            }
            case Kind::cancelled: {
                // Cancel as soon as the first frame is in.
                fx.host.onProcessMessages = [&] {
                    if (fx.ws.StackingFrames && fx.ws.StackWeightPlane(10, 10) > 0) fx.ws.CancelRequested = true;
                };
                const StackingOutcome out = StackingRun(fx.ws);
                EXPECT_EQ(out.End, StackingEnd::Cancelled);
                // One frame was added: partial sums, not normalised.
                const auto& w = fx.ws.StackWeightPlane;
                // The sum over the plane's largest weight stays at 1, so the loop stopped before a
                // second frame was added.
                EXPECT_EQ(*std::max_element(w.data(), w.data() + w.width() * w.height()), 1.0f);
                // rfind from position 0 can match only at the start, so this tests the prefix. The
                // count is that of the frames listed, 4, although only one went in.
                EXPECT_NE(fx.host.statusText[3].rfind("Final Stack size (n=4)", 0), std::string::npos);
                break;
            }
            case Kind::drizzleSize: {
                fx.ws.ui.stack.Drizzle2.SetChecked(true);
                fx.ws.ui.stack.Drizzling.SetChecked(true);
                fx.ws.ui.stack.FastStack.SetChecked(false);
                const StackingOutcome out = StackingRun(fx.ws);
                ASSERT_EQ(out.End, StackingEnd::Finished);
                // Doubling 30 x 20 allocates 60 x 40, while the picture is one pixel less on each
                // side. The display picture and the 48-bit image must both follow the smaller
                // size.
                EXPECT_EQ(fx.ws.DatasectionWidth, 60);
                EXPECT_EQ(fx.ws.DatasectionHeight, 40);
                EXPECT_EQ(fx.ws.src.ImageWidth, 59);
                EXPECT_EQ(fx.ws.src.ImageHeight, 39);
                EXPECT_EQ(fx.ws.Stack_Image.Picture.width(), 59);
                EXPECT_EQ(fx.ws.StackImage48.Width(), 59);
                break;
            }
        }
        EXPECT_FALSE(fx.ws.StackingFrames);
        EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
        EXPECT_TRUE(fx.ws.ui.pages.TabSheet3.Enabled());
        EXPECT_FALSE(fx.ws.stack.StackingBusy);
        EXPECT_EQ(fx.ws.work.RunsActive, 0);
    }
}

// An error thrown in the middle of the frame loop: the run unwinds and the next one runs.
TEST(StackingRun, AnErrorInTheFrameLoopLeavesThePagesOpenAndTheNextRunStarts) {
    SeriesFixture fx;
    openFourShiftedFrames(fx);
    const int progStatus = fx.ws.ProgStatus;
    // The condition waits for the first frame's weight, so the error strikes with the pages locked
    // and the sums half built.
    fx.host.onProcessMessages = [&] {
        if (fx.ws.StackingFrames && fx.ws.StackWeightPlane(10, 10) > 0) throw std::runtime_error("lost");
    };
    EXPECT_THROW(StackingRun(fx.ws), std::runtime_error);
    EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    EXPECT_TRUE(fx.ws.ui.pages.TabSheet3.Enabled());
    EXPECT_FALSE(fx.ws.StackingFrames);
    EXPECT_FALSE(fx.ws.stack.StackingBusy);
    EXPECT_EQ(fx.ws.work.RunsActive, 0);
    // The failed run must not advance the program to the state of a finished stack; the next run
    // does, with 4.
    EXPECT_EQ(fx.ws.ProgStatus, progStatus);

    // Has to go before the second run, which would otherwise throw at the same place.
    fx.host.onProcessMessages = nullptr;
    EXPECT_EQ(StackingRun(fx.ws).End, StackingEnd::Finished);
    EXPECT_EQ(fx.ws.ProgStatus, 4);
    EXPECT_TRUE(fx.ws.ui.main.Tab_pages.Enabled());
    EXPECT_FALSE(fx.ws.StackingFrames);
}

TEST(StackingRun, MultiPointDeShiftCountAndNearestPointMap) {
    for (const bool noneUsed : {false, true}) {
        SCOPED_TRACE(noneUsed ? "no point used" : "every point used");
        SeriesFixture fx;
        std::vector<Bitmap24> frames;
        for (int k = 0; k < 4; ++k) frames.push_back(test::shiftedNoise(30, 20, 0, 0, 20 + k));
        fx.open(frames);
        rankByHand(fx.ws, std::vector<Shift>(4, {0, 0}), {2, 0, 3, 1}, {0.1f, 0.1f, 0.1f, 0.1f});
        auto& reg = fx.ws.reg;
        reg.APCount = 3;
        // Gives each frame record blocks 1 to 3 for the points, next to block 0 of the single box.
        // It must come before the loop that writes to them.
        ResizeFrameBlocks(reg, 3);
        reg.APPositions[1] = {8, 10};
        reg.APPositions[2] = {20, 10};
        reg.APPositions[3] = {14, 4};
        reg.APEnabled[1] = reg.APEnabled[2] = true;
        reg.APEnabled[3] = false;
        // Entry 0 is a filler, so that the point number can be used as the index.
        const Shift pointShift[4] = {{0, 0}, {0, 0}, {2, 0}, {4, -2}};
        for (auto& rec : reg.FrameRecords)
            for (int k = 1; k <= 3; ++k) {
                rec.Blocks[static_cast<size_t>(k)].ShiftX = pointShift[k].dx;
                rec.Blocks[static_cast<size_t>(k)].ShiftY = pointShift[k].dy;
                // With the cut-off at 0.2, a difference of 0.5 shuts out each point in each frame.
                // In the other round the cut-off starts at 0, which stands for unset, and 0.1
                // passes.
                rec.Blocks[static_cast<size_t>(k)].Difference = noneUsed ? 0.5f : 0.1f;
                rec.Blocks[static_cast<size_t>(k)].IntensityWeight = 1.0f;
            }
        for (int k = 1; k <= 3; ++k) fx.ws.stack.APDifferenceCutoff[static_cast<size_t>(k)] = noneUsed ? 0.2f : 0.0f;
        fx.host.messages.clear();
        const StackingOutcome out = StackingRun(fx.ws);
        const StackState& st = fx.ws.stack;
        if (noneUsed) {
            // The single-box rule would choose all four frames; no point uses any.
            EXPECT_EQ(out.End, StackingEnd::NoFrames);
            ASSERT_NE(fx.host.lastMessage(), nullptr);
            EXPECT_EQ(fx.host.lastMessage()->request.text, "No frames to stack, please change slider(s)");
            continue;
        }
        ASSERT_EQ(out.End, StackingEnd::Finished);
        EXPECT_TRUE(st.MultiPointMode);
        EXPECT_EQ(out.Chosen, 4);   // U
        EXPECT_FLOAT_EQ(st.APDifferenceCutoff[2], 0.1f);   // 0 took the largest difference
        // Means (0, 0), (2, 0), (4, -2), less their mean over points 2 and 3, (3, -1).
        const float mx[3] = {-3, -1, 1}, my[3] = {1, 1, -1};
        // These three arrays count points from 0, so entry k belongs to point k + 1, while
        // APDifferenceCutoff and the positions count from 1.
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(st.APMeanShiftX[static_cast<size_t>(k)], mx[k]) << k;
            EXPECT_FLOAT_EQ(st.APMeanShiftY[static_cast<size_t>(k)], my[k]) << k;
            EXPECT_FLOAT_EQ(st.APIntensityWeights[static_cast<size_t>(k)], 1.0f) << k;
        }
        const auto& memo = fx.ws.ui.stack.Memo1.Lines();
        ASSERT_EQ(memo.size(), 3u);
        // The memo shows the mean shift before centring, (4, -2); the array holds (1, -1) for the
        // same point.
        EXPECT_EQ(memo[2], "point 3 counter :4  4.0000 -2.0000");
        // The map: red the nearest enabled point, green the second; equal distance to points
        // 1 and 2 at x = 14: the later point wins. Point 3 is disabled.
        const Bitmap24& map = st.MultiStackimage;
        ASSERT_EQ(map.width(), 30);
        struct Px { int x, y, red, green; };
        // Pixel (13, 4) lies one pixel from point 3 at (14, 4), yet shows 1 and 2 because that
        // point is disabled. Channels are stored blue, green, red, so index 2 is red.
        for (const Px p : {Px{14, 10, 2, 1}, Px{13, 4, 1, 2}, Px{9, 10, 1, 2}, Px{29, 19, 2, 1}}) {
            EXPECT_EQ(map.pixel(p.x, p.y)[2], p.red) << p.x << "," << p.y;
            EXPECT_EQ(map.pixel(p.x, p.y)[1], p.green) << p.x << "," << p.y;
            EXPECT_EQ(map.pixel(p.x, p.y)[0], 0);
        }
        EXPECT_EQ(fx.host.statusText[3], "Stack size (n=4) - (30x20)");
    }
}

// The map against a search for the nearest point and then for the next one, on layouts
// full of equal distances: a regular grid (pixels midway between two and four points), a
// point given twice, disabled points, one point alone and none; and maps whose distances
// reach just below and just beyond 2048 pixels.
TEST(Stacking, NearestPointMapMatchesTwoSearches) {
    // `disabled` holds point numbers from one, and points are numbered in the order listed. The
    // default size suits the grid layouts.
    struct Layout { const char* what; std::vector<APPoint> points; std::vector<int> disabled; int W = 37, H = 23; };
    std::vector<APPoint> grid;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) grid.push_back({4 + 8 * i, 3 + 6 * j});
    // Positions are given before the offset of (3, 2) is added. In the first wide layout -3
    // becomes 0 and 2033 becomes 2036, so no distance passes 2037; in the second, 2050 becomes
    // 2053 and goes over the mark.
    const Layout layouts[] = {
        {"grid", grid, {}},
        {"grid, two disabled", grid, {2, 7}},
        {"a point twice", {{5, 5}, {20, 9}, {5, 5}, {11, 14}}, {}},
        {"one point", {{9, 4}, {15, 15}}, {2}},
        {"none", {{9, 4}}, {1}},
        {"a point far off the map", {{5, 5}, {3000, -700}, {20, 9}}, {}},
        {"wide, just within 2048", {{-3, 0}, {2033, 2}, {1015, 2}, {1015, 2}}, {}, 2031, 5},
        {"wide, beyond 2048", {{-3, 0}, {2050, 2}, {1023, 2}, {1024, 4}}, {}, 2048, 5},
        // At pixel (0, 0) the squares 4264528 and 4264529 have the same float root.
        {"equal roots of unequal squares", {{2049, 230}, {2045, 263}}, {}, 3, 2},
    };
    for (const Layout& l : layouts) {
        const int W = l.W, H = l.H;
        ScriptedHost host;
        Workspace ws(host);
        ws.reg.APCount = static_cast<int>(l.points.size());
        // The last two values, 3 and 2, are the offsets from a point's position to its place on
        // the map; the distance below adds the same numbers.
        ws.stack.StackShiftBounds = {-2, -1, 3, 2};
        for (size_t k = 1; k <= l.points.size(); ++k) {
            ws.reg.APPositions[k] = l.points[k - 1];
            ws.reg.APEnabled[k] = std::find(l.disabled.begin(), l.disabled.end(), static_cast<int>(k)) == l.disabled.end();
        }
        NearestPointMap(ws, W, H);
        const Bitmap24& map = ws.stack.MultiStackimage;
        ASSERT_EQ(map.width(), W) << l.what;
        ASSERT_EQ(map.height(), H) << l.what;
        int mismatches = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The squares are exact in double, but points are compared by the float root. Up
                // to 2048, squares one apart still have different roots; beyond it, floats are
                // 2^-12 apart and two squares can share one. Such points count as equally far, so
                // at (0, 0) in the last layout point 2 wins although its square is larger by one.
                auto distance = [&](int k) {
                    const double dx = static_cast<double>(x) - (ws.reg.APPositions[static_cast<size_t>(k)].X + 3);
                    const double dy = static_cast<double>(y) - (ws.reg.APPositions[static_cast<size_t>(k)].Y + 2);
                    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
                };
                // Zero means no point: a layout with a single enabled point leaves green at 0, and
                // one with none leaves the whole map black.
                int nearest = 0, second = 0;
                float best = 1e7f;
                // `<=` lets the later of equal points win. In the grid, pixel (11, 8) is 5 away
                // from points 1, 2, 4 and 5, so nearest is 5 and second is 4.
                for (int k = 1; k <= ws.reg.APCount; ++k)
                    if (ws.reg.APEnabled[static_cast<size_t>(k)] && distance(k) <= best) best = distance(k), nearest = k;
                // Starts afresh and skips only the winner's number, not its position, so a point
                // given twice takes both places: 3 in red and 1 in green near (8, 7).
                best = 1e7f;
                for (int k = 1; k <= ws.reg.APCount; ++k)
                    if (k != nearest && ws.reg.APEnabled[static_cast<size_t>(k)] && distance(k) <= best)
                        best = distance(k), second = k;
                const uint8_t* m = map.pixel(x, y);
                // Adds one per wrong pixel, so that a faulty layout gives a single failure with a
                // count and not hundreds of messages.
                mismatches += m[2] != nearest || m[1] != second || m[0] != 0;
            }
        EXPECT_EQ(mismatches, 0) << l.what;
    }
}

}  // namespace
}  // namespace orbelune
