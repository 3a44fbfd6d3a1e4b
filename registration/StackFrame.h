#pragma once
// Stacking one frame: the loaded frame's values, corrected by the dark frame and the
// flat field, tested against the sigma limits, shifted (whole frame or nearest
// alignment point, feathered across point borders) and added, times a brightness
// weight, into the stack planes, or spread over nine drizzle taps.
#include <array>
#include <cstdint>
#include <vector>

#include "model/StackState.h"

namespace orbelune {

struct Workspace;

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

struct StackFrameOutcome {
    bool Stacked = false;            // false: a multi-point frame without a usable point
    int Events = 0;                  // events recorded for this frame
    long long HiSigma = 1;           // Round(largest event ratio)
    bool LuminanceFrame = false;     // a luminance frame went into AuxPlane
};

StackFrameSettings ReadStackFrameSettings(const Workspace& ws);
StackFrameSource StackFrameSourceOf(const Workspace& ws);

// The nine taps for the sub-pixel offsets (ux, uy) and the drizzle scale sigma:
// exp(-r^2 / (2 pi sigma^2)) / (2 pi sigma^2), scaled to sum 4.
TDrizzleTapSet DrizzleTapSet(float ux, float uy, float sigma);

// Stacks the loaded frame with the given options; reads and writes the Workspace's
// pictures, planes and stack state but no control.
StackFrameOutcome StackFrameWith(Workspace& ws, const StackFrameSettings& settings, const StackFrameSource& source);

// The stacking step as the run calls it: options from the controls; a frame with events
// adds its line to Sigmalist; a luminance frame enables and ticks LumiChannelUse.
void StackFrame(Workspace& ws);

}  // namespace orbelune
