// The alignment-point run: every frame aligned at each point, the drift rule, zero padding,
// the run's cancel, "Scan Frames", the method switch and the sub-pixel plot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "model/Workspace.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/PointRun.h"
#include "registration/PointRunTestSupport.h"

using namespace orbelune;

namespace {

namespace fs = std::filesystem;

struct Shift {
    int dx, dy;
};
const std::vector<Shift> Shifts{{0, 0}, {3, -2}, {-4, 1}, {5, 5}, {-2, -3}, {1, 4}};

// Smoothed noise whose content is moved by (dx, dy).
Bitmap24 noiseTexture(int w, int h, int dx, int dy) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x - dx, v = y - dy;
            const double s = (test::HashedNoise(u, v) + test::HashedNoise(u + 1, v) + test::HashedNoise(u, v + 1) + test::HashedNoise(u + 1, v + 1)) * 42.5 + 40;
            const auto g = static_cast<uint8_t>(std::lround(s));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

// The left half of one picture beside the right half of another.
Bitmap24 halves(const Bitmap24& left, const Bitmap24& right) {
    Bitmap24 b(left.width(), left.height());
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = (x < b.width() / 2 ? left : right).pixel(x, y);
            b.setPixel(x, y, p[2], p[1], p[0]);
        }
    return b;
}

std::vector<Bitmap24> shiftedSeries(int w = 320, int h = 240) {
    std::vector<Bitmap24> frames;
    for (const Shift& s : Shifts) frames.push_back(noiseTexture(w, h, s.dx, s.dy));
    return frames;
}

using RunFixture = test::PointRunFixture;

const std::vector<std::pair<int, int>> NinePoints{{80, 60},  {160, 60},  {240, 60},  {80, 120}, {160, 120},
                                                  {240, 120}, {80, 180}, {160, 180}, {240, 180}};

}  // namespace

TEST(PointRun, EveryPointOfEveryBoxSizeFindsTheFramesShiftAndBlockZeroIsPointOne) {
    RunFixture fx(shiftedSeries());
    // Points of 32, 64 and 128 pixels: each correlates through the mask of its own size.
    const std::vector<std::pair<int, int>> sizes{{2, 100}, {1, 160}, {0, 200}};
    for (const auto& [index, x] : sizes) {
        fx.ws.ui.align.FFT_Group.SetItemIndex(index);
        fx.click(x, 110);
    }
    fx.ws.ui.align.FFT_Group.SetItemIndex(1);
    ASSERT_EQ(fx.gridPoints(), 3);
    fx.ws.ui.align.FFTFilterspin.SetValue(12);
    fx.align();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    ASSERT_EQ(fx.ws.reg.APCount, 3);   // the number of points during and after the run
    EXPECT_EQ(fx.ws.reg.APFFTSizes[1], 128);
    EXPECT_EQ(fx.ws.reg.APFFTSizes[3], 32);
    // The main box keeps its own size after the run.
    EXPECT_EQ(fx.ws.regState.fft.FFTSize, 64);
    for (size_t f = 0; f < Shifts.size(); ++f) {
        for (int k = 0; k <= 3; ++k) {
            EXPECT_EQ(fx.block(static_cast<int>(f), k).ShiftX, Shifts[f].dx) << "frame " << f << " point " << k;
            EXPECT_EQ(fx.block(static_cast<int>(f), k).ShiftY, Shifts[f].dy) << "frame " << f << " point " << k;
        }
        EXPECT_EQ(fx.block(static_cast<int>(f), 0).CorrelationPeak, fx.block(static_cast<int>(f), 1).CorrelationPeak);
    }
    // The reference frame's peak is 0, the others relative to it.
    EXPECT_EQ(fx.ws.reg.FrameRecords[0].FramePeak, 0.0f);
    EXPECT_NE(fx.ws.reg.FrameRecords[1].FramePeak, 0.0f);
}

