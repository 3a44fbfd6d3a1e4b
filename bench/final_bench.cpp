// The final image of a 2048 x 1536 processed image: angle 0 and 33 degrees with the hue,
// saturation and value offsets and a flip, on one thread and on all; the same for the
// 16-bit final image of the whole picture at 33 degrees.
// Prints one JSON line last: the times in ms.
#include <iostream>
#include <sstream>

#include "bench/BenchSupport.h"
#include "processing/Final.h"

using namespace orbelune;

int main() {
    constexpr int W = 2048, H = 1536;
    const TTIFFBitMap words = bench::RandomProcessedWords(W, H);
    Bitmap24 unflipped, out;
    HueHistogram h;
    TTIFFBitMap words16;
    const auto options = [](double angle) {
        FinalOptions o;
        o.Angle = angle;
        o.Hue = 20, o.Saturation = 10, o.Lightness = -15;
        o.FlipX = true;
        return o;
    };
    auto ms = [&](double angle, int threads) {
        const FinalOptions o = options(angle);
        return 1000.0 * bench::BestSeconds(5, [&] { BuildFinalImage(words, W, H, o, unflipped, out, h, threads); });
    };
    auto ms16 = [&](int threads) {
        const FinalOptions o = options(33);
        return 1000.0 * bench::BestSeconds(5, [&] { Make_Final16bit(words, W, H, o, IntRect{0, 0, W, H}, words16, threads); });
    };
    std::ostringstream json;
    json.precision(4);
    json << "{\"threads\": " << bench::Threads() << ", \"angle0_1thread_ms\": " << ms(0, 1)
         << ", \"angle0_ms\": " << ms(0, 0) << ", \"angle33_1thread_ms\": " << ms(33, 1)
         << ", \"angle33_ms\": " << ms(33, 0) << ", \"words16_angle33_1thread_ms\": " << ms16(1)
         << ", \"words16_angle33_ms\": " << ms16(0) << "}";
    std::cout << json.str() << std::endl;
}
