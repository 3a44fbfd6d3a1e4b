#include "registration/Stacking.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RefreshPacer.h"
#include "model/RunGuard.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"
#include "platform/WorkerPool.h"
#include "registration/AlignRun.h"
#include "sources/InterlaceFields.h"
#include "registration/ParallelRows.h"
#include "registration/Prefilters.h"
#include "registration/StackReadAhead.h"
#include "registration/StackFrame.h"
#include "registration/StackImage.h"
#include "registration/StackingRuns.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace {

inline constexpr const char* StackingCaption = "Stacking";
inline constexpr const char* NoFramesText = "No frames to stack, please change slider(s)";
inline constexpr const char* OneFrameText = " Only one frame to stack, continue ??? ";
// Worker threads that read frames ahead of the frame loop (a frame reads several times
// faster than it stacks on all cores).
inline constexpr int ReadAheadWorkers = 4;
// Message pumps a run makes besides the pacer's.
inline constexpr int PumpsPerRun = 16;
// Frames stacked together at most: their sums stay in the cache from one to the next.
inline constexpr int FramesTogether = 8;

// The frame at rank position j, or -1 when the tables do not hold it.
int frameAt(const Workspace& ws, int j) {
    if (j < 0 || j >= static_cast<int>(ws.reg.Ranking.size())) return -1;
    const int f = ws.reg.Ranking[static_cast<size_t>(j)].Frame;
    return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()) ? f : -1;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void sizeView(form::ImageView& view, int w, int h) {
    view.SetWidth(w);
    view.SetHeight(h);
    view.Picture.setSize(w, h);
    view.PictureChanged();
}

// 150 pixels on the longer side, the shorter in proportion.
void sizeOverview(Workspace& ws, int w, int h) {
    const int longer = std::max(w, h), shorter = std::min(w, h);
    const int other = longer > 0 ? static_cast<int>(Round(150.0 * shorter / longer)) : 0;
    if (w >= h) sizeView(ws.ui.stack.Overview_Image, 150, other);
    else sizeView(ws.ui.stack.Overview_Image, other, 150);
}

// The views that show the stack at its working size.
void sizeStackViews(Workspace& ws, int w, int h) {
    sizeView(ws.Process_Image, w, h);
    sizeView(ws.ui.final.Rotate_Image, w, h);
    sizeOverview(ws, w, h);
}

// The per-point De-Shift pass: mean shifts, intensity weights, the count U.
int deShift(Workspace& ws, int lastPosition, bool macorrect) {
    StackState& st = ws.stack;
    const int count = std::clamp(ws.reg.APCount, 1, APSlots - 1);
    std::vector<bool> usedPosition(static_cast<size_t>(std::max(lastPosition + 1, 0)), false);
    auto& memo = ws.ui.stack.Memo1;
    for (int k = 1; k <= count; ++k) {
        float sx = 0, sy = 0, b = 0;
        int n = 0, m = 0;
        for (int j = 0; j <= lastPosition; ++j) {
            const int f = frameAt(ws, j);
            if (f < 0) continue;
            const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(f)];
            if (rec.Excluded) continue;
            const TAPBlock& block = rec.Blocks[static_cast<size_t>(k)];
            // A point never aligned in this frame has no weight to invert.
            if (block.IntensityWeight > 0.0f) {
                ++n;
                b += 1.0f / block.IntensityWeight;
            }
            bool used = block.Difference <= st.APDifferenceCutoff[static_cast<size_t>(k)] &&
                        block.Difference != DifferenceReset;
            if (st.MultiQuantityMode) used = used && block.Quality >= st.APQualityThreshold[static_cast<size_t>(k)];
            if (!used) continue;
            sx += static_cast<float>(block.ShiftX - rec.Blocks[1].ShiftX);
            sy += static_cast<float>(block.ShiftY - rec.Blocks[1].ShiftY);
            ++m;
            usedPosition[static_cast<size_t>(j)] = true;
        }
        if (m == 0) m = 1;
        if (n == 0) n = 1;
        st.APIntensityWeights[static_cast<size_t>(k - 1)] = b / static_cast<float>(n);
        if (!macorrect) continue;
        st.APMeanShiftX[static_cast<size_t>(k - 1)] = sx / static_cast<float>(m);
        st.APMeanShiftY[static_cast<size_t>(k - 1)] = sy / static_cast<float>(m);
        memo.Add("point " + std::to_string(k) + " counter :" + std::to_string(m) + "  " +
                      fixed(st.APMeanShiftX[static_cast<size_t>(k - 1)], 4) + " " +
                      fixed(st.APMeanShiftY[static_cast<size_t>(k - 1)], 4));
    }
    if (macorrect && count > 1) {
        float mx = 0, my = 0;
        for (int k = 2; k <= count; ++k) {
            mx += st.APMeanShiftX[static_cast<size_t>(k - 1)];
            my += st.APMeanShiftY[static_cast<size_t>(k - 1)];
        }
        mx /= static_cast<float>(count - 1);
        my /= static_cast<float>(count - 1);
        for (int k = 1; k <= count; ++k) {
            st.APMeanShiftX[static_cast<size_t>(k - 1)] -= mx;
            st.APMeanShiftY[static_cast<size_t>(k - 1)] -= my;
        }
    }
    return static_cast<int>(std::count(usedPosition.begin(), usedPosition.end(), true));
}

