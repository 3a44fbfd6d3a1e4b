/*
 * Connects the mask panel to the mask plane, the view and the wavelet render. The usual path is
 * histogram, then mask plane, then either the mask painted on the view (method 0) or the layers
 * rendered again (method 1). The plane comes either from the working image through the clip levels
 * or from a loaded picture, and UseLoadedMask decides which. The histogram also leaves the source
 * maximum that the clip levels need, so it has to run before the mask whenever the source changes.
 * Handlers of restorable settings do nothing while the panel is closed.
 */
#include "processing/MaskHandlers.h"

#include <filesystem>
#include <stdexcept>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/Masks.h"
#include "processing/Recombine.h"
#include "processing/RenderHandlers.h"
#include "processing/WaveletLayers.h"
#include "sources/BmpReader.h"
#include "sources/ImageWriters.h"
#include "sources/PictureFile.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

// Any index other than 1, including no selection, counts as clipping.
MaskSource maskSource(const Workspace& ws) {
    return ws.ui.info.Mask_mode.ItemIndex() == 1 ? MaskSource::Gradient : MaskSource::Clipping;
}

// The mask plane holds at least the working image (a fresh plane is zero).
void sizeMaskPlane(Workspace& ws, const ImageSize& size) {
    T2d_Varray& m = ws.MaskPlane;
    // The plane only grows, each side on its own: 800 x 600 asked to hold 1000 x 500 becomes at
    // least 1000 x 600. It can thus be larger than the working image, which is why the size is
    // passed along with it elsewhere.
    if (m.width() >= size.Width && m.height() >= size.Height) return;
    m.setSize(std::max({m.width(), size.Width, ws.StackPlanes[1].width()}),
              std::max({m.height(), size.Height, ws.StackPlanes[1].height()}));
}

// Settings restored or loaded while the panel is closed build nothing and leave the view.
bool panelOpen(const Workspace& ws) { return ws.ui.wavelet.CreateMask.Checked(); }

// With method 0 the view shows the mask itself, so there is nothing to render.
void renderWhenMasked(Workspace& ws) {
    if (ws.ui.mask.MaskMethod.ItemIndex() == 1) Change_Layers(ws);
}

// The plane from the mask picture over the part inside the image.
void applyMaskPicture(Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    sizeMaskPlane(ws, size);
    LoadMaskPicture(ws.ui.mask.Mask_Image.Picture, ws.regState.LuminanceWeights, size.Width, size.Height,
                    ws.MaskPlane);
}

// The filter entries and the type names below must keep the same order: the dialog's FilterIndex,
// counted from 1, selects in both.
const char* const MaskPictureFilter = "Bitmaps (*.bmp)|*.bmp|PNG|*.png|JPG|*.jpg";
const char* const MaskPictureTypes[] = {"BMP", "PNG", "JPG"};

}  // namespace

// Clipping with levels 10 and 200 and feather 5 gives "Mask_Cl-L10H200F5". Rounding keeps decimal
// points out of the name, which SaveMaskClick relies on when it looks for an extension.
std::string MaskSettingsTag(const Workspace& ws) {
    const auto& info = ws.ui.info;
    const auto whole = [](double v) { return std::to_string(Round(v)); };
    return std::string(info.Mask_mode.ItemIndex() == 1 ? "Mask_Gr-" : "Mask_Cl-") + "L" + whole(info.LoClip.Value()) +
           "H" + whole(info.HiClip.Value()) + "F" + whole(info.FeatherClip.Value());
}

// To be called after either box changes, since MaskInUse is a stored copy and does not follow them
// by itself.
void UpdateMaskInUse(Workspace& ws) {
    ws.wavelet.MaskInUse = ws.ui.wavelet.CreateMask.Checked() && ws.ui.mask.MaskUsed.Checked();
}

