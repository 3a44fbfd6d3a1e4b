#include "registration/AlignRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numbers>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RefreshPacer.h"
#include "model/RunGuard.h"
#include "model/form/Placement.h"
#include "platform/WorkerPool.h"
#include "registration/AlignFrame.h"
#include "sources/InterlaceFields.h"
#include "registration/Limits.h"
#include "registration/PointRun.h"
#include "registration/Prefilters.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

bool validFrame(const Workspace& ws, int f) { return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()); }

// hh:mm:ss of a number of seconds.
std::string clockText(double seconds) {
    const long long s = std::max(0LL, static_cast<long long>(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

void setWindowCaption(Workspace& ws, const std::string& caption) {
    ws.browse.WindowCaption = caption;
    ws.host.SetWindowCaption(caption);
}

std::string frameCaption(const Workspace& ws, int i) {
    const SourceState& s = ws.src;
    const std::string& file = s.FileList[static_cast<size_t>(i)];
    if (s.SourceIsSER) return "Orbelune processing SER: " + s.SerFileName;
    if (s.SourceKind == skVideo) return "Orbelune processing " + s.AviFileName + " frame " + std::to_string(i);
    return StillSeriesCaption(s) + ws.browse.SequenceDir + file;
}

// The records and the ranking get n entries; the records already there keep their
// excluded and dropped flags.
void sizeFrameTables(RegistrationTables& t, int n) {
    t.FrameRecords.resize(static_cast<size_t>(std::max(n, 0)));
    t.Ranking.resize(static_cast<size_t>(std::max(n, 0)));
}

// A dark or flat of another size than the frames is not used: the box is unticked and the
// menu item offers loading one again.
void checkCorrectionSize(Workspace& ws, form::CheckBox& use, const T2d_Varray& plane, const char* text,
                         form::Component& loadItem, const char* loadCaption) {
    if (!use.Checked()) return;
    if (plane.width() == ws.src.FrameWidth && plane.height() == ws.src.FrameHeight) return;
    CALLMessagedlg(ws, "Imagesize error", text, mbOK);
    use.SetChecked(false);
    loadItem.SetCaption(loadCaption);
}

}  // namespace

Bitmap24 PointThumbnail(const Bitmap24& frame, int cx, int cy) {
    constexpr int side = 255, half = 127;
    Bitmap24 z(side, side);
    for (int y = 0; y < side; ++y) {
        const int fy = cy - half + y;
        if (fy < 0 || fy >= frame.height()) continue;
        for (int x = 0; x < side; ++x) {
            const int fx = cx - half + x;
            if (fx < 0 || fx >= frame.width()) continue;
            std::copy_n(frame.pixel(fx, fy), 3, z.pixel(x, y));
        }
    }
    // The outline of the ellipse in 123..132: pixel centres 4 to 5 from the box's middle.
    for (int y = 123; y <= 132; ++y)
        for (int x = 123; x <= 132; ++x) {
            const double dx = x - 127.5, dy = y - 127.5, d2 = dx * dx + dy * dy;
            if (d2 >= 16.0 && d2 < 25.0) z.setPixel(x, y, 255, 255, 0);
        }
    return z;
}

void ShowFeatureZoom(Workspace& ws, int cx, int cy) {
    auto& zoom = ws.ui.align.Zoom_Image;
    zoom.Picture = PointThumbnail(ws.Loaded_Image.Picture, cx, cy);
    zoom.PictureChanged();
}

void ShowPointThumbnail(Workspace& ws, int k) {
    auto& zoom = ws.ui.align.Zoom_Image;
    const auto& thumbs = ws.alignRun.ImageList1;
    const auto at = static_cast<size_t>(k - 1);
    if (k >= 1 && at < thumbs.size() && thumbs[at].width() == 255 && thumbs[at].height() == 255) {
        zoom.Picture = thumbs[at];
    } else {
        zoom.Picture.setSize(255, 255);
    }
    zoom.PictureChanged();
    ws.ui.pages.Aligned_Panel.SetVisible(true);
}

namespace {

// The registration chart without its difference curve, the spectrum series under its own title.
void clearDifferenceCurve(Workspace& ws) {
    auto& chart = ws.ui.align.AlignPage_chart;
    auto& difference = chart.SeriesNamed("Difference_series");
    difference.points.clear();
    difference.inLegend = false;
    chart.SeriesNamed("Power_spectrumseries").title = "Power spectrum";
    chart.Changed();
}

// ---- The feature click ----

// The controls of the alignment stage, which the first feature click enables.
void enableAlignControls(Workspace& ws) {
    auto& a = ws.ui.align;
    auto& s = ws.ui.settings;
    const std::initializer_list<form::Component*> controls = {
        &a.AlignButton,       &a.ScanFramesbutton,      &a.QualityMethodlabel, &a.QualityMethodCombo,
        &a.Alignmethod,       &a.Lowerqualitylabel,     &s.OptimizeQualitySpin, &a.ShowFFTBox,
        &s.ShowGraphbox,      &a.Manualalignbox};
    for (form::Component* c : controls) c->SetEnabled(true);
}

// The feature is at (X, Y) on frame p: the stage moves on, the marker goes under the
// Align button, the box is placed around the feature.
void chooseFeature(Workspace& ws, int p, int X, int Y, int padding, bool userBox) {
    RegistrationState& rs = ws.regState;
    const int n = rs.fft.FFTSize;
    ws.WorkStage = 3;
    rs.FeatureSelected = true;
    ws.ProgStatus = 1;
    rs.AlignImage = p;
    form::PlaceStageMarker(ws.ui.settings.Showbuttonp1, ws.ui.align.AlignButton);
    ws.ui.source.Align_Image.SetWidth(ws.src.ImageWidth);
    ws.ui.source.Align_Image.SetHeight(ws.src.ImageHeight);
    auto& spectrum = ws.ui.align.FFT_Image;
    if (!spectrum.Picture.empty()) spectrum.Picture.setSize(spectrum.Picture.width(), spectrum.Picture.height());
    spectrum.SetCaption(" Not defined ");
    spectrum.PictureChanged();

    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.AlignCentreX = X;
    rs.AlignCentreY = Y;
    ws.reg.CurrentZeroPadding = userBox ? padding / 2 : 0;
    if (!ws.stack.MultiPointMode) ws.reg.APPositions[1] = {X, Y};
    rs.AlignBoxLeft = X - n / 2;
    rs.AlignBoxTop = Y - n / 2;
}

// The reference frame p as it is (the unfiltered reference, unless a reference frame is in
// use) and filtered; then the reference spectrum and the preview of the alignment.
void takeReferenceFrame(Workspace& ws, int p) {
    {
        ScopedFlag skip(ws.src.SkipPrefilters, true);
        ChangePreviewSlider(ws);
    }
    if (!ws.ui.source.UseReference.Checked()) {
        auto& unfiltered = ws.ui.source.Unfiltered_Reference_Image;
        CopyBitmap(ws.Loaded_Image.Picture, unfiltered.Picture);
        unfiltered.PictureChanged();
    }
    ChangePreviewSlider(ws);
    ws.alignRun.RefFrame = p;
    auto& align = ws.ui.source.Align_Image;
    align.Picture = ws.Loaded_Image.Picture;
    align.Texts.clear();
    align.PictureChanged();
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;

    Recalc_FFT(ws);
    if (!ws.ui.pages.FFTSPectrum_Panel.Visible()) ws.ui.pages.FFTSPectrum_Panel.SetVisible(true);
    Recalc_FFT(ws);
    ShowAnalysisPanels(ws);
    ws.WorkStage = 4;
    ws.ui.source.Framelist_Panel.SetVisible(false);
    ws.work.CursorBox = {-1, -1};
}

// The box, the quality box (h from the centre) and the filter circle over the preview.
void showFeatureOverlays(Workspace& ws, int X, int Y, int h) {
    AlignRunState& ar = ws.alignRun;
    const int n = ws.regState.fft.FFTSize;
    ar.WholeBox = {h != n / 2, X - n / 2, Y - n / 2, X + n / 2, Y + n / 2};
    ar.QualityBoxOverlay = {true, X - h, Y - h, X + h, Y + h};
    ar.FilterCircle = {true, X, Y, static_cast<int32_t>(Trunc(ws.ui.align.FFTFilterspin.Value()))};
    ws.Loaded_Image.Changed();
}

// ---- The run over all frames ----

struct RunProgress {
    Host::Clock::time_point start;
    int max = 1;
};

void reportProgress(Workspace& ws, const RunProgress& p, int frame, int done) {
    const double used = std::chrono::duration<double>(ws.host.Now() - p.start).count();
    const double fps = used > 0 ? done / used : 0.0;
    const double left = fps > 0 ? (p.max - done) / fps : 0.0;
    ws.host.SetProgress(done, p.max);
    ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(frame) + " " + FloatToStrFixed(fps, 7, 1) +
                                 " Fps ");
    ws.host.SetStatusText(4, "Time used: " + clockText(used) + " Time left: " + clockText(left));
}

// Excluded and flagged dropped with quality 0, unchecked in the list.
void dropFrame(Workspace& ws, int i) {
    TFrameRecord& rec = ws.reg.FrameRecords[i];
    rec.Excluded = true;
    rec.Dropped = true;
    rec.Blocks[0].Quality = 0.0f;
    ws.ui.source.Selected_FramesChecklist.SetChecked(static_cast<size_t>(i), false);
}

// Aligns the frame just loaded (both fields of an interlaced frame).
void alignLoaded(Workspace& ws, int i) {
    RegistrationState& rs = ws.regState;
    rs.CurrentFrame = i;
    if (!ws.ui.settings.interlaced.Checked()) {
        AlignFrame(ws);
        return;
    }
    const bool columns = ws.ui.settings.Interlacehoriz.Checked();
    rs.InterlaceField = 0;
    InterpolateFieldLines(ws.Loaded_Image.Picture, 1, columns, ws.src.ImageWidth, ws.src.ImageHeight);
    AlignFrame(ws);
    rs.InterlaceField = 1;
    if (!TryLoadFrame(ws, i)) return;
    InterpolateFieldLines(ws.Loaded_Image.Picture, 2, columns, ws.src.ImageWidth, ws.src.ImageHeight);
    AlignFrame(ws);
}

// The angle of the line through points 1 and 2, relative to frame 0's. Without two points
// there is no line, and the angles stay as the run's reset left them.
void derotateFrames(Workspace& ws, int last) {
    if (ws.reg.APCount < 2) return;
    auto& recs = ws.reg.FrameRecords;
    const auto& ap = ws.reg.APPositions;
    const int n = std::min<int>(last + 1, static_cast<int>(recs.size()));
    for (int i = 0; i < n; ++i) {
        const TAPBlock& b1 = recs[i].Blocks[1];
        const TAPBlock& b2 = recs[i].Blocks[2];
        const double p1x = b1.ShiftX + ap[1].X, p1y = b1.ShiftY + ap[1].Y;
        const double p2x = b2.ShiftX + ap[2].X, p2y = b2.ShiftY + ap[2].Y;
        recs[i].DerotationAngle = static_cast<float>(std::atan2(p1y - p2y, p1x - p2x) * 180.0 / std::numbers::pi);
    }
    if (n == 0) return;
    for (int i = 1; i < n; ++i) recs[i].DerotationAngle -= recs[0].DerotationAngle;
    recs[0].DerotationAngle = 0.0f;
}

// The checklist in ranking order: positions up to UsedFrames - 1 checked unless the frame is
// excluded, the others unchecked and excluded.
void refillFrameLists(Workspace& ws) {
    const int max = ws.ui.source.PreviewSlider.Max();
    const SourceState& s = ws.src;
    std::vector<std::string> items;
    std::vector<bool> checks;
    for (int p = 0; p <= max && p < static_cast<int>(ws.reg.Ranking.size()); ++p) {
        const int f = ws.reg.Ranking[p].Frame;
        if (!validFrame(ws, f)) continue;
        std::string text = s.IndexedSource && s.SourceKind != skVideo ? BaseName(s.FileList[static_cast<size_t>(f)])
                                                                       : "Frame" + FrameNumberText(f + 1);
        if (!(s.IndexedSource && s.SourceKind != skVideo) && s.AviFileCount > 0)
            text += " " + std::to_string(s.AviFileCount);
        TFrameRecord& rec = ws.reg.FrameRecords[f];
        if (p > ws.browse.UsedFrames - 1) rec.Excluded = true;
        items.push_back(std::move(text));
        checks.push_back(!rec.Excluded);
    }
    for (form::CheckListBox* l : {&ws.ui.source.Selected_FramesChecklist, &ws.ui.stack.StackFramesList}) {
        l->SetItems(items);
        l->SetCheckedList(checks);
        l->Changed();
    }
}

// The frames a run visits: records 0 to last, pumping messages every step frames.
struct RunFrames {
    int max = 0;            // PreviewSlider's maximum at the start
    int last = 0;
    int step = 1;
    int width = 0, height = 0;   // the size every frame must have: that of the frames at the start
    RunProgress progress;
};

// The run's flags, the chart, the tracking and the panels as a run starts them.
void resetForRun(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    RegistrationState& rs = ws.regState;
    auto& tabs = ws.ui.main.Tab_pages;
    ar.DriftLimitActive = ar.DriftLimitShown = false;
    ar.MisalignCount = 0;
    ws.CancelRequested = false;
    ar.ProcessedReferenceActive = false;
    ar.HaltFlag = false;
    ar.ReferenceStackBuilt = false;
    ar.PartialBoxWarned = false;
    ws.reg.RankingSorted = false;
    clearDifferenceCurve(ws);
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    ws.ui.align.RectShape2.SetVisible(true);
    ar.AlignRunStarted = true;
    ws.ui.settings.Previewzoom.SetChecked(false);
    ar.OptimizerPassCount = 0;
    ar.OptimizerPointShiftsInFramePixels = true;
    if (tabs.ItemIndex() != 0) {
        tabs.SetItemIndex(0);
        if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    }
    ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
    ar.FramesLeftOut.clear();
    if (ar.ManualAlignActive && !CanAwaitClick(ws)) {
        ar.ManualAlignActive = false;
        ShowInfoPanel(ws, 1, ManualWithoutClicksNotice, 20);
    }
    if (ar.ManualAlignActive) ShowInfoPanel(ws, 1, "Alignment\r\n Point at the alignmentfeature and left-click ", 10);
    ws.ui.source.AlignSlider.SetVisible(false);
}

// Records for every frame, reset; a dark or flat of another size is dropped.
void prepareFrameTables(Workspace& ws, int max) {
    ws.ProgStatus = 1;
    sizeFrameTables(ws.reg, max + 2);
    ResizeFrameBlocks(ws.reg, ws.reg.APCount);
    ResetForAlignmentRun(ws.reg, max + 1, ws.reg.APCount);
    CheckCorrectionSizes(ws);
    ws.regState.ReferencePeak = 0;
    ws.host.SetStatusText(3, "Alignment processing");
}

// The box back at the feature, the frames to visit and the progress over the frames not excluded.
RunFrames startFrameLoop(Workspace& ws, int max, Host::Clock::time_point start) {
    RegistrationState& rs = ws.regState;
    auto& alignSlider = ws.ui.source.AlignSlider;
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.AlignBoxLeft = rs.AlignCentreX - rs.fft.FFTSize / 2;
    rs.AlignBoxTop = rs.AlignCentreY - rs.fft.FFTSize / 2;
    alignSlider.SetMax(max);
    ws.alignRun.NewAviSequence = false;

    RunFrames frames;
    frames.max = max;
    frames.last = std::min(alignSlider.Max(), static_cast<int>(ws.reg.FrameRecords.size()) - 1);
    frames.step = ProgressStep(alignSlider.Max());
    frames.width = ws.src.ImageWidth;
    frames.height = ws.src.ImageHeight;
    int toAlign = 0;
    for (int i = 0; i <= frames.last; ++i)
        if (!ws.reg.FrameRecords[i].Excluded) ++toAlign;
    frames.progress.start = start;
    frames.progress.max = std::max(toAlign, 1);
    ws.host.SetProgress(0, frames.progress.max);
    ws.ProgStatus = 2;
    if (ws.stack.MultiPointMode) ws.ui.pages.Aligned_Panel.SetVisible(true);
    return frames;
}

// A video source: every file of it through the reader, which aligns each frame. False when cancelled.
bool alignVideoFiles(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    const std::string hi = ws.stack.SourceDetails.IsHiAVI ? "HI-AVI: " : "AVI: ";
    setWindowCaption(ws, "Orbelune processing " + hi + ws.src.AviFileName);
    ws.src.AviFrameOffset = 0;
    bool cancelled = false;
    try {
        if (ws.src.AviFileCount == 0) {
            ScopedFlag reopen(ws.browse.AviReopen, true);
            if (ar.ProcessAVI && !ar.ProcessAVI(ws.src.AviFileName, -1)) cancelled = true;
        } else {
            for (int k = 1; k <= ws.src.AviFileCount + 1 && !cancelled; ++k) {
                const TAviFileEntry& file = ws.src.AviFiles[static_cast<size_t>(k)];
                setWindowCaption(ws, "Orbelune processing " + hi + file.Name);
                ws.src.AviFrameOffset = file.FirstFrame;
                if (ar.ProcessAVI && !ar.ProcessAVI(file.Name, -1)) cancelled = true;
                ws.regState.ReferencePeak = 2.0 * ws.regState.ReferencePeak;
                ar.NewAviSequence = true;
                ws.ui.stack.Expandstack.SetChecked(true);
            }
        }
    } catch (const SourceError& e) {
        // A file that cannot be read stops the run: its frames are not aligned.
        CALLMessagedlg(ws, "Error", e.what(), mbOK);
        return false;
    }
    if (ws.FramesDropped) setWindowCaption(ws, ws.browse.WindowCaption + "(has dropped frames)");
    return !cancelled;
}

// Loads and aligns frame i; a frame that cannot be read, or of another size, is dropped.
// Whether the frame has the size of the run's frames: aligning one of another size over a
// bitmap would read past its edges.
bool hasRunSize(const Bitmap24& picture, const RunFrames& frames) {
    return picture.width() == frames.width && picture.height() == frames.height;
}

// A frame of another size is dropped with a warning; the run's size stays.
void dropWrongSizeFrame(Workspace& ws, const RunFrames& frames, int i) {
    ws.src.ImageWidth = frames.width;
    ws.src.ImageHeight = frames.height;
    dropFrame(ws, i);
    CALLMessagedlg(ws, "Filesize warning", ws.src.FileList[static_cast<size_t>(i)] + "." + "\r\n" + WrongSizeText,
                   mbOK);
}

// How alignIndexedFrames aligns a frame loaded: at once by default, or with the grades of
// earlier frames still running.
class FrameAligner {
public:
    virtual ~FrameAligner() = default;
    virtual void Align(int i) = 0;
    // Messages are about to be pumped: the workspace shows the last frame aligned.
    virtual void BeforePump() {}
};

// Frame i aligned once loaded (dropped when its load failed).
void alignOrDrop(Workspace& ws, const RunFrames& frames, int i, bool loaded, FrameAligner* aligner) {
    if (!loaded) {
        dropFrame(ws, i);
    } else if (!hasRunSize(ws.Loaded_Image.Picture, frames)) {
        dropWrongSizeFrame(ws, frames, i);
    } else {
        setWindowCaption(ws, frameCaption(ws, i));
        if (aligner) aligner->Align(i);
        else alignLoaded(ws, i);
    }
}

// When a frame loop pumps messages: at a RefreshPacer's pace where the host says pumps are
// dear (a window), else every step frames.
class PumpPace {
public:
    PumpPace(RunHost& host, int step) : paced_(host.PumpsAtPace()), step_(std::max(step, 1)), pacer_(host) {}
    bool Paced() const { return paced_; }
    bool Due(int frame) { return paced_ ? pacer_.Due() : frame % step_ == 0; }

private:
    bool paced_;
    int step_;
    RefreshPacer pacer_;
};

// Loads frame i into the workspace as LoadFrame leaves it; false (told) when it failed.
using FrameLoader = std::function<bool(int)>;

// A series of still frames: every frame not excluded, each loaded by load. False when cancelled.
bool alignIndexedFrames(Workspace& ws, const RunFrames& frames, const FrameLoader& load, FrameAligner* aligner = nullptr) {
    int done = 0;
    PumpPace pace(ws.host, frames.step);
    for (int i = 0; i <= frames.last; ++i) {
        if (ws.reg.FrameRecords[i].Excluded) continue;
        if (pace.Due(i)) {
            if (aligner) aligner->BeforePump();
            reportProgress(ws, frames.progress, i, done);
            ws.host.ProcessMessages();
            if (ws.CancelRequested) return false;
        }
        alignOrDrop(ws, frames, i, load(i), aligner);
        ++done;
        ws.ui.pages.TabSheet1.Changed();
        if (ws.CancelRequested) return false;
    }
    return true;
}

// ---- Reading ahead ----

// Whether the run aligns at points.
bool pointRunActive(const Workspace& ws) { return ws.stack.MultiAlignReady && ws.reg.APCount > 1; }

// Whether frames decode apart from the workspace: no manual align, no field split, no
// per-frame channel or de-Bayer hook.
bool canDecodeAhead(const Workspace& ws, const RunFrames& frames) {
    if (ws.alignRun.ManualAlignActive || ws.ui.settings.interlaced.Checked()) return false;
    return FramesDecodeApart(ws, frames.last);
}

// Whether frames can be read ahead and graded on other threads: one box and its correlation,
// frames that decode apart from the workspace and need nothing of it while they are aligned.
bool canAlignAhead(const Workspace& ws, const RunFrames& frames) {
    if (!canDecodeAhead(ws, frames) || pointRunActive(ws)) return false;
    if (ws.ui.align.GravityCentre.Checked()) return false;
    return !PrefilterHookChangesFrames(ws) || PrefiltersRunApart(ws);
}

// The frames of the run not left out, in order.
std::vector<int> framesToAlign(const Workspace& ws, const RunFrames& frames) {
    std::vector<int> order;
    for (int i = 0; i <= frames.last; ++i)
        if (!ws.reg.FrameRecords[i].Excluded) order.push_back(i);
    return order;
}

// Whether a task on a worker has ended, told under a lock: once the waiter sees it ended,
// what the task wrote is complete and the task's data may go.
class TaskDone {
public:
    void Start() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = false;
    }
    void Mark() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        ended_.notify_one();
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = true;
};

// Scratch for tasks on workers: each task takes one, gives it back, and the shelf keeps them
// all for the run.
template <class T>
class ScratchShelf {
public:
    // A free one, or a new one made by make().
    template <class Make>
    T* Take(const Make& make) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            all_.push_back(make());
            return all_.back().get();
        }
        T* s = free_.back();
        free_.pop_back();
        return s;
    }
    T* Take() {
        return Take([] { return std::make_unique<T>(); });
    }
    void Give(T* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(s);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> all_;
    std::vector<T*> free_;
};

