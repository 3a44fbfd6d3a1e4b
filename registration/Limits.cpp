/*
 * Turns the preview slider's position into the limit for the later stages. Setlimit walks that
 * position back to a checked frame, keeps it in LimitFrame, fills the stack frames list and the
 * chart from the ranking, then hands the limit to the sliders and spins and opens the next tab
 * page. In Multi-Quantity mode with several points, multiQuantityLimit works the limit out again
 * from each point's own qualities. A position indexes the ranking, whose Frame field leads to a
 * frame record; frameAt checks both indexes. Two smaller handlers translate spin values into
 * slider positions.
 */
#include "registration/Limits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "model/Numeric.h"
#include "model/Workspace.h"
#include "model/form/Placement.h"
#include "registration/StackOptions.h"
#include "registration/StackSliders.h"

namespace orbelune {

namespace {

bool validFrame(const Workspace& ws, int f) { return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()); }

// The frame at ranking position i, or -1.
int frameAt(const Workspace& ws, int i) {
    if (i < 0 || i >= static_cast<int>(ws.reg.Ranking.size())) return -1;
    const int f = ws.reg.Ranking[static_cast<size_t>(i)].Frame;
    return validFrame(ws, f) ? f : -1;
}

// How many frames the source offers to the limit.
int rankedFrameCount(const Workspace& ws) {
    // The slider's maximum is a zero-based position, so the count is one more, held to the length
    // of the ranking.
    if (ws.src.SingleFrameSource) return 1;
    return std::min(ws.ui.source.PreviewSlider.Max() + 1, static_cast<int>(ws.reg.Ranking.size()));
}

// Highest point index for loops that start at 1. With no points it is 0, so such a loop does not
// run.
int lastPoint(const Workspace& ws) { return std::clamp(ws.reg.APCount, 0, APSlots - 1); }

// StackFramesList, Series3 and Series4 from ranking positions 0 .. last: the checked
// positions only, or every position with its check state. Each item keeps its position.
void fillStackFramesList(Workspace& ws, int last, bool checkedOnly) {
    const auto& source = ws.ui.source.Selected_FramesChecklist;
    auto& target = ws.ui.stack.StackFramesList;
    auto& chart = ws.ui.stack.Optimizer_chart;
    std::vector<std::string> items;
    std::vector<bool> checks;
    std::vector<int32_t> positions;
    std::vector<std::pair<double, double>> quality, difference;
    for (int i = 0; i <= last; ++i) {
        const int fr = frameAt(ws, i);
        // A position without a valid frame or without a checklist item is skipped, so the vectors
        // below stay equally long.
        if (fr < 0 || i >= static_cast<int>(source.Count())) continue;
        const bool checked = source.Checked(static_cast<size_t>(i));
        if (checkedOnly && !checked) continue;
        // The chart's x is the index in the new list, not the ranking position: checked positions
        // 0, 2 and 5 are plotted at 0, 1 and 2, while StackFramesPositions keeps 0, 2 and 5 for
        // the way back.
        const double x = static_cast<double>(items.size());
        items.push_back(source.Items()[static_cast<size_t>(i)]);
        checks.push_back(checked);
        positions.push_back(i);
        quality.emplace_back(x, ws.reg.Ranking[static_cast<size_t>(i)].Quality);
        difference.emplace_back(x, ws.reg.FrameRecords[static_cast<size_t>(fr)].Blocks[0].Difference);
    }
    target.SetItems(items);
    target.SetCheckedList(checks);
    target.Changed();
    ws.selection.StackFramesPositions = positions;
    chart.SeriesNamed("Series3").points = quality;
    chart.SeriesNamed("Series4").points = difference;
    const double count = static_cast<double>(quality.size());
    chart.BottomAxis.Automatic = false;
    chart.BottomAxis.Minimum = 0;
    chart.BottomAxis.Maximum = count;
    // About ten steps along the axis: 25 frames give an increment of 2.5, while ten or fewer give
    // 1.
    chart.BottomAxis.Increment = count > 10 ? count / 10.0 : 1.0;
    chart.Changed();
}

// Multi-Quantity: per point the quality at the limit among all ranked frames; a frame
// stays in when it reaches that quality at one point at least. Frames that were out
// before (not chosen, wrong size, dropped) stay out.
void multiQuantityLimit(Workspace& ws, form::TrackBar& preview) {
    auto& recs = ws.reg.FrameRecords;
    auto& sel = ws.selection;
    auto& st = ws.stack;
    BrowseState& b = ws.browse;
    const int max = std::min(preview.Max(), static_cast<int>(ws.reg.Ranking.size()) - 1);

    // The two vectors run in parallel: includedBefore[k] is the state of frame ranked[k] before
    // this pass.
    std::vector<int> ranked;
    std::vector<bool> includedBefore;
    for (int i = 0; i <= max; ++i) {
        const int fr = frameAt(ws, i);
        if (fr < 0) continue;
        ranked.push_back(fr);
        includedBefore.push_back(!recs[static_cast<size_t>(fr)].Excluded);
        // Every ranked frame starts out excluded and the point loop only clears the flag, so
        // passing at one point is enough and a later point cannot take the frame out again.
        recs[static_cast<size_t>(fr)].Excluded = true;
    }

    for (int p = 1; p <= lastPoint(ws); ++p) {
        std::vector<float> qualities;
        qualities.reserve(ranked.size());
        for (int fr : ranked) qualities.push_back(recs[static_cast<size_t>(fr)].Blocks[p].Quality);
        // With LimitFrame 2 and qualities 5, 9, 7, 8 the sorted copy is 9, 8, 7, 5 and the
        // threshold is 7, so three frames reach it. Frames that tie with the threshold all stay,
        // so more than LimitFrame + 1 can be kept.
        const float t = MultiQuantityThreshold(qualities, b.LimitFrame);
        st.APQualityThreshold[p] = t;
        sel.APQualityAtLimit[p] = t;
        if (!b.ProjectDataLoaded)
            for (int fr : ranked) recs[static_cast<size_t>(fr)].Blocks[p].Difference = DifferenceUnused;
        // Must follow the reset above, because the cutoff is the largest difference still stored
        // at this point; it starts from 0 and so is never negative.
        float cutoff = 0;
        for (int fr : ranked) cutoff = std::max(cutoff, recs[static_cast<size_t>(fr)].Blocks[p].Difference);
        st.APDifferenceCutoff[p] = cutoff;
        // Counts the frames that pass at this point, including those an earlier point has already
        // let back in.
        int kept = 0;
        for (size_t k = 0; k < ranked.size(); ++k) {
            TFrameRecord& rec = recs[static_cast<size_t>(ranked[k])];
            if (rec.Blocks[p].Quality >= t && includedBefore[k]) {
                rec.Excluded = false;
                ++kept;
            }
        }
        sel.APIncludedCounts[p] = kept;
    }

    // The new limit is the last position whose frame is still included, or 0 when none is.
    // Excluded frames can remain in front of it, which is why the list below is filled with every
    // position and its check state.
    int last = 0;
    for (int i = 0; i <= max; ++i) {
        const int fr = frameAt(ws, i);
        if (fr >= 0 && !recs[static_cast<size_t>(fr)].Excluded) last = i;
    }
    b.LimitFrame = last;
    preview.SetPosition(b.LimitFrame);
    // The point loop starts at 1, so slot 0 takes the count of point 1.
    sel.APIncludedCounts[0] = sel.APIncludedCounts[1];
    fillStackFramesList(ws, preview.Position(), false);
}

}  // namespace

