#pragma once
// The user's road through alignment: the feature click on the preview, the "Align"
// button, the run over all frames (ranking, frame lists, last good frame) and the
// quality and difference graphs.
#include <string>
#include <vector>

#include "model/Workspace.h"

namespace orbelune {

inline constexpr const char* BorderNotice = "Alignment warning: Choosen feature too close to image border";
inline constexpr const char* WrongSizeText = "File has different dimensions, excluded from processing !!";
inline constexpr const char* ManualWithoutClicksNotice =
    "Alignment\r\n Manual alignment needs clicks on the preview: the frames are aligned automatically ";

// The notice of a run that left out frames which lost the lock with no one to ask.
std::string FramesLeftOutNotice(const std::vector<int>& frames);

// Mouse buttons as the view reports them in LastMouse.button.
enum MouseButton : int { mbLeftButton = 1, mbRightButton = 2, mbMiddleButton = 3 };

// Mouse down on Loaded_Image at (X, Y) in view pixels: the feature click, the click that
// ends a wait, the removal of the nearest alignment point, the start of a drag.
void Loaded_ImageMouseDown(Workspace& ws, int button, bool doubleClick, int X, int Y);

// Mouse up on Loaded_Image: ends a region-of-interest drag; a move with the left button
// held stretches the dragged rectangle.
void Loaded_ImageMouseUp(Workspace& ws);
void Loaded_ImageMouseMove(Workspace& ws, int X, int Y, bool leftHeld);

// "Align using Centre of gravity" and its threshold: the centre of the light on the shown
// frame becomes the feature.
void CalcGravityCentre(Workspace& ws);
// "Align manually": every frame waits for a click; the lock-loss warning goes off meanwhile.
void ManualAlignboxClick(Workspace& ws);

// OnClick of AlignButton.
void AlignallButtonClick(Workspace& ws);
// Records "ALIGN" in the batch script and runs the chosen method (also the batch command
// "ALIGN"). Refused while an alignment runs.
void AlignAll(Workspace& ws);
// The run over all frames. Refused while it runs. Whatever ends it, the stage tabs, the run
// flags and ProgStatus are as before the run, unless it reached its end or was cancelled
// (ProgStatus 0). Where no click can be awaited it never waits: frames that lose the lock
// are left out and named at its end, and manual alignment aligns automatically.
void Alignallframes(Workspace& ws);

// A point's thumbnail: the 255 x 255 neighbourhood of (cx, cy) in frame, (cx, cy) at
// (127, 127), black beyond the frame's edges, with a small yellow ring in the box 123..132.
Bitmap24 PointThumbnail(const Bitmap24& frame, int cx, int cy);
// The thumbnail of (cx, cy) on the loaded frame, in Zoom_Image.
void ShowFeatureZoom(Workspace& ws, int cx, int cy);
// Zoom_Image cleared to black over 255 x 255 with thumbnail k - 1 of ImageList1 (point k)
// in it, and Aligned_Panel shown.
void ShowPointThumbnail(Workspace& ws, int k);

// Quality (relative to the best) and difference of block k per ranking position.
void DrawQualityGraphs(Workspace& ws, int block);

// A dark or flat in use whose planes are not of the frames' size is unticked with the
// size message ("Imagesize error"); the alignment run and the stacking run check first.
void CheckCorrectionSizes(Workspace& ws);

// s = (highest frame number - 1) div 50, kept within 1 to 50.
int ProgressStep(int highestFrame);

// Connects the preview's mouse-down, AlignButton and TrackDetect.
void ConnectAlignHandlers(Workspace& ws);

}  // namespace orbelune