TEST(PointRun, APointCorrelatesAsTheOneBoxOfItsSizeDoes) {
    // The point of 128 among points of 64 gives the peaks of a one-box run with a box of 128.
    const std::vector<Bitmap24> frames = shiftedSeries();
    RunFixture multi(frames);
    multi.click(100, 110);
    multi.ws.ui.align.FFT_Group.SetItemIndex(2);
    multi.click(180, 120);
    multi.ws.ui.align.FFT_Group.SetItemIndex(1);
    multi.click(250, 110);
    multi.ws.ui.align.FFTFilterspin.SetValue(12);
    multi.align();
    ASSERT_EQ(multi.ws.reg.APCount, 3);

    RunFixture single(frames, 2, false);
    single.click(180, 120);
    single.ws.ui.align.FFTFilterspin.SetValue(12);
    single.align();
    ASSERT_EQ(single.ws.ProgStatus, 2);
    for (size_t f = 1; f < frames.size(); ++f) {
        EXPECT_EQ(multi.block(static_cast<int>(f), 2).ShiftX, single.block(static_cast<int>(f), 0).ShiftX) << f;
        EXPECT_EQ(multi.block(static_cast<int>(f), 2).ShiftY, single.block(static_cast<int>(f), 0).ShiftY) << f;
        EXPECT_FLOAT_EQ(multi.block(static_cast<int>(f), 2).CorrelationPeak, single.block(static_cast<int>(f), 0).CorrelationPeak)
            << f;
    }
}

TEST(PointRun, APointsLocalContrastTakesTheCellMeansWithoutTheOneBoxOffset) {
    // One point and the one box on the same 64 box: the point's cells divide by M, the box's
    // by M + 0.001, and only cells whose mean was taken as 1 count.
    const std::vector<Bitmap24> frames = shiftedSeries();
    auto run = [&](bool multi) {
        auto fx = std::make_unique<RunFixture>(frames, 1, multi);
        fx->click(180, 120);
        if (multi) fx->click(80, 60);
        auto& combo = fx->ws.ui.align.QualityMethodCombo;
        combo.SetItemIndex(3);
        combo.OnChange();
        EXPECT_TRUE(fx->ws.regState.QualLocalContrast);
        fx->align();
        EXPECT_EQ(fx->ws.ProgStatus, 2);
        return fx;
    };
    const auto point = run(true), box = run(false);
    ASSERT_EQ(point->ws.reg.APCount, 2);
    for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
        ASSERT_EQ(point->block(f, 1).ShiftX, box->block(f, 0).ShiftX) << f;
        const double q = point->block(f, 1).Quality, one = box->block(f, 0).Quality;
        ASSERT_GT(one, 0.0) << f;
        EXPECT_NEAR(q / one, 1.001, 1e-5) << f;
    }
}

#ifdef _OPENMP
TEST(PointRun, OneThreadAndEightThreadsGiveTheSameRecordsBitForBit) {
    const std::vector<Bitmap24> frames = shiftedSeries();
    auto run = [&](int threads) {
        const test::ScopedOmpThreads team(threads);
        RunFixture fx(frames);
        for (const auto& [x, y] : NinePoints) fx.click(x, y);
        fx.ws.reg.APZeroPadding[5] = 8;
        fx.align();
        EXPECT_EQ(fx.ws.reg.APCount, 9);
        return fx.ws.reg.FrameRecords;
    };
    const std::vector<TFrameRecord> one = run(1), eight = run(8);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t f = 0; f < one.size(); ++f) {
        ASSERT_EQ(one[f].Blocks.size(), eight[f].Blocks.size());
        EXPECT_EQ(std::memcmp(one[f].Blocks.data(), eight[f].Blocks.data(), one[f].Blocks.size() * sizeof(TAPBlock)), 0)
            << "frame " << f;
        EXPECT_EQ(one[f].FramePeak, eight[f].FramePeak) << f;
    }
}
#endif

