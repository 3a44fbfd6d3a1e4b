#include "registration/Reference.h"

#include <algorithm>
#include <string>

#include "model/Numeric.h"
#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/form/ControlAccess.h"
#include "registration/FFTUnit3a.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace cv = ctl;

// ---- Kernels ----

ReferenceBoxStats CutReferenceBox(const Bitmap24& frame, int frameWidth, int frameHeight, int left, int top,
                                  int n, const ReferenceBoxOptions& options, const T2d_Varray* darkBlue,
                                  T2d_Varray& box) {
    if (box.width() != n || box.height() != n) box.setSize(n, n);
    else box.fill(0.0f);
    const int w = std::min(frameWidth, frame.width());
    const int h = std::min(frameHeight, frame.height());
    const bool dark = options.darkOn && darkBlue && !darkBlue->empty();
    ReferenceBoxStats st;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        const int y = top + j;
        if (y < 0 || y >= h) continue;
        const uint8_t* row = frame.row(y);
        for (int i = 0; i < n; ++i) {
            const int x = left + i;
            if (x < 0 || x >= w) continue;
            const uint8_t* p = row + 3 * x;
            float l = options.weights[0] * p[2] + options.weights[1] * p[1] + options.weights[2] * p[0];
            if (options.biasOn) l = std::max(0.0f, l - static_cast<float>(options.bias));
            if (dark && x < darkBlue->width() && y < darkBlue->height())
                l -= (*darkBlue)(x, y) * RegistrationState::DarkScale8;
            box(i, j) = l;
            ++st.count;
            sum += l;
            if (l > st.largest) st.largest = l;
        }
    }
    st.mean = sum / std::max(1, st.count);
    return st;
}

int LeadingBinsBelow(const std::array<float, 256>& bins, int first, int last, double target) {
    double sum = 0;
    int k = first;
    while (k <= last && sum < target) sum += bins[k++];
    return k;
}

int AutoFilterRadius(const std::array<float, 256>& radial, int n) {
    double total = 0;
    for (float v : radial) total += v;
    const int k75 = LeadingBinsBelow(radial, 0, 255, 0.75 * total);
    const double cap = 0.71 * n;
    return k75 <= cap ? k75 : static_cast<int>(Round(cap));
}

namespace {
// Bins 0 to N/2 take part in the band; the table ends at 255.
int bandLast(int n) { return std::min(n / 2, 255); }

double bandSum(const std::array<float, 256>& radial, int n) {
    double s = 0;
    for (int i = 0; i <= bandLast(n); ++i) s += radial[i];
    return s;
}
}  // namespace

AutoQualityBand ClassicQualityBand(const std::array<float, 256>& radial, int n) {
    const double s = bandSum(radial, n);
    AutoQualityBand band;
    band.filter = LeadingBinsBelow(radial, 0, 255, 0.65 * s);
    band.end = LeadingBinsBelow(radial, band.filter, bandLast(n), 0.2 * s);
    return band;
}

int HumanVisualQualityBand(const std::array<float, 256>& radial, int n) {
    return LeadingBinsBelow(radial, 0, bandLast(n), 0.5 * bandSum(radial, n));
}

