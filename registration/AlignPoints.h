#pragma once
// Placing alignment points: the grid, the user box size, and the zone shading of the
// preview. Plain data in, plain data out; the operations put the results in the tables.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"

namespace orbelune {

// Where points may go: the frame, and after "Scan Frames" the main-box shift of the shown
// frame and the extremes of all shifts.
struct PointArea {
    int32_t Width = 0, Height = 0;
    bool ShiftExtentsKnown = false;
    int32_t OffsetX = 0, OffsetY = 0;
    int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

// Margin of the grid and of the estimator's search: edge + N div 2.
inline int32_t PointEdge(int32_t edgeSetting, int32_t boxSize) { return edgeSetting + boxSize / 2; }

// Box size index 0..4 of 32, 64, 128, 256, 512; -1 for any other size.
int32_t APSizeIndexOf(int32_t boxSize);
inline int32_t APBoxSizeOf(int32_t sizeIndex) { return 1 << (sizeIndex + 5); }

// The user box: the FFT size index for a user size u (4 from 257, 3 from 129, 2 from 65,
// else 1), the box size, u kept at most the box size, and the total padding N - u.
struct UserBox {
    int32_t SizeIndex = 1, BoxSize = 64, UserSize = 48, Padding = 16;
};
UserBox UserBoxFor(int32_t userSize);

struct MatrixSettings {
    int32_t Columns = 2, Rows = 2;   // Matrix_Xvalue, Matrix_Yvalue
    int32_t EdgeSetting = 32;        // MatrixEdgesetting
    int32_t BoxSize = 64;            // N
    int32_t FirstSlot = 1;           // 2 when slot 1 holds the master point
};
struct MatrixResult {
    std::vector<APPoint> Points;     // from FirstSlot on, column by column
    std::string Error;               // set when nothing could be placed
};
// The grid of CreateMatrix_Alignpoints: usable size Wu = width - 2E (less the shift span
// when the extremes are known), steps Wu / (columns - 1); one column or row is centred.
// At most MaxAlignPoints points in all, the master included.
MatrixResult CreateMatrixPoints(const MatrixSettings& s, const PointArea& area);

// The zone shading: every pixel's red byte becomes 100 + (150 div apCount) x k of the
// nearest enabled point k = 1..apCount-1 (positions moved by the stack's largest shift),
// the later point on ties, when within a squared distance of 1e7; other pixels stay.
void DrawAlignmentZones(Bitmap24& image, std::span<const APPoint> positions, std::span<const bool> enabled,
                        int32_t apCount, APPoint shift);

}  // namespace orbelune
