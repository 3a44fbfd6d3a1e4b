/*
 * Aligns frames at several alignment points at once, and prepares, starts and reports such a run.
 * SetupReferenceAlignboxes has StoreReferenceData compute one reference spectrum per point, then
 * sets the final point count and starts the run. Each frame passes through a PointFrameJob: Shift
 * correlates all points and settles their shifts, a grading step measures them, and Finish writes
 * the grades into the frame's blocks. Shift must see the frames in order, since tracking and the
 * lock test build on the frame before, while grading works on the job's own data. The workspace's
 * tables and single-box registration fields are shared by all steps, so they are written only in
 * the serial parts.
 */
#include "registration/PointRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "model/form/Placement.h"
#include "registration/AlignFrame.h"
#include "registration/AlignPoints.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/FFTUnit3a.h"
#include "registration/Limits.h"
#include "registration/ParallelRows.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

// ---- Kernels ----

bool PointHeld(int sx, int sy, int p1x, int p1y, int elasticity) {
    // Elasticity 0 holds every point and ElasticityOff none. Between them the larger axis decides:
    // with 5, a point at (12, 3) against point 1 at (6, 3) is 6 off and held, while exactly 5 off
    // is still free.
    if (elasticity <= 0) return true;
    if (elasticity >= ElasticityOff) return false;
    return std::abs(sx - p1x) > elasticity || std::abs(sy - p1y) > elasticity;
}

SubPixelPlot PlotSubPixelOffsets(const std::vector<std::pair<float, float>>& offsets) {
    SubPixelPlot out;
    Bitmap24& p = out.Picture;
    p.setSize(200, 200);
    std::fill(p.data(), p.data() + p.byteSize(), uint8_t{255});
    for (int i = 0; i < 200; ++i) {
        p.setPixel(100, i, 255, 0, 0);
        p.setPixel(i, 100, 255, 0, 0);
    }
    // One pixel of shift spans 100 plot pixels: (0.25, -0.5) lands on (125, 50) and counts in
    // quadrant 2. The dots come after the cross and so cover it.
    for (const auto& [sx, sy] : offsets) {
        const int x = static_cast<int>(Round(sx * 100.0 + 100.0));
        const int y = static_cast<int>(Round(sy * 100.0 + 100.0));
        if (x >= 0 && x < 200 && y >= 0 && y < 200) p.setPixel(x, y, 0, 0, 0);
        // An offset on either axis belongs to no quadrant. One beyond the picture, such as 1.0 at
        // x = 200, is not drawn but still counted.
        if (x != 100 && y != 100) ++out.Counts[static_cast<size_t>((x < 100 ? 0 : 2) + (y < 100 ? 0 : 1))];
    }
    return out;
}

namespace {

// ---- One frame at every point ----

// What a box size needs: the FFT tables and the filter mask of that size.
struct SizeSetup {
    // 0 marks a size not built yet; pointWork fills it on first use.
    int n = 0;
    FFTState proto;
    int half = 0;   // fft::HermitianColumns of the mask (0: the full complex chain)
};

// One thread's scratch for one box size.
struct SizeScratch {
    FFTState fs;
    T2d_Varray box, curRe, curIm;
    std::vector<uint8_t> columns;
    std::vector<float> rowMax;
    Bitmap24 qualityBox;
};

// The run's per-size setups (rebuilt when the sizes or the filter radius change) and every
// thread's scratch.
struct PointWork {
    double radius = -1;
    std::vector<SizeSetup> sizes;                       // by size index 0..4
    std::vector<std::vector<SizeScratch>> scratch;      // [thread][size index]

    // body(i, thread) for i = 0..count - 1, a thread for about every PointsPerThread points;
    // each thread has scratch of its own, so the results do not depend on who runs what.
    static constexpr int PointsPerThread = 32;
    // With a loop of helpers, the points go to the caller and the helpers instead.
    template <class Body>
    void Run(int count, const Body& body, HelpedLoop* loop = nullptr) {
        if (loop) {
            loop->Run(count, [&](int i, int participant) { body(i, participant); });
            return;
        }
        // ParallelRows allots one thread per 2^17 of work, so this figure gives one per 32 points:
        // 96 points ask for three threads, fewer than 64 stay on the calling thread.
        ParallelRows(count, 0, [&](int i) { body(i, threadIndex()); },
                     (static_cast<long long>(count) << 17) / PointsPerThread);
    }
    static int threadIndex() {
#ifdef _OPENMP
        return omp_get_thread_num();
#else
        return 0;
#endif
    }
    // The upper bound of threadIndex, used to size the scratch before a parallel loop starts;
    // growing it inside the loop would move scratch that other threads are using.
    static int threadCount() {
#ifdef _OPENMP
        return omp_get_max_threads();
#else
        return 1;
#endif
    }

