/*
 * Builds the alignment reference, the spectrum of a box cut from the loaded frame, and derives the
 * automatic filter radius and quality band from it. The first functions calculate on plain data;
 * the later ones move values between the controls, RegistrationState and the FFTState inside it.
 * Recalc_FFT is the main path: it places the box around the chosen centre, shows the alignment
 * frame, runs CalculateReferenceFFT and then AlignFrame. Changing the box size drops the chosen
 * feature, so the size must be set before the feature. Automatic values enter the spin edits with
 * the user-input flag cleared, which keeps them from counting as manual settings.
 */
#include "registration/Reference.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "registration/AlignFrame.h"
#include "registration/FFTUnit3a.h"
#include "sources/FrameBrowser.h"
#include "sources/InterlaceFields.h"
#include "sources/PictureFile.h"

namespace orbelune {

// ---- Kernels ----

int LeadingBinsBelow(const std::array<float, 256>& bins, int first, int last, double target) {
    // The result is the first index not added: bins 5, 3, 2 with target 6 stop after 5 + 3 and
    // return 2. A target of 0 returns first; a target never reached returns last + 1.
    double sum = 0;
    int k = first;
    while (k <= last && sum < target) sum += bins[k++];
    return k;
}

// The radius takes in 75% of the radial power but is capped at 0.71 n, about the half-diagonal of
// an n x n spectrum; for n = 64 the cap is 45.44, so at most 45 is returned.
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

// Both limits are shares of the power in bins 0 to N/2: 65% lies below filter and the next 20%
// between filter and end. With n = 64 and a power of 10 in each of bins 0 to 9, s is 100; filter
// becomes 7 (sum 70) and end becomes 9.
AutoQualityBand ClassicQualityBand(const std::array<float, 256>& radial, int n) {
    const double s = bandSum(radial, n);
    AutoQualityBand band;
    band.filter = LeadingBinsBelow(radial, 0, 255, 0.65 * s);
    // The count starts again from zero at filter, so end is an absolute bin index and the band's
    // width is end - filter.
    band.end = LeadingBinsBelow(radial, band.filter, bandLast(n), 0.2 * s);
    return band;
}

int HumanVisualQualityBand(const std::array<float, 256>& radial, int n) {
    return LeadingBinsBelow(radial, 0, bandLast(n), 0.5 * bandSum(radial, n));
}

// Centre of gravity of the pixels brighter than the threshold, each weighted by its excess. With
// threshold 100, luminance 110 at x = 10 and 140 at x = 20 weigh 10 and 40, giving x = (100 + 800)
// / 50 = 18. The outermost pixel on every side is skipped.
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
    // With no pixel above the threshold this avoids 0 / 0, and the centre comes out as (0, 0).
    if (s == 0) s = 1;
    return {static_cast<int32_t>(Round(static_cast<double>(sx) / s)),
            static_cast<int32_t>(Round(static_cast<double>(sy) / s))};
}

// ---- Operations ----

namespace {

// A write of the program, not the user's: the matching user-input flag is cleared around it,
// and the changes after it are the user's.
void setSpinAsProgram(form::SpinEdit& spin, bool& userInputFlag, double value) {
    {
        ScopedFlag program(userInputFlag, false);
        spin.SetValue(value);
    }
    // Written after the inner block has closed, so the flag ends up true whatever it held on
    // entry.
    userInputFlag = true;
}

// Resizes the target only when the dimensions differ, then copies width x height values in one
// run, which relies on the rows lying without gaps.
void copyPlane(const T2d_Varray& from, T2d_Varray& to) {
    if (to.width() != from.width() || to.height() != from.height()) to.setSize(from.width(), from.height());
    std::copy(from.data(), from.data() + static_cast<size_t>(from.width()) * from.height(), to.data());
}

}  // namespace

