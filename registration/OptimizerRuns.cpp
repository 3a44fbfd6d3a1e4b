/*
 * Refines the shifts of ranked frames against a reference by repeated passes, and can then go on
 * to stacking. A click handler or the stacking run picks a driver, the driver copies the
 * alignment's shifts into block 0 of the frame records, and a pass loads each frame whose gain is
 * above the threshold and searches its box or its points. The pass leaves its result in the
 * workspace's MeanDifference, and the drivers compare that with the previous value to decide on
 * another pass. In a resampled run the searched shifts are stored in enlarged pixels, so flags in
 * the run state tell whether they still have to be scaled. Several alignment points are handled
 * either by one full driver run per point or by passes that search all points of a frame together.
 */
#include "registration/OptimizerRuns.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "platform/WorkerPool.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/Optimizer.h"
#include "registration/OptimizerDisplay.h"
#include "registration/PointRun.h"
#include "registration/Reference.h"
#include "registration/Stacking.h"
#include "registration/resample.h"
#include "sources/FrameBrowser.h"
#include "sources/InterlaceFields.h"
#include "sources/LoadFrame.h"

namespace orbelune {

namespace {

constexpr int OptimizePage = 1, StackPage = 2, WaveletPage = 3;
constexpr int V5RunCap = 20;

std::string trimmed(const std::string& s) {
    // Blanks alone are stripped, not tabs or line ends. A string of nothing but blanks gives an
    // empty one, which also keeps the second search below from failing.
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string fixed(double v, int decimals) {
    char b[64];
    // The buffer cuts a longer text at 63 characters. Even 1.5e38 with three decimals needs just
    // 43.
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// The last ranking position a run goes to.
int lastPosition(const Workspace& ws) {
    // An empty ranking gives -1, so the loops over positions 0..last do not run at all. The
    // slider's maximum can hold a run to fewer frames than are ranked.
    return std::min(ws.ui.source.AlignSlider.Max(), static_cast<int>(ws.reg.Ranking.size()) - 1);
}

// The record of ranking position p, or null.
TFrameRecord* rankedRecord(Workspace& ws, int p) {
    if (p < 0 || p >= static_cast<int>(ws.reg.Ranking.size())) return nullptr;
    const int f = ws.reg.Ranking[static_cast<size_t>(p)].Frame;
    // The ranking and the records are separate tables, so the frame number is checked too. Callers
    // skip a null record and go on with the next position.
    if (f < 0 || f >= static_cast<int>(ws.reg.FrameRecords.size())) return nullptr;
    return &ws.reg.FrameRecords[static_cast<size_t>(f)];
}

void selectPage(Workspace& ws, int page) {
    ws.ui.main.Tab_pages.SetItemIndex(page);
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
}

// Sum of block 0's differences over the ranked positions, / 1000.
double rankedMeanDifference(Workspace& ws) {
    // The divisor is a constant and not the frame count, so two results compare only when they
    // cover the same positions. Excluded frames are summed as well.
    double sum = 0;
    for (int p = 0; p <= lastPosition(ws); ++p)
        if (const TFrameRecord* r = rankedRecord(ws, p)) sum += r->Blocks[0].Difference;
    return sum / 1000.0;
}

// The drivers' start: block 0 from the alignment, the improvement at 90. Returns the sum
// of the differences and their largest.
struct ResetSums {
    double sum = 0, largest = 0;
};
ResetSums resetFromAlignment(Workspace& ws, bool notMeasured) {
    ResetSums s;
    // The shifts below come from the alignment and are in frame pixels. Without this flag a
    // resampled search after the first pass would take them as already enlarged and look in the
    // wrong place.
    ws.alignRun.OptimizerShiftsInFramePixels = true;
    for (int p = 0; p <= lastPosition(ws); ++p) {
        TFrameRecord* r = rankedRecord(ws, p);
        if (!r) continue;
        TAPBlock& b = r->Blocks[0];
        // The stored difference is the value a search has to beat. Where the alignment's figure
        // cannot be compared with the coming search, the reset value stands in for it.
        b.Difference = notMeasured ? DifferenceReset : r->AlignDifference;
        s.largest = std::max(s.largest, static_cast<double>(b.Difference));
        s.sum += b.Difference;
        // A pass searches the frames whose gain lies above its threshold, so 90 marks the frame as
        // due for work under a threshold below that.
        r->OptimizerGain = 90.0f;
        b.ShiftX = b.AlignShiftX;
        b.ShiftY = b.AlignShiftY;
    }
    return s;
}

// After a new reference: nothing is measured and every ranked frame is worked on again.
void restartRecords(Workspace& ws, bool everyBlock) {
    for (int p = 0; p <= lastPosition(ws); ++p) {
        TFrameRecord* r = rankedRecord(ws, p);
        if (!r) continue;
        // Block 0 is reset in either case; the blocks of the points follow only for a pass that
        // searches them together. The shifts stay, so the search resumes from where the frames
        // were last placed.
        const size_t blocks = everyBlock ? r->Blocks.size() : 1;
        for (size_t k = 0; k < blocks; ++k) r->Blocks[k].Difference = DifferenceReset;
        r->OptimizerGain = 100.0f;
    }
}

void settleNoMore(Workspace& ws) {
    // A gain of 100 lies above a threshold below 100, so the next pass searches the ranked frames
    // again, apart from excluded ones. Differences and shifts are kept, unlike in restartRecords.
    for (int p = 0; p <= lastPosition(ws); ++p)
        if (TFrameRecord* r = rankedRecord(ws, p)) r->OptimizerGain = 100.0f;
}

// The reference again from the unfiltered one through the pre-filters.
void refreshFilteredReference(Workspace& ws) {
    const Bitmap24& unfiltered = ws.ui.source.Unfiltered_Reference_Image.Picture;
    if (unfiltered.empty()) return;
    // Loaded_Image serves as the work space of the pre-filters, so the frame it held is lost. Call
    // this before a frame is loaded for searching, not between the load and the search.
    ws.Loaded_Image.Picture = unfiltered;
    if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
}

const TResampleFilter& chosenFilter(const Workspace& ws) {
    // The choices of the box start at the fourth entry of the filter table. No selection (-1)
    // counts as the first choice.
    return ResampleFilters[static_cast<size_t>(3 + std::max(0, ws.ui.stack.ResampleMethod.ItemIndex()))];
}

int boxSize(const Workspace& ws) {
    // A point flow sets its own box size while it works on a point; 0 means none is set and the
    // size of the alignment's transform holds.
    return ws.alignRun.OptimizerBoxSize > 0 ? ws.alignRun.OptimizerBoxSize : ws.regState.fft.FFTSize;
}

// The enlargement factor of a resampled search, 0 when the search works in frame pixels.
double searchFactor(const Workspace& ws) {
    return ws.ui.stack.Resampled.Checked() ? static_cast<double>(ws.stack.ResampleFactor) : 0.0;
}

int enlarged(double v, double f) { return static_cast<int>(Round(v * f)); }

// An image enlarged as a whole to Round(side x f) - 1 on each side.
void enlargeImage(const Workspace& ws, const Bitmap24& src, Bitmap24& big, double f) {
    // A 640 pixel side at factor 1.5 becomes 960 - 1 = 959. beginSearch computes the working size
    // by the same formula, and the two must stay equal or the patch cut would use bounds that do
    // not fit the image.
    big.setSize(std::max(0, enlarged(src.width(), f) - 1), std::max(0, enlarged(src.height(), f) - 1));
    const TResampleFilter& filter = chosenFilter(ws);
    if (!src.empty() && !big.empty()) Stretch(src, big, filter.Filter, filter.Width);
}

// A resampled run's start: the filtered reference enlarged.
void enlargeReference(Workspace& ws, double f) {
    enlargeImage(ws, ws.regState.Filtered_Reference_Image, ws.regState.Reference_ResampledImage, f);
}

// The patch display: the reference box at the left (enlarged in a resampled search), white
// around it.
void showReferenceBox(Workspace& ws) {
    const double f = searchFactor(ws);
    // The box is n + 1 pixels wide at the left, and the width of 2n + 20 leaves room for the
    // frame's patch that ShowFramePatch later draws beside it.
    const int n = f > 0 ? enlarged(boxSize(ws), f) : boxSize(ws);
    const Bitmap24& ref = f > 0 ? ws.regState.Reference_ResampledImage : ws.regState.Filtered_Reference_Image;
    const int cx = f > 0 ? enlarged(ws.regState.AlignCentreX, f) : ws.regState.AlignCentreX;
    const int cy = f > 0 ? enlarged(ws.regState.AlignCentreY, f) : ws.regState.AlignCentreY;
    auto& view = ws.ui.source.Align_Image;
    view.SetVisible(true);
    WhiteDisplay(view, 2 * n + 20, n + 70);
    CopySquare(ref, cx - n / 2, cy - n / 2, n + 1, view.Picture, 0, 0);
    view.PictureChanged();
}

// Loads the frame of ranking position p, whether or not the slider moves.
void loadRankedFrame(Workspace& ws, int p) {
    auto& slider = ws.ui.source.AlignSlider;
    const int before = slider.Position();
    slider.SetPosition(p);
    // When the slider really moved and has a handler, that handler does the load. Otherwise, as
    // for position 0 with the slider already there, the load is called directly, or the search
    // would run on the previous image.
    if (slider.Position() == before || !slider.OnChange.connected()) AlignSliderChange(ws);
}

// The frames a pass will search, decoded ahead on workers in ranking order: those not left
// out whose gain is above the threshold as the pass starts (a pass changes the gain of the
// frame it searches only). Each is installed as loadRankedFrame leaves the workspace; a
// position not foreseen loads as before.
class RankedFramesAhead {
public:
    RankedFramesAhead(FramePrefetch::Decoder decode, std::vector<int> positions, const std::vector<int>& frames,
                      int depth, int threads)
        : positions_(std::move(positions)), pool_(threads), ahead_(pool_, std::move(decode), frames, depth) {}

    // Null where the frames cannot be read ahead as the load reads them, or there is
    // nothing to gain.
    static std::unique_ptr<RankedFramesAhead> For(Workspace& ws, int last, double threshold) {
        // The positions are gathered in ascending order together with their frames, so entry i of
        // one list belongs to entry i of the other. Load relies on that order for its binary
        // search.
        if (!ws.src.IndexedSource) return nullptr;
        std::vector<int> positions, frames;
        int largest = -1;
        for (int p = 0; p <= last; ++p) {
            const TFrameRecord* r = rankedRecord(ws, p);
            if (!r || r->Excluded || r->OptimizerGain <= threshold) continue;
            positions.push_back(p);
            frames.push_back(ws.reg.Ranking[static_cast<size_t>(p)].Frame);
            largest = std::max(largest, frames.back());
        }
        // With a single frame there is nothing to decode ahead. The largest frame number goes into
        // the test so that it covers the last frame needed.
        if (frames.size() < 2 || !FramesDecodeApart(ws, largest)) return nullptr;
        FramePrefetch::Decoder decode = FrameDecoderFor(ws);
        if (!decode) return nullptr;
        const int threads = std::min(WorkerPool::DefaultWorkers(), 4);
        return std::make_unique<RankedFramesAhead>(std::move(decode), std::move(positions), frames,
                                                   ReadAheadDepth(ws, threads), threads);
    }

    // The frame of ranking position p loaded as loadRankedFrame loads it.
    void Load(Workspace& ws, int p) {
        // The search starts at the first position not yet taken, so a position asked for twice is
        // not found again and is loaded the ordinary way.
        const auto from = positions_.begin() + static_cast<std::ptrdiff_t>(taken_);
        const auto at = std::lower_bound(from, positions_.end(), p);
        if (at == positions_.end() || *at != p) {
            loadRankedFrame(ws, p);
            return;
        }
        // Frames come out of the prefetch strictly in order, so skipped ones have to be drawn and
        // released first. With positions 0, 2, 5 and a call for 5 after 0, the frame of position 2
        // is dropped and the next one is the right one.
        for (; positions_[taken_] != p; ++taken_) {
            ahead_.Next();
            ahead_.Release();
        }
        ++taken_;
        PrefetchedFrame& f = ahead_.Next();
        // The guard releases the frame after it has been installed and also when installing
        // throws, so the prefetch gets its slot back either way.
        struct Released {
            FramePrefetch& ahead;
            ~Released() { ahead.Release(); }
        } released{ahead_};
        moveSliderAlone(ws.ui.source.AlignSlider, p);
        AlignSliderChangeWith(ws, f);
    }

private:
    // The slider at p without its handler, whose load the frame read ahead stands for.
    static void moveSliderAlone(form::TrackBar& slider, int p) {
        // The handler is taken out of the slider before it moves and put back by the destructor,
        // even after an exception. Otherwise the move would load the same frame a second time.
        struct Handlers {
            form::TrackBar& slider;
            form::Event kept;
            ~Handlers() { slider.OnChange = std::move(kept); }
        } handlers{slider, std::exchange(slider.OnChange, form::Event{})};
        slider.SetPosition(p);
    }

    std::vector<int> positions_;
    size_t taken_ = 0;
    // The pool is declared before the prefetch that runs on it: members are built in this order
    // and destroyed in reverse, so the prefetch is gone before its workers are.
    WorkerPool pool_;
    FramePrefetch ahead_;
};

// Stacking after the optimizer, then the wavelet page when asked. False when cancelled.
bool stackAfterOptimizing(Workspace& ws, bool stack) {
    auto& st = ws.ui.stack;
    st.StackSlider.SetPosition(st.StackSlider.Tag);
    selectPage(ws, StackPage);
    ws.host.SetProgress(0, 1);
    // Not asked to stack counts as success. Further down, a cancelled stacking returns before the
    // tile is placed, so the view stays where it was.
    if (!stack) return true;
    Stacking(ws);
    if (ws.CancelRequested) return false;
    PlaceTileAfterStacking(ws);
    ws.LayersDirty = true;
    if (st.Stack_to_wavelet.Checked()) selectPage(ws, WaveletPage);
    return true;
}

// Holds Page2TabsLeft disabled for a driver; it is enabled on every way out.
class LeftTabsHeld {
public:
    explicit LeftTabsHeld(Workspace& ws) : tabs_(ws.ui.main.Page2TabsLeft) { tabs_.SetEnabled(false); }
    ~LeftTabsHeld() { tabs_.SetEnabled(true); }
    LeftTabsHeld(const LeftTabsHeld&) = delete;
    LeftTabsHeld& operator=(const LeftTabsHeld&) = delete;

private:
    form::TabControl& tabs_;
};

}  // namespace

void PlaceTileAfterStacking(Workspace& ws) {
    const auto& st = ws.ui.stack;
    int cx = ws.regState.AlignCentreX, cy = ws.regState.AlignCentreY;
    // The box centre is moved into the pixels of the stacked result. A centre of 300 becomes 450
    // with resampling at 1.5, and 600 with drizzling, which is tested last and starts again from
    // the unscaled centre.
    if (st.Resampled.Checked()) {
        cx = static_cast<int>(Round(st.ResampleSpin.Value() * cx));
        cy = static_cast<int>(Round(st.ResampleSpin.Value() * cy));
    }
    if (st.Drizzling.Checked()) {
        cx = 2 * ws.regState.AlignCentreX;
        cy = 2 * ws.regState.AlignCentreY;
    }
    ws.stack.StackCentreX = cx;
    ws.stack.StackCentreY = cy;
    WorkState& w = ws.work;
    // The tile is centred on the box separately for each direction, and just where the image
    // exceeds the given size. A smaller image keeps its present offset.
    if (ws.src.ImageWidth > 817) w.TileOffsetX1 = cx - w.TileWidth / 2;
    if (ws.src.ImageHeight > 625) w.TileOffsetY1 = cy - w.TileHeight / 2;
}

std::string OptimizerCaptionNumber(double v) { return fixed(v, 3); }

namespace {

// R before the cut to 25.
int fullSearchRadius(const Workspace& ws) {
    // The fast search reports the largest radius whatever the search area says. Both callers apply
    // the cut to 25 themselves, after scaling where the search is resampled.
    const auto& set = ws.ui.settings;
    return set.FastOptim.Checked() ? OptimizerMaxRadius : static_cast<int>(Round(set.SearchArea.Value()));
}

// What a box search reads of the settings, gathered on the calling thread; the box itself
// (centre, shift, half-size, radius) is filled in per box.
struct BoxSearch {
    PatchCutOptions cut;
    OptimizerSearchOptions search;
};

BoxSearch boxSearchSettings(const Workspace& ws, bool point) {
    const auto& set = ws.ui.settings;
    BoxSearch s;
    PatchCutOptions& cut = s.cut;
    cut.Width = ws.src.ImageWidth;
    cut.Height = ws.src.ImageHeight;
    cut.Colour = ws.ui.source.Colourstack.Checked();
    cut.Weights = ws.regState.LuminanceWeights;
    // A null pointer means no dark frame. The pointer refers to the workspace's own plane, so that
    // plane must not be replaced while searches are running.
    cut.Dark = set.UseDarkframe.Checked() && !ws.DarkPlanes[1].empty() ? &ws.DarkPlanes[1] : nullptr;
    cut.SubtractBias = ws.ui.align.Blurbox.Checked();
    cut.Bias = static_cast<int>(Round(ws.ui.align.Bias.Value()));
    cut.Method = set.Differencemethodbox.ItemIndex();
    OptimizerSearchOptions& o = s.search;
    o.Method = cut.Method;
    o.Diamond = set.FastOptim.Checked();
    o.PointSearch = point;
    // A point search of field 0 with the diamond method uses this gain epsilon; the other
    // combinations keep the default of 1e-5.
    if (point && o.Diamond && set.interlaced.Checked() && ws.regState.InterlaceField == 0) o.GainEpsilon = 1e-4;
    return s;
}

struct BoxOutcome {
    int filled = 0;          // the patch cells filled
    bool accepted = false;   // the gain below is the record's new OptimizerGain
    float gain = 0;
};

// One box search on plain data: the patches around (cx, cy) at the target's shift, the
// search on the target, the sub-pixel offsets into block0. Patches and surface are its own,
// so searches of several boxes may run at once.
BoxOutcome searchOneBox(BoxSearch s, int cx, int cy, int n, int h, int radius, TAPBlock& target, TAPBlock& block0,
                        const Bitmap24& reference, const Bitmap24& frame) {
    // The settings were passed by value, so filling in the box here changes this call's copy
    // alone. The caller can reuse one BoxSearch for many boxes.
    s.cut.CentreX = cx;
    s.cut.CentreY = cy;
    s.cut.ShiftX = target.ShiftX;
    s.cut.ShiftY = target.ShiftY;
    s.cut.Half = h;
    s.cut.Radius = radius;
    s.cut.BoxSize = n;
    s.search.Radius = radius;
    s.search.Half = h;
    OptimizerPatches patches;
    BoxOutcome out;
    out.filled = CutOptimizerPatches(reference, frame, s.cut, patches);
    OptimizerCostSurface surface;
    // The target and block0 may be the same object, as in a plain frame search. The cost surface
    // is dropped at the end, so what survives is in the two blocks and the outcome.
    out.accepted = OptimizeBlock(patches, s.search, target, block0, out.gain, surface).Accepted;
    return out;
}

// The frame's own preparation: the filter over the given square (or the whole image) and
// the other field's lines.
void prepareFrame(Workspace& ws, int left, int top, int side) {
    Bitmap24& loaded = ws.Loaded_Image.Picture;
    if (ws.ui.stack.Filteralignment.Checked()) {
        const bool colour = ws.ui.source.Colourstack.Checked();
        // A side of 0 asks for the whole image, which the point search needs because its boxes can
        // lie anywhere. A single box has just its square filtered in a copy, and both copies are
        // clipped at the image edges.
        if (side <= 0) {
            ApplyKernel3x3(ws.stack.FilterKernel, loaded, colour);
        } else {
            Bitmap24 part(side, side);
            CopySquare(loaded, left, top, side, part, 0, 0);
            ApplyKernel3x3(ws.stack.FilterKernel, part, colour);
            CopySquare(part, 0, 0, side, loaded, left, top);
        }
    }
    // Filling in the other field's lines overwrites the loaded frame. The pass therefore puts the
    // frame back before it searches the second field.
    if (ws.ui.settings.interlaced.Checked())
        InterpolateFieldLines(loaded, ws.regState.InterlaceField == 0 ? 1 : 2, ws.ui.settings.Interlacehoriz.Checked(),
                              ws.src.ImageWidth, ws.src.ImageHeight);
}

// The pixels a frame's search works in. Resampled: the frame enlarged as a whole into
// Loaded_ResampledImage (as the reference is, once per run: a square cut around a box and
// enlarged alone lands half a pixel off with the parity of its centre), the working size
// enlarged, and the centres, half-sizes, radius and (on the first pass) the stored shifts
// scaled by f.
struct SearchPixels {
    double f = 0;                  // 0: frame pixels
    bool enlargeShifts = false;    // the record's shifts are still in frame pixels
    const Bitmap24* reference = nullptr;
    const Bitmap24* frame = nullptr;

    // In frame pixels a value passes unchanged. At factor 1.5 a half-size of 16 becomes 24.
    int scale(int v) const { return f > 0 ? enlarged(v, f) : v; }
    // The block itself is changed, so this must run once per block and search. A shift of 4 at
    // factor 1.5 becomes 6, and a second call would make it 9.
    void toSearchShift(TAPBlock& b) const {
        if (!enlargeShifts) return;
        b.ShiftX = enlarged(b.ShiftX, f);
        b.ShiftY = enlarged(b.ShiftY, f);
    }
};

// Whether a resampled search of block 0 enlarges the stored shifts first: on the first pass,
// and after a driver has put the alignment's shifts back.
bool blockShiftsInFramePixels(const Workspace& ws) {
    return ws.alignRun.OptimizerPassCount == 0 || ws.alignRun.OptimizerShiftsInFramePixels;
}

// The search's images and scale, after the frame's own preparation. The working size stays
// enlarged until endSearch.
SearchPixels beginSearch(Workspace& ws, bool shiftsInFramePixels) {
    SearchPixels s;
    s.f = searchFactor(ws);
    s.reference = &ws.regState.Filtered_Reference_Image;
    s.frame = &ws.Loaded_Image.Picture;
    // Without resampling the frame's own images and size stand, and enlargeShifts stays false, so
    // toSearchShift does nothing.
    if (s.f <= 0) return s;
    s.enlargeShifts = shiftsInFramePixels;
    // The enlarged reference is kept for the whole pass, which makes it anew at its start. It is
    // built here just when a search runs with none prepared.
    if (ws.regState.Reference_ResampledImage.empty()) enlargeReference(ws, s.f);
    enlargeImage(ws, ws.Loaded_Image.Picture, ws.stack.Loaded_ResampledImage, s.f);
    // The size is worked out from the frame's size and not from the current working size, so a
    // second call without endSearch does not enlarge it twice.
    ws.src.ImageWidth = enlarged(ws.src.FrameWidth, s.f) - 1;
    ws.src.ImageHeight = enlarged(ws.src.FrameHeight, s.f) - 1;
    s.reference = &ws.regState.Reference_ResampledImage;
    s.frame = &ws.stack.Loaded_ResampledImage;
    return s;
}

void endSearch(Workspace& ws) {
    ws.src.ImageWidth = ws.src.FrameWidth;
    ws.src.ImageHeight = ws.src.FrameHeight;
}

// The loop of the pass under way, for the searches of several boxes of a frame at once. Its
// helpers sleep between frames, where an OpenMP team would spin through each frame's load.
HelpedLoop* passLoop = nullptr;

class PassWorkers {
public:
    // The previous loop is remembered so that nested objects restore each other's. The destructor
    // resets the pointer before loop_ is destroyed, so it does not point at a dead loop.
    PassWorkers() : previous_(passLoop) { passLoop = &loop_; }
    ~PassWorkers() { passLoop = previous_; }
    PassWorkers(const PassWorkers&) = delete;
    PassWorkers& operator=(const PassWorkers&) = delete;

private:
    HelpedLoop loop_{WorkerPool::DefaultWorkers()};
    HelpedLoop* previous_;
};

int threadsAllowed() {
#ifdef _OPENMP
    return omp_get_max_threads();
#else
    return 1;
#endif
}

// body(i) for i = 0..n-1 on the calling thread and the pass's helpers (or helpers of its
// own outside a pass), each i taken by whoever is free; on one thread in order. A failure
// is thrown here once all are done.
template <class Body>
void runApart(int n, const Body& body) {
    // The calling thread works too, so 3 boxes with 8 threads allowed need 2 helpers. One box or
    // one thread gives 0 and takes the plain loop.
    const int helpers = std::min(n, threadsAllowed()) - 1;
    if (helpers <= 0) {
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    // The optional is filled only when no pass has set up a loop, and its helpers then last for
    // this one call.
    std::optional<HelpedLoop> own;
    HelpedLoop* loop = passLoop ? passLoop : &own.emplace(helpers);
    loop->Run(n, [&](int i, int) { body(i); });
}

}  // namespace

// Searches the main box of one frame, which must already be in Loaded_Image. The preparation works
// in frame pixels, then the search may move to enlarged pixels, and the result goes into block 0
// or, for field 0 of an interlaced source, into the field block. The loaded frame may be altered
// by filtering and field interpolation.
void Optimize_Frame(Workspace& ws, int frame) {
    if (frame < 0 || frame >= static_cast<int>(ws.reg.FrameRecords.size())) return;
    auto& set = ws.ui.settings;
    TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(frame)];
    TAPBlock& target = set.interlaced.Checked() && ws.regState.InterlaceField == 0 ? rec.FieldBlock : rec.Blocks[0];
    const int n = boxSize(ws);
    int h = n / 2;
    ws.src.ImageWidth = ws.src.FrameWidth;
    ws.src.ImageHeight = ws.src.FrameHeight;
    int cx = ws.regState.AlignCentreX, cy = ws.regState.AlignCentreY;
    const double f = searchFactor(ws);
    // Decides whether the stored shift is still in frame pixels. If it was enlarged by an earlier
    // pass, it is scaled back for the filter square below: 6 at factor 1.5 gives 4.
    const bool enlargeShift = f > 0 && blockShiftsInFramePixels(ws);
    // The filter works on the frame, at the shift in frame pixels.
    const int frameShiftX = f > 0 && !enlargeShift ? enlarged(target.ShiftX, 1 / f) : target.ShiftX;
    const int frameShiftY = f > 0 && !enlargeShift ? enlarged(target.ShiftY, 1 / f) : target.ShiftY;
    const int r = std::min(fullSearchRadius(ws), OptimizerMaxRadius);
    // The square reaches the search radius beyond the box on every side. With a half-size of 16
    // and a radius of 2 it is 37 pixels wide, which is the whole area the candidates can touch.
    prepareFrame(ws, cx + frameShiftX - h - r, cy + frameShiftY - h - r, 2 * (h + r) + 1);
    const SearchPixels px = beginSearch(ws, enlargeShift);
    // The record's shift changes to enlarged pixels here and stays so after the search. From now
    // on it must be read together with the scaled centre and half-size.
    px.toSearchShift(target);
    cx = px.scale(cx);
    cy = px.scale(cy);
    h = px.scale(h);
    // The radius is scaled first and cut afterwards, since the cost surface has no room beyond 25:
    // a radius of 25 at factor 1.5 would be 38 and becomes 25 again.
    const int radius = std::min(px.scale(fullSearchRadius(ws)), OptimizerMaxRadius);
    // The search overwrites the target's shift, so the shift it started from is kept here
    // beforehand.
    ws.regState.AlignBoxLeft = target.ShiftX;
    ws.regState.AlignBoxTop = target.ShiftY;
    const BoxOutcome out =
        searchOneBox(boxSearchSettings(ws, false), cx, cy, n, h, radius, target, rec.Blocks[0], *px.reference, *px.frame);
    // Without an accepted shift the old gain stands, and the frame can be searched again in the
    // next pass.
    if (out.accepted) rec.OptimizerGain = out.gain;
    ShowFramePatch(ws, frame, {cx, cy, n, h}, f > 0);
    endSearch(ws);
}

// Searches the alignment points of one loaded frame, each in its own box. The work is split into
// gathering the boxes, searching them, possibly at the same time, and writing the results back in
// a fixed order. Block 0 ends up holding the last result written, which is that of the lowest
// point searched.
void Optimize_FrameAlignpoints(Workspace& ws, int frame) {
    if (frame < 0 || frame >= static_cast<int>(ws.reg.FrameRecords.size())) return;
    RegistrationTables& t = ws.reg;
    TFrameRecord& rec = t.FrameRecords[static_cast<size_t>(frame)];
    ws.src.ImageWidth = ws.src.FrameWidth;
    ws.src.ImageHeight = ws.src.FrameHeight;
    prepareFrame(ws, 0, 0, 0);
    const bool fieldZero = ws.ui.settings.interlaced.Checked() && ws.regState.InterlaceField == 0;
    // The smallest of the three counts bounds the loop, so the indices into the point tables and
    // the record's blocks stay valid. A record with block 0 alone gives 0 points and nothing is
    // searched.
    const int points = std::min({t.APCount, APSlots - 1, static_cast<int>(rec.Blocks.size()) - 1});
    const SearchPixels px = beginSearch(ws, ws.alignRun.OptimizerPointShiftsInFramePixels);
    const int radius = std::min(px.scale(fullSearchRadius(ws)), OptimizerMaxRadius);
    const BoxSearch settings = boxSearchSettings(ws, true);

    // Points APCount..1, each searched on a copy of its block (block 0 := block k) and taken
    // back in that order, so the record does not depend on how many run at once.
    struct PointSearch {
        int k = 0, n = 0, h = 0;
        APPoint at;
        TAPBlock block;
        int baseX = 0, baseY = 0;
        BoxOutcome out;
    };
    std::vector<PointSearch> searches;
    for (int k = points; k >= 1; --k) {
        const int n = t.APFFTSizes[static_cast<size_t>(k)];
        // The half-size leaves out the zero padding: a size of 64 with a padding of 16 gives 16. A
        // point whose padding uses up the whole half is skipped.
        const int h = n / 2 - t.APZeroPadding[static_cast<size_t>(k)];
        if (n <= 0 || h <= 0) continue;
        PointSearch s;
        s.k = k;
        s.n = n;
        s.h = px.scale(h);
        s.at = {px.scale(t.APPositions[static_cast<size_t>(k)].X), px.scale(t.APPositions[static_cast<size_t>(k)].Y)};
        s.block = rec.Blocks[static_cast<size_t>(k)];
        // For field 0 the search starts from the field block, so the point's own shift is left
        // alone here and the field block is enlarged further down.
        if (!fieldZero) px.toSearchShift(s.block);
        searches.push_back(s);
    }
    const auto search = [&](PointSearch& s, int threads) {
        TAPBlock& target = fieldZero ? rec.FieldBlock : s.block;
        // These keep the starting shift, because the search replaces it in the target. For field 0
        // it is the shift left by the point before.
        s.baseX = target.ShiftX;
        s.baseY = target.ShiftY;
        BoxSearch one = settings;
        // Boxes that run side by side are given one thread apiece, so that the candidates within a
        // box are not split up as well. Boxes searched in turn pass 0.
        one.search.Threads = threads;
        s.out = searchOneBox(one, s.at.X, s.at.Y, s.n, s.h, radius, target, s.block, *px.reference, *px.frame);
        s.block.PixelCount = s.out.filled;
    };
    if (fieldZero) {
        // Every point reads and writes the one field block: one after another, and its
        // shift enlarged once for the frame.
        px.toSearchShift(rec.FieldBlock);
        for (PointSearch& s : searches) search(s, 0);
    } else {
        // This needs no lock: a task writes to its own entry of the list, and the record, the
        // images and the settings are not written until all tasks are done.
        runApart(static_cast<int>(searches.size()), [&](int i) { search(searches[static_cast<size_t>(i)], 1); });
    }
    for (const PointSearch& s : searches) {
        // The gain of the last accepted point wins. With points 3 and 1 accepted and point 2 not,
        // the frame keeps the gain of point 1.
        if (s.out.accepted) rec.OptimizerGain = s.out.gain;
        rec.Blocks[0] = s.block;
        rec.Blocks[static_cast<size_t>(s.k)] = s.block;
        ws.regState.AlignBoxLeft = s.baseX;
        ws.regState.AlignBoxTop = s.baseY;
    }
    // The display has to come before endSearch's caller loads another frame, since it copies from
    // the images just searched and from the shifts just stored.
    ShowPointPatches(ws, frame, searchFactor(ws));
    endSearch(ws);
}

namespace {

// One pass over the ranking: prepare the reference, build the chart, then load and search the
// frames that are due, and finish with the new mean difference. The v5 flag selects the search
// over all points in place of the main box. A cancelled pass still runs the closing steps, so the
// drivers have to test CancelRequested themselves.
void optimizerPass(Workspace& ws, bool v5) {
    if (ws.Optimizing) return;   // a press during a run does not start another
    RunGuard guard(ws);
    ScopedFlag running(ws.Optimizing);
    std::optional<PassWorkers> workers;
    // Only the point search has several boxes per frame to share out, so the helpers are not
    // started for a main-box pass.
    if (v5 && threadsAllowed() > 1) workers.emplace();
    auto& set = ws.ui.settings;
    auto& st = ws.ui.stack;
    auto& slider = ws.ui.source.AlignSlider;
    ws.ui.pages.Movements_panel.SetVisible(set.ShowMovementwindow.Checked());
    ClearMovements(ws);
    selectPage(ws, OptimizePage);
    ws.ProgStatus = 3;
    const bool sliderShown = slider.Visible();
    slider.SetVisible(false);
    // The filtered reference must be renewed before it is enlarged in the next step, as the
    // enlarged one is made from it. Both come before the first frame is loaded, because the
    // renewal overwrites Loaded_Image.
    if (ws.alignRun.ProcessedReferenceActive) refreshFilteredReference(ws);
    const double factor = searchFactor(ws);
    if (factor > 0) enlargeReference(ws, factor);
    if (!v5) showReferenceBox(ws);

    const int M = lastPosition(ws);
    const double threshold = st.OptimizeSpin.Value();

    // The chart: the frames at or above the quality limit, each row kept with its frame.
    auto& chart = st.Optimizer_chart;
    auto& quality = chart.SeriesNamed("Series3").points;
    auto& difference = chart.SeriesNamed("Series4").points;
    quality.clear();
    difference.clear();
    // The table maps a frame number to its chart row; -1 marks a frame that is not drawn. Rows and
    // ranking positions drift apart as soon as a frame is left out.
    std::vector<int> chartRow(ws.reg.FrameRecords.size(), -1);
    const float q0 = M >= 0 ? ws.reg.Ranking[0].Quality : 0.0f;
    for (int p = 0; p <= M; ++p) {
        const TFrameRecord* r = rankedRecord(ws, p);
        if (!r || r->Excluded) continue;
        const float q = ws.reg.Ranking[static_cast<size_t>(p)].Quality;
        // The quality is compared as a share of the first ranked frame's. The small terms prevent
        // a division by zero and keep a frame that sits right at the limit. A frame below it is
        // missing from the chart but is still searched.
        if (!v5 && q / (1e-6 + q0) < ws.selection.OptQualityLimit - 1e-4) continue;
        const auto x = static_cast<double>(quality.size());
        chartRow[static_cast<size_t>(ws.reg.Ranking[static_cast<size_t>(p)].Frame)] = static_cast<int>(quality.size());
        quality.emplace_back(x, q);
        const float d = r->Blocks[0].Difference;
        // A difference not yet measured is drawn as 0, since the reset value would spoil the
        // scale.
        difference.emplace_back(x, d == DifferenceReset || (v5 && set.FastOptim.Checked()) ? 0.0 : d);
    }
    chart.LeftAxis.Automatic = false;
    chart.BottomAxis.Increment = static_cast<double>(quality.size() / 10);
    chart.Changed();

    const int total = std::max(M, 1);
    // The status is refreshed about fifty times per run: 501 ranked frames give (500 - 1) / 50 =
    // 9, so it happens at every ninth position. The upper bound of 50 keeps long runs responsive.
    const int step = std::clamp((total - 1) / 50, 1, 50);
    ws.host.SetStatusText(3, trimmed("Optimizing " + std::to_string(total + 1) + " frames " +
                                     ws.alignRun.OptimizerRunNote));
    const auto start = ws.host.Now();
    double largest = 0, smallest = 1e37;
    long long xSum = 0, ySum = 0;
    const bool interlaced = set.interlaced.Checked();
    // V5: the frame being processed and the frames per second between two updates.
    std::string fpsText;
    auto lastUpdate = start;
    int counter = 1;
    // Made once the records are reset and the threshold is known, because the list of frames to
    // decode is fixed at this point.
    const std::unique_ptr<RankedFramesAhead> ahead = RankedFramesAhead::For(ws, M, threshold);
    for (int p = 0; p <= M; ++p) {
        TFrameRecord* r = rankedRecord(ws, p);
        if (!r || r->Excluded) continue;
        if (p % step == 0) {
            const long long used =
                std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(ws.host.Now() - start).count());
            // The time per position so far is applied to those left: 10 seconds used at position 9
            // of 99 means 1 second each and 90 seconds to go.
            const long long left = Round(static_cast<double>(used) / (p + 1) * (total - p));
            ws.host.SetStatusText(4, trimmed("Time used: " + ClockText(used) + " Time left: " + ClockText(left)));
            if (v5) {
                const int at = std::clamp(slider.Position(), 0, M);
                ws.host.SetStatusText(2, trimmed("Processing frame " +
                                                 std::to_string(ws.reg.Ranking[static_cast<size_t>(at)].Frame + 1) +
                                                 fpsText));
            }
            ws.host.SetProgress(p, total);
            ws.host.ProcessMessages();
            // Messages have just been handled, which is where a cancel can come in. The loop ends
            // between two frames, so no record is left half written.
            if (ws.CancelRequested) break;
            if (v5) {
                const auto now = ws.host.Now();
                const double seconds = std::chrono::duration<double>(now - lastUpdate).count();
                if (seconds > 0) fpsText = " Fps " + fixed(step / seconds, 2);
                lastUpdate = now;
            }
        }
        // The pointer advances before the threshold test, so frames that need no search still
        // count as progress.
        PlaceOptimizerPointer(ws, counter++, total);
        if (r->OptimizerGain <= threshold) continue;
        const int frame = ws.reg.Ranking[static_cast<size_t>(p)].Frame;
        if (ahead) ahead->Load(ws, p);
        else loadRankedFrame(ws, p);
        const auto search = v5 ? Optimize_FrameAlignpoints : Optimize_Frame;
        if (!interlaced) {
            search(ws, frame);
        } else {
            // Each field from the frame as loaded.
            const Bitmap24 asLoaded = ws.Loaded_Image.Picture;
            ws.regState.InterlaceField = 0;
            search(ws, frame);
            ws.Loaded_Image.Picture = asLoaded;
            ws.regState.InterlaceField = 1;
            search(ws, frame);
        }
        const double d = r->Blocks[0].Difference;
        // The search is done for frames off the chart too, but they change neither a row nor the
        // shown range.
        if (const int row = chartRow[static_cast<size_t>(frame)]; row >= 0) {
            difference[static_cast<size_t>(row)].second = d;
            if (d > 0 || v5) largest = std::max(largest, d);
            smallest = std::min(smallest, d);
        }
        ws.ui.pages.Optimizer_Panel.SetCaption(
            trimmed("Optimizer range (hi-lo):" + fixed(largest, 2) + " - " + fixed(smallest, 2)));
        if (ws.ui.pages.Movements_panel.Visible()) {
            xSum += std::abs(r->Blocks[0].ShiftX);
            ySum += std::abs(r->Blocks[0].ShiftY);
            PlotMovement(ws, r->Blocks[0].ShiftX, r->Blocks[0].ShiftY);
        }
        chart.Changed();
    }

    // A range that is empty or a single low value gets a small height. If no charted frame was
    // searched, the smallest value is still 1e37 and the axis limits are left alone.
    if (smallest > largest) largest = smallest + 0.1;
    if (smallest < 1e37) {
        chart.LeftAxis.Minimum = smallest;
        chart.LeftAxis.Maximum = largest;
    }
    chart.Changed();
    PlaceOptimizerPointerAtEnd(ws);
    st.Xmove.SetCaption("x sum:" + std::to_string(xSum));
    st.Ymove.SetCaption("y sum:" + std::to_string(ySum));
    // This is the result the drivers read. It covers the frames that were not searched as well, so
    // it stays comparable from pass to pass.
    ws.reg.MeanDifference = rankedMeanDifference(ws);
    // The shifts of this pass are now in enlarged pixels, and the next resampled pass must not
    // scale them again. resetFromAlignment sets the first flag anew when it puts frame-pixel
    // shifts back.
    if (factor > 0) ws.alignRun.OptimizerShiftsInFramePixels = ws.alignRun.OptimizerPointShiftsInFramePixels = false;
    st.Statisticalstackbutton.SetEnabled(true);
    ws.WorkStage = 5;
    ws.MaxTabPage = 2;
    slider.SetVisible(sliderShown);
    ws.ui.source.Align_Image.PictureChanged();
    st.Moveimage.PictureChanged();
}

}  // namespace

void Run_Optimizer(Workspace& ws) { optimizerPass(ws, false); }
void NewRun_Optimizer(Workspace& ws) { optimizerPass(ws, true); }

namespace {

// Repeats a pass over one box until the gain from one pass to the next falls below the user's
// percentage. It first resets the records, and starts them afresh if the reference is a processed
// image. With the fast search a single pass is made.
void singleBoxDriver(Workspace& ws, const OptimizerPass& pass, bool v5) {
    auto& set = ws.ui.settings;
    AlignRunState& ar = ws.alignRun;
    ResetSums s = resetFromAlignment(ws, ws.ui.stack.Resampled.Checked() || (v5 && ws.reg.CurrentZeroPadding != 0));
    // A reference to the workspace's value, not a copy: each pass writes its result there and the
    // comparisons below see it at once.
    double& mean = ws.reg.MeanDifference;
    mean = s.sum;
    double prev = 0;
    const auto restart = [&] {
        restartRecords(ws, v5);
        s.largest = DifferenceReset;
        prev = mean * 100;
        mean = mean * 90;
    };
    // With several points the restart happens without a question. With one point the user may be
    // asked first, and a refusal keeps the differences from the alignment.
    if (ar.ProcessedReferenceActive && ws.reg.APCount > 1) restart();
    if (ar.ProcessedReferenceActive && ws.reg.APCount < 2) {
        if (set.Warnings.Checked() && !ws.BatchModeFlag) {
            const int answer = CALLMessagedlg(ws, "Optimizer restart", " A new reference was created, continue ?",
                                              mbYesNo, true, "Ignore this type of warning ");
            if (ws.MessageDlgCheck) set.Warnings.SetChecked(false);
            if (answer == mrYes) restart();
        } else {
            restart();
        }
    }
    s.largest = std::max(s.largest, 0.0);
    const int frames = lastPosition(ws) + 1;
    // The average per frame is for the caption and is taken from the plain sum, before the next
    // line brings it to the scale of rankedMeanDifference.
    const double average = mean / std::max(frames, 1);
    mean /= 1000.0;
    auto& panel = ws.ui.pages.Optimizer_Panel;
    const auto caption = [&](double avg, const char* restartText) {
        // Figures are shown when the differences were measured against the present reference.
        // Otherwise the largest is the reset value and a note takes their place. The roots bring
        // squared differences back to the scale of pixel values.
        if (!ar.ProcessedReferenceActive && s.largest != DifferenceReset)
            panel.SetCaption(ar.OptimizerPointText + " Avg pix difference :" + OptimizerCaptionNumber(std::sqrt(avg)) +
                             " max :" + OptimizerCaptionNumber(std::sqrt(s.largest)));
        else
            panel.SetCaption(ar.OptimizerPointText + restartText);
    };
    caption(average, " Restarting optimizer ");
    prev = mean;
    if (!v5) ws.host.SetStatusText(3, "Optimizing " + std::to_string(frames) + " frames " + ar.OptimizerRunNote);
    if (!ws.CancelRequested) pass(ws);
    ++ar.OptimizerPassCount;
    // A first pass that made things worse would end the loop below. Raising the old value to 1.5
    // times the new one allows another try: at 5 percent, 0.95 * 1.5 = 1.425 times the mean is
    // still above it.
    if (mean > prev) prev = mean * 1.5;
    if (!set.FastOptim.Checked()) {
        const double spin = ws.ui.stack.OptimizeSpin.Value();
        // At 5 percent and a previous value of 10, a new value of 9 lies below 9.5 and a further
        // pass follows, while 9.6 ends the loop.
        while ((1 - spin / 100) * prev > mean) {
            ar.OptimizerRunNote = "(% improvement : " + std::to_string(Round((1 - mean / prev) * 100)) + ")";
            prev = mean;
            caption(mean, " Restart optimizer ");
            pass(ws);
            ++ar.OptimizerPassCount;
            if (ws.CancelRequested) return;
            if (mean > prev) {
                // After a setback the frames are marked as due again, and the raised old value
                // keeps the loop going for a pass over them.
                prev = mean * 1.5;
                settleNoMore(ws);
            }
        }
    }
    if (prev > 0 && !v5)
        ws.host.SetStatusText(3, "Optimizer(n=" +
                                     std::to_string(ws.ui.stack.Optimizer_chart.SeriesNamed("Series3").points.size()) +
                                     ") : Last improvement :" + std::to_string(Round((1 - mean / prev) * 100)) + "%");
}

}  // namespace

void Optimize_Alignpoint(Workspace& ws, const OptimizerPass& pass) { singleBoxDriver(ws, pass, false); }
void NewOptimize_Alignpoint(Workspace& ws, const OptimizerPass& pass) { singleBoxDriver(ws, pass, true); }

// Runs the passes that precede stacking and returns false when cancelled. At least one pass is
// made, and its mean decides whether the records start afresh because of a new reference. The
// scope is marked finished only on the uncancelled way out.
bool OptimizeForStacking(Workspace& ws, bool v5, const OptimizerPass& pass) {
    AlignRunState& ar = ws.alignRun;
    ws.CancelRequested = false;
    RunScope scope(ws, ar.OptimizerBusy);
    ar.OptimizerRunNote.clear();
    double& mean = ws.reg.MeanDifference;
    mean = resetFromAlignment(ws, ar.ProcessedReferenceActive || ws.ui.stack.Resampled.Checked()).sum / 1000.0;
    ws.ui.align.ShowFFTBox.SetChecked(false);
    ws.MaxTabPage = 2;

    double prev = mean;
    pass(ws);
    ++ar.OptimizerPassCount;
    const auto restart = [&] {
        // After this the mean stands at 90 and the old value at 100 times the former figure. At a
        // limit of 5 percent the loop condition reads 95 > 90, so a pass follows.
        restartRecords(ws, false);
        prev = mean * 100;
        mean = mean * 90;
    };
    if (!ws.CancelRequested && mean > prev) {
        auto& warnings = ws.ui.settings.Warnings;
        if (warnings.Checked() && !ws.BatchModeFlag) {
            const int answer = CALLMessagedlg(ws, "Optimizing", "Differences increased due to new reference, continue ?",
                                              mbYesNo, true, " Do not repeat this type of warning ");
            // Refusing sets the mean back to the old value. The loop condition then fails for a
            // positive limit, and no further pass is made.
            if (answer == mrYes)
                restart();
            else
                mean = prev;
            warnings.SetChecked(!ws.MessageDlgCheck);
        } else {
            restart();
        }
    }
    const double spin = ws.ui.stack.OptimizeSpin.Value();
    // The v5 rule compares magnitudes and is capped by the pass count. That count goes on from
    // earlier runs until a restart with a new reference sets it to 0.
    const auto goOn = [&] {
        if (!v5) return (1 - spin / 100) * prev > mean;
        return (1 - spin / 100) * std::fabs(prev) > std::fabs(mean) && ar.OptimizerPassCount <= V5RunCap;
    };
    while (!ws.CancelRequested && goOn()) {
        ar.OptimizerRunNote = mean > prev ? " restart optimizing due to new referece"
                                          : "(% improvement :" + std::to_string(Round((1 - mean / prev) * 100)) + ")";
        prev = mean;
        pass(ws);
        if (ws.CancelRequested) return false;
        ++ar.OptimizerPassCount;
        if (mean > prev) {
            prev = mean * 1.5;
            settleNoMore(ws);
        }
    }
    ws.host.SetStatusText(2, " ");
    if (ws.CancelRequested) return false;
    scope.Finish();
    return true;
}

long long PointTimeLeftMs(long long perPoint, int p) {
    // The estimate is rounded to steps of 5 seconds and one step is added: 12000 ms per point with
    // 3 to go gives 36000, rounded to 35000, plus 5000 = 40000. The timer takes off 5000 at a time
    // and so arrives exactly at 0.
    return Round(static_cast<double>(perPoint) * p / 5000.0) * 5000 + 5000;
}

namespace {

// The time-left count-down and its form timer start and stop together.
void runTimeLeft(Workspace& ws, bool on) {
    ws.alignRun.TimeLeftRunning = on;
    form::Timer& t = ws.ui.stack.Timer1;
    // The timer is signalled just when its state changes, so switching it on again for the next
    // point does not disturb a running interval.
    if (t.TimerEnabled == on) return;
    t.TimerEnabled = on;
    t.Changed();
}

}  // namespace

void Timer1Timer(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    // A tick that arrives after the count-down was stopped is ignored, so it cannot write over the
    // status text.
    if (!ar.TimeLeftRunning) return;
    ar.TimeLeftMs = std::max(ar.TimeLeftMs - 5000, 0LL);
    ws.host.SetStatusText(4, "Time left: " + ClockText(ar.TimeLeftMs));
}

namespace {

// Block 0 takes point p's aligned shift, the record's aligned difference its difference.
void workingBlockFrom(Workspace& ws, int p, int lastFrame) {
    // The index is a frame number and not a ranking position. The callers keep lastFrame below the
    // number of records; a record without a block for the point is passed over.
    for (int f = 0; f <= lastFrame; ++f) {
        TFrameRecord& r = ws.reg.FrameRecords[static_cast<size_t>(f)];
        if (static_cast<int>(r.Blocks.size()) <= p) continue;
        TAPBlock& b0 = r.Blocks[0];
        const TAPBlock& bp = r.Blocks[static_cast<size_t>(p)];
        b0.AlignShiftX = bp.AlignShiftX;
        b0.AlignShiftY = bp.AlignShiftY;
        // The driver's reset then copies this difference and the two shifts into the working
        // fields, so the search starts from the point's own values.
        r.AlignDifference = bp.Difference;
    }
}

// Point p takes block 0's result; its cut-off the largest measured difference, scaled by
// the difference slider.
void storeBack(Workspace& ws, int p, int lastFrame) {
    float cutoff = 0;
    for (int f = 0; f <= lastFrame; ++f) {
        TFrameRecord& r = ws.reg.FrameRecords[static_cast<size_t>(f)];
        if (static_cast<int>(r.Blocks.size()) <= p) continue;
        const TAPBlock& b0 = r.Blocks[0];
        TAPBlock& bp = r.Blocks[static_cast<size_t>(p)];
        bp.ShiftX = b0.ShiftX;
        bp.ShiftY = b0.ShiftY;
        bp.Difference = b0.Difference;
        bp.CorrelationPeak = b0.CorrelationPeak;
        // A difference never measured must not set the cut-off, since the reset value would let
        // everything through or nothing stand out.
        if (bp.Difference != DifferenceReset) cutoff = std::max(cutoff, bp.Difference);
    }
    // The slider counts in thousandths: a largest difference of 40 with the slider at 500 gives a
    // cut-off of 20. With no measured frame it is 0.
    ws.stack.APDifferenceCutoff[static_cast<size_t>(p)] =
        static_cast<float>(ws.ui.stack.Multi_DifSlider.Position() * static_cast<double>(cutoff) / 1000.0);
}

void openPointSliders(Workspace& ws, int points, bool differenceToo) {
    auto& graph = ws.ui.stack.Multi_Alignpt_graph;
    // The range is opened up to the number of points before the values are set, and the point is
    // chosen before the sliders are moved. A slider whose maximum is 0 has no range yet and is
    // left as it is.
    graph.MaxValue = points;
    for (int p = 1; p <= points; ++p) {
        graph.SetValue(p);
        auto& quality = ws.ui.stack.Multi_QualSlider;
        if (quality.Max() > 0) quality.SetPosition(quality.Max());
        if (differenceToo && ws.ui.stack.Multi_DifSlider.Max() > 0) ws.ui.stack.New_Multi_Difslider.SetPosition(0);
    }
}

void pointSettings(Workspace& ws, int p) {
    if (!ws.selection.NoRecordFlag) ws.selection.APStackSize[static_cast<size_t>(p)] = ws.ui.stack.StackSlider.Max();
    ws.selection.APDifSliderValues[static_cast<size_t>(p)] = 1000;
}

// One point through a single-box driver: the point's centre, settings and box, block 0
// from the point's alignment, the driver, and the result back into the point's block.
void optimizePoint(Workspace& ws, int p, int lastFrame, const OptimizerPass& pass,
                   void (*driver)(Workspace&, const OptimizerPass&)) {
    AlignRunState& ar = ws.alignRun;
    const APPoint at = ws.reg.APPositions[static_cast<size_t>(p)];
    ws.regState.AlignCentreX = at.X;
    ws.regState.AlignCentreY = at.Y;
    pointSettings(ws, p);
    // This must be set before the driver runs, since boxSize reads it for the search and the
    // display. PointFlowScope clears it afterwards.
    ar.OptimizerBoxSize = ws.reg.APFFTSizes[static_cast<size_t>(p)];
    refreshFilteredReference(ws);
    workingBlockFrom(ws, p, lastFrame);
    ar.OptimizerPointText = "Alignmentpoint " + std::to_string(p);
    // A cancelled flow stops here and the point's block is not overwritten. If the cancel comes
    // during the driver, the frames done so far are still stored.
    if (ws.CancelRequested) return;
    driver(ws, pass);
    storeBack(ws, p, lastFrame);
}

// What a point flow changes while it works on its points (the box, the caption's point text,
// the alignment centre, the time-left timer), put back when the points are done or a run
// throws.
class PointFlowScope {
public:
    // The constructor notes just the alignment centre. The box size, the point text and the timer
    // have a fixed resting state to which the destructor returns them.
    explicit PointFlowScope(Workspace& ws)
        : ws_(ws), centreX_(ws.regState.AlignCentreX), centreY_(ws.regState.AlignCentreY) {}
    ~PointFlowScope() {
        runTimeLeft(ws_, false);
        ws_.alignRun.OptimizerBoxSize = 0;
        ws_.alignRun.OptimizerPointText.clear();
        ws_.regState.AlignCentreX = centreX_;
        ws_.regState.AlignCentreY = centreY_;
    }
    PointFlowScope(const PointFlowScope&) = delete;
    PointFlowScope& operator=(const PointFlowScope&) = delete;

private:
    Workspace& ws_;
    int centreX_, centreY_;
};

}  // namespace

// Takes the points through a single driver run, relying on a pass that searches the points of a
// frame together. The driver therefore works with point 1 alone, and the other points need nothing
// but their settings beforehand. Stacking may follow.
void NewOptimize_Allalignpoints(Workspace& ws, const OptimizerPass& pass) {
    AlignRunState& ar = ws.alignRun;
    RegistrationTables& t = ws.reg;
    ws.CancelRequested = false;
    const bool toWavelet = ar.MultiOptimtoWavelet;
    ws.ProgStatus = 3;
    ws.ui.stack.SetRegionofInterestButton.SetChecked(false);
    ar.OptimizerPointText = " point 1";
    ws.ui.pages.Optimizer_Panel.SetCaption(ar.OptimizerPointText + " Starting alignment of ");
    const int lastFrame = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(t.FrameRecords.size()) - 1);
    const int points = std::min(t.APCount, APSlots - 1);
    {
        // The block ends the scope before stacking begins, so the tile is placed by the original
        // alignment centre and not by that of point 1.
        PointFlowScope flow(ws);
        for (int p = 2; p <= points; ++p) pointSettings(ws, p);
        optimizePoint(ws, 1, lastFrame, pass, NewOptimize_Alignpoint);
    }
    if (ws.CancelRequested) return;
    openPointSliders(ws, points, true);
    if ((ws.ui.settings.AutoProcess.Checked() || toWavelet) && ws.ui.stack.Optimize_to_stack.Checked()) {
        selectPage(ws, StackPage);
        ws.host.SetProgress(0, 1);
        Stacking(ws);
        if (!ws.CancelRequested) PlaceTileAfterStacking(ws);
        if (!ws.CancelRequested && ws.ui.stack.Stack_to_wavelet.Checked()) {
            ws.WorkStage = 5;
            ws.MaxTabPage = 5;
            ws.ui.pages.Optimizer_Panel.SetVisible(false);
            selectPage(ws, WaveletPage);
        }
    }
    if (!ws.CancelRequested) NotifyTaskDone(ws);
}

// Gives every point a driver run of its own, counting down to point 1, so the time grows with the
// number of points. After the first point the elapsed time yields an estimate for the rest, which
// the form's timer counts down.
void Optimize_AllAlignpoints(Workspace& ws, const OptimizerPass& pass) {
    AlignRunState& ar = ws.alignRun;
    RegistrationTables& t = ws.reg;
    ws.CancelRequested = false;
    const bool toWavelet = ar.MultiOptimtoWavelet;
    ws.ProgStatus = 3;
    const auto start = ws.host.Now();
    ws.host.SetStatusText(4, "");
    ar.TimeLeftMs = 0;
    long long perPoint = 0;
    const int lastFrame = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(t.FrameRecords.size()) - 1);
    const int points = std::min(t.APCount, APSlots - 1);
    {
        PointFlowScope flow(ws);
        for (int p = points; p >= 1; --p) {
            ar.OptimizerPointText = " point " + std::to_string(p);
            // Before the first point is done there is no measurement, so no time is shown.
            if (perPoint > 0) {
                ar.TimeLeftMs = PointTimeLeftMs(perPoint, p);
                runTimeLeft(ws, true);
                ws.host.SetStatusText(4, "Time left: " + ClockText(ar.TimeLeftMs));
            }
            ws.ui.pages.Optimizer_Panel.SetCaption(ar.OptimizerPointText + " Starting alignment of ");
            optimizePoint(ws, p, lastFrame, pass, Optimize_Alignpoint);
            const long long used =
                std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(ws.host.Now() - start).count());
            // The average covers the points done so far: with 4 points and p at 3, two are done,
            // and 30000 ms used make 15000 per point.
            perPoint = Round(static_cast<double>(used) / (points - p + 1));
        }
    }
    // After a cancel the remaining rounds of the loop end in optimizePoint before the driver. The
    // sliders then keep their positions and nothing is stacked.
    if (ws.CancelRequested) return;
    openPointSliders(ws, points, false);
    if (ws.ui.settings.AutoProcess.Checked() || toWavelet) {
        selectPage(ws, StackPage);
        ws.host.SetProgress(0, 1);
        Stacking(ws);
        if (ws.CancelRequested) return;
        PlaceTileAfterStacking(ws);
        ws.WorkStage = 5;
        ws.MaxTabPage = 5;
        selectPage(ws, WaveletPage);
    }
}

