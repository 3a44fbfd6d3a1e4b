/*
 * Turns source values into a mask plane, or takes the mask from a picture, and converts a mask for
 * display and saving. MaskSourcePlane can supply the values that MaskSourceHistogram and BuildMask
 * read, and the histogram's Max can serve as the maximum by which MaskClipLevels scales the clips.
 * The loops run over the overlap of the requested image and the planes, so that differing sizes do
 * not index outside them. The grey and 16-bit conversions divide by MaskMaximum, which is above 0
 * even for an empty mask.
 */
#include "processing/Masks.h"

#include <algorithm>
#include <cmath>

#include "model/Numeric.h"
#include "registration/NeighbourhoodFilters.h"

namespace orbelune {

namespace {

// The part of a W x H image a plane holds.
int coveredWidth(const T2d_Varray& p, int W) { return std::clamp(W, 0, p.width()); }
int coveredHeight(const T2d_Varray& p, int H) { return std::clamp(H, 0, p.height()); }

// A bar or grey level from a ratio, kept in its range whatever the input.
int level(double v, int top) {
    // The negated test also sends NaN to 0, before it can reach the integer conversion.
    if (!(v > 0)) return 0;
    return static_cast<int>(std::min<long long>(Round(v), top));
}

}  // namespace

T2d_Varray MaskSourcePlane(const T2d_Varray& plane, int W, int H, MaskSource source) {
    const int w = coveredWidth(plane, W), h = coveredHeight(plane, H);
    T2d_Varray out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out(x, y) = source == MaskSource::Gradient ? static_cast<float>(NeighbourhoodDeviation(plane, x, y))
                                                       : plane(x, y);
    return out;
}

// Expects values that are already source values: source only selects the border left out, it does
// not compute the gradient. With a plane too small for that border the loops do not run, and Max
// and Min both come out as 0.
MaskHistogram MaskSourceHistogram(const T2d_Varray& values, int W, int H, MaskSource source) {
    const int w = coveredWidth(values, W), h = coveredHeight(values, H);
    const int edge = source == MaskSource::Gradient ? 2 : 0;
    const int x1 = edge, x2 = w - 1 - edge, y1 = edge, y2 = h - 1 - edge;
    double mx = 0, mn = 1e37;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const double v = values(x, y);
            mx = std::max(mx, v);
            mn = std::min(mn, v);
        }
    // Anchors the bars at 0 when all values are positive: for values from 20 to 120 the scale is
    // 255 / 120 = 2.125, so a value of 40 lands in bar 85.
    if (mn > 0) mn = 0;
    double range = mx - mn;
    if (range <= 0) range = 0.01;
    const double scale = 255.0 / range;
    MaskHistogram out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) ++out.Bars[static_cast<size_t>(level((values(x, y) - mn) * scale, 255))];
    out.Max = static_cast<float>(mx);
    out.Min = static_cast<float>(mn);
    return out;
}

MaskClip MaskClipLevels(double loClip, double hiClip, double featherClip, float sourceMax) {
    const double m = sourceMax;
    return {loClip * m / 255.0, hiClip * m / 255.0, featherClip * m / 255.0};
}

float MaskValue(double v, const MaskClip& c) {
    double mask = 1.0;
    // The difference is above 0 here, so a Feather of 0 fails the comparison and gives a hard edge
    // with no division by zero. With Lo 200 and Feather 40, a value of 190 gives 1 - 10 / 40 =
    // 0.75.
    if (v < c.Lo) mask = c.Lo - v <= c.Feather ? 1.0 - (c.Lo - v) / c.Feather : 0.0;
    if (v > c.Hi) mask = v - c.Hi <= c.Feather ? 1.0 - (v - c.Hi) / c.Feather : 0.0;
    return static_cast<float>(mask);
}

void BuildMask(const T2d_Varray& values, int W, int H, const MaskClip& clip, T2d_Varray& mask) {
    const int w = std::min(coveredWidth(values, W), mask.width());
    const int h = std::min(coveredHeight(values, H), mask.height());
    for (int y = 0; y < h; ++y) {
        const float* v = values.row(y);
        float* m = mask.row(y);
        for (int x = 0; x < w; ++x) m[x] = MaskValue(v[x], clip);
    }
}

void LoadMaskPicture(const Bitmap24& picture, const std::array<float, 3>& weights, int W, int H, T2d_Varray& mask) {
    const int w = std::min({picture.width(), W, mask.width()});
    const int h = std::min({picture.height(), H, mask.height()});
    if (w <= 0 || h <= 0) return;
    const double w0 = weights[0], w1 = weights[1], w2 = weights[2];
    float m = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = picture.pixel(x, y);   // B, G, R
            const float v = static_cast<float>((p[2] * w0 + p[1] * w1 + p[0] * w2) / 255.0);
            mask(x, y) = v;
            m = std::max(m, v);
        }
    // A black picture divides by 0.001 and stays 0 instead of becoming NaN.
    if (m <= 0) m = 0.001f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask(x, y) /= m;
}

float MaskMaximum(const T2d_Varray& mask, int W, int H) {
    float m = 0;
    for (int y = 0; y < coveredHeight(mask, H); ++y)
        for (int x = 0; x < coveredWidth(mask, W); ++x) m = std::max(m, mask(x, y));
    return m <= 0 ? 0.001f : m;
}

Bitmap24 MaskGreyPicture(const T2d_Varray& mask, int W, int H) {
    const int w = coveredWidth(mask, W), h = coveredHeight(mask, H);
    const double m = MaskMaximum(mask, w, h);
    Bitmap24 out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(level(250.0 * mask(x, y) / m, 255));
        }
    return out;
}

std::vector<uint16_t> MaskWords(const T2d_Varray& mask, int W, int H) {
    const int w = std::max(W, 0), h = std::max(H, 0);
    const double m = MaskMaximum(mask, w, h);
    std::vector<uint16_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    uint16_t* o = out.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, o += 3) {
            // Unlike the grey picture, the words fill the full W x H, so pixels beyond the mask
            // plane are written as 0.
            const double v = x < mask.width() && y < mask.height() ? mask(x, y) : 0.0;
            o[0] = o[1] = o[2] = static_cast<uint16_t>(level(65535.0 * v / m, 65535));
        }
    return out;
}

void PaintMaskOverView(const T2d_Varray& mask, Bitmap24& view) {
    const int w = coveredWidth(mask, view.width()), h = coveredHeight(mask, view.height());
    // Starting at 1 keeps a weak mask weak: with a largest value of 0.5 that pixel gets
    // Round(127.49) = 127 rather than full red.
    float m = 1.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m = std::max(m, mask(x, y));
    const double d = static_cast<double>(m) + 0.0001;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) view.pixel(x, y)[2] = static_cast<uint8_t>(level(255.0 * mask(x, y) / d, 255));
}

}  // namespace orbelune