void CreateMaskClick(Workspace& ws) {
    auto& button = ws.ui.wavelet.CreateMask;
    auto& panel = ws.ui.pages.Create_Mask_Panel;
    button.SetChecked(!button.Checked());
    UpdateMaskInUse(ws);
    if (button.Checked() && !panel.Floating) {
        panel.Floating = true;
        panel.Changed();
    }
    panel.SetVisible(button.Checked());
    if (button.Checked()) {
        // The histogram goes first because it sets MaskSourceMax, which MaskingClick turns into
        // clip levels.
        CreateHistoClick(ws);
        MaskingClick(ws);
        renderWhenMasked(ws);
    } else {
        // MaskInUse is already false here, so the layers are calculated with the mask out of use.
        Calc_Waveletlayers(ws);
    }
}

// Unticks instead of toggling, so it ends in the closed state whatever the button showed. Unlike
// CreateMaskClick it also drops the loaded mask.
void Create_Mask_PanelClose(Workspace& ws) {
    ws.ui.wavelet.CreateMask.SetChecked(false);
    ws.ui.mask.UseLoadedMask.SetChecked(false);
    UpdateMaskInUse(ws);
    Calc_Waveletlayers(ws);
}

void CreateHistoClick(Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    ws.wavelet.MaskSourceMax = 0;
    // At least 1, so an image of height 0 or 1 still gives a progress range that can be completed.
    const int rows = std::max(size.Height - 1, 1);
    ws.host.SetProgress(0, rows);
    auto& series = ws.ui.mask.Chart3.SeriesNamed("Series13");
    series.points.clear();
    const MaskSource source = maskSource(ws);
    const MaskHistogram h =
        MaskSourceHistogram(MaskSourcePlane(ws.StackPlanes[1], size.Width, size.Height, source), size.Width,
                            size.Height, source);
    for (int i = 0; i < 256; ++i) series.points.emplace_back(i, h.Bars[static_cast<size_t>(i)]);
    ws.ui.mask.Chart3.Changed();
    ws.wavelet.MaskSourceMax = h.Max;
    ws.host.SetProgress(rows, rows);
}

void MaskingClick(Workspace& ws) {
    auto& info = ws.ui.info;
    auto& m = ws.ui.mask;
    {
        // Moving the slider raises its change event. While the flag is set, ClipSliderChange
        // returns at once, so the rounded positions are not written back to the spins. The block
        // ends the flag before the mask is built.
        ScopedFlag busy(ws.browse.UpdateBusy);
        m.ClipSlider.SetPositions(static_cast<int>(Round(info.LoClip.Value())),
                                  static_cast<int>(Round(info.HiClip.Value())));
    }
    // A loaded mask stays in the plane untouched, so the clip levels have no effect on it.
    if (!m.UseLoadedMask.Checked()) {
        const ImageSize size = WorkingSize(ws);
        sizeMaskPlane(ws, size);
        const MaskClip clip =
            MaskClipLevels(info.LoClip.Value(), info.HiClip.Value(), info.FeatherClip.Value(), ws.wavelet.MaskSourceMax);
        BuildMask(MaskSourcePlane(ws.StackPlanes[1], size.Width, size.Height, maskSource(ws)), size.Width,
                  size.Height, clip, ws.MaskPlane);
    }
    if (m.MaskMethod.ItemIndex() == 0) {
        ShowMaskClick(ws);
        // ShowMaskClick flips the box on and paints the mask; clearing it again lets the next
        // build flip it on and paint once more.
        m.ShowMask.SetChecked(false);
    }
}

void ShowMaskClick(Workspace& ws) {
    auto& shown = ws.ui.mask.ShowMask;
    shown.SetChecked(!shown.Checked());
    if (shown.Checked()) {
        // The mask is painted into the view's own picture, so going back means calculating the
        // layers again, as the other branch does.
        PaintMaskOverView(ws.MaskPlane, ws.Process_Image.Picture);
        SetMaskPointMarks(ws);
    } else
        Calc_Waveletlayers(ws);
    ws.Process_Image.PictureChanged();
    if (ws.browse.ZoomWaveletMode && ws.wavelet.ZoomRefreshHook) ws.wavelet.ZoomRefreshHook();
}