// The small addend keeps the divisor above zero when the best quality is 0.
float QualityLimitRatio(float quality, float best) {
    return static_cast<float>(static_cast<double>(quality) / (1e-6 + static_cast<double>(best)));
}

// A ratio of 0.83 gives 16.6, rounded to 17, and so 80; a ratio of 1 gives 95 and a ratio of 0
// gives -5. A half such as 0.625 x 20 = 12.5 goes to 12 and gives 55.
int LimitPercentage(float ratio) { return static_cast<int>(Round(static_cast<double>(ratio) * 20.0)) * 5 - 5; }

int LimitWalkBack(const form::CheckListBox* list, int position) {
    const auto checked = [list](int i) {
        return list && i >= 0 && i < static_cast<int>(list->Count()) && list->Checked(static_cast<size_t>(i));
    };
    // A negative position starts at 0, and the walk stops there whether or not that item is
    // checked. From position 5 with items 0, 1 and 3 checked the result is 3.
    int p = std::max(position, 0);
    while (!checked(p) && p > 0) --p;
    return p;
}

// The vector is taken by value, so sorting it leaves the caller's order alone.
float MultiQuantityThreshold(std::vector<float> qualities, int position) {
    if (qualities.empty()) return 0;
    std::sort(qualities.begin(), qualities.end(), [](float a, float b) { return a > b; });
    return qualities[static_cast<size_t>(std::clamp(position, 0, static_cast<int>(qualities.size()) - 1))];
}

