// The optimizer on a synthetic capture with known sub-pixel shifts: the shifts it finds,
// the stack it gives, the frames it loads, the chart rows and the interlace fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "StackingTestFixture.h"
#include "support/TestSupport.h"
#include "registration/OptimizerRuns.h"
#include "registration/Stacking.h"
#include "sources/FrameBrowser.h"
#include "sources/SourceError.h"

namespace orbelune {
namespace {

constexpr int W = 128, H = 112;

struct TrueShift {
    double x, y;
};

// Spots of several sizes on a dark sky: the scene's value at (u, v).
double sceneValue(double u, double v) {
    struct Spot {
        double x, y, s, a;
    };
    static const std::vector<Spot> spots = [] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> px(34, 94), py(26, 86), ps(1.6, 4.0), pa(40, 140);
        std::vector<Spot> v;
        for (int i = 0; i < 40; ++i) v.push_back({px(rng), py(rng), ps(rng), pa(rng)});
        return v;
    }();
    double value = 18;
    for (const Spot& s : spots) {
        const double dx = u - s.x, dy = v - s.y;
        value += s.a * std::exp(-(dx * dx + dy * dy) / (2 * s.s * s.s));
    }
    return value;
}

// Pixel (x, y) shows the scene at (x - tx, y - ty), with a little noise of the frame's own.
Bitmap24 scene(double tx, double ty, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.5);
    Bitmap24 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto c = static_cast<uint8_t>(std::clamp(std::lround(sceneValue(x - tx, y - ty) + noise(rng)), 0L, 255L));
            b.setPixel(x, y, c, c, c);
        }
    return b;
}

std::vector<TrueShift> shifts(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-3.5, 3.5);
    std::vector<TrueShift> v{{0, 0}};
    while (static_cast<int>(v.size()) < n) v.push_back({d(rng), d(rng)});
    return v;
}

// Opens the frames, clicks the feature in the middle, aligns with a box of 64 and sets the
// limit at the last frame.
void alignAndLimit(test::SeriesFixture& fx, const std::vector<TrueShift>& t) {
    std::vector<Bitmap24> frames;
    for (size_t k = 0; k < t.size(); ++k) frames.push_back(scene(t[k].x, t[k].y, static_cast<unsigned>(k + 1)));
    fx.ws.ui.align.FFT_Group.SetItemIndex(1);
    fx.open(frames);
    ASSERT_TRUE(fx.ws.src.SourceLoaded);
    fx.ws.Loaded_Image.LastMouse = {64, 56, mbLeftButton};
    fx.ws.Loaded_Image.OnMouseDown();
    fx.ws.ui.align.AlignButton.Click();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    fx.ws.ui.source.PreviewSlider.SetPosition(static_cast<int>(t.size()) - 1);
    fx.ws.ui.stack.SetLimitButton.Click();
}

// The green stack plane after a drizzle stack.
T2d_Varray drizzleStack(test::SeriesFixture& fx) {
    fx.ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(2);
    fx.host.messages.clear();
    const StackingOutcome o = StackingRun(fx.ws);
    EXPECT_EQ(o.End, StackingEnd::Finished);
    return fx.ws.StackPlanes[1];
}

// The rms difference of a drizzle stack (twice the frame) from the scene itself over the
// middle, the stack pixel (X, Y) taken at the scene's (X / 2 + c, Y / 2 + c).
double rmsFromScene(const T2d_Varray& a, double c) {
    double sum = 0;
    int n = 0;
    for (int y = 50; y < 2 * H - 50; ++y)
        for (int x = 60; x < 2 * W - 60; ++x) {
            const double d = a(x, y) - sceneValue(x / 2.0 + c, y / 2.0 + c);
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / n);
}

// The frames shifted back by (sx, sy) each, bilinear, and averaged: the rms of that stack
// from the scene over the middle.
double shiftAndAddRms(const std::vector<Bitmap24>& frames, const std::vector<TrueShift>& by) {
    double sum = 0;
    int n = 0;
    for (int y = 25; y < H - 25; ++y)
        for (int x = 30; x < W - 30; ++x) {
            double v = 0;
            for (size_t k = 0; k < frames.size(); ++k) {
                const double u = x + by[k].x, w = y + by[k].y;
                const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(w));
                const double fx = u - x0, fy = w - y0;
                const auto g = [&](int a, int b) { return static_cast<double>(frames[k].pixel(a, b)[1]); };
                v += (1 - fy) * ((1 - fx) * g(x0, y0) + fx * g(x0 + 1, y0)) + fy * ((1 - fx) * g(x0, y0 + 1) + fx * g(x0 + 1, y0 + 1));
            }
            const double d = v / static_cast<double>(frames.size()) - sceneValue(x, y);
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / n);
}

}  // namespace