// The run over the frames with reading ahead: the shifts in frame order on this thread, the
// grades on the workers, stored in frame order. The views follow a frame only at the pace
// of a RefreshPacer (and the last frame always).
class AlignAhead {
public:
    AlignAhead(Workspace& ws, const RunFrames& frames, FramePrefetch::Decoder decoder)
        : ws_(ws), frames_(frames), order_(framesToAlign(ws, frames)), fftPrototype_(ws.regState.fft),
          pool_(workersBeside(chainThreads())), chain_(chainThreads()),
          ahead_(pool_, std::move(decoder), order_, ReadAheadDepth(ws, pool_.Threads())),
          inputs_(ReadGradingInputs(ws)), pacer_(ws.host), progressPacer_(ws.host), pumpPace_(ws.host, frames.step) {
        inputs_.untouched = nullptr;   // a frame the pre-filters left alone is its own untouched copy
    }
    // Every grade in flight ends before the frames and the scratch it reads go.
    ~AlignAhead() { grading_.Wait(); }

    // False when cancelled.
    bool run() {
        int done = 0;
        for (size_t k = 0; k < order_.size(); ++k) {
            const int i = order_[k];
            if (pumpPace_.Due(i)) {
                // The progress too is told at the views' pace: a pump with nothing to redraw is cheap.
                if (pumpPace_.Paced() || progressPacer_.Due()) reportProgress(ws_, frames_.progress, i, done);
                ws_.host.ProcessMessages();
                if (ws_.CancelRequested) return finishAll(false);
            }
            // Half the buffers stay for reading ahead.
            while (!pending_.empty() && (pending_.front()->status.Ended() || static_cast<int>(pending_.size()) >= ahead_.Depth() / 2))
                finishOldest();
            step(ahead_.Next(), k + 1 == order_.size());
            ++done;
            if (ws_.CancelRequested) return finishAll(false);
        }
        return finishAll(true);
    }

private:
    struct Scratch {
        FFTState fft;
        Bitmap24 qualityBox;
    };
    struct Pending {
        PrefetchedFrame* frame = nullptr;
        FrameShift shift;
        FrameGrade grade;
        bool graded = false, shown = false, last = false;
        TaskDone status;
    };