namespace {

// Left half drifting 4 pixels a frame to the right and 1 down, the right half as much plus 5
// on odd frames: the boxes follow the tracking and points on the right stray from point 1.
std::vector<Bitmap24> driftingSeries() {
    std::vector<Bitmap24> frames;
    for (int f = 0; f < 9; ++f) {
        const Bitmap24 left = noiseTexture(320, 240, 4 * f, f);
        const Bitmap24 right = noiseTexture(320, 240, 4 * f + (f % 2) * 5, f);
        frames.push_back(halves(left, right));
    }
    return frames;
}

struct PointRunOutcome {
    std::vector<TFrameRecord> records;
    std::vector<TAPTrackState> tracks;
    std::vector<std::string> messages, panels;
    Bitmap24 picture, untouched;
};

// How a drifting run is set up: tracking, the elasticity, a frame unchecked before the run,
// and whether messages are pumped at a pace (rarely) or every frame.
struct DriftCase {
    bool tracking = true;
    int elasticity = 2;
    int leftOut = -1;
    bool paced = false;
};

PointRunOutcome driftingPointRun(bool ahead, int threads, const DriftCase& c = {}) {
    RunFixture fx(driftingSeries());
    EXPECT_TRUE(fx.ws.ui.settings.Trackobject.Checked());
    fx.ws.ui.settings.Trackobject.SetChecked(c.tracking);
    fx.ws.ui.settings.predicttrack.SetChecked(true);
    fx.ws.ui.settings.Multipoint_Elasticity.SetValue(c.elasticity);
    for (const auto& [x, y] : NinePoints) fx.click(x, y);
    fs::resize_file(fx.ws.src.FileList[5], 200);   // a frame that fails to load
    if (c.leftOut >= 0) fx.ws.reg.FrameRecords[static_cast<size_t>(c.leftOut)].Excluded = true;
    fx.host.pumpsAtPace = c.paced;
    fx.ws.alignRun.ReadAheadAllowed = ahead;
#ifdef _OPENMP
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
#else
    (void)threads;
#endif
    fx.align();
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
    EXPECT_EQ(fx.ws.ProgStatus, 2);
    EXPECT_EQ(fx.ws.reg.APCount, 9);
    PointRunOutcome o;
    o.records = fx.ws.reg.FrameRecords;
    o.tracks = fx.ws.reg.APTrackStates;
    // The messages with the run's own folder taken out.
    const std::string folder = fx.dir.path().string();
    for (const auto& m : fx.host.messages) {
        std::string text = m.request.caption + "|" + m.request.text;
        for (size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "<folder>");
        o.messages.push_back(text);
    }
    for (const auto& p : fx.host.panels) o.panels.push_back(p.text);
    o.picture = fx.ws.Loaded_Image.Picture;
    o.untouched = fx.ws.UntouchedLoaded;
    return o;
}

void expectSameRun(const PointRunOutcome& a, const PointRunOutcome& b, const std::string& what) {
    ASSERT_EQ(a.records.size(), b.records.size()) << what;
    for (size_t f = 0; f < a.records.size(); ++f) {
        const TFrameRecord &x = a.records[f], &y = b.records[f];
        ASSERT_EQ(x.Blocks.size(), y.Blocks.size()) << what;
        EXPECT_EQ(std::memcmp(x.Blocks.data(), y.Blocks.data(), x.Blocks.size() * sizeof(TAPBlock)), 0)
            << what << ", frame " << f;
        EXPECT_EQ(x.FramePeak, y.FramePeak) << what << ", frame " << f;
        EXPECT_EQ(x.AlignDifference, y.AlignDifference) << what << ", frame " << f;
        EXPECT_EQ(x.Excluded, y.Excluded) << what << ", frame " << f;
    }
    ASSERT_EQ(a.tracks.size(), b.tracks.size()) << what;
    EXPECT_EQ(std::memcmp(a.tracks.data(), b.tracks.data(), a.tracks.size() * sizeof(TAPTrackState)), 0) << what;
    EXPECT_EQ(a.messages, b.messages) << what;
    EXPECT_EQ(a.panels, b.panels) << what;
    // The workspace ends with the last frame's pixels, however they were held on the way.
    EXPECT_TRUE(a.picture == b.picture) << what;
    EXPECT_TRUE(a.untouched == b.untouched) << what;
}

}  // namespace

// Frames decoded ahead on workers or each loaded as it is aligned, on one thread or eight:
// the same records, tracking and messages, with the tracking moving the boxes, the drift
// rule holding points and a frame that fails to load.
TEST(PointRun, FramesDecodedAheadGiveTheFrameByFrameRecordsOnAnyThreadCount) {
    const PointRunOutcome plain = driftingPointRun(false, 1);
    // The run followed the drift: the last frame's point 1 moved as the capture did.
    ASSERT_GE(plain.records.size(), 9u);
    EXPECT_EQ(plain.records[8].Blocks[1].ShiftX, 32);
    EXPECT_EQ(plain.records[8].Blocks[1].ShiftY, 8);
    EXPECT_TRUE(plain.records[5].Excluded);
    ASSERT_FALSE(plain.messages.empty());
    for (const auto& [ahead, threads] : std::vector<std::pair<bool, int>>{{true, 1}, {true, 8}, {false, 8}}) {
        const PointRunOutcome o = driftingPointRun(ahead, threads);
        const std::string what = std::string(ahead ? "ahead" : "frame by frame") + ", threads " + std::to_string(threads);
        expectSameRun(plain, o, what);
    }
}

