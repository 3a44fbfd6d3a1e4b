/*
 * Keeps the stack-size and difference-cut sliders, their two charts and the overlays on
 * Stack_Image in step. Moving a global slider recounts the frames within the cut and shows the
 * frame at the slider; releasing it carries the size over to every alignment point. The per-point
 * sliders and chart are shared by all points, so a point must be brought up with showPoint before
 * its sliders are moved, as their handlers write to the point shown. Setting a control may run its
 * handler, which makes the order of the setters matter. Positions in Ranking lead to frame
 * numbers, and those index FrameRecords.
 */
#include "registration/StackSliders.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "model/Numeric.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "model/RunGuard.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace {

constexpr const char* LineBreak = "\n\r";   // a line feed, then a carriage return

bool validFrame(const Workspace& ws, int f) { return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()); }

// Turns a position in the ranking into a frame number. Gives -1 when the position is outside the
// ranking or the entry names a frame without a record, so callers can loop past the end and let
// usable() drop the rest.
int frameAt(const Workspace& ws, int i) {
    if (i < 0 || i >= static_cast<int>(ws.reg.Ranking.size())) return -1;
    const int f = ws.reg.Ranking[static_cast<size_t>(i)].Frame;
    return validFrame(ws, f) ? f : -1;
}

// Checks only the lower bound of f, so f has to come from frameAt, which has already tested the
// upper one.
bool usable(const Workspace& ws, int f) { return f >= 0 && !ws.reg.FrameRecords[static_cast<size_t>(f)].Excluded; }

std::string fixed(double v, int decimals) { return FloatToStrFixed(v, 15, decimals); }

form::TrackBar& stackSlider(Workspace& ws) { return ws.ui.stack.StackSlider; }

int shownPoint(const Workspace& ws) { return static_cast<int>(Round(ws.ui.stack.Multi_Alignpt_graph.Value())); }

bool pointIndex(int p) { return p > 0 && p < APSlots; }

// Clamped so that a loop from 1 to the result stays inside the arrays of APSlots entries. Slot 0
// of a frame's blocks holds the values of the whole frame, which is why points start at 1.
int pointCount(const Workspace& ws) { return std::clamp(ws.reg.APCount, 0, APSlots - 1); }

// A negative argument leaves that property as it is. Callers pass -1 for this, and a width of 360
// - left that turns negative once left exceeds 360 also keeps the old width.
void place(form::Control& c, int left, int top, int width) {
    if (left >= 0) c.SetLeft(left);
    if (top >= 0) c.SetTop(top);
    if (width >= 0) c.SetWidth(width);
    c.Changed();
}

std::vector<double> valuesOf(const form::Chart::Series& series) {
    std::vector<double> v;
    for (const auto& pt : series.points) v.push_back(pt.second);
    return v;
}

// The series of the per-point chart.
struct PointSeries {
    // References into the chart, while q() and d() copy the values at the moment of the call. A
    // copy taken before the graph is rebuilt does not follow the new points.
    const form::Chart::Series& quality;
    const form::Chart::Series& difference;
    std::vector<double> q() const { return valuesOf(quality); }
    std::vector<double> d() const { return valuesOf(difference); }
};

PointSeries pointSeries(Workspace& ws) {
    auto& chart = ws.ui.stack.chart10;
    return {chart.SeriesNamed("FastLineSeries3"), chart.SeriesNamed("FastLineSeries4")};
}

void minMax(const std::vector<double>& v, double& mn, double& mx) {
    // An empty series gives 0 and 0, so the cut-offs computed from it are 0 as well.
    mn = mx = 0;
    if (v.empty()) return;
    mn = *std::min_element(v.begin(), v.end());
    mx = *std::max_element(v.begin(), v.end());
}

// Entries 0 .. s within the difference cut-off and at or above the quality threshold.
int countWithin(const std::vector<double>& q, const std::vector<double>& d, int s, double cutoff, double threshold) {
    int n = 0;
    // The slider may stand past the end of a short series, so the last index is held to both
    // lengths. With s = 9 and 4 entries, indices 0 to 3 are tested; an empty series gives -1 and a
    // count of 0.
    const int last = std::min({s, static_cast<int>(q.size()) - 1, static_cast<int>(d.size()) - 1});
    for (int i = 0; i <= last; ++i)
        if (d[static_cast<size_t>(i)] <= cutoff && q[static_cast<size_t>(i)] >= threshold) ++n;
    return n;
}

void setWindowCaption(Workspace& ws, const std::string& caption) {
    ws.browse.WindowCaption = caption;
    ws.host.SetWindowCaption(caption);
}

std::string fileOf(const Workspace& ws, int f) {
    return f >= 0 && f < static_cast<int>(ws.src.FileList.size()) ? ws.src.FileList[static_cast<size_t>(f)]
                                                                   : std::string();
}

