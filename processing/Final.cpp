/*
 * Builds the final image by working backwards from each output pixel: its position is rotated to a
 * source point, sampled, moved in hue, saturation and value, and converted back to RGB. The 8-bit
 * and 16-bit paths share FinalRotation and AdjustHSV, so both apply the same geometry and offsets.
 * They differ in the conversion back and in the mirroring, which BuildFinalImage does on the
 * finished bitmap and Make_Final16bit does by mapping coordinates. Parallel work writes only to
 * its own rows and its own histogram, so no locking is needed.
 */
#include "processing/Final.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/Numeric.h"
#include "registration/ParallelRows.h"

namespace orbelune {

void RGBToHSV(double R, double G, double B, double& H, double& S, double& V) {
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    V = mx;
    S = mx == 0 ? 0 : (mx - mn) / mx;
    // Grey and black have no hue. Leaving here also keeps d, which would be 0, out of the
    // divisions.
    if (S == 0) {
        H = 0;
        return;
    }
    const double d = mx - mn;
    // The largest channel picks a base of 0, 120 or 240 degrees and the other two shift it by up
    // to 60. For 200, 100, 50 this gives H = 60 * 50 / 150 = 20, with S = 0.75 and V = 200.
    if (R == mx) H = 60 * (G - B) / d;
    else if (G == mx) H = 120 + 60 * (B - R) / d;
    else H = 240 + 60 * (R - G) / d;
    // Red with more blue than green comes out negative: 200, 50, 100 gives -20, stored as 340.
    if (H < 0) H += 360;
}

namespace {

// The six sextants of the conversion back.
template <class T>
void Sextant(int i, T v, T p, T q, T t, T& r, T& g, T& b) {
    // v is the largest component and p the smallest; t rises and q falls across a sextant. The
    // default branch serves sextant 5.
    switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
}

}  // namespace

void HSVToRGB(double H, double S, double V, double& R, double& G, double& B) {
    if (S == 0) {
        R = G = B = V;
        return;
    }
    // Without this, 360 would reach the default branch with f = 0, where blue equals V, and red
    // would turn into magenta.
    if (H == 360) H = 0;
    const int i = static_cast<int>(Trunc(H / 60));
    const double f = H / 60 - i;
    // For H = 20, S = 0.75, V = 200, f is one third and p = 50, q = 150, t = 100. Sextant 0 then
    // returns 200, 100, 50.
    const double p = (1 - S) * V, q = (1 - S * f) * V, t = (1 - S * (1 - f)) * V;
    Sextant(i, V, p, q, t, R, G, B);
}

void HSVToRGBTriple(int H, int S, int V, uint8_t* pixel) {
    if (S == 0) {
        const auto v = static_cast<uint8_t>(V);
        RGBTripleOf(v, v, v, pixel);
        return;
    }
    const int h = H == 360 ? 0 : H;
    const int i = h / 60, f = h % 60;
    const int p = V - (V * S) / 255;
    // f counts sixtieths of a sextant and S counts 255ths, so the divisor is 60 * 255 = 15300.
    // With H = 20, S = 191, V = 200 the integer divisions give t = 101 and p = 51. The largest
    // product is below four million and fits an int.
    const int q = V - (f * V * S) / 15300;
    const int t = V - ((60 - f) * V * S) / 15300;
    int r, g, b;
    Sextant(i, V, p, q, t, r, g, b);
    RGBTripleOf(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), pixel);
}

FinalRotation::FinalRotation(const FinalOptions& o, int w, int h) : W(w), H(h), turned(o.Angle != 0) {
    // The angle is negated because Sample maps output positions to source points. At 90 degrees,
    // the pixel 10 columns right of the middle reads the source 10 rows above the centre.
    const double theta = -o.Angle * std::numbers::pi / 180;
    c = std::cos(theta);
    s = std::sin(theta);
    cx = W / 2.0;
    cy = H / 2.0;
    // The chosen centre is a source point and appears in the middle of the output, so setting it
    // also shifts the picture once it is turned.
    rx = o.CentreSet ? o.CentreX : cx;
    ry = o.CentreSet ? o.CentreY : cy;
}