    // Copies the prepared FFT state on a thread's first use of a size. pointWork must have built
    // that size and made scratch for this thread before; no bounds are checked here.
    SizeScratch& For(int thread, int sizeIndex) {
        auto& t = scratch[static_cast<size_t>(thread)];
        SizeScratch& s = t[static_cast<size_t>(sizeIndex)];
        if (s.fs.FFTSize != sizes[static_cast<size_t>(sizeIndex)].n) s.fs = sizes[static_cast<size_t>(sizeIndex)].proto;
        return s;
    }
};

// Clamped because the index addresses the five setups and each thread's five scratches directly.
int sizeIndexOf(const Workspace& ws, int k) {
    return std::clamp(ws.reg.APSizeIndex[static_cast<size_t>(k)], 0, 4);
}

// The setups for the sizes in use, one filter mask per box size from the filter radius;
// scratch for at least `participants` threads.
PointWork& pointWork(Workspace& ws, int points, int participants = 1) {
    auto& holder = ws.alignRun.PointWork;
    // The workspace keeps the work under an erased type and it is cast back below, so nothing but
    // a PointWork may be stored in this holder.
    if (!holder) holder = std::make_shared<PointWork>();
    PointWork& w = *std::static_pointer_cast<PointWork>(holder);
    const double radius = ws.ui.align.FFTFilterspin.Value();
    // A new filter radius outdates the scratch as well as the setups: For compares only the FFT
    // size and would go on using a state copied under the old radius.
    if (w.sizes.size() != 5 || w.radius != radius) {
        w.sizes.assign(5, SizeSetup{});
        w.radius = radius;
        for (auto& t : w.scratch) t.assign(5, SizeScratch{});
    }
    // Slots count from 1. Only sizes that some point uses are built, and a size shared by several
    // points only once.
    for (int k = 1; k <= points; ++k) {
        const int index = sizeIndexOf(ws, k);
        SizeSetup& s = w.sizes[static_cast<size_t>(index)];
        if (s.n) continue;
        s.n = APBoxSizeOf(index);
        SetFFTSize(s.proto, s.n);
        BuildFFTFilterMask(s.proto, radius);
        s.half = fft::HermitianColumns(s.proto.FFTFilterMask.data(), FFTState::MaskStride, s.n);
    }
    // A helper loop may have more participants than OpenMP has threads, so the larger number
    // counts. The scratch only grows, which keeps the buffers of earlier frames.
    const int threads = std::max(PointWork::threadCount(), participants);
    if (static_cast<int>(w.scratch.size()) < threads) w.scratch.resize(static_cast<size_t>(threads), std::vector<SizeScratch>(5));
    return w;
}

// A point's alignment in one frame, between the steps.
struct PointResult {
    int k = 0, sizeIndex = 0, n = 0, pad = 0;
    int cx = 0, cy = 0;
    // The offset at which the box is cut from the frame, taken from tracking; the measured
    // displacement is added to it.
    int tx = 0, ty = 0;
    bool correlate = true, partlyOutside = false;
    CorrelationPeak peak;
    int sx = 0, sy = 0;
    // stored turns false when the user cancels the awaited click, and the later steps then pass
    // the point over. held means that the drift rule gave it point 1's shift.
    bool stored = true, held = false, clicked = false;
    FrameGrade grade;
    float quality = 0;
};

// The pointers are borrowed from the workspace and must outlive the correlations of this frame.
struct FrameInputs {
    const Bitmap24* frame = nullptr;
    int fw = 0, fh = 0;
    BoxValueOptions box;
    const T2d_Varray* darkBlue = nullptr;
};

// The phase correlation of the point's box with its reference spectrum (the mask of its size).
CorrelationPeak correlatePoint(const FrameInputs& in, const SizeSetup& setup, SizeScratch& s,
                               const TAPReferenceSpectrum& ref, int left, int top) {
    const int n = setup.n;
    FFTState& fs = s.fs;
    const BoxCut cut = CutAlignBox(*in.frame, in.fw, in.fh, left, top, n, in.box, in.darkBlue, s.box);
    const float mean = TransformMean(cut);
    // A point whose reference spectrum is missing or was made for another box size gets the
    // default peak, so the products below never mix sizes.
    if (ref.Re.width() != n || ref.Re.height() != n) return {};
    const uint8_t* mask = setup.proto.FFTFilterMask.data();
    // The spectrum of a real box is Hermitian, so half of its columns determine the rest.
    // setup.half goes to every step of this route, and the inverse also leaves the row maxima for
    // the peak search.
    if (setup.half) {
        fft::ForwardRealColumns(s.box.data(), s.box.width(), mean, fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(),
                                setup.half);
        CrossPowerColumns(fs.FFTRe, fs.FFTIm, ref.Re, ref.Im, mask, FFTState::MaskStride, n, setup.half);
        s.rowMax.resize(static_cast<size_t>(n));
        fft::InverseHermitianColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), setup.half, s.rowMax.data());
        return FindCorrelationPeak(fs.FFTRe, n, s.rowMax.data());
    }
    // The full complex route, for a mask without a half form. MaskedColumns fills the column list
    // that both transforms take.
    MaskedColumns(setup.proto, s.columns);
    LoadBoxLessMean(fs, s.box, mean);
    fft::Forward2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), s.columns.data());
    if (s.curRe.width() != n) {
        s.curRe.setSize(n, n);
        s.curIm.setSize(n, n);
    }
    CrossPowerSpectrum(fs.FFTRe, fs.FFTIm, ref.Re, ref.Im, mask, FFTState::MaskStride, n, s.curRe, s.curIm);
    fft::Inverse2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), s.columns.data());
    return FindCorrelationPeak(fs.FFTRe, n);
}

// A classic measure's quality of a point from its radial spectrum, as the frame's is graded.
float bandQuality(const Workspace& ws, const FrameGrade& g) {
    const RegistrationState& rs = ws.regState;
    const int lo = static_cast<int>(Round(ws.ui.settings.QualityFilter.Value()));
    int w = static_cast<int>(Round(ws.ui.settings.QualFilterDX.Value()));
    // Here the width is chosen so that start plus width is 60: a start of 12 gives 48.
    if (rs.QualHumanVisual) w = 60 - lo;
    // Scales the strongest value to 1000, so a maximum of 50 gives a factor of 20. The small
    // addend keeps an empty spectrum from dividing by zero, as it does for the total below.
    const double scale = 1000.0 / (1e-10 + g.spectrumMax);
    const SpectrumBand band = SpectrumBandOf(g.spectrum, scale, lo, w, rs.GammaLUT);
    // With ProgStatus 2 the band's own sum is the grade; otherwise it is the band's share of the
    // total.
    return RankableQuality(ws.ProgStatus == 2 ? band.band : band.band / (1e-10 + band.total));
}

