#include "app/core/AlignPanels.h"

#include <utility>

#include "model/Numeric.h"
#include "model/form/ControlAccess.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

form::Control* panelNamed(Workspace& ws, const char* name) { return ws.form.TryGet<form::Control>(name); }

void setFloating(form::Control& panel, bool floating) {
    if (panel.Floating == floating) return;
    panel.Floating = floating;
    panel.Changed();
}

// Rule A: floating exactly while ticked, visible as ticked.
void ruleA(Workspace& ws, const char* panelName, const char* control) {
    form::Control* panel = panelNamed(ws, panelName);
    if (!panel) return;
    const bool ticked = ctl::checked(ws, control);
    setFloating(*panel, ticked);
    panel->SetVisible(ticked);
}

const std::pair<const char*, const char*> kPanelControls[] = {
    {"Aligned_Panel", "Previewzoom"},
    {"Compare_Panel", "Showcomparingpanel"},
    {"Registergraph_Panel", "ShowGraphbox"},
    {"FFTSPectrum_Panel", "ShowFFTBox"},
    {"Zoom_Panel", "ZoomWaveletbutton"},
    {"ResizeImage_Panel", "Resizebutton"},
    {"Optimizer_Panel", "Optimizegraph"},
    {"Framelist_Panel", "ShowFramelist"},
    {"Movements_panel", "ShowMovementwindow"},
    {"Histogram_Panel", "Histogramspeedbutton"},
    {"Gamma_Panel", "Gammaspeedbutton"},
    {"RGBAlign_Panel", "RGBAlignButton"},
    {"WaveletFilter_Panel", "Waveletfilterspeedbutton"},
    {"HistoRGB_Panel", "RGBbalancespeedbutton"},
    {"Stackgraphs_Panel", "Showstackgraph"},
    {"StackList_Panel", "ShowStacklist"},
    {"StackSlicePanel", "SHowStackSlice"},
    {"Layer1Filterpanel", "Denoiselayer1"},
};

}  // namespace

void ShowFFTboxClick(Workspace& ws) { ruleA(ws, "FFTSPectrum_Panel", "ShowFFTBox"); }

void ShowgraphboxClick(Workspace& ws) {
    ruleA(ws, "Registergraph_Panel", "ShowGraphbox");
    if (!ws.ui.settings.ShowGraphbox.Checked()) return;
    auto* pointer = &ws.ui.source.Showgraphpointer;
    auto* chart = &ws.ui.align.AlignPage_chart;
    auto* slider = &ws.ui.source.PreviewSlider;
    if (!pointer || !chart || !slider) return;
    pointer->SetLeft(static_cast<int>(Round(slider->Position() / (slider->Max() + 0.001) * (chart->Width() - 4))));
    pointer->SetTop(chart->Top());
    pointer->SetHeight(chart->Height() + 1);
    pointer->SetVisible(true);
    pointer->Changed();
}

void ShowFramelistClick(Workspace& ws) {
    form::Control* panel = panelNamed(ws, "Framelist_Panel");
    if (!panel) return;
    setFloating(*panel, true);
    const bool ticked = ws.ui.settings.ShowFramelist.Checked();
    panel->SetVisible(ticked);
    if (!ticked) return;
    auto* list = &ws.ui.source.Selected_FramesChecklist;
    if (!list) return;
    bool changed = false;
    for (size_t i = 0; i < list->Count() && i < list->Count(); ++i) {
        const int f = FrameAtPosition(ws, static_cast<int>(i));
        if (f < 0 || f >= static_cast<int>(ws.reg.FrameRecords.size()) || !ws.reg.FrameRecords[f].Dropped) continue;
        ws.reg.FrameRecords[f].Excluded = true;
        if (list->Checked(i)) {
            list->SetChecked(i, false);
            changed = true;
        }
    }
    if (changed) list->Changed();
}

std::string PanelShowControl(const std::string& panel) {
    for (const auto& [p, control] : kPanelControls)
        if (panel == p) return control;
    return {};
}

void PanelClose(Workspace& ws, const std::string& panel) {
    if (auto* p = ws.form.TryGet<form::Control>(panel)) p->SetVisible(false);
    const std::string control = PanelShowControl(panel);
    if (!control.empty()) ctl::setChecked(ws, control.c_str(), false);
}

void ConnectAlignPanelHandlers(Workspace& ws) {
    const std::pair<const char*, void (*)(Workspace&)> handlers[] = {
        {"ShowFFTBox", ShowFFTboxClick}, {"ShowGraphbox", ShowgraphboxClick}, {"ShowFramelist", ShowFramelistClick}};
    for (const auto& [name, handler] : handlers)
        if (auto* box = ws.form.TryGet<form::CheckBox>(name)) box->OnClick.connect([&ws, h = handler] { h(ws); });
}

}  // namespace orbelune