// Derotation angles from points 1 and 2, relative to frame 0.
void derotationAngles(Workspace& ws) {
    auto& records = ws.reg.FrameRecords;
    const int last = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(records.size()) - 1);
    if (last < 0) return;
    const APPoint p1 = ws.reg.APPositions[1], p2 = ws.reg.APPositions[2];
    for (int f = 0; f <= last; ++f) {
        TFrameRecord& rec = records[static_cast<size_t>(f)];
        const double dx = (p1.X + rec.Blocks[1].ShiftX) - (p2.X + rec.Blocks[2].ShiftX);
        const double dy = (p1.Y + rec.Blocks[1].ShiftY) - (p2.Y + rec.Blocks[2].ShiftY);
        rec.DerotationAngle = static_cast<float>(std::atan2(dx, dy) * 180.0 / std::numbers::pi);
    }
    const float first = records[0].DerotationAngle;
    for (int f = 1; f <= last; ++f) records[static_cast<size_t>(f)].DerotationAngle -= first;
    records[0].DerotationAngle = 0;
}

// The closing of a run (also of a run refused at the one-frame question).
void closeRun(Workspace& ws, int n, const std::string& resampleText) {
    auto& box = ws.ui.settings.Scrollbox_Wavelet;
    box.HorzPosition = box.VertPosition = 0;
    box.Changed();
    ws.Process_Image.SetTop(0);
    ws.ui.pages.TabSheet3.SetEnabled(true);
    ws.Stack_Image.PictureChanged();
    if (n >= 2 && !ws.stack.SilentStacking)
        ws.host.SetStatusText(3, "Stack size (n=" + std::to_string(n) + ") - (" + std::to_string(ws.src.ImageWidth) +
                                     "x" + std::to_string(ws.src.ImageHeight) + ")" + resampleText);
    if (ws.ShowMemoryUsedHook) ws.ShowMemoryUsedHook();
}

}  // namespace

double DifferenceCutoff(double diffMin, double diffMax, int slider) {
    // The ends of the slider name the ends of the range exactly.
    if (slider >= 1000) return diffMax;
    if (slider <= 0) return diffMin;
    return diffMin + slider * (diffMax - diffMin) / 1000.0;
}

StackSize WorkingStackSize(int frameWidth, int frameHeight, bool drizzle2, float drizzleFactor, bool resampled,
                           float resampleFactor) {
    StackSize s{frameWidth, frameHeight};
    if (drizzle2) {
        s.Width = static_cast<int>(Round(frameWidth * static_cast<double>(drizzleFactor)));
        s.Height = static_cast<int>(Round(frameHeight * static_cast<double>(drizzleFactor)));
    }
    if (resampled) {
        s.Width = static_cast<int>(Round(frameWidth * static_cast<double>(resampleFactor))) - 1;
        s.Height = static_cast<int>(Round(frameHeight * static_cast<double>(resampleFactor))) - 1;
    }
    s.Width = std::max(ClampDimension(s.Width), 1);
    s.Height = std::max(ClampDimension(s.Height), 1);
    return s;
}

std::vector<int> StackList(const std::vector<TFrameRecord>& records, const std::vector<TRankingEntry>& ranking,
                           int lastPosition, double cutoff) {
    std::vector<int> list;
    const int last = std::min(lastPosition, std::min(static_cast<int>(ranking.size()) - 1, MaxFrames - 1));
    for (int j = 0; j <= last; ++j) {
        const int f = ranking[static_cast<size_t>(j)].Frame;
        if (f < 0 || f >= static_cast<int>(records.size())) continue;
        const TFrameRecord& rec = records[static_cast<size_t>(f)];
        if (rec.Excluded || !(rec.Blocks[0].Difference <= cutoff)) continue;
        list.push_back(f);
    }
    std::sort(list.begin(), list.end());
    return list;
}

namespace {

// One stacking run, step by step. The caller holds the run's guards.
class StackingPass {
public:
    StackingPass(Workspace& ws, StackReadAhead* kept)
        : ws_(ws), st_(ws.stack), src_(ws.src), slider_(ws.ui.stack.StackSlider), silent_(ws.stack.SilentStacking),
          kept_(kept) {}

    StackingOutcome run() {
        CheckCorrectionSizes(ws_);   // the stack reads the planes at every frame pixel
        takeOptions();
        prepareWindow();
        preparePoints();
        enterStackStage();
        workingSize();
        differenceRange();
        if (!chooseFrames()) return end(StackingEnd::NoFrames);
        shiftBounds();
        preparePlanes();
        if (!oneFrameAccepted()) {
            closeRun(ws_, shownCount(), resampleText_);
            return end(StackingEnd::Refused);
        }
        if (const StackingEnd e = stackFrames(); e != StackingEnd::Finished) return end(e);
        finishStack();
        closeRun(ws_, shownCount(), resampleText_);
        return end(StackingEnd::Finished);
    }

private:
    StackingOutcome end(StackingEnd e) {
        outcome_.End = e;
        return outcome_;
    }
    int shownCount() const { return st_.MultiPointMode ? usedPositions_ : outcome_.Listed; }

