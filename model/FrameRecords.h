#pragma once
// Frame records, the ranking and the alignment-point tables.
#include <array>
#include <cstdint>
#include <vector>

#include "model/Plane.h"

namespace orbelune {

// The result of aligning one box in one frame; the project data file stores it as
// this 44-byte little-endian record ("<iiffiiffffi").
struct TAPBlock {
    int32_t ShiftX = 0;
    int32_t ShiftY = 0;
    float Quality = 0;
    float Difference = 0;
    int32_t AlignShiftX = 0;
    int32_t AlignShiftY = 0;
    float SubX = 0;
    float SubY = 0;
    float CorrelationPeak = 0;
    float IntensityWeight = 0;
    int32_t PixelCount = 0;
};
static_assert(sizeof(TAPBlock) == 44, "TAPBlock is the 44-byte record of the project data file");
static_assert(offsetof(TAPBlock, ShiftX) == 0 && offsetof(TAPBlock, ShiftY) == 4 &&
              offsetof(TAPBlock, Quality) == 8 && offsetof(TAPBlock, Difference) == 12 &&
              offsetof(TAPBlock, AlignShiftX) == 16 && offsetof(TAPBlock, AlignShiftY) == 20 &&
              offsetof(TAPBlock, SubX) == 24 && offsetof(TAPBlock, SubY) == 28 &&
              offsetof(TAPBlock, CorrelationPeak) == 32 && offsetof(TAPBlock, IntensityWeight) == 36 &&
              offsetof(TAPBlock, PixelCount) == 40,
              "TAPBlock field order");

constexpr int APSlots = 503;         // slot 0 the main box, 1..502 the points
constexpr int MaxAlignPoints = 500;  // the most points a table takes; every way of adding stops at it
constexpr int MaxFrames = 50001;     // frame numbers 0..50000

// Blocks a frame record holds for `points` points in use: the main box and the points,
// at least one (the single box mirrors its shift into block 1).
constexpr int BlockCount(int points) { return (points < 1 ? 1 : points > APSlots - 1 ? APSlots - 1 : points) + 1; }

// Difference sentinels.
constexpr float DifferenceNotComputed = 0.0f;
constexpr float DifferenceUnaligned = 1.0f;
constexpr float DifferenceReset = 1e7f;
constexpr float DifferenceUnused = 1e37f;

struct TFrameRecord {
    TAPBlock FieldBlock;
    std::vector<TAPBlock> Blocks = std::vector<TAPBlock>(BlockCount(1));   // BlockCount(APCount)
    float AlignDifference = 0;
    float OptimizerGain = 90.0f;
    bool Excluded = false;
    bool SavedExcluded = false;
    bool Dropped = false;
    float FramePeak = 0;
    float DerotationAngle = 0;
};

struct TRankingEntry {
    int32_t Frame = 0;
    float Quality = 0;
    float SavedQuality = 0;
};

struct TAPTrackState {
    int32_t Size = 0;
    int32_t TrackX = 0, TrackY = 0;
    int32_t StepX = 0, StepY = 0;
    float RefPeak = 0;
    int32_t RefMax = 0, RefMean = 0;
};

struct TAPReferenceSpectrum {
    T2d_Varray Re, Im;
};

struct APPoint {
    int32_t X = 0, Y = 0;
};

// The registration tables of the current source.
struct RegistrationTables {
    std::vector<TFrameRecord> FrameRecords;
    std::vector<TRankingEntry> Ranking;
    bool RankingSorted = false;
    int GraphAPIndex = 0;
    double MeanDifference = 0;

    std::array<APPoint, APSlots> APPositions{};
    std::array<int32_t, APSlots> APSizeIndex{};
    std::array<int32_t, APSlots> APFFTSizes{};
    std::array<int32_t, APSlots> APZeroPadding{};
    std::array<bool, APSlots> APEnabled{};
    std::vector<TAPTrackState> APTrackStates = std::vector<TAPTrackState>(APSlots);
    std::vector<TAPReferenceSpectrum> APReferenceImages = std::vector<TAPReferenceSpectrum>(APSlots);
    std::array<float, APSlots> APFrameQuality{};
    int APCount = 1;
    int CurrentAPIndex = 0;
    int CurrentZeroPadding = 0;
};

// Gives both tables n entries, every entry (the last one included) fresh, each record with
// the blocks of t.APCount points.
void ResizeFrameTables(RegistrationTables& t, int n);

// Gives every frame record the blocks of `points` points; blocks that stay keep their
// values, new ones are zero. Called when the number of points in use changes.
void ResizeFrameBlocks(RegistrationTables& t, int points);

// Stable sort, best first, over positions 0..lastPosition; moves Frame and Quality,
// SavedQuality stays at its position.
void SortRanking(std::vector<TRankingEntry>& ranking, int lastPosition);

// 0.001 x the sum of block apIndex's Difference over frames 0..lastFrame; a zero sum
// counts as 1e-10, and the sum counts as 1.0 when resampled.
double ComputeMeanDifference(const std::vector<TFrameRecord>& records, int apIndex, int lastFrame, bool resampled);

// The reset at the start of an alignment run: records 0..lastRecord, blocks 0..apCount
// (those the records hold).
void ResetForAlignmentRun(RegistrationTables& t, int lastRecord, int apCount);

}  // namespace orbelune