// The alignment's whole-pixel shifts are up to half a pixel off; the optimizer's shift with
// its sub-pixel part is closer for every frame, and its drizzle stack is closer to the stack
// of a capture that did not move.
TEST(OptimizerChain, SubPixelShiftsGiveAStackCloserToTheTruth) {
    const std::vector<TrueShift> t = shifts(12, 3);
    test::SeriesFixture fx;
    alignAndLimit(fx, t);
    double integerError = 0;
    std::vector<TrueShift> integerShifts, optimisedShifts;
    for (size_t k = 0; k < t.size(); ++k) {
        const TAPBlock& b = fx.ws.reg.FrameRecords[k].Blocks[0];
        integerError += std::hypot(b.ShiftX - t[k].x, b.ShiftY - t[k].y);
        integerShifts.push_back({static_cast<double>(b.ShiftX), static_cast<double>(b.ShiftY)});
    }
    const T2d_Varray integerStack = drizzleStack(fx);

    fx.ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(0);
    Call_optimize(fx.ws);
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "OPTIMIZE");
    double optimisedError = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        const TAPBlock& b = fx.ws.reg.FrameRecords[k].Blocks[0];
        const double e = std::hypot(b.ShiftX - b.SubX - t[k].x, b.ShiftY - b.SubY - t[k].y);
        EXPECT_LT(e, 0.35) << "frame " << k;   // the first ranked frame too: it is loaded
        optimisedError += e;
        optimisedShifts.push_back({b.ShiftX - b.SubX, b.ShiftY - b.SubY});
    }
    const T2d_Varray optimisedStack = drizzleStack(fx);

    // The frames stacked at each set of shifts, against the scene itself.
    std::vector<Bitmap24> frames;
    for (size_t k = 0; k < t.size(); ++k) frames.push_back(scene(t[k].x, t[k].y, static_cast<unsigned>(k + 1)));
    const double integerRms = shiftAndAddRms(frames, integerShifts), optimisedRms = shiftAndAddRms(frames, optimisedShifts);

    // The drizzle stack places each frame at the nearest half pixel of its sub-pixel shift;
    // both stacks are measured at the placement of a capture that did not move.
    test::SeriesFixture still;
    alignAndLimit(still, std::vector<TrueShift>(t.size(), TrueShift{0, 0}));
    const T2d_Varray stillStack = drizzleStack(still);
    double c = 0, best = 1e300;
    for (double k = -3.0; k <= 3.0; k += 0.125)
        if (const double r = rmsFromScene(stillStack, k); r < best) {
            best = r;
            c = k;
        }
    const double integerDrizzle = rmsFromScene(integerStack, c), optimisedDrizzle = rmsFromScene(optimisedStack, c);
    std::cout << "mean shift error: integer " << integerError / t.size() << " px, optimised "
              << optimisedError / t.size() << " px; shift-and-add rms from the scene: integer " << integerRms
              << ", optimised " << optimisedRms << "; drizzle stack rms from the scene: integer "
              << integerDrizzle << ", optimised " << optimisedDrizzle << " (a still capture " << best << ")\n";
    EXPECT_LT(optimisedError, 0.5 * integerError);
    EXPECT_LT(optimisedRms, integerRms);
    EXPECT_LT(optimisedDrizzle, integerDrizzle);
}

