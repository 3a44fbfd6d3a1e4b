#include "registration/AlignFrame.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"

namespace orbelune {

// ---- Kernels ----

namespace {

typedef float Floats4 __attribute__((vector_size(16)));

struct GreenSum {
    int64_t sum = 0;
    uint8_t largest = 0;
};

// The sum and the largest of count byte values held as floats: four lanes at once, exact
// because a row's sum of bytes stays far below 2^24.
GreenSum sumAndLargest(const float* v, int count) {
    Floats4 sum{}, most{};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Floats4 x;
        std::memcpy(&x, v + i, sizeof x);
        sum += x;
        most = x > most ? x : most;
    }
    float total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    float largest = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
    for (; i < count; ++i) {
        total += v[i];
        largest = std::max(largest, v[i]);
    }
    return {static_cast<int64_t>(total), static_cast<uint8_t>(largest)};
}

// Zero in the n x n box outside columns i0 .. i1 - 1 of rows j0 .. j1 - 1.
void clearOutside(T2d_Varray& box, int n, int i0, int i1, int j0, int j1) {
    if (i1 <= i0 || j1 <= j0) {
        box.fill(0.0f);
        return;
    }
    for (int j = 0; j < n; ++j) {
        float* row = box.row(j);
        if (j < j0 || j >= j1) {
            std::fill_n(row, n, 0.0f);
            continue;
        }
        std::fill(row, row + i0, 0.0f);
        std::fill(row + i1, row + n, 0.0f);
    }
}

}  // namespace

BoxCut CutAlignBox(const Bitmap24& frame, int frameWidth, int frameHeight, int left, int top, int n,
                   const BoxValueOptions& options, const T2d_Varray* darkBlue, T2d_Varray& box) {
    const int w = std::min(frameWidth, frame.width());
    const int h = std::min(frameHeight, frame.height());
    const bool dark = options.darkOn && darkBlue && !darkBlue->empty();
    const float bias = static_cast<float>(options.bias);
    const int i0 = std::max(0, -left), i1 = std::min(n, w - left);
    const int j0 = std::max(0, -top), j1 = std::min(n, h - top);
    // Every cell inside the frame is written below.
    if (box.width() != n || box.height() != n) box.setSize(n, n);
    else clearOutside(box, n, i0, i1, j0, j1);
    BoxCut cut;
    double sum = 0;
    if (!options.colour && !options.biasOn && !dark) {
        // Green bytes as they are: whole numbers, whose sum is exact in any order.
        int64_t whole = 0;
        uint8_t largest = 0;
        for (int j = j0; j < j1; ++j) {
            const uint8_t* green = frame.row(top + j) + 1;
            float* out = box.row(j);
            for (int i = i0; i < i1; ++i) out[i] = green[3 * (left + i)];
            const GreenSum r = sumAndLargest(out + i0, i1 - i0);
            whole += r.sum;
            largest = std::max(largest, r.largest);
        }
        cut.count = std::max(0, i1 - i0) * std::max(0, j1 - j0);
        if (cut.count > 0) cut.largest = largest;
        cut.mean = static_cast<double>(whole) / std::max(cut.count, 1);
        return cut;
    }
    if (!options.biasOn && !dark) {
        // The values row by row first (a loop the compiler can widen), then the sum in its order.
        for (int j = j0; j < j1; ++j) {
            const uint8_t* row = frame.row(top + j);
            float* out = box.row(j);
            for (int i = i0; i < i1; ++i) out[i] = PixelValue(row + 3 * (left + i), true, options.weights);
            for (int i = i0; i < i1; ++i) {
                sum += out[i];
                if (out[i] > cut.largest) cut.largest = out[i];
            }
        }
        cut.count = std::max(0, i1 - i0) * std::max(0, j1 - j0);
        cut.mean = sum / std::max(cut.count, 1);
        return cut;
    }
    for (int j = j0; j < j1; ++j) {
        const int y = top + j;
        const uint8_t* row = frame.row(y);
        float* out = box.row(j);
        for (int i = i0; i < i1; ++i) {
            const int x = left + i;
            float v = PixelValue(row + 3 * x, options.colour, options.weights);
            if (options.biasOn) v = std::max(0.0f, v - bias);
            if (dark && x < darkBlue->width() && y < darkBlue->height())
                v -= (*darkBlue)(x, y) * RegistrationState::DarkScale8;
            out[i] = v;
            sum += v;
            ++cut.count;
            if (v > cut.largest) cut.largest = v;
        }
    }
    cut.mean = sum / std::max(cut.count, 1);
    return cut;
}

float TransformMean(const BoxCut& cut) {
    const float mean = static_cast<float>(cut.mean);
    return mean == 0.0f ? 1e-6f : mean;
}

