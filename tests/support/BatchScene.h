#pragma once
// Frames for batch-script tests: a textured disc on a dark sky, moved by a known shift in
// every frame, written as an 8-bit SER file or as a series of 48-bit TIFF files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/TTIFFBitMap.h"
#include "sources/TIFFBMP.h"

namespace orbelune::test {

struct BatchScene {
    static constexpr int W = 256, H = 224;   // room for the default box of 128
    struct Shift {
        int dx, dy;
    };
    std::vector<Shift> shifts{{0, 0}, {5, -3}, {-6, 4}, {3, 7}, {-4, -6}, {7, 2}, {-2, 5}, {6, -7}, {-7, -1}, {1, 6}};

    // Grey values of frame k, row by row.
    std::vector<uint8_t> frame(size_t k) const {
        static const std::vector<float> texture = [] {
            std::mt19937 rng(99);
            std::uniform_real_distribution<float> d(0.0f, 1.0f);
            std::vector<float> t(static_cast<size_t>(W + 64) * (H + 64));
            for (auto& v : t) v = d(rng);
            return t;
        }();
        std::mt19937 rng(static_cast<unsigned>(k + 1));
        std::normal_distribution<double> noise(0.0, 6.0);
        std::vector<uint8_t> g(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int u = x - shifts[k].dx, v = y - shifts[k].dy;
                double val = 15;
                if (std::hypot(u - 128.0, v - 112.0) < 60)
                    val = 110 + 120 * texture[static_cast<size_t>(v + 32) * (W + 64) + (u + 32)];
                val += noise(rng);
                g[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::clamp(val, 0.0, 255.0));
            }
        return g;
    }

    // The mean of the frames as they are (not aligned).
    std::vector<double> unalignedMean() const {
        std::vector<double> mean(static_cast<size_t>(W) * H, 0.0);
        for (size_t k = 0; k < shifts.size(); ++k) {
            const std::vector<uint8_t> g = frame(k);
            for (size_t i = 0; i < g.size(); ++i) mean[i] += g[i] / static_cast<double>(shifts.size());
        }
        return mean;
    }

    void writeSer(const std::filesystem::path& file) const {
        std::vector<uint8_t> header(178, 0);
        std::memcpy(header.data(), "LUCAM-RECORDER", 14);
        const auto put = [&](int at, int32_t v) { std::memcpy(header.data() + at, &v, 4); };
        put(18, 0);
        put(26, W);
        put(30, H);
        put(34, 8);
        put(38, static_cast<int32_t>(shifts.size()));
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        for (size_t k = 0; k < shifts.size(); ++k) {
            const std::vector<uint8_t> g = frame(k);
            out.write(reinterpret_cast<const char*>(g.data()), static_cast<std::streamsize>(g.size()));
        }
    }

    // <prefix>00.tif, <prefix>01.tif, ... in folder.
    void writeTiffSeries(const std::filesystem::path& folder, const std::string& prefix) const {
        std::filesystem::create_directories(folder);
        for (size_t k = 0; k < shifts.size(); ++k) {
            const std::vector<uint8_t> g = frame(k);
            TTIFFBitMap bm;
            bm.SetSize(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 3; ++c) bm.Word(x, y, c) = static_cast<uint16_t>(g[static_cast<size_t>(y) * W + x] * 257);
            char name[64];
            std::snprintf(name, sizeof name, "%s%02zu.tif", prefix.c_str(), k);
            SaveToFile(bm, (folder / name).string(), 48, false);
        }
    }

    // Mean squared difference of neighbours over the disc's middle, of a W x H grey image.
    static double gradientEnergy(const std::vector<double>& img) {
        double sum = 0;
        int n = 0;
        for (int y = 92; y < 132; ++y)
            for (int x = 108; x < 148; ++x) {
                const double c = img[static_cast<size_t>(y) * W + x];
                const double gx = img[static_cast<size_t>(y) * W + x + 1] - c;
                const double gy = img[static_cast<size_t>(y + 1) * W + x] - c;
                sum += gx * gx + gy * gy;
                ++n;
            }
        return sum / n;
    }
};

}  // namespace orbelune::test
