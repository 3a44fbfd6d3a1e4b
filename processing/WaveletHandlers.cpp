/*
 * Turns the controls of the wavelet page into kernels, tap steps and redraws. Setwavelet and
 * SetGaussian store a new kernel or set of tables in the workspace, set LayersDirty and call
 * Calc_Waveletlayers, which decomposes again only while that flag is set and then recombines. The
 * deringing controls skip this and go straight to Change_Layers. SelectingFilter and
 * GaussSpinsUpdating keep values written by code from starting the work a user's click would
 * start. The layer preview borrows the process picture, so saving, painting and restoring must
 * follow in that order.
 */
#include "processing/WaveletHandlers.h"

#include <algorithm>
#include <string>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/ReferenceMaker.h"
#include "processing/Denoise.h"
#include "processing/DoAll.h"
#include "processing/Recombine.h"
#include "processing/WaveletKernels.h"
#include "processing/WaveletLayers.h"
#include "registration/AlignRun.h"

namespace orbelune {

namespace {

// Filter XY at [Y * 5 + X].
std::array<form::SpinEdit*, 25> kernelSpins(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    auto& set = ws.ui.settings;
    // The order must match the grid layout the kernel code reads. Only the centre, index 2 * 5 + 2
    // = 12, sits among the settings controls.
    return {&v.Filter00, &v.Filter10, &v.Filter20, &v.Filter30, &v.Filter40, &v.Filter01, &v.Filter11, &v.Filter21, &v.Filter31, &v.Filter41, &v.Filter02, &v.Filter12, &set.Filter22, &v.Filter32, &v.Filter42, &v.Filter03, &v.Filter13, &v.Filter23, &v.Filter33, &v.Filter43, &v.Filter04, &v.Filter14, &v.Filter24, &v.Filter34, &v.Filter44};
}

std::array<form::SpinEdit*, 6> gaussSpins(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    return {&v.Gausslayer1, &v.Gausslayer2, &v.Gausslayer3, &v.Gausslayer4, &v.Gausslayer5, &v.Gausslayer6};
}

bool gaussianSelected(const Workspace& ws) { return ws.ui.wavelet.ConvolveMethod.ItemIndex() == 1; }

// The kernel builders select their filter without the filter's click handler: that one
// runs them, and the stored choice (CopyConvolveMethod) is the user's.
void selectFilter(Workspace& ws, int item) {
    const ScopedFlag selecting(ws.wavelet.SelectingFilter);
    ws.ui.wavelet.ConvolveMethod.SetItemIndex(item);
}

void buildDefaultKernel(Workspace& ws) { ws.work.WaveletKernel = NormalisedKernel(KernelGrid(ws)); }

}  // namespace

std::array<int, 25> KernelGrid(Workspace& ws) {
    std::array<int, 25> g{};
    const auto spins = kernelSpins(ws);
    for (size_t i = 0; i < 25; ++i) g[i] = spins[i]->AsInteger();
    return g;
}

// Switches to the 5 x 5 filter and decomposes again. The kernel has to be in place before
// Calc_Waveletlayers, because LevelFilterOf takes it from the workspace for each level.
void Setwavelet(Workspace& ws) {
    selectFilter(ws, 0);
    ws.LayersDirty = true;
    buildDefaultKernel(ws);
    ws.ui.wavelet.CentreWavelet.SetCaption("centre :" + std::to_string(Round(100.0 * ws.work.WaveletKernel[12])) + " %");
    Calc_Waveletlayers(ws);
}

// Writes all 25 spins before building, since buildDefaultKernel reads the grid back from them. The
// centre then weighs 50 of 98, about 51 %.
void REsetwaveletbuttonClick(Workspace& ws) {
    const std::array<int, 25> grid = ResetKernelGrid();
    const auto spins = kernelSpins(ws);
    for (size_t i = 0; i < 25; ++i) spins[i]->SetValue(grid[i]);
    buildDefaultKernel(ws);
    Calc_Waveletlayers(ws);
}

void Filter22Change(Workspace& ws) {
    auto& spin = ws.ui.settings.Filter22;
    // The text can be empty while a number is being typed; the label then keeps its last value.
    if (spin.Text().empty()) return;
    ws.ui.settings.Waveletcentrelabel.SetCaption("Wavelet centre: " + std::to_string(Round(spin.Value())));
}

// Switches to the gaussian filter and builds the tables of all six levels from the Gausslayer
// spins. The caption's percentage comes from the Gauss spin alone, while the half-widths after it
// come from the six widths. The tables must be stored before Calc_Waveletlayers, as each level
// reads its taps from them.
void SetGaussian(Workspace& ws) {
    selectFilter(ws, 1);
    Build_ShiftedChannels(ws);
    ws.LayersDirty = true;
    std::array<double, 6> widths{};
    const auto spins = gaussSpins(ws);
    for (size_t n = 0; n < 6; ++n) widths[n] = spins[n]->Value();
    const GaussTables t =
        BuildGaussTables(widths, ws.ui.settings.LevelStep.Value(), ws.ui.settings.Multiplicant.Value());
    ws.wavelet.GaussLayerKernels = t.Kernels;
    ws.wavelet.GaussHalfWidths = t.HalfWidths;
    ws.ui.wavelet.CentreGaussian.SetCaption("centre :" + std::to_string(GaussCentrePercent(ws.ui.wavelet.Gauss.Value())) +
                                            " %" + t.HalfWidthText);
    Calc_Waveletlayers(ws);
}

void SetFilterlayersClick(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    // Every width below is a multiple of this value, so 0 would make all six of them 0.
    if (v.Gauss.Value() == 0) v.Gauss.SetValue(0.05);
    const double g = v.Gauss.Value(), a = v.Gaussstart.Value(), d = v.Gaussstep.Value();
    const auto spins = gaussSpins(ws);
    {
        // Held for the first five spins so that their change handlers skip SetGaussian; the tables
        // are then built once, with the sixth width. For g = 0.5, a = 1 and d = 0.5 the widths are
        // 0.5, 0.75, 1, 1.25, 1.5 and finally 1.75.
        const ScopedFlag updating(ws.wavelet.GaussSpinsUpdating);
        for (size_t n = 0; n < 5; ++n) spins[n]->SetValue(g * (a + static_cast<double>(n) * d));
    }
    const double last = g * (a + 5 * d);
    // The last spin's change handler rebuilds all six; an equal value fires nothing.
    if (spins[5]->Value() == last) Gausslayer1Change(ws);
    else spins[5]->SetValue(last);
}

// Change handler of all six width spins. Denoiselayer1 is held unchecked while SetGaussian runs
// and then gets its earlier state back.
void Gausslayer1Change(Workspace& ws) {
    auto& button = ws.ui.wavelet.Denoiselayer1;
    const bool down = button.Checked();
    button.SetChecked(false);
    if (!ws.wavelet.GaussSpinsUpdating) SetGaussian(ws);
    button.SetChecked(down);
}

// The user's own choice of filter. It returns at once when selectFilter moved the item, as the
// builder is already running then and would be started a second time. CopyConvolveMethod is
// written here and not in the builders, so it keeps what the user picked.
void ConvolvemethodClick(Workspace& ws) {
    if (ws.wavelet.SelectingFilter) return;
    const bool gaussian = gaussianSelected(ws);
    for (form::SpinEdit* s : gaussSpins(ws)) s->SetVisible(gaussian);
    if (gaussian) SetGaussian(ws);
    else Setwavelet(ws);
    Start_LayerCHange(ws);
    ws.ui.settings.CopyConvolveMethod.SetItemIndex(ws.ui.wavelet.ConvolveMethod.ItemIndex());
}

// Only the linear scheme uses the two step spins for the tap spacing, so they are disabled for the
// dyadic one. Calc_Waveletlayers picks up the new steps through LevelFilterOf and renews the
// captions level by level.
void WaveletschemeClick(Workspace& ws) {
    ws.LayersDirty = true;
    const bool linear = ws.ui.wavelet.Waveletscheme.ItemIndex() == 1;
    ws.ui.settings.LevelStep.SetEnabled(linear);
    ws.ui.settings.Multiplicant.SetEnabled(linear);
    Calc_Waveletlayers(ws);
}

// Shows "level : step" on each switch. Level 3 reads "3 : 4" in the dyadic scheme and "3 : 5" in
// the linear one with a first step of 1 and an increment of 2.
void SetLayerStepCaptions(Workspace& ws) {
    for (int n = 1; n <= 6; ++n)
        ShowLayerSwitch(ws, n).SetCaption(std::to_string(n) + " : " + std::to_string(LevelFilterOf(ws, n).Step));
}

// The captions follow the spins at once, but the layers only when automatic processing is on.
// Otherwise LayersDirty stays set and the next Calc_Waveletlayers does the work.
void LevelStepChange(Workspace& ws) {
    ws.LayersDirty = true;
    SetLayerStepCaptions(ws);
    if (ws.work.AutoProcessFlag) {
        // The tap density of the gaussian follows the steps.
        if (gaussianSelected(ws)) SetGaussian(ws);
        // Once SetGaussian has decomposed, LayersDirty is clear and this call only refreshes the
        // view and recombines.
        Calc_Waveletlayers(ws);
    } else if (ws.MaxTabPage > 3) {
        ShowInfoPanel(ws, 4, "Wavelet scheme changed. Press Process to update or set Autoprocess ", 5);
    }
}

// A switch does not change the layers, so LayersDirty is left alone and Calc_Waveletlayers
// normally just recombines them.
void ShowLayerClick(Workspace& ws, int n) {
    Calc_Waveletlayers(ws);
    LayerSlider(ws, n).SetEnabled(ShowLayerSwitch(ws, n).Checked());
}

void LayerSliderMouseDown(Workspace& ws, int n, int button, unsigned shift) {
    if (button == mbRightButton && shift == 0) LayerSlider(ws, n).SetPosition(10);
}

void Layer1SliderMouseUp(Workspace& ws) { Change_Layers(ws); }

// The view must be saved before the preview paints over it, and LayerButtonMouseUp has to put it
// back before the next save, or the store would receive a preview.
void LayerButtonMouseDown(Workspace& ws, int n) {
    Save_ProcessView(ws);
    Show_LayerPreview(ws, n);
}

void LayerButtonMouseUp(Workspace& ws) { Restore_ProcessView(ws); }

// The preview keeps the view in a store of its own: the hidden reference picture holds the
// optimizer's reference after stacking.
void Save_ProcessView(Workspace& ws) {
    ws.wavelet.ProcessViewStore = ws.Process_Image.Picture;
    ws.wavelet.ProcessViewStored = true;
}

void Restore_ProcessView(Workspace& ws) {
    if (ws.PlaceWaveletSectionPanelHook) ws.PlaceWaveletSectionPanelHook();
    // A release without a saved view must not overwrite the picture with an old store; the panel
    // hook above runs either way.
    if (!ws.wavelet.ProcessViewStored) return;
    ws.Process_Image.Picture = ws.wavelet.ProcessViewStore;
    ws.wavelet.ProcessViewStored = false;
    ws.wavelet.PreviewLayer = 0;
    ws.Process_Image.PictureChanged();
}

// Paints layer n (1..6) over its tile of the process picture. The layer planes are local to the
// tile, so their pixel (0, 0) belongs at (x1, y1), and the offsets are clamped to 0 as in
// ClippedTile. Planes n * 3, + 1 and + 2 are red, green and blue.
void Show_LayerPreview(Workspace& ws, int n) {
    const ImageSize size = WorkingSize(ws);
    Bitmap24& view = ws.Process_Image.Picture;
    const T2d_Varray& g = ws.work.LayerPlanes[static_cast<size_t>(n * 3 + 1)];
    const T2d_Varray& r = ws.work.LayerPlanes[static_cast<size_t>(n * 3)];
    const T2d_Varray& b = ws.work.LayerPlanes[static_cast<size_t>(n * 3 + 2)];
    const int x1 = std::max(ws.work.TileOffsetX1, 0), y1 = std::max(ws.work.TileOffsetY1, 0);
    int x2 = std::min(x1 + ws.work.TileWidth - 1, size.Width - 2);
    int y2 = std::min(y1 + ws.work.TileHeight - 1, size.Height - 2);
    // The picture and the planes can be smaller than the tile, so the last column and row are held
    // inside both.
    x2 = std::min({x2, view.width() - 1, x1 + g.width() - 1});
    y2 = std::min({y2, view.height() - 1, y1 + g.height() - 1});
    const bool colour = ws.ui.source.Colourprocess2.Checked();
    const auto& wt = ws.stack.SourceDetails.LRGBWeights;
    const auto value = [&](int x, int y) {
        const int tx = x - x1, ty = y - y1;
        if (!colour) return g(tx, ty);
        return wt[1] * g(tx, ty) + wt[0] * r(tx, ty) + wt[2] * b(tx, ty);
    };
    float mn = 1e10f, mx = -1e10f;
    // The outer 10 pixels at the start and 9 at the end are painted but do not count for the
    // range, so extremes at the tile's edge cannot flatten the contrast inside.
    for (int y = y1 + 10; y <= y2 - 9; ++y)
        for (int x = x1 + 10; x <= x2 - 9; ++x) {
            mn = std::min(mn, value(x, y));
            mx = std::max(mx, value(x, y));
        }
    float span = mx - mn;
    // A flat layer gives a span of 0, and a tile too small for the scan a negative one; 1 avoids
    // dividing by either.
    if (!(span > 0)) span = 1.0f;
    for (int y = y1; y <= y2; ++y) {
        uint8_t* row = view.row(y);
        for (int x = x1; x <= x2; ++x) {
            const float v = value(x, y);
            // Edge pixels may lie far outside the range, so the rounded value is limited before it
            // is narrowed to 32 bits.
            const uint8_t t =
                ClampByte(static_cast<int32_t>(std::clamp(Round((v - mn) / span * 255.0), -1LL, 256LL)));
            row[3 * x] = 0;
            // Positive detail goes to the middle byte, negative detail to the third, and 0 stays
            // black. With a range of -50..150, v = 100 gives 191 in the middle byte and v = -10
            // gives 255 - 51 = 204 in the third.
            row[3 * x + 1] = v > 0 ? t : 0;
            row[3 * x + 2] = v < 0 ? static_cast<uint8_t>(255 - t) : 0;
        }
    }
    ws.wavelet.PreviewLayer = n;
    ws.Process_Image.PictureChanged();
}

void WaveletthreshKeyDown(Workspace& ws, bool bright, int key) {
    form::TrackBar& t = bright ? ws.ui.wavelet.WaveletthreshBright : ws.ui.wavelet.Waveletthresh;
    if (key == 37) t.SetPosition(t.Position() - 1);
    if (key == 39) t.SetPosition(t.Position() + 1);
}

// Moving the trackbar alone renders nothing; the release does, and only if deringing and this side
// are both switched on.
void WaveletthreshRelease(Workspace& ws, bool bright) {
    auto& v = ws.ui.wavelet;
    if (v.DeringingThreshold.Checked() && (bright ? v.Bright_side : v.Dark_side).Checked()) Change_Layers(ws);
}

void WaveletthreshMouseDown(Workspace& ws, bool bright, int button, unsigned shift) {
    if (button == mbRightButton && shift == 0)
        (bright ? ws.ui.wavelet.WaveletthreshBright : ws.ui.wavelet.Waveletthresh).SetPosition(0);
}

// Also completes step changes made without automatic processing, through the LayersDirty flag they
// left set.
void CalculateWaveletLayers(Workspace& ws) { Calc_Waveletlayers(ws); }

// The connected lambdas hold the workspace by reference, so it must outlive every event that can
// still fire.
void ConnectWaveletHandlers(Workspace& ws) {
    ws.ui.align.CreateButton.OnClick.connect([&ws] { MakerefClick(ws); });
    auto& v = ws.ui.wavelet;
    auto& set = ws.ui.settings;
    const auto on = [&ws](form::Event& e, void (*handler)(Workspace&)) { e.connect([&ws, handler] { handler(ws); }); };
    on(set.ProcessButton.OnClick, CalculateWaveletLayers);
    on(v.DoAll.OnClick, DoAllClick);
    on(set.Processarea.OnChange, ProcessareaChange);
    on(v.Setwaveletbutton.OnClick, Setwavelet);
    on(v.ResetWaveletbutton.OnClick, REsetwaveletbuttonClick);
    on(set.Filter22.OnChange, Filter22Change);
    on(v.Gaussian.OnClick, SetGaussian);
    on(v.Setfilterlayers.OnClick, SetFilterlayersClick);
    // Each of these three spins recomputes all six widths, and so ends in a rebuild of the tables.
    for (form::SpinEdit* s : {&v.Gauss, &v.Gaussstart, &v.Gaussstep}) on(s->OnChange, SetFilterlayersClick);
    for (form::SpinEdit* s : gaussSpins(ws)) on(s->OnChange, Gausslayer1Change);
    on(v.ConvolveMethod.OnClick, ConvolvemethodClick);
    on(v.Waveletscheme.OnClick, WaveletschemeClick);
    on(set.LevelStep.OnChange, LevelStepChange);
    on(set.Multiplicant.OnChange, LevelStepChange);
    // The level is captured by value, because the loop variable is gone when the events fire.
    for (int n = 1; n <= 6; ++n) {
        LayerSlider(ws, n).OnChange.connect([&ws] { Start_LayerCHange(ws); });
        ShowLayerSwitch(ws, n).OnClick.connect([&ws, n] { ShowLayerClick(ws, n); });
    }
    on(v.Denoiselayer1.OnClick, DenoiseLayer1Click);
    on(v.RxSpinEdit6.OnChange, RxSpinEdit6Change);
    on(v.Denoisethreshold.OnClick, DenoisethresholdClick);
    on(v.Softthresh.OnClick, Change_Layers);
    on(v.Layer1LOFilter.OnChange, Change_Layers);
    on(v.Layer1HIfilter.OnChange, Change_Layers);
    for (form::CheckBox* c : {&v.DeringingThreshold, &v.Dark_side, &v.Bright_side}) on(c->OnClick, Change_Layers);
}

}  // namespace orbelune
