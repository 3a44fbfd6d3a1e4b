/*
 * Sizes, clears and ranks the per-frame results of an alignment. The frame records and the ranking
 * are sized together, while the blocks inside each record follow the number of alignment points.
 * Last-index arguments are inclusive and are cut to the table's size.
 */
#include "model/FrameRecords.h"

#include <algorithm>
#include <cmath>

namespace orbelune {

// Discards all earlier results; ResizeFrameBlocks, in contrast, keeps the blocks that still fit.
void ResizeFrameTables(RegistrationTables& t, int n) {
    if (n < 0) n = 0;
    TFrameRecord fresh;
    fresh.Blocks.resize(static_cast<size_t>(BlockCount(t.APCount)));
    t.FrameRecords.assign(static_cast<size_t>(n), fresh);
    t.Ranking.assign(static_cast<size_t>(n), TRankingEntry{});
}

void ResizeFrameBlocks(RegistrationTables& t, int points) {
    const auto count = static_cast<size_t>(BlockCount(points));
    for (TFrameRecord& r : t.FrameRecords) r.Blocks.resize(count);
}

void SortRanking(std::vector<TRankingEntry>& ranking, int lastPosition) {
    const int n = std::min<int>(lastPosition + 1, static_cast<int>(ranking.size()));
    if (n < 2) return;
    struct FQ { int32_t frame; float quality; int position; };
    std::vector<FQ> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float q = ranking[i].Quality;
        v[i] = {ranking[i].Frame, std::isnan(q) ? -INFINITY : q, i};   // NaN ranks last, never breaks the order
    }
    // The original swaps neighbours while Q[i] < Q[i+1]: a stable descending order, here
    // made stable by the position as the second key.
    std::sort(v.begin(), v.end(), [](const FQ& a, const FQ& b) {
        return a.quality > b.quality || (a.quality == b.quality && a.position < b.position);
    });
    // Copied first, because the loop below overwrites the entries it would read. It also brings
    // back a NaN that was ranked as minus infinity.
    std::vector<float> quality(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) quality[i] = ranking[i].Quality;
    for (int i = 0; i < n; ++i) {
        ranking[i].Frame = v[i].frame;
        ranking[i].Quality = quality[v[i].position];
    }
}

// Returns a thousandth of the summed differences: 200 and 300 give 0.5. A zero sum becomes tiny so
// that the result is not 0, and resampled gives 0.001 whatever the sum. Each record read must have
// block apIndex.
double ComputeMeanDifference(const std::vector<TFrameRecord>& records, int apIndex, int lastFrame, bool resampled) {
    double sum = 0;
    const int n = std::min<int>(lastFrame + 1, static_cast<int>(records.size()));
    for (int i = 0; i < n; ++i) sum += records[i].Blocks[apIndex].Difference;
    if (sum == 0) sum = 1e-10;
    if (resampled) sum = 1.0;
    return 0.001 * sum;
}

// Shifts are cleared in block 0 alone, quality and difference in the blocks up to apCount. Each
// record needs at least one block. The ranking is cleared whole, beyond lastRecord too.
void ResetForAlignmentRun(RegistrationTables& t, int lastRecord, int apCount) {
    const int n = std::min<int>(lastRecord + 1, static_cast<int>(t.FrameRecords.size()));
    for (int i = 0; i < n; ++i) {
        TFrameRecord& r = t.FrameRecords[i];
        TAPBlock& b0 = r.Blocks[0];
        b0.ShiftX = b0.ShiftY = b0.AlignShiftX = b0.AlignShiftY = 0;
        r.DerotationAngle = 0;
        const int lastBlock = std::min(apCount, static_cast<int>(r.Blocks.size()) - 1);
        for (int k = 0; k <= lastBlock; ++k) {
            r.Blocks[k].Quality = 0;
            r.Blocks[k].Difference = 0;
        }
        r.OptimizerGain = 90.0f;
    }
    for (auto& e : t.Ranking) {
        e.Frame = 0;
        e.Quality = 0;
    }
}

}  // namespace orbelune
