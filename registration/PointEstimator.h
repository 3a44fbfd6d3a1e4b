#pragma once
// The alignment-point estimator: interest pixels on a radius-3 circle of a blurred frame,
// weighted by the summed scores of their neighbours, placed densest first with a smallest
// distance between points.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"
#include "registration/AlignPoints.h"

namespace orbelune {

// The 16 (dx, dy) of the radius-3 circle, clockwise from the top.
extern const std::array<std::pair<int, int>, 16> CircleOffsets;

struct TInterestPoint {
    int32_t x = 0, y = 0;
    float score = 0, density = 0;
};
constexpr int MaxInterestPoints = 50000;

enum class EstimateStyle { Method1 = 0, Method2 = 1, Matrix = 2 };

struct EstimatorSettings {
    EstimateStyle Style = EstimateStyle::Method2;
    int32_t Threshold = 10;        // APThreshold: a level (Method1) and a count
    int32_t DetectionLimit = 5;    // Detectionlimit: the level of Method2
    int32_t Radius = 5;            // APradius
    int32_t MaxDist = 32;          // smallest distance between points
    int32_t EdgeSetting = 32;      // MatrixEdgesetting
    int32_t BoxSize = 64;          // N, the FFT size
    int32_t SizeIndex = 1;         // FFT_Group index
    int32_t ZeroPadding = 0;       // padding on each side of every point but point 1
    bool Zeropadded = false;       // "Variable sized Alignbox"
    std::array<float, 3> LuminanceWeights{0.299f, 0.587f, 0.114f};
    bool HasMaster = false;        // slot 1 holds the master point
    APPoint Master;
};

struct EstimatedPoint {
    int32_t X = 0, Y = 0, BoxSize = 64, SizeIndex = 1, ZeroPadding = 0;
};

struct EstimatorResult {
    std::vector<EstimatedPoint> Points;   // the new points, from slot 1 (slot 2 with a master)
    int32_t Candidates = 0;
    bool CandidatesCapped = false;        // the candidate list filled up: raise the threshold
};

// The x and y range searched (inclusive), E = edge + N div 2 inside the frame, or the
// range the shift extremes leave; always at least 3 pixels inside the frame.
struct SearchArea {
    int32_t X0 = 0, X1 = -1, Y0 = 0, Y1 = -1;
};
SearchArea EstimatorSearchArea(const EstimatorSettings& s, const PointArea& area);

// The candidates of the blurred frame in row order (at most MaxInterestPoints; a further
// one replaces the last), with their scores.
std::vector<TInterestPoint> FindInterestPoints(const Bitmap24& blurred, const EstimatorSettings& s,
                                               const SearchArea& a, bool* capped = nullptr);
// density := the sum of the scores of the candidates within d^2 < radius^2 (itself
// included), summed in candidate order.
void InterestDensities(std::vector<TInterestPoint>& points, int32_t radius);

// Method1 and Method2 on a frame blurred by the caller (GaussianBlur radius 1; the Matrix
// style places nothing here, the caller makes the grid). The points
// go densest first (the first candidate on ties), each farther than MaxDist from every
// point placed and from the master, at most MaxAlignPoints in all.
EstimatorResult EstimateAlignpoints(const Bitmap24& blurred, const EstimatorSettings& s, const PointArea& area);

}  // namespace orbelune
