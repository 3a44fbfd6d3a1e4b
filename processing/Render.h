#pragma once
// The render of layer 0: contrast, the gamma table, brightness, the stretch, the channel
// offsets and balance and the luminance mixing into the 24-bit view and the 48-bit
// processed image, with the output histograms.
#include <array>
#include <cstdint>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/TTIFFBitMap.h"
#include "model/WaveletState.h"
#include "model/WorkState.h"
#include "processing/WaveletLayers.h"

namespace orbelune {

enum class RenderMode { Grey, Colour, Luminance };

// Red, green, blue and luminance; an output value v counts at index v + 1.
constexpr int RenderHistogramSize = 262;
using RenderHistograms = decltype(WaveletState::RenderHistograms);
using RenderHistogram = RenderHistograms::value_type;

struct RenderOptions {
    RenderMode Mode = RenderMode::Grey;
    const double* GammaLUT = nullptr;          // 65001 entries
    float PlaneMin = 0, PlaneMax = 255.0f;
    double Contrast = 1.0;                     // ContrastSlider / 250
    double Brightness = 0;                     // Brightnessslider / 4
    double StretchMin = 0, StretchMax = 255.0; // StretchMax above StretchMin
    std::array<int, 3> Offsets{0, 0, 0};
    std::array<float, 3> Balance{1, 1, 1};
    std::array<bool, 3> Show{true, true, true};
    bool CreateBW = false;
    std::array<float, 3> Weights{0.299f, 0.587f, 0.114f};   // LRGBWeights
    // The gamma through the mask (grey and colour modes only): Mask in image coordinates.
    const T2d_Varray* Mask = nullptr;
    IntPoint ShiftR, ShiftB;                   // luminance mode: where red and blue are read
};

// The inputs: layer 0 of each channel (origin (OX, OY); channel 1 alone outside the colour
// mode) and, for the luminance mode, the stack planes of the image.
struct RenderInput {
    std::array<const T2d_Varray*, 3> Layer0{};
    int OX = 0, OY = 0;
    const std::array<T2d_Varray, 4>* Stack = nullptr;
    int ImageWidth = 0, ImageHeight = 0;
};

// The gamma-table index of a level: Round((L - PlaneMin) * scale) clamped to 0..64999 before
// rounding; NaN gives 0.
int GammaIndex(float L, float planeMin, double scale);
// scale = 65000 c / (range + 1e-6).
double GammaScale(float planeMin, float planeMax, double contrast);

// Renders `part` (image coordinates) into view and words, and adds the output values of
// those pixels to h (the caller clears it). The result does not depend on threads.
void RenderPixels(const RenderInput& in, const RenderOptions& o, const PixelRect& part, Bitmap24& view,
                  TTIFFBitMap& words, RenderHistograms& h, int threads = 0);

// The output rectangle of a tile: the tile less the margin round(step + 5 multiplicant) + 3
// on every side that is not an image edge.
PixelRect RenderRect(const PixelRect& tile, int imageWidth, int imageHeight, double levelStep, double multiplicant);

// The automatic balance from the histograms: S_k = sum over v = 15..240 of v count_k(v),
// T = sum of S_k w_k, balance_k = T / S_k. A channel with no values there keeps its balance.
std::array<double, 3> AutoBalance(const RenderHistograms& h, const std::array<float, 3>& weights,
                                  const std::array<double, 3>& current);

// The curve point of value v (1..255): the mean of the counts of v - s .. v + s within 1..255.
double SmoothedCount(const RenderHistogram& h, int v, int s);

}  // namespace orbelune
