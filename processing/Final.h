#pragma once
// The final image: the processed 48-bit image rotated about a centre, adjusted in hue,
// saturation and value, then mirrored; with the hue histogram of the result. The colour
// conversions here are the ones every stage uses.
#include <array>
#include <cstdint>

#include "model/Bitmap24.h"
#include "model/TTIFFBitMap.h"
#include "model/WorkState.h"

namespace orbelune {

// Real-valued conversions on any scale: H in degrees 0..360, S 0..1, V on the scale of R, G, B.
void RGBToHSV(double R, double G, double B, double& H, double& S, double& V);
void HSVToRGB(double H, double S, double V, double& R, double& G, double& B);
// Stores a 24-bit pixel: blue at byte 0, green at 1, red at 2.
inline void RGBTripleOf(uint8_t r, uint8_t g, uint8_t b, uint8_t* pixel) {
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}
// The integer form: H 0..360 (360 counts as 0), S and V 0..255; S = 0 gives grey V.
void HSVToRGBTriple(int H, int S, int V, uint8_t* pixel);

constexpr int HueCurveEntries = 3601;      // one per tenth of a degree of hue
constexpr int HueHistogramBins = 361;      // one per whole degree
using HueHistogram = std::array<int32_t, HueHistogramBins>;

struct FinalOptions {
    double Angle = 0;                      // degrees; the image turns by -Angle
    bool CentreSet = false;                // else the source centre is the image centre
    int CentreX = 0, CentreY = 0;
    int Hue = 0, Saturation = 0, Lightness = 0;   // slider offsets
    // The per-hue offsets (HueCurveEntries each, indexed by Round(10 H)); null reads as 0.
    const float* HueCurve = nullptr;
    const float* SaturationCurve = nullptr;
    const float* LightnessCurve = nullptr;
    bool FlipX = false, FlipY = false;
};

// The source colour (0..255.996 per channel) of output pixel (x, y) of a W x H image: the
// words at (x, y) / 256 at angle 0, else the bilinear sample of the rotated point with its
// neighbours clamped to the image; black where the point falls outside.
struct FinalRotation {
    FinalRotation(const FinalOptions& o, int W, int H);
    void Sample(const TTIFFBitMap& words, int x, int y, double rgb[3]) const;

    int W, H;
    bool turned;
    double c, s, cx, cy, rx, ry;
};

// The colour step both scales share: H, S (0..255) and V of one pixel (r, g, b on 0..255)
// after the slider and per-hue offsets, clamped (H 0..360 without wrap, S and V 0..255);
// hueBin gets Round(H) of the pixel as it came when V > 100, else -1.
void AdjustHSV(const double rgb[3], const FinalOptions& o, double& H, double& S, double& V, int& hueBin);

// The colour step written as a 24-bit pixel through the integer HSVToRGBTriple.
void FinalColour(const double rgb[3], const FinalOptions& o, uint8_t* pixel, int& hueBin);
// The colour step as three 16-bit words: HSVToRGB, each component x 256 rounded (at most
// 65280). A pixel whose result is not finite keeps its own colour.
void FinalColour16(const double rgb[3], const FinalOptions& o, uint16_t* words);

// Mirrors src into dst (same size): row H-1-y when flipY, column W-1-x when flipX.
void FlipFinalImage(const Bitmap24& src, bool flipY, bool flipX, Bitmap24& dst);

// Builds the W x H final image from the processed words (at least W x H): unflipped gets
// the image before the flips, out after them, h the hue histogram (cleared first). The
// result does not depend on threads.
void BuildFinalImage(const TTIFFBitMap& words, int W, int H, const FinalOptions& o, Bitmap24& unflipped,
                     Bitmap24& out, HueHistogram& h, int threads = 0);

// The 16-bit final image: the same steps as BuildFinalImage (rotation, colour, flips) on
// the words, the colour written by FinalColour16, cut to region (in the coordinates of the
// flipped image, Right and Bottom exclusive, inside W x H). out gets the region's size. The
// result does not depend on threads.
void Make_Final16bit(const TTIFFBitMap& words, int W, int H, const FinalOptions& o, const IntRect& region,
                     TTIFFBitMap& out, int threads = 0);

// The graph of the histogram: 360 x 50, white, a black column per degree scaled to the
// largest count (0 counts as 1).
Bitmap24 HueHistogramGraph(const HueHistogram& h);

}  // namespace orbelune