    void takeOptions();
    void prepareWindow();
    void preparePoints();
    void enterStackStage();
    void workingSize();
    void differenceRange();
    bool chooseFrames();
    void shiftBounds();
    void preparePlanes();
    bool oneFrameAccepted();
    StackingEnd stackFrames();
    bool stacksTogether() const;
    void finishStack();

    Workspace& ws_;
    StackState& st_;
    SourceState& src_;
    form::TrackBar& slider_;
    const bool silent_;
    StackReadAhead* kept_;
    StackingOutcome outcome_;

    StackFinishSettings finish_;
    int pointCount_ = 1;
    int usedPositions_ = 0;       // rank positions a multi-point stack uses at some point
    bool expand_ = false, drizzle2_ = false, resampled_ = false;
    double viewScale_ = 1.0;      // stack pixels per frame pixel, for the scroll position
    StackSize size_;
    std::string resampleText_;
    float diffMin_ = 1e37f, diffMax_ = 0;
    double cutoff_ = 0;
    std::vector<int> frames_;     // the frames to stack, in frame order
    int planeW_ = 0, planeH_ = 0;
};

// Options taken once for the run.
void StackingPass::takeOptions() {
    finish_ = ReadStackFinishSettings(ws_.ui);
    ws_.ui.stack.Showstackgraph.SetChecked(false);
    ws_.ui.pages.MultiAlign_Panel.SetVisible(false);

    // The stack kernels keep their own copy of the feature centre.
    st_.AlignCentreX = st_.StackCentreX = ws_.regState.AlignCentreX;
    st_.AlignCentreY = st_.StackCentreY = ws_.regState.AlignCentreY;

    if (ws_.ui.stack.OptimalDerotate.Checked() && st_.MultiPointMode && ws_.ui.stack.Derotate.Checked() &&
        ws_.reg.APCount >= 2)
        derotationAngles(ws_);

    // A region of interest forces expansion.
    if (st_.ROIActive) ws_.ui.stack.Expandstack.SetChecked(true);
}

void StackingPass::prepareWindow() {
    if (!silent_) ws_.host.SetProgress(0, 0);
    ws_.ui.settings.ProcessViewfull.SetChecked(false);
    ws_.ui.stack.Resizebutton.SetChecked(false);
    ws_.ui.settings.ResizeImage_Panel.SetVisible(false);
    ws_.ui.stack.Showalignpoints.SetEnabled(true);
    ws_.ui.stack.SaveButton.SetEnabled(true);
    ws_.ui.pages.TabSheet3.SetEnabled(false);
    ws_.CancelRequested = false;
}

// Mean shifts reset, unset point cut-offs from the largest difference, De-Shift (the count
// of used positions also without it, so a multi-point stack finds its frames).
void StackingPass::preparePoints() {
    if (ws_.reg.APCount == 0) ws_.reg.APCount = 1;
    st_.MultiPointMode = ws_.reg.APCount != 1;
    pointCount_ = std::clamp(ws_.reg.APCount, 1, APSlots - 1);
    for (int k = 1; k <= pointCount_; ++k) {
        st_.APMeanShiftX[static_cast<size_t>(k - 1)] = 0;
        st_.APMeanShiftY[static_cast<size_t>(k - 1)] = 0;
    }
    if (!st_.MultiPointMode) return;
    for (int k = 1; k <= pointCount_; ++k) {
        float& cutoff = st_.APDifferenceCutoff[static_cast<size_t>(k)];
        if (cutoff != 0) continue;
        for (int j = 0; j <= slider_.Max(); ++j)
            if (const int fr = frameAt(ws_, j); fr >= 0) {
                const float d = ws_.reg.FrameRecords[static_cast<size_t>(fr)].Blocks[static_cast<size_t>(k)].Difference;
                if (d > cutoff) cutoff = d;
            }
    }
    usedPositions_ = deShift(ws_, slider_.Tag, ws_.ui.stack.Macorrect.Checked());
}

// The "Stack" page becomes the stage.
void StackingPass::enterStackStage() {
    st_.ChannelFrameCounts = {0, 0, 0, 0};
    expand_ = ws_.ui.stack.Expandstack.Checked();
    drizzle2_ = ws_.ui.stack.Drizzle2.Checked();
    resampled_ = ws_.ui.stack.Resampled.Checked();
    ws_.ui.stack.RestartAlign.SetVisible(!expand_ && !resampled_);
    ws_.browse.WaveletRecalcOnTab = true;
    st_.DrizzleFactor = 2.0f;
    ws_.MaxTabPage = 4;
    ws_.ui.main.Tab_pages.SetItemIndex(2);
    ws_.ui.main.Tab_pages.Changed();
    if (ws_.ChangeTabPagesHook) ws_.ChangeTabPagesHook();
    ws_.ProgStatus = 4;
    ws_.LayersDirty = true;
    st_.StackOffsetX = st_.StackOffsetY = 0;
    ws_.ui.stack.SaveButton.SetEnabled(true);
    if (!silent_) ws_.host.SetStatusText(3, "Stacking frames");
}

// The working size and the views at it.
void StackingPass::workingSize() {
    size_ = WorkingStackSize(src_.FrameWidth, src_.FrameHeight, drizzle2_, st_.DrizzleFactor, resampled_,
                             st_.ResampleFactor);
    if (drizzle2_) {
        viewScale_ = 2.0;
        ws_.work.TileOffsetX1 = ws_.regState.AlignCentreX;
        ws_.work.TileOffsetY1 = ws_.regState.AlignCentreY;
    }
    if (resampled_) {
        viewScale_ = st_.ResampleFactor;
        resampleText_ = " Resample " + fixed(st_.ResampleFactor, 1);
    }
    src_.ImageWidth = size_.Width;
    src_.ImageHeight = size_.Height;

    sizeView(ws_.Loaded_Image, size_.Width, size_.Height);
    sizeStackViews(ws_, size_.Width, size_.Height);
    if (resampled_)
        st_.Loaded_ResampledImage.setSize(
            std::max(0, static_cast<int>(Round(src_.SourceWidth * static_cast<double>(st_.ResampleFactor))) - 1),
            std::max(0, static_cast<int>(Round(src_.SourceHeight * static_cast<double>(st_.ResampleFactor))) - 1));
    else if (drizzle2_)
        st_.Loaded_ResampledImage.setSize(std::max(0, 2 * src_.SourceWidth - 1), std::max(0, 2 * src_.SourceHeight - 1));
}

// The smallest and largest block-0 difference of the positions considered.
void StackingPass::differenceRange() {
    if (!st_.MultiPointMode) slider_.Tag = slider_.Position();
    const int rangeLast = st_.MultiPointMode ? slider_.Tag : slider_.Max();
    for (int j = 0; j <= rangeLast; ++j) {
        const int fr = frameAt(ws_, j);
        if (fr < 0) continue;
        const float d = ws_.reg.FrameRecords[static_cast<size_t>(fr)].Blocks[0].Difference;
        if (d < diffMin_) diffMin_ = d;
        if (d > diffMax_) diffMax_ = d;
    }
    // Two positions.
    if (slider_.Tag == 1) {
        diffMax_ = 2 * diffMax_;
        ws_.regState.AlignCentreX = st_.AlignCentreX = src_.ImageWidth / 2;
        ws_.regState.AlignCentreY = st_.AlignCentreY = src_.ImageHeight / 2;
        ws_.reg.APPositions[1] = {src_.ImageWidth / 2, src_.ImageHeight / 2};
    }
}

// The frames to stack, before anything is allocated for them; false: none (reported).
bool StackingPass::chooseFrames() {
    cutoff_ = DifferenceCutoff(diffMin_, diffMax_, ws_.ui.stack.differencecutslider.Position());
    int chosen = 0;
    for (int j = 0; j <= slider_.Position(); ++j) {
        const int fr = frameAt(ws_, j);
        if (fr < 0) continue;
        const TFrameRecord& rec = ws_.reg.FrameRecords[static_cast<size_t>(fr)];
        if (rec.Blocks[0].Difference <= cutoff_ && !rec.Excluded) ++chosen;
    }
    if (st_.MultiPointMode && pointCount_ > 1) chosen = usedPositions_;
    outcome_.Chosen = chosen;
    if (chosen == 0 && !silent_) {
        CALLMessagedlg(ws_, StackingCaption, NoFramesText, mbOK);
        return false;
    }
    const std::string stackSize = std::to_string(src_.ImageWidth) + "x" + std::to_string(src_.ImageHeight);
    if (!silent_)
        ws_.host.SetStatusText(3, "Final Stack size (n=" + std::to_string(chosen) + ") - (" + stackSize + ")" +
                                      resampleText_);
    if (finish_.Statistical && !st_.SigmaSecondPass)
        ws_.host.SetStatusText(3, "Sigma clipping :Estimating statistical parameters");
    if (finish_.Statistical && st_.SigmaSecondPass)
        ws_.host.SetStatusText(3, "Sigma clipping :Stacking Image : " + stackSize + "(n = " + std::to_string(chosen) + ")");
    ws_.browse.StackFrameCount = chosen;
    frames_ = StackList(ws_.reg.FrameRecords, ws_.reg.Ranking, slider_.Tag, cutoff_);
    outcome_.Listed = static_cast<int>(frames_.size());
    return true;
}

// The spread of the frame shifts and the expanded size.
void StackingPass::shiftBounds() {
    st_.StackShiftBounds = {};
    sizeView(ws_.Stack_Image, size_.Width, size_.Height);
    planeW_ = size_.Width;
    planeH_ = size_.Height;
    if (!expand_) return;
    int minX = 4000, minY = 4000, maxX = 0, maxY = 0, seen = 0;
    for (int j = 0; j <= slider_.Tag; ++j) {
        const int fr = frameAt(ws_, j);
        if (fr < 0) continue;
        const TFrameRecord& rec = ws_.reg.FrameRecords[static_cast<size_t>(fr)];
        if (rec.Excluded) continue;
        ++seen;
        minX = std::min(minX, rec.Blocks[0].ShiftX);
        maxX = std::max(maxX, rec.Blocks[0].ShiftX);
        minY = std::min(minY, rec.Blocks[0].ShiftY);
        maxY = std::max(maxY, rec.Blocks[0].ShiftY);
    }
    // No usable frame: no spread (the start values would give a negative size).
    if (seen == 0) minX = minY = maxX = maxY = 0;
    st_.StackShiftBounds = {minX, minY, maxX, maxY};
    st_.ExpandedStackWidth = std::max(ClampDimension(ws_.Process_Image.Picture.width() + (maxX - minX)), 1);
    st_.ExpandedStackHeight = std::max(ClampDimension(ws_.Process_Image.Picture.height() + (maxY - minY)), 1);
    if (st_.ROIActive) {
        st_.ExpandedStackWidth = std::max(ClampDimension(st_.ROIRect.Right - st_.ROIRect.Left), 1);
        st_.ExpandedStackHeight = std::max(ClampDimension(st_.ROIRect.Bottom - st_.ROIRect.Top), 1);
        st_.StackOffsetX = st_.StackOffsetY = 0;
    }
    if (drizzle2_) {
        // Bounded by the 48-bit buffers (one more than the stack on each side).
        st_.ExpandedStackWidth = std::min(2 * st_.ExpandedStackWidth, TTIFFBitMap::MaxColumns - 1);
        st_.ExpandedStackHeight = std::min(2 * st_.ExpandedStackHeight, TTIFFBitMap::MaxRows - 1);
    }
    planeW_ = st_.ExpandedStackWidth;
    planeH_ = st_.ExpandedStackHeight;
    sizeView(ws_.Stack_Image, planeW_, planeH_);
    sizeStackViews(ws_, planeW_, planeH_);
}

// The planes cleared, the nearest-point map, the slice records.
void StackingPass::preparePlanes() {
    ws_.host.SetStatusText(2, "Creating Imagespace");
    if (!st_.SigmaSecondPass) Setup_ImageDatasection(ws_, planeW_, planeH_);
    for (size_t c = 0; c < 3; ++c) ClearArray2D(ws_.StackPlanes[c]);
    ClearArray2D(ws_.AuxPlane);
    ClearArray2D(ws_.StackWeightPlane);
    if (!st_.SigmaSecondPass) {
        ClearArray2D(ws_.SigmaPlane);
        for (auto& p : ws_.ShiftedPlanes) ClearArray2D(p);
    }

    if (st_.MultiPointMode && ws_.reg.APCount > 0)
        NearestPointMap(ws_, ws_.Stack_Image.Picture.width(), ws_.Stack_Image.Picture.height());

    auto& sliceSpin = ws_.ui.stack.stackSliceSlider;
    sliceSpin.MaxValue = slider_.Max() + 1;
    sliceSpin.Changed();
    if (st_.StackSliceMode) st_.StackSliceRecords.assign(static_cast<size_t>(std::max(slider_.Max() + 1, 0)), {});
    st_.StackSliceIndex = 0;
}

// One frame of a series stacks only when the user says so.
bool StackingPass::oneFrameAccepted() {
    return silent_ || outcome_.Listed > 1 || src_.SingleFrameSource ||
           CALLMessagedlg(ws_, StackingCaption, OneFrameText, mbYes | mbCancel) == mrYes;
}

// The frame loop. A frame that cannot be read is left out of the stack and excluded, never
// replaced by the frame loaded before it; the run reports all of them once, at its end.
// Frames are read ahead on worker threads where the source allows it, and stacked several
// at a time where nothing else touches them; the views, the progress and the status texts
// follow at the pacer's rate, not once per frame.
StackingEnd StackingPass::stackFrames() {
    const int listed = outcome_.Listed;
    if (!silent_) ws_.host.SetProgress(0, listed - 1);
    const auto start = ws_.host.Now();
    const bool interlaced = ws_.ui.settings.interlaced.Checked();
    const bool columns = ws_.ui.settings.Interlacehoriz.Checked();
    const bool aviStream = src_.SourceKind == skVideo && !src_.IndexedSource;

    // An interlaced run reads every frame twice: it loads them itself.
    FramePrefetch::Decoder decoder = interlaced || !st_.ReadAhead ? FramePrefetch::Decoder{} : FrameDecoderFor(ws_);
    std::optional<WorkerPool> pool;
    std::optional<FramePrefetch> ahead;
    int depth = 0;
    if (decoder && listed > 1) {
        const int threads = std::min(WorkerPool::DefaultWorkers(), ReadAheadWorkers);
        WorkerPool& workers = kept_ ? kept_->Workers(threads) : pool.emplace(threads);
        if (kept_) decoder = kept_->Reusing(std::move(decoder));
        depth = FramesTogether + 2 * workers.Threads();
        ahead.emplace(workers, std::move(decoder), frames_, depth);
    }
    // The buffers of a frame at position j of the list, once done with, when its slot of the
    // ring decodes nothing more.
    auto keepBuffers = [&](int j, DecodedFrame& frame) {
        if (kept_ && j + depth >= listed) kept_->Keep(frame);
    };

    std::vector<int> unreadable;
    std::string firstReason;
    auto leaveOut = [&](int fr, const std::exception& e) {
        if (unreadable.empty()) firstReason = e.what();
        if (unreadable.empty() || unreadable.back() != fr) unreadable.push_back(fr);
        ws_.reg.FrameRecords[static_cast<size_t>(fr)].Excluded = true;
    };
    // Frames taken from the ring go back to it (with the workspace's former buffers after an
    // install) however the step ends.
    struct Held {
        FramePrefetch* ring = nullptr;
        int count = 0;
        ~Held() {
            for (; count > 0; --count) ring->Release();
        }
    };
    // A frame from the ring into the workspace; false: it could not be read.
    auto install = [&](int fr, const std::exception_ptr& error, DecodedFrame& frame) {
        try {
            if (error) std::rethrow_exception(error);
            InstallFrame(ws_, fr, frame, false);
            return true;
        } catch (const std::exception& e) {   // SourceError, or a size the buffers refuse
            leaveOut(fr, e);
            return false;
        }
    };
    auto load = [&](int fr, int j) {
        if (ahead) {
            const Held held{&*ahead, 1};
            PrefetchedFrame& next = ahead->Next();
            const bool installed = install(fr, next.Error, next.Frame);
            keepBuffers(j, next.Frame);
            return installed;
        }
        try {
            LoadFrame(ws_, fr);
            return true;
        } catch (const std::exception& e) {
            leaveOut(fr, e);
            return false;
        }
    };
    auto setFrame = [&](int fr) {
        const TFrameRecord& rec = ws_.reg.FrameRecords[static_cast<size_t>(fr)];
        const TAPBlock& shift = interlaced && st_.InterlaceField == 0 ? rec.FieldBlock : rec.Blocks[0];
        st_.FrameShiftX = shift.ShiftX;
        st_.FrameShiftY = shift.ShiftY;
        st_.StackFrameIndex = fr;
    };
    // A frame installed without telling the view is shown at the pacer's rate and at the end.
    bool unshown = false;
    auto showFrame = [&] {
        if (unshown) ws_.Loaded_Image.PictureChanged();
        unshown = false;
    };
    RefreshPacer pacer(ws_.host);
    // Messages at the pacer's rate and every few frames, so a short run still takes a cancel
    // between its frames.
    const int pumpStep = std::max(1, (listed + PumpsPerRun - 1) / PumpsPerRun);
    auto pump = [&](bool due, int j) {
        if (!due && j % pumpStep != 0) return true;
        ws_.host.ProcessMessages();
        if (!ws_.CancelRequested) return true;
        showFrame();
        return false;
    };
    std::vector<FrameToStack> together;
    together.reserve(FramesTogether);
    std::vector<DecodedFrame*> taken;   // the ring's frames of a group, stacked together or not
    taken.reserve(FramesTogether);
    int stacked = 0;
    for (int j = 0; j < listed;) {
        if (ws_.CancelRequested) return StackingEnd::Cancelled;
        const bool due = pacer.Due();
        if (due) {
            const long long used =
                std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(ws_.host.Now() - start).count());
            const long long left = Round(static_cast<double>(used) / (j + 1) * (listed - 1 - j));
            ws_.host.SetStatusText(4, "Time used: " + ClockText(used) + " Time left: " + ClockText(left));
            if (!silent_) ws_.host.SetProgress(j, listed - 1);
            ws_.host.SetStatusText(2, "Processing bitmap: " + std::to_string(frames_[static_cast<size_t>(j)]));
        }
        // The frames up to the next pump, stacked together from the ring; the last of them
        // goes into the workspace, as if it alone had been loaded.
        const int count = ahead && stacksTogether() ? std::min({listed - j, FramesTogether, pumpStep - j % pumpStep}) : 1;
        if (count > 1) {
            Held held{&*ahead, 0};
            together.clear();
            taken.clear();
            for (int k = 0; k < count; ++k) {
                const int fr = frames_[static_cast<size_t>(j + k)];
                ++st_.StackSliceIndex;
                PrefetchedFrame& next = ahead->Next();
                ++held.count;
                taken.push_back(&next.Frame);
                if (next.Error) {
                    install(fr, next.Error, next.Frame);
                    continue;
                }
                setFrame(fr);
                together.push_back({fr, st_.FrameShiftX, st_.FrameShiftY, st_.StackSliceIndex, &next.Frame});
            }
            while (!together.empty() && !install(together.back().Index, nullptr, *together.back().Frame))
                together.pop_back();
            const int first = j, last = frames_[static_cast<size_t>(j + count - 1)], slice = st_.StackSliceIndex;
            j += count;
            const auto keepTaken = [&] {
                for (size_t k = 0; k < taken.size(); ++k) keepBuffers(first + static_cast<int>(k), *taken[k]);
            };
            if (together.empty()) {
                keepTaken();
                continue;
            }
            together.back().Frame = nullptr;
            setFrame(together.back().Index);
            stacked += static_cast<int>(together.size());
            unshown = true;
            if (due) showFrame();
            if (!pump(due, first)) return StackingEnd::Cancelled;
            StackFrames(ws_, together);
            keepTaken();
            // The state as the frame loop leaves it after the last frame, stacked or not.
            st_.StackSliceIndex = slice;
            if (together.back().Index != last) setFrame(last);
            continue;
        }

        const int fr = frames_[static_cast<size_t>(j)];
        ++st_.StackSliceIndex;
        setFrame(fr);
        if (aviStream) {   // the AVI reader stacks the frame (each field) as it reads it
            try {
                if (!ReadAviFrame(ws_, fr)) return StackingEnd::Cancelled;
                ++stacked;
            } catch (const std::exception& e) {
                leaveOut(fr, e);
            }
            if (!pump(due, j++)) return StackingEnd::Cancelled;
            continue;
        }
        if (!load(fr, j)) {
            ++j;
            continue;
        }
        ++stacked;
        unshown = ahead.has_value();
        if (due) showFrame();
        if (!pump(due, j)) return StackingEnd::Cancelled;
        ++j;
        if (!interlaced) {
            StackFrame(ws_);
            continue;
        }
        st_.InterlaceField = 0;
        InterpolateFieldLines(ws_.Loaded_Image.Picture, 1, columns, src_.FrameWidth, src_.FrameHeight);
        StackFrame(ws_);
        st_.InterlaceField = 1;
        if (!load(fr, j - 1)) continue;
        InterpolateFieldLines(ws_.Loaded_Image.Picture, 2, columns, src_.FrameWidth, src_.FrameHeight);
        StackFrame(ws_);
    }
    showFrame();