int32_t DropCheckSumOf(const Bitmap24& frame, int frameWidth, int frameHeight) {
    const int w = std::min(frameWidth, frame.width());
    const int h = std::min(frameHeight, frame.height());
    const int x0 = std::max(0, frameWidth / 2 - 50), x1 = std::min(w, frameWidth / 2 + 50);
    const int y0 = std::max(0, frameHeight / 2 - 50), y1 = std::min(h, frameHeight / 2 + 50);
    int32_t sum = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = frame.row(y);
        for (int x = x0; x < x1; ++x) sum += row[3 * x + 1];
    }
    return sum;
}

namespace {

// A cell inside the mask: (r, i) phase-normalised into (c, d), then reference (a, b) x conj(c, d).
inline void crossPowerCell(float& r, float& i, float a, float b, float& c, float& d) {
    const float s = FastInvSqrt(1e-6f + r * r + i * i);
    c = r * s;
    d = i * s;
    r = a * c + b * d;
    i = b * c - a * d;
}

// Cross power over columns 0 .. columns - 1; with Keep, the phase-normalised spectrum into
// (curRe, curIm) too.
template <bool Keep>
void crossPower(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm, const uint8_t* mask,
                int maskStride, int n, int columns, T2d_Varray* curRe, T2d_Varray* curIm) {
    for (int y = 0; y < n; ++y) {
        float* r = re.row(y);
        float* i = im.row(y);
        float* cr = Keep ? curRe->row(y) : nullptr;
        float* ci = Keep ? curIm->row(y) : nullptr;
        const float* a = refRe.row(y);
        const float* b = refIm.row(y);
        const uint8_t* m = mask + static_cast<size_t>(y) * maskStride;
        for (int x = 0; x < columns; ++x) {
            float c = 0, d = 0;
            if (m[x]) crossPowerCell(r[x], i[x], a[x], b[x], c, d);
            else r[x] = i[x] = 0.0f;
            if constexpr (Keep) {
                cr[x] = c;
                ci[x] = d;
            }
        }
    }
}

}  // namespace

void CrossPowerSpectrum(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm,
                        const uint8_t* mask, int maskStride, int n, T2d_Varray& curRe, T2d_Varray& curIm) {
    crossPower<true>(re, im, refRe, refIm, mask, maskStride, n, n, &curRe, &curIm);
}

void CrossPowerColumns(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm,
                       const uint8_t* mask, int maskStride, int n, int columns) {
    crossPower<false>(re, im, refRe, refIm, mask, maskStride, n, columns, nullptr, nullptr);
}

namespace {

// The result of a scan with x outer and y inner that replaces on strictly larger values
// from -1e11: the largest value, and of its cells the one with the smallest x, then y.
// Row by row: a row's largest first, its place only when the row holds the largest so far.
template <class RowMax>
CorrelationPeak findPeak(const T2d_Varray& re, int n, const RowMax& rowMax) {
    CorrelationPeak p;
    for (int y = 0; y < n; ++y) {
        const float* row = re.row(y);
        const float largest = rowMax(y, row);
        if (!(largest > -1e11f) || largest < p.value) continue;
        const int x = static_cast<int>(std::find(row, row + n, largest) - row);
        if (largest > p.value || x < p.x) {
            p.value = largest;
            p.x = x;
            p.y = y;
        }
    }
    return p;
}

}  // namespace

CorrelationPeak FindCorrelationPeak(const T2d_Varray& re, int n) {
    return findPeak(re, n, [n](int, const float* row) {
        float largest = -1e11f;   // a loop the compiler can widen
        for (int x = 0; x < n; ++x) largest = row[x] > largest ? row[x] : largest;
        return largest;
    });
}

CorrelationPeak FindCorrelationPeak(const T2d_Varray& re, int n, const float* rowMax) {
    return findPeak(re, n, [rowMax](int y, const float*) { return rowMax[y]; });
}

IntPoint PeakDisplacement(int px, int py, int n) {
    const int h = n / 2;
    if (px > h) px -= n;
    if (py > h) py -= n;
    return {-px, -py};
}

namespace {

float valueAt(const Bitmap24& b, int x, int y, bool colour, const std::array<float, 3>& weights) {
    return PixelValue(b.pixel(x, y), colour, weights);
}

}  // namespace

