#pragma once
// State of the stacking stage: the frame being stacked and its placement, the stack
// geometry, per-point corrections, drizzle taps, sigma limits and events, stack slices
// and the measures of the finished stack.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"
#include "model/Helpers.h"

namespace orbelune {

// [0] divisor, [1..9] weights row by row.
using TFilterKernel = std::array<int32_t, 10>;

struct TDrizzleTap {
    int32_t OffsetX = 0, OffsetY = 0;
    float Weight = 0;
};
using TDrizzleTapSet = std::array<TDrizzleTap, 9>;

struct TWarpLine {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

struct TStackShiftBounds {
    int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

struct TEventBox {
    float Left = 0, Right = 0, Top = 0, Bottom = 0;
};

struct TStackRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The event list of a recording rejection pass ("Sigmaini.ini"): sections in the order
// made, keys in the order first written, names compared without regard to case.
struct TSigmaEventList {
    struct Section {
        std::string Name;
        std::vector<std::pair<std::string, long long>> Keys;
    };
    std::filesystem::path FileName;
    std::vector<Section> Sections;

    void WriteInteger(const std::string& section, const std::string& key, long long value) {
        Section* s = nullptr;
        for (auto& candidate : Sections)
            if (EqualsNoCase(candidate.Name, section)) s = &candidate;
        if (!s) {
            Sections.push_back({section, {}});
            s = &Sections.back();
        }
        for (auto& kv : s->Keys)
            if (EqualsNoCase(kv.first, key)) {
                kv.second = value;
                return;
            }
        s->Keys.emplace_back(key, value);
    }
};

// Source details the stacking kernels read that the source state does not carry yet.
struct TStackSourceDetails {
    bool IsHiAVI = false;          // deep-bit AVI frames in LoadedFrame48
    bool DebayerFrames = false;
    bool PureRawMode = false;
    bool SerStretch = false;
    std::array<float, 3> LRGBWeights{0.299f, 0.587f, 0.114f};
};

struct StackState {
    // The frame being stacked.
    int32_t StackFrameIndex = 0;
    int32_t FrameShiftX = 0, FrameShiftY = 0;
    int32_t InterlaceField = 0;
    int32_t StackOffsetX = 0, StackOffsetY = 0;
    float SubPixelShiftX = 0, SubPixelShiftY = 0;

    // Geometry.
    float DrizzleFactor = 2.0f;
    float ResampleFactor = 2.0f;
    int32_t StackCentreX = 0, StackCentreY = 0;
    int32_t AlignCentreX = 0, AlignCentreY = 0;
    bool ROIActive = false;
    TStackRect ROIRect;
    int32_t ExpandedStackWidth = 0, ExpandedStackHeight = 0;

    // Multi-point stacking (point k at index k - 1 where noted in the names' users).
    bool MultiPointMode = false;
    bool MultiQuantityMode = false;
    bool MultiAlignReady = false;
    std::array<float, APSlots> APMeanShiftX{}, APMeanShiftY{}, APIntensityWeights{};
    std::array<float, APSlots> APQualityThreshold{}, APDifferenceCutoff{};
    std::array<int32_t, APSlots> APStackCounts{};
    TStackShiftBounds StackShiftBounds;
    Bitmap24 MultiStackimage;   // red: nearest enabled point, green: second nearest

    // Drizzle taps (set 0 the main box, set k point k) and warp lines of the last frame.
    std::vector<TDrizzleTapSet> DrizzleTaps;
    std::vector<TWarpLine> WarpRefLines, WarpFrameLines;
    int32_t WarpLineCount = 0;
    bool WarpNearestPoints = false;

    // Scratch pictures of the resampled path.
    Bitmap24 Loaded_ResampledImage, Image4, Image5;

    // Stack filter.
    TFilterKernel FilterKernel{9, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<int32_t, 9> StackFilterCells{1, 1, 1, 1, 1, 1, 1, 1, 1};

    // Two-pass sigma stack.
    bool SigmaSecondPass = false;
    bool SilentStacking = false, WaveletRecalcOnEnter = false, StackingBusy = false;   // stacking run flags
    // Frames read ahead on worker threads where the source allows it; false: each loaded in
    // turn (the stack is the same either way).
    bool ReadAhead = true;
    TEventBox EventBox;
    std::optional<TSigmaEventList> EventIniFile;   // open only during a recording pass

    // Stack slices: 128 x 128 bytes each, x major.
    bool StackSliceMode = false;
    std::vector<std::array<uint8_t, 128 * 128>> StackSliceRecords;
    int32_t StackSliceIndex = 0;

    std::array<int32_t, 4> ChannelFrameCounts{};

    // The finished stack.
    float PlaneMin = 0, PlaneMax = 255.0f;
    float MaxNeighbourDeviation = 0;

    TStackSourceDetails SourceDetails;

    // Operations of other stages that stacking one frame calls; unset hooks do nothing.
    std::function<void(int frame, int centreX, int centreY, float angleDegrees)> DerotateFrameHook;
    std::function<void(int lineCount, const Bitmap24& source, Bitmap24& destination)> WarpBitmapHook;
};

}  // namespace orbelune