// Needs AlignBoxLeft, AlignBoxTop and FFTSize to be set and the reference frame to be in
// Loaded_Image. The order matters: cut the box, subtract its mean, transform, then read the radial
// spectrum for the automatic settings.
void CalculateReferenceFFT(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    FFTState& fs = rs.fft;
    const int n = fs.FFTSize;

    BoxValueOptions opt;
    opt.colour = true;
    opt.biasOn = ws.ui.align.Blurbox.Checked();
    opt.bias = static_cast<int>(Round(ws.ui.align.Bias.Value()));
    opt.darkOn = ws.ui.settings.UseDarkframe.Checked() && !ws.ui.source.Rawdark.Checked();
    opt.weights = rs.LuminanceWeights;

    // The whole frame is copied here, but the box below is cut from Loaded_Image, so the field
    // interpolation at the end changes only this copy and not the spectrum.
    rs.Filtered_Reference_Image = ws.Loaded_Image.Picture;

    const BoxCut st = CutAlignBox(ws.Loaded_Image.Picture, ws.src.FrameWidth, ws.src.FrameHeight, rs.AlignBoxLeft,
                                  rs.AlignBoxTop, n, opt, &ws.DarkPlanes[2], rs.AlignBoxBuffer);
    rs.ReferenceBoxMax = static_cast<int>(Round(st.largest));
    rs.ReferenceBoxMean = static_cast<int>(Round(st.mean));

    LoadBoxLessMean(fs, rs.AlignBoxBuffer, static_cast<float>(st.mean));

    FFT2DForward(fs);
    RadialPowerSpectrum(fs, 0, rs.CentralHVSValue);
    // The WorkStage test also prevents a loop: writing the spin runs FFTFilterspinChange, which
    // calls Recalc_FFT, and so this function again, in any stage but 3.
    if (ws.WorkStage == 3 && (rs.RecalcReference || !rs.FFTFilterUserSet))
        setSpinAsProgram(ws.ui.align.FFTFilterspin, rs.FFTFilterUserInput, AutoFilterRadius(fs.RadialSpectrum, n));

    if (!rs.QualFiltered) {
        // Replaces the mode 0 spectrum used for the filter radius with one weighted for the chosen
        // quality mode; the bands below must be read from this one.
        RadialPowerSpectrum(fs, rs.QualityMode, rs.CentralHVSValue);
        auto& filter = ws.ui.settings.QualityFilter;
        if (rs.QualityMode == 0) {
            const AutoQualityBand band = ClassicQualityBand(fs.RadialSpectrum, n);
            // RecalcReference overrides a filter the user set, but the width below is replaced
            // only while the band is still automatic.
            if (rs.RecalcReference || !rs.QualityFilterUserSet)
                setSpinAsProgram(filter, rs.QualityFilterUserInput, band.filter);
            // The width is measured from the value the control now holds, so the filter has to be
            // written first; filter 7 and end 9 give a width of 2.
            if (!rs.QualityFilterUserSet)
                setSpinAsProgram(ws.ui.settings.QualFilterDX, rs.QualityFilterUserInput, band.end - filter.AsInteger());
        } else if (!rs.QualityFilterUserSet) {
            setSpinAsProgram(filter, rs.QualityFilterUserInput, HumanVisualQualityBand(fs.RadialSpectrum, n));
        }
    }

    // FFTRe and FFTIm are working planes that the next box overwrites, so the reference spectrum
    // is kept in planes of its own.
    copyPlane(fs.FFTRe, rs.OptRefPatch);
    copyPlane(fs.FFTIm, rs.RefSpectrumIm);

    if (ws.ui.settings.interlaced.Checked())
        InterpolateFieldLines(rs.Filtered_Reference_Image, 1, ws.ui.settings.Interlacehoriz.Checked(),
                              ws.src.FrameWidth, ws.src.FrameHeight);
}