// With "Resampling" the search works in enlarged pixels: the first pass enlarges the
// alignment's shifts, later passes take the stored shifts as they stand, and the shift with
// its sub-pixel part is closer to the truth than the alignment's.
TEST(OptimizerChain, ResampledSearchWorksInEnlargedPixels) {
    const std::vector<TrueShift> t = shifts(8, 7);
    test::SeriesFixture fx;
    alignAndLimit(fx, t);
    Workspace& ws = fx.ws;
    ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(1);
    ASSERT_TRUE(ws.ui.stack.Resampled.Checked());
    const double f = ws.stack.ResampleFactor;
    ASSERT_EQ(f, 2.0);
    Call_optimize(ws);
    auto& recs = ws.reg.FrameRecords;
    double alignError = 0, error = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        const TAPBlock& b = recs[k].Blocks[0];
        alignError += std::hypot(b.AlignShiftX - t[k].x, b.AlignShiftY - t[k].y);
        const double x = (b.ShiftX - b.SubX) / f, y = (b.ShiftY - b.SubY) / f;
        EXPECT_NEAR(x, t[k].x, 0.2) << "frame " << k;
        EXPECT_NEAR(y, t[k].y, 0.2) << "frame " << k;
        error += std::hypot(x - t[k].x, y - t[k].y);
    }
    EXPECT_LT(error, 0.25 * alignError);
    EXPECT_EQ(ws.src.ImageWidth, W);   // the frame's size again after the search

    // The resample stack at the enlarged shifts, against the stack at the alignment's shifts
    // enlarged, both against the resample stack of a capture that did not move.
    const auto resampleStack = [](test::SeriesFixture& s) {
        s.ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(1);
        EXPECT_EQ(StackingRun(s.ws).End, StackingEnd::Finished);
        return std::make_pair(s.ws.StackPlanes[1], s.ws.StackWeightPlane);
    };
    const auto optimisedStack = resampleStack(fx);
    std::vector<TAPBlock> optimised;
    for (auto& r : recs) {
        optimised.push_back(r.Blocks[0]);
        r.Blocks[0].ShiftX = 2 * r.Blocks[0].AlignShiftX;
        r.Blocks[0].ShiftY = 2 * r.Blocks[0].AlignShiftY;
    }
    const auto integerStack = resampleStack(fx);
    for (size_t k = 0; k < recs.size(); ++k) recs[k].Blocks[0] = optimised[k];
    test::SeriesFixture still;
    alignAndLimit(still, std::vector<TrueShift>(t.size(), TrueShift{0, 0}));
    const auto stillStack = resampleStack(still);
    const auto rms = [&](const std::pair<T2d_Varray, T2d_Varray>& a) {
        double sum = 0;
        int n = 0;
        for (int y = 60; y < 2 * H - 60; ++y)
            for (int x = 70; x < 2 * W - 70; ++x) {
                const double d = a.first(x, y) / a.second(x, y) - stillStack.first(x, y) / stillStack.second(x, y);
                sum += d * d;
                ++n;
            }
        return std::sqrt(sum / n);
    };
    const double integerRms = rms(integerStack), optimisedRms = rms(optimisedStack);
    std::cout << "resampled search, mean shift error: alignment " << alignError / t.size() << " px, optimised "
              << error / t.size() << " px; resample stack rms from a still capture's: integer " << integerRms
              << ", optimised " << optimisedRms << "\n";
    EXPECT_LT(optimisedRms, integerRms);

    // Another pass starts from the enlarged shifts: they move by a pixel at most.
    std::vector<TAPBlock> before;
    for (auto& r : recs) {
        before.push_back(r.Blocks[0]);
        r.OptimizerGain = 90;
    }
    Run_Optimizer(ws);
    for (size_t k = 0; k < t.size(); ++k) {
        EXPECT_LE(std::abs(recs[k].Blocks[0].ShiftX - before[k].ShiftX), 1) << "frame " << k;
        EXPECT_LE(std::abs(recs[k].Blocks[0].ShiftY - before[k].ShiftY), 1) << "frame " << k;
    }
}

// A V5 pass names at each update the frame at the slider and, from the second update on,
// the frames per second since the update before.
TEST(OptimizerChain, V5PassShowsTheFrameAndTheFramesPerSecond) {
    const std::vector<TrueShift> t = shifts(4, 13);
    test::SeriesFixture fx;
    alignAndLimit(fx, t);
    Workspace& ws = fx.ws;
    for (auto& r : ws.reg.FrameRecords) r.OptimizerGain = 90;
    auto& slider = ws.ui.source.AlignSlider;
    slider.SetPosition(2);
    fx.host.clock = Host::Clock::time_point{};
    fx.host.onProcessMessages = [&] { *fx.host.clock += std::chrono::milliseconds(250); };
    fx.host.statusHistory.clear();
    NewRun_Optimizer(ws);
    std::vector<std::string> texts;
    for (const auto& [field, text] : fx.host.statusHistory)
        if (field == 2 && text.rfind("Processing frame ", 0) == 0) texts.push_back(text);
    ASSERT_EQ(texts.size(), 4u);
    const auto frameText = [&](int p) {
        return "Processing frame " + std::to_string(ws.reg.Ranking[static_cast<size_t>(p)].Frame + 1);
    };
    EXPECT_EQ(texts[0], frameText(2));   // the slider before the pass
    for (size_t k = 1; k < texts.size(); ++k) {
        const std::string head = frameText(static_cast<int>(k) - 1) + " Fps ";
        ASSERT_EQ(texts[k].rfind(head, 0), 0u) << texts[k];
        const double fps = std::stod(texts[k].substr(head.size()));
        EXPECT_GT(fps, 0.0) << texts[k];
        EXPECT_LE(fps, 4.0) << texts[k];   // one frame each update, at least 250 ms apart
    }
}

