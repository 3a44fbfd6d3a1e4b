#pragma once
// The alignment-point run: every frame aligned at each point (its own box size, filter mask,
// zero padding, reference spectrum and tracking), the drift rule against point 1, the set-up
// of the per-point references, the run and its cancel, "Scan Frames", the method switch and
// the sub-pixel plot.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"
#include "platform/WorkerPool.h"

namespace orbelune {

struct Workspace;

inline constexpr const char* DriftLimitNotice = "\n\r Drift limitation active, see red circles";
inline constexpr int ElasticityOff = 200;

// ---- Kernels ----

// The drift rule: whether a point's shift (sx, sy) strays from point 1's (p1x, p1y) by more
// than the elasticity on an axis. Elasticity 0 holds every point; 200 none.
bool PointHeld(int sx, int sy, int p1x, int p1y, int elasticity);

// The sub-pixel scatter plot: 200 x 200 white, a red cross through (100, 100), a black pixel
// per offset (x, y) = Round(100 + 100 * sub); offsets on neither centre line are counted per
// quadrant (0: x < 100, y < 100; 1: x < 100, y > 100; 2: x > 100, y < 100; 3: x > 100, y > 100).
struct SubPixelPlot {
    Bitmap24 Picture;
    std::array<int, 4> Counts{};
};
SubPixelPlot PlotSubPixelOffsets(const std::vector<std::pair<float, float>>& offsets);

// ---- Operations ----

// The point branch of AlignFrame: FrameRecords[CurrentFrame] aligned at points 1..APCount
// (the number of points during a run); block k takes point k, block 0 ends as point 1's.
// The points of the frame run in parallel; the result does not depend on the thread count.
void AlignFrameAtPoints(Workspace& ws);

// One thread's scratch for grading the points of a frame.
class PointGradeScratch {
public:
    PointGradeScratch();
    ~PointGradeScratch();
    PointGradeScratch(const PointGradeScratch&) = delete;
    PointGradeScratch& operator=(const PointGradeScratch&) = delete;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// AlignFrameAtPoints in three steps, so that a frame's grades can run while the next frames
// are shifted: nothing the next frame's shifts read comes from the grades.
//  Shift:  the correlations, lock tests, shifts, tracking and drift rule of
//          FrameRecords[CurrentFrame], the marks; on the run's thread, in frame order.
//  Grade:  D and the quality of every point at its shift; on any thread.
//  Finish: the grades into the blocks, the quality plot; in frame order.
// A job may be used again for a later frame (its buffers are kept).
class PointFrameJob {
public:
    PointFrameJob();
    ~PointFrameJob();
    PointFrameJob(const PointFrameJob&) = delete;
    PointFrameJob& operator=(const PointFrameJob&) = delete;

    // False when there is nothing to grade or finish (no points, or a click was cancelled).
    // The correlations run on the calling thread's parallel loops, or with the helpers given.
    bool Shift(Workspace& ws, HelpedLoop* helpers = nullptr);
    // The loaded picture (and the copy before the pre-filters, when the pre-filters renew it
    // with every load) swapped into the job: the grades read the job's pixels, and the next
    // load may take the workspace's buffers. GiveBack swaps them back; CopyBack copies them
    // (while the job may be grading).
    void Hold(Workspace& ws, bool untouchedRenewed);
    void GiveBack(Workspace& ws);
    void CopyBack(Workspace& ws) const;
    // The grades on the calling thread with the given scratch; what fails is kept for Finish.
    void Grade(PointGradeScratch& scratch) noexcept;
    // The grades spread over the calling thread's parallel loops (OpenMP).
    void GradeInParallel(Workspace& ws);
    // Rethrows what the grades failed with.
    void Finish(Workspace& ws);
    int Frame() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reference spectra and tracking states of points 1..APCount - 1 from frame AlignImage.
void StoreReferenceData(Workspace& ws);
// The point run: references, then Alignallframes over points 1..n (APCount := n). A cancel
// keeps the points in the table (through the scratch file, which is deleted again).
void SetupReferenceAlignboxes(Workspace& ws);
// Enters point mode: the table emptied, then the points of the scratch file (or of the
// points file named after the stack) reloaded.
void Multialignsetup(Workspace& ws);
// The alignment method from Alignmethod: 0 one box (the points go to the scratch file),
// 1 points, 2 none (every main-box shift 0).
void Change_alignmethod(Workspace& ws);
void Indirect_AlignmethodClick(Workspace& ws);
// "Scan Frames": a pass with point 1 only that records the extremes of the shifts; the
// points stay in the table for the next run.
void Scan_Frames(Workspace& ws);
// The plot of block b's sub-pixel offsets (spin value 1: the main box) over the ranked
// frames in SubPixImage, the quadrants' counts written in its corners.
void DrawSubPixelPlot(Workspace& ws);
// The same, only while SubPixel_Panel is shown (after the optimizer's runs).
void DrawSubPixelPlotWhenShown(Workspace& ws);

// Installs AlignFrameMultiPoint and SetupReferenceAlignboxes and connects the method
// switch, "Scan Frames" and the sub-pixel spin.
void ConnectPointRunHandlers(Workspace& ws);

}  // namespace orbelune
