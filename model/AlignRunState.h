#pragma once
// State of aligning frames with the main box and of the alignment run: the click waits,
// the lock and halt flags, the dropped-frame check, the per-frame working buffers, the
// overlays the preview draws, and the operations of other stages the run calls.
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Bitmap24.h"
#include "model/BrowseState.h"
#include "model/Plane.h"
#include "model/WorkState.h"

namespace orbelune {

// A circle the view draws over a picture, in picture pixels.
struct OverlayCircle {
    bool Visible = false;
    int32_t X = 0, Y = 0, Radius = 0;
};

struct AlignRunState {
    // The phase-normalised spectrum of the frame's box (N x N), and the box as a picture for
    // the bitmap-based quality measures; kept from frame to frame.
    T2d_Varray OptCurPatch, CurSpectrumIm;
    Bitmap24 QualityBox;
    std::vector<uint8_t> MaskColumns;   // the columns the FFT filter mask reaches
    std::vector<float> PeakRowMax;      // the largest value of each row of the correlation
    // The N x N cells of the filter mask last seen, and the half-spectrum columns it allows.
    std::vector<uint8_t> MaskSeen;
    int MaskHalfColumns = 0;

    // A wait for a click on the preview ends with the clicked point here.
    IntPoint ReclickPoint;
    bool ManualAlignActive = false;   // every frame waits for a click
    bool HaltFlag = false;            // the user asked to stop and re-point
    bool NewAviSequence = false;      // a further video file of the source has begun
    bool AlignRunStarted = false;     // stays set after the first run
    // A run may read frames ahead and grade several at once (off: one frame at a time, the
    // way a source without a separate decoder is aligned; the results are the same).
    bool ReadAheadAllowed = true;
    int32_t DropCheckSum = 0;
    bool PartialBoxWarned = false;
    IntRect QualityBoxRect;

    // The run.
    int AlignMethodIndex = 0;         // 0 one box, 1 alignment points, 2 none
    int RefFrame = 0;
    bool ShiftExtentsPending = false;
    bool ProcessedReferenceActive = false;
    bool ReferenceStackBuilt = false;
    int OptimizerPassCount = 0;       // optimizer runs since the alignment or a new reference
    bool OptimizerShiftsInFramePixels = true;   // block 0's shifts not yet enlarged by a resampled search
    bool OptimizerPointShiftsInFramePixels = true;   // the same for the point blocks, until the next alignment
    std::string OptimizerRunNote;     // after "Optimizing n frames " in the status bar
    std::string OptimizerPointText;   // prefix of the optimizer panel caption (a point's name)
    int OptimizerBoxSize = 0;         // the box the optimizer searches (0: FFTSize)
    bool OptimizerBusy = false;       // an optimizer driver is running
    bool MultiOptimtoWavelet = false; // the point flow goes on to stacking and the wavelet page
    long long TimeLeftMs = 0;         // the point flow's estimate, lowered by its 5-second timer
    bool TimeLeftRunning = false;
    int MisalignCount = 0;
    // Frames that lost the lock where no one could be asked: deselected as with Ignore.
    std::vector<int> FramesLeftOut;
    bool DriftLimitActive = false, DriftLimitShown = false;
    bool AlignAllBusy = false;        // AlignAll is running
    bool AlignRunBusy = false;        // the frame loop of Alignallframes is running

    // Preview clicks.
    bool MouseDragging = false;
    IntPoint MouseDownPoint;
    IntPoint SavedAlignCentre;        // the alignment centre when the last drag ended

    // Overlays of Loaded_Image.
    OverlayCircle FoundPosition;      // where the feature was found in the shown frame
    OverlayCircle FilterCircle;       // the filter radius around the feature
    OverlayRect WholeBox, QualityBoxOverlay;

    // Editing the alignment points: a grid is being made, the next add request is passed
    // over, the folder the points files are read from, and the point boxes and numbers the
    // preview draws (showPreviewAPs).
    bool MatrixBuilding = false, SkipNextAddPoint = false;
    std::string PointsFolder;
    struct PointOverlay {
        OverlayRect Box;
        int32_t Number = 0;   // 0: the master point ("M")
    };
    std::vector<PointOverlay> PointOverlays;
    // The alignment sections drawn over Stack_Image, in image pixels (colour $BBGGRR).
    struct SectionLine {
        int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        uint32_t Colour = 0;
    };
    std::vector<SectionLine> Sections;
    bool SectionsShown = false;

    // The point run: its per-size tables and thread scratch (kept from frame to frame), the
    // circles of the points where the last frame found them (red: held to point 1's shift),
    // the points' 255 x 255 thumbnails (point k at k - 1) and the sub-pixel plot's counts.
    std::shared_ptr<void> PointWork;
    struct PointMark {
        OverlayCircle Circle;
        bool Held = false;
    };
    std::vector<PointMark> PointMarks;
    std::vector<Bitmap24> ImageList1;
    std::array<int, 4> SubPixelCounts{};

    // Operations of other stages; unset ones are passed over.
    std::function<void()> AlignFrameMultiPoint;        // the point branch of AlignFrame
    std::function<void()> SetupReferenceAlignboxes;    // the point run
    std::function<void()> UserAdd_Alignpoint;
    std::function<void(int x, int y)> DeleteNearestAlignpoint;
    // Reads a whole AVI stream through the AVI file interface, aligning every frame;
    // false when cancelled.
    std::function<bool(const std::string& file, int frame)> ProcessAVI;
};

}  // namespace orbelune