BoxDifference MeasureBoxDifference(const Bitmap24& frame, const Bitmap24& reference, const Bitmap24& untouched,
                                   int frameWidth, int frameHeight, int cx, int cy, int sx, int sy, int n,
                                   bool colour, const std::array<float, 3>& weights, T2d_Varray& re,
                                   T2d_Varray& im, int pad) {
    for (int y = 0; y < n; ++y) {
        std::fill(re.row(y), re.row(y) + n, 0.0f);
        std::fill(im.row(y), im.row(y) + n, 0.0f);
    }
    const int h = n / 2;
    const int lo0 = -h + std::max(pad, 0), hi0 = h - std::max(pad, 0);
    // Both places must lie in the frame; the shifted one also in the frame's pictures.
    const int w = std::min({frameWidth, frame.width(), untouched.width()});
    const int hgt = std::min({frameHeight, frame.height(), untouched.height()});
    double sumC = 0, sumR = 0, sumU = 0;
    int count = 0;
    // Both places lie in the frame for xo from lo to hi - 1.
    const int lo = std::max({lo0, -cx, -cx - sx}), hi = std::min({hi0, frameWidth - cx, w - cx - sx});
    for (int yo = lo0; yo < hi0 && !colour; ++yo) {
        // Green bytes: whole numbers, whose sums are exact in any order.
        const int y = cy + yo, y2 = y + sy;
        if (y < 0 || y >= frameHeight || y2 < 0 || y2 >= hgt || hi <= lo) continue;
        float* r = re.row(h + yo);
        float* i = im.row(h + yo);
        const uint8_t* moved = frame.row(y2) + 1;
        const uint8_t* before = untouched.row(y2) + 1;
        const uint8_t* ref = y < reference.height() ? reference.row(y) + 1 : nullptr;
        const int refWidth = ref ? reference.width() : 0;
        int64_t c = 0, rs = 0, u = 0;
        for (int xo = lo; xo < hi; ++xo) {
            const int x = cx + xo, x2 = x + sx;
            const uint8_t v = moved[3 * x2], rv = x < refWidth ? ref[3 * x] : 0;
            r[h + xo] = v;
            i[h + xo] = rv;
            c += v;
            rs += rv;
            u += before[3 * x2];
        }
        sumC += static_cast<double>(c);
        sumR += static_cast<double>(rs);
        sumU += static_cast<double>(u);
        count += hi - lo;
    }
    for (int yo = lo0; yo < hi0 && colour; ++yo) {
        const int y = cy + yo, y2 = y + sy;
        if (y < 0 || y >= frameHeight || y2 < 0 || y2 >= hgt) continue;
        float* r = re.row(h + yo);
        float* i = im.row(h + yo);
        for (int xo = lo0; xo < hi0; ++xo) {
            const int x = cx + xo, x2 = x + sx;
            if (x < 0 || x >= frameWidth || x2 < 0 || x2 >= w) continue;
            const float c = valueAt(frame, x2, y2, colour, weights);
            // A reference picture smaller than the frame reads as black.
            const float ref = x < reference.width() && y < reference.height() ? valueAt(reference, x, y, colour, weights)
                                                                               : 0.0f;
            r[h + xo] = c;
            i[h + xo] = ref;
            sumC += c;
            sumR += ref;
            sumU += valueAt(untouched, x2, y2, colour, weights);
            ++count;
        }
    }
    BoxDifference out;
    out.count = count;
    const double cnt = std::max(count, 1);
    out.cm = static_cast<float>(sumC / cnt);
    if (out.cm == 0.0f) out.cm = 1.0f;
    out.rm = static_cast<float>(sumR / cnt);
    out.um = static_cast<float>(sumU / cnt);
    if (out.um == 0.0f) out.um = 1.0f;
    double d2 = 0;
    for (int y = 0; y < n; ++y) {
        float* r = re.row(y);
        float* i = im.row(y);
        for (int x = 0; x < n; ++x) {
            const float v = r[x] - out.cm;
            const float d = v - (i[x] - out.rm);
            r[x] = v;
            i[x] = 0.0f;
            d2 += static_cast<double>(d) * d;
        }
    }
    out.D = d2 / (static_cast<double>(n) * n);
    return out;
}

// ---- Operations ----

