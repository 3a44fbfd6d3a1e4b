// The alignment run on a synthetic series: 1000 grey 8-bit BMP frames of 640 x 480 showing
// a textured disc at known shifts, aligned with the 256 box as the window does it. Prints
// the run's frames per second, the time of loading all frames alone and of 1000 forward
// plus inverse 256 x 256 transforms alone; the figures last as one JSON line.
//
//   align_bench [--frames N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/Assemble.h"
#include "bench/BenchCapture.h"
#include "model/HeadlessHost.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"
#include "sources/OpenSource.h"

namespace fs = std::filesystem;
using namespace orbelune;
using Clock = std::chrono::steady_clock;

namespace {

// Box has to agree with the FFT_Group item chosen in run, which compares it with the size in use
// after the click.
constexpr int W = 640, H = 480, Box = 256;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// BMP fields are little-endian. Writing byte by byte gives the same file on any host: 640 is
// 0x0280 and is stored as 80 02.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// An 8-bit BMP with a grey palette, bottom-up; W is a multiple of 4, so rows need no padding.
void writeGreyBmp(const fs::path& file, const std::vector<uint8_t>& pixels) {
    // The pixels follow a 14-byte file header, a 40-byte info header and 256 palette entries of 4
    // bytes, so they start at 1078 and the file has 1078 + 307200 = 308278 bytes.
    const uint32_t offset = 14 + 40 + 1024, size = offset + W * H;
    // Header fields not written below stay zero, among them the compression field, where zero
    // means uncompressed.
    std::vector<uint8_t> b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, size);
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, W);
    put32(b, 22, H);
    put16(b, 26, 1);
    put16(b, 28, 8);
    put32(b, 34, W * H);
    put32(b, 46, 256);
    // Each palette entry is blue, green, red and a spare byte that stays zero. Equal values make
    // pixel value i show as grey i.
    for (int i = 0; i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<uint8_t>(i);
    // A positive height in the header means bottom-up rows, so file row 0 takes image row 479.
    for (int y = 0; y < H; ++y) std::copy_n(&pixels[(H - 1 - y) * W], W, &b[offset + y * W]);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), b.size());
    // The stream state covers a failed open as well as a failed write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A textured disc of radius 80 centred at (cx, cy) on black, with some noise.
std::vector<uint8_t> discFrame(int cx, int cy, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-4, 4);
    std::vector<uint8_t> p(W * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The texture is computed from the distance to the disc's centre, so it moves with the
            // disc and a shift is an exact number of whole pixels.
            const double u = x - cx, t = y - cy, r = std::hypot(u, t);
            double v = 0;
            if (r <= 80) {
                // The test on r keeps the root's argument from going negative. The shading falls
                // from 1 at the centre to 0 at the rim; r = 48 gives 0.8.
                const double limb = std::sqrt(1 - (r / 80) * (r / 80));
                v = 90 + 70 * limb + 30 * std::sin(t * 0.21) + 20 * std::sin((u + 0.6 * t) * 0.35) +
                    15 * std::cos(u * 0.5 - t * 0.17);
            }
            // Inside the disc the sum lies between 25 and 225, and with noise between 21 and 229,
            // so only the black background is clipped, at 0.
            p[y * W + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
        }
    return p;
}

