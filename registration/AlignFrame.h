#pragma once
// Aligning one frame with the main box: phase correlation of the box with the reference
// spectrum (or the centre of gravity of the light), tracking, the lock test with its
// dialog, the difference D against the reference frame and the frame's quality.
#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/Workspace.h"
#include "registration/Quality.h"

namespace orbelune {

// Texts of the lock-loss dialog and the off-screen notice.
inline constexpr const char* LockLossCaption = "Alignment ";
inline constexpr const char* LockLossText =
    " Cannot lock onto initial alignment feature. \n\r Press OK and realign manual on feature,\n\r or Press Ignore "
    "to deselect frame, \n\r  or Press All to deselect frames with warnings ";
inline constexpr const char* NextSequenceText = " Next AVI sequence, please point-click at alignment feature";
inline constexpr const char* HaltText = "User interruption, please realign";
inline constexpr const char* PartialBoxNotice =
    "Warning: Alignmentbox is partly off screen, image-quality estimation is disabled \r\n for such images.\r\n This "
    "message will appear only once !";

// ---- Kernels ----

struct BoxValueOptions {
    bool colour = false;                 // luminance instead of the green byte
    std::array<float, 3> weights{0.299f, 0.587f, 0.114f};
    bool biasOn = false;
    int bias = 0;                        // subtracted, results below 0 become 0
    bool darkOn = false;                 // subtract darkBlue x 1/128
};

// The n x n box with top-left corner (left, top) as pixel values into box (sized n x n
// when its size differs, else cleared); cells outside the frame (or outside the bitmap) stay
// 0 and are not counted.
struct BoxCut {
    float largest = -1.0f;               // -1 when no pixel lies inside the frame
    double mean = 0;                     // over the counted cells only
    int count = 0;
};
BoxCut CutAlignBox(const Bitmap24& frame, int frameWidth, int frameHeight, int left, int top, int n,
                   const BoxValueOptions& options, const T2d_Varray* darkBlue, T2d_Varray& box);
// The mean a frame's box is transformed less: a mean of exactly 0 becomes 1e-6.
float TransformMean(const BoxCut& cut);

// Green sum of the 100 x 100 pixels from (frameWidth div 2 - 50, frameHeight div 2 - 50),
// clipped to the frame.
int32_t DropCheckSumOf(const Bitmap24& frame, int frameWidth, int frameHeight);

// On the frame's spectrum (re, im), n x n: outside the mask (cell (x, y) at
// mask[y * maskStride + x]) everything is 0; inside, the frame's spectrum is phase-normalised
// into (curRe, curIm) and (re, im) becomes the cross-power spectrum reference x conj(frame).
void CrossPowerSpectrum(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm,
                        const uint8_t* mask, int maskStride, int n, T2d_Varray& curRe, T2d_Varray& curIm);
// The same in columns 0 .. columns - 1 only, without the phase-normalised spectrum: the half of
// a Hermitian spectrum (fft::ForwardRealColumns).
void CrossPowerColumns(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm,
                       const uint8_t* mask, int maskStride, int n, int columns);

// The largest cell of re over n x n; of equal maxima the one with the smallest x, then
// the smallest y (a scan with x outer and y inner replacing on strictly larger values
// from -1e11).
struct CorrelationPeak {
    int x = 0, y = 0;
    float value = -1e11f;
};
CorrelationPeak FindCorrelationPeak(const T2d_Varray& re, int n);
// The same with the largest value of each row given (rowMax[y], as that scan finds it).
CorrelationPeak FindCorrelationPeak(const T2d_Varray& re, int n, const float* rowMax);

// The displacement in the box of a peak at (px, py): indices above n / 2 wrap to index - n,
// exactly n / 2 does not; the displacement is minus that (from -n / 2 to n / 2 - 1).
IntPoint PeakDisplacement(int px, int py, int n);

// The difference D of the n x n box at centre (cx, cy) shifted by (sx, sy) in frame against
// the same box unshifted in reference. Cells where both places lie in the frame are counted;
// re receives frame value - cm for them and -cm for the others, im is 0 afterwards. pad > 0
// shrinks the counted box by pad on every side (D is still divided by n^2).
struct BoxDifference {
    double D = 0;                        // sum of squared differences over n x n, / n^2
    float cm = 1, rm = 0, um = 1;        // frame, reference and untouched means
    int count = 0;
};
BoxDifference MeasureBoxDifference(const Bitmap24& frame, const Bitmap24& reference, const Bitmap24& untouched,
                                   int frameWidth, int frameHeight, int cx, int cy, int sx, int sy, int n,
                                   bool colour, const std::array<float, 3>& weights, T2d_Varray& re,
                                   T2d_Varray& im, int pad = 0);

// The tracking after a frame's shift (sx, sy): the step from the previous frame's shift of the
// same box (none: the first frame, the step and offset 0), then the offset at this shift,
// unless the box was placed partly outside (the offset stays, the step is 0).
void UpdateTracking(RegistrationState& rs, const TAPBlock* previous, int sx, int sy, bool partlyOutside);

// ---- One frame in steps ----
// The shift must follow the frames in order (the tracking, the lock test and its dialog);
// grading the frame at its shift may run for several frames at once on other threads; the
// grade is stored in frame order again.

// A frame's shift, between the steps.
struct FrameShift {
    int index = 0;                       // the frame (its record)
    int n = 0, cx = 0, cy = 0;           // the box edge and the feature
    int sx = 0, sy = 0;                  // the shift found
    int pad = 0;                         // zero padding: the quality box shrunk on every side
    bool partlyOutside = false;
    bool interlaced = false, warnPartial = false;
    std::array<float, 256> boxSpectrum{};   // when shown with a filtered measure: the box's radial spectrum
    float boxSpectrumMax = 0;
    bool stored = false;                 // false: the frame keeps nothing more (a click was not given)
};

// What grading reads, fixed for a run.
struct GradingInputs {
    QualitySettings quality;
    const Bitmap24* reference = nullptr;   // the filtered reference frame
    const Bitmap24* untouched = nullptr;   // the frame before its pre-filters, when kept
    int frameWidth = 0, frameHeight = 0;
};
GradingInputs ReadGradingInputs(const Workspace& ws);

// D against the reference and the quality at the shift, on scratch of the caller's (fs
// sized and set up as the run's FFT state). Safe on several threads with their own scratch.
struct FrameGrade {
    BoxDifference diff;
    bool partlyOutside = false;
    float quality = 0;                      // a filtered measure's value
    std::array<float, 256> spectrum{};      // a classic measure's radial spectrum
    float spectrumMax = 0;
    std::exception_ptr error;               // what the measure threw (the quality plug-in)
};
FrameGrade GradeFrame(const GradingInputs& inputs, FFTState& fs, Bitmap24& qualityBox, const Bitmap24& frame,
                      const FrameShift& shift);

// ---- Operations ----

// The spectrum panel shown exactly when "FFT Graph" is ticked, the registration graph's
// panel exactly when its box is ticked.
void ShowAnalysisPanels(Workspace& ws);

// The shift of `frame` (FrameRecords[CurrentFrame]) with the main box: the correlation (or
// the centre of gravity), the lock test, the tracking for the next frame. shown: the views
// follow this frame (the spectrum pictures).
FrameShift ShiftFrameSinglePoint(Workspace& ws, const Bitmap24& frame, bool shown);
// The grade into the frame's record, the quality plot (when shown), the quality box and the
// partial-box notice. Rethrows the grade's error.
void StoreFrameGrade(Workspace& ws, const FrameShift& shift, const FrameGrade& grade, bool shown);

// Aligns the frame in Loaded_Image (FrameRecords[CurrentFrame]): at the alignment points
// when they are ready, else with the main box.
void AlignFrame(Workspace& ws);
void AlignFrameSinglePoint(Workspace& ws);

// Whether a run may wait for a click on the preview: the host delivers clicks and no batch
// runs (a batch run asks no question).
bool CanAwaitClick(const Workspace& ws);

// Sleeps on the window's messages until a click on the preview ends the wait (true) or a
// cancel (Cancel, closing the window) is requested (false). False at once where no click can
// be awaited.
bool WaitForFeatureClick(Workspace& ws);

// OnChange of the TrackDetect spin edit.
void TrackDetectChange(Workspace& ws);

}  // namespace orbelune