void FillInterlaceFields(Bitmap24& target, const Bitmap24& source, bool horizontal, int frameWidth,
                         int frameHeight) {
    const int w = std::min({frameWidth, source.width(), target.width()});
    const int h = std::min({frameHeight, source.height(), target.height()});
    if (!horizontal) {
        for (int r = 1; r <= h - 2; r += 2) {
            const uint8_t* a = source.row(r - 1);
            const uint8_t* b = source.row(r + 1);
            uint8_t* d = target.row(r);
            for (int i = 0; i < 3 * w; ++i) d[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            uint8_t* d = target.row(y);
            for (int c = 1; c <= w - 2; c += 2)
                for (int k = 0; k < 3; ++k)
                    d[3 * c + k] = static_cast<uint8_t>((d[3 * (c - 1) + k] + d[3 * (c + 1) + k]) >> 1);
        }
    }
}

IntPoint ImageCentre(const Bitmap24& frame, const std::array<float, 3>& weights, int threshold) {
    float s = 0, sx = 0, sy = 0;
    for (int y = 1; y <= frame.height() - 2; ++y) {
        const uint8_t* row = frame.row(y);
        for (int x = 1; x <= frame.width() - 2; ++x) {
            const uint8_t* p = row + 3 * x;
            const long long l = Round(weights[0] * p[2] + weights[1] * p[1] + weights[2] * p[0]);
            if (l > threshold) {
                const float w = static_cast<float>(l - threshold);
                s += w;
                sx += w * static_cast<float>(x);
                sy += w * static_cast<float>(y);
            }
        }
    }
    if (s == 0) s = 1;
    return {static_cast<int32_t>(Round(static_cast<double>(sx) / s)),
            static_cast<int32_t>(Round(static_cast<double>(sy) / s))};
}

// ---- Operations ----

namespace {

// A write of the program, not the user's: the matching user-input flag is cleared around it.
void setSpinAsProgram(form::SpinEdit& spin, bool& userInputFlag, double value) {
    userInputFlag = false;
    spin.SetValue(value);
    userInputFlag = true;
}

void copyPlane(const T2d_Varray& from, T2d_Varray& to) {
    if (to.width() != from.width() || to.height() != from.height()) to.setSize(from.width(), from.height());
    std::copy(from.data(), from.data() + static_cast<size_t>(from.width()) * from.height(), to.data());
}

}  // namespace

void CalculateReferenceFFT(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    FFTState& fs = rs.fft;
    const int n = fs.FFTSize;
    const form::Form& f = ws.form;

    ReferenceBoxOptions opt;
    opt.biasOn = ws.ui.align.Blurbox.Checked();
    opt.bias = static_cast<int>(Round(ws.ui.align.Bias.Value()));
    opt.darkOn = ws.ui.settings.UseDarkframe.Checked() && !ws.ui.source.Rawdark.Checked();
    opt.weights = rs.LuminanceWeights;

    rs.Filtered_Reference_Image = ws.Loaded_Image.Picture;

    const ReferenceBoxStats st = CutReferenceBox(ws.Loaded_Image.Picture, ws.src.FrameWidth, ws.src.FrameHeight,
                                                 rs.AlignBoxLeft, rs.AlignBoxTop, n, opt, &ws.DarkPlanes[2],
                                                 rs.AlignBoxBuffer);
    rs.ReferenceBoxMax = static_cast<int>(Round(st.largest));
    rs.ReferenceBoxMean = static_cast<int>(Round(st.mean));

    LoadBoxLessMean(fs, rs.AlignBoxBuffer, static_cast<float>(st.mean));

    FFT2DForward(fs);
    RadialPowerSpectrum(fs, 0, rs.CentralHVSValue);
    if (ws.WorkStage == 3 && (rs.RecalcReference || !rs.FFTFilterUserSet))
        setSpinAsProgram(ws.ui.align.FFTFilterspin, rs.FFTFilterUserInput, AutoFilterRadius(fs.RadialSpectrum, n));

    if (!rs.QualFiltered) {
        RadialPowerSpectrum(fs, rs.QualityMode, rs.CentralHVSValue);
        auto& filter = ws.ui.settings.QualityFilter;
        if (rs.QualityMode == 0) {
            const AutoQualityBand band = ClassicQualityBand(fs.RadialSpectrum, n);
            if (rs.RecalcReference || !rs.QualityFilterUserSet)
                setSpinAsProgram(filter, rs.QualityFilterUserInput, band.filter);
            if (!rs.QualityFilterUserSet)
                setSpinAsProgram(ws.ui.settings.QualFilterDX, rs.QualityFilterUserInput, band.end - filter.AsInteger());
        } else if (!rs.QualityFilterUserSet) {
            setSpinAsProgram(filter, rs.QualityFilterUserInput, HumanVisualQualityBand(fs.RadialSpectrum, n));
        }
    }

    copyPlane(fs.FFTRe, rs.OptRefPatch);
    copyPlane(fs.FFTIm, rs.RefSpectrumIm);

    if (ws.ui.settings.interlaced.Checked())
        FillInterlaceFields(rs.Filtered_Reference_Image, ws.Loaded_Image.Picture, ws.ui.settings.Interlacehoriz.Checked(),
                            ws.src.FrameWidth, ws.src.FrameHeight);
}

void Recalc_FFT(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.ReferencePeak = 0;
    const int half = rs.fft.FFTSize / 2;
    rs.AlignBoxLeft = rs.AlignCentreX - half;
    rs.AlignBoxTop = rs.AlignCentreY - half;
    ws.ui.source.PreviewSlider.SetPosition(rs.AlignImage);
    ChangePreviewSlider(ws);
    ws.Loaded_Image.PictureChanged();
    CalculateReferenceFFT(ws);
    if (rs.AlignFrame) rs.AlignFrame();
}

void SetFFTSize(Workspace& ws, int n) { SetFFTSize(ws.regState.fft, std::min(n, 512)); }

void BuildFFTFilterMask(Workspace& ws) {
    BuildFFTFilterMask(ws.regState.fft, ws.ui.align.FFTFilterspin.Value());
}

void FFTFilterspinChange(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    form::Form& f = ws.form;
    auto& spin = ws.ui.align.FFTFilterspin;
    auto& preview = ws.ui.source.PreviewSlider;
    const int position = preview.Position();
    if (spin.Value() < 0) {
        // The change to 2 counts as the user's and runs this handler again, which does the rest.
        ScopedFlag userEdit(rs.FFTFilterUserInput, true);
        spin.SetValue(2.0);
        return;
    }
    ws.SettingsRegistry->WriteInteger("Settings", "FFTFilter", static_cast<int>(Round(spin.Value())));
    if (rs.FFTFilterUserInput) {
        rs.FFTFilterUserSet = true;
        ws.ui.align.ManualFFT.SetChecked(true);
    }
    BuildFFTFilterMask(ws);
    if (auto* button = &ws.ui.align.RecalcFFTbutton) button->SetEnabled(true);
    // A new reference needs a feature: before one is chosen (and at start-up, when the
    // stored value is restored) there is nothing to recompute.
    if (ws.WorkStage != 3 && ws.src.SourceLoaded && rs.FeatureSelected) Recalc_FFT(ws);
    preview.SetPosition(position);
}

void DrawFFTSpectrum(Workspace& ws) {
    const FFTState& fs = ws.regState.fft;
    ws.ui.align.FFT_Image.Picture = SpectrumToBitmap(fs, fs.FFTRe, &fs.FFTIm, 1.0f);
    ws.ui.align.FFT_Image.PictureChanged();
}

void Change_FFTGroup(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    form::Form& f = ws.form;
    auto& group = ws.ui.align.FFT_Group;
    if (rs.FeatureSelected) {
        ShowInfoPanel(ws, 1, " Changed alignment area: Please choose the alignment feature", 10);
        rs.FeatureSelected = false;
        if (auto* button = &ws.ui.align.AlignButton) button->SetEnabled(false);
    }
    if (ws.WorkStage > 0 && group.ItemIndex() >= 0) {
        const int n = 1 << (group.ItemIndex() + 5);
        if (n > ws.src.ImageWidth || n > ws.src.ImageHeight) {
            // Setting the item runs the group's handler again, which may step back further.
            group.SetItemIndex(std::max(0, group.ItemIndex() - 1));
            SetFFTSize(ws, 1 << (group.ItemIndex() + 5));
            ws.WorkStage = 2;
        } else {
            ChangePreviewSlider(ws);
            SetFFTSize(ws, n);
            BuildFFTFilterMask(ws);
            if (n + rs.AlignBoxLeft >= 352) rs.AlignBoxLeft = 176 - n / 2;
            if (n + rs.AlignBoxTop >= 288) rs.AlignBoxTop = 144 - n / 2;
            if (auto* panel = &ws.ui.pages.FFTSPectrum_Panel)
                panel->SetCaption("FFT spectrum " + std::to_string(n) + "x" + std::to_string(n));
            if (ws.ui.align.UserSetAPbox.Checked())
                if (auto* size = &ws.ui.settings.UserAPBoxsize)
                    size->SetValue(n - ws.ui.align.Zeropadding.Value());
            rs.APBoxSizeChosen = true;
            ws.WorkStage = 2;
        }
    }
    if (auto* copy = &ws.ui.settings.CopyFFT_Group) copy->SetItemIndex(group.ItemIndex());
}

void WMMouseWheel(Workspace& ws, int wheelDelta) {
    auto& group = ws.ui.align.FFT_Group;
    if (ws.ProgStatus != 1 || !group.Enabled() || !group.Visible()) return;
    const int last = static_cast<int>(group.Items().size()) - 1;
    if (wheelDelta > 10 && group.ItemIndex() < last) group.SetItemIndex(group.ItemIndex() + 1);
    else if (wheelDelta < -10 && group.ItemIndex() > 0) group.SetItemIndex(group.ItemIndex() - 1);
}

void BlurBoxClick(Workspace& ws) { ws.ui.align.Bias.SetVisible(ws.ui.align.Blurbox.Checked()); }

void Calc_Imagecentre(Workspace& ws, int& X, int& Y) {
    const int threshold = static_cast<int>(Trunc(cv::value(ws.form, "GravityLo")));
    const IntPoint c = ImageCentre(ws.Loaded_Image.Picture, ws.regState.LuminanceWeights, threshold);
    X = c.X;
    Y = c.Y;
    const int half = ws.regState.fft.FFTSize / 2;
    ws.regState.GravityBox = {true, X - half, Y - half, X + half, Y + half};
    ws.Loaded_Image.Changed();
}

void ConnectReferenceHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.ui.align.FFT_Group.OnClick.connect([w] { Change_FFTGroup(*w); });
    ws.ui.align.Blurbox.OnClick.connect([w] { BlurBoxClick(*w); });
    ws.ui.align.Contour.OnClick.connect([w] { w->regState.fft.SpectrumContour = w->form.checkBox("Contour").Checked(); });
    ws.ui.align.RecalcFFTbutton.OnClick.connect([w] { Recalc_FFT(*w); });
    ws.ui.align.FFTFilterspin.OnChange.connect([w] { FFTFilterspinChange(*w); });
    ws.SetFFTSizeHook = [w](int n) { SetFFTSize(*w, n); };
    ws.BuildFFTFilterMaskHook = [w] { BuildFFTFilterMask(*w); };
}

}  // namespace orbelune