// A run loads every frame it works on, maps the chart rows by frame, leaves settled frames
// alone and searches both interlace fields on the frame as loaded.
TEST(OptimizerChain, RunLoadsChartsAndSkips) {
    const std::vector<TrueShift> t = shifts(8, 9);
    test::SeriesFixture fx;
    alignAndLimit(fx, t);
    Workspace& ws = fx.ws;
    auto& recs = ws.reg.FrameRecords;
    const auto& ranking = ws.reg.Ranking;

    // Settled: a frame whose last improvement is at the threshold is not worked on.
    const int settled = ranking[3].Frame;
    ws.ui.stack.OptimizeSpin.SetValue(5);
    for (int p = 0; p < 8; ++p) {
        TAPBlock& b = recs[ranking[p].Frame].Blocks[0];
        b.ShiftX = b.AlignShiftX;
        b.ShiftY = b.AlignShiftY;
        b.Difference = DifferenceReset;
        recs[ranking[p].Frame].OptimizerGain = 90;
    }
    recs[settled].OptimizerGain = 5;
    // The chart leaves out an excluded frame and the frames below the quality limit.
    const int excluded = ranking[1].Frame;
    recs[excluded].Excluded = true;
    const float q0 = ranking[0].Quality;
    ws.selection.OptQualityLimit = static_cast<float>(ranking[5].Quality / (1e-6 + q0)) + 1e-3f;
    // The slider already stands at the first position, with another frame shown.
    ws.ui.source.AlignSlider.SetPosition(0);
    ws.ui.source.PreviewSlider.SetPosition(ranking[6].Frame);
    Run_Optimizer(ws);

    EXPECT_EQ(recs[settled].Blocks[0].Difference, DifferenceReset);
    EXPECT_EQ(recs[excluded].Blocks[0].Difference, DifferenceReset);
    const TAPBlock& first = recs[ranking[0].Frame].Blocks[0];
    EXPECT_NEAR(first.ShiftX - first.SubX, t[ranking[0].Frame].x, 0.35);
    EXPECT_NEAR(first.ShiftY - first.SubY, t[ranking[0].Frame].y, 0.35);

    const auto& rows = ws.ui.stack.Optimizer_chart.SeriesNamed("Series4").points;
    std::vector<int> chartFrames;
    for (int p = 0; p < 8; ++p)
        if (!recs[ranking[p].Frame].Excluded && ranking[p].Quality / (1e-6 + q0) >= ws.selection.OptQualityLimit - 1e-4)
            chartFrames.push_back(ranking[p].Frame);
    ASSERT_EQ(rows.size(), chartFrames.size());
    ASSERT_LT(chartFrames.size(), 6u);
    for (size_t r = 0; r < rows.size(); ++r) {
        const float d = recs[chartFrames[r]].Blocks[0].Difference;
        EXPECT_EQ(rows[r].second, d == DifferenceReset ? 0.0 : d) << "row " << r;
    }
    EXPECT_EQ(ws.WorkStage, 5);
    EXPECT_EQ(ws.MaxTabPage, 2);
    EXPECT_FALSE(ws.Optimizing);
    EXPECT_NEAR(ws.reg.MeanDifference, [&] {
        double s = 0;
        for (int p = 0; p < 8; ++p) s += recs[ranking[p].Frame].Blocks[0].Difference;
        return s / 1000;
    }(), 1e-6 * ws.reg.MeanDifference);

    // Interlaced: the second field is searched on the frame as loaded, not on the first
    // field's interpolation.
    ws.ui.settings.interlaced.SetChecked(true);
    for (auto& r : recs) r.Excluded = true;
    const int p = 2, frame = ranking[p].Frame;
    recs[frame].Excluded = false;
    recs[frame].OptimizerGain = 90;
    const TFrameRecord before = recs[frame];
    Run_Optimizer(ws);
    const TFrameRecord run = recs[frame];
    recs[frame] = before;
    ws.ui.source.AlignSlider.SetPosition(p);
    AlignSliderChange(ws);
    ws.regState.InterlaceField = 1;
    Optimize_Frame(ws, frame);
    const TAPBlock& alone = recs[frame].Blocks[0];
    EXPECT_EQ(run.Blocks[0].ShiftX, alone.ShiftX);
    EXPECT_EQ(run.Blocks[0].ShiftY, alone.ShiftY);
    EXPECT_EQ(run.Blocks[0].Difference, alone.Difference);
    EXPECT_EQ(run.Blocks[0].SubX, alone.SubX);
    EXPECT_EQ(run.Blocks[0].SubY, alone.SubY);
    EXPECT_NE(run.FieldBlock.Difference, before.FieldBlock.Difference);   // field 0 searched too
}

}  // namespace orbelune

