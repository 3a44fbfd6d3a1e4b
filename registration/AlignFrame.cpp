#include "registration/AlignFrame.h"

#include <algorithm>
#include <cstring>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "model/form/ControlAccess.h"

namespace orbelune {

namespace cv = ctl;

// ---- Kernels ----

float CutAlignBox(const Bitmap24& frame, int frameWidth, int frameHeight, int left, int top, int n,
                  const BoxValueOptions& options, const T2d_Varray* darkBlue, T2d_Varray& box) {
    if (box.width() != n || box.height() != n) box.setSize(n, n);
    else box.fill(0.0f);
    const int w = std::min(frameWidth, frame.width());
    const int h = std::min(frameHeight, frame.height());
    const bool dark = options.darkOn && darkBlue && !darkBlue->empty();
    const float bias = static_cast<float>(options.bias);
    const int i0 = std::max(0, -left), i1 = std::min(n, w - left);
    const int j0 = std::max(0, -top), j1 = std::min(n, h - top);
    double sum = 0;
    int count = 0;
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
            ++count;
        }
    }
    float mean = static_cast<float>(sum / std::max(count, 1));
    if (mean == 0.0f) mean = 1e-6f;
    return mean;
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

void CrossPowerSpectrum(T2d_Varray& re, T2d_Varray& im, const T2d_Varray& refRe, const T2d_Varray& refIm,
                        const uint8_t* mask, int maskStride, int n, T2d_Varray& curRe, T2d_Varray& curIm) {
    for (int y = 0; y < n; ++y) {
        float* r = re.row(y);
        float* i = im.row(y);
        float* cr = curRe.row(y);
        float* ci = curIm.row(y);
        const float* a = refRe.row(y);
        const float* b = refIm.row(y);
        const uint8_t* m = mask + static_cast<size_t>(y) * maskStride;
        for (int x = 0; x < n; ++x) {
            if (!m[x]) {
                r[x] = i[x] = cr[x] = ci[x] = 0.0f;
                continue;
            }
            const float s = FastInvSqrt(1e-6f + r[x] * r[x] + i[x] * i[x]);
            const float c = r[x] * s, d = i[x] * s;
            cr[x] = c;
            ci[x] = d;
            r[x] = a[x] * c + b[x] * d;
            i[x] = b[x] * c - a[x] * d;
        }
    }
}

