#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "model/FrameRecords.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignFrame.h"
#include "registration/AlignRun.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/BmpReader.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

Bitmap24 greyBitmap(int w, int h, const std::vector<double>& v) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto g = static_cast<uint8_t>(std::clamp<long long>(Round(v[y * w + x]), 0, 255));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

// A smooth texture of period 64 showing the pattern at (x - dx, y - dy) for fractional shifts.
Bitmap24 smoothTexture(int w, int h, double dx, double dy) {
    struct Wave { int fx, fy; double amplitude, phase; };
    static const Wave waves[] = {{3, 1, 40, 0.0}, {1, -2, 30, 1.0}, {5, 4, 25, 2.0}, {-2, 6, 15, 0.5}};
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 128;
            for (const auto& k : waves)
                s += k.amplitude * std::sin(2 * std::numbers::pi * (k.fx * (x - dx) + k.fy * (y - dy)) / 64 + k.phase);
            v[y * w + x] = s;
        }
    return greyBitmap(w, h, v);
}

// One frame aligned on a reference with the main box, as AlignFrameTest does it.
struct OneBox {
    ScriptedHost host;
    Workspace ws{host};

    OneBox(const Bitmap24& reference, int n, int cx, int cy) {
        ws.src.FrameWidth = ws.src.ImageWidth = reference.width();
        ws.src.FrameHeight = ws.src.ImageHeight = reference.height();
        ws.src.SourceLoaded = true;
        SetFFTSize(ws, n);
        BuildFFTFilterMask(ws.regState.fft, 12);
        ResizeFrameTables(ws.reg, 4);
        auto& rs = ws.regState;
        rs.AlignCentreX = cx;
        rs.AlignCentreY = cy;
        rs.AlignBoxLeft = cx - n / 2;
        rs.AlignBoxTop = cy - n / 2;
        ws.Loaded_Image.Picture = reference;
        CalculateReferenceFFT(ws);
        ws.ui.settings.Trackobject.SetChecked(false);
    }
    IntPoint align(const Bitmap24& frame) {
        ws.Loaded_Image.Picture = frame;
        ws.regState.CurrentFrame = 0;
        AlignFrame(ws);
        const auto& b = ws.reg.FrameRecords[0].Blocks[0];
        return {b.ShiftX, b.ShiftY};
    }
};

}  // namespace

// The correlation peak sits on whole pixels. A shift of exactly half a pixel puts two
// equal peaks on its neighbours (rounding of the 8-bit pixels decides between them), so
// the result is either neighbour; shifts a quarter off a whole pixel go to the nearest.
TEST(AlignAccuracy, FractionalShiftsComeBackAsANeighbouringWholePixel) {
    struct Case { double dx, dy; };
    const Case half[] = {{0.5, 0}, {0, -0.5}, {2.5, -3.5}, {-4.5, 1.5}, {-0.5, 0.5}, {7.5, 6.5}};
    OneBox fx(smoothTexture(160, 160, 0, 0), 64, 80, 80);
    for (const auto& c : half) {
        const IntPoint s = fx.align(smoothTexture(160, 160, c.dx, c.dy));
        EXPECT_TRUE(s.X == std::floor(c.dx) || s.X == std::ceil(c.dx)) << c.dx << "," << c.dy << " -> " << s.X;
        EXPECT_TRUE(s.Y == std::floor(c.dy) || s.Y == std::ceil(c.dy)) << c.dx << "," << c.dy << " -> " << s.Y;
    }
    const Case quarter[] = {{0.25, 0.75}, {-1.25, 2.75}, {3.75, -5.25}};
    for (const auto& c : quarter) {
        const IntPoint s = fx.align(smoothTexture(160, 160, c.dx, c.dy));
        EXPECT_EQ(s.X, Round(c.dx)) << c.dx;
        EXPECT_EQ(s.Y, Round(c.dy)) << c.dy;
    }
}

namespace {

struct Shift { int dx, dy; };

constexpr int W = 256, H = 192, Box = 128;

// A textured bright disc (radius 30, inside the box at every shift even after the blur) centred at (cx, cy) on black.
std::vector<double> discPlane(int cx, int cy) {
    std::vector<double> v(static_cast<size_t>(W) * H, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = x - cx, t = y - cy, r = std::hypot(u, t);
            if (r > 30) continue;
            const double limb = std::sqrt(1 - (r / 30) * (r / 30));
            const double bands = 30 * std::sin(t * 0.55) + 20 * std::sin((u + 0.6 * t) * 0.9) +
                                 15 * std::cos(u * 1.3 - t * 0.4);
            const double spot = 60 * std::exp(-((u - 7) * (u - 7) + (t + 5) * (t + 5)) / 8.0);
            v[y * W + x] = 90 + 60 * limb + bands + spot;
        }
    return v;
}

std::vector<double> gaussianBlur(const std::vector<double>& in, double sigma) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
    for (auto& e : k) e /= sum;
    std::vector<double> tmp(in.size()), out(in.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * in[y * W + std::clamp(x + i, 0, W - 1)];
            tmp[y * W + x] = s;
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[std::clamp(y + i, 0, H - 1) * W + x];
            out[y * W + x] = s;
        }
    return out;
}

std::vector<Shift> discShifts() {
    return {{0, 0}, {3, -2}, {-5, 4}, {7, 1}, {-2, -7}, {1, 6}, {-8, -3}, {4, 8}, {9, -6}, {-6, 9}, {2, 2}, {-1, -9}, {10, 3}};
}