// The grades of a frame run beside the next frames' shifts when frames are read ahead: the
// records, tracking, notices and the last picture equal those of the frame-by-frame run,
// with tracking on and off, points held by the drift rule (and all of them with elasticity
// 0), a frame left out, and the pixels held across frames (messages pumped rarely).
TEST(PointRun, GradesBesideTheNextFramesGiveTheFrameByFrameRun) {
    const std::vector<DriftCase> cases{
        {true, 2, 3, false}, {true, 2, 3, true}, {false, 2, -1, true}, {false, 3, 6, false}, {true, 0, -1, true},
    };
    for (const DriftCase& c : cases) {
        const std::string name = std::string(c.tracking ? "tracking" : "no tracking") + ", elasticity " +
                                 std::to_string(c.elasticity) + ", left out " + std::to_string(c.leftOut) +
                                 (c.paced ? ", paced" : "");
        SCOPED_TRACE(name);
        const PointRunOutcome plain = driftingPointRun(false, 1, c);
        if (c.leftOut >= 0) {
            EXPECT_TRUE(plain.records[static_cast<size_t>(c.leftOut)].Excluded);
            EXPECT_EQ(plain.records[static_cast<size_t>(c.leftOut)].Blocks[1].Difference, 0.0f);
        }
        // The right half strays by 5 on odd frames: held points where the elasticity is 2 or 3.
        EXPECT_EQ(plain.records[7].Blocks[9].ShiftX, plain.records[7].Blocks[1].ShiftX);
        for (int threads : {1, 8}) expectSameRun(plain, driftingPointRun(true, threads, c), name + ", ahead, threads " + std::to_string(threads));
    }
}

namespace {

// Left half moved by dx, right half by dx + extra[f]: point 2 on the right strays from point 1.
std::vector<Bitmap24> splitSeries(const std::vector<int>& extra) {
    std::vector<Bitmap24> frames;
    for (size_t f = 0; f < extra.size(); ++f) {
        const int dx = static_cast<int>(f % 3);
        const Bitmap24 left = noiseTexture(320, 240, dx, 0);
        const Bitmap24 right = noiseTexture(320, 240, dx + extra[f], 0);
        frames.push_back(halves(left, right));
    }
    return frames;
}

}  // namespace