CorrelationPeak FindCorrelationPeak(const T2d_Varray& re, int n) {
    // Scanned row by row for speed; the tie rule keeps the result of the x-outer scan.
    CorrelationPeak p;
    for (int y = 0; y < n; ++y) {
        const float* row = re.row(y);
        for (int x = 0; x < n; ++x) {
            const float v = row[x];
            if (v > p.value || (v == p.value && x < p.x && v > -1e11f)) {
                p.value = v;
                p.x = x;
                p.y = y;
            }
        }
    }
    return p;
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
                                   T2d_Varray& im) {
    for (int y = 0; y < n; ++y) {
        std::fill(re.row(y), re.row(y) + n, 0.0f);
        std::fill(im.row(y), im.row(y) + n, 0.0f);
    }
    const int h = n / 2;
    // Both places must lie in the frame; the shifted one also in the frame's pictures.
    const int w = std::min({frameWidth, frame.width(), untouched.width()});
    const int hgt = std::min({frameHeight, frame.height(), untouched.height()});
    double sumC = 0, sumR = 0, sumU = 0;
    int count = 0;
    for (int yo = -h; yo < h; ++yo) {
        const int y = cy + yo, y2 = y + sy;
        if (y < 0 || y >= frameHeight || y2 < 0 || y2 >= hgt) continue;
        float* r = re.row(h + yo);
        float* i = im.row(h + yo);
        for (int xo = -h; xo < h; ++xo) {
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
    const form::Form& f = ws.form;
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

void showAnalysisPanels(Workspace& ws) {
    ws.ui.pages.FFTSPectrum_Panel.SetVisible(ws.ui.align.ShowFFTBox.Checked());
    ws.ui.pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
}

// Deselects the frame: unchecked in the checklist (entry = frame number during a run) and excluded.
void deselectFrame(Workspace& ws, TFrameRecord& rec, int frame) {
    if (auto* list = &ws.ui.source.Selected_FramesChecklist)
        list->SetChecked(static_cast<size_t>(frame), false);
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

}  // namespace

bool WaitForFeatureClick(Workspace& ws) {
    ws.work.AwaitingFeatureClick = true;
    while (ws.work.AwaitingFeatureClick && !ws.CancelRequested) ws.host.ProcessMessages();
    const bool clicked = !ws.work.AwaitingFeatureClick;
    ws.work.AwaitingFeatureClick = false;
    return clicked;
}

void AlignFrame(Workspace& ws) {
    if (ws.stack.MultiAlignReady && ws.reg.APCount > 1) {
        if (ws.alignRun.AlignFrameMultiPoint) ws.alignRun.AlignFrameMultiPoint();
        return;
    }
    AlignFrameSinglePoint(ws);
}

void AlignFrameSinglePoint(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    FFTState& fs = rs.fft;
    const int n = fs.FFTSize;
    const int frameIndex = rs.CurrentFrame;
    if (n <= 0 || frameIndex < 0 || frameIndex >= static_cast<int>(ws.reg.FrameRecords.size())) return;
    if (fs.FFTRe.width() != n || fs.FFTRe.height() != n) return;

    const FrameOptions o = readOptions(ws);
    TFrameRecord& rec = ws.reg.FrameRecords[frameIndex];
    TAPBlock& b0 = rec.Blocks[0];
    const int h = n / 2;
    const int fw = ws.src.FrameWidth, fh = ws.src.FrameHeight;
    const Bitmap24& frame = ws.Loaded_Image.Picture;
    const int cx = rs.AlignCentreX, cy = rs.AlignCentreY;

    int sx = 0, sy = 0;
    bool partlyOutside = false;
    bool clicked = false, clickedOnNewFile = false;
    int px = 0, py = 0;

    if (!o.gravity) {
        int tx = 0, ty = 0;
        if (o.track) {
            tx = rs.TrackOffsetX;
            ty = rs.TrackOffsetY;
            if (o.predict) {
                tx += rs.TrackStepX;
                ty += rs.TrackStepY;
            }
        }
        const int left = rs.AlignBoxLeft + tx, top = rs.AlignBoxTop + ty;
        partlyOutside = left < 0 || top < 0 || left + n - 1 >= fw || top + n - 1 >= fh;

        if (o.dropCheck && ar.AlignRunStarted) {
            const int32_t sum = DropCheckSumOf(frame, fw, fh);
            if (sum == ar.DropCheckSum) {
                rec.Excluded = true;
                rec.Dropped = true;
                ws.FramesDropped = true;
            }
            ar.DropCheckSum = sum;
        }

        BoxValueOptions bo;
        bo.colour = o.colour;
        bo.weights = rs.LuminanceWeights;
        bo.biasOn = o.biasOn;
        bo.bias = o.bias;
        bo.darkOn = o.darkOn;
        const float mean = CutAlignBox(frame, fw, fh, left, top, n, bo, &ws.DarkPlanes[2], rs.AlignBoxBuffer);
        LoadBoxLessMean(fs, rs.AlignBoxBuffer, mean);
        FFT2DForward(fs);
        RadialPowerSpectrum(fs, rs.QualityMode, rs.CentralHVSValue);

        ensureSize(ar.OptCurPatch, n);
        ensureSize(ar.CurSpectrumIm, n);
        // A reference of another box size is none: nothing correlates until it is made again.
        ensureSize(rs.OptRefPatch, n);
        ensureSize(rs.RefSpectrumIm, n);
        CrossPowerSpectrum(fs.FFTRe, fs.FFTIm, rs.OptRefPatch, rs.RefSpectrumIm, fs.FFTFilterMask.data(),
                           FFTState::MaskStride, n, ar.OptCurPatch, ar.CurSpectrumIm);
        FFT2DInverse(fs);
        const CorrelationPeak peak = FindCorrelationPeak(fs.FFTRe, n);
        px = peak.x;
        py = peak.y;
        double P = peak.value;

        if (o.showFFT) DrawFFTSpectrum(ws);

        if (ar.ManualAlignActive) {
            ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
            ws.work.FrameHaltMarked = false;
            if (WaitForFeatureClick(ws)) clicked = true;
            else ar.ManualAlignActive = false;
        }
        if (ar.HaltFlag) {
            rs.ReferencePeak = 2.0 * rs.ReferencePeak;
            ws.work.FrameHaltMarked = true;
        }

        rec.FramePeak = static_cast<float>(P);
        b0.CorrelationPeak = static_cast<float>(P);
        b0.SubX = b0.SubY = 0.0f;
        if (rs.RecalcReference) P = rs.ReferencePeak;

        // No previous peak yet (the first frame of a run): the lock holds.
        const bool lockHolds = rs.ReferencePeak <= 0 || P >= rs.ReferencePeak * rs.TrackDetect;
        if ((!lockHolds && o.misalignWarning) || ws.work.FrameHaltMarked) {
            rs.ReferencePeak = P;
            showAnalysisPanels(ws);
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
            if (o.ignoreDefault && !newFile) {
                deselectFrame(ws, rec, frameIndex);
            } else {
                const int answer = CALLMessagedlg(ws, LockLossCaption, text, mbOKIgnoreAll);
                if (answer == mrOk) {
                    ws.work.FrameHaltMarked = false;
                    if (!WaitForFeatureClick(ws)) {
                        // Nothing more is stored for this frame; the run goes on.
                        ws.CancelRequested = false;
                        return;
                    }
                    if (ws.src.AviFileCount > 0)
                        ws.ui.source.PreviewSlider.SetPosition(frameIndex - ws.src.AviFrameOffset);
                    rs.TrackOffsetX = rs.TrackOffsetY = 0;
                    clicked = true;
                    clickedOnNewFile = newFile;
                } else if (answer == mrIgnore) {
                    deselectFrame(ws, rec, frameIndex);
                } else if (answer == mrAll) {
                    ws.ui.settings.Ignoredefault.SetChecked(true);
                    deselectFrame(ws, rec, frameIndex);
                }
            }
            showAnalysisPanels(ws);
            ar.NewAviSequence = false;
        }
        rs.ReferencePeak = P;

        if (!clicked) {
            const IntPoint d = PeakDisplacement(px, py, n);
            px = -d.X;
            py = -d.Y;
            sx = d.X + tx;
            sy = d.Y + ty;
        } else {
            sx = ar.ReclickPoint.X - cx;
            sy = ar.ReclickPoint.Y - cy;
        }
    } else {
        int gx = 0, gy = 0;
        Calc_Imagecentre(ws, gx, gy);
        if (gx == 0 && gy == 0 && frameIndex > 0) {
            sx = ws.reg.FrameRecords[frameIndex - 1].Blocks[0].ShiftX;
            sy = ws.reg.FrameRecords[frameIndex - 1].Blocks[0].ShiftY;
        } else {
            sx = gx - cx;
            sy = gy - cy;
        }
        rs.TrackOffsetX = rs.TrackOffsetY = 0;
        rs.TrackStepX = rs.TrackStepY = 0;
        rs.ReferencePeak = 1.0;
    }

    if (!o.interlaced) {
        b0.ShiftX = b0.AlignShiftX = sx;
        b0.ShiftY = b0.AlignShiftY = sy;
    } else if (rs.InterlaceField == 1) {
        rec.FieldBlock.ShiftX = b0.ShiftX = b0.AlignShiftX = sx;
        rec.FieldBlock.ShiftY = b0.ShiftY = b0.AlignShiftY = sy;
    }

    if (!o.gravity) {
        ar.FoundPosition = {!rs.QualFiltered, cx - px + rs.TrackOffsetX, cy - py + rs.TrackOffsetY, 15};
        if (o.track) {
            if (frameIndex == 0 || clickedOnNewFile) {
                rs.TrackOffsetX = rs.TrackOffsetY = 0;
                rs.TrackStepX = rs.TrackStepY = 0;
            } else {
                const TAPBlock& prev = ws.reg.FrameRecords[frameIndex - 1].Blocks[0];
                rs.TrackStepX = (prev.ShiftX - sx) / 2;
                rs.TrackStepY = (prev.ShiftY - sy) / 2;
            }
            if (!partlyOutside) {
                rs.TrackOffsetX = sx;
                rs.TrackOffsetY = sy;
            } else {
                rs.TrackStepX = rs.TrackStepY = 0;
            }
            if (clickedOnNewFile) {
                rs.TrackOffsetX = ar.ReclickPoint.X - cx;
                rs.TrackOffsetY = ar.ReclickPoint.Y - cy;
            }
        }
    }

    // The difference D and the quality box at the shift found.
    const Bitmap24& untouched =
        ws.UntouchedLoaded.width() == frame.width() && ws.UntouchedLoaded.height() == frame.height()
            ? ws.UntouchedLoaded
            : frame;
    const BoxDifference diff = MeasureBoxDifference(frame, rs.Filtered_Reference_Image, untouched, fw, fh, cx, cy, sx,
                                                    sy, n, o.colour, rs.LuminanceWeights, fs.FFTRe, fs.FFTIm);
    b0.IntensityWeight = 1.0f / diff.um;
    if (cy - h + sy < 0 || cx - h + sx < 0 || cy + h + sy >= fh || cx + h + sx >= fw) partlyOutside = true;
    if (!o.interlaced) {
        b0.Difference = static_cast<float>(diff.D);
    } else if (rs.InterlaceField == 1) {
        b0.Difference = static_cast<float>(diff.D);
        rec.FieldBlock.Difference = b0.Difference;
    }
    rec.AlignDifference = b0.Difference;
    ar.QualityBoxRect = {cx - h + sx, cy - h + sy, cx + h + sx, cy + h + sy};
    ar.QualityBoxOverlay = {true, cx - h + sx, cy - h + sy, cx + h + sx, cy + h + sy};

    if (!rs.QualFiltered) {
        FFT2DForward(fs);
        RadialPowerSpectrum(fs, rs.QualityMode, rs.CentralHVSValue);
    } else {
        cutBoxInto(ar.QualityBox, frame, cx - h + sx, cy - h + sy, n);
        b0.Quality = static_cast<float>(FilteredQuality(ws, fs.FFTRe, diff.cm, ar.QualityBox));
    }
    if (o.interlaced) rec.FieldBlock.Quality = b0.Quality;
    PlotFrameQuality(ws);
    if (rec.Dropped) b0.Quality = 0.0f;

    if (partlyOutside) {
        if (!ar.PartialBoxWarned && o.misalignWarning && !o.ignoreDefault) {
            ShowInfoPanel(ws, 1, PartialBoxNotice, 20);
            ar.PartialBoxWarned = true;
        }
        b0.Quality = 0.01f * b0.Quality;
    }
    ws.Loaded_Image.Changed();
}

void TrackDetectChange(Workspace& ws) {
    ws.regState.TrackDetect = static_cast<float>(ws.ui.align.TrackDetect.Value());
}

}  // namespace orbelune
