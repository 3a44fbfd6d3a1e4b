#pragma once
// The crop rectangle drawn over the final image, as the savers and the resize panel use it.
#include "model/Bitmap24.h"
#include "model/WorkState.h"

namespace orbelune {

// A drag smaller than 2 x 2 (a plain click) sets no crop.
bool IsCropDrag(const IntRect& drag);

// The part of a W x H image that r covers: corners ordered, clamped to the image, Right and
// Bottom exclusive. False when r is unset (all -1) or nothing of the image is left.
bool CropRegion(const IntRect& r, int W, int H, IntRect& region);

// The pixels of region (a CropRegion of b) as a bitmap of their own.
Bitmap24 CropBitmap(const Bitmap24& b, const IntRect& region);

}  // namespace orbelune
