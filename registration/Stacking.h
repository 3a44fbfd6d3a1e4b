#pragma once
// The stacking run: the per-point corrections of a multi-point stack, the size of the
// result, the choice of frames and their order, the nearest-point map, the frame loop
// that hands every chosen frame to StackFrame, and the finishing stage.
#include <string>
#include <vector>

#include "model/FrameRecords.h"

namespace orbelune {

struct Workspace;

// How a run ended.
enum class StackingEnd {
    Finished,     // stacked, normalised and shown
    NoFrames,     // nothing chosen: "No frames to stack, please change slider(s)"
    Refused,      // the one-frame question was not answered Yes
    Cancelled,    // CancelRequested in the frame loop
    LoadFailed,   // no chosen frame could be read (the unreadable frames were reported)
    NotRun,       // a run was already running, or the options refused the run
};

struct StackingOutcome {
    StackingEnd End = StackingEnd::NotRun;
    int Listed = 0;   // L: frames on the stack list
    int Chosen = 0;   // N: StackFrameCount
};

// The cut-off between the smallest and largest difference, slider 0..1000.
double DifferenceCutoff(double diffMin, double diffMax, int slider);

// The working size of a run from the frame size, later rules winning: drizzle
// Round(2 W), resample Round(f W) - 1, each side at most 6216, 0 becoming 1.
struct StackSize {
    int Width = 0, Height = 0;
};
StackSize WorkingStackSize(int frameWidth, int frameHeight, bool drizzle2, float drizzleFactor, bool resampled,
                           float resampleFactor);

// The frames at rank positions 0..lastPosition with a block-0 difference <= cutoff and a
// clear excluded flag, in ascending frame order.
std::vector<int> StackList(const std::vector<TFrameRecord>& records, const std::vector<TRankingEntry>& ranking,
                           int lastPosition, double cutoff);

// The nearest (red) and second nearest (green) enabled point of every pixel of a w x h
// map, ws.stack.MultiStackimage; of equal distances the later point wins.
void NearestPointMap(Workspace& ws, int w, int h);

class StackReadAhead;

// The run with its outcome; Stacking is the operation as the window calls it. With `kept`,
// the run reads ahead on its workers and into the buffers an earlier run left there, and
// leaves its own there.
StackingOutcome StackingRun(Workspace& ws, StackReadAhead* kept = nullptr);
void Stacking(Workspace& ws);

// OnClick of "Calculate StackSlice".
void CalculateStackSliceClick(Workspace& ws);

// Installs Stacking as ws.StackingHook and connects the stack button and the slice box.
void ConnectStackingHandlers(Workspace& ws);

}  // namespace orbelune