namespace {

struct FrameOptions {
    bool gravity, biasOn, darkOn, colour, track, predict, dropCheck, showFFT, misalignWarning, ignoreDefault,
        interlaced;
    int bias;
};

FrameOptions readOptions(const Workspace& ws) {
    FrameOptions o{};
    o.gravity = ws.ui.align.GravityCentre.Checked();
    o.biasOn = ws.ui.align.Blurbox.Checked();
    o.bias = static_cast<int>(Round(ws.ui.align.Bias.Value()));
    o.darkOn = ws.ui.settings.UseDarkframe.Checked() && !ws.ui.source.Rawdark.Checked();
    o.colour = ws.ui.source.Colourstack.Checked();
    o.track = ws.ui.settings.Trackobject.Checked();
    o.predict = ws.ui.settings.predicttrack.Checked();
    o.dropCheck = ws.ui.align.DropFrameChecking.Checked();
    o.showFFT = ws.ui.align.ShowFFTBox.Checked();
    o.misalignWarning = ws.ui.settings.Misalignwarning.Checked();
    o.ignoreDefault = ws.ui.settings.Ignoredefault.Checked();
    o.interlaced = ws.ui.settings.interlaced.Checked();
    return o;
}

// Deselects the frame: unchecked in the checklist (entry = frame number during a run) and excluded.
void deselectFrame(Workspace& ws, TFrameRecord& rec, int frame) {
    ws.ui.source.Selected_FramesChecklist.SetChecked(static_cast<size_t>(frame), false);
    rec.Excluded = true;
}

void ensureSize(T2d_Varray& p, int n) {
    if (p.width() != n || p.height() != n) p.setSize(n, n);
}

// The n x n picture of frame from (left, top) into box; outside the frame black. Keeps box's
// pixel block when the size stays.
void cutBoxInto(Bitmap24& box, const Bitmap24& frame, int left, int top, int n) {
    if (box.width() != n || box.height() != n) box.setSize(n, n);
    else std::memset(box.data(), 0, box.byteSize());
    const int x0 = std::max(0, left), x1 = std::min(frame.width(), left + n);
    const int y0 = std::max(0, top), y1 = std::min(frame.height(), top + n);
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(box.pixel(x0 - left, y - top), frame.pixel(x0, y), static_cast<size_t>(3) * (x1 - x0));
}

// One frame's alignment with the main box as it goes.
struct FrameAlignment {
    FrameOptions o;
    int index = 0;                       // the frame (its record)
    int n = 0;                           // the box edge
    int cx = 0, cy = 0;                  // the feature
    int tx = 0, ty = 0;                  // the tracking offset the box is cut at
    int left = 0, top = 0;               // the box cut
    int px = 0, py = 0;                  // the correlation peak, then minus the displacement
    int sx = 0, sy = 0;                  // the shift found
    bool partlyOutside = false;
    bool clicked = false, clickedOnNewFile = false;   // the shift comes from a click
    const Bitmap24* frame = nullptr;     // the frame's picture
    bool shown = true;                   // the views follow this frame
    std::array<float, 256> boxSpectrum{};   // the radial spectrum of the box, when shown and filtered
    float boxSpectrumMax = 0;
};

// The box at the feature, moved by the tracking offset (and its predicted step).
void placeTrackedBox(const Workspace& ws, FrameAlignment& a) {
    const RegistrationState& rs = ws.regState;
    if (a.o.track) {
        a.tx = rs.TrackOffsetX;
        a.ty = rs.TrackOffsetY;
        if (a.o.predict) {
            a.tx += rs.TrackStepX;
            a.ty += rs.TrackStepY;
        }
    }
    a.left = rs.AlignBoxLeft + a.tx;
    a.top = rs.AlignBoxTop + a.ty;
    const int fw = ws.src.FrameWidth, fh = ws.src.FrameHeight;
    a.partlyOutside = a.left < 0 || a.top < 0 || a.left + a.n - 1 >= fw || a.top + a.n - 1 >= fh;
}

// A frame whose centre is the same as the previous frame's is a repeated (dropped) frame.
void checkDroppedFrame(Workspace& ws, const FrameAlignment& a, TFrameRecord& rec) {
    AlignRunState& ar = ws.alignRun;
    if (!a.o.dropCheck || !ar.AlignRunStarted) return;
    const int32_t sum = DropCheckSumOf(*a.frame, ws.src.FrameWidth, ws.src.FrameHeight);
    if (sum == ar.DropCheckSum) {
        rec.Excluded = true;
        rec.Dropped = true;
        ws.FramesDropped = true;
    }
    ar.DropCheckSum = sum;
}

// fft::HermitianColumns of the filter mask, found again only when the mask has changed.
int halfColumns(AlignRunState& ar, const FFTState& fs) {
    const int n = fs.FFTSize;
    std::vector<uint8_t>& seen = ar.MaskSeen;
    const size_t cells = static_cast<size_t>(n) * n;
    const uint8_t* mask = fs.FFTFilterMask.data();
    bool same = seen.size() == cells;
    for (int y = 0; same && y < n; ++y)
        same = std::memcmp(seen.data() + static_cast<size_t>(y) * n, mask + static_cast<size_t>(y) * FFTState::MaskStride, n) == 0;
    if (!same) {
        seen.resize(cells);
        for (int y = 0; y < n; ++y)
            std::memcpy(seen.data() + static_cast<size_t>(y) * n, mask + static_cast<size_t>(y) * FFTState::MaskStride, n);
        ar.MaskHalfColumns = fft::HermitianColumns(mask, FFTState::MaskStride, n);
    }
    return ar.MaskHalfColumns;
}

// The phase correlation of the box with the reference spectrum; returns the peak's value.
double correlateBox(Workspace& ws, FrameAlignment& a) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    FFTState& fs = rs.fft;
    const int n = a.n;
    BoxValueOptions bo;
    bo.colour = a.o.colour;
    bo.weights = rs.LuminanceWeights;
    bo.biasOn = a.o.biasOn;
    bo.bias = a.o.bias;
    bo.darkOn = a.o.darkOn;
    const BoxCut cut = CutAlignBox(*a.frame, ws.src.FrameWidth, ws.src.FrameHeight, a.left, a.top, n, bo,
                                   &ws.DarkPlanes[2], rs.AlignBoxBuffer);
    const float mean = TransformMean(cut);
    // The correlation reads the spectrum inside the filter mask only; a filtered measure plots
    // the whole spectrum of this box (a classic one that of the graded box).
    const bool plotted = a.shown && rs.QualFiltered;
    if (plotted) {
        LoadBoxLessMean(fs, rs.AlignBoxBuffer, mean);
        FFT2DForward(fs);
        RadialPowerSpectrum(fs, rs.QualityMode, rs.CentralHVSValue);
        a.boxSpectrum = fs.RadialSpectrum;
        a.boxSpectrumMax = fs.RadialSpectrumMax;
    }
    // A reference of another box size is none: nothing correlates until it is made again.
    ensureSize(rs.OptRefPatch, n);
    ensureSize(rs.RefSpectrumIm, n);
    const uint8_t* mask = fs.FFTFilterMask.data();
    CorrelationPeak peak;
    // A mask symmetric about the origin keeps the correlation real: the half spectrum of the
    // real box is enough.
    if (const int half = halfColumns(ar, fs)) {
        fft::ForwardRealColumns(rs.AlignBoxBuffer.data(), rs.AlignBoxBuffer.width(), mean, fs.FFTRe.data(),
                                fs.FFTIm.data(), n, fs.FFTRe.width(), half);
        CrossPowerColumns(fs.FFTRe, fs.FFTIm, rs.OptRefPatch, rs.RefSpectrumIm, mask, FFTState::MaskStride, n, half);
        std::vector<float>& rowMax = ar.PeakRowMax;
        rowMax.resize(static_cast<size_t>(n));
        fft::InverseHermitianColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), half, rowMax.data());
        peak = FindCorrelationPeak(fs.FFTRe, n, rowMax.data());
        if (a.o.showFFT && a.shown) fs.FFTIm.fill(0.0f);
    } else {
        std::vector<uint8_t>& columns = ar.MaskColumns;
        MaskedColumns(fs, columns);
        if (!plotted) {
            LoadBoxLessMean(fs, rs.AlignBoxBuffer, mean);
            fft::Forward2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), columns.data());
        }
        ensureSize(ar.OptCurPatch, n);
        ensureSize(ar.CurSpectrumIm, n);
        CrossPowerSpectrum(fs.FFTRe, fs.FFTIm, rs.OptRefPatch, rs.RefSpectrumIm, mask, FFTState::MaskStride, n,
                           ar.OptCurPatch, ar.CurSpectrumIm);
        fft::Inverse2DColumns(fs.FFTRe.data(), fs.FFTIm.data(), n, fs.FFTRe.width(), columns.data());
        peak = FindCorrelationPeak(fs.FFTRe, n);
    }
    a.px = peak.x;
    a.py = peak.y;
    if (a.o.showFFT && a.shown) DrawFFTSpectrum(ws);
    return peak.value;
}

