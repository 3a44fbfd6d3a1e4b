// The wavelet engine's costs on a colour stack: decomposition of a 512 and a 2048 tile
// (both kernels, both step kinds), recombination from the stored layers against a plain
// pass that reads the six layer planes and writes one (the floor), and DO ALL of a
// 4096 x 4096 image. Prints one JSON line last.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "app/core/Assemble.h"
#include "bench/BenchSupport.h"
#include "model/HeadlessHost.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"
#include "processing/DoAll.h"
#include "processing/Recombine.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletLayers.h"
#include "registration/ParallelRows.h"

using namespace orbelune;

namespace {

template <class F>
double best(int runs, F&& f) {
    return bench::BestSeconds(runs, std::forward<F>(f));
}

// Puts the workspace into the state the processing calls start from without running a stack. The
// fixed seed gives the same noise in each run of the program, and the + c in the sine shifts the
// pattern so the three planes differ.
void fillStack(Workspace& ws, int w, int h) {
    ws.ui.source.Colourstack.SetChecked(true);
    ws.src.ImageWidth = ws.src.FrameWidth = w;
    ws.src.ImageHeight = ws.src.FrameHeight = h;
    Setup_ImageDatasection(ws, w, h);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-6.0f, 6.0f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ws.StackPlanes[static_cast<size_t>(c)](x, y) =
                    static_cast<float>(100 + 40 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) + noise(rng));
    ws.Stack_Image.Picture.setSize(w, h);
    // Set by hand, not measured from the planes. The samples fit the range: 100 plus or minus 40
    // of pattern and 6 of noise stays within about 54 to 146.
    ws.stack.PlaneMin = 0;
    ws.stack.PlaneMax = 255;
    ws.stack.MaxNeighbourDeviation = 400;
    ws.ProgStatus = 4;
}

// Centres a square tile in the image: an edge of 512 in 4096 starts at (4096 - 512) / 2 = 1792.
// The edge must not exceed the image, or the offsets turn negative. Layers computed for an earlier
// tile no longer apply afterwards, so decompose again before recombining.
void useTile(Workspace& ws, int edge) {
    ws.work.ProcessingAreaSize = edge;
    ws.work.TileWidth = ws.work.TileHeight = edge;
    ws.work.TileOffsetX1 = (ws.src.ImageWidth - edge) / 2;
    ws.work.TileOffsetY1 = (ws.src.ImageHeight - edge) / 2;
    for (auto& l : ws.work.LayerPlanes) l.setSize(edge + 5, edge + 5);
}

// The controls are set before the kernel call, so that call already sees the new step kind.
void useScheme(Workspace& ws, bool gaussian, bool dyadic) {
    ws.ui.wavelet.Waveletscheme.SetItemIndex(dyadic ? 0 : 1);
    ws.ui.settings.LevelStep.SetValue(1);
    ws.ui.settings.Multiplicant.SetValue(dyadic ? 0 : 2);
    if (gaussian) SetGaussian(ws);
    else Setwavelet(ws);
}

// Needs Build_ShiftedChannels to have run for the current tile.
void decompose(Workspace& ws) {
    for (int n = 1; n <= 6; ++n) Calc_WaveletLayer(ws, n);
}

// The floor: every tile pixel reads its six layers and writes one value.
void floorPass(Workspace& ws, const PixelRect& t) {
    // Planes 0 to 2 take the output and layer n of colour c is plane n * 3 + c, so the inputs run
    // from 3 to 20 and are never overwritten. The factor 7 below counts six reads and one write a
    // pixel.
    auto& L = ws.work.LayerPlanes;
    for (int c = 0; c < 3; ++c)
        ParallelRows(t.height(), 0, [&](int y) {
            float* out = L[static_cast<size_t>(c)].row(y);
            const float* l[6];
            for (int n = 1; n <= 6; ++n) l[n - 1] = L[static_cast<size_t>(n * 3 + c)].row(y);
            for (int x = 0; x < t.width(); ++x) out[x] = l[0][x] + l[1][x] + l[2][x] + l[3][x] + l[4][x] + l[5][x];
        }, static_cast<long long>(t.width()) * t.height() * 7);
}

}  // namespace

int main() {
    HeadlessHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    fillStack(ws, 4096, 4096);
    std::ostringstream json;
    // Four significant digits: 0.0123456 is written as 0.01235.
    json.precision(4);
    json << "{\"threads\": " << bench::Threads();
    for (int edge : {512, 2048}) {
        useTile(ws, edge);
        const PixelRect t = ClippedTile(ws);
        const std::string e = std::to_string(edge);
        for (bool gaussian : {false, true})
            for (bool dyadic : {true, false}) {
                useScheme(ws, gaussian, dyadic);
                // The time covers rebuilding the shifted channels as well as the six layers.
                const double s = best(3, [&] {
                    Build_ShiftedChannels(ws, t);
                    decompose(ws);
                });
                const std::string key = std::string(gaussian ? "gaussian_" : "default_") + (dyadic ? "dyadic_" : "linear_");
                json << ", \"decompose_" << key << e << "_s\": " << s;
                std::cerr << "decompose " << key << e << ": " << s << " s\n";
            }
        // The loop above ends on the Gaussian linear scheme, so the layers are made again,
        // untimed, for the default dyadic one before recombination is timed.
        useScheme(ws, false, true);
        Build_ShiftedChannels(ws);
        decompose(ws);
        ws.ui.settings.Layer1Slider.SetPosition(30);
        const double recombine = best(9, [&] { RecombineRegion(ws, ws.work.LayerPlanes, t.X1, t.Y1, t); });
        // On for this figure only; it goes off again before the next timing.
        ws.ui.wavelet.DeringingThreshold.SetChecked(true);
        const double dering = best(3, [&] { RecombineRegion(ws, ws.work.LayerPlanes, t.X1, t.Y1, t); });
        ws.ui.wavelet.DeringingThreshold.SetChecked(false);
        const double render = best(5, [&] { Change_Layers(ws); });
        // Last of the timings because it overwrites planes 0 to 2.
        const double floor = best(9, [&] { floorPass(ws, t); });
        // The ratio divides by at least 1e-9 s, so a floor timed as zero cannot give infinity.
        json << ", \"recombine_" << e << "_s\": " << recombine << ", \"recombine_dering_" << e << "_s\": " << dering
             << ", \"change_layers_" << e << "_s\": " << render << ", \"floor_" << e << "_s\": " << floor
             << ", \"recombine_over_floor_" << e << "\": " << recombine / std::max(floor, 1e-9);
        std::cerr << "recombine " << e << ": " << recombine << " s, floor " << floor << " s\n";
    }
    // The loop leaves the 2048 tile in place, so the tile and scheme are set again.
    useTile(ws, 512);
    useScheme(ws, false, true);
    ws.ui.settings.Layer1Slider.SetPosition(30);
    const double doAll = best(1, [&] { CALL_DOALL(ws); });
    json << ", \"doall_4096_s\": " << doAll << "}";
    std::cout << json.str() << std::endl;
    return 0;
}