bool OptimizeAndStackRun(Workspace& ws, bool v5, const OptimizerPass& pass) {
    LeftTabsHeld left(ws);
    if (ws.alignRun.AlignMethodIndex == 1) {
        ScopedFlag busy(ws.alignRun.OptimizerBusy);
        // With this flag the point flows go on towards stacking themselves, so this branch returns
        // without calling stackAfterOptimizing.
        ws.alignRun.MultiOptimtoWavelet = true;
        if (v5)
            NewOptimize_Allalignpoints(ws, pass);
        else
            Optimize_AllAlignpoints(ws, pass);
        return !ws.CancelRequested;
    }
    if (ws.alignRun.AlignMethodIndex != 0) return true;   // no alignment: nothing to refine
    if (!OptimizeForStacking(ws, v5, pass)) return false;
    // The v5 run goes straight on to stacking, while the other style does so when the user has
    // ticked the option.
    return stackAfterOptimizing(ws, v5 || ws.ui.stack.Optimize_to_stack.Checked());
}

void Call_optimize(Workspace& ws) {
    // Both flags are needed: Optimizing covers one pass, OptimizerBusy the whole run with its
    // questions and the gaps between passes.
    if (ws.Optimizing || ws.alignRun.OptimizerBusy) return;
    if (!ws.selection.NoRecordFlag) ws.ui.main.BatchMemo.Add("OPTIMIZE");
    ws.ui.pages.Filter_Panel.SetVisible(false);
    ws.ui.pages.Optimizer_Panel.SetVisible(ws.ui.settings.Optimizegraph.Checked());
    ws.ui.stack.Showstackgraph.SetEnabled(true);
    ws.ui.source.Align_Image.SetVisible(true);
    LeftTabsHeld left(ws);
    if (ws.reg.APCount <= 1) {
        ws.CancelRequested = false;
        RunScope scope(ws, ws.alignRun.OptimizerBusy);
        Optimize_Alignpoint(ws, Run_Optimizer);
        // The driver worked in block 0, so with one point the result is copied into that point's
        // block as well. A record without such a block is skipped.
        for (TFrameRecord& r : ws.reg.FrameRecords) {
            if (r.Blocks.size() < 2) continue;
            const TAPBlock& b0 = r.Blocks[0];
            TAPBlock& b1 = r.Blocks[1];
            b1.ShiftX = b0.ShiftX;
            b1.ShiftY = b0.ShiftY;
            b1.Difference = b0.Difference;
            b1.CorrelationPeak = b0.CorrelationPeak;
            float& cutoff = ws.stack.APDifferenceCutoff[1];
            // The cut-off can only rise here, and unmeasured frames do not count.
            if (b0.Difference > cutoff && b0.Difference != DifferenceReset) cutoff = b0.Difference;
        }
        if (!ws.CancelRequested) scope.Finish();
    } else {
        ScopedFlag busy(ws.alignRun.OptimizerBusy);
        ws.alignRun.MultiOptimtoWavelet = false;
        if (ws.ui.settings.Optimizerstyle.ItemIndex() == 1)
            NewOptimize_Allalignpoints(ws, NewRun_Optimizer);
        else
            Optimize_AllAlignpoints(ws, Run_Optimizer);
    }
    ws.host.SetProgress(1, 1);
    DrawSubPixelPlotWhenShown(ws);
}