    // The transforms of the shifts run on a few threads (a quarter of them); the workers take
    // the other cores.
    static int chainThreads() { return WorkerPool::DefaultWorkers() / 4 + 1; }
    static int workersBeside(int chain) { return std::max(1, WorkerPool::DefaultWorkers() - (chain - 1)); }

    // The shift of the frame taken, then its grade on a worker.
    void step(PrefetchedFrame& f, bool last) {
        auto p = std::make_unique<Pending>();
        p->frame = &f;
        p->last = last;
        p->shown = pacer_.Due() || last;
        const int i = f.Index;
        if (f.Error) {
            ReportFrameLoadFailure(ws_, f.Error);
            dropFrame(ws_, i);
        } else if (!hasRunSize(f.Frame.Picture, frames_)) {
            dropWrongSizeFrame(ws_, frames_, i);
        } else {
            if (p->shown) setWindowCaption(ws_, frameCaption(ws_, i));
            ws_.regState.CurrentFrame = i;
            p->shift = ShiftFrameSinglePoint(ws_, f.Frame.Picture, p->shown);
            if (p->shift.stored) grade(*p);
        }
        pending_.push_back(std::move(p));
    }

    void grade(Pending& p) {
        p.graded = true;
        p.status.Start();
        grading_.Add();
        pool_.Submit([this, &p] {
            Scratch* s = takeScratch();
            GradingInputs inputs = inputs_;
            if (const Bitmap24& untouched = p.frame->Frame.Untouched; !untouched.empty()) inputs.untouched = &untouched;
            FrameGrade g = GradeFrame(inputs, s->fft, s->qualityBox, p.frame->Frame.Picture, p.shift);
            giveBackScratch(s);
            p.grade = std::move(g);
            p.status.Mark();   // from here on the frame's step may let it go
            grading_.Done();
        });
    }

