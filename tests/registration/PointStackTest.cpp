// A capture with local distortion: a textured disk warped differently in every frame. The
// stack aligned at many points comes out sharper and closer to the undistorted disk than the
// stack of the same frames aligned with one box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "registration/PointRunTestSupport.h"

using namespace orbelune;

namespace {

constexpr int W = 240, H = 240, Frames = 14;
constexpr double Cx = 120, Cy = 120, Radius = 105;

using test::HashedNoise;

// The undistorted disk: smoothed noise inside, a dark sky outside, sampled anywhere.
struct Disk {
    std::vector<double> v;   // (W + 16) x (H + 16), from (-8, -8)
    Disk() : v(static_cast<size_t>(W + 16) * (H + 16)) {
        for (int y = -8; y < H + 8; ++y)
            for (int x = -8; x < W + 8; ++x) {
                double s = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) s += HashedNoise(x + i, y + j) * (i == 0 && j == 0 ? 4 : i == 0 || j == 0 ? 2 : 1);
                const double r = std::hypot(x - Cx, y - Cy);
                const double inside = std::clamp(Radius - r, 0.0, 1.0);
                v[idx(x, y)] = 20 + inside * (60 + 150 * s / 16);
            }
    }
    static size_t idx(int x, int y) { return static_cast<size_t>(y + 8) * (W + 16) + (x + 8); }
    double at(double x, double y) const {
        x = std::clamp(x, -7.0, W + 6.0);
        y = std::clamp(y, -7.0, H + 6.0);
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (1 - fy) * ((1 - fx) * v[idx(x0, y0)] + fx * v[idx(x0 + 1, y0)]) +
               fy * ((1 - fx) * v[idx(x0, y0 + 1)] + fx * v[idx(x0 + 1, y0 + 1)]);
    }
};

// Frame f: the disk moved as a whole and warped by a smooth field of its own (frame 0 as it
// is), with a little noise.
Bitmap24 warpedFrame(const Disk& d, int f) {
    const double a = f == 0 ? 0.0 : 2.5, lambda = 150;
    const double px = 1.7 * f, py = 0.9 * f + 0.4;
    const int gx = f == 0 ? 0 : (f % 5) - 2, gy = f == 0 ? 0 : (f % 3) - 1;
    Bitmap24 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = gx + a * std::sin(2 * std::numbers::pi * y / lambda + px);
            const double dy = gy + a * std::cos(2 * std::numbers::pi * x / lambda + py);
            const double noise = (HashedNoise(x + 977 * f, y - 313 * f) - 0.5) * 6;
            const auto g = static_cast<uint8_t>(std::clamp(std::lround(d.at(x - dx, y - dy) + noise), 0L, 255L));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

struct Figures {
    double rms = 0, sharpness = 0;
};

// Over the inner disk: the RMS difference of the stack's green from the undistorted disk,
// and the mean squared gradient.
Figures measure(const Bitmap24& stack, const Disk& d) {
    Figures out;
    int n = 0;
    for (int y = 50; y < 190; ++y)
        for (int x = 50; x < 190; ++x) {
            if (std::hypot(x - Cx, y - Cy) > 70) continue;
            const double g = stack.pixel(x, y)[1];
            const double e = g - d.at(x, y);
            const double gx = stack.pixel(x + 1, y)[1] - g, gy = stack.pixel(x, y + 1)[1] - g;
            out.rms += e * e;
            out.sharpness += gx * gx + gy * gy;
            ++n;
        }
    out.rms = std::sqrt(out.rms / n);
    out.sharpness /= n;
    return out;
}

// Aligns the frames at the points (one click each; one point: the one box) and stacks them all.
Bitmap24 alignAndStack(test::PointRunFixture& fx, const std::vector<std::pair<int, int>>& points) {
    for (const auto& [x, y] : points) fx.click(x, y);
    fx.ws.ui.settings.Multipoint_Elasticity.SetValue(200);
    fx.align();
    EXPECT_EQ(fx.ws.ProgStatus, 2);
    fx.ws.ui.source.PreviewSlider.SetPosition(fx.ws.ui.source.PreviewSlider.Max());
    fx.ws.ui.stack.SetLimitButton.Click();
    fx.ws.ui.stack.Stack_Button.Click();
    EXPECT_EQ(fx.ws.ProgStatus, 4);
    return fx.ws.Stack_Image.Picture;
}

}  // namespace

TEST(PointStack, ALocallyDistortedCaptureStacksSharperAndTruerAtManyPointsThanWithOneBox) {
    const Disk disk;
    std::vector<Bitmap24> frames;
    for (int f = 0; f < Frames; ++f) frames.push_back(warpedFrame(disk, f));

    std::vector<std::pair<int, int>> grid;
    for (int y = 45; y <= 195; y += 25)
        for (int x = 45; x <= 195; x += 25)
            if (std::hypot(x - Cx, y - Cy) < 90) grid.emplace_back(x, y);

    test::PointRunFixture one(frames, 2, false), many(frames, 0);
    const Bitmap24 oneBox = alignAndStack(one, {{120, 120}});
    const Bitmap24 points = alignAndStack(many, grid);
    ASSERT_EQ(many.ws.reg.APCount, static_cast<int>(grid.size()));
    ASSERT_EQ(oneBox.width(), W);
    ASSERT_EQ(points.width(), W);

    const Figures a = measure(oneBox, disk), b = measure(points, disk), truth = measure(frames[0], disk);
    std::printf("distorted capture, %d frames: one box RMS %.2f sharpness %.1f; %zu points RMS %.2f sharpness %.1f; "
                "undistorted frame sharpness %.1f\n",
                Frames, a.rms, a.sharpness, grid.size(), b.rms, b.sharpness, truth.sharpness);
    EXPECT_LT(b.rms, 0.85 * a.rms);
    EXPECT_GT(b.sharpness, 2.0 * a.sharpness);
}