void frameWindowCaption(Workspace& ws, int f) {
    const SourceState& s = ws.src;
    const std::string& dir = ws.browse.SequenceDir;
    // The tests below are not exclusive: each one that holds replaces the caption, so the last
    // match wins and the BMP text remains when none does.
    std::string caption = "Orbelune processing BMP: " + dir + fileOf(ws, f);
    if (s.SourceKind == skVideo) caption = "Orbelune processing " + s.AviFileName + " frame " + std::to_string(f);
    if (s.SourceIsJPG) caption = "Orbelune processing JPG: " + dir + fileOf(ws, f);
    if (s.SourceIsFIT) caption = "Orbelune processing FIT: " + dir + fileOf(ws, f);
    if (s.SourceIsTIF) caption = "Orbelune processing TIF: " + dir + fileOf(ws, f);
    if (s.SourceIsPNG) caption = "Orbelune processing PNG: " + dir + fileOf(ws, f);
    if (s.SourceIsRAW) caption = "Orbelune processing RAW: " + dir + fileOf(ws, f);
    if (s.SourceIsSER) caption = "Orbelune processing SER: " + s.SerFileName + " " + std::to_string(f);
    setWindowCaption(ws, caption);
}

// Stack_Image takes the loaded frame at the working size.
void copyLoadedToStackImage(Workspace& ws) {
    const Bitmap24& from = ws.Loaded_Image.Picture;
    const int w = ws.src.ImageWidth, h = ws.src.ImageHeight;
    Bitmap24& to = ws.Stack_Image.Picture;
    // Without a usable working size the loaded picture is taken over with its own dimensions.
    if (w <= 0 || h <= 0 || !Bitmap24::sizeAllowed(w, h)) {
        to = from;
        return;
    }
    // A picture of the right size is reused but zeroed first, so that no part of the previous
    // frame remains where the loaded one is smaller. For a 640 x 480 target and a 600 x 400
    // source, 400 rows of 1800 bytes are copied.
    if (to.width() != w || to.height() != h) to.setSize(w, h);
    else std::fill(to.data(), to.data() + to.byteSize(), uint8_t{0});
    const int rows = std::min(h, from.height());
    const size_t bytes = static_cast<size_t>(3) * std::min(w, from.width());
    for (int y = 0; y < rows; ++y) std::copy(from.row(y), from.row(y) + bytes, to.row(y));
}

// The point circles of frame f over Stack_Image.
void pointCircles(Workspace& ws, int f) {
    auto& circles = ws.selection.StackImageCircles;
    // Cleared before the frame is tested, so an invalid frame leaves no circles from the one shown
    // before.
    circles.clear();
    if (!validFrame(ws, f)) return;
    const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(f)];
    for (int k = 1; k <= pointCount(ws); ++k) {
        const APPoint& at = ws.reg.APPositions[static_cast<size_t>(k)];
        const TAPBlock& b = rec.Blocks[static_cast<size_t>(k)];
        circles.push_back(OverlayCircle{true, at.X + b.ShiftX, at.Y + b.ShiftY, 5});
    }
}

void placeGlobalIndicators(Workspace& ws) {
    auto& chart = ws.ui.stack.GlobalStack_chart;
    auto& slider = stackSlider(ws);
    auto& cut = ws.ui.stack.differencecutslider;
    // With a single point the scale runs to the slider's Tag, otherwise to its Max. The 0.001
    // below keeps the division defined when that is 0: width 300, position 50 and divisor 100 give
    // 149.9985, rounded to 150, plus the chart's left edge.
    const int divisor = ws.reg.APCount == 1 ? slider.Tag : slider.Max();
    const int left = static_cast<int>(Round(chart.Width() * slider.Position() / (divisor + 0.001))) + chart.Left();
    place(ws.ui.stack.StackQuality, left, -1, -1);
    place(ws.ui.stack.Selectoff, left, -1, 360 - left);
    const int cutMax = std::max(cut.Max(), 1);
    // The vertical scale is inverted, so a looser cut sits higher. With height 200, position 750
    // and a maximum of 1000 the line is 50 below the chart's top.
    const int top = static_cast<int>(Round(chart.Height() * (1000.0 - cut.Position()) / cutMax)) + chart.Top();
    place(ws.ui.stack.Stackdifference, -1, top, -1);
}

void placePointQualityIndicator(Workspace& ws) {
    const auto& slider = ws.ui.stack.Multi_QualSlider;
    const int max = std::max(slider.Max(), 1);
    const int left = static_cast<int>(Round(static_cast<double>(ws.ui.stack.chart10.Width()) * slider.Position() / max));
    place(ws.ui.stack.StackAPquality, left, -1, 360 - left);
}

void placePointDifferenceIndicator(Workspace& ws) {
    const auto& chart = ws.ui.stack.chart10;
    const auto& slider = ws.ui.stack.Multi_DifSlider;
    const int max = std::max(slider.Max(), 1);
    const int top = static_cast<int>(Round(chart.Height() * (1000.0 - slider.Position()) / max)) + chart.Top();
    place(ws.ui.stack.StackAPDifference, -1, top, -1);
}

// Shows point p on the per-point chart (its change handler rebuilds the graph; when the
// spin already shows p the handler's work runs here).
void showPoint(Workspace& ws, int p) {
    auto& spin = ws.ui.stack.Multi_Alignpt_graph;
    const double before = spin.Value();
    spin.SetValue(p);
    if (spin.Value() == before) Multi_Alignpt_graphChange(ws);
}