    // Every frame shifted is graded, as far as the run went.
    bool finishAll(bool result) {
        while (!pending_.empty()) finishOldest();
        return result;
    }

    // The oldest frame's grade into its record, the views when it is shown; its buffer goes back.
    void finishOldest() {
        std::unique_ptr<Pending> p = std::move(pending_.front());
        pending_.pop_front();
        p->status.Wait();
        if (p->graded) {
            // The frame being shifted stays the current one.
            const int current = ws_.regState.CurrentFrame;
            StoreFrameGrade(ws_, p->shift, p->grade, p->shown);
            if (!p->last) ws_.regState.CurrentFrame = current;
            if (p->last) {
                // The install filters the frame again, as a load does.
                DecodedFrame& f = p->frame->Frame;
                if (!f.Untouched.empty()) std::swap(f.Picture, f.Untouched);
                InstallFrame(ws_, p->frame->Index, f, false);
            } else if (p->shown) {
                ws_.Loaded_Image.Picture = p->frame->Frame.Picture;
            }
            if (p->shown) {
                ws_.Loaded_Image.PictureChanged();
                ws_.ui.pages.TabSheet1.Changed();
            }
        }
        ahead_.Release();
    }

    Scratch* takeScratch() {
        return scratch_.Take([this] {
            auto s = std::make_unique<Scratch>();
            s->fft = fftPrototype_;
            return s;
        });
    }
    void giveBackScratch(Scratch* s) { scratch_.Give(s); }

