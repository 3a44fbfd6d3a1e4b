// The largest neighbourhood deviation of a stack is the largest NeighbourhoodDeviation of its
// pixels, whatever the sizes of the planes and of the part asked for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "registration/NeighbourhoodFilters.h"
#include "registration/StackImage.h"

namespace orbelune {
namespace {

TEST(NeighbourDeviation, LargestOverThePlanesIsThatOfEveryPixel) {
    const struct {
        int planeW, planeH, width, height;
    } cases[] = {{300, 40, 300, 40}, {300, 40, 290, 35}, {7, 9, 7, 9}, {4, 4, 4, 4}, {60, 5, 80, 5}, {520, 6, 519, 6}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> level(0.0f, 1000.0f);
    // The planes holding values (bit k: plane k); the others hold zeros, as the red and blue
    // planes of a grey stack do.
    for (const unsigned filled : {7u, 2u, 1u, 4u, 0u})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.planeW) + "x" + std::to_string(c.planeH) + " asked " + std::to_string(c.width) +
                     "x" + std::to_string(c.height) + " planes " + std::to_string(filled));
        std::array<T2d_Varray, 4> planes;
        T2d_Varray weight(c.planeW, c.planeH), aux, sigma;
        std::array<T2d_Varray, 3> shifted;
        for (size_t k = 0; k < 3; ++k) {
            planes[k].setSize(c.planeW, c.planeH);
            for (int y = 0; y < c.planeH; ++y)
                for (int x = 0; x < c.planeW; ++x) planes[k](x, y) = (filled >> k & 1u) ? level(rng) : 0.0f;
        }
        // A spike in one channel, away from the edges where it fits, decides the answer.
        if (c.planeW > 10 && c.planeH > 5 && (filled & 4u)) planes[2](c.planeW / 2, c.planeH / 2) = 5.0e4f;
        // A single value in an otherwise empty plane, at its last pixel (outside a part asked
        // smaller than the plane).
        if (filled == 1u) planes[2](c.planeW - 1, c.planeH - 1) = 900.0f;
        const StackAccumulators acc{planes, weight, aux, sigma, shifted};
        double expected = 0.0;
        for (size_t k = 0; k < 3; ++k)
            for (int y = 0; y < std::min(c.height, c.planeH); ++y)
                for (int x = 0; x < std::min(c.width, c.planeW); ++x)
                    expected = std::max(expected, NeighbourhoodDeviation(planes[k], x, y));
        EXPECT_EQ(MaxNeighbourDeviationOf(acc, c.width, c.height, 1), static_cast<float>(expected));
        EXPECT_EQ(MaxNeighbourDeviationOf(acc, c.width, c.height, 8), static_cast<float>(expected));
    }
}

}  // namespace
}  // namespace orbelune
