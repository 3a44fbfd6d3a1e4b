#include "app/core/StageGate.h"

#include "model/Messages.h"
#include "model/form/ControlAccess.h"

namespace orbelune {

namespace {

enum Page : int { pgAlign = 0, pgOptimize = 1, pgStack = 2, pgWavelet = 3, pgFinal = 4, pgAbout = 5 };
constexpr int PageCount = 6;

void hide(Workspace& ws, std::initializer_list<const char*> names) {
    for (const char* name : names) ctl::setVisible(ws, name, false);
}

// A floating panel takes the state of its show control on entry; a docked one keeps its own.
void showFloating(Workspace& ws, const char* panel, bool wanted) {
    if (auto* p = ws.form.TryGet<form::Control>(panel); p && p->Floating) p->SetVisible(wanted);
}

void setFloating(Workspace& ws, const char* panel, bool floating) {
    if (auto* p = ws.form.TryGet<form::Control>(panel); p && p->Floating != floating) {
        p->Floating = floating;
        p->Changed();
    }
}

void setProjectItems(Workspace& ws, bool enabled, const char* saverHint, const char* saveHint) {
    ws.ui.main.ProjectSaver.SetEnabled(enabled);
    ws.ui.main.ProjectSave.SetEnabled(enabled);
    ws.ui.main.ProjectSaver.SetHint(saverHint);
    ws.ui.main.ProjectSave.SetHint(saveHint);
}

void call(const std::function<void()>& op) {
    if (op) op();
}

}  // namespace

void Change_TabPages(Workspace& ws, const StageGateOperations& ops) {
    auto& tabs = ws.ui.main.Tab_pages;
    auto* pages = &ws.ui.pages.PageControl1;
    // The selected tab is read afresh at every step: the steps may select another.
    const auto T = [&tabs] { return tabs.ItemIndex(); };
    auto& b = ws.browse;

    if (ws.host.ClipboardHasBitmap()) ws.ui.main.Clipboardfront.SetVisible(true);

    if (T() != pgAlign) {
        hide(ws, {"Filter_Panel", "Aligned_Panel", "FFTSPectrum_Panel", "Registergraph_Panel", "MultiAlign_Panel",
                  "Framelist_Panel"});
    } else {
        if (ws.ProgStatus > 1)
            setProjectItems(ws, true, "Save project data and specify name", "Save project data with default name");
        ws.ui.pages.Optimizer_Panel.SetVisible(false);
        const bool working = ws.WorkStage > 0;
        showFloating(ws, "Framelist_Panel", ws.ui.settings.ShowFramelist.Checked());
        showFloating(ws, "Aligned_Panel", working);
        showFloating(ws, "FFTSPectrum_Panel", working && ws.ui.align.ShowFFTBox.Checked());
        showFloating(ws, "Registergraph_Panel", working && ws.ui.settings.ShowGraphbox.Checked());
        ws.ui.pages.MultiAlign_Panel.SetVisible(ws.ui.align.Alignmethod.ItemIndex() == 1);
    }

    if (T() == pgOptimize) {
        const char* hint = "Project saving is only available on alignment";
        setProjectItems(ws, false, hint, hint);
        ws.ui.pages.Registergraph_Panel.SetVisible(false);
        for (auto [panel, control] : {std::pair{"Optimizer_Panel", "Optimizegraph"},
                                      std::pair{"Movements_panel", "ShowMovementwindow"}}) {
            const bool wanted = ctl::checked(ws, control);
            setFloating(ws, panel, wanted);
            ctl::setVisible(ws, panel, wanted);
        }
    } else {
        hide(ws, {"Filter_Panel", "Optimizer_Panel", "Movements_panel"});
    }

    if (T() == pgStack) {
        showFloating(ws, "Alignmentpoints_Panel", ws.ui.stack.Alignmentpoints.Checked());
        showFloating(ws, "StackList_Panel", ws.ui.stack.ShowStacklist.Checked());
        showFloating(ws, "Stackgraphs_Panel", ws.ui.stack.Showstackgraph.Checked());
    } else {
        hide(ws, {"StackList_Panel", "Alignmentpoints_Panel", "SigmaEvent_Panel", "Stackgraphs_Panel"});
    }

    if (T() == pgWavelet) {
        ws.host.SetStatusText(4, "");
        const std::pair<const char*, const char*> shown[] = {
            {"RGBAlign_Panel", "RGBAlignButton"},        {"Compare_Panel", "Showcomparingpanel"},
            {"Layer1Filterpanel", "Denoiselayer1"},      {"Zoom_Panel", "ZoomWaveletbutton"},
            {"Gamma_Panel", "Gammaspeedbutton"},         {"Histogram_Panel", "Histogramspeedbutton"},
            {"HistoRGB_Panel", "RGBbalancespeedbutton"}, {"WaveletFilter_Panel", "Waveletfilterspeedbutton"},
            {"Create_Mask_Panel", "CreateMask"},         {"StackSlicePanel", "SHowStackSlice"},
            {"LRGBMix_panel", "LRGBMixing"}};
        for (const auto& [panel, control] : shown) ctl::setVisible(ws, panel, ctl::checked(ws, control));
        b.ZoomWaveletMode = ws.ui.wavelet.ZoomWaveletbutton.Checked();
        ws.ui.pages.WaveletSection_panel.SetVisible(true);
        if (!ws.ui.wavelet.Continuebutton.Visible()) {
            const bool slices = ws.ui.stack.CalculateStackSlice.Checked();
            ws.ui.stack.stackSliceSlider.SetVisible(slices);
            ws.ui.wavelet.StackSliceLabel.SetVisible(slices);
        }
        if (b.PreviewFullSaved) {
            ws.ui.settings.ProcessViewfull.SetChecked(false);
            ws.ui.settings.ProcessViewfull.SetChecked(true);
            ws.Process_Image.PictureChanged();
        }
    } else {
        hide(ws, {"RGBAlign_Panel", "Zoom_Panel", "Gamma_Panel", "Histogram_Panel", "HistoRGB_Panel",
                  "WaveletFilter_Panel", "WaveletSection_panel", "SpecialHisto_panel", "Linegraphpanel",
                  "Layer1Filterpanel", "Compare_Panel", "LRGBMix_panel", "Create_Mask_Panel", "StackSlicePanel"});
    }

    ws.ui.pages.HLS_Panel.SetVisible(T() == pgFinal && ws.ui.final.AdvancedHLS.Checked());
    ws.ui.pages.ActiveOptions_Panel.SetVisible(T() != pgAbout);

    // The gate: a tab the work has not reached gives way, silently, to the last one it has.
    if (T() != pgAbout && T() > ws.MaxTabPage) {
        ws.ui.pages.ActiveOptions_Panel.SetVisible(true);
        tabs.SetItemIndex(ws.MaxTabPage);
        if (pages) pages->SetItemIndex(ws.MaxTabPage);
    }

    if (T() == pgOptimize && ws.WorkStage >= 6 && ws.stack.MultiPointMode) {
        auto* spin = &ws.ui.stack.Multi_Alignpt_graph;
        auto* quality = &ws.ui.stack.Multi_QualSlider;
        for (int i = 1; i <= ws.reg.APCount; ++i) {
            if (spin) spin->SetValue(i);
            if (quality) quality->SetPosition(quality->Max());
        }
        if (quality)
            if (auto* stack = &ws.ui.stack.StackSlider) stack->SetMax(quality->Max());
    }
    if (T() == pgWavelet) {
        ws.ui.wavelet.ConvolveMethod.SetItemIndex(ws.ui.settings.CopyConvolveMethod.ItemIndex());
        if (b.WaveletRecalcOnTab) call(ops.Calc_Waveletlayers);
    }
    if (T() == pgStack) ws.WorkStage = 6;
    if (T() == pgWavelet) ws.WorkStage = 7;
    // The crop frame over the final image is drawn by its view from CropRect.
    if (T() == pgFinal) call(ops.Update_FinalBitmap);

    if (ws.src.SingleFrameSource && T() == pgOptimize) {
        CALLMessagedlg(ws, "Illegal tabpage", "single image: optimizer not available", mbOK);
        tabs.SetItemIndex(pgWavelet);
    }
    if (pages) pages->SetItemIndex(T());

    const bool manual = !ws.ui.settings.Autoprocessbox.Checked();
    ws.ui.settings.ProcessButton.SetEnabled(manual);
    ws.work.AutoProcessFlag = !manual;
    ws.ui.settings.Showbuttonp3.SetVisible(manual);

    if (T() == pgFinal) call(ops.Update_FinalBitmap);

    std::vector<uint32_t> colours(PageCount);
    for (int i = 0; i < PageCount; ++i) {
        if (i == T()) {
            colours[i] = TabSelectedColour;
            continue;
        }
        colours[i] = i <= ws.MaxTabPage ? TabReachableColour : TabGatedColour;
        if (i == pgOptimize && ws.src.SingleFrameSource) colours[i] = TabGatedColour;
        if (i == pgAbout) colours[i] = TabReachableColour;
    }
    colours[pgAbout] = TabReachableColour;
    if (tabs.TabColours != colours) {
        tabs.TabColours = colours;
        tabs.Changed();
    }
}

void Tab_pagesChange(Workspace& ws) {
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    else Change_TabPages(ws);
}

void InstallStageGate(Workspace& ws, StageGateOperations ops) {
    ws.ChangeTabPagesHook = [&ws, ops = std::move(ops)] { Change_TabPages(ws, ops); };
    ws.ui.main.Tab_pages.OnChange.connect([&ws] { Tab_pagesChange(ws); });
}

}  // namespace orbelune
