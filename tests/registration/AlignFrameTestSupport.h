#pragma once
// Synthetic frames for the alignment tests: a periodic grey texture (a box of one period
// shifted by whole pixels is a circular shift of itself) and a bright feature of a few
// spots on black.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/Bitmap24.h"
#include "model/Numeric.h"

namespace orbelune::test {

// Grey texture of the given period, moved by (dx, dy): the pixel at (x, y) shows the
// texture at (x - dx, y - dy). `kind` picks one of two unrelated textures.
inline Bitmap24 periodicTexture(int w, int h, int period, int dx, int dy, int kind = 0) {
    struct Wave { int fx, fy; double amplitude, phase; };
    static const Wave first[] = {{3, 1, 40, 0.0}, {1, -2, 30, 1.0}, {5, 4, 25, 2.0}, {-2, 6, 15, 0.5}};
    static const Wave second[] = {{7, -3, 40, 0.3}, {-6, 2, 35, 1.7}, {4, 7, 20, 2.9}, {8, 1, 18, 0.1}};
    const Wave* waves = kind == 0 ? first : second;
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x - dx, v = y - dy;
            double s = 128;
            for (int k = 0; k < 4; ++k)
                s += waves[k].amplitude *
                     std::sin(2 * std::numbers::pi * (waves[k].fx * u + waves[k].fy * v) / period + waves[k].phase);
            const auto g = static_cast<uint8_t>(std::clamp<long long>(Round(s), 0, 255));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

// A feature of six gaussian spots centred at (cx, cy) on black, brightest about `amplitude`.
inline Bitmap24 featureFrame(int w, int h, int cx, int cy, double amplitude) {
    struct Spot { double x, y, sigma, weight; };
    static const Spot spots[] = {{-6, -4, 2.0, 1.0}, {5, -7, 1.5, 0.8}, {0, 0, 3.0, 0.9},
                                 {7, 6, 2.5, 0.7},   {-8, 7, 1.8, 0.6}, {3, 2, 1.2, 1.0}};
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (const auto& p : spots) {
                const double ddx = x - cx - p.x, ddy = y - cy - p.y;
                s += p.weight * std::exp(-(ddx * ddx + ddy * ddy) / (2 * p.sigma * p.sigma));
            }
            const auto g = static_cast<uint8_t>(std::clamp<long long>(Round(amplitude * s), 0, 255));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

}  // namespace orbelune::test