// The lock-loss question of a point. Where no click can be awaited the frame is left out as
// with Ignore. False when the user was to click and cancelled.
bool holdPointLock(Workspace& ws, PointResult& r, TFrameRecord& rec, int frame, bool clickAwaitable, double P) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    auto& settings = ws.ui.settings;
    const bool misalignWarning = settings.Misalignwarning.Checked();
    // With no peak stored yet the lock counts as held. Otherwise the peak must keep a TrackDetect
    // share of the last one: 0.8 before and a TrackDetect of 0.5 require at least 0.4.
    const bool lockHolds = rs.ReferencePeak <= 0 || P >= rs.ReferencePeak * rs.TrackDetect;
    // Must follow the comparison above. Each frame is measured against the one before it, so a
    // slow decline of the peak raises no question.
    rs.ReferencePeak = P;
    // A marked halt asks even when the lock holds or warnings are off.
    if ((lockHolds || !misalignWarning) && !ws.work.FrameHaltMarked) return true;
    // A frame already left out by another of its points asks nothing more.
    if (rec.Excluded && !ws.work.FrameHaltMarked) return true;
    ++ar.MisalignCount;
    std::string text = " Frame " + std::to_string(frame + 1) + " with misaligned A-point #" + std::to_string(r.k) +
                       " \n\r Press OK and realign manual on feature,\n\r or Press Ignore to deselect frame, "
                       "\n\r  or Press All to deselect frames with warnings ";
    const bool newFile = ar.NewAviSequence;
    if (newFile) {
        text = NextSequenceText;
        // Tracking from the previous file means nothing in the new one, so both offset and step
        // start again from zero.
        rs.TrackStepX = rs.TrackStepY = rs.TrackOffsetX = rs.TrackOffsetY = 0;
    }
    if (ar.HaltFlag) {
        text = HaltText;
        ar.HaltFlag = false;
    }
    // The check list and the record both carry the exclusion and have to change together.
    auto deselect = [&] {
        ws.ui.source.Selected_FramesChecklist.SetChecked(static_cast<size_t>(frame), false);
        rec.Excluded = true;
    };
    ShowAnalysisPanels(ws);
    ws.ui.pages.Optimizer_Panel.SetVisible(false);
    ShowPointThumbnail(ws, r.k);
    ws.ui.pages.Aligned_Panel.SetCaption("Misalign(#" + std::to_string(ar.MisalignCount) + ") Pt " +
                                         std::to_string(r.k) + "@Frame " + std::to_string(frame + 1));
    // Ignoredefault answers without a dialog, except at the start of a new file, where the user is
    // still asked if a click can be awaited.
    if (settings.Ignoredefault.Checked() && !newFile) {
        deselect();
    } else if (!clickAwaitable) {
        std::vector<int>& left = ar.FramesLeftOut;
        // Comparing with the last entry keeps a frame from being listed twice when several of its
        // points lose their lock.
        if (left.empty() || left.back() != frame) left.push_back(frame);
        deselect();
    } else {
        const int answer = CALLMessagedlg(ws, LockLossCaption, text, mbOKIgnoreAll);
        if (answer == mrOk) {
            ws.work.FrameHaltMarked = false;
            if (!WaitForFeatureClick(ws)) {
                // The cancel ends here and is reported by the return value. Left set, the flag
                // would also stop whatever tests it next.
                ws.CancelRequested = false;
                return false;
            }
            rs.TrackOffsetX = rs.TrackOffsetY = 0;
            // The click gives the feature's place in the frame, so the shift needs no tracking
            // offset: a point at (200, 150) clicked at (207, 148) has moved by (7, -2).
            r.sx = ar.ReclickPoint.X - r.cx;
            r.sy = ar.ReclickPoint.Y - r.cy;
            r.clicked = true;
        } else if (answer == mrAll) {
            // From here on Ignoredefault is ticked, so later lock losses leave their frames out
            // without asking.
            settings.Ignoredefault.SetChecked(true);
            deselect();
        } else {
            deselect();
        }
    }
    ShowAnalysisPanels(ws);
    ar.NewAviSequence = false;
    // Written again because the dialog and the click came in between; the caller copies this field
    // into the point's own state.
    rs.ReferencePeak = P;
    return true;
}

// The shift of a correlated point, the lock test and the point's tracking for the next frame.
void shiftPoint(Workspace& ws, PointResult& r, TFrameRecord& rec, int frame, bool track, bool clickAwaitable) {
    // The lock test and UpdateTracking work on the single-box fields, so the point's state is
    // loaded into them first and written back at the end. Points must therefore pass through here
    // one at a time.
    RegistrationState& rs = ws.regState;
    TAPTrackState& st = ws.reg.APTrackStates[static_cast<size_t>(r.k)];
    rs.ReferencePeak = st.RefPeak;
    rs.TrackOffsetX = st.TrackX;
    rs.TrackOffsetY = st.TrackY;
    rs.TrackStepX = st.StepX;
    rs.TrackStepY = st.StepY;
    ws.reg.CurrentAPIndex = r.k;
    if (r.k == 1) rec.FramePeak = r.peak.value;
    // With RecalcReference the stored peak stands in for the measured one, so the lock test
    // compares that value with itself.
    const double P = rs.RecalcReference ? rs.ReferencePeak : r.peak.value;
    const IntPoint d = PeakDisplacement(r.peak.x, r.peak.y, r.n);
    // The peak tells how far the feature lies from where the box was cut: a box cut 3 pixels to
    // the right with a displacement of 2 means a shift of 5.
    r.sx = d.X + r.tx;
    r.sy = d.Y + r.ty;
    if (!holdPointLock(ws, r, rec, frame, clickAwaitable, P)) {
        // The return leaves the point's stored tracking state as it was before this frame.
        r.stored = false;
        return;
    }
    // Tracking compares with the same point's block in the previous frame, which must already hold
    // its final shift; the first frame has none.
    if (track)
        UpdateTracking(rs, frame == 0 ? nullptr : &ws.reg.FrameRecords[static_cast<size_t>(frame - 1)].Blocks[static_cast<size_t>(r.k)],
                       r.sx, r.sy, r.partlyOutside);
    st.TrackX = rs.TrackOffsetX;
    st.TrackY = rs.TrackOffsetY;
    st.StepX = rs.TrackStepX;
    st.StepY = rs.TrackStepY;
    st.RefPeak = static_cast<float>(rs.ReferencePeak);
}

// The marks the preview draws after a frame: point 1's quality box, a circle per point
// (red for a held one).
void markPoints(Workspace& ws, const std::vector<PointResult>& results, const TFrameRecord& rec, int elasticity) {
    AlignRunState& ar = ws.alignRun;
    const RegistrationTables& t = ws.reg;
    ar.PointMarks.clear();
    for (const PointResult& r : results) {
        const TAPBlock& b = rec.Blocks[static_cast<size_t>(r.k)];
        const APPoint p = t.APPositions[static_cast<size_t>(r.k)];
        // With elasticity 0 every other point is held by rule, so the held mark is suppressed.
        ar.PointMarks.push_back({{true, p.X + b.ShiftX, p.Y + b.ShiftY, 4}, r.held && elasticity != 0});
    }
    if (!results.empty()) {
        const TAPBlock& b1 = rec.Blocks[1];
        // The box without its padding: size 64 with 8 on each side reaches 24 pixels from the
        // centre.
        const int e = t.APFFTSizes[1] / 2 - t.APZeroPadding[1];
        const int x = b1.ShiftX + t.APPositions[1].X, y = b1.ShiftY + t.APPositions[1].Y;
        ar.QualityBoxOverlay = {true, x - e, y - e, x + e, y + e};
    }
}

}  // namespace

// ---- A frame at every point, in steps ----

struct PointGradeScratch::Impl {
    std::vector<SizeScratch> sizes = std::vector<SizeScratch>(5);
};
PointGradeScratch::PointGradeScratch() : impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
PointGradeScratch::~PointGradeScratch() = default;