// Manual alignment waits for the user's click on every frame; a halt asks for one on this frame.
void awaitManualClick(Workspace& ws, FrameAlignment& a) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    if (ar.ManualAlignActive) {
        ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
        ws.work.FrameHaltMarked = false;
        if (WaitForFeatureClick(ws)) a.clicked = true;
        else ar.ManualAlignActive = false;
    }
    if (ar.HaltFlag) {
        rs.ReferencePeak = 2.0 * rs.ReferencePeak;
        ws.work.FrameHaltMarked = true;
    }
}

// The lock-loss question. Where no click can be awaited, OK cannot be followed: the frame is
// taken as with Ignore, without a question, and the run reports it at its end.
int askLockLoss(Workspace& ws, const std::string& text, int frame) {
    if (!CanAwaitClick(ws)) {
        std::vector<int>& left = ws.alignRun.FramesLeftOut;
        if (left.empty() || left.back() != frame) left.push_back(frame);   // both fields of a frame: once
        return mrIgnore;
    }
    return CALLMessagedlg(ws, LockLossCaption, text, mbOKIgnoreAll);
}

// The lock test: a peak below TrackDetect times the previous one (or a halt) asks the user.
// False when the user was to click and cancelled: nothing more is stored for this frame.
bool holdLock(Workspace& ws, FrameAlignment& a, TFrameRecord& rec, double P) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    // No previous peak yet (the first frame of a run): the lock holds.
    const bool lockHolds = rs.ReferencePeak <= 0 || P >= rs.ReferencePeak * rs.TrackDetect;
    if ((lockHolds || !a.o.misalignWarning) && !ws.work.FrameHaltMarked) {
        rs.ReferencePeak = P;
        return true;
    }
    rs.ReferencePeak = P;
    ShowAnalysisPanels(ws);
    ws.ui.pages.Optimizer_Panel.SetVisible(false);
    std::string text = LockLossText;
    const bool newFile = ar.NewAviSequence;
    if (newFile) {
        text = NextSequenceText;
        rs.TrackStepX = rs.TrackStepY = 0;
        rs.TrackOffsetX = rs.TrackOffsetY = 0;
    }
    if (ar.HaltFlag) {
        text = HaltText;
        ar.HaltFlag = false;
    }
    if (a.o.ignoreDefault && !newFile) {
        deselectFrame(ws, rec, a.index);
    } else {
        // The user answers by clicking on this frame.
        if (CanAwaitClick(ws) && a.frame != &ws.Loaded_Image.Picture) {
            ws.Loaded_Image.Picture = *a.frame;
            ws.Loaded_Image.PictureChanged();
        }
        const int answer = askLockLoss(ws, text, a.index);
        if (answer == mrOk) {
            ws.work.FrameHaltMarked = false;
            if (!WaitForFeatureClick(ws)) {
                // The run goes on with the next frame.
                ws.CancelRequested = false;
                return false;
            }
            if (ws.src.AviFileCount > 0) ws.ui.source.PreviewSlider.SetPosition(a.index - ws.src.AviFrameOffset);
            rs.TrackOffsetX = rs.TrackOffsetY = 0;
            a.clicked = true;
            a.clickedOnNewFile = newFile;
        } else if (answer == mrIgnore) {
            deselectFrame(ws, rec, a.index);
        } else if (answer == mrAll) {
            ws.ui.settings.Ignoredefault.SetChecked(true);
            deselectFrame(ws, rec, a.index);
        }
    }
    ShowAnalysisPanels(ws);
    ar.NewAviSequence = false;
    rs.ReferencePeak = P;
    return true;
}