int run(int frames) {
    // Declared first, so the folder is removed last, after the workspace that uses it is gone.
    const bench::TempFolder tmp("alignbench");
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> jitter(-20, 20);
    std::vector<std::pair<int, int>> shifts;
    std::vector<std::string> files;
    const auto w0 = Clock::now();
    for (int k = 0; k < frames; ++k) {
        // Frame 0 stays unshifted as the reference, with its disc under the later click. Shifts
        // reach 20 pixels and the radius is 80, so the disc stays within 100 pixels of the centre
        // along each axis, inside the box's half width of 128.
        shifts.emplace_back(k == 0 ? 0 : jitter(rng), k == 0 ? 0 : jitter(rng));
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.bmp", k);
        files.push_back((tmp.path / name).string());
        writeGreyBmp(files.back(), discFrame(W / 2 + shifts.back().first, H / 2 + shifts.back().second, rng));
    }
    const auto w1 = Clock::now();

    HeadlessHost host;
    Workspace ws(host);
    // These paths all lie in the temporary folder, so what is stored under them disappears with
    // it.
    ws.currentDir = tmp.path;
    ws.AppDir = tmp.path;
    ws.cacheDir = tmp.path / "cache";
    fs::create_directories(ws.cacheDir);
    ws.browse.MRUIniFile = tmp.path / "MRU.ini";
    AssembleWorkspace(ws);
    ws.ui.align.FFT_Group.SetItemIndex(3);

    // The open dialog hands the files after the first, then the first.
    std::vector<std::string> selection{files.back()};
    // With four frames the selection is 3, 0, 1, 2. The check of the shifts further down relies on
    // the series opening in the order 0, 1, 2, 3.
    selection.insert(selection.end(), files.begin(), files.end() - 1);
    ws.ui.source.Addbitmapdialog.FilterIndex = fiBMP;
    host.selectFiles(selection);
    STARTFILESELECTION(ws);
    // The slider counts from zero, so 1000 frames must give a maximum of 999; this catches a
    // series that opened only in part.
    if (!ws.src.SourceLoaded || ws.ui.source.PreviewSlider.Max() != frames - 1) {
        std::fprintf(stderr, "align_bench: the series did not open\n");
        return 1;
    }
    // OnMouseDown takes no arguments and the click is passed in LastMouse, which must be set
    // first.
    ws.Loaded_Image.LastMouse = {W / 2, H / 2, mbLeftButton};
    ws.Loaded_Image.OnMouseDown();
    if (!ws.regState.FeatureSelected || ws.regState.fft.FFTSize != Box) {
        std::fprintf(stderr, "align_bench: the feature click was refused\n");
        return 1;
    }

    const auto a0 = Clock::now();
    ws.ui.align.AlignButton.Click();
    const auto a1 = Clock::now();
    // The status is read straight after Click, so the whole run has to take place inside that call
    // for the timing to hold.
    if (ws.ProgStatus != 2) {
        std::fprintf(stderr, "align_bench: the run did not finish\n");
        return 1;
    }
    int wrong = 0;
    for (int k = 0; k < frames; ++k) {
        const auto& b = ws.reg.FrameRecords[k].Blocks[0];
        // A frame counts once even if both shifts differ. The count is only reported and does not
        // change the exit code.
        wrong += b.ShiftX != shifts[k].first || b.ShiftY != shifts[k].second;
    }

    const auto l0 = Clock::now();
    for (int k = 0; k < frames; ++k) LoadFrame(ws, k);
    const auto l1 = Clock::now();

    FFTState fs;
    SetFFTSize(fs, Box);
    // A generator of its own keeps the transform's input the same whatever the number of frames.
    std::mt19937 frng(7);
    std::uniform_real_distribution<float> cell(-1.0f, 1.0f);
    for (int y = 0; y < Box; ++y)
        for (int x = 0; x < Box; ++x) fs.FFTRe(x, y) = cell(frng), fs.FFTIm(x, y) = 0.0f;
    const auto f0 = Clock::now();
    // One forward and inverse pair per frame, on the same state without refilling, so only the
    // transforms are timed.
    for (int k = 0; k < frames; ++k) {
        FFT2DForward(fs);
        FFT2DInverse(fs);
    }
    const auto f1 = Clock::now();

    const double align = seconds(a0, a1), load = seconds(l0, l1), fft = seconds(f0, f1);
    std::printf("series: %d frames %dx%d 8-bit BMP, box %d, written in %.2f s\n", frames, W, H, Box, seconds(w0, w1));
    std::printf("alignment run: %.3f s, %.1f frames/s, %d of %d shifts wrong\n", align, frames / align, wrong, frames);
    std::printf("loading alone (LoadFrame x %d): %.3f s (%.1f %% of the run)\n", frames, load, 100 * load / align);
    std::printf("FFT alone (forward + inverse %d, x %d): %.3f s (%.1f %% of the run)\n", Box, frames, fft,
                100 * fft / align);
    // The rest is a difference of separately timed parts: 10 s of run with 3 s loading and 4 s
    // transforms leaves 3 s. It is an estimate, not a measurement.
    std::printf("FFT / loading: %.2f; rest of the run (quality, copying, graphs): %.3f s\n", fft / load,
                align - load - fft);
    std::printf("{\"frames\": %d, \"box\": %d, \"align_s\": %.4f, \"align_fps\": %.1f, \"wrong\": %d, "
                "\"load_s\": %.4f, \"fft_s\": %.4f}\n",
                frames, Box, align, frames / align, wrong, load, fft);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 1000;
    // Text that is not a number becomes 0 and ends in the usage message below.
    if (argc == 3 && std::string(argv[1]) == "--frames") frames = std::atoi(argv[2]);
    if (frames < 2 || frames > 100000) {
        std::fprintf(stderr, "usage: align_bench [--frames N]  (2 to 100000)\n");
        return 1;
    }
    // Catching here also makes sure the stack unwinds, so the temporary folder is removed when a
    // step throws.
    try {
        return run(frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "align_bench: %s\n", e.what());
        return 1;
    }
}