    Workspace& ws_;
    const RunFrames& frames_;
    std::vector<int> order_;
    // The FFT state as the run starts (its size, radii and mask), which the workers' scratch
    // copies: the run's own state changes under them.
    const FFTState fftPrototype_;
    ScratchShelf<Scratch> scratch_;
    WorkerPool pool_;
    KernelThreads chain_;
    FramePrefetch ahead_;
    GradingInputs inputs_;
    RefreshPacer pacer_, progressPacer_;
    PumpPace pumpPace_;
    std::deque<std::unique_ptr<Pending>> pending_;
    TaskCounter grading_;
};

// The decoder followed by the pre-filters as the run starts with them; the frame before its
// filters stays beside it for the grading.
FramePrefetch::Decoder prefilteredDecoder(const Workspace& ws, FramePrefetch::Decoder decode) {
    return [decode = std::move(decode), settings = ReadPrefilterSettings(ws),
            lut = ws.regState.GammaLUT](int index, DecodedFrame& out) {
        thread_local Bitmap24 work;
        decode(index, out);
        out.Untouched = out.Picture;
        ApplyPrefilterChain(out.Picture, settings, lut, work);
    };
}

// Whether a point run's grades can run beside the next frames' shifts: the measure is not
// the plug-in (whose failure stops the run at its frame) and the pre-filters, if any, are
// ours (what they keep of a frame is known).
bool canGradePointsAhead(const Workspace& ws) {
    if (!ws.alignRun.AlignFrameMultiPoint) return false;
    if (ws.regState.QualFiltered && ws.regState.QualUserDLL) return false;
    return !ws.ApplyPrefiltersHook || ws.src.SkipPrefilters || PrefilterHookRenewsUntouched(ws);
}

// The points of each frame shifted on this thread in frame order, their grades on workers
// while the next frames are shifted, finished in frame order. A frame's job holds its pixels
// until it is graded; the last frame's go back to the workspace at the end.
class PointGradesAhead final : public FrameAligner {
public:
    explicit PointGradesAhead(Workspace& ws)
        : ws_(ws), renewsUntouched_(PrefilterHookRenewsUntouched(ws)), workers_(WorkerPool::DefaultWorkers()),
          shifting_(shiftThreads(workers_)), kernels_(1), helpers_(shifting_ - 1), pool_(std::max(1, workers_ + 1 - shifting_)),
          limit_(pool_.Threads() + 2) {}
    // The grades in flight end before their jobs go.
    ~PointGradesAhead() override {
        grading_.Wait();
        if (lent_) lent_->GiveBack(ws_);
    }

    void Align(int i) override {
        ws_.regState.CurrentFrame = i;
        std::unique_ptr<Pending> p = takeJob();
        if (!p->job.Shift(ws_, shifting_ > 1 ? &helpers_ : nullptr)) {
            free_.push_back(std::move(p));
            return;
        }
        p->job.Hold(ws_, renewsUntouched_);
        lent_ = &p->job;
        p->status.Start();
        Pending* q = p.get();
        pending_.push_back(std::move(p));
        grading_.Add();
        pool_.Submit([this, q] {
            PointGradeScratch* s = scratch_.Take();
            q->job.Grade(*s);
            scratch_.Give(s);
            q->status.Mark();
            grading_.Done();
        });
        while (!pending_.empty() && (pending_.front()->status.Ended() || static_cast<int>(pending_.size()) > limit_))
            finishOldest();
    }

    void BeforePump() override { ShowLatest(); }

    // The workspace's picture is the last frame shifted again (a copy while it is graded).
    void ShowLatest() {
        if (!lent_) return;
        lent_->CopyBack(ws_);
        lent_ = nullptr;
    }
    // A frame was installed: the workspace's buffers are the new frame's.
    void Installed() { lent_ = nullptr; }

    // Every frame shifted is finished; the last one's pixels are the workspace's again.
    void FinishAll() {
        while (!pending_.empty()) finishOldest();
        if (lent_) lent_->GiveBack(ws_);
        lent_ = nullptr;
    }

private:
    // The correlations hold up every frame after them, the grades none: half the threads
    // correlate, the others grade.
    static int shiftThreads(int workers) { return std::max(1, workers / 2); }
    struct Pending {
        PointFrameJob job;
        TaskDone status;
    };

    std::unique_ptr<Pending> takeJob() {
        if (free_.empty()) return std::make_unique<Pending>();
        std::unique_ptr<Pending> p = std::move(free_.back());
        free_.pop_back();
        return p;
    }

    void finishOldest() {
        std::unique_ptr<Pending> p = std::move(pending_.front());
        pending_.pop_front();
        p->status.Wait();
        if (lent_ == &p->job) {
            // The newest frame: its pixels are the workspace's again.
            p->job.GiveBack(ws_);
            lent_ = nullptr;
        }
        free_.push_back(std::move(p));
        free_.back()->job.Finish(ws_);
    }

    Workspace& ws_;
    const bool renewsUntouched_;
    const int workers_;    // the threads beside this one as the run starts
    const int shifting_;   // the threads that correlate: this one and its helpers
    KernelThreads kernels_;
    HelpedLoop helpers_;
    ScratchShelf<PointGradeScratch> scratch_;
    std::deque<std::unique_ptr<Pending>> pending_;
    std::vector<std::unique_ptr<Pending>> free_;
    PointFrameJob* lent_ = nullptr;   // the job holding the workspace's pixels
    WorkerPool pool_;
    const int limit_;   // frames in flight at most
    TaskCounter grading_;
};

// A point run with the frames decoded ahead on workers: each frame installed as a load
// leaves it and aligned in frame order by alignIndexedFrames, its grades beside the next
// frames where they can be. False when cancelled.
bool alignPointFramesDecodedAhead(Workspace& ws, const RunFrames& frames, FramePrefetch::Decoder decoder) {
    const std::vector<int> order = framesToAlign(ws, frames);
    WorkerPool pool(std::min(WorkerPool::DefaultWorkers(), 4));
    FramePrefetch ahead(pool, std::move(decoder), order, ReadAheadDepth(ws, pool.Threads()));
    std::unique_ptr<PointGradesAhead> grades;
    if (canGradePointsAhead(ws)) grades = std::make_unique<PointGradesAhead>(ws);
    size_t taken = 0;
    const bool aligned = alignIndexedFrames(
        ws, frames,
        [&](int i) {
            // Frames left out since the run began are passed over; one not read ahead loads here.
            const auto at = std::lower_bound(order.begin() + static_cast<std::ptrdiff_t>(taken), order.end(), i);
            if (at == order.end() || *at != i) {
                if (grades) grades->ShowLatest();
                return TryLoadFrame(ws, i);
            }
            for (; order[taken] != i; ++taken) {
                ahead.Next();
                ahead.Release();
            }
            ++taken;
            PrefetchedFrame& f = ahead.Next();
            bool installed = false;
            if (f.Error) {
                if (grades) grades->ShowLatest();
                ReportFrameLoadFailure(ws, f.Error);
            } else {
                try {
                    if (grades) grades->Installed();
                    InstallFrame(ws, i, f.Frame, true);
                    installed = true;
                } catch (...) {
                    ReportFrameLoadFailure(ws, std::current_exception());
                }
            }
            ahead.Release();
            return installed;
        },
        grades.get());
    if (grades) grades->FinishAll();
    return aligned;
}