// The box of point p over Stack_Image, and for a point switched off its red cross.
void drawPointRegion(Workspace& ws, int p) {
    StackSelection& sel = ws.selection;
    ws.Stack_Image.Picture = ws.ui.source.Unfiltered_Reference_Image.Picture;
    // Drawn over the reference picture, where a point's coordinates are moved by the maxima of
    // StackShiftBounds.
    const APPoint& at = ws.reg.APPositions[static_cast<size_t>(p)];
    const int cx = at.X + ws.stack.StackShiftBounds.MaxX, cy = at.Y + ws.stack.StackShiftBounds.MaxY;
    const int size = ws.reg.APFFTSizes[static_cast<size_t>(p)];
    // The box leaves out the zero padding, while the cross further down spans the full size. Size
    // 64 with padding 8 gives half = 24, so a box 48 wide inside a cross 64 wide.
    const int half = size / 2 - ws.reg.APZeroPadding[static_cast<size_t>(p)];
    sel.PointBox = OverlayRect{true, cx - half, cy - half, cx + half, cy + half};
    const auto& list = ws.ui.stack.Alignmentpointlist;
    // The list counts from 0 and the points from 1. A point the list has no item for is treated as
    // switched on.
    const bool off = p - 1 < static_cast<int>(list.Count()) && !list.Checked(static_cast<size_t>(p - 1));
    ws.ui.stack.DisabledApoint.SetVisible(off);
    sel.PointCross = off ? OverlayRect{true, cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2} : OverlayRect{};
    ws.Stack_Image.PictureChanged();
}