void FinalRotation::Sample(const TTIFFBitMap& words, int x, int y, double rgb[3]) const {
    if (!turned) {
        const uint16_t* p = words.RowPointer(y) + 3 * x;
        for (int k = 0; k < 3; ++k) rgb[k] = p[k] / 256.0;
        return;
    }
    const double sx = (x - cx) * c + rx - (y - cy) * s;
    const double sy = (x - cx) * s + ry + (y - cy) * c;
    const long long ix = Trunc(sx), iy = Trunc(sy);
    if (ix < 0 || ix > W - 1 || iy < 0 || iy > H - 1) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Neighbours at floor and floor + 1, clamped to the image: a point in (-1, 0) or at the
    // last column or row takes the edge pixel.
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    const double fx = sx - fx0, fy = sy - fy0;
    // At sx = -0.25 the floor is -1 and fx is 0.75; both neighbours clamp to column 0, whose
    // weights still add up to 1.
    const int x0 = std::max(0, static_cast<int>(fx0)), x1 = std::min(W - 1, static_cast<int>(fx0) + 1);
    const int y0 = std::max(0, static_cast<int>(fy0)), y1 = std::min(H - 1, static_cast<int>(fy0) + 1);
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    const uint16_t* r0 = words.RowPointer(y0);
    const uint16_t* r1 = words.RowPointer(y1);
    for (int k = 0; k < 3; ++k) {
        const double sum = r0[3 * x0 + k] * w00 + r0[3 * x1 + k] * w10 + r1[3 * x0 + k] * w01 + r1[3 * x1 + k] * w11;
        rgb[k] = sum / 256;
    }
}

void AdjustHSV(const double rgb[3], const FinalOptions& o, double& H, double& S, double& V, int& hueBin) {
    RGBToHSV(rgb[0], rgb[1], rgb[2], H, S, V);
    // The bin is taken before any offset, so the histogram shows the hues the sliders start from.
    // Dark pixels are left out because their hue means little.
    hueBin = V > 100 ? static_cast<int>(Round(H)) : -1;
    S *= 255;
    // The index is fixed before H changes, so all three curves are read at the original hue. H is
    // below 360, so the index is at most 3600, the last entry.
    const auto k = static_cast<size_t>(Round(10 * H));
    // A curve value counts double: slider 10 with curve 5 adds 20.
    auto offset = [k](int slider, const float* curve) { return slider + (curve ? 2.0 * curve[k] : 0.0); };
    H = std::clamp(H + offset(o.Hue, o.HueCurve), 0.0, 360.0);
    S = std::clamp(S + offset(o.Saturation, o.SaturationCurve), 0.0, 255.0);
    V = std::clamp(V + offset(o.Lightness, o.LightnessCurve), 0.0, 255.0);
}

void FinalColour(const double rgb[3], const FinalOptions& o, uint8_t* pixel, int& hueBin) {
    double h, s, v;
    AdjustHSV(rgb, o, h, s, v, hueBin);
    HSVToRGBTriple(static_cast<int>(Round(h)), static_cast<int>(Round(s)), static_cast<int>(Round(v)), pixel);
}

void FinalColour16(const double rgb[3], const FinalOptions& o, uint16_t* words) {
    double h, s, v, out[3];
    int bin;
    AdjustHSV(rgb, o, h, s, v, bin);
    // AdjustHSV leaves S on 0 to 255, while HSVToRGB needs 0 to 1. The bin is dropped, since only
    // the 8-bit path fills the histogram.
    HSVToRGB(h, s / 255, v, out[0], out[1], out[2]);
    // One component that is not finite replaces all three, so a pixel never mixes its old and new
    // colour.
    const bool finite = std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
    for (int k = 0; k < 3; ++k)
        words[k] = static_cast<uint16_t>(std::clamp<long long>(Round((finite ? out[k] : rgb[k]) * 256), 0, 65535));
}

void FlipFinalImage(const Bitmap24& src, bool flipY, bool flipX, Bitmap24& dst) {
    const int W = src.width(), H = src.height();
    for (int y = 0; y < H; ++y) {
        const uint8_t* from = src.row(y);
        uint8_t* to = dst.row(flipY ? H - 1 - y : y);
        for (int x = 0; x < W; ++x) std::copy_n(from + 3 * x, 3, to + 3 * (flipX ? W - 1 - x : x));
    }
}