bool alignStillFrames(Workspace& ws, const RunFrames& frames) {
    if (pointRunActive(ws) && canDecodeAhead(ws, frames)) {
        if (FramePrefetch::Decoder decoder = FrameDecoderFor(ws))
            return alignPointFramesDecodedAhead(ws, frames, std::move(decoder));
    }
    if (canAlignAhead(ws, frames)) {
        if (FramePrefetch::Decoder decoder = FrameDecoderFor(ws)) {
            if (PrefilterHookChangesFrames(ws)) decoder = prefilteredDecoder(ws, std::move(decoder));
            return AlignAhead(ws, frames, std::move(decoder)).run();
        }
    }
    return alignIndexedFrames(ws, frames, [&ws](int i) { return TryLoadFrame(ws, i); });
}

// Every frame aligned, then the derotation of a point run. False when cancelled, or when the
// quality plug-in stops the run (its text is shown).
bool alignFrames(Workspace& ws, const RunFrames& frames) {
    bool aligned;
    try {
        aligned = ws.src.IndexedSource ? alignStillFrames(ws, frames) : alignVideoFiles(ws);
    } catch (const QualityPluginError& e) {
        PlainMessage(ws, e.what());
        aligned = false;
    }
    if (aligned && ws.stack.MultiPointMode && ws.ui.stack.Derotate.Checked()) derotateFrames(ws, frames.max);
    return aligned;
}

// Ranking entry i holds frame i and its quality at block GraphAPIndex, then the sort.
void rankFrames(Workspace& ws, int last) {
    const int k = ws.reg.GraphAPIndex;
    for (int i = 0; i <= last; ++i) {
        ws.reg.Ranking[i].Frame = i;
        ws.reg.Ranking[i].Quality = RankableQuality(ws.reg.FrameRecords[i].Blocks[k].Quality);
    }
    ws.reg.MeanDifference = ComputeMeanDifference(ws.reg.FrameRecords, k, last, ws.ui.stack.Resampled.Checked());
    ws.reg.RankingSorted = true;
    SortRanking(ws.reg.Ranking, last);
}

// The preview back on the best frame; the sliders and the limit over the frames in use.
void fitSlidersToUsedFrames(Workspace& ws, int max) {
    BrowseState& b = ws.browse;
    if (max < b.UsedFrames - 1) b.UsedFrames = max;
    {
        ScopedFlag reopen(b.AviReopen, true);
        ws.ui.source.PreviewSlider.SetPosition(0);
        ChangePreviewSlider(ws);
    }
    const int usedLast = std::max(b.UsedFrames - 1, 0);
    auto& stack = ws.ui.stack.StackSlider;
    stack.Tag = usedLast;
    ws.ui.source.AlignSlider.SetMax(usedLast);
    stack.SetMax(usedLast);
    ws.ui.stack.Multi_QualSlider.SetMax(usedLast);
    ws.ui.stack.LimitStack.SetValue(stack.Position() + 1);
}

// The preview on the last ranking position whose quality stays above OptimizeQualitySpin
// percent of the best, walking down while the frames are not dropped.
void showLastGoodFrame(Workspace& ws, int max) {
    const auto& ranking = ws.reg.Ranking;
    const float q0 = ranking.empty() ? 0.0f : ranking[0].Quality;
    const double limit = 0.01 * ws.ui.settings.OptimizeQualitySpin.Value() * q0;
    int good = 0;
    for (int p = 1; p <= max && p < static_cast<int>(ranking.size()); ++p) {
        const int fr = ranking[p].Frame;
        if (!(ranking[p].Quality > limit) || (validFrame(ws, fr) && ws.reg.FrameRecords[fr].Dropped)) break;
        good = p;
    }
    ws.ui.source.PreviewSlider.SetPosition(good);
    if (ws.src.AviFileCount > 0) ws.src.AviFrameOffset = 0;
}

// The stage the run leaves: graphs, the tabs back, the next stage's buttons, the markers
// at the shown frame.
void showRunDone(Workspace& ws, RunScope& run, const RunFrames& frames) {
    if (ws.ui.settings.Optimizegraph.Checked() || ws.ui.settings.ShowGraphbox.Checked())
        DrawQualityGraphs(ws, ws.reg.GraphAPIndex);

    ws.host.SetStatusText(2, "Initial alignment done");
    ws.ui.main.Tab_pages.SetEnabled(true);
    ws.ProgStatus = 2;
    run.Finish();
    ws.ui.stack.SetLimitButton.SetEnabled(true);
    const auto& preview = ws.ui.source.PreviewSlider;
    const auto& chart = ws.ui.align.AlignPage_chart;
    form::PlaceOnChart(ws.ui.settings.Showbuttonp1, chart, preview.Position(), preview.Max());
    form::PlaceOnChart(ws.ui.source.Showgraphpointer, chart, preview.Position(), preview.Max());
    // The bar stays full until the next run, as after stacking.
    ws.host.SetProgress(frames.progress.max, frames.progress.max);
    if (ws.ui.align.Manualalignbox.Checked() && CanAwaitClick(ws))
        CALLMessagedlg(ws, "Alignment", "Manual alignment finished", mbOK);
    if (!ws.alignRun.FramesLeftOut.empty()) ShowInfoPanel(ws, 1, FramesLeftOutNotice(ws.alignRun.FramesLeftOut), 20);
    auto& panel = ws.ui.pages.Aligned_Panel;
    panel.Floating = false;
    panel.Changed();
    ws.ui.stack.Statisticalstackbutton.SetEnabled(true);
    ws.ui.align.RectShape2.SetVisible(false);
    ws.host.ProcessMessages();
}

// After the run: the extents of the shifts when they were asked for, else the limit step
// of an auto-processed run.
void afterRun(Workspace& ws, int last) {
    AlignRunState& ar = ws.alignRun;
    if (ar.ShiftExtentsPending) {
        ShiftExtentsRect e{200, 200, -200, -200};
        for (int i = 0; i <= last; ++i) {
            const TAPBlock& b0 = ws.reg.FrameRecords[i].Blocks[0];
            e.MinX = std::min(e.MinX, b0.ShiftX);
            e.MinY = std::min(e.MinY, b0.ShiftY);
            e.MaxX = std::max(e.MaxX, b0.ShiftX);
            e.MaxY = std::max(e.MaxY, b0.ShiftY);
        }
        ws.browse.ShiftExtents = e;
        ws.browse.ShiftExtentsKnown = true;
        ar.ShiftExtentsPending = false;
    } else if (ws.ui.settings.AutoProcess.Checked()) {
        Setlimit(ws);
    }
}

}  // namespace

std::string FramesLeftOutNotice(const std::vector<int>& frames) {
    std::string list;
    for (size_t k = 0; k < frames.size() && k < 20; ++k) list += (k ? ", " : "") + std::to_string(frames[k]);
    if (frames.size() > 20) list += ", ...";
    return "Alignment\r\n " + std::to_string(frames.size()) + " frame(s) lost the lock and were left out: " + list;
}

int ProgressStep(int highestFrame) { return std::clamp((highestFrame - 1) / 50, 1, 50); }

