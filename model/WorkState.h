#pragma once
// The work state that start-up and the work reset bring to their start values and
// that no stage's own state holds: processing tile, rectangles, stretch range, the
// layer planes, the info-panel timer state.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Plane.h"

namespace orbelune {

struct IntPoint {
    int32_t X = 0, Y = 0;
};

// -1 everywhere means none.
struct IntRect {
    int32_t Left = -1, Top = -1, Right = -1, Bottom = -1;
};

struct WorkState {
    int32_t BmpFileHeaderSize = 14;
    std::array<double, 3> ColourBalance{1.0, 1.0, 1.0};

    // Processing tile.
    int32_t ProcessingAreaSize = 512;
    int32_t TileWidth = 0, TileHeight = 0;
    int32_t TileOffsetX1 = 0, TileOffsetY1 = 0;

    IntPoint CursorBox{-1, -1};

    // Histogram stretch range.
    double StretchMin = 0, StretchMax = 255.0, StretchBaseMin = 0, StretchBaseMax = 255.0;

    IntRect ProcessSelRect, CropRect, ROIDragRect;
    IntRect CropDragRect;   // the rubber band being dragged over the final view
    IntPoint RGBShiftR, RGBShiftB;

    bool FeatureClickBlocked = false;
    bool ContinuePressed = false;   // "Continue" ends the wait of a created reference
    bool ProcessingAreaShown = false;
    bool AwaitingFeatureClick = false;
    bool FrameHaltMarked = false;
    bool AutoProcessFlag = false;

    // Decimal logarithm of i for i = 1..65536 (entry 0 unused).
    std::vector<float> Log10Table;

    // 7 x 3 planes, index layer x 3 + channel: layer 0 the recombined result, 1..6 the details.
    std::array<T2d_Varray, 21> LayerPlanes;
    T2d_Varray ScratchPlane;
    std::array<float, 25> WaveletKernel{};

    // Long runs in progress (see RunGuard).
    int RunsActive = 0;

    // Message box and info panels.
    std::string MessageDlgCheckText;
    int InfoPanelToHide = 0;
    std::chrono::steady_clock::time_point InfoPanelDue{};
    bool TaskbarFlashing = false;
};

}  // namespace orbelune