namespace orbelune {

// Every point of a frame on its own box (less its zero padding), from a stored -1.0; the
// FFT unit keeps its size and block 0 ends as block 1.
TEST(OptimizerChain, PointSearchOfOneFrame) {
    ScriptedHost host;
    Workspace ws(host);
    const TrueShift t{2.3, -1.4};
    ws.regState.Filtered_Reference_Image = scene(0, 0, 1);
    ws.Loaded_Image.Picture = scene(t.x, t.y, 2);
    ws.src.FrameWidth = W;
    ws.src.FrameHeight = H;
    ws.regState.fft.FFTSize = 128;
    ws.reg.APCount = 2;
    ResizeFrameTables(ws.reg, 1);
    const int sizes[3] = {0, 64, 64}, padding[3] = {0, 0, 4};
    const APPoint at[3] = {{0, 0}, {64, 56}, {60, 50}};
    for (int k = 1; k <= 2; ++k) {
        ws.reg.APPositions[k] = at[k];
        ws.reg.APFFTSizes[k] = sizes[k];
        ws.reg.APZeroPadding[k] = padding[k];
        TAPBlock& b = ws.reg.FrameRecords[0].Blocks[k];
        b.ShiftX = 2;
        b.ShiftY = -1;
        b.Difference = -1.0f;
    }
    ws.reg.FrameRecords[0].OptimizerGain = 90;
    Optimize_FrameAlignpoints(ws, 0);
    const TFrameRecord& r = ws.reg.FrameRecords[0];
    for (int k = 1; k <= 2; ++k) {
        const TAPBlock& b = r.Blocks[k];
        EXPECT_NEAR(b.ShiftX - b.SubX, t.x, 0.35) << k;
        EXPECT_NEAR(b.ShiftY - b.SubY, t.y, 0.35) << k;
        EXPECT_NE(b.Difference, -1.0f);
        // The cells whose reference and frame pixels (at the stored shift 2, -1) both lie in the frame.
        const int P = sizes[k] / 2 - padding[k] + 25;
        const auto in = [](int v, int n) { return v >= 0 && v < n; };
        int filled = 0;
        for (int y = -P; y <= P; ++y)
            for (int x = -P; x <= P; ++x)
                filled += in(at[k].X + x, W) && in(at[k].Y + y, H) && in(at[k].X + x + 2, W) && in(at[k].Y + y - 1, H);
        EXPECT_EQ(b.PixelCount, filled) << k;
    }
    EXPECT_EQ(std::memcmp(&r.Blocks[0], &r.Blocks[1], sizeof(TAPBlock)), 0);
    EXPECT_EQ(ws.regState.fft.FFTSize, 128);
}

}  // namespace orbelune

