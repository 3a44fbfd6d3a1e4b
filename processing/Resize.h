#pragma once
// Resizing and cropping the finished picture: the resize panel shows a scaled, optionally
// mirrored copy of the final (or processed) image; the crop spins set the crop rectangle.
#include <array>
#include <string>

#include "model/Bitmap24.h"

namespace orbelune {

struct Workspace;

// Ratio by item of "Resize ratio".
constexpr std::array<double, 7> ResizeRatios{0.1, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
// Neither side of a resized picture may exceed this.
constexpr int MaxResizeSide = 5000;
constexpr const char* ResizeTooLargeMessage = "Operation cancelled: Resized image larger than 5000 pixels";

// The filter of item i of "Filters" (Bell, B-Spline, Lanczos, Mitchell): ResampleFilters[i + 3].
int ResizeFilterIndex(int item);

// The size at ratio item of a W x H picture: Round(W r) x Round(H r).
void ResizedSize(int W, int H, int item, int& w, int& h);

// src scaled to w x h with the filter of item (temp), then mirrored (out): row h-1-y when
// flipY, column w-1-x when flipX. Throws std::runtime_error for a source or a size under 2.
void ResizePicture(const Bitmap24& src, int w, int h, int filterItem, bool flipX, bool flipY, Bitmap24& temp,
                   Bitmap24& out, int threads = 0);

// The resize panel, as "Resize" on the "Final" page opens and closes it.
void ShrinkClick(Workspace& ws);
// The "Resize" "Image" button: the floating panel follows the button.
void ResizebuttonClick(Workspace& ws);
// Fills the panel at the chosen ratio (or, while UpdateBusy is held, at the size spins).
// A size beyond 5000 pixels is refused with a message and leaves the panel as it was;
// false then, and when nothing could be scaled. UpdateBusy is clear on every way out.
bool SetImageResizing(Workspace& ws);
void ShrinktooriginalClick(Workspace& ws);
// "Use settings": the size spins instead of the ratio.
void SpTBXButton24Click(Workspace& ws);

// "Use Cropping" and the four crop spins.
void CroppingClick(Workspace& ws);
// which: 0 left (FinalCropXlo), 1 right, 2 top, 3 bottom.
void FinalCropChange(Workspace& ws, int which);

void ConnectResizeHandlers(Workspace& ws);

}  // namespace orbelune