struct PointFrameJob::Impl {
    int frame = -1;
    int elasticity = 0;
    std::vector<PointResult> results;
    GradingInputs inputs;
    // Points at the workspace's picture or, between Hold and GiveBack, at heldPicture. Each swap
    // has to redirect it.
    const Bitmap24* picture = nullptr;
    // The pixels while held: the loaded picture and, where renewed with every load, the copy
    // before the pre-filters.
    Bitmap24 heldPicture, heldUntouched;
    bool held = false, untouchedHeld = false;
    std::exception_ptr error;

    // Writes only to r and s and reads the rest of the job, so different points can be graded at
    // once as long as each thread brings its own scratch.
    void gradePoint(PointResult& r, SizeScratch& s) const {
        FrameShift fsh;
        fsh.index = frame;
        fsh.n = r.n;
        fsh.cx = r.cx;
        fsh.cy = r.cy;
        fsh.sx = r.sx;
        fsh.sy = r.sy;
        fsh.pad = r.pad;
        fsh.partlyOutside = r.partlyOutside;
        r.grade = GradeFrame(inputs, s.fs, s.qualityBox, *picture, fsh);
    }
};

PointFrameJob::PointFrameJob() : impl_(std::make_unique<Impl>()) {}
PointFrameJob::~PointFrameJob() = default;
int PointFrameJob::Frame() const { return impl_->frame; }

// Runs the part of the frame that depends on order. False means that there is nothing to grade: no
// such frame, no points, or a cancelled click on point 1. The other steps may follow only after
// true.
bool PointFrameJob::Shift(Workspace& ws, HelpedLoop* loop) {
    Impl& job = *impl_;
    job.results.clear();
    job.error = nullptr;
    job.held = job.untouchedHeld = false;
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    RegistrationTables& t = ws.reg;
    const int frame = rs.CurrentFrame;
    job.frame = frame;
    if (frame < 0 || frame >= static_cast<int>(t.FrameRecords.size())) return false;
    TFrameRecord& rec = t.FrameRecords[static_cast<size_t>(frame)];
    // Bounded by the points in use, the blocks this record has (block 0 is not a point) and the
    // slots of the tables.
    const int points = std::min({t.APCount, static_cast<int>(rec.Blocks.size()) - 1, APSlots - 1});
    if (points < 1) return false;
    const Bitmap24& picture = ws.Loaded_Image.Picture;

    auto& settings = ws.ui.settings;
    const bool track = settings.Trackobject.Checked(), predict = settings.predicttrack.Checked();
    const int elasticity = static_cast<int>(Round(settings.Multipoint_Elasticity.Value()));
    job.elasticity = elasticity;
    FrameInputs in;
    in.frame = &picture;
    in.fw = ws.src.FrameWidth;
    in.fh = ws.src.FrameHeight;
    in.box.colour = ws.ui.source.Colourstack.Checked();
    in.box.weights = rs.LuminanceWeights;
    in.box.biasOn = ws.ui.align.Blurbox.Checked();
    in.box.bias = static_cast<int>(Round(ws.ui.align.Bias.Value()));
    in.box.darkOn = settings.UseDarkframe.Checked() && !ws.ui.source.Rawdark.Checked();
    in.darkBlue = &ws.DarkPlanes[2];

    // The dropped-frame check, once per frame.
    if (ws.ui.align.DropFrameChecking.Checked() && ar.AlignRunStarted) {
        // A frame with the same sum as the one before counts as a repeat and is left out. The
        // stored sum is renewed either way, so of three equal frames in a row the last two are
        // dropped.
        const int32_t sum = DropCheckSumOf(picture, in.fw, in.fh);
        if (sum == ar.DropCheckSum) {
            rec.Excluded = rec.Dropped = true;
            ws.FramesDropped = true;
        }
        ar.DropCheckSum = sum;
    }

    // The caller works alongside the helpers, hence one more scratch than there are helpers.
    PointWork& work = pointWork(ws, points, loop ? loop->Helpers() + 1 : 1);
    std::vector<PointResult>& results = job.results;
    results.resize(static_cast<size_t>(points));
    for (int k = 1; k <= points; ++k) {
        PointResult& r = results[static_cast<size_t>(k - 1)];
        r = PointResult{};
        const TAPTrackState& st = t.APTrackStates[static_cast<size_t>(k)];
        r.k = k;
        r.sizeIndex = sizeIndexOf(ws, k);
        r.n = work.sizes[static_cast<size_t>(r.sizeIndex)].n;
        r.pad = std::max(0, t.APZeroPadding[static_cast<size_t>(k)]);
        r.cx = t.APPositions[static_cast<size_t>(k)].X;
        r.cy = t.APPositions[static_cast<size_t>(k)].Y;
        // With elasticity 0 the other points follow point 1 anyway, so their correlation is
        // spared.
        r.correlate = !(k > 1 && elasticity == 0);
        if (track) {
            // The box is cut where the feature was last seen, plus one more step when predicting:
            // an offset of 7 and a step of 2 cut it 9 pixels away.
            r.tx = st.TrackX + (predict ? st.StepX : 0);
            r.ty = st.TrackY + (predict ? st.StepY : 0);
        }
        const int left = r.cx - r.n / 2 + r.tx, top = r.cy - r.n / 2 + r.ty;
        r.partlyOutside = left < 0 || left > in.fw || top < 0 || top > in.fh;
    }

    // The correlations, each point on scratch of its thread.
    work.Run(points, [&](int i, int participant) {
        PointResult& r = results[static_cast<size_t>(i)];
        if (!r.correlate) return;
        SizeScratch& s = work.For(participant, r.sizeIndex);
        r.peak = correlatePoint(in, work.sizes[static_cast<size_t>(r.sizeIndex)], s,
                                t.APReferenceImages[static_cast<size_t>(r.k)], r.cx - r.n / 2 + r.tx, r.cy - r.n / 2 + r.ty);
    }, loop);

    // The shifts, lock tests and tracking in point order.
    const bool clickAwaitable = CanAwaitClick(ws);
    for (PointResult& r : results) {
        if (!r.correlate) continue;
        shiftPoint(ws, r, rec, frame, track, clickAwaitable);
        if (!r.stored && r.k == 1) return false;   // cancelled while the user was to click: nothing stored
    }
    // Point 1 is always correlated, so this shift is a measured or clicked one.
    const int p1x = results[0].sx, p1y = results[0].sy;
    for (PointResult& r : results) {
        if (r.correlate) continue;
        r.sx = p1x;   // not correlated: point 1's shift
        r.sy = p1y;
    }

    // The drift rule in point order: a held point takes point 1's shift and tracking. The
    // blocks take the shifts now (the next frame's tracking reads them); the grades follow.
    for (PointResult& r : results) {
        // A point cancelled by the user keeps what its block already holds.
        if (!r.stored) continue;
        const TAPBlock& b1 = rec.Blocks[1];
        int sx = r.sx, sy = r.sy;
        // Point 1 comes first in this loop and its block is already written when the others are
        // compared with it; another order would test against an old shift.
        if (r.k > 1 && (elasticity < ElasticityOff || elasticity == 0) && PointHeld(sx, sy, b1.ShiftX, b1.ShiftY, elasticity)) {
            sx = b1.ShiftX;
            sy = b1.ShiftY;
            TAPTrackState& st = t.APTrackStates[static_cast<size_t>(r.k)];
            // A held point also takes over point 1's offset, so in the next frame its box is cut
            // along with point 1 and not where it had drifted to.
            st.TrackX = t.APTrackStates[1].TrackX;
            st.TrackY = t.APTrackStates[1].TrackY;
            r.held = true;
            // The notice is for points that drifted too far, not for elasticity 0, where holding
            // is the normal case.
            if (elasticity != 0) ar.DriftLimitActive = true;
        }
        TAPBlock& bk = rec.Blocks[static_cast<size_t>(r.k)];
        bk.ShiftX = bk.AlignShiftX = sx;
        bk.ShiftY = bk.AlignShiftY = sy;
    }
    if (ar.DriftLimitActive != ar.DriftLimitShown) {
        ShowInfoPanel(ws, 1, DriftLimitNotice, 5);
        ar.DriftLimitShown = ar.DriftLimitActive;
    }
    markPoints(ws, results, rec, elasticity);
    ws.Loaded_Image.Changed();

    // Read once here, so the grades use the settings of this moment even if they run later.
    job.inputs = ReadGradingInputs(ws);
    job.inputs.quality.contrastOffset = 0;   // a point's local contrast takes the cell means as they are
    job.picture = &picture;
    return true;
}