// Blurred (sigma 3) noisy (sigma 6 grey levels, fixed seed) frames of the disc.
std::vector<Bitmap24> discSeries() {
    std::mt19937 rng(20240601);
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<Bitmap24> frames;
    for (const Shift s : discShifts()) {
        std::vector<double> v = gaussianBlur(discPlane(W / 2 + s.dx, H / 2 + s.dy), 3.0);
        for (auto& e : v) e += noise(rng);
        frames.push_back(greyBitmap(W, H, v));
    }
    return frames;
}

struct SeriesRun {
    ScriptedHost host;
    Workspace ws{host};
    test::TempDir dir;

    SeriesRun() {
        test::UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        host.onProcessMessages = [this] {
            if (ws.work.AwaitingFeatureClick) ws.CancelRequested = true;
        };
    }

    void open(const std::vector<Bitmap24>& frames) {
        ws.ui.align.FFT_Group.SetItemIndex(2);   // 128 box
        test::OpenBmpSeries(ws, host, dir.path(), frames, "disc");
    }

    // Errors of the run: the number of frames off and the largest error in either axis.
    struct Errors { int misaligned = 0, largest = 0; };
    Errors align(double radius) {
        ws.Loaded_Image.LastMouse = {W / 2, H / 2, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
        EXPECT_TRUE(ws.regState.FeatureSelected);
        if (radius > 0) {
            for (int i = 0; i < 20; ++i) host.answer(mrIgnore);   // lock-loss dialogs: keep going
            ScopedFlag user(ws.regState.FFTFilterUserInput, true);
            ws.ui.align.FFTFilterspin.SetValue(radius);
        }
        ws.ui.align.AlignButton.Click();
        EXPECT_EQ(ws.ProgStatus, 2);
        Errors e;
        const auto shifts = discShifts();
        for (size_t k = 0; k < shifts.size(); ++k) {
            const auto& b = ws.reg.FrameRecords[k].Blocks[0];
            const int err = std::max(std::abs(b.ShiftX - shifts[k].dx), std::abs(b.ShiftY - shifts[k].dy));
            e.misaligned += err != 0;
            e.largest = std::max(e.largest, err);
        }
        return e;
    }
};

}  // namespace

TEST(AlignAccuracy, BlurredNoisyDiscSeriesAlignsWithTheAutomaticMask) {
    SeriesRun run;
    run.open(discSeries());
    ASSERT_EQ(run.ws.ui.source.PreviewSlider.Max(), 12);
    const SeriesRun::Errors e = run.align(0);
    EXPECT_EQ(e.misaligned, 0) << "automatic radius " << run.ws.ui.align.FFTFilterspin.Value();
    EXPECT_EQ(e.largest, 0);
    EXPECT_TRUE(run.host.messages.empty());
}

// Without the low-pass mask (the largest radius, 80, leaves only the corners of the 128
// box out) the noise moves several frames by a pixel and loses the lock once; small radii
// keep every shift.
TEST(AlignAccuracy, MaskRadiusDecidesOnTheBlurredNoisyDisc) {
    const std::vector<Bitmap24> frames = discSeries();
    struct Case { double radius; bool allRight; };
    for (const Case c : {Case{80, false}, Case{10, true}, Case{2, true}}) {
        SeriesRun run;
        run.open(frames);
        const SeriesRun::Errors e = run.align(c.radius);
        ASSERT_EQ(run.ws.ui.align.FFTFilterspin.Value(), c.radius);
        if (c.allRight) {
            EXPECT_EQ(e.misaligned, 0) << c.radius;
            EXPECT_TRUE(run.host.messages.empty()) << c.radius;
        } else {
            EXPECT_GT(e.misaligned, 0) << c.radius;
            EXPECT_GT(e.largest, 0) << c.radius;
        }
    }
}

// The pre-filters against the noise: with the wide mask (radius 80) the noise moves frames;
// a blur, a gradient or a stretch of the frames and the reference moves fewer.
TEST(AlignAccuracy, PrefiltersHelpTheNoisyDiscWithTheWideMask) {
    const std::vector<Bitmap24> frames = discSeries();
    SeriesRun plain;
    plain.open(frames);
    const SeriesRun::Errors without = plain.align(80);
    ASSERT_GT(without.misaligned, 0);
    struct Case {
        const char* name;
        void (*tick)(Workspace&);
    };
    const Case cases[] = {
        {"blur", [](Workspace& ws) { ws.ui.filter.PreBlur.SetChecked(true); ws.ui.filter.BlurSpin.SetValue(3); }},
        {"gradient", [](Workspace& ws) { ws.ui.filter.PreGradient.SetChecked(true); }},
        {"stretch", [](Workspace& ws) { ws.ui.filter.PreStretch.SetChecked(true); ws.ui.filter.StretchLo.SetValue(60); }},
    };
    for (const Case& c : cases) {
        SeriesRun run;
        run.open(frames);
        c.tick(run.ws);
        const SeriesRun::Errors with = run.align(80);
        std::printf("%s: misaligned %d (largest %d) against %d (largest %d) without\n", c.name, with.misaligned,
                    with.largest, without.misaligned, without.largest);
        EXPECT_LT(with.misaligned, without.misaligned) << c.name;
    }
}