// Starts tracking afresh: offsets, steps and the peak of an earlier reference are cleared before
// the new one is made. The box corner is derived from the centre, so with size 64 a centre of 100
// gives a corner of 68.
void Recalc_FFT(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.ReferencePeak = 0;
    const int half = rs.fft.FFTSize / 2;
    rs.AlignBoxLeft = rs.AlignCentreX - half;
    rs.AlignBoxTop = rs.AlignCentreY - half;
    // The slider goes to the alignment frame and its change is processed before
    // CalculateReferenceFFT, which takes whatever picture Loaded_Image holds.
    ws.ui.source.PreviewSlider.SetPosition(rs.AlignImage);
    ChangePreviewSlider(ws);
    ws.Loaded_Image.PictureChanged();
    CalculateReferenceFFT(ws);
    AlignFrame(ws);
}

// Limits the size to 512, the largest box this form passes on to the FFT state.
void SetFFTSize(Workspace& ws, int n) { SetFFTSize(ws.regState.fft, std::min(n, 512)); }

void BuildFFTFilterMask(Workspace& ws) {
    BuildFFTFilterMask(ws.regState.fft, ws.ui.align.FFTFilterspin.Value());
}

void FFTFilterspinChange(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    auto& spin = ws.ui.align.FFTFilterspin;
    auto& preview = ws.ui.source.PreviewSlider;
    // Recalc_FFT moves the slider to the alignment frame, so the position is remembered here and
    // put back at the end.
    const int position = preview.Position();
    if (spin.Value() < 0) {
        // The change to 2 counts as the user's and runs this handler again, which does the rest.
        ScopedFlag userEdit(rs.FFTFilterUserInput, true);
        spin.SetValue(2.0);
        return;
    }
    ws.SettingsRegistry->WriteInteger("Settings", "FFTFilter", static_cast<int>(Round(spin.Value())));
    // Only a user's edit makes the radius manual; from then on CalculateReferenceFFT leaves it
    // alone unless RecalcReference is set.
    if (rs.FFTFilterUserInput) {
        rs.FFTFilterUserSet = true;
        ws.ui.align.ManualFFT.SetChecked(true);
    }
    // The mask is rebuilt for program writes too, and before Recalc_FFT, so that the new alignment
    // runs with the mask of the new radius.
    BuildFFTFilterMask(ws);
    ws.ui.align.RecalcFFTbutton.SetEnabled(true);
    // A new reference needs a feature: before one is chosen (and at start-up, when the
    // stored value is restored) there is nothing to recompute.
    if (ws.WorkStage != 3 && ws.src.SourceLoaded && rs.FeatureSelected) Recalc_FFT(ws);
    preview.SetPosition(position);
}

// Draws whatever FFTRe and FFTIm hold at the time of the call; it does no transform itself.
void DrawFFTSpectrum(Workspace& ws) {
    const FFTState& fs = ws.regState.fft;
    ws.ui.align.FFT_Image.Picture = SpectrumToBitmap(fs, fs.FFTRe, &fs.FFTIm, 1.0f);
    ws.ui.align.FFT_Image.PictureChanged();
}