void PointFrameJob::Hold(Workspace& ws, bool untouchedRenewed) {
    Impl& job = *impl_;
    // The swap moves the pixels into the job without a copy and leaves the workspace the job's old
    // picture, so another frame can be loaded while this one is graded.
    std::swap(job.heldPicture, ws.Loaded_Image.Picture);
    job.picture = &job.heldPicture;
    job.held = true;
    // The copy from before the pre-filters is taken only if grading reads it and the next load
    // would replace it. Otherwise the inputs go on pointing at the workspace's own.
    if (untouchedRenewed && job.inputs.untouched == &ws.UntouchedLoaded) {
        std::swap(job.heldUntouched, ws.UntouchedLoaded);
        job.inputs.untouched = &job.heldUntouched;
        job.untouchedHeld = true;
    }
}

void PointFrameJob::GiveBack(Workspace& ws) {
    Impl& job = *impl_;
    // Without a preceding Hold there is nothing to return, and a swap would put the job's unused
    // picture into the workspace.
    if (!job.held) return;
    std::swap(job.heldPicture, ws.Loaded_Image.Picture);
    job.picture = &ws.Loaded_Image.Picture;
    job.held = false;
    if (job.untouchedHeld) {
        std::swap(job.heldUntouched, ws.UntouchedLoaded);
        job.inputs.untouched = &ws.UntouchedLoaded;
        job.untouchedHeld = false;
    }
}

void PointFrameJob::CopyBack(Workspace& ws) const {
    const Impl& job = *impl_;
    if (!job.held) return;
    // A real copy, unlike GiveBack: the job keeps its pixels, so grades still to run on them are
    // not disturbed.
    ws.Loaded_Image.Picture = job.heldPicture;
    if (job.untouchedHeld) ws.UntouchedLoaded = job.heldUntouched;
}

// For use away from the calling thread: an exception must not leave this function, so it is kept
// and thrown again by Finish. Two jobs graded at the same time need separate scratch.
void PointFrameJob::Grade(PointGradeScratch& scratch) noexcept {
    Impl& job = *impl_;
    try {
        for (PointResult& r : job.results) {
            if (!r.stored) continue;
            SizeScratch& s = scratch.impl->sizes[static_cast<size_t>(r.sizeIndex)];
            // Builds only the tables of the size; the correlation's filter mask is not made here.
            if (s.fs.FFTSize != r.n) SetFFTSize(s.fs, r.n);
            job.gradePoint(r, s);
        }
    } catch (...) {
        job.error = std::current_exception();
    }
}

void PointFrameJob::GradeInParallel(Workspace& ws) {
    Impl& job = *impl_;
    PointWork& work = pointWork(ws, static_cast<int>(job.results.size()));
    work.Run(static_cast<int>(job.results.size()), [&](int i, int participant) {
        PointResult& r = job.results[static_cast<size_t>(i)];
        if (!r.stored) return;
        job.gradePoint(r, work.For(participant, r.sizeIndex));
    });
}