namespace orbelune {
namespace {

// The capture aligned on one box, then three points of a 32 box over its spots, each block
// at the alignment's whole-pixel shift and not measured (-1.0).
void alignWithThreePoints(test::SeriesFixture& fx, const std::vector<TrueShift>& shifts) {
    alignAndLimit(fx, shifts);
    RegistrationTables& t = fx.ws.reg;
    t.APCount = 3;
    ResizeFrameBlocks(t, 3);
    const APPoint at[4] = {{0, 0}, {64, 56}, {50, 42}, {78, 68}};
    for (int k = 1; k <= 3; ++k) {
        t.APPositions[k] = at[k];
        t.APFFTSizes[k] = 32;
        t.APZeroPadding[k] = 0;
        t.APEnabled[k] = true;
    }
    for (TFrameRecord& r : t.FrameRecords)
        for (int k = 1; k <= 3; ++k) {
            TAPBlock& b = r.Blocks[static_cast<size_t>(k)];
            b.ShiftX = b.AlignShiftX = r.Blocks[0].AlignShiftX;
            b.ShiftY = b.AlignShiftY = r.Blocks[0].AlignShiftY;
            b.Difference = -1.0f;
        }
    for (TFrameRecord& r : t.FrameRecords) r.OptimizerGain = 90;
}

// "Resampling" ticked; its factor.
double tickResampling(Workspace& ws) {
    ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(1);
    EXPECT_TRUE(ws.ui.stack.Resampled.Checked());
    return ws.stack.ResampleFactor;
}

void expectSameRecords(const std::vector<TFrameRecord>& a, const std::vector<TFrameRecord>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t f = 0; f < a.size(); ++f) {
        ASSERT_EQ(a[f].Blocks.size(), b[f].Blocks.size()) << what;
        for (size_t k = 0; k < a[f].Blocks.size(); ++k)
            EXPECT_EQ(std::memcmp(&a[f].Blocks[k], &b[f].Blocks[k], sizeof(TAPBlock)), 0)
                << what << ": frame " << f << " block " << k;
        EXPECT_EQ(std::memcmp(&a[f].FieldBlock, &b[f].FieldBlock, sizeof(TAPBlock)), 0) << what << ": frame " << f;
        EXPECT_EQ(std::memcmp(&a[f].OptimizerGain, &b[f].OptimizerGain, sizeof(float)), 0) << what << ": frame " << f;
    }
}

}  // namespace

// With "Resampling" the point search works in enlarged pixels: the first pass enlarges each
// point's stored shift and finds the shift with its sub-pixel part at every point; a second
// pass starts from the enlarged shifts as they stand.
TEST(OptimizerChain, ResampledPointSearchWorksInEnlargedPixels) {
    // The diamond search, and a full search of radius 1 whose enlarged radius 2 reaches the
    // truth only from the enlarged shifts.
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "diamond search" : "full search");
        const std::vector<TrueShift> t = shifts(6, 11);
        test::SeriesFixture fx;
        alignWithThreePoints(fx, t);
        fx.ws.ui.settings.FastOptim.SetChecked(fast);
        fx.ws.ui.settings.SearchArea.SetValue(1);
        Workspace& ws = fx.ws;
        const double f = tickResampling(ws);
        ASSERT_EQ(f, 2.0);
        ASSERT_EQ(ws.alignRun.OptimizerPassCount, 0);
        NewRun_Optimizer(ws);
        auto& recs = ws.reg.FrameRecords;
        double worst = 0, sum = 0, alignSum = 0;
        for (size_t i = 0; i < t.size(); ++i)
            for (int k = 1; k <= 3; ++k) {
                const TAPBlock& b = recs[i].Blocks[static_cast<size_t>(k)];
                const double e = std::hypot(b.ShiftX - b.SubX - f * t[i].x, b.ShiftY - b.SubY - f * t[i].y);
                EXPECT_LT(e, 0.35) << "frame " << i << " point " << k;
                worst = std::max(worst, e);
                sum += e;
                const TAPBlock& a = recs[i].Blocks[static_cast<size_t>(k)];
                alignSum += f * std::hypot(a.AlignShiftX - t[i].x, a.AlignShiftY - t[i].y);
            }
        const double n = 3.0 * static_cast<double>(t.size());
        std::cout << "resampled point search, error in enlarged px: alignment mean " << alignSum / n << ", optimised mean "
                  << sum / n << ", largest " << worst << "\n";
        EXPECT_LT(sum / n, 0.2);
        EXPECT_LT(sum, 0.35 * alignSum);
        EXPECT_EQ(std::memcmp(&recs[0].Blocks[0], &recs[0].Blocks[1], sizeof(TAPBlock)), 0);
        EXPECT_EQ(ws.src.ImageWidth, W);
        EXPECT_FALSE(ws.alignRun.OptimizerPointShiftsInFramePixels);

        // The second pass of a driver: the shifts move by an enlarged pixel at most.
        ++ws.alignRun.OptimizerPassCount;
        const std::vector<TFrameRecord> before = recs;
        for (TFrameRecord& r : recs) r.OptimizerGain = 90;
        NewRun_Optimizer(ws);
        for (size_t i = 0; i < t.size(); ++i)
            for (int k = 1; k <= 3; ++k) {
                const TAPBlock& a = before[i].Blocks[static_cast<size_t>(k)];
                const TAPBlock& b = recs[i].Blocks[static_cast<size_t>(k)];
                EXPECT_LE(std::abs(b.ShiftX - a.ShiftX), 1) << "frame " << i << " point " << k;
                EXPECT_LE(std::abs(b.ShiftY - a.ShiftY), 1) << "frame " << i << " point " << k;
            }

        // A new alignment puts the point shifts back into frame pixels.
        ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(0);
        Alignallframes(ws);
        EXPECT_TRUE(ws.alignRun.OptimizerPointShiftsInFramePixels);
    }
}