TEST(PointRun, TheDriftRuleHoldsPointsThatStrayFromPointOneByMoreThanTheElasticity) {
    const std::vector<int> extra{0, 6, 0, 6, 5};
    const std::vector<Bitmap24> frames = splitSeries(extra);
    struct Case {
        int elasticity;
        std::vector<bool> held;   // per frame, point 2 takes point 1's shift
        bool notice;
    };
    const std::vector<Case> cases{
        {200, {false, false, false, false, false}, false},
        {6, {false, false, false, false, false}, false},
        {5, {false, true, false, true, false}, true},
        {0, {true, true, true, true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("elasticity " + std::to_string(c.elasticity));
        RunFixture fx(frames);
        fx.ws.ui.settings.Multipoint_Elasticity.SetValue(c.elasticity);
        fx.click(80, 120);
        fx.click(240, 120);
        fx.align();
        ASSERT_EQ(fx.ws.reg.APCount, 2);
        for (size_t f = 0; f < frames.size(); ++f) {
            const int dx = static_cast<int>(f % 3);
            EXPECT_EQ(fx.block(static_cast<int>(f), 1).ShiftX, dx) << f;
            EXPECT_EQ(fx.block(static_cast<int>(f), 2).ShiftX, c.held[f] ? dx : dx + extra[f]) << f;
        }
        bool shown = false;
        for (const auto& p : fx.host.panels) shown = shown || p.text == DriftLimitNotice;
        EXPECT_EQ(shown, c.notice);
        EXPECT_EQ(fx.ws.alignRun.DriftLimitActive, c.notice);
        // The last frame strays by 5: drawn red only where it was held with an elasticity above 0.
        ASSERT_EQ(fx.ws.alignRun.PointMarks.size(), 2u);
        EXPECT_FALSE(fx.ws.alignRun.PointMarks[1].Held);
    }
}

TEST(PointRun, AFrameThatLosesTheLockAtSeveralPointsAsksOnce) {
    std::vector<Bitmap24> frames = shiftedSeries();
    frames[2] = test::GreyBitmap(320, 240, 90);   // nothing like the reference
    RunFixture fx(frames);
    for (size_t k = 0; k < 4; ++k) fx.click(NinePoints[k].first, NinePoints[k].second);
    fx.host.deliversClicks = true;
    fx.ws.ui.settings.Ignoredefault.SetChecked(false);
    for (int k = 0; k < 4; ++k) fx.host.answer(mrIgnore);   // one for each point, were each to ask
    fx.align();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    int asked = 0;
    for (const auto& m : fx.host.messages) asked += m.request.caption == "Alignment ";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fx.ws.reg.FrameRecords[2].Excluded);
    EXPECT_FALSE(fx.ws.reg.FrameRecords[3].Excluded);
    EXPECT_EQ(fx.ws.alignRun.MisalignCount, 1);
}

TEST(PointRun, ZeroPaddingShrinksTheQualityBox) {
    struct Case {
        int pad, pixels;
    };
    for (const Case& c : {Case{0, 64 * 64}, Case{8, 48 * 48}, Case{20, 24 * 24}, Case{32, 0}, Case{40, 0}}) {
        SCOPED_TRACE("padding " + std::to_string(c.pad));
        RunFixture fx(shiftedSeries());
        fx.click(120, 120);
        fx.click(200, 120);
        fx.ws.reg.APZeroPadding[2] = c.pad;
        fx.align();
        ASSERT_EQ(fx.ws.ProgStatus, 2);
        for (size_t f = 0; f < Shifts.size(); ++f) {
            EXPECT_EQ(fx.block(static_cast<int>(f), 1).PixelCount, 64 * 64);
            EXPECT_EQ(fx.block(static_cast<int>(f), 2).PixelCount, c.pixels);
            EXPECT_TRUE(std::isfinite(fx.block(static_cast<int>(f), 2).Difference));
        }
    }
}

TEST(PointRun, ACancelledRunKeepsThePointsAndLeavesNoScratchFile) {
    RunFixture fx(shiftedSeries());
    for (size_t k = 0; k < 4; ++k) fx.click(NinePoints[k].first, NinePoints[k].second);
    fx.ws.reg.APZeroPadding[3] = 6;
    fx.ws.ui.points.Alignmentpoints_Sgrid.Cells[3][4] = "6";
    const auto before = fx.ws.ui.points.Alignmentpoints_Sgrid.Cells;
    fx.host.onProcessMessages = [&] {
        if (fx.ws.AligningFrames) fx.ws.CancelRequested = true;
    };
    fx.align();
    EXPECT_EQ(fx.gridPoints(), 4);
    EXPECT_EQ(fx.ws.reg.APCount, 5);
    EXPECT_EQ(fx.ws.ProgStatus, 1);
    EXPECT_FALSE(fx.ws.CancelRequested);
    EXPECT_FALSE(fs::exists(TempPointsPath(fx.ws)));
    const auto& after = fx.ws.ui.points.Alignmentpoints_Sgrid.Cells;
    for (size_t r = 1; r < before.size(); ++r)
        for (size_t c = 1; c < 5; ++c) EXPECT_EQ(after[r][c], before[r][c]) << r << "," << c;
    EXPECT_EQ(fx.ws.reg.APZeroPadding[3], 6);
}

TEST(PointRun, MultiSingleMultiRestoresThePointsWithTheirSizes) {
    RunFixture fx(shiftedSeries());
    fx.click(100, 100);
    fx.ws.ui.align.FFT_Group.SetItemIndex(0);
    fx.click(200, 120);
    fx.click(150, 180);
    auto& method = fx.ws.ui.align.Indirect_Alignmethod;
    const auto before = fx.ws.ui.points.Alignmentpoints_Sgrid.Cells;
    ASSERT_EQ(fx.gridPoints(), 3);

    method.SetItemIndex(0);
    EXPECT_EQ(fx.ws.reg.APCount, 1);
    EXPECT_FALSE(fx.ws.stack.MultiPointMode);
    EXPECT_EQ(fx.ws.alignRun.AlignMethodIndex, 0);
    EXPECT_FALSE(fx.ws.ui.pages.MultiAlign_Panel.Visible());

    method.SetItemIndex(1);
    EXPECT_TRUE(fx.ws.stack.MultiPointMode);
    EXPECT_EQ(fx.ws.alignRun.AlignMethodIndex, 1);
    EXPECT_EQ(fx.ws.reg.APCount, 4);
    const auto& after = fx.ws.ui.points.Alignmentpoints_Sgrid.Cells;
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 1; r < before.size(); ++r)
        for (size_t c = 1; c < 5; ++c) EXPECT_EQ(after[r][c], before[r][c]) << r << "," << c;
    EXPECT_EQ(fx.ws.reg.APFFTSizes[2], 32);
    EXPECT_EQ(fx.ws.reg.APPositions[3].X, 150);
}

