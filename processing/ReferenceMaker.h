#pragma once
// A sharper reference made by stacking the best frames: "Create" and the batch word
// "CREATEREF n". The best frames are optimised and stacked, the user enhances the result
// on the wavelet page and presses "Continue", and every frame is realigned on it.
namespace orbelune {

struct Workspace;

// Includes again (clears the excluded flag of) the count + 1 frames with the best quality
// at point p, among frames 0..StackSlider max, and sets the point's quality threshold to
// the quality of the last of them. Returns the largest ranking position holding one of
// those frames, at least count. The ranking itself is left as it is.
int SelectBestFramesOfPoint(Workspace& ws, int point, int count);

// The reference maker; every setting it changes comes back on every way out.
void Make_Reference(Workspace& ws);
// OnClick of "Create": Make_Reference, then the task-done notice.
void MakerefClick(Workspace& ws);

}  // namespace orbelune