void CALL_OPTIMIZE_STACK(Workspace& ws) {
    if (ws.Optimizing || ws.alignRun.OptimizerBusy) return;
    if (!ws.selection.NoRecordFlag) ws.ui.main.BatchMemo.Add("OPTIMIZE_STACK");
    ws.ui.pages.MultiAlign_Panel.SetVisible(false);
    ws.ui.pages.Filter_Panel.SetVisible(false);
    ws.ui.stack.Showstackgraph.SetEnabled(true);
    const bool v5 = ws.ui.settings.Optimizerstyle.ItemIndex() == 1;
    // The point pass is chosen only for a v5 run over alignment points. A v5 run on a single box
    // uses the plain pass and differs in its stopping rule.
    OptimizeAndStackRun(ws, v5, v5 && ws.alignRun.AlignMethodIndex == 1 ? NewRun_Optimizer : Run_Optimizer);
    ws.host.SetProgress(1, 1);
}

// Makes the processed image the new reference and readies the optimizer for a fresh run. It does
// not optimize by itself; it resets the counters, rebuilds the reference and enables the buttons.
// Without a processed image it reports that and leaves ProcessedReferenceActive false.
void Restart_Optimizer(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    ar.ProcessedReferenceActive = true;
    ws.ui.stack.Showalignpoints.SetChecked(false);
    // A count of 0 also makes a resampled search treat the stored shifts as frame pixels, besides
    // starting the v5 cap over.
    ar.OptimizerPassCount = 0;
    ws.ProgStatus = 1;
    selectPage(ws, OptimizePage);
    ws.regState.TrackOffsetX = ws.regState.TrackOffsetY = 0;
    ws.regState.TrackStepX = ws.regState.TrackStepY = 0;
    const auto takeProcessed = [&] {
        const Bitmap24& processed = ws.Process_Image.Picture;
        if (processed.empty()) return false;
        // A drizzled result is twice the frame: the reference takes the frame's size.
        if (ws.ui.stack.Drizzle2.Checked() && processed.width() != ws.src.FrameWidth) {
            Bitmap24 resized(ws.src.FrameWidth, ws.src.FrameHeight);
            const TResampleFilter& f = chosenFilter(ws);
            Stretch(processed, resized, f.Filter, f.Width);
            ws.Loaded_Image.Picture = resized;
        } else {
            ws.Loaded_Image.Picture = processed;
        }
        auto& unfiltered = ws.ui.source.Unfiltered_Reference_Image;
        unfiltered.Picture = ws.Loaded_Image.Picture;
        unfiltered.PictureChanged();
        if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
        ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
        return true;
    };
    if (!takeProcessed()) {
        CALLMessagedlg(ws, "Optimizer restart", "No processed image to realign with", mbOK);
        ar.ProcessedReferenceActive = false;
        return;
    }
    const int n = ws.regState.fft.FFTSize;
    // The transform's box is given by its corner: a centre of 300 and a size of 128 put it at 236.
    // It has to be set before the reference transform is computed.
    ws.regState.AlignBoxLeft = ws.regState.AlignCentreX - n / 2;
    ws.regState.AlignBoxTop = ws.regState.AlignCentreY - n / 2;
    CalculateReferenceFFT(ws);
    // Taken a second time after the transform, so that the loaded picture and both references hold
    // the processed image when this returns.
    takeProcessed();
    ws.ui.stack.Optimizer_chart.Changed();
    ws.ui.stack.Showbuttonp2.SetVisible(true);
    ws.ui.stack.OptimizeandStackButton.SetEnabled(true);
    ws.ui.stack.Optimizebutton.SetEnabled(true);
}

