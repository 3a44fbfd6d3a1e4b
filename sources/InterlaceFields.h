#pragma once
// The fields of an interlaced frame: each field is aligned and stacked on its own, with the
// lines of the other field filled in from their neighbours.
#include "model/Bitmap24.h"

namespace orbelune {

// Lines first, first + 2, ... up to height - 2 (with columns: columns up to width - 2) of b
// become the per-byte mean (a + b) shr 1 of their two neighbours. width and height are cut
// to the bitmap's.
void InterpolateFieldLines(Bitmap24& b, int first, bool columns, int width, int height);

}  // namespace orbelune