// The shift of the frame: from the peak (with the offset the box was cut at), or from the click.
void shiftFromPeak(const Workspace& ws, FrameAlignment& a) {
    if (a.clicked) {
        a.sx = ws.alignRun.ReclickPoint.X - a.cx;
        a.sy = ws.alignRun.ReclickPoint.Y - a.cy;
        return;
    }
    const IntPoint d = PeakDisplacement(a.px, a.py, a.n);
    a.px = -d.X;
    a.py = -d.Y;
    a.sx = d.X + a.tx;
    a.sy = d.Y + a.ty;
}

// The correlation branch up to the shift. False when nothing more is stored for the frame.
bool alignByCorrelation(Workspace& ws, FrameAlignment& a, TFrameRecord& rec) {
    RegistrationState& rs = ws.regState;
    placeTrackedBox(ws, a);
    checkDroppedFrame(ws, a, rec);
    double P = correlateBox(ws, a);
    awaitManualClick(ws, a);

    TAPBlock& b0 = rec.Blocks[0];
    rec.FramePeak = static_cast<float>(P);
    b0.CorrelationPeak = static_cast<float>(P);
    b0.SubX = b0.SubY = 0.0f;
    if (rs.RecalcReference) P = rs.ReferencePeak;
    if (!holdLock(ws, a, rec, P)) return false;
    shiftFromPeak(ws, a);
    return true;
}

// The centre of gravity of the light; with no light found, the previous frame's shift.
void alignByGravity(Workspace& ws, FrameAlignment& a) {
    RegistrationState& rs = ws.regState;
    int gx = 0, gy = 0;
    Calc_Imagecentre(ws, gx, gy);
    if (gx == 0 && gy == 0 && a.index > 0) {
        a.sx = ws.reg.FrameRecords[a.index - 1].Blocks[0].ShiftX;
        a.sy = ws.reg.FrameRecords[a.index - 1].Blocks[0].ShiftY;
    } else {
        a.sx = gx - a.cx;
        a.sy = gy - a.cy;
    }
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.ReferencePeak = 1.0;
}

