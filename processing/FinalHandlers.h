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

void ConnectFinalHandlers(Workspace& ws);

}  // namespace orbelune
