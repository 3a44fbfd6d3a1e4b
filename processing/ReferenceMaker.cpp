/*
 * Makes a reference frame by stacking the best frames, letting the user enhance the result and
 * then restarting the optimizer. Make_Reference runs the steps in a fixed order: it overrides
 * settings through scope guards, chooses frames, stacks them, computes the wavelet layers, waits
 * for "Continue" and puts the slider ranges back. With several alignment points, ExcludedKept
 * first excludes the ranked frames and SelectBestFramesOfPoint readmits the best ones of each
 * point. The restoring guards defined here act when the function returns, thus after the optimizer
 * restart.
 */
#include "processing/ReferenceMaker.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/DoAll.h"
#include "processing/WaveletLayers.h"
#include "registration/AlignFrame.h"
#include "registration/OptimizerRuns.h"

namespace orbelune {

namespace {

// Puts a value back on every way out.
template <class T>
class Restored {
public:
    explicit Restored(T& v) : v_(v), old_(v) {}
    ~Restored() { v_ = old_; }
    Restored(const Restored&) = delete;
    Restored& operator=(const Restored&) = delete;

private:
    T& v_;
    T old_;
};

// The spin edit's value, put back on every way out.
class RestoredSpin {
public:
    explicit RestoredSpin(form::SpinEdit& s) : s_(s), old_(s.Value()) {}
    ~RestoredSpin() { s_.SetValue(old_); }
    RestoredSpin(const RestoredSpin&) = delete;
    RestoredSpin& operator=(const RestoredSpin&) = delete;

private:
    form::SpinEdit& s_;
    double old_;
};

// Every ranked frame's excluded flag, kept in its second flag and put back on every way out.
class ExcludedKept {
public:
    // The ranking must list a frame once at most, since a second visit would save the true just
    // written. It must also stay unchanged while the object lives, because Restore finds the
    // frames through it again.
    ExcludedKept(Workspace& ws, int last) : ws_(ws), last_(last) {
        for (int r = 0; r <= last_; ++r)
            if (TFrameRecord* rec = ranked(r)) {
                rec->SavedExcluded = rec->Excluded;
                rec->Excluded = true;
            }
    }
    ~ExcludedKept() { Restore(); }
    ExcludedKept(const ExcludedKept&) = delete;
    ExcludedKept& operator=(const ExcludedKept&) = delete;
    // Reads the saved flags without changing them, so the explicit calls and the one in the
    // destructor can all run.
    void Restore() {
        for (int r = 0; r <= last_; ++r)
            if (TFrameRecord* rec = ranked(r)) rec->Excluded = rec->SavedExcluded;
    }

private:
    TFrameRecord* ranked(int r) {
        if (r < 0 || r >= static_cast<int>(ws_.reg.Ranking.size())) return nullptr;
        const int f = ws_.reg.Ranking[static_cast<size_t>(r)].Frame;
        return f >= 0 && f < static_cast<int>(ws_.reg.FrameRecords.size()) ? &ws_.reg.FrameRecords[static_cast<size_t>(f)]
                                                                            : nullptr;
    }
    Workspace& ws_;
    int last_;
};

void setRankedRange(Workspace& ws, int last) {
    auto& st = ws.ui.stack;
    st.StackSlider.Tag = last;
    ws.ui.source.AlignSlider.SetMax(last);
    st.StackSlider.SetMax(last);
    // last is a zero-based rank but LimitStack counts frames: 99 stands for 100 frames.
    st.LimitStack.MaxValue = last + 1;
    st.LimitStack.Changed();
}

}  // namespace

// Readmits the best frames of one point and returns the highest rank among them, at least count,
// so that the caller can stretch the ranked range over all of them. If the chosen frames stand at
// ranks 1, 4 and 7 and count is 2, the result is 7.
int SelectBestFramesOfPoint(Workspace& ws, int point, int count) {
    auto& recs = ws.reg.FrameRecords;
    const int last = std::min(ws.ui.stack.StackSlider.Max(), static_cast<int>(recs.size()) - 1);
    if (last < 0 || point < 0) return std::max(count, 0);
    std::vector<std::pair<float, int>> order;   // quality of the point, frame
    for (int f = 0; f <= last; ++f) {
        const auto& blocks = recs[static_cast<size_t>(f)].Blocks;
        order.emplace_back(point < static_cast<int>(blocks.size()) ? blocks[static_cast<size_t>(point)].Quality : 0.0f, f);
    }
    // Stable, so frames of equal quality stay in frame order and the choice is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // count is the last index, not a number of frames: 2 selects three frames. The clamp handles
    // fewer frames than asked for.
    const int s = std::clamp(count, 0, last);
    std::vector<bool> chosen(recs.size(), false);
    for (int k = 0; k <= s; ++k) {
        chosen[static_cast<size_t>(order[static_cast<size_t>(k)].second)] = true;
        recs[static_cast<size_t>(order[static_cast<size_t>(k)].second)].Excluded = false;
    }
    if (point < APSlots) ws.stack.APQualityThreshold[static_cast<size_t>(point)] = order[static_cast<size_t>(s)].first;
    int result = count;
    for (int r = 0; r <= last && r < static_cast<int>(ws.reg.Ranking.size()); ++r) {
        const int f = ws.reg.Ranking[static_cast<size_t>(r)].Frame;
        if (f >= 0 && f < static_cast<int>(chosen.size()) && chosen[static_cast<size_t>(f)]) result = std::max(result, r);
    }
    return result;
}

void Make_Reference(Workspace& ws) {
    auto& st = ws.ui.stack;
    auto& set = ws.ui.settings;
    // Leaves before any guard or setting is touched, so a running optimizer keeps its settings.
    if (ws.Optimizing || ws.alignRun.OptimizerBusy) return;
    ScopedFlag noRecord(ws.selection.NoRecordFlag, true);
    ScopedFlag roi(ws.stack.ROIActive, false);
    st.Optimize_to_stack.SetChecked(true);
    st.Stack_to_wavelet.SetChecked(true);
    ws.ui.main.BatchMemo.Add("CREATEREF " + std::to_string(static_cast<int>(Round(set.Refframes.Value()))));
    const int C = static_cast<int>(Round(set.Refframes.Value())) - 1;
    st.differencecutslider.SetPosition(st.differencecutslider.Max());
    ws.ui.wavelet.Continuebutton.SetVisible(true);
    st.RestartAlign.SetEnabled(false);
    RestoredSpin resample(st.ResampleSpin);
    st.ResampleSpin.SetValue(1.0);
    const int F = ws.ui.source.AlignSlider.Max();
    set.Refframes.MaxValue = F + 1;
    // Can only switch the histogram stretch off: it stays on when FitStretch and the box are both
    // set.
    ScopedCheck histo(st.Histostretch, ws.src.FitStretch && st.Histostretch.Checked());
    ScopedCheck drizzling(st.Drizzling, false);
    ScopedCheck expand(st.Expandstack, false);
    if (ws.ui.filter.Prefilter_Optimizepagebutton.Checked()) {
        ws.Loaded_Image.Picture = ws.ui.source.Unfiltered_Reference_Image.Picture;
        if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
        ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
    }

    ExcludedKept excluded(ws, F);
    int S = static_cast<int>(Round(set.Refframes.Value() - 1.0));
    Restored<std::array<float, APSlots>> thresholds(ws.stack.APQualityThreshold);
    if (ws.reg.APCount > 1) {
        const int s0 = S;
        // Each point gets the same s0, so one point's wider result does not enlarge the next
        // point's choice. S ends as the highest rank needed by any point. The excluded flags are
        // only cleared, so the frames of all points add up.
        for (int p = std::min(ws.reg.APCount, APSlots - 1); p >= 1; --p) S = std::max(S, SelectBestFramesOfPoint(ws, p, s0));
        for (int p = 1; p <= std::min(ws.reg.APCount, APSlots - 1); ++p) ws.selection.APStackSize[static_cast<size_t>(p)] = C;
    } else {
        excluded.Restore();
    }
    setRankedRange(ws, S);

    ScopedCheck seams(st.Seams, true);
    {
        // The reference is stacked with whole-frame shifts.
        ScopedCheck multi(ws.ui.align.Multi, false);
        ScopedFlag points(ws.stack.MultiPointMode, false);
        CALL_OPTIMIZE_STACK(ws);
        st.Showstackgraph.SetEnabled(false);
    }
    Calc_Waveletlayers(ws);

    // The user enhances the stack on the wavelet page and presses "Continue".
    ws.work.ContinuePressed = false;
    // Change_Layers also sets this flag, so a render of a partial tile during the wait clears it
    // and makes CALL_DOALL run below.
    ws.wavelet.DoAllDone = !ws.stack.MultiPointMode;
    ShowInfoPanel(ws, 4, " Reference frame created, enhance and press \"Continue\"", 10);
    // ContinuePressed is cleared just above, else an earlier press would end the wait at once.
    // Batch mode does not wait at all.
    while (!ws.work.ContinuePressed && !ws.CancelRequested && !ws.BatchModeFlag && CanAwaitClick(ws))
        ws.host.WaitForEvents();
    ws.ui.wavelet.Continuebutton.SetVisible(false);

    ws.ui.stack.Showalignpoints.SetChecked(false);
    set.Refframes.SetValue(C + 1);
    excluded.Restore();
    if (!ws.wavelet.DoAllDone) CALL_DOALL(ws);
    setRankedRange(ws, F);
    ws.ui.source.AlignSlider.SetPosition(F);
    st.StackSlider.SetPosition(st.StackSlider.Max());
    st.LimitStack.SetValue(st.StackSlider.Max() + 1);
    set.Refframes.MaxValue = st.StackSlider.Max() + 1;
    // A cancel is used up here and keeps the old differences and gains, with no optimizer restart.
    if (ws.CancelRequested) {
        ws.CancelRequested = false;
    } else {
        for (int r = 0; r <= F && r < static_cast<int>(ws.reg.Ranking.size()); ++r) {
            const int f = ws.reg.Ranking[static_cast<size_t>(r)].Frame;
            if (f < 0 || f >= static_cast<int>(ws.reg.FrameRecords.size())) continue;
            TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(f)];
            for (TAPBlock& b : rec.Blocks) b.Difference = DifferenceReset;
            rec.OptimizerGain = 90.0f;
        }
        ws.alignRun.OptimizerPassCount = 0;
        st.RestartAlign.SetEnabled(true);
        Restart_Optimizer(ws);
    }
    st.Showstackgraph.SetEnabled(true);
}

void MakerefClick(Workspace& ws) {
    // NotifyTaskDone follows even when Make_Reference left early or was cancelled.
    Make_Reference(ws);
    NotifyTaskDone(ws);
}

}  // namespace orbelune
