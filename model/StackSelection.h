#pragma once
// State of choosing the frames to stack: the limit, the per-point thresholds, stack sizes
// and difference sliders, the per-point graph and the overlays of the stack view.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/AlignRunState.h"
#include "model/BrowseState.h"
#include "model/FrameRecords.h"

namespace orbelune {

struct StackSelection {
    // Quality at the limit position over the best quality (a fraction).
    float OptQualityLimit = 0;

    // Per point p (from 1); slot 0 of APIncludedCounts repeats slot 1.
    std::array<float, APSlots> APQualityAtLimit{};
    std::array<int32_t, APSlots> APIncludedCounts{};
    std::array<int32_t, APSlots> APStackSize{};
    std::array<int32_t, APSlots> APDifSliderValues = [] {
        std::array<int32_t, APSlots> a{};
        a.fill(1000);   // cut-off fully open until a slider moves
        return a;
    }();
    bool PointGraphRequested = false;

    // Batch recording muted (while a reference frame is made).
    bool NoRecordFlag = false;

    // The ranking position of each item of StackFramesList, item by item.
    std::vector<int32_t> StackFramesPositions;

    // The per-point graph: the 1-based frame number of each entry of its difference
    // series, and the difference range its frames were chosen by.
    std::vector<int32_t> PointGraphLabels;
    double PointGraphMinD = 0, PointGraphMaxD = 0;

    // Overlays of Stack_Image: the point circles, the shown point's box and, for a
    // disabled point, the red cross over its full box.
    std::vector<OverlayCircle> StackImageCircles;
    OverlayRect PointBox, PointCross;

    // The optimize-and-stack run the limit step goes on to with auto-processing;
    // unset, it is passed over.
    std::function<void()> CALL_OPTIMIZE_STACK;
};

}  // namespace orbelune