void Loaded_ImageMouseDown(Workspace& ws, int button, bool doubleClick, int X, int Y) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    const int n = rs.fft.FFTSize;
    const int padding = static_cast<int>(Trunc(ws.ui.align.Zeropadding.Value()));
    const bool userBox = ws.ui.align.UserSetAPbox.Checked();
    int h = n / 2;
    if (userBox && padding != 0) h -= padding / 2;

    if (button == mbRightButton && !doubleClick) {
        ar.MouseDragging = true;
        ar.MouseDownPoint = {X, Y};
        return;
    }
    if (ws.browse.PreviewFitted) {
        X = static_cast<int>(Round(X * ws.browse.PreviewScale));
        Y = static_cast<int>(Round(Y * ws.browse.PreviewScale));
    }
    if (button == mbRightButton && doubleClick && ws.ui.pages.MultiAlign_Panel.Visible()) {
        if (ar.DeleteNearestAlignpoint) ar.DeleteNearestAlignpoint(X, Y);
        return;
    }

    clearDifferenceCurve(ws);
    if (ws.browse.ROISelecting) {
        ws.stack.ROIActive = false;
        ws.work.ROIDragRect = {X, Y, X, Y};
    }

    if (!ws.src.SourceLoaded || ws.browse.ROISelecting) return;
    ws.CancelRequested = false;
    ScopedFlag recalc(rs.RecalcReference, true);
    if (!ws.work.AwaitingFeatureClick) enableAlignControls(ws);

    if (ws.work.AwaitingFeatureClick) {
        ar.ReclickPoint = {X, Y};
        ws.work.AwaitingFeatureClick = false;
        return;
    }
    // During a run a click only answers a wait: a new feature would change the reference under it.
    if (ar.AlignRunBusy || ws.AligningFrames) return;

    const int p = ws.ui.source.PreviewSlider.Position();
    if (ws.work.FeatureClickBlocked || (validFrame(ws, p) && ws.reg.FrameRecords[p].Excluded)) return;
    if (X < h || X > ws.src.ImageWidth - 1 - h || Y < h || Y > ws.src.ImageHeight - 1 - h) {
        ShowInfoPanel(ws, 1, BorderNotice, 10);
        return;
    }

    chooseFeature(ws, p, X, Y, padding, userBox);
    takeReferenceFrame(ws, p);
    showFeatureOverlays(ws, X, Y, h);

    if (!ws.browse.MasterAPSelecting && ws.stack.MultiPointMode) {
        if (ar.UserAdd_Alignpoint) ar.UserAdd_Alignpoint();
    }
    if (ws.browse.MasterAPSelecting) rs.FeatureSelected = true;
}

void AlignallButtonClick(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignAllBusy || ar.AlignRunBusy) return;
    auto& unfiltered = ws.ui.source.Unfiltered_Reference_Image;
    if (unfiltered.Picture.height() != ws.Loaded_Image.Picture.height()) {
        ScopedFlag skip(ws.src.SkipPrefilters, true);
        ws.ui.source.PreviewSlider.SetPosition(ar.RefFrame);
        ChangePreviewSlider(ws);
        CopyBitmap(ws.Loaded_Image.Picture, unfiltered.Picture);
    }
    ws.Loaded_Image.Picture = unfiltered.Picture;
    if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
    ws.Loaded_Image.PictureChanged();
    if (ws.ui.align.Alignmethod.ItemIndex() == 0 && ws.ui.align.PreFilter_Alignpagebutton.Checked()) Recalc_FFT(ws);
    ws.ui.align.AlignButton.SetEnabled(false);
    ws.ui.align.ShowFFTBox.SetChecked(false);
    ws.ui.stack.Showstackgraph.SetChecked(false);
    ws.ui.stack.Showstackgraph.SetEnabled(false);
    if (ws.ui.source.PreviewSlider.Max() > 0) AlignAll(ws);
    NotifyTaskDone(ws);
}

void AlignAll(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignAllBusy || ar.AlignRunBusy) return;
    ScopedFlag busy(ar.AlignAllBusy, true);

    ws.src.AviFrameOffset = 0;
    ws.ui.main.BatchMemo.Add("ALIGN");
    ScopedCheck unfitted(ws.ui.settings.PreviewFull, false);
    ws.ui.main.ProjectSave.SetEnabled(true);
    ws.ui.main.ProjectSaver.SetEnabled(true);
    ws.ui.source.PreviewSlider.SetPosition(0);
    ws.ui.pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
    auto& pointer = ws.ui.source.Showgraphpointer;
    pointer.SetHeight(ws.ui.align.AlignPage_chart.Height());
    pointer.SetVisible(true);
    pointer.Changed();

    switch (ar.AlignMethodIndex) {
        case 0:
            ShowFeatureZoom(ws, ws.regState.AlignCentreX, ws.regState.AlignCentreY);
            ws.alignRun.ImageList1.assign(1, ws.ui.align.Zoom_Image.Picture);
            ws.ui.pages.Aligned_Panel.SetVisible(true);
            ws.stack.MultiAlignReady = false;
            ws.reg.GraphAPIndex = 0;
            ws.reg.APCount = 1;
            ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
            Alignallframes(ws);
            ws.ui.stack.Optimizebutton.SetEnabled(true);
            break;
        case 1:
            ws.ui.pages.MultiAlign_Panel.SetVisible(false);
            ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
            ws.ui.stack.differencecutslider.SetPosition(1000);
            ws.ui.align.ScanFramesbutton.SetEnabled(true);
            ws.stack.MultiAlignReady = true;
            ws.ui.pages.Aligned_Panel.SetVisible(true);
            ws.ui.stack.Optimizebutton.SetEnabled(false);
            if (ar.SetupReferenceAlignboxes) ar.SetupReferenceAlignboxes();
            break;
        default:
            break;
    }
    unfitted.Restore();
}

void Alignallframes(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignRunBusy) return;
    // Whatever ends the run, the tabs, the run flags and ProgStatus are as before it, unless
    // it reached its end.
    RunScope run(ws, ar.AlignRunBusy);
    resetForRun(ws);
    const auto start = ws.host.Now();
    const int max = ws.ui.source.PreviewSlider.Max();
    prepareFrameTables(ws, max);

    RunFrames frames;
    bool aligned;
    {
        ScopedFlag aligning(ws.AligningFrames, true);
        frames = startFrameLoop(ws, max, start);
        aligned = alignFrames(ws, frames);
    }
    if (!aligned || ws.CancelRequested) {
        // A cancelled run leaves no stage behind.
        ws.MaxTabPage = 0;
        ws.ProgStatus = 0;
        run.Finish();
        return;
    }

    rankFrames(ws, frames.last);
    fitSlidersToUsedFrames(ws, max);
    refillFrameLists(ws);
    showLastGoodFrame(ws, max);
    showRunDone(ws, run, frames);
    afterRun(ws, frames.last);
}

void CheckCorrectionSizes(Workspace& ws) {
    auto& settings = ws.ui.settings;
    auto& source = ws.ui.source;
    checkCorrectionSize(ws, settings.UseDarkframe, ws.DarkPlanes[0], " darkframe size does not match imagesize !!",
                        source.LoadDarkframe1, "Load Darkframe");
    checkCorrectionSize(ws, settings.UseFlatfield, ws.FlatGainPlanes[0], " flatfield size does not match imagesize !!",
                        source.LoadFlatfield1, "Load Flatfield");
}

