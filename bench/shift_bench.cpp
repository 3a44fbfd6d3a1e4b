// The per-frame chain of the one-box shift, stage by stage: the cut of the box, the forward
// transform, the cross power, the inverse and the peak search, on a 640 x 480 frame of a
// textured disc with a 256 box and the filter radius the reference chooses. Two chains: the
// full complex one (the column-pruned transforms) and the half spectrum of the real box. Each
// stage's time is the best over the repeats of the mean per frame, in the thread's processor
// time, on one thread and on the threads given (--threads, default 4: the run's chain).
//
//   shift_bench [--frames N] [--repeats N] [--threads N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "model/AlignState.h"
#include "model/Bitmap24.h"
#include "registration/AlignFrame.h"
#include "registration/FFTUnit3a.h"
#include "registration/Reference.h"

using namespace orbelune;

namespace {

constexpr int W = 640, H = 480, Box = 256;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A disc with blotches and a fine texture on a dark sky, grey.
Bitmap24 makeFrame() {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(static_cast<size_t>(W) * H, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double r = std::hypot(x - W / 2.0, y - H / 2.0);
            v[static_cast<size_t>(y) * W + x] = r < 200 ? 150 + 40 * std::sin(x * 0.11) * std::cos(y * 0.07) : 10;
        }
    for (int k = 0; k < 60; ++k) {
        const double cx = W / 2.0 + 180 * (u(gen) - 0.5) * 2, cy = H / 2.0 + 180 * (u(gen) - 0.5) * 2, rr = 4 + 20 * u(gen);
        for (int y = std::max(0, int(cy - rr)); y < std::min(H, int(cy + rr) + 1); ++y)
            for (int x = std::max(0, int(cx - rr)); x < std::min(W, int(cx + rr) + 1); ++x)
                if (std::hypot(x - cx, y - cy) < rr) v[static_cast<size_t>(y) * W + x] *= 0.6;
    }
    Bitmap24 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto g = static_cast<uint8_t>(std::clamp(v[static_cast<size_t>(y) * W + x] + 8 * (u(gen) - 0.5), 0.0, 255.0));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

enum Stage { Cut, Forward, Cross, Inverse, Peak, Stages };
const char* const StageNames[Stages] = {"cut", "forward", "cross", "inverse", "peak"};

struct Setup {
    Bitmap24 frame = makeFrame();
    FFTState fs;
    T2d_Varray refRe, refIm, box, curRe, curIm;
    std::vector<uint8_t> columns;
    std::vector<float> rowMax = std::vector<float>(Box);
    int half = 0;
    int radius = 0;
};

void makeReference(Setup& s) {
    SetFFTSize(s.fs, Box);
    const BoxCut cut = CutAlignBox(s.frame, W, H, W / 2 - Box / 2, H / 2 - Box / 2, Box, BoxValueOptions{}, nullptr, s.box);
    LoadBoxLessMean(s.fs, s.box, static_cast<float>(cut.mean));
    FFT2DForward(s.fs);
    RadialPowerSpectrum(s.fs, 0, 0);
    s.radius = AutoFilterRadius(s.fs.RadialSpectrum, Box);
    BuildFFTFilterMask(s.fs, s.radius);
    s.refRe = s.fs.FFTRe;
    s.refIm = s.fs.FFTIm;
    s.curRe.setSize(Box, Box);
    s.curIm.setSize(Box, Box);
    MaskedColumns(s.fs, s.columns);
    s.half = fft::HermitianColumns(s.fs.FFTFilterMask.data(), FFTState::MaskStride, Box);
}

// The mean cost per frame of each stage, and the shifts found (to check both chains agree).
struct Costs {
    double stage[Stages]{};
    double total = 0;
    std::vector<int> shifts;
};

Costs runChain(Setup& s, bool real, int frames, double (*clock)()) {
    Costs c;
    FFTState& fs = s.fs;
    const uint8_t* mask = fs.FFTFilterMask.data();
    for (int f = 0; f < frames; ++f) {
        const int left = W / 2 - Box / 2 + (f % 7) - 3, top = H / 2 - Box / 2 + (f % 5) - 2;
        double t = clock();
        auto lap = [&](Stage st) {
            const double now = clock();
            c.stage[st] += now - t;
            t = now;
        };
        const BoxCut cut = CutAlignBox(s.frame, W, H, left, top, Box, BoxValueOptions{}, nullptr, s.box);
        const float mean = TransformMean(cut);
        CorrelationPeak p;
        if (real) {
            lap(Cut);
            // The run finds the columns once for its mask.
            const int half = s.half;
            fft::ForwardRealColumns(s.box.data(), Box, mean, fs.FFTRe.data(), fs.FFTIm.data(), Box, Box, half);
            lap(Forward);
            CrossPowerColumns(fs.FFTRe, fs.FFTIm, s.refRe, s.refIm, mask, FFTState::MaskStride, Box, half);
            lap(Cross);
            fft::InverseHermitianColumns(fs.FFTRe.data(), fs.FFTIm.data(), Box, Box, half, s.rowMax.data());
            lap(Inverse);
            p = FindCorrelationPeak(fs.FFTRe, Box, s.rowMax.data());
        } else {
            LoadBoxLessMean(fs, s.box, mean);
            lap(Cut);
            MaskedColumns(fs, s.columns);
            fft::Forward2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), Box, Box, s.columns.data());
            lap(Forward);
            CrossPowerSpectrum(fs.FFTRe, fs.FFTIm, s.refRe, s.refIm, mask, FFTState::MaskStride, Box, s.curRe, s.curIm);
            lap(Cross);
            fft::Inverse2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), Box, Box, s.columns.data());
            lap(Inverse);
            p = FindCorrelationPeak(fs.FFTRe, Box);
        }
        lap(Peak);
        const IntPoint d = PeakDisplacement(p.x, p.y, Box);
        c.shifts.push_back(d.X * 1000 + d.Y);
    }
    for (double& v : c.stage) {
        v /= frames;
        c.total += v;
    }
    return c;
}

