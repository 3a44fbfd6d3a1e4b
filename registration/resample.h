#pragma once
// Filtered two-pass resize of 24-bit bitmaps and its table of reconstruction filters.
#include <array>

#include "model/Bitmap24.h"

namespace orbelune {

using TFilterFunction = float (*)(float);

struct TResampleFilter {
    const char* Name;
    TFilterFunction Filter;
    float Width;   // half-width of the support, in source pixels
};

float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
float SplineFilter(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
extern const std::array<TResampleFilter, 7> ResampleFilters;

// Resizes Src into Dst's present size (set by the caller): rows first, then columns,
// corner-aligned, weights as the filter gives them (not normalised), edges mirrored,
// each pass clamped to 0..255 and rounded half to even. Throws std::runtime_error
// "Source bitmap too small" for a source narrower or lower than 2 pixels; Dst is then
// unchanged. A destination side of 0 leaves nothing to do; a side of 1 is refused.
// threads: 0 takes the OpenMP default; the result does not depend on it.
void Stretch(const Bitmap24& Src, Bitmap24& Dst, TFilterFunction Filter, float FilterWidth, int threads = 0);

}  // namespace orbelune
