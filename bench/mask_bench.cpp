// The mask of a 2048 x 1536 stack plane: the source (plane and edge measure), its histogram
// and the build by clip and feather.
// Prints one JSON line last: the times in ms.
#include <array>
#include <iostream>
#include <random>
#include <sstream>

#include "bench/BenchSupport.h"
#include "processing/Masks.h"

using namespace orbelune;

int main() {
    constexpr int W = 2048, H = 1536;
    T2d_Varray plane(W + 10, H + 10);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 255.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) plane(x, y) = u(rng);
    T2d_Varray mask(W + 10, H + 10);
    auto ms = [&](MaskSource source) {
        T2d_Varray values;
        MaskHistogram h;
        const double sourceMs = 1000.0 * bench::BestSeconds(3, [&] { values = MaskSourcePlane(plane, W, H, source); });
        const double histogramMs = 1000.0 * bench::BestSeconds(3, [&] { h = MaskSourceHistogram(values, W, H, source); });
        const MaskClip clip = MaskClipLevels(60, 200, 5, h.Max);
        const double buildMs = 1000.0 * bench::BestSeconds(3, [&] { BuildMask(values, W, H, clip, mask); });
        return std::array<double, 3>{sourceMs, histogramMs, buildMs};
    };
    const auto clipping = ms(MaskSource::Clipping), gradient = ms(MaskSource::Gradient);
    std::ostringstream json;
    json.precision(4);
    json << "{\"clipping_source_ms\": " << clipping[0] << ", \"clipping_histogram_ms\": " << clipping[1]
         << ", \"clipping_build_ms\": " << clipping[2] << ", \"gradient_source_ms\": " << gradient[0]
         << ", \"gradient_histogram_ms\": " << gradient[1] << ", \"gradient_build_ms\": " << gradient[2] << "}";
    std::cout << json.str() << std::endl;
}