void PointFrameJob::Finish(Workspace& ws) {
    Impl& job = *impl_;
    // Errors of the grading step surface here, on the thread that calls Finish, before anything is
    // written to the record.
    if (job.error) std::rethrow_exception(job.error);
    RegistrationState& rs = ws.regState;
    RegistrationTables& t = ws.reg;
    TFrameRecord& rec = t.FrameRecords[static_cast<size_t>(job.frame)];
    // The plot and the frame's quality go to this frame, whatever frame is being shifted.
    const int current = rs.CurrentFrame;
    // The functions called below work on the current frame, which may already be a later one; it
    // is set back at the end.
    rs.CurrentFrame = job.frame;
    // Into the blocks in point order: block 0 first, then the shift the drift rule left, then block k.
    for (PointResult& r : job.results) {
        if (!r.stored) continue;
        if (r.grade.error) std::rethrow_exception(r.grade.error);
        TAPBlock& b0 = rec.Blocks[0];
        b0.ShiftX = b0.AlignShiftX = r.sx;
        b0.ShiftY = b0.AlignShiftY = r.sy;
        b0.Difference = static_cast<float>(r.grade.diff.D);
        b0.IntensityWeight = 1.0f / r.grade.diff.um;
        b0.PixelCount = r.grade.diff.count;
        rec.AlignDifference = b0.Difference;
        // A point that was not correlated takes point 1's peak, which this loop has already stored
        // because point 1 comes first.
        b0.CorrelationPeak = r.correlate ? r.peak.value : rec.Blocks[1].CorrelationPeak;
        float q = rs.QualFiltered ? static_cast<float>(r.grade.quality) : bandQuality(ws, r.grade);
        b0.Quality = q;
        if (r.k == 1) {
            // Point 1 grades the frame and shows its spectrum.
            if (!rs.QualFiltered) {
                rs.fft.RadialSpectrum = r.grade.spectrum;
                rs.fft.RadialSpectrumMax = r.grade.spectrumMax;
            }
            PlotFrameQuality(ws, true);
        }
        // These cuts come after the plot call. A box partly outside keeps a hundredth, so 250
        // becomes 2.5, and a dropped frame ends at 0 whatever it had.
        if (r.grade.partlyOutside) b0.Quality = 0.01f * b0.Quality;
        if (rec.Dropped) b0.Quality = 0.0f;

        TAPBlock& bk = rec.Blocks[static_cast<size_t>(r.k)];
        // The grade belongs to the shift the point itself measured; only the shift stored with it
        // is replaced by point 1's.
        if (r.held) {
            b0.ShiftX = rec.Blocks[1].ShiftX;
            b0.ShiftY = rec.Blocks[1].ShiftY;
        }
        bk.ShiftX = b0.ShiftX;
        bk.ShiftY = b0.ShiftY;
        bk.SubX = b0.SubX;
        bk.SubY = b0.SubY;
        bk.Quality = b0.Quality;
        bk.CorrelationPeak = b0.CorrelationPeak;
        bk.IntensityWeight = b0.IntensityWeight;
        bk.Difference = b0.Difference;
        bk.PixelCount = b0.PixelCount;
        bk.AlignShiftX = b0.ShiftX;
        bk.AlignShiftY = b0.ShiftY;
        // This table counts points from 0, hence k - 1. A quality that is not above 0 is stored as
        // 0.
        t.APFrameQuality[static_cast<size_t>(r.k - 1)] = b0.Quality > 0 ? b0.Quality : 0.0f;
    }
    // Block 0 is the frame's own shift and grade, which the stacking, the ranking and the
    // shift extents read: point 1's, whatever point was aligned last.
    if (job.results[0].stored) {
        rec.Blocks[0] = rec.Blocks[1];
        rec.AlignDifference = rec.Blocks[0].Difference;
    }
    rs.CurrentFrame = current;
}

// The whole sequence for one frame while its picture stays in the workspace, so neither Hold nor
// GiveBack is needed.
void AlignFrameAtPoints(Workspace& ws) {
    PointFrameJob job;
    if (!job.Shift(ws)) return;
    job.GradeInParallel(ws);
    job.Finish(ws);
}

// ---- The run ----

void StoreReferenceData(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    RegistrationTables& t = ws.reg;
    // While points are edited APCount is one more than the number placed, so 4 means three points.
    // This must therefore run before SetupReferenceAlignboxes lowers the count.
    const int points = std::min(t.APCount - 1, APSlots - 1);
    ws.host.SetProgress(0, std::max(points, 1));
    ws.host.SetStatusText(3, "Storing Reference Data");
    if (points < 1) return;
    auto& preview = ws.ui.source.PreviewSlider;
    preview.SetPosition(rs.AlignImage);
    // Brings up the reference frame before the loop, since all spectra are taken from it.
    ChangePreviewSlider(ws);
    for (int k = 1; k <= points; ++k) {
        ws.host.SetProgress(k, points);
        ws.host.SetStatusText(3, "Storing Reference Data AP:" + std::to_string(k));
        t.RankingSorted = false;
        const int n = std::min(APBoxSizeOf(std::clamp(t.APSizeIndex[static_cast<size_t>(k)], 0, 4)), 512);
        // The tables and the mask are rebuilt only when the size changes, so neighbouring points
        // of one size share them.
        if (rs.fft.FFTSize != n) {
            SetFFTSize(ws, n);
            BuildFFTFilterMask(ws);
        }
        // The reference calculation knows a single box, so each point in turn is made the main
        // box: centre, corner, padding and tracking are all set before the call.
        rs.AlignCentreX = t.APPositions[static_cast<size_t>(k)].X;
        rs.AlignCentreY = t.APPositions[static_cast<size_t>(k)].Y;
        TAPTrackState& st = t.APTrackStates[static_cast<size_t>(k)];
        // Tracking and the reference peak start anew; a peak left from an earlier run would
        // trigger the lock-loss question on the first frame.
        st = TAPTrackState{};
        st.Size = n;
        rs.TrackOffsetX = rs.TrackOffsetY = rs.TrackStepX = rs.TrackStepY = 0;
        rs.ReferencePeak = 0;
        rs.AlignBoxLeft = rs.AlignCentreX - n / 2;
        rs.AlignBoxTop = rs.AlignCentreY - n / 2;
        t.CurrentZeroPadding = t.APZeroPadding[static_cast<size_t>(k)];
        CalculateReferenceFFT(ws);
        st.RefMax = rs.ReferenceBoxMax;
        st.RefMean = rs.ReferenceBoxMean;
        TAPReferenceSpectrum& ref = t.APReferenceImages[static_cast<size_t>(k)];
        // Copied out at once because the next point's calculation reuses the same shared arrays.
        ref.Re = rs.OptRefPatch;
        ref.Im = rs.RefSpectrumIm;
    }
}

