#pragma once
// The processing area, and DO ALL: the whole image processed tile by tile.
#include <utility>
#include <vector>

namespace orbelune {

struct Workspace;

// The grid of DO ALL: margin m = Round(levelStep + 5 multiplicant) + 5, pitch tile - 2m,
// nx = width div px (0 when the tile is as wide as the image), likewise ny.
struct DoAllGrid {
    int Margin = 0, PitchX = 0, PitchY = 0, CountX = 0, CountY = 0;
    bool valid() const { return PitchX > 0 && PitchY > 0; }
    // Tile offsets, rows outer, columns inner.
    std::vector<std::pair<int, int>> Offsets() const;
};
DoAllGrid DoAllGridOf(int imageWidth, int imageHeight, int tileWidth, int tileHeight, double levelStep,
                      double multiplicant);

// The whole image tile by tile, then the user's tile again. Refused with a message when the
// margin leaves no pitch.
void CALL_DOALL(Workspace& ws);
void DoAllClick(Workspace& ws);

// OnChange of Processarea: the area's edge, the layer planes and the tile size.
void ProcessareaChange(Workspace& ws);

}  // namespace orbelune
