#pragma once
// What the optimizer shows while it runs: the patch display in Align_Image (the reference
// box and the frame's box at its new shift, with their captions), the movements plot and
// the progress pointer over the optimizer chart.
#include <array>
#include <string>

#include "model/Bitmap24.h"

namespace orbelune {

struct Workspace;
struct RegistrationTables;
namespace form {
class ImageView;
}

// Copies the square of `size` pixels at (sx, sy) of src to (dx, dy) of dst, clipped to both.
void CopySquare(const Bitmap24& src, int sx, int sy, int size, Bitmap24& dst, int dx, int dy);

// The display sized w x h and filled white, its texts gone.
void WhiteDisplay(form::ImageView& view, int w, int h);

// Text at (x, y) of the view, in place of one already standing at that place.
void PutText(form::ImageView& view, int x, int y, const std::string& text);

// The box a search worked on, in pixels of the image it searched (enlarged when resampled):
// its centre, its size N and its half-size h.
struct SearchedBox {
    int CentreX = 0, CentreY = 0, Size = 0, Half = 0;
};

// After the search of the main box of `frame`: the frame's box at block 0's new shift, from
// Loaded_Image at (N + 10, 0) or, resampled, from Loaded_ResampledImage at (2h + 10, 0), and
// the captions under the boxes. Nothing when the display is too small for it.
void ShowFramePatch(Workspace& ws, int frame, const SearchedBox& box, bool resampled);

// The columns of the point display: points 1..Shown (at most 3) side by side, column k
// starting after 2 N + 20 pixels of each point before it; the height the largest N + 70.
struct PointDisplayLayout {
    int Shown = 0, Width = 0, Height = 0;
    std::array<int, 4> Column{};   // [1..Shown]
};
PointDisplayLayout PointDisplayLayoutOf(const RegistrationTables& t);

// After the search of every point of `frame`: the display sized and whitened, each shown
// point's reference box at the top of its column and its box at its new shift right of it,
// with the captions. Resampled by `factor` (0 for none): point 1 alone, enlarged.
void ShowPointPatches(Workspace& ws, int frame, double factor);

// The movements plot at a run's start: white with a black frame.
void ClearMovements(Workspace& ws);
// One frame's shift as a red pixel at (x + 100, y + 100).
void PlotMovement(Workspace& ws, int x, int y);

// The progress pointer over the optimizer chart at `counter` of `total` frames, and past
// the chart's end when the run is over.
void PlaceOptimizerPointer(Workspace& ws, int counter, int total);
void PlaceOptimizerPointerAtEnd(Workspace& ws);

}  // namespace orbelune