void OptimizebuttonnewClick(Workspace& ws) {
    // The pre-filters may have changed since the reference was made, so it is filtered again
    // before the run when this option is on.
    if (ws.ui.filter.Prefilter_Optimizepagebutton.Checked()) refreshFilteredReference(ws);
    Call_optimize(ws);
    NotifyTaskDone(ws);
}

void OptimizeandStackButtonClick(Workspace& ws) {
    if (ws.ui.filter.Prefilter_Optimizepagebutton.Checked()) refreshFilteredReference(ws);
    CALL_OPTIMIZE_STACK(ws);
    DrawSubPixelPlotWhenShown(ws);
    NotifyTaskDone(ws);
}

void RestartAlignClick(Workspace& ws) { Restart_Optimizer(ws); }   // "REALIGN" is never recorded

void SearchAreaChange(Workspace& ws) {
    auto& spin = ws.ui.settings.SearchArea;
    const double v = std::clamp(spin.Value(), 1.0, 10.0);
    // The value is written back only when it was out of range. Should that fire this handler
    // again, the value now fits and the chain ends.
    if (v != spin.Value()) spin.SetValue(v);
    if (ws.SettingsRegistry) ws.SettingsRegistry->WriteInteger("Settings", "SearchArea", static_cast<int>(Round(v)));
}