// A new size makes the chosen feature void, so alignment stays disabled until one is chosen again.
// The size itself is applied only once WorkStage is above 0 and an item is selected.
void Change_FFTGroup(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    auto& group = ws.ui.align.FFT_Group;
    if (rs.FeatureSelected) {
        ShowInfoPanel(ws, 1, " Changed alignment area: Please choose the alignment feature", 10);
        rs.FeatureSelected = false;
        ws.ui.align.AlignButton.SetEnabled(false);
    }
    if (ws.WorkStage > 0 && group.ItemIndex() >= 0) {
        // Item 0 stands for 32, item 1 for 64 and item 4 for 512.
        const int n = 1 << (group.ItemIndex() + 5);
        if (n > ws.src.ImageWidth || n > ws.src.ImageHeight) {
            // Setting the item runs the group's handler again, which may step back further.
            group.SetItemIndex(std::max(0, group.ItemIndex() - 1));
            // By now the nested handler run may have lowered the item further, so the size is
            // worked out from the item as it stands.
            SetFFTSize(ws, 1 << (group.ItemIndex() + 5));
            ws.WorkStage = 2;
        } else {
            ChangePreviewSlider(ws);
            SetFFTSize(ws, n);
            BuildFFTFilterMask(ws);
            // A box reaching past 352 x 288 is centred in that area: with n = 128 and left 250 the
            // sum is 378, so left becomes 176 - 64 = 112. Each axis is tested separately.
            if (n + rs.AlignBoxLeft >= 352) rs.AlignBoxLeft = 176 - n / 2;
            if (n + rs.AlignBoxTop >= 288) rs.AlignBoxTop = 144 - n / 2;
            ws.ui.pages.FFTSPectrum_Panel.SetCaption("FFT spectrum " + std::to_string(n) + "x" + std::to_string(n));
            if (ws.ui.align.UserSetAPbox.Checked())
                ws.ui.settings.UserAPBoxsize.SetValue(n - ws.ui.align.Zeropadding.Value());
            rs.APBoxSizeChosen = true;
            ws.WorkStage = 2;
        }
    }
    ws.ui.settings.CopyFFT_Group.SetItemIndex(group.ItemIndex());
}

// Moves one item per event, however large the delta, and stops at both ends of the list; deltas
// from -10 to 10 are ignored. Setting the item runs Change_FFTGroup.
void WMMouseWheel(Workspace& ws, int wheelDelta) {
    auto& group = ws.ui.align.FFT_Group;
    if (ws.ProgStatus != 1 || !group.Enabled() || !group.Visible()) return;
    const int last = static_cast<int>(group.Items().size()) - 1;
    if (wheelDelta > 10 && group.ItemIndex() < last) group.SetItemIndex(group.ItemIndex() + 1);
    else if (wheelDelta < -10 && group.ItemIndex() > 0) group.SetItemIndex(group.ItemIndex() - 1);
}

void BlurBoxClick(Workspace& ws) { ws.ui.align.Bias.SetVisible(ws.ui.align.Blurbox.Checked()); }

// Returns the centre through X and Y and stores a box of the FFT size around it in GravityBox. The
// box is not clamped, so near an edge it can extend outside the frame.
void Calc_Imagecentre(Workspace& ws, int& X, int& Y) {
    const int threshold = static_cast<int>(Trunc(ws.ui.align.GravityLo.Value()));
    const IntPoint c = ImageCentre(ws.Loaded_Image.Picture, ws.regState.LuminanceWeights, threshold);
    X = c.X;
    Y = c.Y;
    const int half = ws.regState.fft.FFTSize / 2;
    ws.regState.GravityBox = {true, X - half, Y - half, X + half, Y + half};
    ws.Loaded_Image.Changed();
}

