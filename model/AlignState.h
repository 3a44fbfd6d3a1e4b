#pragma once
// The registration state of the Workspace: the FFT unit's matrices and tables, the
// alignment feature and box, the reference spectrum, the quality-method flags and the
// tracking state. The operations on it are in registration/.
#include <array>
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"
#include "model/BrowseState.h"
#include "model/GammaTable.h"
#include "model/Plane.h"

namespace orbelune {

// The FFT unit's data. SetFFTSize (registration/FFTUnit3a) sizes every matrix to N x N.
struct FFTState {
    int FFTSize = 0;                       // N: 32, 64, 128, 256 or 512

    T2d_Varray FFTRe, FFTIm;               // the complex data, (x, y)
    T2d_Varray FFTShiftedRadius;           // spatial frequency of each cell in natural FFT order
    // 1 inside the low-pass disc, cell (x, y) at y * MaskStride + x. It keeps its cells when
    // the size changes: BuildFFTFilterMask writes the N x N cells of the current size.
    static constexpr int MaskStride = 512;
    std::vector<uint8_t> FFTFilterMask = std::vector<uint8_t>(MaskStride * MaskStride, 0);

    std::array<float, 256> RadialSpectrum{};
    float RadialSpectrumMax = 0;
    std::array<double, 1001> DisplayCurve{};
    bool SpectrumContour = false;

    uint8_t FilterMaskAt(int x, int y) const { return FFTFilterMask[static_cast<size_t>(y) * MaskStride + x]; }
};

struct RegistrationState {
    FFTState fft;

    // The feature and the alignment box (top-left corner, frame pixels).
    int AlignCentreX = 0, AlignCentreY = 0;
    int AlignBoxLeft = 0, AlignBoxTop = 0;
    T2d_Varray AlignBoxBuffer;             // N x N box values
    int CurrentFrame = 0;
    int InterlaceField = 0;
    int AlignImage = 0;                    // frame the feature was chosen on
    bool FeatureSelected = false;
    bool APBoxSizeChosen = false;

    // The reference spectrum (only cells inside FFTFilterMask are used) and its box.
    T2d_Varray OptRefPatch, RefSpectrumIm;
    int ReferenceBoxMax = 0, ReferenceBoxMean = 0;
    Bitmap24 Filtered_Reference_Image;     // the reference frame as shown, fields filled in
    Bitmap24 Reference_ResampledImage;     // the filtered reference enlarged for a resampled search
    std::array<float, 3> LuminanceWeights{0.299f, 0.587f, 0.114f};
    static constexpr float DarkScale8 = 0.0078125f;

    // Automatic filter radius and quality band.
    bool RecalcReference = false;
    bool FFTFilterUserSet = false, QualityFilterUserSet = false;
    bool FFTFilterUserInput = false, QualityFilterUserInput = false;
    int CentralHVSValue = 5;

    // Quality method (set by ChangeQualityMethod; the default item is "Gradient2").
    bool QualClassic = false, QualHumanVisual = false, QualFiltered = true, QualLocalContrast = false,
         QualGradient = false, QualGradient2 = true, QualBlurDif = false, QualDeviation = false,
         QualUserDLL = false;
    int QualityMode = 0;                   // 0 classic, 1 human visual
    bool QualityBandShown = false;         // the band marker over the registration graph
    int QualityBandLeft = 0, QualityBandWidth = 0;
    float QualityPlotValue = 0;
    float BestQualitySoFar = 0;
    int BestFrameSoFar = 0;
    // The gamma table of the render, written by the gamma panel and the pre-filter gamma
    // (the last writer wins).
    std::vector<double> GammaLUT = IdentityGammaLUT();
    Bitmap24 PrefilterWork;                // scratch of the gradient pre-filter

    // Tracking.
    int TrackOffsetX = 0, TrackOffsetY = 0;
    int TrackStepX = 0, TrackStepY = 0;
    double ReferencePeak = 0;
    float TrackDetect = 0.6f;

    // The centre-of-gravity box the view draws over Loaded_Image (never into its pixels).
    OverlayRect GravityBox;
    int32_t GravityCentreX = 0, GravityCentreY = 0;   // the centre of the light on the reference frame
};

}  // namespace orbelune