void SetupReferenceAlignboxes(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    RegistrationTables& t = ws.reg;
    auto& a = ws.ui.align;
    auto& pages = ws.ui.pages;
    // AutoProcess is off for the run (the limit step runs once, at the end).
    auto& autoItem = ws.ui.settings.AutoProcess;
    const bool autoProcess = autoItem.Checked();
    // Sets the menu item back even when an exception leaves the function. The normal path restores
    // it earlier, because the limit step at the end depends on it.
    struct RestoreItem {
        form::MenuItem& item;
        bool value;
        ~RestoreItem() { item.SetChecked(value); }
    } restoreAuto{autoItem, autoProcess};
    autoItem.SetChecked(false);
    if (ws.CancelRequested) {
        pages.MultiAlign_Panel.SetVisible(false);
        a.AlignButton.SetEnabled(true);
        a.ScanFramesbutton.SetEnabled(true);
        ws.stack.MultiAlignReady = true;
    }
    a.ScanFramesbutton.SetEnabled(true);
    form::PlaceStageMarker(ws.ui.settings.Showbuttonp1, a.AlignButton);
    ws.AligningFrames = false;

    // Comes before APCount is lowered, since it derives the number of points from the editing
    // count.
    StoreReferenceData(ws);
    ws.WorkStage = 3;
    ChangePreviewSlider(ws);
    ws.ui.source.PreviewSlider.SetPosition(ws.regState.AlignImage);

    if (t.APCount > 1) {
        const int points = std::min(t.APCount - 1, APSlots - 1);
        // From here on APCount is the true number of points, as the alignment expects, and the
        // records get a block for each.
        t.APCount = points;
        ResizeFrameBlocks(t, points);
        ws.host.SetStatusText(3, "Set up reference alignboxes");
        std::vector<std::string> items;
        auto& thumbs = ar.ImageList1;
        thumbs.clear();
        for (int k = 1; k <= points; ++k) {
            items.push_back("Point " + std::to_string(k));
            t.APEnabled[static_cast<size_t>(k)] = true;
            const APPoint& at = t.APPositions[static_cast<size_t>(k)];
            thumbs.push_back(PointThumbnail(ws.Loaded_Image.Picture, at.X, at.Y));
        }
        auto& list = ws.ui.stack.Alignmentpointlist;
        list.SetItems(std::move(items));
        list.SetCheckedList(std::vector<bool>(static_cast<size_t>(points), true));
        a.Zoom_Image.Picture = thumbs.front();
        a.Zoom_Image.PictureChanged();
        const int tempFrame = ws.ui.source.PreviewSlider.Position();
        pages.Aligned_Panel.SetCaption("Master alignmentpoint");
        ws.regState.FeatureSelected = false;
        pages.MultiAlign_Panel.SetVisible(false);
        pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
        ws.host.SetStatusText(4, "");
        pages.FFTSPectrum_Panel.SetVisible(false);
        t.GraphAPIndex = 1;

        // Tested twice: a cancel from before the run skips it, and one during the run takes the
        // branch below.
        if (!ws.CancelRequested) Alignallframes(ws);
        if (ws.CancelRequested) {
            // The points stay: through the scratch file, which goes again.
            pages.MultiAlign_Panel.SetVisible(true);
            a.ScanFramesbutton.SetEnabled(true);
            ws.ui.source.PreviewSlider.SetPosition(ar.RefFrame);
            KeepPointsAfterCancel(ws, tempFrame);
            ws.ProgStatus = 1;
        } else {
            pages.Aligned_Panel.SetVisible(false);
            auto& recs = t.FrameRecords;
            const int last = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(recs.size()) - 1);
            if (ar.RefFrame >= 0 && ar.RefFrame < static_cast<int>(recs.size())) {
                // Taken before the loop changes any peak. The peaks become differences from the
                // reference frame: 0.7 against 0.9 gives -0.2, and the reference itself gets 0.
                const float refPeak = recs[static_cast<size_t>(ar.RefFrame)].FramePeak;
                for (int i = 0; i <= last; ++i)
                    if (i != ar.RefFrame) recs[static_cast<size_t>(i)].FramePeak -= refPeak;
                recs[static_cast<size_t>(ar.RefFrame)].FramePeak = 0;
            }
            DrawQualityGraphs(ws, 1);
            form::PlaceStageMarker(ws.ui.settings.Showbuttonp1, ws.ui.stack.SetLimitButton);
        }
    }
    // The main box's size again (the references left the last point's); a feature click
    // makes the main box's reference anew.
    const int boxSize = APBoxSizeOf(std::clamp(a.FFT_Group.ItemIndex(), 0, 4));
    if (ws.regState.fft.FFTSize != boxSize) {
        SetFFTSize(ws, boxSize);
        BuildFFTFilterMask(ws);
    }
    autoItem.SetChecked(autoProcess);
    ws.host.SetProgress(0, 1);
    // Pending events run here, so a cancel that arrives now is still seen by the test below.
    ws.host.ProcessMessages();
    if (ws.ui.settings.AutoProcess.Checked() && !ws.CancelRequested) Setlimit(ws);
    ws.CancelRequested = false;
}

void Multialignsetup(Workspace& ws) {
    namespace fs = std::filesystem;
    ws.CancelRequested = false;
    ws.host.SetStatusText(4, "");
    ws.stack.MultiQuantityMode = ws.ui.stack.MultiAlign.ItemIndex() == 1;
    ws.ui.stack.OptimizeandStackButton.SetEnabled(false);
    ws.ui.stack.Optimizebutton.SetEnabled(false);
    ws.stack.MultiAlignReady = false;
    ws.ProgStatus = 1;
    ws.ui.align.Multi.SetChecked(true);
    ws.stack.MultiPointMode = true;
    // A count of 1 means that no point is placed yet; the next one goes into slot 1.
    ws.reg.APCount = 1;
    ws.alignRun.PointMarks.clear();
    ResetPointsTable(ws);
    std::error_code ec;
    // Points kept in the scratch file come before a points file named after the stack. The
    // error_code form treats a path that cannot be checked as not there, without throwing.
    if (fs::exists(TempPointsPath(ws), ec)) {
        RestoreTempAlignpoints(ws);
    } else {
        // The points file named after the stack, when there is one.
        const std::string stem = fs::path(ws.ui.settings.StackSaveDialog.FileName).stem().string();
        if (!stem.empty() && fs::exists(fs::path(ws.alignRun.PointsFolder) / (stem + ".OAP"), ec)) LOADOAP(ws, stem + ".OAP");
    }
    ws.ui.align.Manualalignbox.SetChecked(false);
    ws.alignRun.ManualAlignActive = false;
    ws.work.AwaitingFeatureClick = false;
    ws.regState.FeatureSelected = false;
    ws.reg.RankingSorted = false;
    showPreviewAPs(ws, ws.reg.APCount - 1);
    if (ws.ui.points.Alignmentzones.Checked() && ws.reg.APCount > 1) DrawPointZones(ws);
    // In batch mode nobody confirms the points, so the setup counts as ready at once.
    if (ws.BatchModeFlag) ws.stack.MultiAlignReady = true;
}

