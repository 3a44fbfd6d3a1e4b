/*
 * Resizes a 24-bit bitmap by weighted sums of source pixels, the weights coming from a filter
 * function such as those in the table. Stretch first lists, for each output column, which source
 * columns count and how much, and fills a byte bitmap of the new width and the old height. It then
 * does the same for rows, from that bitmap into the destination. The lists are built before the
 * threaded loops and only read inside them.
 */
#include "registration/resample.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "model/Numeric.h"
#include "registration/ParallelRows.h"

namespace orbelune {

namespace {

float Sinc(float x) {
    if (x == 0.0f) return 1.0f;
    const float px = static_cast<float>(std::numbers::pi * x);
    return static_cast<float>(std::sin(static_cast<double>(px)) / px);
}

struct Contributor {
    int32_t pixel;
    float weight;
};

using ContributorLists = std::vector<std::vector<Contributor>>;

// Mirrors an index into 0..size-1, as often as it takes.
int32_t mirror(long long j, int size) {
    while (j < 0 || j >= size) j = j < 0 ? -j : 2LL * size - j - 1;
    return static_cast<int32_t>(j);
}

// Output i sits at i / scale in the source, so the first and last pixels of both sides coincide:
// from 3 pixels to 5, scale is 2 and output 1 lies at 0.5. Both sizes must be at least 2, or the
// division gives no usable scale; Stretch checks this first.
ContributorLists buildContributors(int dstSize, int srcSize, TFilterFunction filter, float filterWidth) {
    const float scale = static_cast<float>(static_cast<double>(dstSize - 1) / (srcSize - 1));
    ContributorLists lists(static_cast<size_t>(dstSize));
    const bool shrink = scale < 1.0f;
    // When shrinking, the filter spreads over more source pixels and each weight is lowered to
    // match. From 5 pixels to 3 with Triangle, scale is 0.5, the width becomes 2, and output 1 at
    // centre 2 takes 0.25, 0.5 and 0.25 from pixels 1 to 3.
    const float width = shrink ? static_cast<float>(static_cast<double>(filterWidth) / scale) : filterWidth;
    const float fscale = shrink ? static_cast<float>(1.0 / scale) : 1.0f;
    for (int i = 0; i < dstSize; ++i) {
        const float centre = static_cast<float>(static_cast<double>(i) / scale);
        const long long left = static_cast<long long>(std::floor(static_cast<double>(centre) - width));
        const long long right = static_cast<long long>(std::ceil(static_cast<double>(centre) + width));
        auto& list = lists[static_cast<size_t>(i)];
        list.reserve(static_cast<size_t>(right - left + 1));
        for (long long j = left; j <= right; ++j) {
            float weight;
            if (shrink) {
                const float at = static_cast<float>((static_cast<double>(centre) - static_cast<double>(j)) / fscale);
                weight = static_cast<float>(static_cast<double>(filter(at)) / fscale);
            } else {
                weight = filter(static_cast<float>(static_cast<double>(centre) - static_cast<double>(j)));
            }
            if (weight == 0.0f) continue;
            // Mirroring can name the same pixel twice in one list; the entries stay separate and
            // their weights add up in the sum.
            list.push_back({mirror(j, srcSize), weight});
        }
    }
    return lists;
}

// Clamps before converting, as Lanczos3 and Mitchell have negative weights and a sum can leave the
// byte range on either side.
inline uint8_t toByte(float sum) {
    if (sum > 255.0f) return 255;
    if (sum < 0.0f) return 0;
    return static_cast<uint8_t>(Round(sum));
}

inline float addWeighted(float sum, uint8_t byte, float weight) {
    return static_cast<float>(static_cast<double>(sum) + static_cast<double>(byte) * static_cast<double>(weight));
}

}  // namespace

// Open at -0.5 and closed at 0.5, so a centre midway between two pixels takes just one: at 0.5,
// pixel 0 gets 1 and pixel 1 gets 0.
float BoxFilter(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float TriangleFilter(float x) {
    const double a = std::fabs(static_cast<double>(x));
    return a < 1.0 ? static_cast<float>(1.0 - a) : 0.0f;
}

float HermiteFilter(float x) {
    const double a = std::fabs(static_cast<double>(x));
    return a < 1.0 ? static_cast<float>((2.0 * a - 3.0) * a * a + 1.0) : 0.0f;
}

float BellFilter(float x) {
    const double a = std::fabs(static_cast<double>(x));
    if (a < 0.5) return static_cast<float>(0.75 - a * a);
    if (a < 1.5) {
        const double t = a - 1.5;
        return static_cast<float>(0.5 * t * t);
    }
    return 0.0f;
}

float SplineFilter(float x) {
    const double a = std::fabs(static_cast<double>(x));
    if (a < 1.0) return static_cast<float>(0.5 * a * a * a - a * a + 2.0 / 3.0);
    if (a < 2.0) {
        const double t = 2.0 - a;
        return static_cast<float>(t * t * t / 6.0);
    }
    return 0.0f;
}

float Lanczos3Filter(float x) {
    if (std::fabs(x) < 3.0f)
        return static_cast<float>(static_cast<double>(Sinc(x)) * Sinc(static_cast<float>(x / 3.0)));
    return 0.0f;
}

float MitchellFilter(float x) {
    const double a = std::fabs(static_cast<double>(x));
    const double x2 = a * a;
    if (a < 1.0) return static_cast<float>((7.0 * a * x2 - 12.0 * x2 + 16.0 / 3.0) / 6.0);
    if (a < 2.0) return static_cast<float>((-7.0 / 3.0 * a * x2 + 12.0 * x2 - 20.0 * a + 32.0 / 3.0) / 6.0);
    return 0.0f;
}

// Width has to reach as far as the function is non-zero, since buildContributors looks no further:
// too small a value cuts off the tails, too large a one only adds zero weights that are skipped.
const std::array<TResampleFilter, 7> ResampleFilters = {{
    {"Box", BoxFilter, 0.5f},
    {"Triangle", TriangleFilter, 1.0f},
    {"Hermite", HermiteFilter, 1.0f},
    {"Bell", BellFilter, 1.5f},
    {"B-Spline", SplineFilter, 2.0f},
    {"Lanczos3", Lanczos3Filter, 3.0f},
    {"Mitchell", MitchellFilter, 2.0f},
}};

void Stretch(const Bitmap24& SrcIn, Bitmap24& Dst, TFilterFunction Filter, float FilterWidth, int threads) {
    const int sw = SrcIn.width(), sh = SrcIn.height();
    if (sw < 2 || sh < 2) throw std::runtime_error("Source bitmap too small");
    const int dw = Dst.width(), dh = Dst.height();
    if (dw == 0 || dh == 0) return;
    if (dw < 2 || dh < 2) throw std::runtime_error("Destination bitmap too small");

    // Src and Dst may be the same bitmap.
    Bitmap24 copy;
    const Bitmap24* srcp = &SrcIn;
    if (&SrcIn == &Dst) {
        copy = SrcIn;
        srcp = &copy;
    }
    const Bitmap24& Src = *srcp;

    // Holds the first pass already clamped and rounded, so overshoot from the column weights does
    // not reach the second pass.
    Bitmap24 work(dw, sh);
    {
        const ContributorLists columns = buildContributors(dw, sw, Filter, FilterWidth);
        ParallelRows(sh, threads, [&](int k) {
            const uint8_t* in = Src.row(k);
            uint8_t* out = work.row(k);
            for (int i = 0; i < dw; ++i) {
                float s0 = 0, s1 = 0, s2 = 0;
                for (const Contributor& c : columns[static_cast<size_t>(i)]) {
                    const uint8_t* p = in + 3 * c.pixel;
                    s0 = addWeighted(s0, p[0], c.weight);
                    s1 = addWeighted(s1, p[1], c.weight);
                    s2 = addWeighted(s2, p[2], c.weight);
                }
                out[3 * i] = toByte(s0);
                out[3 * i + 1] = toByte(s1);
                out[3 * i + 2] = toByte(s2);
            }
        }, static_cast<long long>(sh) * dw * 12);
    }
    // Each destination row adds its contributing work rows in list order, so every
    // output sums in the same order as a column-by-column pass would.
    const ContributorLists rows = buildContributors(dh, sh, Filter, FilterWidth);
    ParallelRows(dh, threads, [&](int i) {
        // Local to the call, so rows handled by different threads share no sums.
        std::vector<float> sums(static_cast<size_t>(dw) * 3, 0.0f);
        for (const Contributor& c : rows[static_cast<size_t>(i)]) {
            const uint8_t* in = work.row(c.pixel);
            for (int k = 0; k < dw * 3; ++k) sums[static_cast<size_t>(k)] = addWeighted(sums[static_cast<size_t>(k)], in[k], c.weight);
        }
        uint8_t* out = Dst.row(i);
        for (int k = 0; k < dw * 3; ++k) out[k] = toByte(sums[static_cast<size_t>(k)]);
    }, static_cast<long long>(dh) * dw * 12);
}

}  // namespace orbelune