// Scans from the top and stops at the first quality that is low enough: 10, 8, 6, 4 with 70
// percent gives about 100, 80, 60 and so position 2. The addend in the divisor holds a positive
// best just under 100 percent, so 100 yields position 0.
int QualitySpinPosition(const std::vector<TRankingEntry>& ranking, int max, int percent) {
    if (ranking.empty()) return 0;
    const double best = ranking[0].Quality;
    const int last = std::min(max, static_cast<int>(ranking.size()) - 1);
    int i = 0;
    while (i < last && ranking[static_cast<size_t>(i)].Quality / (1e-4 + best) * 100.0 > percent) ++i;
    return i;
}

void SetLimitClick(Workspace& ws) { Setlimit(ws); }

void Setlimit(Workspace& ws) {
    BrowseState& b = ws.browse;
    StackSelection& sel = ws.selection;
    auto& preview = ws.ui.source.PreviewSlider;

    // The filtered reference follows the current pre-filter settings (a reference not
    // made yet leaves the loaded frame as it is).
    ws.ui.pages.Filter_Panel.SetVisible(false);
    // Loaded_Image serves as the working picture: it receives the unfiltered reference, the hook
    // runs, and the result is read back from it. Without a hook the filtered reference equals the
    // unfiltered one.
    if (const auto& ref = ws.ui.source.Unfiltered_Reference_Image; !ref.Picture.empty()) {
        ws.Loaded_Image.Picture = ref.Picture;
        if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
        ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
        ws.Loaded_Image.PictureChanged();
    }
    ws.host.SetStatusText(4, "");
    b.ShiftExtentsKnown = false;

    ws.ui.main.BatchMemo.Add("LIMIT " + std::to_string(preview.Position()));
    ws.CancelRequested = false;

    const bool noAlignment = ws.alignRun.AlignMethodIndex == 2;
    ws.ui.pages.MultiAlign_Panel.SetVisible(false);
    ws.ui.align.AlignButton.SetEnabled(false);
    ws.ui.align.AlignButton.SetHint("After pressing limit this function is disabled, please load a set of images");
    b.LimitApplied = true;

    if (auto& panel = ws.ui.pages.Stackgraphs_Panel; panel.Visible()) {
        panel.SetHeight(ws.reg.APCount < 2 ? 340 : 650);
        panel.Changed();
    }
    if (ws.ui.stack.MultiAlign.ItemIndex() == 1) ws.stack.MultiQuantityMode = true;

    b.LimitFrame = preview.Position();
    ws.WorkStage = 5;
    ws.MaxTabPage = 2;
    ws.ui.main.Tab_pages.Changed();

    // The limit has to rest on a checked frame, and the slider follows it.
    b.LimitFrame = LimitWalkBack(&ws.ui.source.Selected_FramesChecklist, b.LimitFrame);
    preview.SetPosition(b.LimitFrame);

    // Without alignment the positions up to the limit take the frames in source order. This must
    // come before the list is filled, which finds its frames through the ranking.
    if (noAlignment)
        for (int i = 0; i <= preview.Position() && i < static_cast<int>(ws.reg.Ranking.size()); ++i)
            ws.reg.Ranking[static_cast<size_t>(i)].Frame = i;

    // Position 1 exists only with two frames or more.
    const bool severalFrames = rankedFrameCount(ws) >= 2;
    if (b.LimitFrame == 0 && severalFrames) b.LimitFrame = 1;
    fillStackFramesList(ws, b.LimitFrame, true);

    auto& ranking = ws.reg.Ranking;
    if (!ranking.empty()) {
        // Keeps the divisor of QualityLimitRatio positive even when the best quality is negative.
        if (ranking[0].Quality <= 0) ranking[0].Quality = 1e-20f;
        const int p = std::clamp(preview.Position(), 0, static_cast<int>(ranking.size()) - 1);
        sel.OptQualityLimit = QualityLimitRatio(ranking[static_cast<size_t>(p)].Quality, ranking[0].Quality);
    }
    const int t = LimitPercentage(sel.OptQualityLimit);
    // Small deviations are left alone: with a computed 80 the spin keeps 83 but not 90.
    if (auto& spin = ws.ui.settings.OptimizeQualitySpin; std::fabs(spin.Value() - t) > 5) spin.SetValue(t);
    // Multi-Quantity mode replaces this percentage with a raw quality of point 1, so the order of
    // the two steps matters.
    ws.stack.APQualityThreshold[1] = static_cast<float>(t);

    auto& apoint = ws.ui.stack.SpTBXSpinEditItem1;
    apoint.MinValue = 0;
    apoint.MaxValue = ws.reg.APCount;
    apoint.Changed();

    if (ws.reg.APCount > 1 && ws.stack.MultiQuantityMode) multiQuantityLimit(ws, preview);

    // LimitFrame is the authority here, since the quality spin's handler and multiQuantityLimit
    // both set the slider.
    preview.SetPosition(b.LimitFrame);
    // multiQuantityLimit can bring the limit back to 0, so the minimum of two frames is applied
    // again; the preview slider stays at 0 in that case.
    if (b.LimitFrame == 0 && severalFrames) b.LimitFrame = 1;

    auto& stack = ws.ui.stack.StackSlider;
    // LimitStackChange compares against this tag. Sliders count from 0 and the spin from 1, so a
    // limit of 24 gives a spin maximum of 25.
    stack.Tag = b.LimitFrame;
    ws.ui.source.AlignSlider.SetMax(b.LimitFrame);
    stack.SetMax(b.LimitFrame);
    auto& limitStack = ws.ui.stack.LimitStack;
    limitStack.MaxValue = stack.Max() + 1;
    limitStack.Changed();
    ws.ui.stack.Multi_QualSlider.SetMax(b.LimitFrame);
    // Reads the preview position before it is returned to 0 further down.
    stack.SetPosition(preview.Position());

    auto& tabs = ws.ui.main.Tab_pages;
    tabs.SetItemIndex(1);
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    preview.SetPosition(0);
    if (noAlignment) {
        tabs.SetItemIndex(2);
        if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    }

    auto& align = ws.ui.source.Align_Image;
    align.SetVisible(false);
    align.Picture = ws.Loaded_Image.Picture;
    align.Texts.clear();
    align.PictureChanged();
    ws.host.SetStatusText(2, "Processing limited to " + std::to_string(b.LimitFrame + 1) + " frames");
    ws.host.SetStatusText(2, "Optimizer stage");

    ws.ui.stack.Optimizebutton.SetEnabled(true);
    ws.ui.stack.OptimizeandStackButton.SetEnabled(true);
    form::PlaceStageMarker(ws.ui.stack.Showbuttonp2, ws.ui.stack.OptimizeandStackButton);

    if (ws.ui.settings.AutoProcess.Checked()) {
        if (ws.ui.stack.Limit_to_optimize.Checked() && sel.CALL_OPTIMIZE_STACK) sel.CALL_OPTIMIZE_STACK();
        ws.WorkStage = 5;
        ws.MaxTabPage = 5;
    }
}

