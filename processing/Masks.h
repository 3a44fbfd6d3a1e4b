#pragma once
// The mask plane: 1.0 where the wavelet layers act fully, 0.0 where they do not. Built from
// the stack by a low and a high clip with a linear feather, or taken from a picture.
#include <array>
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"
#include "model/Plane.h"

namespace orbelune {

// The source a mask is cut from: the stack plane itself, or its edge measure.
enum class MaskSource { Clipping = 0, Gradient = 1 };

// The source value of every pixel of the W x H image: the plane's value, or the sum of the
// absolute differences to its 5 x 5 neighbours (0 within 3 pixels of the left and top edge).
T2d_Varray MaskSourcePlane(const T2d_Varray& plane, int W, int H, MaskSource source);

struct MaskHistogram {
    std::array<int32_t, 256> Bars{};
    float Max = 0;   // the largest source value
    float Min = 0;   // the smallest, or 0 when that is positive
};

// The 256-bar histogram of the source over the image (the gradient leaves out two pixels
// at every edge): bar Round((v - min) x 255 / range), a range of 0 or less taken as 0.01.
MaskHistogram MaskSourceHistogram(const T2d_Varray& values, int W, int H, MaskSource source);

// The clip levels in source units: the spins' 0..255 scaled by the source maximum.
struct MaskClip {
    double Lo = 0, Hi = 0, Feather = 0;
};
MaskClip MaskClipLevels(double loClip, double hiClip, double featherClip, float sourceMax);

// The mask of one source value: 1 between lo and hi, falling linearly to 0 over the feather
// outside them.
float MaskValue(double v, const MaskClip& clip);

// mask(x, y) := MaskValue(values(x, y)) over the W x H image; the rest of mask is kept.
void BuildMask(const T2d_Varray& values, int W, int H, const MaskClip& clip, T2d_Varray& mask);

// mask := (R w0 + G w1 + B w2) / 255 of the picture over the part inside the W x H image,
// divided by its largest value (0.001 when that is 0 or less); the rest of mask is kept.
void LoadMaskPicture(const Bitmap24& picture, const std::array<float, 3>& weights, int W, int H, T2d_Varray& mask);

// The largest mask value over the image, 0.001 when that is 0 or less.
float MaskMaximum(const T2d_Varray& mask, int W, int H);

// The mask as a grey picture, Round(250 v / m) in all three channels.
Bitmap24 MaskGreyPicture(const T2d_Varray& mask, int W, int H);

// The mask as 16-bit RGB words (rows top first), Round(65535 v / m) in all three channels.
std::vector<uint16_t> MaskWords(const T2d_Varray& mask, int W, int H);

// The mask over the view: each pixel's red byte := Round(255 v / (m + 0.0001)), m the
// largest mask value and at least 1; green and blue stay.
void PaintMaskOverView(const T2d_Varray& mask, Bitmap24& view);

}  // namespace orbelune