// The graph of point p: the frames within the cut-offs, sorted by quality, the point's
// quality threshold and stack size.
void buildPointGraph(Workspace& ws, int p) {
    StackSelection& sel = ws.selection;
    auto& chart = ws.ui.stack.chart10;
    auto& qualSlider = ws.ui.stack.Multi_QualSlider;
    auto& slider = stackSlider(ws);
    const auto& recs = ws.reg.FrameRecords;

    // Multi_Alignpt_graphChange sets PointGraphRequested around its call, so a rebuild from
    // elsewhere leaves the picture alone.
    if (ws.ui.pages.Stackgraphs_Panel.Visible() && sel.PointGraphRequested) drawPointRegion(ws, p);

    auto& qSeries = chart.SeriesNamed("FastLineSeries3");
    auto& dSeries = chart.SeriesNamed("FastLineSeries4");
    qSeries.points.clear();
    dSeries.points.clear();
    std::vector<int32_t> labels;

    const int tag = slider.Tag;
    // The range is taken first, over this point's differences in the usable frames, because the
    // cut-off is a share of it.
    double maxD = 0, minD = 1e37;
    for (int i = 0; i <= tag - 1; ++i) {
        const int fr = frameAt(ws, i);
        if (!usable(ws, fr)) continue;
        const double d = recs[static_cast<size_t>(fr)].Blocks[static_cast<size_t>(p)].Difference;
        maxD = std::max(maxD, d);
        minD = std::min(minD, d);
    }
    // The global difference slider also trims the point's frames. With differences from 2 to 10
    // and a position of 250, the cut-off is 2 + 250 * 8 / 1000 = 4.
    const double cutoff = minD + ws.ui.stack.differencecutslider.Position() * (maxD - minD) / 1000.0;
    for (int i = 0; i <= tag; ++i) {
        const int fr = frameAt(ws, i);
        if (!usable(ws, fr)) continue;
        const TAPBlock& b = recs[static_cast<size_t>(fr)].Blocks[static_cast<size_t>(p)];
        // Written as a negated comparison so that a NaN difference is dropped too; a plain `>`
        // would let it through. The quality test below works the same way.
        if (!(b.Difference <= cutoff)) continue;
        if (ws.stack.MultiQuantityMode && !(b.Quality >= sel.APQualityAtLimit[static_cast<size_t>(p)])) continue;
        const double x = static_cast<double>(qSeries.points.size());
        // A difference still at its reset value is charted as 0, so that it does not set the scale
        // of the axis.
        dSeries.points.emplace_back(x, b.Difference == DifferenceReset ? 0.0 : b.Difference);
        qSeries.points.emplace_back(x, b.Quality);
        // Labels are frame numbers counted from 1; Multi_QualSliderKeyDown subtracts the 1 again.
        labels.push_back(fr + 1);
    }
    sel.PointGraphLabels = labels;
    sel.PointGraphMinD = minD;
    sel.PointGraphMaxD = maxD;
    // At least 2, so the slider's maximum is never below 1 even for an empty or single-entry
    // graph.
    const int n = std::max(static_cast<int>(qSeries.points.size()), 2);

    // Moving the max may move the slider and fire its handler: keep the stored size first.
    const int storedSize = sel.APStackSize[static_cast<size_t>(p)];
    qualSlider.SetMax(n - 1);
    // Set through the reversed slider, whose handler moves Multi_DifSlider, whose handler in turn
    // stores this point's cut-off. The series must therefore already hold this point's frames.
    ws.ui.stack.New_Multi_Difslider.SetPosition(1000 - sel.APDifSliderValues[static_cast<size_t>(p)]);
    qualSlider.SetPosition(storedSize);
    placePointDifferenceIndicator(ws);
    placePointQualityIndicator(ws);

    // Copied before the sort, so Series7 keeps the differences in ranking order while the other
    // two series are reordered.
    chart.SeriesNamed("Series7").points = dSeries.points;
    std::vector<size_t> order(qSeries.points.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Best first; equal qualities keep their order.
    std::sort(order.begin(), order.end(), [&qSeries](size_t a, size_t b) {
        const double qa = qSeries.points[a].second, qb = qSeries.points[b].second;
        return qa > qb || (qa == qb && a < b);
    });
    std::vector<std::pair<double, double>> q2, d2;
    std::vector<int32_t> l2;
    double maxD2 = 0;
    // Qualities, differences and labels are permuted together and x is numbered afresh, so entry i
    // of all three still belongs to one frame.
    for (size_t i = 0; i < order.size(); ++i) {
        q2.emplace_back(static_cast<double>(i), qSeries.points[order[i]].second);
        d2.emplace_back(static_cast<double>(i), dSeries.points[order[i]].second);
        l2.push_back(labels[order[i]]);
        maxD2 = std::max(maxD2, d2.back().second);
    }
    qSeries.points = q2;
    dSeries.points = d2;
    sel.PointGraphLabels = l2;

    float& threshold = ws.stack.APQualityThreshold[static_cast<size_t>(p)];
    const int s = qualSlider.Position();
    // The handlers run by the setters above may have stored a threshold read from the unsorted
    // series. This replaces it with the quality at the same position in the sorted one, unless
    // NoRecordFlag asks for the stored value to stay.
    if (!sel.NoRecordFlag && s >= 0 && s < static_cast<int>(q2.size()))
        threshold = static_cast<float>(q2[static_cast<size_t>(s)].second);

    std::vector<double> qv, dv;
    for (const auto& pt : q2) qv.push_back(pt.second);
    for (const auto& pt : d2) dv.push_back(pt.second);
    // The lower bound is the minimum over the usable frames, the upper one the largest difference
    // on the chart. The global slider gives the number of frames wanted, and its Max is the size
    // used when the walk runs to the last entry.
    const PointWalk walk = WalkPointStackSize(qv, dv, threshold, ws.ui.stack.Multi_DifSlider.Position(), minD,
                                              maxD2, slider.Position(), slider.Max());
    sel.APStackSize[static_cast<size_t>(p)] = walk.Size;
    // A real move runs Multi_QualSliderChange, which stores size and threshold again, now from the
    // sorted series.
    qualSlider.SetPosition(walk.Size);

    // The series is sorted, so the first entry is the highest quality; the label gives the
    // threshold as a share of it. A threshold of 60 against 80 reads 75.00%, and the added 0.001
    // covers a best quality of 0.
    const double best = qv.empty() ? 0.0 : qv.front();
    const int frames = qv.empty() ? 0 : walk.Count + 1;
    ws.ui.stack.Stackframelabel.SetCaption("Frames to stack:" + std::to_string(frames) + LineBreak + "Low quality :" +
                                           fixed(threshold / (0.001 + best) * 100.0, 2) + "%." + "Dif. cutoff  :" +
                                           fixed(ws.stack.APDifferenceCutoff[static_cast<size_t>(p)], 2));
    chart.LeftAxis.Automatic = false;
    chart.LeftAxis.Minimum = 0;
    chart.LeftAxis.Increment = maxD2 / 10.0;
    const double entries = static_cast<double>(q2.size());
    // About ten divisions along the axis: 101 entries give a step of 10, and fewer than 11 entries
    // a step of 1.
    chart.BottomAxis.Increment = entries < 11 ? 1.0 : (entries - 1) / 10.0;
    chart.Changed();
}

}  // namespace

ShownStackCount CountShownStackFrames(const std::vector<TFrameRecord>& records,
                                      const std::vector<TRankingEntry>& ranking, int tag, int position,
                                      int differenceCut) {
    // Gives null for a position outside the ranking, a frame without a record or an excluded
    // frame, so both loops skip these alike.
    const auto frameOf = [&](int i) -> const TFrameRecord* {
        if (i < 0 || i >= static_cast<int>(ranking.size())) return nullptr;
        const int f = ranking[static_cast<size_t>(i)].Frame;
        if (f < 0 || f >= static_cast<int>(records.size())) return nullptr;
        const TFrameRecord* r = &records[static_cast<size_t>(f)];
        return r->Excluded ? nullptr : r;
    };
    ShownStackCount out;
    double maxD = 0, minD = 1e37;
    for (int i = 0; i <= tag - 1; ++i) {
        const TFrameRecord* r = frameOf(i);
        if (!r) continue;
        const double d = r->Blocks[0].Difference;
        // An unmeasured difference is kept out of the maximum, so that it cannot set the upper end
        // of the cut-off range.
        if (r->Blocks[0].Difference != DifferenceReset && d > maxD) maxD = d;
        if (d < minD) minD = d;
    }
    // Equal differences, or no usable frame at all, would leave no range to divide. If all are 5,
    // minD becomes 4: a cut of 1000 gives cut-off 5 and counts every frame, a cut of 500 gives 4.5
    // and counts none.
    if (maxD <= minD) minD = maxD - 1;
    const double cutoff = minD + differenceCut * (maxD - minD) / 1000.0;
    // The position itself is included, so position 0 tests one frame. For differences 2, 6 and 10,
    // position 2 and a cut of 500, the cut-off is 6 and the count 2.
    for (int i = 0; i <= position; ++i) {
        const TFrameRecord* r = frameOf(i);
        if (r && r->Blocks[0].Difference <= cutoff) ++out.Count;
    }
    out.MinD = minD;
    out.MaxD = maxD;
    return out;
}