#ifdef _OPENMP
// The points of a frame are searched at once and candidates of one search too: one thread
// and eight give the same records bit for bit.
TEST(OptimizerChain, OneThreadAndEightThreadsGiveTheSameRecords) {
    const std::vector<TrueShift> t = shifts(5, 17);
    test::SeriesFixture fx;
    alignWithThreePoints(fx, t);
    Workspace& ws = fx.ws;
    const std::vector<TFrameRecord> aligned = ws.reg.FrameRecords;
    struct Case {
        const char* name;
        bool points, resampled, fast, interlaced;
    };
    const Case cases[] = {
        {"one box", false, false, true, false},
        {"one box, full search", false, false, false, false},
        {"one box, resampled", false, true, true, false},
        {"points", true, false, true, false},
        {"points, full search", true, false, false, false},
        {"points, resampled", true, true, true, false},
        {"points, interlaced", true, false, true, true},
    };
    for (const Case& c : cases) {
        ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(c.resampled ? 1 : 0);
        ASSERT_EQ(ws.ui.stack.Resampled.Checked(), c.resampled) << c.name;
        ws.ui.settings.FastOptim.SetChecked(c.fast);
        ws.ui.settings.interlaced.SetChecked(c.interlaced);
        const auto run = [&](int threads) {
            ws.reg.FrameRecords = aligned;
            ws.alignRun.OptimizerPassCount = 0;
            ws.alignRun.OptimizerShiftsInFramePixels = ws.alignRun.OptimizerPointShiftsInFramePixels = true;
            const test::ScopedOmpThreads team(threads);
            // Two passes: the second starts from the first's records.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass > 0)
                    for (TFrameRecord& r : ws.reg.FrameRecords) r.OptimizerGain = 90;
                if (c.points)
                    NewRun_Optimizer(ws);
                else
                    Run_Optimizer(ws);
                ++ws.alignRun.OptimizerPassCount;
            }
            return ws.reg.FrameRecords;
        };
        const std::vector<TFrameRecord> one = run(1), eight = run(8);
        expectSameRecords(one, eight, c.name);
        // The search moved the records.
        EXPECT_NE(one[1].Blocks[c.points ? 2 : 0].Difference, aligned[1].Blocks[c.points ? 2 : 0].Difference) << c.name;
    }
}
#endif

