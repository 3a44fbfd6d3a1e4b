#pragma once
// State of the wavelet stage: the gaussian kernel tables, the layer-one statistics and
// denoise bands, the render flags, the view kept while a layer preview shows.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/AlignRunState.h"
#include "model/BSplines.h"
#include "model/Bitmap24.h"
#include "model/BrowseState.h"
#include "model/WorkState.h"

namespace orbelune {

// One channel's layer-one range and denoise band.
struct TDenoiseThresholds {
    float Min = 0, Max = 0, Lo = 0, Hi = 0;
};

constexpr int GaussTapReach = 60;                     // taps -60..60
constexpr int GaussTapCount = 2 * GaussTapReach + 1;
constexpr int Layer1Bins = 10001;

struct WaveletState {
    // Levels 1..6 at index 0..5; tap i at [i + 60].
    std::array<std::array<float, GaussTapCount>, 6> GaussLayerKernels{};
    std::array<int32_t, 6> GaussHalfWidths{2, 2, 2, 2, 2, 2};

    std::array<TDenoiseThresholds, 3> DenoiseThresholds{};
    std::array<std::vector<int32_t>, 3> Layer1Histogram;

    bool WaveletCalcLock = false;    // Calc_Waveletlayers returns at once
    bool LayersBusy = false;         // the program writes the balance spins itself
    bool GaussSpinsUpdating = false; // SetFilterlayersClick writes the six width spins
    bool SelectingFilter = false;    // a kernel builder selects its filter
    bool DoAllDone = false;          // the whole image was rendered with the current settings
    bool DoAllRunning = false;

    // The processed view while a layer preview is painted over it.
    Bitmap24 ProcessViewStore;
    bool ProcessViewStored = false;
    int PreviewLayer = 0;            // the layer a held button paints over the view (0: none)

    // The render: output histograms (red, green, blue, luminance; value v at v + 1), the
    // stretch factor it stores, the gamma curve and which of the two the gamma graph shows.
    std::array<std::array<int32_t, 262>, 4> RenderHistograms{};
    double HistoStretchFactor = 1.0 / 255.0;
    TBSpline GammaSpline;
    bool GammaGraphShowsPower = false;
    bool StretchSliderDriven = false, StretchSpinDriven = false;
    int RenderDepth = 0;             // nested renders (a read-out handler renders again)
    bool SwitchRenderHeld = false;   // an LRGB switch that recomputes at its end holds the inner renders

    // The alignment points over the processed view while Showalignpoints is down, in image
    // pixels: each render sets them, the view draws them.
    struct PointMark {
        OverlayCircle Circle;
        OverlayRect Box;
        int32_t Count = 0;       // the stack size there, its text's top left at CountAt
        IntPoint CountAt;
        int32_t Number = 0;      // the point's number, its text's top left at NumberAt
        IntPoint NumberAt;
        bool First = false;      // alignment point 1 (drawn in yellow)
    };
    std::vector<PointMark> PointMarks;

    // The final image: the count per whole degree of hue of its pixels with value above 100.
    std::array<int32_t, 361> HueHistogram{};
    // The hue indicator over the hue spectrum of the "Advanced HSL" panel: the hue of the
    // processed pixel under the pointer on the final view; its left is that hue in whole
    // degrees plus HuePointMargin (the spectrum's x 0 in the panel).
    struct HueIndicator {
        bool Visible = false;
        int32_t Left = 0;
        bool operator==(const HueIndicator&) const = default;
    };
    static constexpr int32_t HuePointMargin = 8;
    HueIndicator huepoint;
    // The per-hue curves in graph pixels (x hue 0..360, y 0..100 downwards, 50 no change) and
    // their tables of offsets, one per tenth of a degree (0 = no change).
    TBSpline HueSpline, SaturationSpline, LightnessSpline;
    std::array<float, 3601> HueCurveTable{}, SaturationCurveTable{}, LightnessCurveTable{};
    bool MaskInUse = false;          // CreateMask and MaskUsed both down (set by the masks' work)
    float MaskSourceMax = 0;         // the largest mask source value the last "Initialize" found
    // What a render feeds at its end, installed by the zoom window and the compare panel:
    // the zoom refresh runs in the zoomed wavelet mode, the compare refresh while
    // Showcomparingpanel is down, the resize refresh while ResizeImage_Panel is shown.
    std::function<void()> ZoomRefreshHook, CompareRefreshHook, ResizeRefreshHook;
    // The image information was opened once ("Imageinfo"): each render then composes the
    // result name again through the hook the savers install.
    bool ImageInfoActive = false;
    std::function<void()> ImageInfoRefreshHook;
    Bitmap24 TempImage;              // the resized picture before its mirrors

    // Threads of the wavelet kernels: 0 the OpenMP default; the result never depends on it.
    int Threads = 0;
};

}  // namespace orbelune