PointWalk WalkPointStackSize(const std::vector<double>& qualities, const std::vector<double>& differences,
                             double threshold, int difSlider, double minD, double maxD, int target,
                             int reachedLastSize) {
    const int n = static_cast<int>(std::min(qualities.size(), differences.size()));
    if (n == 0) return {};
    // The small addition lifts the cut-off just above the exact share of the range, so with the
    // slider at 1000 a difference equal to maxD passes despite rounding.
    const double cutoff = (0.00001 + difSlider / 1000.0) * (maxD - minD) + minD;
    PointWalk w;
    int i = 0;
    // Counts passing entries until the target is met, without testing the last one. With qualities
    // 9, 8, 7, 6, threshold 7, all differences passing and target 2, it stops at i = 2 with Count
    // 2.
    while (w.Count < target && i < n - 1) {
        if (differences[static_cast<size_t>(i)] <= cutoff && qualities[static_cast<size_t>(i)] >= threshold) ++w.Count;
        ++i;
    }
    // Arriving at the last index selects the caller's size, even if the target was met on that
    // step. In the same example target 3 ends at i = 3, so Size is reachedLastSize.
    w.Size = i >= n - 1 ? reachedLastSize : i;
    return w;
}

void StackSliderChange(Workspace& ws) { Set_Stackslider(ws); }

void Set_Stackslider(Workspace& ws) {
    BrowseState& b = ws.browse;
    if (b.UpdateBusy || ws.reg.Ranking.empty()) return;
    // Handlers that come back here while the controls below are being changed return at once;
    // without the flag the update could call itself.
    ScopedFlag busy(b.UpdateBusy);
    auto& slider = stackSlider(ws);
    auto& cut = ws.ui.stack.differencecutslider;
    const auto& ranking = ws.reg.Ranking;
    const int entries = static_cast<int>(ranking.size());

    double bestQ = 1.0;
    if (const int f0 = frameAt(ws, 0); f0 >= 0) bestQ = ws.reg.FrameRecords[static_cast<size_t>(f0)].Blocks[0].Quality;
    if (bestQ == 0) bestQ = 1.0;

    // Keeps the Tag inside a ranking that has become shorter: with 10 entries and a Tag of 20 it
    // becomes 9.
    if (entries < slider.Tag - 1) slider.Tag = entries - 1;

    const ShownStackCount shown =
        CountShownStackFrames(ws.reg.FrameRecords, ranking, slider.Tag, slider.Position(), cut.Position());
    double maxD = shown.MaxD;
    const double minD = shown.MinD;

    auto& chart = ws.ui.stack.GlobalStack_chart;
    chart.LeftAxis = {false, minD, maxD, maxD / 10.0};
    const double points = static_cast<double>(chart.SeriesNamed("FastLineSeries1").points.size());
    chart.BottomAxis.Increment = points < 11 ? 1.0 : points / 10.0;
    chart.Changed();
    if (maxD < 0) maxD = 0;

    if (ws.ui.align.FFT_Group.ItemIndex() >= 0) {
        if (ws.reg.APCount > 1)
            ws.ui.stack.RxLabel4.SetCaption(" ");
        else
            ws.ui.stack.RxLabel4.SetCaption("Difference (green) (max =" + fixed(maxD, 3) + " min =" + fixed(minD, 3) +
                                            ") Cutoff % " + fixed(cut.Position() / 10.0, 0) + ")");
        ws.ui.stack.RxLabel5.SetCaption("Quality Cutoff (red) ( % " +
                                        fixed(slider.Position() / (0.001 + slider.Max()) * 100.0, 0) + ")");
    }

    b.StackFrameCount = shown.Count;

    // The count also serves as an index into the ranking for the low-quality figure, hence the
    // bound on it.
    if (ws.WorkStage > 4 && b.StackFrameCount < entries)
        ws.host.SetStatusText(3, "Stacksize: " + std::to_string(b.StackFrameCount) + " Low quality :" +
                                     fixed(ranking[static_cast<size_t>(b.StackFrameCount)].Quality / (0.001 + bestQ) *
                                               100.0,
                                           2) +
                                     "%");

    // The frame at the slider, with its alignment points.
    const int position = slider.Position();
    const int frame = position >= 0 && position < entries ? ranking[static_cast<size_t>(position)].Frame : -1;
    if (frame >= 0) {
        // Sources that are not indexed go through ReadAviFrame. Indexed ones are loaded by frame
        // number, and only with a Tag above 1; otherwise the picture already loaded is shown.
        if (!ws.src.IndexedSource) {
            ReadAviFrame(ws, frame);
        } else {
            ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(frame));
            if (slider.Tag > 1) TryLoadFrame(ws, frame);
            frameWindowCaption(ws, frame);
        }
    }
    copyLoadedToStackImage(ws);
    // With one point the whole-frame shift is that point's shift. It is written into block 1 of
    // the record because pointCircles, called next, reads the blocks from 1 upwards.
    if (ws.reg.APCount == 1 && validFrame(ws, frame)) {
        TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(frame)];
        rec.Blocks[1].ShiftX = rec.Blocks[0].ShiftX;
        rec.Blocks[1].ShiftY = rec.Blocks[0].ShiftY;
    }
    pointCircles(ws, frame);
    ws.Stack_Image.PictureChanged();

    if (!ws.PlainStackFlag && b.StackFrameCount >= 0) {
        if (entries > 2) DrawQualityGraphs(ws, ws.reg.GraphAPIndex);
        placeGlobalIndicators(ws);
    }
}