    if (!unreadable.empty()) {
        std::string list;
        for (size_t k = 0; k < unreadable.size() && k < 20; ++k) list += (k ? ", " : "") + std::to_string(unreadable[k]);
        if (unreadable.size() > 20) list += ", ...";
        CALLMessagedlg(ws_, "Error",
                       std::to_string(unreadable.size()) + " frame(s) could not be read and were left out: " + list +
                           "\r\n" + firstReason,
                       mbOK);
        if (stacked == 0) return StackingEnd::LoadFailed;
    }
    return StackingEnd::Finished;
}

// Frames from the ring stack together when nothing but the stacking would touch them between
// their decoding and their stacking: a SER file without colour reconstruction or pre-filters,
// and options that need no loaded frame.
bool StackingPass::stacksTogether() const {
    return src_.SourceIsSER && !(ws_.ui.source.Avidebay.Checked() && ws_.DebayerHook) &&
           !PrefilterHookChangesFrames(ws_) && StacksDecodedFrames(ReadStackFrameSettings(ws_.ui));
}

// Normalisation, the stack image and the views that show it.
void StackingPass::finishStack() {
    const int listed = outcome_.Listed;
    if (!silent_) {
        ws_.host.SetProgress(std::max(listed - 1, 0), listed - 1);
        ws_.host.ProcessMessages();
    }
    if (ws_.CancelRequested) ws_.ui.pages.TabSheet3.SetEnabled(true);
    StackSizeAfterLoop(ws_, resampled_, drizzle2_, expand_);
    finish_.Colourstack = ws_.ui.source.Colourstack.Checked();
    finish_.Histostretch = ws_.ui.stack.Histostretch.Checked();
    finish_.Silent = silent_;
    FinishStack(ws_, finish_, StackRangeSourceOf(ws_));
    ws_.regState.AlignBoxLeft = ws_.regState.AlignBoxTop = 0;
    const int w = src_.ImageWidth, h = src_.ImageHeight;
    if (expand_) sizeView(ws_.Process_Image, w, h);
    auto& stackBox = ws_.ui.settings.ScrollBox_Stack;
    stackBox.HorzRange = w;
    stackBox.VertRange = h;
    if (w > 817) stackBox.HorzPosition = static_cast<int>(Round(ws_.regState.AlignCentreX * viewScale_)) - 408;
    if (h > 640) stackBox.VertPosition = static_cast<int>(Round(ws_.regState.AlignCentreY * viewScale_)) - 312;
    stackBox.Changed();
    ws_.Stack_Image.PictureChanged();
    st_.WaveletRecalcOnEnter = true;
    if (ws_.ui.pages.Stackgraphs_Panel.Visible()) {
        ws_.ui.stack.Showstackgraph.SetChecked(false);
        ws_.ui.stack.Showstackgraph.SetChecked(true);
    }
    for (form::ScrollBox* box : {&ws_.ui.settings.Scrollbox_Wavelet, &ws_.ui.settings.ScrollBox_Final}) {
        box->HorzRange = w;
        box->VertRange = h;
        box->Changed();
    }
    ws_.LayersDirty = true;
}

}  // namespace

