#pragma once
// The operations of the "Final" page: the build of the final image from the processed one
// and the handlers of the rotation, flip and hue, saturation and lightness controls.
#include "processing/Final.h"

namespace orbelune {

struct Workspace;

// The options as the page's controls and the per-hue curve tables set them.
FinalOptions FinalOptionsOf(const Workspace& ws);

// Rebuilds Rotate_Image (and the image before the flips in Loaded_ResampledImage), the hue
// histogram and its graph from ProcessedImage48 at the size of Process_Image.
void Update_FinalBitmap(Workspace& ws);

void ComboBox2Change(Workspace& ws);
void JvDialButton1Change(Workspace& ws);
void JvDialButton1MouseUp(Workspace& ws);
// Release of any of the three sliders: their captions, then the build.
void HueSliderChanged(Workspace& ws);

// The part of the final image a save or a copy takes: all of it, or with "Use Cropping"
// ticked the crop rectangle ordered and clamped to the image. False (told) when nothing
// is left.
bool FinalRegion(Workspace& ws, IntRect& region);
// The 16-bit final image of that region, built from ProcessedImage48 as the view is.
void FinalImage16(const Workspace& ws, const IntRect& region, TTIFFBitMap& out);

// The pick of the rotation centre: the angle goes to 0 and the next click on the final
// view sets the centre.
void RxSpeedButton1Click(Workspace& ws);
// The mouse on the final view (image pixels): the centre pick or the crop rubber band. A
// band under 2 x 2 (a plain click) leaves the crop as it was.
// With the "Advanced HSL" panel shown, each also places the hue indicator (huepoint).
void Rotate_ImageMouseDown(Workspace& ws, int button, unsigned shift, int X, int Y);
void Rotate_ImageMouseMove(Workspace& ws, int X, int Y, bool leftHeld);
void Rotate_ImageMouseUp(Workspace& ws);
// The hue indicator at the processed pixel (X, Y) while the panel is shown and the angle is
// 0: shown at its hue unless the pixel's largest word is under 100. A point outside the
// image or a turned view hides it when hideElsewhere, else leaves it.
void PlaceHuePoint(Workspace& ws, int X, int Y, bool hideElsewhere);

void ConnectFinalHandlers(Workspace& ws);

}  // namespace orbelune