// The histogram is not rebuilt: it depends on the source plane and mode, not on the clip levels.
void ClipChange(Workspace& ws) {
    if (!panelOpen(ws)) return;
    MaskingClick(ws);
    renderWhenMasked(ws);
}

void ClipSliderChange(Workspace& ws) {
    if (ws.browse.UpdateBusy) return;
    // Both positions first: the low spin's build moves the slider back to the spins.
    const auto& s = ws.ui.mask.ClipSlider;
    const int lo = s.MinPosition(), hi = s.MaxPosition();
    ws.ui.info.LoClip.SetValue(lo);
    ws.ui.info.HiClip.SetValue(hi);
}

void Mask_modeChange(Workspace& ws) {
    if (!panelOpen(ws)) return;
    // The other mode has another source plane, so the bars and the maximum must be renewed before
    // the mask is built from them.
    CreateHistoClick(ws);
    MaskingClick(ws);
    renderWhenMasked(ws);
}

void MaskMethodClick(Workspace& ws) {
    if (!panelOpen(ws)) return;
    MaskingClick(ws);
    renderWhenMasked(ws);
}

void SpTBXButton22Click(Workspace& ws) {
    auto& method = ws.ui.mask.MaskMethod;
    // Swaps 0 and 1, which relies on the method list having just these two entries.
    method.SetItemIndex(1 - method.ItemIndex());
}

void MaskUsedClick(Workspace& ws) {
    auto& m = ws.ui.mask;
    m.MaskUsed.SetChecked(!m.MaskUsed.Checked());
    // The list is copied, changed and set back whole; it must already hold at least two entries
    // for items[1] to exist.
    std::vector<std::string> items = m.MaskMethod.Items();
    items[1] = m.MaskUsed.Checked() ? "Wavelets (Mask ON)" : "Wavelets (Mask OFF)";
    m.MaskMethod.SetItems(std::move(items));
    UpdateMaskInUse(ws);
    renderWhenMasked(ws);
}

void LogMaskGraphClick(Workspace& ws) {
    auto& chart = ws.ui.mask.Chart3;
    chart.LeftAxis.Minimum = ws.ui.mask.LogMaskGraph.Checked() ? 2 : 0;
    chart.Changed();
}

// Opens the clip range fully; the spins follow through ClipSliderChange.
void SpTBXItem2Click(Workspace& ws) { ws.ui.mask.ClipSlider.SetPositions(0, 255); }

void LoadMaskClick(Workspace& ws) {
    auto& m = ws.ui.mask;
    m.UseLoadedMask.SetChecked(false);
    m.UseLoadedMask.SetEnabled(false);
    auto& dialog = ws.ui.settings.OpenPictureDialog1;
    dialog.Filter = MaskPictureFilter;
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    // Decoded apart first: a file that cannot be read leaves the mask and its picture alone.
    const int type = dialog.FilterIndex;
    std::optional<Bitmap24> picture;
    try {
        picture = ReadPictureFile(dialog.FileName, type);
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, "Mask not loaded", e.what(), mbOK);
        return;
    }
    // An empty result without an exception ends the load with no message.
    if (!picture) return;
    ws.SettingsRegistry->WriteString("Files", "LastloadMask", MaskPictureTypes[type - 1]);
    m.Mask_Image.Picture = std::move(*picture);
    m.Mask_Image.PictureChanged();
    m.UseLoadedMask.SetEnabled(true);
    // Ticked before MaskingClick runs; otherwise that call would overwrite the loaded plane with a
    // mask built from the clip levels.
    m.UseLoadedMask.SetChecked(true);
    applyMaskPicture(ws);
    MaskingClick(ws);
    renderWhenMasked(ws);
}

