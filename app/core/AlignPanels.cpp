/*
 * Keeps panels and the tick boxes that show them in agreement, in both directions. A click on a
 * box runs a handler that floats and shows or hides its panel; PanelClose hides a panel and
 * unticks its box. PanelShowControls holds the pairs, and lookups compare addresses, so callers
 * must pass the workspace's own panel object.
 */
#include "app/core/AlignPanels.h"

#include "model/Numeric.h"
#include "model/form/Placement.h"
#include "processing/MaskHandlers.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

// Rule A: floating exactly while ticked, visible as ticked.
void ruleA(form::Control& panel, const form::CheckBox& control) {
    const bool ticked = control.Checked();
    SetPanelFloating(panel, ticked);
    panel.SetVisible(ticked);
}

}  // namespace

void SetPanelFloating(form::Control& panel, bool floating) {
    // An unchanged state returns without Changed(), so repeating a call causes no further
    // notification.
    if (panel.Floating == floating) return;
    panel.Floating = floating;
    panel.Changed();
}

// A panel missing from this list has no show control: for MultiAlign_Panel, PanelShowControl
// returns nullptr and PanelClose only hides it. The list is built anew on each call.
std::vector<PanelShow> PanelShowControls(Workspace& ws) {
    auto& p = ws.ui.pages;
    auto& set = ws.ui.settings;
    auto& st = ws.ui.stack;
    auto& wv = ws.ui.wavelet;
    return {
        {p.Aligned_Panel, set.Previewzoom},
        {p.Compare_Panel, wv.Showcomparingpanel},
        {p.Registergraph_Panel, set.ShowGraphbox},
        {p.FFTSPectrum_Panel, ws.ui.align.ShowFFTBox},
        {p.Zoom_Panel, wv.ZoomWaveletbutton},
        {set.ResizeImage_Panel, st.Resizebutton},
        {p.Optimizer_Panel, set.Optimizegraph},
        {ws.ui.source.Framelist_Panel, set.ShowFramelist},
        {p.Movements_panel, set.ShowMovementwindow},
        {p.Histogram_Panel, wv.Histogramspeedbutton},
        {p.Gamma_Panel, wv.Gammaspeedbutton},
        {p.RGBAlign_Panel, wv.RGBAlignButton},
        {p.WaveletFilter_Panel, wv.Waveletfilterspeedbutton},
        {p.HistoRGB_Panel, wv.RGBbalancespeedbutton},
        {p.Stackgraphs_Panel, st.Showstackgraph},
        {p.StackList_Panel, st.ShowStacklist},
        {p.StackSlicePanel, st.SHowStackSlice},
        {p.Layer1Filterpanel, wv.Denoiselayer1},
        {p.Create_Mask_Panel, wv.CreateMask},
    };
}

form::Component* PanelShowControl(Workspace& ws, const form::Control& panel) {
    for (const PanelShow& s : PanelShowControls(ws))
        if (&s.panel == &panel) return &s.control.Control();
    return nullptr;
}

void ShowFFTboxClick(Workspace& ws) { ruleA(ws.ui.pages.FFTSPectrum_Panel, ws.ui.align.ShowFFTBox); }

void ShowgraphboxClick(Workspace& ws) {
    ruleA(ws.ui.pages.Registergraph_Panel, ws.ui.settings.ShowGraphbox);
    // Unticked, the pointer keeps its place and visibility; only the panel is hidden.
    if (!ws.ui.settings.ShowGraphbox.Checked()) return;
    auto& pointer = ws.ui.source.Showgraphpointer;
    const auto& chart = ws.ui.align.AlignPage_chart;
    const auto& slider = ws.ui.source.PreviewSlider;
    // Places the pointer for the slider's position within its maximum; the next two lines then fit
    // it to the chart's top and height.
    form::PlaceOnChart(pointer, chart, slider.Position(), slider.Max());
    pointer.SetTop(chart.Top());
    pointer.SetHeight(chart.Height() + 1);
    pointer.SetVisible(true);
    pointer.Changed();
}

void ShowFramelistClick(Workspace& ws) {
    auto& panel = ws.ui.source.Framelist_Panel;
    // Unlike ruleA, the panel is set floating even when unticked, so hiding it does not dock it.
    SetPanelFloating(panel, true);
    const bool ticked = ws.ui.settings.ShowFramelist.Checked();
    panel.SetVisible(ticked);
    if (!ticked) return;
    auto& list = ws.ui.source.Selected_FramesChecklist;
    bool changed = false;
    for (size_t i = 0; i < list.Count(); ++i) {
        // A list position is not a frame number. If position 3 holds frame 7 and that frame is
        // Dropped, FrameRecords[7] becomes Excluded and item 3 loses its tick. Positions without a
        // valid record are skipped.
        const int f = FrameAtPosition(ws, static_cast<int>(i));
        if (f < 0 || f >= static_cast<int>(ws.reg.FrameRecords.size()) || !ws.reg.FrameRecords[f].Dropped) continue;
        ws.reg.FrameRecords[f].Excluded = true;
        if (list.Checked(i)) {
            list.SetChecked(i, false);
            changed = true;
        }
    }
    // One notification covers the whole pass, and none is sent when no tick was removed.
    if (changed) list.Changed();
}

void PanelClose(Workspace& ws, form::Control& panel) {
    panel.SetVisible(false);
    for (const PanelShow& s : PanelShowControls(ws))
        if (&s.panel == &panel) s.control.SetChecked(false);
    // The mask panel has a closing step of its own, run after it is hidden and its box unticked.
    if (&panel == &ws.ui.pages.Create_Mask_Panel) Create_Mask_PanelClose(ws);
}

// The handlers sit in the workspace's own controls and refer back to it, so the workspace must
// stay at the same address once they are connected.
void ConnectAlignPanelHandlers(Workspace& ws) {
    ws.ui.align.ShowFFTBox.OnClick.connect([&ws] { ShowFFTboxClick(ws); });
    ws.ui.settings.ShowGraphbox.OnClick.connect([&ws] { ShowgraphboxClick(ws); });
    ws.ui.settings.ShowFramelist.OnClick.connect([&ws] { ShowFramelistClick(ws); });
}

}  // namespace orbelune