// Block 0 (and the field block of the second field) takes the shift; an interlaced frame's
// first field stores none.
void storeShift(const FrameAlignment& a, TFrameRecord& rec, int field) {
    TAPBlock& b0 = rec.Blocks[0];
    if (!a.o.interlaced) {
        b0.ShiftX = b0.AlignShiftX = a.sx;
        b0.ShiftY = b0.AlignShiftY = a.sy;
    } else if (field == 1) {
        rec.FieldBlock.ShiftX = b0.ShiftX = b0.AlignShiftX = a.sx;
        rec.FieldBlock.ShiftY = b0.ShiftY = b0.AlignShiftY = a.sy;
    }
}

// Where the feature was found, and the tracking offset and step for the next frame.
void followFeature(Workspace& ws, const FrameAlignment& a) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    ar.FoundPosition = {!rs.QualFiltered, a.cx - a.px + rs.TrackOffsetX, a.cy - a.py + rs.TrackOffsetY, 15};
    if (!a.o.track) return;
    const bool first = a.index == 0 || a.clickedOnNewFile;
    UpdateTracking(rs, first ? nullptr : &ws.reg.FrameRecords[a.index - 1].Blocks[0], a.sx, a.sy, a.partlyOutside);
    if (a.clickedOnNewFile) {
        rs.TrackOffsetX = ar.ReclickPoint.X - a.cx;
        rs.TrackOffsetY = ar.ReclickPoint.Y - a.cy;
    }
}

}  // namespace

void UpdateTracking(RegistrationState& rs, const TAPBlock* previous, int sx, int sy, bool partlyOutside) {
    if (!previous) {
        rs.TrackOffsetX = rs.TrackOffsetY = 0;
        rs.TrackStepX = rs.TrackStepY = 0;
    } else {
        rs.TrackStepX = (previous->ShiftX - sx) / 2;
        rs.TrackStepY = (previous->ShiftY - sy) / 2;
    }
    if (!partlyOutside) {
        rs.TrackOffsetX = sx;
        rs.TrackOffsetY = sy;
    } else {
        rs.TrackStepX = rs.TrackStepY = 0;
    }
}

GradingInputs ReadGradingInputs(const Workspace& ws) {
    const RegistrationState& rs = ws.regState;
    GradingInputs g;
    g.quality = ReadQualitySettings(ws);
    g.reference = &rs.Filtered_Reference_Image;
    g.untouched = ws.UntouchedLoaded.empty() ? nullptr : &ws.UntouchedLoaded;
    g.frameWidth = ws.src.FrameWidth;
    g.frameHeight = ws.src.FrameHeight;
    return g;
}

