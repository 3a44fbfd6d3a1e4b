#pragma once
// Stacking one frame: the loaded frame's values, corrected by the dark frame and the
// flat field, tested against the sigma limits, shifted (whole frame or nearest
// alignment point, feathered across point borders) and added, times a brightness
// weight, into the stack planes, or spread over nine drizzle taps.
#include <array>
#include <span>
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"
#include "model/Plane.h"
#include "model/StackState.h"
#include "model/TTIFFBitMap.h"
#include "registration/StackAccumulators.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;
namespace controls {
class Ui;
}

// The options read once per call (from the controls, by ReadStackFrameSettings).
struct StackFrameSettings {
    bool Derotate = false;
    bool Morph = false;
    bool FastStack = true;
    bool Seams = false;
    int SeamWidths = 5;
    bool NewIntensBalance = true;
    bool Macorrect = true;
    bool UseDarkframe = false;
    bool UseFlatfield = false;
    float DarkframeAdjust = 1.0f;
    bool Stackfilterset = false;
    bool Drizzling = false;
    float Pixfrac = 50.0f;
    bool Resampled = false;
    int ResampleMethod = 0;          // item index: filter ResampleFilters[item + 3]
    bool Statistical = false;
    double Statisticspin = 2.0;
    double Lowpixdetect = 100.0;
    bool Recordsigma = false;
    bool SingleEventDetect = false;
    int INCLEXCLbox = 0;             // 0 "Include", 1 "Exclude"
    bool Expandstack = false;
    bool interlaced = false;
    int interlaceinterpolation = 0;
    bool Colourstack = false;
    double Edgewidth = 0.0;
    bool ShowStacking = false;
    std::vector<bool> PointChecked;  // Alignmentpointlist rows, point k at k - 1 (missing rows: checked)
    int StackSliderMax = 0;
    int Threads = 0;                 // 0: the OpenMP default; the result does not depend on it
};

// The kind of source, as the value table reads it.
struct StackFrameSource {
    bool SourceIsFIT = false, SourceIsTIF = false, SourceIsSER = false, SourceIsRAW = false;
    bool Frame16Bit = false, IsHiAVI = false, DebayerFrames = false;
    int FrameChannel = 1;            // 0 red, 1 green, 2 blue, 3 luminance
    bool FrameIsChannel = false;
    std::array<float, 3> LRGBWeights{0.299f, 0.587f, 0.114f};
};

// What one frame is read from and added into.
struct StackFrameBuffers {
    Bitmap24& Frame;                                  // the 24-bit frame: the stack filter and a morph change it
    const TTIFFBitMap& FrameWords;                    // its 48-bit words
    const T2d_Varray& FramePlane;                     // its grey plane (FITS, mono SER)
    const std::array<T2d_Varray, 3>& DarkPlanes;      // subtracted, times DarkframeAdjust / 128
    const std::array<T2d_Varray, 3>& FlatGainPlanes;  // multiplied
    StackAccumulators Stack;
    RegistrationTables& Tables;                       // derotation turns the point shifts for the call
    StackState& State;
    int FrameWidth = 0, FrameHeight = 0;
    int StackWidth = 0, StackHeight = 0;              // the stack view's size: a morphed frame is warped to it
};

struct StackFrameOutcome {
    bool Stacked = false;            // false: a multi-point frame without a usable point
    int Events = 0;                  // events recorded for this frame
    long long HiSigma = 1;           // Round(largest event ratio)
    bool LuminanceFrame = false;     // a luminance frame went into AuxPlane
    int ImageWidth = 0, ImageHeight = 0;   // the working size the frame was stacked at
    bool Morphed = false;            // Warped holds the warped frame (before the stack filter)
    Bitmap24 Warped;
};

StackFrameSettings ReadStackFrameSettings(const controls::Ui& ui);
StackFrameSource StackFrameSourceOf(const Workspace& ws);
StackFrameBuffers StackFrameBuffersOf(Workspace& ws);

// The nine taps for the sub-pixel offsets (ux, uy) and the drizzle scale sigma:
// exp(-r^2 / (2 pi sigma^2)) / (2 pi sigma^2), scaled to sum 4.
TDrizzleTapSet DrizzleTapSet(float ux, float uy, float sigma);

// Stacks one frame with the given options into the buffers' planes and stack state.
StackFrameOutcome StackFrameWith(const StackFrameBuffers& buffers, const StackFrameSettings& settings,
                                 const StackFrameSource& source);

// Stacks the loaded frame with the given options and shows it: a morphed frame, and
// with ShowStacking the frame as stacked, in Stack_Image; sets the working size.
StackFrameOutcome StackLoadedFrame(Workspace& ws, const StackFrameSettings& settings, const StackFrameSource& source);

// The stacking step as the run calls it: options from the controls; a frame with events
// adds its line to Sigmalist; a luminance frame enables and ticks LumiChannelUse.
void StackFrame(Workspace& ws);

// A frame for StackFrames: the stack state the frame loop sets for it, and its buffers as
// decoded apart from the workspace (none: the workspace's loaded frame).
struct FrameToStack {
    int Index = -1;              // StackFrameIndex
    int ShiftX = 0, ShiftY = 0;  // FrameShiftX, FrameShiftY
    int SliceIndex = 0;          // StackSliceIndex
    DecodedFrame* Frame = nullptr;
};

// Whether StackFrames takes decoded frames with these options (a morphed, derotated or
// shown frame needs to be the loaded one).
bool StacksDecodedFrames(const StackFrameSettings& settings);

// StackFrame for each frame in turn, with the stack state set as the frame loop sets it;
// the result is StackFrame's, frame after frame. Frames whose rows sweep share one pass over
// the row bands (each band takes them in order), so the sums stay in the cache from frame to
// frame. Throws std::logic_error for decoded frames with options that need the loaded frame.
void StackFrames(Workspace& ws, std::span<FrameToStack> frames);

}  // namespace orbelune