// The fast search ignores the area and uses the largest radius, so the field is greyed out while
// it is on.
void FastOptimClick(Workspace& ws) { ws.ui.settings.SearchArea.SetEnabled(!ws.ui.settings.FastOptim.Checked()); }

void OptimizeFilterActiveClick(Workspace& ws) {
    auto& item = ws.ui.stack.Filteralignment;
    // The menu item does not toggle itself; its state is turned over here and copied to the list
    // of active options.
    item.SetChecked(!item.Checked());
    ws.ui.main.ActiveOptions.SetChecked(5, item.Checked());   // "Filtering"
    // Switching the filter off leaves the old kernel in place. It is read afresh from the nine
    // fields the next time the filter is switched on.
    if (!item.Checked()) return;
    auto& f = ws.ui.filter;
    const form::SpinEdit* spins[9] = {&f.Prefilter11, &f.Prefilter12, &f.prefilter13, &f.prefilter21, &f.prefilter22,
                                      &f.prefilter23, &f.prefilter31, &f.prefilter32, &f.prefilter33};
    TFilterKernel& k = ws.stack.FilterKernel;
    double sum = 0;
    for (int i = 0; i < 9; ++i) {
        k[static_cast<size_t>(i + 1)] = static_cast<int32_t>(Round(spins[i]->Value()));
        sum += spins[i]->Value();
    }
    // Entry 0 holds the sum of the weights, 9 for a kernel of nine ones. A sum of 0, as with 8 in
    // the middle and -1 around it, is stored as 1.
    k[0] = Round(sum) == 0 ? 1 : static_cast<int32_t>(Round(sum));
}

void ConnectOptimizerHandlers(Workspace& ws) {
    // The handlers keep this pointer, so the workspace has to outlive the controls and must not
    // move.
    Workspace* w = &ws;
    auto& st = ws.ui.stack;
    st.Optimizebutton.OnClick.connect([w] { OptimizebuttonnewClick(*w); });
    st.OptimizeandStackButton.OnClick.connect([w] { OptimizeandStackButtonClick(*w); });
    st.RestartAlign.OnClick.connect([w] { RestartAlignClick(*w); });
    ws.ui.settings.SearchArea.OnChange.connect([w] { SearchAreaChange(*w); });
    ws.ui.settings.FastOptim.OnClick.connect([w] { FastOptimClick(*w); });
    st.Filteralignment.OnClick.connect([w] { OptimizeFilterActiveClick(*w); });
    ws.selection.CALL_OPTIMIZE_STACK = [w] { CALL_OPTIMIZE_STACK(*w); };
    // Called once by hand so that the search area field matches the check box before the first
    // click.
    FastOptimClick(ws);
}

}  // namespace orbelune