FrameGrade GradeFrame(const GradingInputs& g, FFTState& fs, Bitmap24& qualityBox, const Bitmap24& frame,
                      const FrameShift& s) {
    FrameGrade out;
    const int h = s.n / 2, cx = s.cx, cy = s.cy, sx = s.sx, sy = s.sy;
    const int fw = g.frameWidth, fh = g.frameHeight;
    const Bitmap24& untouched =
        g.untouched && g.untouched->width() == frame.width() && g.untouched->height() == frame.height() ? *g.untouched
                                                                                                        : frame;
    out.diff = MeasureBoxDifference(frame, *g.reference, untouched, fw, fh, cx, cy, sx, sy, s.n, g.quality.box.colour, g.quality.box.weights,
                                    fs.FFTRe, fs.FFTIm, s.pad);
    const int q = h - std::max(s.pad, 0);   // the quality box's half edge
    out.partlyOutside = s.partlyOutside || cy - q + sy < 0 || cx - q + sx < 0 || cy + q + sy >= fh || cx + q + sx >= fw;
    try {
        if (!g.quality.filtered) {
            FFT2DForward(fs);
            RadialPowerSpectrum(fs, g.quality.mode, g.quality.central);
            out.spectrum = fs.RadialSpectrum;
            out.spectrumMax = fs.RadialSpectrumMax;
        } else {
            cutBoxInto(qualityBox, frame, cx - h + sx, cy - h + sy, s.n);
            out.quality = static_cast<float>(FilteredQuality(g.quality, fs.FFTRe, out.diff.cm, qualityBox));
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

void StoreFrameGrade(Workspace& ws, const FrameShift& s, const FrameGrade& grade, bool shown) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    if (grade.error) std::rethrow_exception(grade.error);
    const bool interlaced = s.interlaced;
    TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(s.index)];
    TAPBlock& b0 = rec.Blocks[0];
    const int h = s.n / 2, cx = s.cx, cy = s.cy, sx = s.sx, sy = s.sy;
    b0.IntensityWeight = 1.0f / grade.diff.um;
    if (!interlaced) {
        b0.Difference = static_cast<float>(grade.diff.D);
    } else if (rs.InterlaceField == 1) {
        b0.Difference = static_cast<float>(grade.diff.D);
        rec.FieldBlock.Difference = b0.Difference;
    }
    rec.AlignDifference = b0.Difference;
    ar.QualityBoxRect = {cx - h + sx, cy - h + sy, cx + h + sx, cy + h + sy};
    ar.QualityBoxOverlay = {true, cx - h + sx, cy - h + sy, cx + h + sx, cy + h + sy};

    // The frame's quality in the box at the shift; a dropped frame grades 0, a box partly off
    // the frame one hundredth.
    FFTState& fs = rs.fft;
    if (!rs.QualFiltered) {
        fs.RadialSpectrum = grade.spectrum;
        fs.RadialSpectrumMax = grade.spectrumMax;
    } else {
        b0.Quality = grade.quality;
        if (shown) {
            fs.RadialSpectrum = s.boxSpectrum;
            fs.RadialSpectrumMax = s.boxSpectrumMax;
        }
    }
    if (interlaced) rec.FieldBlock.Quality = b0.Quality;
    rs.CurrentFrame = s.index;
    PlotFrameQuality(ws, shown);
    if (rec.Dropped) b0.Quality = 0.0f;

    if (grade.partlyOutside) {
        if (!ar.PartialBoxWarned && s.warnPartial) {
            ShowInfoPanel(ws, 1, PartialBoxNotice, 20);
            ar.PartialBoxWarned = true;
        }
        b0.Quality = 0.01f * b0.Quality;
    }
}

bool CanAwaitClick(const Workspace& ws) { return ws.host.DeliversClicks() && !ws.BatchModeFlag; }

bool WaitForFeatureClick(Workspace& ws) {
    if (!CanAwaitClick(ws)) return false;
    ScopedFlag awaiting(ws.work.AwaitingFeatureClick, true);
    while (ws.work.AwaitingFeatureClick && !ws.CancelRequested) ws.host.WaitForEvents();
    return !ws.work.AwaitingFeatureClick;
}

void AlignFrame(Workspace& ws) {
    if (ws.stack.MultiAlignReady && ws.reg.APCount > 1) {
        if (ws.alignRun.AlignFrameMultiPoint) ws.alignRun.AlignFrameMultiPoint();
        return;
    }
    AlignFrameSinglePoint(ws);
}

FrameShift ShiftFrameSinglePoint(Workspace& ws, const Bitmap24& frame, bool shown) {
    const RegistrationState& rs = ws.regState;
    FrameShift out;
    const int n = rs.fft.FFTSize;
    const int frameIndex = rs.CurrentFrame;
    if (n <= 0 || frameIndex < 0 || frameIndex >= static_cast<int>(ws.reg.FrameRecords.size())) return out;
    if (rs.fft.FFTRe.width() != n || rs.fft.FFTRe.height() != n) return out;

    FrameAlignment a;
    a.o = readOptions(ws);
    a.index = frameIndex;
    a.n = n;
    a.cx = rs.AlignCentreX;
    a.cy = rs.AlignCentreY;
    a.frame = &frame;
    a.shown = shown;
    TFrameRecord& rec = ws.reg.FrameRecords[frameIndex];
    if (a.o.gravity) {
        alignByGravity(ws, a);
    } else if (!alignByCorrelation(ws, a, rec)) {
        return out;
    }
    storeShift(a, rec, rs.InterlaceField);
    if (!a.o.gravity) followFeature(ws, a);
    out.index = a.index;
    out.n = a.n;
    out.cx = a.cx;
    out.cy = a.cy;
    out.sx = a.sx;
    out.sy = a.sy;
    out.partlyOutside = a.partlyOutside;
    out.interlaced = a.o.interlaced;
    out.warnPartial = a.o.misalignWarning && !a.o.ignoreDefault;
    out.boxSpectrum = a.boxSpectrum;
    out.boxSpectrumMax = a.boxSpectrumMax;
    out.stored = true;
    return out;
}

void AlignFrameSinglePoint(Workspace& ws) {
    const FrameShift shift = ShiftFrameSinglePoint(ws, ws.Loaded_Image.Picture, true);
    if (!shift.stored) return;
    RegistrationState& rs = ws.regState;
    const FrameGrade grade =
        GradeFrame(ReadGradingInputs(ws), rs.fft, ws.alignRun.QualityBox, ws.Loaded_Image.Picture, shift);
    StoreFrameGrade(ws, shift, grade, true);
    ws.Loaded_Image.Changed();
}

void TrackDetectChange(Workspace& ws) {
    ws.regState.TrackDetect = static_cast<float>(ws.ui.align.TrackDetect.Value());
}

void ShowAnalysisPanels(Workspace& ws) {
    ws.ui.pages.FFTSPectrum_Panel.SetVisible(ws.ui.align.ShowFFTBox.Checked());
    ws.ui.pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
}

}  // namespace orbelune