void Change_alignmethod(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    auto& method = ws.ui.align.Alignmethod;
    auto& pages = ws.ui.pages;
    const int index = method.ItemIndex();
    ar.AlignMethodIndex = index;
    ws.ProgStatus = 1;
    ws.work.AwaitingFeatureClick = false;
    if (index != 1) ar.PointMarks.clear();
    // Without a source only the method index, the marks and the panel change; everything inside
    // needs a loaded frame.
    if (ws.src.SourceLoaded) {
        const bool multi = ws.ui.align.Indirect_Alignmethod.ItemIndex() == 1;
        ws.ui.stack.Derotate.SetEnabled(multi);
        if (index == 0) {
            if (pages.MultiAlign_Panel.Visible()) {
                // The points are written to the scratch file before APCount falls back to 1 below,
                // so Multialignsetup can bring them back when the user returns to this method.
                ws.regState.AlignCentreX = ar.SavedAlignCentre.X;
                ws.regState.AlignCentreY = ar.SavedAlignCentre.Y;
                StoreTempAlignpoints(ws);
                pages.MultiAlign_Panel.SetVisible(false);
            }
            ar.AlignMethodIndex = 0;
            ws.ui.stack.Optimizebutton.SetEnabled(true);
            ws.regState.RecalcReference = false;
            ws.reg.APCount = 1;
            ws.stack.MultiPointMode = false;
            ws.ui.align.Multi.SetChecked(false);
            ChangePreviewSlider(ws);
        } else if (index == 1) {
            pages.MultiAlign_Panel.SetVisible(true);
            Multialignsetup(ws);
        } else if (index == 2) {
            auto& unfiltered = ws.ui.source.Unfiltered_Reference_Image;
            // This method aligns nothing: the shown frame becomes the reference, every frame gets
            // a zero shift in block 0, and the user goes straight on to the limit.
            CopyBitmap(ws.Loaded_Image.Picture, unfiltered.Picture);
            unfiltered.PictureChanged();
            if (pages.MultiAlign_Panel.Visible()) StoreTempAlignpoints(ws);
            auto& recs = ws.reg.FrameRecords;
            const int last = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(recs.size()) - 1);
            for (int i = 0; i <= last; ++i) recs[static_cast<size_t>(i)].Blocks[0].ShiftX = recs[static_cast<size_t>(i)].Blocks[0].ShiftY = 0;
            ws.ui.stack.SetLimitButton.SetEnabled(true);
            form::PlaceStageMarker(ws.ui.settings.Showbuttonp1, ws.ui.stack.SetLimitButton);
            auto& preview = ws.ui.source.PreviewSlider;
            preview.SetPosition(preview.Max());
            ws.ui.stack.StackSlider.SetPosition(preview.Position());
            ws.ui.stack.Optimizebutton.SetEnabled(false);
            ws.ui.source.Showgraphpointer.SetVisible(true);
            ws.ui.stack.Statisticalstackbutton.SetEnabled(true);
        }
    }
    pages.MultiAlign_Panel.SetVisible(index == 1 || index == 3);
}

void Indirect_AlignmethodClick(Workspace& ws) {
    auto& a = ws.ui.align;
    const int index = a.Indirect_Alignmethod.ItemIndex();
    a.Alignmethod.SetItemIndex(index);
    a.Manualalignbox.SetEnabled(index == 0);
    if (index == 0) a.ScanFramesbutton.SetEnabled(true);
    // Reads the state set just above, so a disabled manual box never stays ticked.
    if (!a.Manualalignbox.Enabled()) a.Manualalignbox.SetChecked(false);
    if (index != 0) a.GravityCentre.SetChecked(false);
}

void Scan_Frames(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    ar.ShiftExtentsPending = true;
    const int method = ws.ui.align.Alignmethod.ItemIndex();
    // Above 2 means more than one placed point. The scan then runs with the count at 2, which is
    // point 1 alone, to find how far the frames drift.
    const bool points = (method == 1 || method == 3) && ws.reg.APCount > 2;
    const int editing = ws.reg.APCount;
    if (points) ws.reg.APCount = 2;
    AlignAll(ws);
    // The other points are still in the table: the next run aligns them all.
    if (points && ws.stack.MultiPointMode) ws.reg.APCount = editing;
    ar.ShiftExtentsPending = false;
    ws.ui.source.PreviewSlider.SetPosition(0);
    ChangePreviewSlider(ws);
    // A cancelled or empty scan may leave no ranking, and the best frame then stays as it was.
    if (!ws.reg.Ranking.empty()) ws.browse.BestFrame = ws.reg.Ranking[0].Frame;
}

void DrawSubPixelPlot(Workspace& ws) {
    int b = static_cast<int>(Round(ws.ui.stack.SpTBXSpinEditItem1.Value()));
    // Point 1's result is also the frame's own, so both choices show block 0.
    if (b == 1) b = 0;
    const int last = ws.ui.source.PreviewSlider.Max();
    std::vector<std::pair<float, float>> offsets;
    const auto& ranking = ws.reg.Ranking;
    const auto& recs = ws.reg.FrameRecords;
    // The slider's maximum can exceed the ranking, so the shorter one ends the loop.
    const int top = std::min<int>(ws.ui.stack.StackSlider.Max(), static_cast<int>(ranking.size()) - 1);
    for (int r = 0; r <= top; ++r) {
        const int f = ranking[static_cast<size_t>(r)].Frame;
        // The last frame counts too.
        if (f < 0 || f > last || f >= static_cast<int>(recs.size()) || b > ws.reg.APCount) continue;
        // A record may have fewer blocks than the chosen point needs; such a frame is left out of
        // the plot.
        if (b < 0 || b >= static_cast<int>(recs[static_cast<size_t>(f)].Blocks.size())) continue;
        const TAPBlock& blk = recs[static_cast<size_t>(f)].Blocks[static_cast<size_t>(b)];
        offsets.emplace_back(blk.SubX, blk.SubY);
    }
    SubPixelPlot plot = PlotSubPixelOffsets(offsets);
    auto& view = ws.ui.stack.SubPixImage;
    view.Picture = std::move(plot.Picture);
    // Each quadrant's count in its corner.
    constexpr std::array<std::pair<int, int>, 4> corners{{{5, 10}, {5, 180}, {175, 10}, {175, 180}}};
    view.Texts.clear();
    // The corners follow the order of the counts: left top, left bottom, right top, right bottom.
    for (size_t q = 0; q < corners.size(); ++q)
        view.Texts.push_back({corners[q].first, corners[q].second, std::to_string(plot.Counts[q])});
    ws.alignRun.SubPixelCounts = plot.Counts;
    view.PictureChanged();
}

void DrawSubPixelPlotWhenShown(Workspace& ws) {
    if (ws.ui.stack.SubPixel_Panel.Visible()) DrawSubPixelPlot(ws);
}

void ConnectPointRunHandlers(Workspace& ws) {
    // The handlers keep this plain pointer, so the workspace must stay at its address for as long
    // as they can be called.
    Workspace* w = &ws;
    ws.alignRun.AlignFrameMultiPoint = [w] { AlignFrameAtPoints(*w); };
    ws.alignRun.SetupReferenceAlignboxes = [w] { SetupReferenceAlignboxes(*w); };
    ws.ui.align.Alignmethod.OnClick.connect([w] { Change_alignmethod(*w); });
    ws.ui.align.Indirect_Alignmethod.OnClick.connect([w] { Indirect_AlignmethodClick(*w); });
    ws.ui.align.ScanFramesbutton.OnClick.connect([w] { Scan_Frames(*w); });
    ws.ui.stack.SpTBXSpinEditItem1.OnChange.connect([w] { DrawSubPixelPlot(*w); });
}

}  // namespace orbelune