void DrawQualityGraphs(Workspace& ws, int block) {
    const int last = ws.ui.source.AlignSlider.Max();
    if (last < 2) return;
    if (block < 0 || block >= BlockCount(ws.reg.APCount)) return;
    const auto& ranking = ws.reg.Ranking;
    const int points = std::min<int>(last + 1, static_cast<int>(ranking.size()));
    auto& chart = ws.ui.align.AlignPage_chart;

    auto& quality = chart.SeriesNamed("Power_spectrumseries");
    quality.points.clear();
    quality.title = "Quality";
    float qmax = 0;
    for (int p = 0; p < points; ++p)
        if (ranking[p].Quality > qmax) qmax = ranking[p].Quality;
    if (qmax == 0) qmax = 1.0f;
    for (int p = 0; p < points; ++p) quality.points.emplace_back(p, static_cast<float>(ranking[p].Quality / qmax));

    auto counted = [&](int p, float& d) {
        const int fr = ranking[p].Frame;
        if (!validFrame(ws, fr)) return false;
        const TFrameRecord& rec = ws.reg.FrameRecords[fr];
        d = rec.Blocks[block].Difference;
        return !rec.Excluded && d != DifferenceReset;
    };
    double dmax = -1.0;
    for (int p = 0; p < points; ++p) {
        float d;
        if (counted(p, d) && d > dmax) dmax = d;
    }
    if (dmax < 0) dmax = 0;

    auto& difference = chart.SeriesNamed("Difference_series");
    difference.points.clear();
    difference.inLegend = true;
    difference.title = "Difference";
    for (int p = 0; p < points; ++p) {
        float d;
        difference.points.emplace_back(p, counted(p, d) ? d : -1.0);
    }

    chart.LeftAxis = {false, 0.0, dmax, 0.0};
    chart.BottomAxis = {false, 0.0, static_cast<double>(points), points >= 11 ? points / 10.0 : 1.0};
    chart.Changed();

    auto& global = ws.ui.stack.GlobalStack_chart;
    global.SeriesNamed("FastLineSeries1").points = quality.points;
    global.SeriesNamed("FastLineSeries2").points = difference.points;
    global.LeftAxis = chart.LeftAxis;
    global.BottomAxis = chart.BottomAxis;
    global.Changed();
}

void Loaded_ImageMouseUp(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ws.browse.ROISelecting) {
        IntRect& d = ws.work.ROIDragRect;
        const int x1 = std::min(d.Left, d.Right), x2 = std::max(d.Left, d.Right);
        const int y1 = std::min(d.Top, d.Bottom), y2 = std::max(d.Top, d.Bottom);
        d = {x1, y1, x2, y2};
        ws.stack.ROIRect = {x1, y1, x2, y2};
        InfoPanel(ws, 1)->SetVisible(false);
        ws.stack.ROIActive = true;
        ws.browse.ROISelecting = false;
        if (x2 - x1 < 64 || y2 - y1 < 64) {
            ShowInfoPanel(ws, 1, "Region of interest too small, neglected", 5);
            ws.stack.ROIActive = false;
            ws.ui.stack.SetRegionofInterestButton.SetChecked(false);
        }
        ws.Loaded_Image.Changed();
    }
    ar.SavedAlignCentre = {ws.regState.AlignCentreX, ws.regState.AlignCentreY};
    ar.MouseDragging = false;
}

void Loaded_ImageMouseMove(Workspace& ws, int X, int Y, bool leftHeld) {
    if (!ws.browse.ROISelecting) return;
    IntRect& d = ws.work.ROIDragRect;
    if (leftHeld) {
        d.Right = X;
        d.Bottom = Y;
        ws.Loaded_Image.Changed();
    }
    ws.host.SetStatusText(3, "ROI size(" + std::to_string(std::abs(d.Right - d.Left)) + "x" +
                                 std::to_string(std::abs(d.Bottom - d.Top)) + ") pixels");
}

void CalcGravityCentre(Workspace& ws) {
    auto& a = ws.ui.align;
    RegistrationState& rs = ws.regState;
    ws.work.FeatureClickBlocked = false;
    const bool on = a.GravityCentre.Checked();
    a.GravityLo.SetEnabled(on);
    a.LumThreshLabel.SetEnabled(on);
    a.ShowFFTBox.SetEnabled(!on);
    if (on) a.ShowFFTBox.SetChecked(false);
    // Without a frame there is no light to weigh: the box waits for the source.
    if (!on || !ws.src.SourceLoaded || ws.Loaded_Image.Picture.empty()) return;

    ws.work.FeatureClickBlocked = a.Indirect_Alignmethod.ItemIndex() == 0;
    int X = 0, Y = 0;
    Calc_Imagecentre(ws, X, Y);
    rs.GravityCentreX = X;
    rs.GravityCentreY = Y;
    a.AlignButton.SetEnabled(true);
    a.ScanFramesbutton.SetEnabled(true);
    chooseFeature(ws, ws.ui.source.PreviewSlider.Position(), X, Y, 0, false);
    ws.alignRun.RefFrame = rs.AlignImage;
    auto& align = ws.ui.source.Align_Image;
    align.Picture = ws.Loaded_Image.Picture;
    align.Texts.clear();
    align.PictureChanged();
    Recalc_FFT(ws);
    Recalc_FFT(ws);
    auto& p = ws.ui.pages;
    p.FFTSPectrum_Panel.SetVisible(a.ShowFFTBox.Checked());
    p.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
    ws.WorkStage = 4;
    ws.ui.source.Framelist_Panel.SetVisible(false);
}

void ManualAlignboxClick(Workspace& ws) {
    const bool manual = ws.ui.align.Manualalignbox.Checked();
    ws.alignRun.ManualAlignActive = manual;
    ws.ui.settings.Misalignwarning.SetChecked(!manual);
}

void ConnectAlignHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.Loaded_Image.OnMouseDown.connect([w] {
        const auto& m = w->Loaded_Image.LastMouse;
        Loaded_ImageMouseDown(*w, m.button, m.doubleClick, m.x, m.y);
    });
    ws.Loaded_Image.OnMouseUp.connect([w] { Loaded_ImageMouseUp(*w); });
    ws.Loaded_Image.OnMouseMove.connect([w] {
        const auto& m = w->Loaded_Image.LastMouse;
        Loaded_ImageMouseMove(*w, m.x, m.y, m.button == mbLeftButton);
    });
    ws.ui.align.GravityCentre.OnClick.connect([w] { CalcGravityCentre(*w); });
    ws.ui.align.GravityLo.OnChange.connect([w] { CalcGravityCentre(*w); });
    ws.ui.align.Manualalignbox.OnClick.connect([w] { ManualAlignboxClick(*w); });
    ws.ui.align.AlignButton.OnClick.connect([w] { AlignallButtonClick(*w); });
    ws.ui.align.TrackDetect.OnChange.connect([w] { TrackDetectChange(*w); });
}

}  // namespace orbelune