void UseLoadedMaskClick(Workspace& ws) {
    auto& use = ws.ui.mask.UseLoadedMask;
    use.SetChecked(!use.Checked());
    // Ticking fills the plane from the kept picture. Unticking needs no step here, as MaskingClick
    // then builds the mask from the image again.
    if (use.Checked()) applyMaskPicture(ws);
    MaskingClick(ws);
    renderWhenMasked(ws);
}

void SaveMaskClick(Workspace& ws) {
    auto& dialog = ws.ui.settings.MaskSaveDialog;
    dialog.Filter = "BMP|*.bmp|PNG|*.png";
    if (ws.wavelet.ImageInfoActive) dialog.FileName = MaskSettingsTag(ws);
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    const bool png = dialog.FilterIndex == 2;
    std::filesystem::path file = PathFromText(dialog.FileName);
    // A name that already has an extension is kept as typed, even if it differs from the chosen
    // format; the format written follows the filter alone.
    if (!file.has_extension()) file += png ? ".png" : ".bmp";
    const ImageSize size = WorkingSize(ws);
    const Bitmap24& view = ws.Process_Image.Picture;
    // PNG is saved at the size of the view and BMP at the working size, so each is checked against
    // its own dimensions.
    if ((png ? view.width() : size.Width) < 1 || (png ? view.height() : size.Height) < 1) {
        CALLMessagedlg(ws, "Mask not saved", "There is no mask to save", mbOK);
        return;
    }
    ws.SettingsRegistry->WriteString("Files", "LastSaveMask", png ? "PNG" : "BMP");
    // Both kinds of failure end in a message; other exceptions pass on to the caller.
    try {
        if (png) {
            WritePng16File(file, MaskWords(ws.MaskPlane, view.width(), view.height()), view.width(), view.height(),
                           "OrbeLune " + ws.ui.info.VersionLabel.Caption());
        } else {
            auto& picture = ws.ui.mask.Mask_Image;
            // The saved grey picture also replaces the panel's mask picture, so applyMaskPicture
            // reads this one from then on.
            picture.Picture = MaskGreyPicture(ws.MaskPlane, size.Width, size.Height);
            picture.PictureChanged();
            WriteBmpFile(file, picture.Picture);
        }
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, "Mask not saved", e.what(), mbOK);
    } catch (const std::length_error& e) {
        CALLMessagedlg(ws, "Mask not saved", e.what(), mbOK);
    }
}

void ConnectMaskHandlers(Workspace& ws) {
    // The inner handler copies the function pointer and refers to the caller's ws, so it stays
    // valid after this helper is gone, as long as the workspace lives.
    const auto on = [&ws](form::Event& e, void (*handler)(Workspace&)) { e.connect([&ws, handler] { handler(ws); }); };
    auto& m = ws.ui.mask;
    auto& info = ws.ui.info;
    on(ws.ui.wavelet.CreateMask.OnClick, CreateMaskClick);
    on(m.CreateHisto.OnClick, CreateHistoClick);
    on(m.Masking.OnClick, MaskingClick);
    // The three spins share one handler, since each change needs the same rebuild from all three
    // values.
    for (form::SpinEdit* s : {&info.LoClip, &info.HiClip, &info.FeatherClip}) on(s->OnChange, ClipChange);
    on(m.ClipSlider.OnChange, ClipSliderChange);
    on(info.Mask_mode.OnClick, Mask_modeChange);
    on(m.MaskMethod.OnClick, MaskMethodClick);
    on(m.SpTBXButton22.OnClick, SpTBXButton22Click);
    on(m.MaskUsed.OnClick, MaskUsedClick);
    on(m.LogMaskGraph.OnClick, LogMaskGraphClick);
    on(m.SpTBXItem2.OnClick, SpTBXItem2Click);
    on(m.LoadMask.OnClick, LoadMaskClick);
    on(m.UseLoadedMask.OnClick, UseLoadedMaskClick);
    on(m.SaveMask.OnClick, SaveMaskClick);
}

}  // namespace orbelune