void LoadReferenceClick(Workspace& ws) {
    SourceState& s = ws.src;
    BrowseState& b = ws.browse;
    auto& use = ws.ui.source.UseReference;
    const int width = s.ImageWidth, height = s.ImageHeight;
    // The reference is switched off before the dialog opens, so cancelling leaves it off and its
    // check box disabled.
    b.UseReferenceFrame = false;
    use.SetEnabled(false);

    auto& dialog = ws.ui.settings.OpenPictureDialog1;
    dialog.Filter = "Bitmaps (*.bmp)|*.bmp|PNG|*.png|JPG|*.jpg";
    if (!ws.host.ExecuteFileDialog(dialog)) return;

    // Decoded apart first: a file that cannot be read changes nothing.
    const std::filesystem::path file = dialog.FileName;
    // The index counts from 1 in the order of the filter text above: 1 is BMP, 2 PNG, 3 JPG.
    const int type = dialog.FilterIndex;
    const std::optional<Bitmap24> image = ReadPictureFile(file, type);
    if (type >= 1 && type <= 3)
        ws.SettingsRegistry->WriteString("Files", "LastReferenceType", type == 1 ? "BMP" : type == 2 ? "PNG" : "JPG");

    b.UseReferenceFrame = true;
    use.SetEnabled(true);
    use.SetCaption("Reference:" + file.filename().string());
    use.SetChecked(true);
    ws.ui.source.FlatDarkReferenceMenu.SetChecked(true);

    // A reference of another size is refused; the frames keep their size and reference.
    if (image && (image->width() != width || image->height() != height)) {
        b.UseReferenceFrame = false;
        use.SetCaption("USe Referenceframe");
        use.SetChecked(false);
        ws.ui.source.FlatDarkReferenceMenu.SetChecked(ws.ui.settings.UseDarkframe.Checked() ||
                                                         ws.ui.settings.UseFlatfield.Checked());
        ShowInfoPanel(ws, 1, "Referenceframe is not the same dimensions as the other frames", 5);
        ChangePreviewSlider(ws);
        return;
    }
    auto& unfiltered = ws.ui.source.Unfiltered_Reference_Image;
    if (image) unfiltered.Picture = std::move(*image);
    unfiltered.PictureChanged();
    // The prefilters are applied to the copy in Loaded_Image, so Unfiltered_Reference_Image keeps
    // the picture as read and Filtered_Reference_Image receives the result.
    ws.Loaded_Image.Picture = unfiltered.Picture;
    if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
    ws.Loaded_Image.PictureChanged();
}

void RefframesChange(Workspace& ws) {
    // Without frames there is no count to keep to (the stored value is restored at start).
    if (!ws.src.SourceLoaded) return;
    auto& spin = ws.ui.settings.Refframes;
    // The slider counts from 0, so a maximum of 99 means 100 frames.
    const int most = ws.ui.source.AlignSlider.Max() + 1;
    if (spin.Value() > most) spin.SetValue(most);
}

// Only hides the prompt and raises ContinuePressed; it does not resume any work itself.
void ContinuebuttonClick(Workspace& ws) {
    InfoPanel(ws, 4)->SetVisible(false);
    ws.ui.wavelet.Continuebutton.SetVisible(false);
    ws.work.ContinuePressed = true;
}

// Copies towards FFT_Group only while FormInitializing is set; in the other direction
// Change_FFTGroup always updates this group.
void CopyFFT_GroupClick(Workspace& ws) {
    if (ws.FormInitializing) ws.ui.align.FFT_Group.SetItemIndex(ws.ui.settings.CopyFFT_Group.ItemIndex());
}

// The handlers and hooks keep a plain pointer to the Workspace, so it must stay alive at the same
// address for as long as they can be called.
void ConnectReferenceHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.ui.align.FFT_Group.OnClick.connect([w] { Change_FFTGroup(*w); });
    ws.ui.align.Blurbox.OnClick.connect([w] { BlurBoxClick(*w); });
    ws.ui.align.Contour.OnClick.connect([w] { w->regState.fft.SpectrumContour = w->ui.align.Contour.Checked(); });
    ws.ui.align.RecalcFFTbutton.OnClick.connect([w] { Recalc_FFT(*w); });
    ws.ui.align.FFTFilterspin.OnChange.connect([w] { FFTFilterspinChange(*w); });
    ws.ui.source.LoadReference.OnClick.connect([w] { LoadReferenceClick(*w); });
    ws.ui.settings.Refframes.OnChange.connect([w] { RefframesChange(*w); });
    ws.ui.wavelet.Continuebutton.OnClick.connect([w] { ContinuebuttonClick(*w); });
    ws.ui.settings.CopyFFT_Group.OnClick.connect([w] { CopyFFT_GroupClick(*w); });
    ws.SetFFTSizeHook = [w](int n) { SetFFTSize(*w, n); };
    ws.BuildFFTFilterMaskHook = [w] { BuildFFTFilterMask(*w); };
}

}  // namespace orbelune