TEST(PointRun, NoneZeroesEveryMainBoxShiftAndMovesTheSlidersToTheLastFrame) {
    RunFixture fx(shiftedSeries(), 1, false);
    fx.click(160, 120);
    fx.align();
    ASSERT_EQ(fx.block(1, 0).ShiftX, Shifts[1].dx);
    fx.ws.ui.align.Indirect_Alignmethod.SetItemIndex(2);
    for (size_t f = 0; f < Shifts.size(); ++f) {
        EXPECT_EQ(fx.block(static_cast<int>(f), 0).ShiftX, 0);
        EXPECT_EQ(fx.block(static_cast<int>(f), 0).ShiftY, 0);
    }
    EXPECT_EQ(fx.ws.ui.source.PreviewSlider.Position(), fx.ws.ui.source.PreviewSlider.Max());
    EXPECT_EQ(fx.ws.ui.stack.StackSlider.Position(), fx.ws.ui.source.PreviewSlider.Position());
}

TEST(PointRun, ScanFramesAlignsPointOneOnlyAndKeepsThePointsForTheNextRun) {
    RunFixture fx(shiftedSeries());
    for (size_t k = 0; k < 5; ++k) fx.click(NinePoints[k].first, NinePoints[k].second);
    fx.ws.ui.align.ScanFramesbutton.Click();
    ASSERT_TRUE(fx.ws.browse.ShiftExtentsKnown);
    const ShiftExtentsRect e = fx.ws.browse.ShiftExtents;
    EXPECT_EQ(e.MinX, -4);
    EXPECT_EQ(e.MaxX, 5);
    EXPECT_EQ(e.MinY, -3);
    EXPECT_EQ(e.MaxY, 5);
    EXPECT_EQ(fx.gridPoints(), 5);
    EXPECT_EQ(fx.ws.reg.APCount, 6);
    // The next run aligns all five.
    fx.align();
    EXPECT_EQ(fx.ws.reg.APCount, 5);
    EXPECT_EQ(fx.block(3, 5).ShiftX, Shifts[3].dx);
}

TEST(PointRun, SubPixelPlotCountsQuadrantsAndLeavesTheCentreLinesOut) {
    struct Case {
        float x, y;
        int quadrant;   // -1: counted in none
        int px, py;
    };
    const std::vector<Case> cases{{0.0f, 0.0f, -1, 100, 100}, {-0.3f, -0.2f, 0, 70, 80}, {-0.5f, 0.4f, 1, 50, 140},
                                  {0.25f, -0.5f, 2, 125, 50}, {0.45f, 0.45f, 3, 145, 145}, {0.0f, 0.4f, -1, 100, 140},
                                  {1.5f, 0.2f, 3, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const SubPixelPlot p = PlotSubPixelOffsets({{c.x, c.y}});
        int counted = 0;
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(p.Counts[static_cast<size_t>(q)], q == c.quadrant ? 1 : 0);
            counted += p.Counts[static_cast<size_t>(q)];
        }
        EXPECT_EQ(counted, c.quadrant < 0 ? 0 : 1);
        if (c.px >= 0) {
            EXPECT_EQ(p.Picture.pixel(c.px, c.py)[1], 0);
        }
    }
}

TEST(PointRun, SubPixelPlotIncludesTheLastFrame) {
    RunFixture fx(shiftedSeries(), 1, false);
    fx.click(160, 120);
    fx.align();
    const int last = fx.ws.ui.source.PreviewSlider.Max();
    ASSERT_EQ(last, static_cast<int>(Shifts.size()) - 1);
    for (auto& rec : fx.ws.reg.FrameRecords) rec.Blocks[0].SubX = rec.Blocks[0].SubY = 0;
    fx.ws.reg.FrameRecords[static_cast<size_t>(last)].Blocks[0].SubX = 0.3f;
    fx.ws.reg.FrameRecords[static_cast<size_t>(last)].Blocks[0].SubY = 0.3f;
    fx.ws.ui.stack.StackSlider.SetMax(last);
    fx.ws.ui.stack.SpTBXSpinEditItem1.SetValue(1);
    DrawSubPixelPlot(fx.ws);
    EXPECT_EQ(fx.ws.alignRun.SubPixelCounts[3], 1);
}