void OptimizeQualitySpinChange(Workspace& ws) {
    // In any other status a change of the spin leaves the preview slider where it is.
    if (ws.ProgStatus != 2) return;
    auto& preview = ws.ui.source.PreviewSlider;
    preview.SetPosition(QualitySpinPosition(ws.reg.Ranking, preview.Max(),
                                            static_cast<int>(Trunc(ws.ui.settings.OptimizeQualitySpin.Value()))));
}

void LimitStackChange(Workspace& ws) {
    auto& spin = ws.ui.stack.LimitStack;
    auto& stack = ws.ui.stack.StackSlider;
    // With a limit of 24, an entry of 30 exceeds 25 and is set to 25, which becomes slider
    // position 24.
    if (spin.Value() > 0 && spin.Value() > stack.Tag + 1) spin.SetValue(stack.Max() + 1);
    stack.SetPosition(static_cast<int>(Round(spin.Value() - 1)));
    Changed_Stackslider(ws);
}

// The handlers keep a plain pointer, so the workspace must stay at its address for as long as
// these events can fire.
void ConnectLimitHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.ui.stack.SetLimitButton.OnClick.connect([w] { SetLimitClick(*w); });
    ws.ui.settings.OptimizeQualitySpin.OnChange.connect([w] { OptimizeQualitySpinChange(*w); });
    ws.ui.stack.LimitStack.OnChange.connect([w] { LimitStackChange(*w); });
    ConnectStackSliderHandlers(ws);
    ConnectStackOptionHandlers(ws);
}

}  // namespace orbelune
