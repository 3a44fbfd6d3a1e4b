#pragma once
// Frame quality measures: every aligned box is graded (larger = sharper) so that the frames
// can be ranked. The kernels take the box as plain data; ChangeQualityMethod, PlotFrameQuality
// and FilteredQuality read the controls and the Workspace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/Workspace.h"

extern "C" {
// What the quality plug-in "quality.so" receives: the N x N box, top-down rows of B, G, R
// bytes, `Stride` bytes apart. The plug-in exports
//     double Estimator(const OrbeluneQualityBitmap* bitmap);
// (larger = sharper).
struct OrbeluneQualityBitmap {
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    const uint8_t* Pixels;
};
typedef double (*OrbeluneEstimatorFunction)(const OrbeluneQualityBitmap*);
}

namespace orbelune {

// The plug-in is missing or has no "Estimator": the alignment run stops with this text.
class QualityPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Kernels ----

// The n x n box with top-left corner (left, top); pixels outside the frame are black.
Bitmap24 CutBoxBitmap(const Bitmap24& frame, int left, int top, int n);

// The value a measure reads from a pixel: weights . (r, g, b) with colour, else green.
inline float PixelValue(const uint8_t* bgr, bool colour, const std::array<float, 3>& weights) {
    return colour ? weights[0] * bgr[2] + weights[1] * bgr[1] + weights[2] * bgr[0] : static_cast<float>(bgr[1]);
}

// Three box passes along each row, then three along each column (edges repeat), weight
// Round(65536 / (2r + 1)) and shr 16. Radius 0 copies. Source and destination may be the same.
void GaussianBlur(const Bitmap24& source, Bitmap24& destination, uint32_t radius);

// The classic spectrum band of the radial spectrum: total of bins 0..50 and the band
// lo < i < lo + w; plot[i] is the gamma-curve point of bin i at the given scale.
struct SpectrumBand {
    double band = 0, total = 0;
    std::array<double, 51> plot{};
};
SpectrumBand SpectrumBandOf(const std::array<float, 256>& radial, double plotScale, int lo, int w,
                            const std::vector<double>& gammaLUT);

// Byte count of the baseline JPEG of the box at this quality (libjpeg's defaults, 4:2:0).
size_t JpegByteCount(const Bitmap24& box, int quality);

// The measures on the mean-removed box values v (n x n: c - cm inside the frame, -cm outside).
// Local contrast: per 8 x 8 cell the sum of -(v - M) / (M + meanOffset), M the cell's mean
// (1 where it is 0 or less), over the cells.
double LocalContrastQuality(const T2d_Varray& v, int n, float meanOffset = 0.001f);
double DeviationQuality(const T2d_Varray& v, int n);

// Figure-of-merit step d (1..5) and the weights w0..w4 of S(n) = w0 + ... + w(n-1).
struct FigureOfMeritSettings {
    int step = 2;
    std::array<double, 5> weights{0, 1, 1, 0, 0};
};
// The sharpness of re over the rectangle (x0, y0, width, height); q receives the quadrant sums.
double ComputeFigureOfMerit(const T2d_Varray& re, int x0, int y0, int width, int height,
                            const FigureOfMeritSettings& settings, std::array<float, 4>* q = nullptr);

struct BoxMeasureOptions {
    bool colour = false;                 // Colourstack: luminance instead of green
    bool ninox = false;                  // pre-blur the box with radius 1
    std::array<float, 3> weights{0.299f, 0.587f, 0.114f};
};
// "Gradient": the figure of merit of the box values (re = v, turned into v + cm in place;
// re is then reused for the three reduced copies of the box) and of the box at 1/2, 1/3, 1/4.
double GradientQuality(T2d_Varray& re, int n, float cm, const Bitmap24& box, const BoxMeasureOptions& options,
                       const FigureOfMeritSettings& fom);
// "Gradient2": the sum of |B(x, y) - B(x + dx, y + dy)| over the 16 offsets of the radius-3 circle.
double Gradient2Quality(const Bitmap24& box, const BoxMeasureOptions& options);
// "BlurDif": the sum of the luminance differences between the box and the box blurred.
double BlurDifQuality(const Bitmap24& box, uint32_t radius, const std::array<float, 3>& weights);

// "DLL": loads `plugin` (an absolute path), calls its "Estimator" on the box, releases it.
double EstimateQuality(const std::filesystem::path& plugin, const Bitmap24& box);
// The plug-in's place: the program's own folder.
std::filesystem::path QualityPluginPath(const std::filesystem::path& appDir);

// A quality that can be ranked: non-finite values become 0.
float RankableQuality(double q);

// ---- Operations ----

// OnChange of QualityMethodCombo (and once at start-up): the method flags, the caption of
// Currentquality, the band marker; outside start-up with a feature set, Recalc_FFT.
void ChangeQualityMethod(Workspace& ws);
// The band controls: the marker follows them; a change the user made makes the band manual
// ("Automatic" off). "Automatic" makes it automatic again and recomputes the reference.
void QualityFilterChange(Workspace& ws);
void CentralHVSChange(Workspace& ws);
void CompresfactorChange(Workspace& ws);
void AutofilterClick(Workspace& ws);

// What grading a frame needs of the controls, read once: the measure and its settings.
struct QualitySettings {
    bool filtered = false, localContrast = false, deviation = false, gradient = false, gradient2 = false,
         blurDif = false, userDll = false;
    BoxMeasureOptions box;
    FigureOfMeritSettings fom;
    uint32_t blurRadius = 0;
    int jpegQuality = 0;
    std::filesystem::path plugin;
    int mode = 0, central = 0;           // the radial spectrum's weighting
    float contrastOffset = 0.001f;       // what local contrast adds to each cell's mean (0 at the points)
};
QualitySettings ReadQualitySettings(const Workspace& ws);

// The filter-based measure chosen (QualFiltered set) on the box values re (FFTRe) with the
// frame mean cm and the box bitmap. Throws QualityPluginError for "DLL" without a plug-in.
// The first form is the kernel: it may run on several threads at once.
double FilteredQuality(const QualitySettings& settings, T2d_Varray& re, float cm, const Bitmap24& box);
double FilteredQuality(Workspace& ws, T2d_Varray& re, float cm, const Bitmap24& box);

// The classic measures from RadialSpectrum, the spectrum plot, and the storing of the
// frame's quality (block 0, or FieldBlock for interlaced field 0). shown false: only the
// quality is stored; the plot, the chart's caption and RadialSpectrumMax stay as they are.
void PlotFrameQuality(Workspace& ws, bool shown = true);

// Connects QualityMethodCombo's handler.
void ConnectQualityHandlers(Workspace& ws);

}  // namespace orbelune
