// The render of a 2048 x 2048 colour tile from layer 0 into the 24-bit view and the 48-bit
// image (gamma table, contrast, brightness, stretch, offsets, balance, histograms) against
// the floor: a plain gamma-table pass over the same pixels writing the same two outputs.
// Prints one JSON line last: render_ms, floor_ms, ratio (and the other modes' times).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>

#include "bench/BenchSupport.h"
#include "model/GammaTable.h"
#include "model/Numeric.h"
#include "processing/Render.h"
#include "registration/ParallelRows.h"

using namespace orbelune;

namespace {

constexpr int Edge = 2048;

template <class F>
double bestMs(int runs, F&& f) {
    return 1000.0 * bench::BestSeconds(runs, std::forward<F>(f));
}

// Each pixel of the three planes: its table index, the table value, one byte and one word.
void floorPass(const std::array<T2d_Varray, 3>& L, const std::vector<double>& lut, Bitmap24& view, TTIFFBitMap& words) {
    const double scale = 65000.0 / 255.000001;
    ParallelRows(Edge, 0, [&](int y) {
        uint8_t* b = view.row(y);
        uint16_t* w = words.RowPointer(y);
        const float* l[3] = {L[0].row(y), L[1].row(y), L[2].row(y)};
        for (int x = 0; x < Edge; ++x)
            for (int c = 0; c < 3; ++c) {
                const double t = std::clamp(static_cast<double>(l[c][x]) * scale, 0.0, 64999.0);
                const double g = lut[static_cast<size_t>(RoundSmall(t))];
                b[3 * x + 2 - c] = static_cast<uint8_t>(RoundSmall(255.0 * g));
                w[3 * x + c] = static_cast<uint16_t>(RoundSmall(65025.0 * g));
            }
    }, static_cast<long long>(Edge) * Edge * 8);
}

}  // namespace

int main() {
    std::array<T2d_Varray, 3> layer0;
    std::array<T2d_Varray, 4> stack;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-6.0f, 6.0f);
    for (size_t c = 0; c < 3; ++c) {
        layer0[c].setSize(Edge, Edge);
        stack[c].setSize(Edge + 10, Edge + 10);
        for (int y = 0; y < Edge; ++y)
            for (int x = 0; x < Edge; ++x) {
                const float v = static_cast<float>(110 + 60 * std::sin(x * 0.01 + c) * std::cos(y * 0.013)) + noise(rng);
                layer0[c](x, y) = v;
                stack[c](x, y) = v;
            }
    }
    const std::vector<double> lut = PowerGammaLUT(1.0f / 1.4f);
    Bitmap24 view(Edge, Edge);
    TTIFFBitMap words;
    words.SetSize48(Edge, Edge);
    RenderInput in;
    for (size_t c = 0; c < 3; ++c) in.Layer0[c] = &layer0[c];
    in.Stack = &stack;
    in.ImageWidth = in.ImageHeight = Edge;
    RenderOptions o;
    o.GammaLUT = lut.data();
    o.Contrast = 1.1;
    o.Brightness = 2.5;
    o.StretchMin = 10;
    o.StretchMax = 240;
    o.Offsets = {3, 0, -4};
    o.Balance = {1.05f, 1.0f, 0.95f};
    const PixelRect all{0, 0, Edge - 1, Edge - 1};
    const auto render = [&](RenderMode mode) {
        o.Mode = mode;
        return bestMs(7, [&] {
            RenderHistograms h{};
            RenderPixels(in, o, all, view, words, h);
        });
    };
    const double colour = render(RenderMode::Colour);
    const double grey = render(RenderMode::Grey);
    const double luminance = render(RenderMode::Luminance);
    const double floor = bestMs(7, [&] { floorPass(layer0, lut, view, words); });
    // The fixed cost of a render: its tables, on a 64 x 64 part.
    o.Mode = RenderMode::Colour;
    const double small = bestMs(7, [&] {
        RenderHistograms h{};
        RenderPixels(in, o, PixelRect{0, 0, 63, 63}, view, words, h);
    });
    std::cerr << "render colour " << colour << " ms, grey " << grey << " ms, luminance " << luminance << " ms, floor "
              << floor << " ms\n";
    std::ostringstream json;
    json.precision(4);
    json << "{\"threads\": " << bench::Threads() << ", \"render_ms\": " << colour << ", \"floor_ms\": " << floor << ", \"ratio\": " << colour / std::max(floor, 1e-9)
         << ", \"render_grey_ms\": " << grey << ", \"render_luminance_ms\": " << luminance
         << ", \"render_64_ms\": " << small << "}";
    std::cout << json.str() << std::endl;
    return 0;
}