// The frames of a pass decoded ahead give what the pass gives loading them one by one: the
// records, the frame left in the workspace and the slider, on one thread and eight, with a
// settled frame and excluded ones passed over (one left out during the pass), interlaced,
// filtered, pre-filtered, and with a frame that can no longer be read.
TEST(OptimizerChain, FramesDecodedAheadGiveTheRecordsOfFramesLoadedOneByOne) {
    const std::vector<TrueShift> t = shifts(9, 23);
    test::SeriesFixture fx;
    alignWithThreePoints(fx, t);
    Workspace& ws = fx.ws;
    const std::vector<TFrameRecord> aligned = ws.reg.FrameRecords;
    const auto& ranking = ws.reg.Ranking;
    ws.ui.stack.OptimizeSpin.SetValue(5);
    // Moves of the slider that reached its handlers (a load from the slider).
    int sliderLoads = 0;
    ws.ui.source.AlignSlider.OnChange.connect([&] { ++sliderLoads; });
    struct Case {
        const char* name;
        bool points, passOver, interlaced, filtered, prefiltered, unreadable;
    };
    const Case cases[] = {
        {"one box", false, false, false, false, false, false},
        {"one box, settled and excluded frames", false, true, false, false, false, false},
        {"one box, interlaced", false, false, true, false, false, false},
        {"one box, filtered", false, false, false, true, false, false},
        {"one box, pre-filtered", false, false, false, false, true, false},
        {"one box, unreadable frame", false, false, false, false, false, true},
        {"points", true, false, false, false, false, false},
        {"points, settled and excluded frames", true, true, false, false, false, false},
        {"points, interlaced", true, false, true, false, false, false},
        {"points, filtered", true, false, false, true, false, false},
        {"points, pre-filtered", true, false, false, false, true, false},
        {"points, unreadable frame", true, false, false, false, false, true},
    };
    const std::string unreadable = fx.files[static_cast<size_t>(ranking[6].Frame)];
    const std::string kept = [&] {
        std::ifstream in(unreadable, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Outcome {
        std::vector<TFrameRecord> records;
        Bitmap24 loaded, untouched;
        int slider = 0;
        bool threw = false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws.ui.settings.interlaced.SetChecked(c.interlaced);
        ws.ui.stack.Filteralignment.SetChecked(c.filtered);
        ws.ui.filter.PreBlur.SetChecked(c.prefiltered);
        ws.ui.filter.BlurSpin.SetValue(2);
        ws.ui.filter.PreStretch.SetChecked(c.prefiltered);
        ws.ui.filter.StretchLo.SetValue(20);
        {
            std::ofstream out(unreadable, std::ios::binary | std::ios::trunc);
            out << (c.unreadable ? kept.substr(0, 60) : kept);
        }
        const auto run = [&](bool ahead, int threads) {
            ws.reg.FrameRecords = aligned;
            if (c.passOver) {
                ws.reg.FrameRecords[static_cast<size_t>(ranking[2].Frame)].OptimizerGain = 5;
                ws.reg.FrameRecords[static_cast<size_t>(ranking[4].Frame)].Excluded = true;
                // Left out while the pass runs, after its frame was read ahead.
                fx.host.onProcessMessages = [&] {
                    ws.reg.FrameRecords[static_cast<size_t>(ranking[5].Frame)].Excluded = true;
                };
            }
            ws.alignRun.ReadAheadAllowed = ahead;
            ws.alignRun.OptimizerPassCount = 0;
            ws.ui.source.AlignSlider.SetPosition(3);
            sliderLoads = 0;
            Outcome o;
            try {
                const test::ScopedOmpThreads on(threads);
                if (c.points)
                    NewRun_Optimizer(ws);
                else
                    Run_Optimizer(ws);
            } catch (const SourceError&) {
                o.threw = true;
            }
            fx.host.onProcessMessages = nullptr;
            // Read ahead, the slider moves without loading from its handler.
            EXPECT_EQ(sliderLoads == 0, ahead) << sliderLoads;
            ws.alignRun.ReadAheadAllowed = true;
            o.records = ws.reg.FrameRecords;
            o.loaded = ws.Loaded_Image.Picture;
            o.untouched = ws.UntouchedLoaded;
            o.slider = ws.ui.source.AlignSlider.Position();
            return o;
        };
        const Outcome serial = run(false, 1);
        EXPECT_EQ(serial.threw, c.unreadable);
        for (const int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            const Outcome ahead = run(true, threads);
            expectSameRecords(serial.records, ahead.records, c.name);
            EXPECT_EQ(ahead.threw, serial.threw);
            EXPECT_EQ(ahead.slider, serial.slider);
            ASSERT_EQ(ahead.loaded.width(), serial.loaded.width());
            ASSERT_EQ(ahead.loaded.height(), serial.loaded.height());
            EXPECT_TRUE(ahead.loaded == serial.loaded);
            EXPECT_TRUE(ahead.untouched == serial.untouched);
        }
        if (c.prefiltered) {
            EXPECT_FALSE(serial.untouched.empty() || serial.untouched == serial.loaded);
        }
        // The pass searched frames.
        const int first = ranking[0].Frame;
        EXPECT_NE(std::memcmp(&serial.records[static_cast<size_t>(first)].Blocks[0],
                              &aligned[static_cast<size_t>(first)].Blocks[0], sizeof(TAPBlock)),
                  0);
    }
}

}  // namespace orbelune