void BuildFinalImage(const TTIFFBitMap& words, int W, int H, const FinalOptions& o, Bitmap24& unflipped,
                     Bitmap24& out, HueHistogram& h, int threads) {
    unflipped.setSize(W, H);
    out.setSize(W, H);
    h.fill(0);
    if (W <= 0 || H <= 0 || words.Width() < W || words.Height() < H) return;
    const FinalRotation rot(o, W, H);
    // Integer counts per band of rows, summed afterwards: the same for any thread count.
    constexpr int band = 16;
    // Rounded up, so a short last band is kept: 100 rows make 7 bands, the last with 4 rows.
    const int bands = (H + band - 1) / band;
    std::vector<HueHistogram> counts(static_cast<size_t>(bands), HueHistogram{});
    ParallelRows(
        bands, threads,
        [&](int b) {
            HueHistogram& local = counts[static_cast<size_t>(b)];
            for (int y = b * band; y < std::min(H, (b + 1) * band); ++y) {
                uint8_t* row = unflipped.row(y);
                for (int x = 0; x < W; ++x) {
                    double rgb[3];
                    rot.Sample(words, x, y, rgb);
                    int bin;
                    FinalColour(rgb, o, row + 3 * x, bin);
                    if (bin >= 0) ++local[static_cast<size_t>(bin)];
                }
            }
        },
        static_cast<long long>(W) * H * 8);
    for (const auto& c : counts)
        for (int i = 0; i < HueHistogramBins; ++i) h[static_cast<size_t>(i)] += c[static_cast<size_t>(i)];
    // Mirroring waits until all bands are done, since it reads the complete unflipped image.
    FlipFinalImage(unflipped, o.FlipY, o.FlipX, out);
}

void Make_Final16bit(const TTIFFBitMap& words, int W, int H, const FinalOptions& o, const IntRect& region,
                     TTIFFBitMap& out, int threads) {
    const int w = region.Right - region.Left, h = region.Bottom - region.Top;
    if (W <= 0 || H <= 0 || words.Width() < W || words.Height() < H || w <= 0 || h <= 0 || region.Left < 0 ||
        region.Top < 0 || region.Right > W || region.Bottom > H) {
        // A region that does not fit gives an empty image, which callers can tell by its size.
        out.SetSize48(0, 0);
        return;
    }
    out.SetSize48(w, h);
    // The rotation uses the full W x H, not the size of the cut; otherwise its centre would move
    // with the crop.
    const FinalRotation rot(o, W, H);
    ParallelRows(
        h, threads,
        [&](int y) {
            // Row y of the cut is row Top + y of the flipped image.
            const int fy = region.Top + y, uy = o.FlipY ? H - 1 - fy : fy;
            uint16_t* row = out.RowPointer(y);
            for (int x = 0; x < w; ++x) {
                // With W = 100, FlipX and Left = 10, the first pixel of the cut comes from column
                // 89.
                const int fx = region.Left + x, ux = o.FlipX ? W - 1 - fx : fx;
                double rgb[3];
                rot.Sample(words, ux, uy, rgb);
                FinalColour16(rgb, o, row + 3 * x);
            }
        },
        static_cast<long long>(w) * h * 8);
}

Bitmap24 HueHistogramGraph(const HueHistogram& h) {
    constexpr int W = 360, Hh = 50;
    Bitmap24 g(W, Hh);
    std::fill(g.data(), g.data() + g.byteSize(), uint8_t{255});
    int32_t m = *std::max_element(h.begin(), h.end());
    if (m == 0) m = 1;
    for (int i = 0; i < W; ++i) {
        // A count at half the maximum gives top = 25 and blackens rows 25 to 49. A count of 0
        // gives top = 50 and draws nothing.
        const auto top = static_cast<int>(Hh - Round(50.0 * h[static_cast<size_t>(i)] / m));
        for (int y = std::max(0, top); y < Hh; ++y) g.setPixel(i, y, 0, 0, 0);
    }
    return g;
}

}  // namespace orbelune
