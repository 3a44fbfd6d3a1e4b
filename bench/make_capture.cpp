// Writes the benchmark capture: a SER video of a textured disk that moves a few pixels from
// frame to frame, with a blur that changes from frame to frame (the seeing) and noise.
//
//   make_capture [--frames N] [--width W] [--height H] [--colour] --out FILE.ser [--truth FILE.tif]
//
// --truth also writes the scene as the frames see it before motion, blur and noise (the
// place of a frame with no shift) as a 48-bit TIFF, grey level v as v x 256.
// The same arguments always write the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "model/TTIFFBitMap.h"
#include "sources/SourceError.h"
#include "sources/TIFFBMP.h"

namespace {

void put32(std::string& s, int32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

std::string header(int w, int h, int frames, bool colour) {
    std::string s = "LUCAM-RECORDER";
    put32(s, 0);                 // LuID
    put32(s, colour ? 100 : 0);  // ColorID: RGB or mono
    put32(s, 0);                 // LittleEndian
    put32(s, w);
    put32(s, h);
    put32(s, 8);
    put32(s, frames);
    s.append(120, '\0');  // observer, instrument, telescope
    s.append(16, '\0');   // dates
    return s;
}

// A disk with craters and a fine texture on a dark sky; one plane a channel, brightness 0..255.
std::vector<float> scene(int w, int h, int channel) {
    std::vector<float> img(static_cast<size_t>(w) * h);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.36;
    const double gain = 1.0 - 0.12 * channel;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            double v = 12;
            if (d < r) {
                const double limb = std::sqrt(1.0 - (d / r) * (d / r));
                v = 60 + 110 * limb + 30 * std::sin(x / 7.0) * std::cos(y / 9.0) + 18 * std::sin((x + 2 * y) / 3.1);
                for (int k = 0; k < 9; ++k) {
                    const double kx = cx + r * 0.6 * std::cos(k * 2.4), ky = cy + r * 0.6 * std::sin(k * 1.7);
                    const double kd = std::hypot(x - kx, y - ky), kr = 6 + 3 * k;
                    if (kd < kr) v -= 45 * (1 - kd / kr);
                    else if (kd < kr + 3) v += 25;
                }
            }
            img[static_cast<size_t>(y) * w + x] = static_cast<float>(v * gain);
        }
    return img;
}

// A separable Gaussian blur of sigma s, borders clamped.
std::vector<float> blur(const std::vector<float>& in, int w, int h, double s) {
    const int half = std::max(1, static_cast<int>(std::ceil(2.5 * s)));
    std::vector<float> k(static_cast<size_t>(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i) sum += k[static_cast<size_t>(i + half)] = static_cast<float>(std::exp(-i * i / (2 * s * s)));
    for (float& v : k) v = static_cast<float>(v / sum);
    std::vector<float> tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int i = -half; i <= half; ++i) a += k[static_cast<size_t>(i + half)] * in[static_cast<size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
            tmp[static_cast<size_t>(y) * w + x] = a;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int i = -half; i <= half; ++i) a += k[static_cast<size_t>(i + half)] * tmp[static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
            out[static_cast<size_t>(y) * w + x] = a;
        }
    return out;
}

// The frame-sized window of the scene planes at (left, top), grey in all channels of a mono scene.
void writeTruth(const std::vector<std::vector<float>>& planes, int sw, int left, int top, int w, int h,
                const std::string& file) {
    orbelune::TTIFFBitMap bm;
    bm.SetSize48(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto& plane = planes[std::min(static_cast<size_t>(c), planes.size() - 1)];
                const double v = plane[static_cast<size_t>(y + top) * sw + (x + left)] * 256.0;
                bm.Word(x, y, c) = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            }
    orbelune::SaveToFile(bm, file);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300, w = 640, h = 480;
    bool colour = false;
    std::string out, truth;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--frames" && hasValue) frames = std::atoi(argv[++i]);
        else if (a == "--width" && hasValue) w = std::atoi(argv[++i]);
        else if (a == "--height" && hasValue) h = std::atoi(argv[++i]);
        else if (a == "--colour") colour = true;
        else if (a == "--out" && hasValue) out = argv[++i];
        else if (a == "--truth" && hasValue) truth = argv[++i];
        else {
            std::cerr << "usage: make_capture [--frames N] [--width W] [--height H] [--colour] --out FILE.ser [--truth FILE.tif]\n";
            return 1;
        }
    }
    if (out.empty() || frames < 1 || w < 16 || h < 16 || w > 8192 || h > 8192) {
        std::cerr << "make_capture: --out is required; frames 1 or more, sizes 16 to 8192\n";
        return 1;
    }
    const int channels = colour ? 3 : 1;
    // The scene a little larger than the frame, so a shifted frame has no empty edge.
    constexpr int pad = 8;
    const int sw = w + 2 * pad, sh = h + 2 * pad;
    std::vector<std::vector<float>> planes;
    for (int c = 0; c < channels; ++c) planes.push_back(scene(sw, sh, c));
    if (!truth.empty()) {
        try {
            writeTruth(planes, sw, pad, pad, w, h, truth);
        } catch (const orbelune::SourceError& e) {
            std::cerr << "make_capture: " << e.what() << "\n";
            return 1;
        }
    }

    std::ofstream f(out, std::ios::binary);
    const std::string head = header(w, h, frames, colour);
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> shift(-4, 4);
    std::uniform_real_distribution<double> seeing(0.4, 2.2);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
    // A handful of blur strengths serve all frames, so writing stays quick.
    constexpr int strengths = 8;
    std::vector<std::vector<std::vector<float>>> blurred(strengths);
    for (int b = 0; b < strengths; ++b)
        for (int c = 0; c < channels; ++c) blurred[static_cast<size_t>(b)].push_back(blur(planes[static_cast<size_t>(c)], sw, sh, 0.4 + 1.8 * b / (strengths - 1)));
    for (int n = 0; n < frames; ++n) {
        const int dx = shift(rng), dy = shift(rng);
        const int b = std::clamp(static_cast<int>((seeing(rng) - 0.4) / 1.8 * strengths), 0, strengths - 1);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    const float v = blurred[static_cast<size_t>(b)][static_cast<size_t>(c)][static_cast<size_t>(y + pad + dy) * sw + (x + pad + dx)] + noise(rng);
                    row[static_cast<size_t>(x) * channels + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                }
            f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
        }
    }
    if (!f) {
        std::cerr << "make_capture: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
