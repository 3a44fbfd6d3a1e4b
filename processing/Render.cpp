/*
 * Turns wavelet layer 0 into shown pixels. A level L becomes a gamma-table index, the index
 * becomes a tone d after gamma, brightness and stretch, and d becomes a byte and a word for each
 * channel after offset and balance. RenderPixels builds the per-index tables first and then walks
 * the rectangle in row bands that share those tables read-only. Each band counts its bytes into
 * its own histograms, which are summed at the end. AutoBalance and SmoothedCount read such
 * histograms afterwards, and RenderRect says which part of a tile may be rendered.
 */
#include "processing/Render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/GammaTable.h"
#include "model/Numeric.h"
#include "registration/ParallelRows.h"

namespace orbelune {

// The small term keeps a flat plane from dividing by zero. With a plane of 0 to 255 and contrast 1
// the scale is about 254.9, so level 127.5 lands near index 32500.
double GammaScale(float planeMin, float planeMax, double contrast) {
    const double range = static_cast<double>(planeMax) - static_cast<double>(planeMin);
    return 65000.0 * contrast / (range + 0.000001);
}

namespace {

// The clamp comes before the conversion to int, because a huge level would not fit one. The test
// is written as a negated comparison since every comparison with NaN is false.
inline int indexOf(float L, float planeMin, double scale) {
    double t = (static_cast<double>(L) - static_cast<double>(planeMin)) * scale;
    if (!(t > 0)) return 0;   // also NaN
    if (t > GammaLUTTop - 1) t = GammaLUTTop - 1;
    return static_cast<int>(RoundSmall(t));
}

inline uint8_t byteOf(double v) {
    if (!(v > 0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<uint8_t>(RoundSmall(v));
}

// Callers pass a channel value times 255, so 255 gives 65025 and only values above 257 reach the
// limit of 65535. Negative values and NaN give 0.
inline uint16_t wordOf(double v) {
    if (!(v > 0)) return 0;
    if (v > 65535.0) v = 65535.0;
    return static_cast<uint16_t>(RoundSmall(v));
}

// Luminance of the three bytes: round(0.29 R + 0.59 G + 0.11 B).
inline int luminanceOf(int r, int g, int b) {
    return static_cast<int>(RoundSmall(0.29 * r + 0.59 * g + 0.11 * b));
}

// The fixed settings of one render. sdiv is the width of the stretch and must not be 0;
// FixStretchRange keeps StretchMax above StretchMin for that reason. cap limits d at the top only,
// as values below 0 are cut later by byteOf and wordOf.
struct Tone {
    const double* lut;
    float planeMin;
    double scale, b, smin, sdiv;
    bool cap;

    // d of table index i, or with the mask a (0..1) over the linear level i / 255.
    double atIndex(int i) const { return stretch(255.0 * lut[i] + b); }
    // Blends between the gamma value (a = 1) and the untouched linear level (a = 0) before
    // brightness and stretch. The result depends on the mask at the pixel as well as on the index,
    // so it cannot come from the tables.
    double masked(int i, float a) const {
        const double lin = i / 255.0;
        return stretch((255.0 * lut[i] - lin) * a + lin + b);
    }
    // Maps smin to 0 and smin + sdiv to 255: with a stretch of 50 to 150, d = 100 becomes 127.5.
    // Luminance mode leaves the top open because d is still multiplied by a channel ratio there.
    double stretch(double d) const {
        d = (d - smin) / sdiv * 255.0;
        if (cap && d > 255.0) d = 255.0;
        return d;
    }
    int index(float L) const { return indexOf(L, planeMin, scale); }
};

// What every table index renders to, per channel: its byte and word, the channel value v
// (for the b/w image only), and the grey mode's byte. Built once per render, so a pixel costs lookups only.
struct ToneTables {
    std::array<std::vector<double>, 3> v;
    std::array<std::vector<uint32_t>, 3> out;   // word | byte << 16: one load a channel
    std::vector<uint8_t> greyByte;
    std::vector<double> d;   // the tone alone (luminance mode: no cap)
};

// In luminance mode only d is filled, and v, out and greyByte stay empty, so they must not be read
// there. v is filled only when values is set, which RenderPixels does for the b/w image.
ToneTables buildTables(const Tone& tone, const std::array<double, 3>& off, const std::array<double, 3>& bal, bool lum,
                       bool values, int threads) {
    constexpr int n = GammaLUTTop;   // indexes 0..64999
    constexpr int chunk = 4096;
    ToneTables t;
    t.d.resize(n);
    if (!lum)
        for (size_t c = 0; c < 3; ++c) {
            if (values) t.v[c].resize(n);
            t.out[c].resize(n);
        }
    if (!lum) t.greyByte.resize(n);
    // Every entry on its own: the tables do not depend on threads. They are small: a few
    // threads build them faster than a team's start-up costs on a busy machine.
    constexpr int tableThreads = 4;
    // 65000 entries in blocks of 4096 make 16 blocks, the last holding 3560. Blocks write separate
    // entries, so they need no lock.
    ParallelRows((n + chunk - 1) / chunk, threads > 0 ? std::min(threads, tableThreads) : tableThreads, [&](int k) {
        const size_t end = std::min<size_t>(n, static_cast<size_t>(k + 1) * chunk);
        for (size_t i = static_cast<size_t>(k) * chunk; i < end; ++i) {
            t.d[i] = tone.atIndex(static_cast<int>(i));
            if (lum) continue;
            for (size_t c = 0; c < 3; ++c) {
                const double v = (off[c] + t.d[i]) * bal[c];
                if (values) t.v[c][i] = v;
                t.out[c][i] = wordOf(v * 255.0) | static_cast<uint32_t>(byteOf(v)) << 16;
            }
            // The grey byte is taken from the green channel's rounded word, just as the masked
            // grey path does, so both paths round alike. A word of 65535 divided by 255 is 257,
            // hence the limit of 255.
            t.greyByte[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(RoundSmall((t.out[1][i] & 0xFFFF) / 255.0))));
        }
    }, 1LL << 22);
    return t;
}

// The b/w pixel of the colour and luminance modes from the shown channels' values.
inline void writeGrey(uint8_t* bytes, uint16_t* out, int x, double grey) {
    grey = std::clamp(grey, 0.0, 255.0);
    const uint8_t g = static_cast<uint8_t>(RoundSmall(grey));
    const uint16_t gw = static_cast<uint16_t>(RoundSmall(grey * 255.0));
    bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = g;
    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = gw;
}

}  // namespace

int GammaIndex(float L, float planeMin, double scale) { return indexOf(L, planeMin, scale); }

namespace {

// Rows per band: each band counts into its own histograms, added in band order.
constexpr int BandRows = 16;

}  // namespace

// Without a gamma table or with an empty part nothing is touched, neither the pixels nor h.
// Layer0[1] is needed in every mode, Layer0[0] and Layer0[2] only in colour mode, and Stack only
// in luminance mode. The layers must cover all of part once shifted by (OX, OY).
void RenderPixels(const RenderInput& in, const RenderOptions& o, const PixelRect& part, Bitmap24& view,
                  TTIFFBitMap& words, RenderHistograms& h, int threads) {
    if (part.empty() || !o.GammaLUT) return;
    const bool lum = o.Mode == RenderMode::Luminance;
    const Tone tone{o.GammaLUT, o.PlaneMin, GammaScale(o.PlaneMin, o.PlaneMax, o.Contrast), o.Brightness,
                    o.StretchMin, o.StretchMax - o.StretchMin, !lum};
    const bool masked = o.Mask && !lum;
    const std::array<double, 3> off{double(o.Offsets[0]), double(o.Offsets[1]), double(o.Offsets[2])};
    const std::array<double, 3> bal{double(o.Balance[0]), double(o.Balance[1]), double(o.Balance[2])};
    const std::array<double, 3> wt{double(o.Weights[0]), double(o.Weights[1]), double(o.Weights[2])};
    const ToneTables t = buildTables(tone, off, bal, lum, o.CreateBW, threads);
    const int bands = (part.height() + BandRows - 1) / BandRows;
    std::vector<RenderHistograms> bandHist(static_cast<size_t>(bands));

    ParallelRows(bands, threads, [&](int band) {
        RenderHistograms& bh = bandHist[static_cast<size_t>(band)];
        for (auto& a : bh) a.fill(0);
        const int yEnd = std::min(part.Y2, part.Y1 + (band + 1) * BandRows - 1);
        for (int y = part.Y1 + band * BandRows; y <= yEnd; ++y) {
            const int ty = y - in.OY;
            uint8_t* bytes = view.row(y);
            uint16_t* out = words.RowPointer(y);
            const float* m = masked ? o.Mask->row(y) : nullptr;
            // Moving the row pointer back by OX lets the loops index the layer with the image x,
            // the same x that view, words and the mask use.
            const float* l1 = in.Layer0[1]->row(ty) - in.OX;
            if (o.Mode == RenderMode::Grey) {
                for (int x = part.X1; x <= part.X2; ++x) {
                    const int i = tone.index(l1[x]);
                    uint16_t w;
                    int byte;
                    if (m) {
                        w = wordOf((off[1] + tone.masked(i, m[x])) * bal[1] * 255.0);
                        byte = std::min(255, static_cast<int>(RoundSmall(w / 255.0)));
                    } else {
                        w = static_cast<uint16_t>(t.out[1][static_cast<size_t>(i)]);
                        byte = t.greyByte[static_cast<size_t>(i)];
                    }
                    bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = static_cast<uint8_t>(byte);
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = w;
                    // Grey has one value per pixel, so all four histograms get the same count.
                    for (auto& a : bh) ++a[static_cast<size_t>(byte + 1)];
                }
                continue;
            }
            if (o.Mode == RenderMode::Colour) {
                // Plain pointers: the byte stores may alias anything a vector holds.
                const float* l[3] = {in.Layer0[0]->row(ty) - in.OX, l1, in.Layer0[2]->row(ty) - in.OX};
                const double* tv0 = t.v[0].data();
                const double* tv1 = t.v[1].data();
                const double* tv2 = t.v[2].data();
                const uint32_t* to0 = t.out[0].data();
                const uint32_t* to1 = t.out[1].data();
                const uint32_t* to2 = t.out[2].data();
                int32_t* hist[4] = {bh[0].data(), bh[1].data(), bh[2].data(), bh[3].data()};
                const bool show[3] = {o.Show[0], o.Show[1], o.Show[2]};
                const bool bw = o.CreateBW;
                for (int x = part.X1; x <= part.X2; ++x) {
                    const int i0 = tone.index(l[0][x]), i1 = tone.index(l[1][x]), i2 = tone.index(l[2][x]);
                    double v[3] = {0, 0, 0};
                    uint8_t b[3];
                    uint16_t w[3];
                    if (m) {
                        const int i[3] = {i0, i1, i2};
                        for (int c = 0; c < 3; ++c) {
                            v[c] = (off[static_cast<size_t>(c)] + tone.masked(i[c], m[x])) * bal[static_cast<size_t>(c)];
                            b[c] = byteOf(v[c]);
                            w[c] = wordOf(v[c] * 255.0);
                        }
                    } else {
                        // One table entry carries both results: the low 16 bits are the word and
                        // bits 16 to 23 the byte.
                        const uint32_t p0 = to0[i0], p1 = to1[i1], p2 = to2[i2];
                        w[0] = static_cast<uint16_t>(p0);
                        w[1] = static_cast<uint16_t>(p1);
                        w[2] = static_cast<uint16_t>(p2);
                        b[0] = static_cast<uint8_t>(p0 >> 16);
                        b[1] = static_cast<uint8_t>(p1 >> 16);
                        b[2] = static_cast<uint8_t>(p2 >> 16);
                        if (bw) {
                            v[0] = tv0[i0];
                            v[1] = tv1[i1];
                            v[2] = tv2[i2];
                        }
                    }
                    // Counting comes before the Show switches and the b/w mix, so hiding a channel
                    // leaves its histogram unchanged.
                    ++hist[0][b[0] + 1];
                    ++hist[1][b[1] + 1];
                    ++hist[2][b[2] + 1];
                    ++hist[3][luminanceOf(b[0], b[1], b[2]) + 1];
                    if (bw) {
                        writeGrey(bytes, out, x,
                                  (show[1] ? v[1] * wt[1] : 0.0) + (show[0] ? v[0] * wt[0] : 0.0) +
                                      (show[2] ? v[2] * wt[2] : 0.0));
                        continue;
                    }
                    out[3 * x] = w[0];
                    out[3 * x + 1] = w[1];
                    out[3 * x + 2] = w[2];
                    // The view stores blue first, while words store red first. Show blanks a
                    // channel in the view only; words keep all three.
                    bytes[3 * x] = show[2] ? b[2] : 0;
                    bytes[3 * x + 1] = show[1] ? b[1] : 0;
                    bytes[3 * x + 2] = show[0] ? b[0] : 0;
                }
                continue;
            }
            // Luminance: the sharpened luminance coloured by the stack's ratios.
            const auto& S = *in.Stack;
            const float* sg = S[1].row(y);
            // Green is the fixed reference, and red and blue are read at an offset from it. With
            // ShiftR.X = -3 the pixel at x takes its red from x - 3, so red moves 3 pixels to the
            // right. A source outside the image counts as 0.
            const int yr = y + o.ShiftR.Y, yb = y + o.ShiftB.Y;
            const float* sr = yr >= 0 && yr < in.ImageHeight ? S[0].row(yr) : nullptr;
            const float* sb = yb >= 0 && yb < in.ImageHeight ? S[2].row(yb) : nullptr;
            for (int x = part.X1; x <= part.X2; ++x) {
                const double d = t.d[static_cast<size_t>(tone.index(l1[x]))];
                const int xr = x + o.ShiftR.X, xb = x + o.ShiftB.X;
                const float R = sr && xr >= 0 && xr < in.ImageWidth ? sr[xr] : 0.0f;
                const float G = sg[x];
                const float B = sb && xb >= 0 && xb < in.ImageWidth ? sb[xb] : 0.0f;
                // The small term makes an all-black stack pixel give ratios of 0 instead of a
                // division by zero.
                const float k = static_cast<float>(1.0 / (static_cast<double>(R) + G + B + 0.000001));
                const float ratio[3] = {R * k, G * k, B * k};
                uint8_t b[3];
                uint16_t w[3];
                for (size_t c = 0; c < 3; ++c) {
                    const double r = ratio[c];
                    b[c] = byteOf((r * 3.0 * d + off[c]) * bal[c]);
                    w[c] = wordOf((r * 2.0 * d + off[c]) * bal[c] * 255.0);
                    ++bh[c][b[c] + 1u];
                }
                ++bh[3][static_cast<size_t>(luminanceOf(b[0], b[1], b[2]) + 1)];
                if (o.CreateBW) {
                    double grey = 0;
                    for (size_t c : {1u, 0u, 2u})
                        if (o.Show[c]) grey += w[c] / 255.0 * wt[c];
                    writeGrey(bytes, out, x, grey);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    out[3 * x + c] = w[c];
                    bytes[3 * x + 2 - c] = b[c];
                }
            }
        }
    }, static_cast<long long>(part.width()) * part.height() * 8);
    // The counts are added to what h already holds, so a caller can gather several parts into one
    // set.
    for (const RenderHistograms& bh : bandHist)
        for (size_t a = 0; a < 4; ++a)
            for (size_t i = 0; i < RenderHistogramSize; ++i) h[a][i] += bh[a][i];
}

// With a step of 1 and a multiplicant of 0 the margin is 4, so an inner tile spanning 100 to 199
// renders 104 to 195. A narrow inner tile of 100 to 107 gives 104 to 103, which holds no pixels.
PixelRect RenderRect(const PixelRect& tile, int imageWidth, int imageHeight, double levelStep, double multiplicant) {
    const int m = static_cast<int>(Round(levelStep + 5 * multiplicant)) + 3;
    PixelRect r;
    r.X1 = tile.X1 == 0 ? 0 : tile.X1 + m;
    r.X2 = tile.X2 == imageWidth - 1 ? tile.X2 : tile.X2 - m;
    r.Y1 = tile.Y1 == 0 ? 0 : tile.Y1 + m;
    r.Y2 = tile.Y2 == imageHeight - 1 ? tile.Y2 : tile.Y2 - m;
    return r;
}

// Sums of 200, 100 and 50 with weights 0.299, 0.587 and 0.114 give T = 124.2 and balances of
// 0.621, 1.242 and 2.484, so all three channels are pulled to the same total. Values below 15 and
// above 240 are left out, so dark background and clipped highlights do not steer the result.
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

// Value 0 is never part of the window. Near the ends fewer values are averaged: v = 1 with s = 2
// takes the mean of 1 to 3 and divides by 3, so the curve does not sag there. An empty window
// gives 0.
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