StackingOutcome StackingRun(Workspace& ws, StackReadAhead* kept) {
    if (ws.stack.StackingBusy) return {};
    ScopedFlag busy(ws.stack.StackingBusy);
    // Flag, tabs and ProgStatus come back on every way out; the "Stack" sheet too.
    RunScope run(ws, ws.StackingFrames);
    StackingOutcome outcome;
    try {
        outcome = StackingPass(ws, kept).run();
    } catch (...) {
        ws.ui.pages.TabSheet3.SetEnabled(true);
        throw;
    }
    ws.ui.pages.TabSheet3.SetEnabled(true);
    run.Finish();
    return outcome;
}

void Stacking(Workspace& ws) { StackingRun(ws); }

void CalculateStackSliceClick(Workspace& ws) {
    ws.stack.StackSliceMode = ws.ui.stack.CalculateStackSlice.Checked();
    if (ws.stack.StackSliceMode) ws.ui.stack.SHowStackSlice.SetChecked(true);
}

void ConnectStackingHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.StackingHook = [w] { Stacking(*w); };
    ws.ui.stack.Stack_Button.OnClick.connect([w] { Stack_ButtonClick(*w); });
    ws.ui.stack.CalculateStackSlice.OnClick.connect([w] { CalculateStackSliceClick(*w); });
}