Costs best(Setup& s, bool real, int frames, int repeats, double (*clock)()) {
    Costs b;
    for (int r = 0; r < repeats; ++r) {
        const Costs c = runChain(s, real, frames, clock);
        if (r == 0) {
            b = c;
            continue;
        }
        for (int k = 0; k < Stages; ++k) b.stage[k] = std::min(b.stage[k], c.stage[k]);
        b.total = std::min(b.total, c.total);
    }
    return b;
}

std::string json(const char* name, const Costs& c) {
    std::string r = std::string("\"") + name + "\": {";
    char buf[64];
    for (int k = 0; k < Stages; ++k) {
        std::snprintf(buf, sizeof buf, "\"%s_us\": %.1f, ", StageNames[k], 1e6 * c.stage[k]);
        r += buf;
    }
    std::snprintf(buf, sizeof buf, "\"total_us\": %.1f}", 1e6 * c.total);
    return r + buf;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300, repeats = 5, threads = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--frames") frames = std::max(1, v);
        else if (a == "--repeats") repeats = std::max(1, v);
        else if (a == "--threads") threads = std::max(1, v);
        else {
            std::fprintf(stderr, "usage: shift_bench [--frames N] [--repeats N] [--threads N]\n");
            return 1;
        }
    }
    Setup s;
    makeReference(s);
    std::string out = "{\"box\": " + std::to_string(Box) + ", \"radius\": " + std::to_string(s.radius) +
                      ", \"half_columns\": " + std::to_string(s.half);
    bool same = true;
    for (const int t : {1, threads}) {
#if defined(_OPENMP)
        omp_set_num_threads(t);
#endif
        // One thread: the thread's processor time; more: the wall clock.
        double (*clock)() = t == 1 ? &threadSeconds : &wallSeconds;
        const Costs full = best(s, false, frames, repeats, clock);
        const Costs half = best(s, true, frames, repeats, clock);
        same = same && full.shifts == half.shifts;
        std::printf("%d thread(s): full %.1f us a frame, half %.1f us\n", t, 1e6 * full.total, 1e6 * half.total);
        const std::string tag = "_" + std::to_string(t);
        out += ", " + json(("full" + tag).c_str(), full) + ", " + json(("half" + tag).c_str(), half);
    }
    out += std::string(", \"same_shifts\": ") + (same ? "true" : "false") + "}";
    std::printf("%s\n", out.c_str());
    return same ? 0 : 1;
}
