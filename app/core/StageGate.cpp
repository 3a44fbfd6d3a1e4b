/*
 * Runs after a change of tab and brings panels, pages and tab colours into line with it. The four
 * arrange functions hide the panels of pages that are not selected and set up those of the page
 * that is; then applyGate pulls back a selection beyond MaxTabPage, enterPage does the work of
 * entering, and colourTabs paints the outcome. The steps communicate through the selected tab
 * index, which each reads anew, so their order counts. The installed hook carries the processing
 * operations; without a hook the same steps run with none.
 */
#include "app/core/StageGate.h"

#include "app/core/AlignPanels.h"
#include "model/Messages.h"

namespace orbelune {

namespace {

// The values are tab indexes and are compared with MaxTabPage, so their order is the order in
// which the work unlocks the pages.
enum Page : int { pgAlign = 0, pgOptimize = 1, pgStack = 2, pgWavelet = 3, pgFinal = 4, pgAbout = 5 };
constexpr int PageCount = 6;

void hide(std::initializer_list<form::Control*> panels) {
    for (form::Control* p : panels) p->SetVisible(false);
}

// A floating panel takes the state of its show control on entry; a docked one keeps its own.
void showFloating(form::Control& panel, bool wanted) {
    if (panel.Floating) panel.SetVisible(wanted);
}

void setProjectItems(Workspace& ws, bool enabled, const char* saverHint, const char* saveHint) {
    ws.ui.main.ProjectSaver.SetEnabled(enabled);
    ws.ui.main.ProjectSave.SetEnabled(enabled);
    ws.ui.main.ProjectSaver.SetHint(saverHint);
    ws.ui.main.ProjectSave.SetHint(saveHint);
}

// Calling an empty std::function throws, so an operation that was not installed is skipped here.
void call(const std::function<void()>& op) {
    if (op) op();
}

// The selected tab, read afresh at every step: the steps may select another.
int selected(const Workspace& ws) { return ws.ui.main.Tab_pages.ItemIndex(); }

void arrangeAlignPanels(Workspace& ws) {
    auto& p = ws.ui.pages;
    auto& frameList = ws.ui.source.Framelist_Panel;
    if (selected(ws) != pgAlign) {
        hide({&p.Filter_Panel, &p.Aligned_Panel, &p.FFTSPectrum_Panel, &p.Registergraph_Panel, &p.MultiAlign_Panel,
              &frameList});
        return;
    }
    // Up to status 1 the project items are left as they were, neither enabled nor disabled.
    if (ws.ProgStatus > 1)
        setProjectItems(ws, true, "Save project data and specify name", "Save project data with default name");
    p.Optimizer_Panel.SetVisible(false);
    // These panels show alignment data, so a ticked show box has no effect until the work has
    // begun.
    const bool working = ws.WorkStage > 0;
    showFloating(frameList, ws.ui.settings.ShowFramelist.Checked());
    showFloating(p.Aligned_Panel, working);
    showFloating(p.FFTSPectrum_Panel, working && ws.ui.align.ShowFFTBox.Checked());
    showFloating(p.Registergraph_Panel, working && ws.ui.settings.ShowGraphbox.Checked());
    p.MultiAlign_Panel.SetVisible(ws.ui.align.Alignmethod.ItemIndex() == 1);
}

void arrangeOptimizePanels(Workspace& ws) {
    auto& p = ws.ui.pages;
    if (selected(ws) != pgOptimize) {
        hide({&p.Filter_Panel, &p.Optimizer_Panel, &p.Movements_panel});
        return;
    }
    const char* hint = "Project saving is only available on alignment";
    setProjectItems(ws, false, hint, hint);
    p.Registergraph_Panel.SetVisible(false);
    for (const PanelShow& s : {PanelShow{p.Optimizer_Panel, ws.ui.settings.Optimizegraph},
                               PanelShow{p.Movements_panel, ws.ui.settings.ShowMovementwindow}}) {
        // Read once, so that the floating state and the visibility set below follow the same
        // answer.
        const bool wanted = s.control.Checked();
        SetPanelFloating(s.panel, wanted);
        s.panel.SetVisible(wanted);
    }
}

void arrangeStackPanels(Workspace& ws) {
    auto& p = ws.ui.pages;
    if (selected(ws) != pgStack) {
        hide({&p.StackList_Panel, &p.Alignmentpoints_Panel, &p.SigmaEvent_Panel, &p.Stackgraphs_Panel});
        return;
    }
    showFloating(p.Alignmentpoints_Panel, ws.ui.stack.Alignmentpoints.Checked());
    showFloating(p.StackList_Panel, ws.ui.stack.ShowStacklist.Checked());
    showFloating(p.Stackgraphs_Panel, ws.ui.stack.Showstackgraph.Checked());
}

void arrangeWaveletPanels(Workspace& ws) {
    auto& p = ws.ui.pages;
    if (selected(ws) != pgWavelet) {
        hide({&p.RGBAlign_Panel, &p.Zoom_Panel, &p.Gamma_Panel, &p.Histogram_Panel, &p.HistoRGB_Panel,
              &p.WaveletFilter_Panel, &p.WaveletSection_panel, &p.SpecialHisto_panel, &p.Linegraphpanel,
              &p.Layer1Filterpanel, &p.Compare_Panel, &p.LRGBMix_panel, &p.Create_Mask_Panel, &p.StackSlicePanel});
        return;
    }
    auto& wv = ws.ui.wavelet;
    ws.host.SetStatusText(4, "");
    const PanelShow shown[] = {
        {p.RGBAlign_Panel, wv.RGBAlignButton},        {p.Compare_Panel, wv.Showcomparingpanel},
        {p.Layer1Filterpanel, wv.Denoiselayer1},      {p.Zoom_Panel, wv.ZoomWaveletbutton},
        {p.Gamma_Panel, wv.Gammaspeedbutton},         {p.Histogram_Panel, wv.Histogramspeedbutton},
        {p.HistoRGB_Panel, wv.RGBbalancespeedbutton}, {p.WaveletFilter_Panel, wv.Waveletfilterspeedbutton},
        {p.Create_Mask_Panel, wv.CreateMask},         {p.StackSlicePanel, ws.ui.stack.SHowStackSlice},
        {p.LRGBMix_panel, wv.LRGBMixing}};
    for (const PanelShow& s : shown) s.panel.SetVisible(s.control.Checked());
    // The mode flag is taken from the same button that decides about Zoom_Panel, so the two agree
    // after entering the page.
    ws.browse.ZoomWaveletMode = wv.ZoomWaveletbutton.Checked();
    p.WaveletSection_panel.SetVisible(true);
    // While Continuebutton is visible the slice slider and its label keep the state they have.
    if (!wv.Continuebutton.Visible()) {
        const bool slices = ws.ui.stack.CalculateStackSlice.Checked();
        ws.ui.stack.stackSliceSlider.SetVisible(slices);
        wv.StackSliceLabel.SetVisible(slices);
    }
    // Unticking first makes the second call a real change even when the box was ticked already.
    if (ws.browse.PreviewFullSaved) {
        ws.ui.settings.ProcessViewfull.SetChecked(false);
        ws.ui.settings.ProcessViewfull.SetChecked(true);
        ws.Process_Image.PictureChanged();
    }
}

// A tab the work has not reached gives way, silently, to the last one it has.
void applyGate(Workspace& ws) {
    ws.ui.pages.HLS_Panel.SetVisible(selected(ws) == pgFinal && ws.ui.final.AdvancedHLS.Checked());
    ws.ui.pages.ActiveOptions_Panel.SetVisible(selected(ws) != pgAbout);
    // With MaxTabPage 2, a click on the final tab (4) falls back to 2. About has index 5 and would
    // fail the comparison at every stage, so it is exempted by name. PageControl1 is moved along,
    // so tab and page stay together.
    if (selected(ws) != pgAbout && selected(ws) > ws.MaxTabPage) {
        ws.ui.pages.ActiveOptions_Panel.SetVisible(true);
        ws.ui.main.Tab_pages.SetItemIndex(ws.MaxTabPage);
        ws.ui.pages.PageControl1.SetItemIndex(ws.MaxTabPage);
    }
}

void enterPage(Workspace& ws, const StageGateOperations& ops) {
    auto& st = ws.ui.stack;
    // Stage 6 is what entering the stack page sets below, so this applies when coming back from
    // there or from a later page. The points count from 1 and are selected in turn; the slider
    // maximum is read inside the loop because selecting a point may alter it. The last point stays
    // selected, and StackSlider takes its maximum from that state.
    if (selected(ws) == pgOptimize && ws.WorkStage >= 6 && ws.stack.MultiPointMode) {
        for (int i = 1; i <= ws.reg.APCount; ++i) {
            st.Multi_Alignpt_graph.SetValue(i);
            st.Multi_QualSlider.SetPosition(st.Multi_QualSlider.Max());
        }
        st.StackSlider.SetMax(st.Multi_QualSlider.Max());
    }
    if (selected(ws) == pgWavelet) {
        // The method is copied before the layers are calculated, so the recalculation works with
        // the choice from the settings.
        ws.ui.wavelet.ConvolveMethod.SetItemIndex(ws.ui.settings.CopyConvolveMethod.ItemIndex());
        if (ws.browse.WaveletRecalcOnTab) call(ops.Calc_Waveletlayers);
    }
    if (selected(ws) == pgStack) ws.WorkStage = 6;
    if (selected(ws) == pgWavelet) ws.WorkStage = 7;
    // The crop frame over the final image is drawn by its view from CropRect.
    if (selected(ws) == pgFinal) call(ops.Update_FinalBitmap);

    if (ws.src.SingleFrameSource && selected(ws) == pgOptimize) {
        CALLMessagedlg(ws, "Illegal tabpage", "single image: optimizer not available", mbOK);
        ws.ui.main.Tab_pages.SetItemIndex(pgWavelet);
    }
    // Set after the single image redirect, so the page shown is that of the tab finally selected
    // and not of the refused one.
    ws.ui.pages.PageControl1.SetItemIndex(selected(ws));

    // Manual and automatic processing exclude each other: with Autoprocessbox ticked the process
    // button is disabled and its companion hidden.
    const bool manual = !ws.ui.settings.Autoprocessbox.Checked();
    ws.ui.settings.ProcessButton.SetEnabled(manual);
    ws.work.AutoProcessFlag = !manual;
    ws.ui.settings.Showbuttonp3.SetVisible(manual);

    if (selected(ws) == pgFinal) call(ops.Update_FinalBitmap);
}

void colourTabs(Workspace& ws) {
    auto& tabs = ws.ui.main.Tab_pages;
    std::vector<uint32_t> colours(PageCount);
    for (int i = 0; i < PageCount; ++i) {
        if (i == selected(ws)) {
            colours[i] = TabSelectedColour;
            continue;
        }
        // With MaxTabPage 3 and the wavelet tab selected, tabs 0 to 2 are reachable and 4 is
        // gated. A single image turns tab 1 grey as well, since enterPage refuses it although its
        // index lies below the gate.
        colours[i] = i <= ws.MaxTabPage ? TabReachableColour : TabGatedColour;
        if (i == pgOptimize && ws.src.SingleFrameSource) colours[i] = TabGatedColour;
        if (i == pgAbout) colours[i] = TabReachableColour;
    }
    colours[pgAbout] = TabReachableColour;
    // Views are notified only when a colour differs, which spares a repaint on changes that leave
    // the tabs as they were.
    if (tabs.TabColours != colours) {
        tabs.TabColours = colours;
        tabs.Changed();
    }
}

}  // namespace

void Change_TabPages(Workspace& ws, const StageGateOperations& ops) {
    // The button is only ever switched on here; an empty clipboard does not hide it again.
    if (ws.host.ClipboardHasBitmap()) ws.ui.main.Clipboardfront.SetVisible(true);
    arrangeAlignPanels(ws);
    arrangeOptimizePanels(ws);
    arrangeStackPanels(ws);
    arrangeWaveletPanels(ws);
    applyGate(ws);
    enterPage(ws, ops);
    colourTabs(ws);
}

void Tab_pagesChange(Workspace& ws) {
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    else Change_TabPages(ws);
}

void PlaceWaveletSectionPanel(Workspace& ws) {
    const auto& panel = ws.ui.pages.WaveletSection_panel;
    auto& box = ws.ui.settings.Scrollbox_Wavelet;
    // A docked panel 300 wide puts the box at left 300; a floating one takes no room, so the box
    // starts at 0. The top is fixed and the box keeps its size.
    box.SetBounds(panel.Floating ? 0 : panel.Width(), 45, box.Width(), box.Height());
}

void InstallStageGate(Workspace& ws, StageGateOperations ops) {
    // The operations move into the hook and live as long as it does. The workspace is captured by
    // reference and must not be moved or destroyed while the hook can be called. The tab handler
    // looks the hook up at each change, so a hook replaced later takes effect without connecting
    // again.
    ws.ChangeTabPagesHook = [&ws, ops = std::move(ops)] { Change_TabPages(ws, ops); };
    ws.ui.main.Tab_pages.OnChange.connect([&ws] { Tab_pagesChange(ws); });
}

}  // namespace orbelune
