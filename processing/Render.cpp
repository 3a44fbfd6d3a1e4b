#include "processing/Render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/GammaTable.h"
#include "model/Numeric.h"
#include "registration/ParallelRows.h"

namespace orbelune {

double GammaScale(float planeMin, float planeMax, double contrast) {
    const double range = static_cast<double>(planeMax) - static_cast<double>(planeMin);
    return 65000.0 * contrast / (range + 0.000001);
}

int GammaIndex(float L, float planeMin, double scale) {
    double t = (static_cast<double>(L) - static_cast<double>(planeMin)) * scale;
    if (!(t > 0)) return 0;   // also NaN
    if (t > GammaLUTTop - 1) t = GammaLUTTop - 1;
    return static_cast<int>(RoundSmall(t));
}

namespace {

inline uint8_t byteOf(double v) {
    if (!(v > 0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<uint8_t>(RoundSmall(v));
}

inline uint16_t wordOf(double v) {
    if (!(v > 0)) return 0;
    if (v > 65535.0) v = 65535.0;
    return static_cast<uint16_t>(RoundSmall(v));
}

// Luminance of the three bytes: round(0.29 R + 0.59 G + 0.11 B).
inline int luminanceOf(int r, int g, int b) {
    return static_cast<int>(RoundSmall(0.29 * r + 0.59 * g + 0.11 * b));
}

struct Tone {
    const double* lut;
    float planeMin;
    double scale, b, smin, sdiv;
    bool cap;

    // d of a level, the masked gamma when a is given (0..1).
    double operator()(float L) const {
        const double g = lut[GammaIndex(L, planeMin, scale)];
        return stretch(255.0 * g + b);
    }
    double masked(float L, float a) const {
        const int i = GammaIndex(L, planeMin, scale);
        const double lin = i / 255.0;
        return stretch((255.0 * lut[i] - lin) * a + lin + b);
    }
    double stretch(double d) const {
        d = (d - smin) / sdiv * 255.0;
        if (cap && d > 255.0) d = 255.0;
        return d;
    }
};

// Rows per band: each band counts into its own histograms, added in band order.
constexpr int BandRows = 16;

}  // namespace

void RenderPixels(const RenderInput& in, const RenderOptions& o, const PixelRect& part, Bitmap24& view,
                  TTIFFBitMap& words, RenderHistograms& h, int threads) {
    if (part.empty() || !o.GammaLUT) return;
    const bool lum = o.Mode == RenderMode::Luminance;
    const Tone tone{o.GammaLUT, o.PlaneMin, GammaScale(o.PlaneMin, o.PlaneMax, o.Contrast), o.Brightness,
                    o.StretchMin, o.StretchMax - o.StretchMin, !lum};
    const bool masked = o.Mask && !lum;
    const int bands = (part.height() + BandRows - 1) / BandRows;
    std::vector<RenderHistograms> bandHist(static_cast<size_t>(bands));
    const std::array<double, 3> off{double(o.Offsets[0]), double(o.Offsets[1]), double(o.Offsets[2])};
    const std::array<double, 3> bal{double(o.Balance[0]), double(o.Balance[1]), double(o.Balance[2])};
    const std::array<double, 3> wt{double(o.Weights[0]), double(o.Weights[1]), double(o.Weights[2])};

    ParallelRows(bands, threads, [&](int band) {
        RenderHistograms& bh = bandHist[static_cast<size_t>(band)];
        for (auto& a : bh) a.fill(0);
        const int yEnd = std::min(part.Y2, part.Y1 + (band + 1) * BandRows - 1);
        for (int y = part.Y1 + band * BandRows; y <= yEnd; ++y) {
            const int ty = y - in.OY;
            uint8_t* bytes = view.row(y);
            uint16_t* out = words.RowPointer(y);
            const float* m = masked ? o.Mask->row(y) : nullptr;
            const float* l1 = in.Layer0[1]->row(ty) - in.OX;
            if (o.Mode == RenderMode::Grey) {
                for (int x = part.X1; x <= part.X2; ++x) {
                    const double d = m ? tone.masked(l1[x], m[x]) : tone(l1[x]);
                    const uint16_t w = wordOf((off[1] + d) * bal[1] * 255.0);
                    const int byte = std::min(255, static_cast<int>(RoundSmall(w / 255.0)));
                    bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = static_cast<uint8_t>(byte);
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = w;
                    for (auto& a : bh) ++a[static_cast<size_t>(byte + 1)];
                }
                continue;
            }
            if (o.Mode == RenderMode::Colour) {
                const float* l0 = in.Layer0[0]->row(ty) - in.OX;
                const float* l2 = in.Layer0[2]->row(ty) - in.OX;
                for (int x = part.X1; x <= part.X2; ++x) {
                    const float L[3] = {l0[x], l1[x], l2[x]};
                    double v[3];
                    uint8_t b[3];
                    for (int c = 0; c < 3; ++c) {
                        const double d = m ? tone.masked(L[c], m[x]) : tone(L[c]);
                        v[c] = (off[static_cast<size_t>(c)] + d) * bal[static_cast<size_t>(c)];
                        b[c] = byteOf(v[c]);
                        ++bh[static_cast<size_t>(c)][b[c] + 1u];
                    }
                    ++bh[3][static_cast<size_t>(luminanceOf(b[0], b[1], b[2]) + 1)];
                    if (o.CreateBW) {
                        double grey = (o.Show[1] ? v[1] * wt[1] : 0.0) + (o.Show[0] ? v[0] * wt[0] : 0.0) +
                                      (o.Show[2] ? v[2] * wt[2] : 0.0);
                        grey = std::clamp(grey, 0.0, 255.0);
                        const uint8_t g = static_cast<uint8_t>(RoundSmall(grey));
                        const uint16_t gw = static_cast<uint16_t>(RoundSmall(grey * 255.0));
                        bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = g;
                        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = gw;
                        continue;
                    }
                    for (int c = 0; c < 3; ++c) {
                        out[3 * x + c] = wordOf(v[c] * 255.0);
                        bytes[3 * x + 2 - c] = o.Show[static_cast<size_t>(c)] ? b[c] : 0;
                    }
                }
                continue;
            }
            // Luminance: the sharpened luminance coloured by the stack's ratios.
            const auto& S = *in.Stack;
            const float* sg = S[1].row(y);
            const int yr = y + o.ShiftR.Y, yb = y + o.ShiftB.Y;
            const bool rowR = yr >= 0 && yr < in.ImageHeight, rowB = yb >= 0 && yb < in.ImageHeight;
            const float* sr = rowR ? S[0].row(yr) : nullptr;
            const float* sb = rowB ? S[2].row(yb) : nullptr;
            for (int x = part.X1; x <= part.X2; ++x) {
                const double d = tone(l1[x]);
                const int xr = x + o.ShiftR.X, xb = x + o.ShiftB.X;
                const float R = sr && xr >= 0 && xr < in.ImageWidth ? sr[xr] : 0.0f;
                const float G = sg[x];
                const float B = sb && xb >= 0 && xb < in.ImageWidth ? sb[xb] : 0.0f;
                const float k = static_cast<float>(1.0 / (static_cast<double>(R) + G + B + 0.000001));
                const float ratio[3] = {R * k, G * k, B * k};
                uint8_t b[3];
                uint16_t w[3];
                for (int c = 0; c < 3; ++c) {
                    const double r = ratio[c];
                    const size_t cc = static_cast<size_t>(c);
                    b[c] = byteOf((r * 3.0 * d + off[cc]) * bal[cc]);
                    w[c] = wordOf((r * 2.0 * d + off[cc]) * bal[cc] * 255.0);
                    ++bh[cc][b[c] + 1u];
                }
                ++bh[3][static_cast<size_t>(luminanceOf(b[0], b[1], b[2]) + 1)];
                if (o.CreateBW) {
                    double grey = 0;
                    for (int c : {1, 0, 2})
                        if (o.Show[static_cast<size_t>(c)]) grey += w[c] / 255.0 * wt[static_cast<size_t>(c)];
                    grey = std::clamp(grey, 0.0, 255.0);
                    const uint8_t g = static_cast<uint8_t>(RoundSmall(grey));
                    const uint16_t gw = static_cast<uint16_t>(RoundSmall(grey * 255.0));
                    bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = g;
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = gw;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    out[3 * x + c] = w[c];
                    bytes[3 * x + 2 - c] = b[c];
                }
            }
        }
    }, static_cast<long long>(part.width()) * part.height() * 8);
    for (const RenderHistograms& bh : bandHist)
        for (size_t a = 0; a < 4; ++a)
            for (size_t i = 0; i < RenderHistogramSize; ++i) h[a][i] += bh[a][i];
}

PixelRect RenderRect(const PixelRect& tile, int imageWidth, int imageHeight, double levelStep, double multiplicant) {
    const int m = static_cast<int>(Round(levelStep + 5 * multiplicant)) + 3;
    PixelRect r;
    r.X1 = tile.X1 == 0 ? 0 : tile.X1 + m;
    r.X2 = tile.X2 == imageWidth - 1 ? tile.X2 : tile.X2 - m;
    r.Y1 = tile.Y1 == 0 ? 0 : tile.Y1 + m;
    r.Y2 = tile.Y2 == imageHeight - 1 ? tile.Y2 : tile.Y2 - m;
    return r;
}

std::array<double, 3> AutoBalance(const RenderHistograms& h, const std::array<float, 3>& weights,
                                  const std::array<double, 3>& current) {
    std::array<double, 3> S{};
    for (size_t c = 0; c < 3; ++c)
        for (int v = 15; v <= 240; ++v) S[c] += static_cast<double>(v) * h[c][static_cast<size_t>(v + 1)];
    const double T = S[0] * weights[0] + S[1] * weights[1] + S[2] * weights[2];
    std::array<double, 3> out = current;
    for (size_t c = 0; c < 3; ++c)
        if (S[c] > 0) out[c] = T / S[c];
    return out;
}

double SmoothedCount(const RenderHistogram& h, int v, int s) {
    double sum = 0;
    int n = 0;
    for (int u = std::max(1, v - s); u <= std::min(255, v + s); ++u) {
        sum += h[static_cast<size_t>(u + 1)];
        ++n;
    }
    return n ? sum / n : 0.0;
}

}  // namespace orbelune