void StackSliderMouseUp(Workspace& ws) { Changed_Stackslider(ws); }

void Changed_Stackslider(Workspace& ws) {
    if (ws.WorkStage < 6 || ws.reg.APCount < 2) return;
    auto& slider = stackSlider(ws);
    auto& qualSlider = ws.ui.stack.Multi_QualSlider;
    StackSelection& sel = ws.selection;
    const int remembered = shownPoint(ws);
    // Starts at the Tag and falls to the smallest point size. With a Tag of 60 and positions 40,
    // 35 and 50 the status reads 36 frames, since positions count from 0.
    int minSize = slider.Tag;
    for (int p = 1; p <= pointCount(ws); ++p) {
        showPoint(ws, p);
        // Moves the slider of the point just shown, limited to the entries its graph has, and
        // records where it came to rest. Setting it before showPoint would change the previous
        // point instead.
        qualSlider.SetPosition(std::min(slider.Position(), qualSlider.Max()));
        sel.APIncludedCounts[static_cast<size_t>(p)] = qualSlider.Position();
        minSize = std::min(minSize, qualSlider.Position());
    }
    showPoint(ws, remembered);
    ws.host.SetStatusText(3, "Stacksize :" + std::to_string(minSize + 1) + " Frames");
    // A point's graph is built while the chart shows it: the shared sliders write to the
    // point shown.
    for (int p = 1; p <= pointCount(ws); ++p) showPoint(ws, p);
    showPoint(ws, remembered);
}

void New_DifferenceCutSliderChange(Workspace& ws) {
    // The visible slider runs the other way round: 200 here sets 800 there. The recount then
    // follows from the change handler of differencecutslider.
    ws.ui.stack.differencecutslider.SetPosition(1000 - ws.ui.stack.New_DifferenceCutSlider.Position());
}

void New_Multi_DifsliderChange(Workspace& ws) {
    ws.ui.stack.Multi_DifSlider.SetPosition(1000 - ws.ui.stack.New_Multi_Difslider.Position());
}

void Multi_Alignpt_graphChange(Workspace& ws) {
    StackSelection& sel = ws.selection;
    // Raised only for this call, which lets the rebuild also redraw the point's region on the
    // picture.
    sel.PointGraphRequested = true;
    ChangeAlignpointstackgraph(ws);
    double mn, mx;
    // Read after the rebuild, so the caption describes the frames left on the chart, not all
    // frames of the point.
    minMax(pointSeries(ws).d(), mn, mx);
    ws.ui.stack.RxLabel2.SetCaption("Difference (max=" + fixed(mx, 3) + " min= " + fixed(mn, 3) + ")");
    sel.PointGraphRequested = false;
}

void ChangeAlignpointstackgraph(Workspace& ws) {
    const int p = shownPoint(ws);
    if (p <= 0 || p > pointCount(ws)) return;
    buildPointGraph(ws, p);
}

void Multi_QualSliderChange(Workspace& ws) { Change_Mqualslider(ws); }