void NearestPointMap(Workspace& ws, int w, int h) {
    StackState& st = ws.stack;
    Bitmap24& map = st.MultiStackimage;
    map.setSize(std::max(w, 0), std::max(h, 0));
    const int count = std::clamp(ws.reg.APCount, 0, APSlots - 1);
    std::vector<int> qx, qy, number;
    for (int k = 1; k <= count; ++k) {
        if (!ws.reg.APEnabled[static_cast<size_t>(k)]) continue;
        qx.push_back(ws.reg.APPositions[static_cast<size_t>(k)].X + st.StackShiftBounds.MaxX);
        qy.push_back(ws.reg.APPositions[static_cast<size_t>(k)].Y + st.StackShiftBounds.MaxY);
        number.push_back(k);
    }
    const size_t points = number.size();
    const int width = map.width(), height = map.height();
    // Squared distances up to 2^22 are whole numbers that floats hold exactly, and their
    // square roots differ wherever they do (neighbouring roots below 2048 lie more than two
    // float steps apart): there the squares order the points as the distances do.
    long long reach = 0;
    for (size_t i = 0; i < points; ++i) {
        const long long dx = std::max<long long>(std::llabs(qx[i]), std::llabs(width - 1LL - qx[i]));
        const long long dy = std::max<long long>(std::llabs(qy[i]), std::llabs(height - 1LL - qy[i]));
        reach = std::max(reach, dx * dx + dy * dy);
    }
    const bool squares = reach <= (1LL << 22);
    // Each row keeps its nearest and second nearest so far, one point at a time: a point at
    // no more than the nearest distance takes its place and moves it to second (the later of
    // equal points wins both, as a search for the nearest and then for the next one gives).
    ParallelRows(height, 0, [&](int y) {
        std::vector<float> nearestD(static_cast<size_t>(width), 1e7f), secondD(static_cast<size_t>(width), 1e7f);
        std::vector<int32_t> nearestN(static_cast<size_t>(width), static_cast<int32_t>(points));
        std::vector<int32_t> secondN(static_cast<size_t>(width), static_cast<int32_t>(points));
        float* __restrict__ nd = nearestD.data();
        float* __restrict__ sd = secondD.data();
        int32_t* __restrict__ nn = nearestN.data();
        int32_t* __restrict__ sn = secondN.data();
        auto take = [&](int32_t k, auto distance) {
            // Selections by masks, so that the loop stays in vectors.
            const uint32_t uk = static_cast<uint32_t>(k);
            const int columns = width;
            for (int x = 0; x < columns; ++x) {
                const uint32_t d = std::bit_cast<uint32_t>(distance(x));
                const uint32_t n = std::bit_cast<uint32_t>(nd[x]), s = std::bit_cast<uint32_t>(sd[x]);
                const uint32_t kn = static_cast<uint32_t>(nn[x]), ks = static_cast<uint32_t>(sn[x]);
                const uint32_t nearer = 0u - static_cast<uint32_t>(std::bit_cast<float>(d) <= std::bit_cast<float>(n));
                const uint32_t second = 0u - static_cast<uint32_t>(std::bit_cast<float>(d) <= std::bit_cast<float>(s));
                const uint32_t s1 = (d & second) | (s & ~second), k1 = (uk & second) | (ks & ~second);
                sd[x] = std::bit_cast<float>((n & nearer) | (s1 & ~nearer));
                sn[x] = static_cast<int32_t>((kn & nearer) | (k1 & ~nearer));
                nd[x] = std::bit_cast<float>((d & nearer) | (n & ~nearer));
                nn[x] = static_cast<int32_t>((uk & nearer) | (kn & ~nearer));
            }
        };
        for (size_t i = 0; i < points; ++i) {
            const int32_t k = static_cast<int32_t>(i);
            if (squares) {
                const float dy = static_cast<float>(y - qy[i]), dyy = dy * dy, px = static_cast<float>(qx[i]);
                take(k, [&](int x) {
                    const float dx = static_cast<float>(x) - px;
                    return dx * dx + dyy;
                });
            } else {
                const double dy = static_cast<double>(y) - qy[i], dyy = dy * dy, px = qx[i];
                take(k, [&](int x) {
                    const double dx = static_cast<double>(x) - px;
                    return FastSqrt(static_cast<float>(dx * dx + dyy));
                });
            }
        }
        uint8_t* row = map.row(y);
        for (int x = 0; x < width; ++x) {
            const size_t nearest = static_cast<size_t>(nn[x]), second = static_cast<size_t>(sn[x]);
            row[3 * x + 2] = nearest < points ? static_cast<uint8_t>(number[nearest]) : 0;
            row[3 * x + 1] = second < points ? static_cast<uint8_t>(number[second]) : 0;
            row[3 * x] = 0;
        }
    }, static_cast<long long>(width) * height * static_cast<long long>(std::max<size_t>(points, 1)));
}

}  // namespace orbelune
