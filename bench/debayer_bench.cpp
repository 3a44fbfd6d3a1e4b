// Colour reconstruction of one frame: the 8-bit kernel with each green method (colour
// pass on, and the greens only as while aligning) and the 16-bit kernel, at 640 x 480 and
// 1920 x 1080. Prints milliseconds per frame, the median of several runs, as one JSON line.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "sources/Debayer.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double medianMs(F&& f, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    using namespace orbelune;
    std::ostringstream json;
    json.precision(4);
    json << "{";
    bool first = true;
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> d(0, 255);
        Bitmap24 mosaic(w, h);
        TTIFFBitMap mosaic48, out48;
        mosaic48.SetSize48(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto v = static_cast<uint8_t>(d(rng));
                mosaic.setPixel(x, y, v, v, v);
                for (int c = 0; c < 3; ++c) mosaic48.Word(x, y, c) = static_cast<uint16_t>(v * 16);
            }
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto put = [&](const std::string& key, double ms) {
            json << (first ? "" : ", ") << "\"" << key << "_" << size << "_ms\": " << ms;
            first = false;
        };
        for (int green = 0; green < 4; ++green)
            put("debayer8_green" + std::to_string(green), medianMs([&] {
                    Bitmap24 b = mosaic;
                    DebayerBitmap(b, {bpBG, green, 0, true, nullptr});
                }, 7));
        put("debayer8_aligning", medianMs([&] {
                Bitmap24 b = mosaic;
                DebayerBitmap(b, {bpBG, 0, 0, false, nullptr});
            }, 7));
        Bitmap24 view(w, h);
        put("debayer16", medianMs([&] { DebayerHiImage(mosaic48, out48, view, {bpBG, 0, true, 4096}); }, 7));
    }
    json << "}";
    std::cout << json.str() << std::endl;
    return 0;
}