void Change_Mqualslider(Workspace& ws) {
    if (ws.reg.APCount < 2) return;
    const int p = shownPoint(ws);
    const auto& qualSlider = ws.ui.stack.Multi_QualSlider;
    if (!pointIndex(p) || ws.ProgStatus <= 2) return;
    StackSelection& sel = ws.selection;
    const int s = qualSlider.Position();
    const int d = ws.ui.stack.Multi_DifSlider.Position();
    // Stored before the series is checked, so the position is remembered even when the chart has
    // no entry for it; threshold and captions then stay unchanged.
    sel.APStackSize[static_cast<size_t>(p)] = s;
    const PointSeries series = pointSeries(ws);
    const std::vector<double> q = series.q(), dv = series.d();
    if (s < 0 || static_cast<int>(q.size()) <= s) return;

    float& threshold = ws.stack.APQualityThreshold[static_cast<size_t>(p)];
    // The quality at the slider becomes the point's threshold, so it must be set before the count
    // below, which tests against it.
    threshold = static_cast<float>(q[static_cast<size_t>(s)]);
    double minD, maxD;
    minMax(dv, minD, maxD);
    const int n = countWithin(q, dv, s, minD + (maxD - minD) * d / 1000.0, threshold);
    const int left =
        static_cast<int>(Round(static_cast<double>(ws.ui.stack.chart10.Width()) * s / std::max(qualSlider.Max(), 1)));
    place(ws.ui.stack.StackAPquality, left, -1, 360 - left);
    const std::string frame = s < static_cast<int>(sel.PointGraphLabels.size())
                                  ? std::to_string(sel.PointGraphLabels[static_cast<size_t>(s)])
                                  : std::string();
    // The check above guarantees that entry s exists, so the series cannot be empty here.
    const double largest = *std::max_element(q.begin(), q.end());
    ws.ui.stack.Stackframelabel.SetCaption("Alignpoint Stacksize:" + std::to_string(n) + " Frame#:" + frame + LineBreak +
                                           "Low qual.:" + fixed(threshold / (0.0001 + largest) * 100.0, 2) + "%." +
                                           " Dif. cutoff:" + fixed(ws.stack.APDifferenceCutoff[static_cast<size_t>(p)], 2));
}

void Multi_DifSliderChange(Workspace& ws) {
    const int p = shownPoint(ws);
    if (!pointIndex(p)) return;
    StackSelection& sel = ws.selection;
    const int value = ws.ui.stack.Multi_DifSlider.Position();
    sel.APDifSliderValues[static_cast<size_t>(p)] = 1000 - ws.ui.stack.New_Multi_Difslider.Position();
    const PointSeries series = pointSeries(ws);
    const std::vector<double> q = series.q(), d = series.d();
    double minD, maxD;
    minMax(d, minD, maxD);
    // The slider is a share of the charted differences, which the global cut has already trimmed.
    // With 2 to 6 on the chart and a value of 500, the stored cut-off is 4.
    const double cutoff = minD + (maxD - minD) * value / 1000.0;
    ws.stack.APDifferenceCutoff[static_cast<size_t>(p)] = static_cast<float>(cutoff);
    const float threshold = ws.stack.APQualityThreshold[static_cast<size_t>(p)];
    const int n = countWithin(q, d, ws.ui.stack.Multi_QualSlider.Position(), cutoff, threshold);
    ws.ui.stack.RxLabel2.SetCaption("Difference (max=" + fixed(maxD, 3) + " min= " + fixed(minD, 3) + ")");
    placePointDifferenceIndicator(ws);
    const double largest = q.empty() ? 0.0 : *std::max_element(q.begin(), q.end());
    ws.ui.stack.Stackframelabel.SetCaption("Frames to stack:" + std::to_string(n) + LineBreak + "Low quality :" +
                                           fixed(threshold / (0.01 + largest) * 100.0, 2) + "%." +
                                           "Dif. cutoff  :" + fixed(cutoff, 2));
}

void Multi_QualSliderKeyDown(Workspace& ws, int key) {
    if (key != VK_SPACE) return;
    const auto& labels = ws.selection.PointGraphLabels;
    const int s = ws.ui.stack.Multi_QualSlider.Position();
    if (s < 0 || s >= static_cast<int>(labels.size())) return;
    const int f = labels[static_cast<size_t>(s)] - 1;
    // The label can outlast the source it was made for, so the frame is checked against both the
    // records and the preview slider before it is read.
    if (f < 0 || !validFrame(ws, f) || f > ws.ui.source.PreviewSlider.Max()) return;
    if (!ws.src.IndexedSource) ReadAviFrame(ws, f);
    else if (!TryLoadFrame(ws, f)) return;
    copyLoadedToStackImage(ws);
    pointCircles(ws, f);
    const int p = shownPoint(ws);
    if (pointIndex(p) && p <= pointCount(ws)) {
        const APPoint& at = ws.reg.APPositions[static_cast<size_t>(p)];
        const int half = ws.reg.APFFTSizes[static_cast<size_t>(p)] / 2 - ws.reg.APZeroPadding[static_cast<size_t>(p)];
        // Placed without the StackShiftBounds offset of drawPointRegion, because the picture is
        // now a single loaded frame and not the reference.
        ws.selection.PointBox = OverlayRect{true, at.X - half, at.Y - half, at.X + half, at.Y + half};
    }
    ws.selection.PointCross = OverlayRect{};
    ws.Stack_Image.PictureChanged();
}

void SpTBXItem5Click(Workspace& ws) {
    auto& slider = stackSlider(ws);
    slider.SetPosition(slider.Max());
    for (int p = 1; p <= pointCount(ws); ++p) {
        // Each point is shown first so that the shared slider writes to it. Position 0 on the
        // reversed slider is 1000 on Multi_DifSlider, the widest difference cut. The last point
        // stays shown.
        showPoint(ws, p);
        ws.ui.stack.New_Multi_Difslider.SetPosition(0);
    }
}

