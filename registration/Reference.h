#pragma once
// The reference box and its spectrum: the box around the alignment feature cut from the
// reference frame, its transform (which every frame's box is correlated with), the
// automatic filter radius and quality band, the box-size control and the filter mask.
#include <array>

#include "model/AlignState.h"
#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/Workspace.h"

namespace orbelune {

// ---- Kernels ----

// The number of leading bins from `first`, up to and including `last`, that are added
// while the running sum is below target.
int LeadingBinsBelow(const std::array<float, 256>& bins, int first, int last, double target);

// Filter radius from the plain radial spectrum: the bins that first reach 0.75 of the total,
// at most Round(0.71 n).
int AutoFilterRadius(const std::array<float, 256>& radial, int n);

struct AutoQualityBand {
    int filter = 0;                      // QualityFilter
    int end = 0;                         // classic: the first bin after the band (QualFilterDX = end - QualityFilter)
};
// Classic: the bins that first reach 0.65 S, then from there the bins below 0.2 S; human
// visual: the bins that first reach 0.5 S. S sums bins 0 to min(n / 2, 255).
AutoQualityBand ClassicQualityBand(const std::array<float, 256>& radial, int n);
int HumanVisualQualityBand(const std::array<float, 256>& radial, int n);

// Centre of gravity of the light over x = 1..w-2, y = 1..h-2: each pixel whose rounded
// luminance L exceeds threshold weighs L - threshold (single-precision sums); (0, 0) when
// none does.
IntPoint ImageCentre(const Bitmap24& frame, const std::array<float, 3>& weights, int threshold);

// ---- Operations on the Workspace ----

// Builds the reference spectrum (OptRefPatch, RefSpectrumIm) from the frame in Loaded_Image
// and, as the stage and flags allow, sets FFTFilterspin, QualityFilter and QualFilterDX.
void CalculateReferenceFFT(Workspace& ws);
// The feature-click preview as far as the reference: tracking reset, box placed at the
// feature, frame AlignImage shown, reference spectrum; then the alignment of that frame.
void Recalc_FFT(Workspace& ws);

void SetFFTSize(Workspace& ws, int n);
// The mask of the current size from FFTFilterspin.
void BuildFFTFilterMask(Workspace& ws);
// Shows FFTRe/FFTIm (spectrum or correlation surface) in FFT_Image.
void DrawFFTSpectrum(Workspace& ws);
void Change_FFTGroup(Workspace& ws);
void WMMouseWheel(Workspace& ws, int wheelDelta);
void BlurBoxClick(Workspace& ws);
// The centre of gravity of Loaded_Image above GravityLo; the box of edge N around it is
// shown as regState.GravityBox.
void Calc_Imagecentre(Workspace& ws, int& X, int& Y);

// OnChange of FFTFilterspin: a negative radius becomes 2; stores "FFTFilter"; rebuilds the
// low-pass mask and, once a feature is chosen and outside the feature click, the reference.
void FFTFilterspinChange(Workspace& ws);

// "Load Referenceframe": a BMP, PNG or JPEG of the frames' size becomes the reference
// (pre-filtered as the frames are); another size is refused and changes nothing.
void LoadReferenceClick(Workspace& ws);
// Refframes stays within the number of frames.
void RefframesChange(Workspace& ws);
// "Continue": ends the wait of a created reference.
void ContinuebuttonClick(Workspace& ws);
// The stored box size, taken only while the window is being made.
void CopyFFT_GroupClick(Workspace& ws);

// Connects the handlers of the box, filter and spectrum controls and installs the
// Workspace hooks SetFFTSizeHook and BuildFFTFilterMaskHook, which the work reset calls.
void ConnectReferenceHandlers(Workspace& ws);

}  // namespace orbelune