void ShowstackgraphClick(Workspace& ws) {
    const bool shown = ws.ui.stack.Showstackgraph.Checked();
    auto& panel = ws.ui.pages.Stackgraphs_Panel;
    // Made visible before any graph is built, since buildPointGraph draws the point's region only
    // while the panel is visible.
    panel.SetVisible(shown);
    if (!shown) return;
    if (!panel.Floating) {
        panel.Floating = true;
        panel.Changed();
    }
    auto& chart = ws.ui.stack.GlobalStack_chart;
    chart.SeriesNamed("FastLineSeries2").visible = true;
    chart.Changed();
    placeGlobalIndicators(ws);
    Set_Stackslider(ws);

    auto& slider = stackSlider(ws);
    auto& limitStack = ws.ui.stack.LimitStack;
    const int limit = ws.browse.LimitFrame;
    if (ws.reg.APCount == 1) {
        // The tag first, so that LimitStack's handler takes the new count as it stands.
        slider.Tag = limit;
        // The limit is the last slider position, counted from 0, so the number of frames is one
        // more: limit 99 means 100 frames.
        limitStack.MaxValue = limit + 1;
        limitStack.SetValue(limit + 1);
        slider.SetMax(limit);
        slider.SetPosition(slider.Max());
        placeGlobalIndicators(ws);
        panel.SetHeight(340);
    } else if (ws.reg.APCount >= 2) {
        chart.SeriesNamed("FastLineSeries2").visible = false;
        chart.Changed();
        panel.SetHeight(650);
        const int points = pointCount(ws);
        auto& graph = ws.ui.stack.Multi_Alignpt_graph;
        // The maximum is raised before the last point is shown, so that the spin's range includes
        // it.
        graph.MaxValue = points;
        showPoint(ws, points);
        // Only the Multi-Quantity limit counts the frames per point.
        const int included = ws.selection.APIncludedCounts[0];
        // The count in slot 0 becomes a position by taking off 1, so 120 frames give 119. Without
        // the mode, or with no count yet, the general limit applies.
        const int top = ws.stack.MultiQuantityMode && included >= 1 ? included - 1 : limit;
        slider.SetMax(top);
        slider.SetPosition(slider.Max());
        limitStack.MaxValue = slider.Position() + 1;
        limitStack.SetValue(slider.Position() + 1);
        placeGlobalIndicators(ws);
        ws.host.SetStatusText(2, "Building graphs");
        auto& pointChart = ws.ui.stack.chart10;
        pointChart.SetVisible(false);
        for (int p = 1; p <= points; ++p) {
            ws.host.SetProgress(p, points);
            showPoint(ws, p);
            // Called directly because showPoint may leave the slider where it was, and then no
            // handler would run to store this point's size and threshold.
            Change_Mqualslider(ws);
        }
        pointChart.SetVisible(true);
    }
    panel.Changed();
}

int StackFramesListPosition(const Workspace& ws, int item) {
    // Translates a list row into a ranking position: with stored positions 0, 3, 5, item 1 gives
    // 3. If the sizes differ the stored positions are stale and the item is returned as it is,
    // also when it is negative or too large, so the caller has to check the range.
    const auto& positions = ws.selection.StackFramesPositions;
    // A list refilled elsewhere holds one item per position.
    if (positions.size() == ws.ui.stack.StackFramesList.Count() && item >= 0 &&
        item < static_cast<int>(positions.size()))
        return positions[static_cast<size_t>(item)];
    return item;
}

void ConnectStackSliderHandlers(Workspace& ws) {
    // The handlers and the hook keep this bare pointer, so the workspace must stay at its address
    // for as long as they can be called.
    Workspace* w = &ws;
    ws.ui.stack.StackSlider.OnChange.connect([w] { StackSliderChange(*w); });
    // Shares the handler of the stack slider, as a new cut changes the count, the captions and the
    // indicators just as a new position does.
    ws.ui.stack.differencecutslider.OnChange.connect([w] { StackSliderChange(*w); });
    ws.ui.stack.New_DifferenceCutSlider.OnChange.connect([w] { New_DifferenceCutSliderChange(*w); });
    ws.ui.stack.New_Multi_Difslider.OnChange.connect([w] { New_Multi_DifsliderChange(*w); });
    ws.ui.stack.Multi_DifSlider.OnChange.connect([w] { Multi_DifSliderChange(*w); });
    ws.ui.stack.Multi_QualSlider.OnChange.connect([w] { Multi_QualSliderChange(*w); });
    ws.ui.stack.Multi_Alignpt_graph.OnChange.connect([w] { Multi_Alignpt_graphChange(*w); });
    ws.ui.stack.SpTBXItem5.OnClick.connect([w] { SpTBXItem5Click(*w); });
    ws.ui.stack.Showstackgraph.OnClick.connect([w] { ShowstackgraphClick(*w); });
    ws.SetStacksliderHook = [w] { Set_Stackslider(*w); };
}

}  // namespace orbelune
