/*
 * Brings the workspace back to its start values before a new source, and lays out the working
 * planes for an image size. The reset sets flags, controls and frame tables but leaves the planes
 * alone; the setup clears and sizes the planes, places the processing tile and scrolls the views.
 * The setup reads the view ranges from the image size in the source state and the scroll position
 * from the alignment centre, so both must be set before it runs. Hooks carry the changes to other
 * stages, and an unset hook is passed over.
 */
#include "model/WorkReset.h"

#include <algorithm>

#include "model/Numeric.h"
#include "model/Workspace.h"

namespace orbelune {

namespace {

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

int SetFFTSizeFromGroup(Workspace& ws, bool cutTo512) {
    auto& group = ws.ui.align.FFT_Group;
    if (group.ItemIndex() < 0) group.SetItemIndex(0);
    // Item 0 gives 32 and item 4 gives 512; item 5 would give 1024, which cutTo512 brings down to
    // 512. The max keeps the shift at 5 or more even if the group still reports no choice.
    int n = 1 << (std::max(group.ItemIndex(), 0) + 5);
    if (cutTo512 && n > 512) n = 512;
    if (ws.SetFFTSizeHook) ws.SetFFTSizeHook(n);
    return n;
}

void initializesettings(Workspace& ws) {
    auto& w = ws.work;
    auto& settings = ws.ui.settings;

    // A default IntRect is -1 on all sides, meaning no selection, whereas a default IntPoint is 0,
    // 0, which serves as no shift for the colour offsets below.
    w.ProcessSelRect = IntRect{};
    ws.CancelRequested = false;
    ws.src.SingleFrameSource = false;

    ws.ui.main.Tab_pages.SetItemIndex(0);
    call(ws.ChangeTabPagesHook);
    settings.Showbuttonp1.SetVisible(false);

    if (!ws.ui.source.Colourstack.Checked()) ws.ui.source.LRGB.SetChecked(false);

    for (form::SpinEdit* balance : {&settings.Rbalance, &settings.Gbalance, &settings.Bbalance}) balance->SetValue(1.0);
    for (form::TrackBar* offset : {&settings.RedSlider, &settings.GreenSlider, &settings.blueslider})
        offset->SetPosition(0);

    ws.FramesDropped = false;
    w.ProcessingAreaShown = settings.Showprocessingarea.Checked();
    ws.src.LumFrameLoaded = false;

    w.RGBShiftR = IntPoint{};
    settings.RDXSpin.SetValue(0);
    settings.RdySpin.SetValue(0);
    w.RGBShiftB = IntPoint{};
    settings.BDXspin.SetValue(0);
    settings.BDYSpin.SetValue(0);

    w.FeatureClickBlocked = true;
    call(ws.PlaceWaveletSectionPanelHook);

    SetFFTSizeFromGroup(ws, true);
    call(ws.BuildFFTFilterMaskHook);

    ws.regState.AlignCentreX = ws.regState.AlignCentreY = 0;
    ws.stack.AlignCentreX = ws.stack.AlignCentreY = 0;
    ws.stack.StackCentreX = ws.regState.AlignCentreX;
    ws.stack.StackCentreY = ws.regState.AlignCentreY;
    w.StretchMin = 0;
    w.StretchMax = 255.0;

    ws.PlainStackFlag = false;
    ws.src.SingleFrameSource = false;
    ws.regState.APBoxSizeChosen = false;
    ws.src.SourceLoaded = false;
    ws.src.SourceIsFIT = false;

    ws.ui.source.AlignSlider.SetVisible(false);
    settings.Frontpanel.SetVisible(true);
    ws.ui.align.FFT_Group.SetVisible(true);
    ws.src.IndexedSource = false;
    auto& pages = ws.ui.pages;
    for (form::Control* sheet : {&pages.TabSheet2, &pages.TabSheet3, &pages.TabSheet4, &pages.TabSheet5})
        sheet->SetVisible(false);

    // Held settings carry over to the next source: the layer sliders and the contrast group each
    // have their own hold box, while the six layer boxes further down are checked in either case.
    if (!settings.HoldWavelets.Checked())
        for (form::TrackBar* layer : {&settings.Layer1Slider, &settings.Layer2slider, &settings.Layer3slider,
                                      &settings.layer4slider, &settings.Layer5slider, &settings.Layer6slider})
            layer->SetPosition(10);
    if (!settings.HoldContrastBrightness.Checked()) {
        settings.ContrastSlider.SetPosition(250);
        settings.Brightnessslider.SetPosition(0);
        settings.Gamma1spin.SetValue(1.0);
    }
    for (form::CheckBox* show : {&settings.ShowLayer1, &settings.Showlayer2, &settings.Showlayer3,
                                 &settings.Showlayer4, &settings.Showlayer5, &settings.Showlayer6})
        show->SetChecked(true);

    w.TileOffsetX1 = w.TileOffsetY1 = 0;
    w.CropRect = IntRect{};
    w.CropDragRect = IntRect{};
    w.ROIDragRect = IntRect{};
    ws.regState.TrackOffsetX = ws.regState.TrackOffsetY = 0;

    ws.ui.source.Addbitmapdialog.InitialDir = settings.DirectoryListBox1.Text();

    // 101 entries; 0..99 lose their alignment results, entry 100 keeps what it had.
    ws.reg.FrameRecords.resize(101);
    // Growing adds default entries and shrinking drops those past 100; entries already there keep
    // their contents until the loop resets them.
    ws.reg.Ranking.resize(101);
    // Only the fields named here are reset. Block 1 loses just its alignment shift, and blocks
    // from 2 on keep their values.
    for (int i = 0; i < 100; ++i) {
        auto& r = ws.reg.FrameRecords[i];
        auto& b0 = r.Blocks[0];
        b0.ShiftX = b0.ShiftY = 0;
        b0.AlignShiftX = b0.AlignShiftY = 0;
        b0.SubX = b0.SubY = 0;
        b0.Quality = 0;
        b0.Difference = 0;
        b0.IntensityWeight = 0;
        r.Blocks[1].AlignShiftX = r.Blocks[1].AlignShiftY = 0;
        r.FieldBlock.ShiftX = r.FieldBlock.ShiftY = 0;
        r.FieldBlock.Quality = 0;
        r.FieldBlock.Difference = 0;
        r.Excluded = false;
        r.Dropped = false;
        auto& k = ws.reg.Ranking[i];
        k.Frame = 0;
        k.Quality = 0;
        k.SavedQuality = 0;
    }

    ws.regState.BestQualitySoFar = 0;
    ws.regState.BestFrameSoFar = 0;
    // Written out because a default IntPoint would be 0, 0, a real position.
    w.CursorBox = IntPoint{-1, -1};
}

void Clear_ImageDatasection(Workspace& ws) {
    for (auto& p : ws.StackPlanes) ClearArray2D(p);
    for (auto& p : ws.ShiftedPlanes) ClearArray2D(p);
    ClearArray2D(ws.SigmaPlane);
    ClearArray2D(ws.AuxPlane);
    ClearArray2D(ws.MaskPlane);
    ClearArray2D(ws.work.ScratchPlane);
    ClearArray2D(ws.StackWeightPlane);
}

void Setup_ImageDatasection(Workspace& ws, int w, int h) {
    // With an unchanged size the planes keep their old contents, so a caller that needs zeros
    // calls Clear_ImageDatasection itself.
    if (w == ws.DatasectionWidth && h == ws.DatasectionHeight) return;
    auto& work = ws.work;

    ws.host.SetStatusText(3, "Clearing old image datasection");
    Clear_ImageDatasection(ws);

    ws.DatasectionWidth = w;
    ws.DatasectionHeight = h;
    work.TileOffsetX1 = work.TileOffsetY1 = 0;
    work.TileWidth = work.TileHeight = work.ProcessingAreaSize;
    if (ws.PlaceWaveletSectionPanelHook) ws.PlaceWaveletSectionPanelHook();

    // A side at least as long as the tile centres it: h = 1000 with a 512 tile gives offset 244. A
    // shorter side shrinks the tile to fit: h = 300 gives height 300 at offset 0.
    if (h >= work.ProcessingAreaSize) work.TileOffsetY1 = (h - work.TileHeight) / 2;
    else work.TileHeight = h;
    if (w >= work.ProcessingAreaSize) work.TileOffsetX1 = (w - work.TileWidth) / 2;
    else work.TileWidth = w;

    auto& wavelet = ws.ui.settings.Scrollbox_Wavelet;
    auto& stack = ws.ui.settings.ScrollBox_Stack;
    auto& final = ws.ui.settings.ScrollBox_Final;
    for (auto* box : {&wavelet, &stack, &final}) {
        box->HorzRange = ws.src.ImageWidth;
        box->VertRange = ws.src.ImageHeight;
    }

    double s = 1.0;
    if (ws.ui.stack.Resampled.Checked()) s = ws.ui.stack.ResampleSpin.Value();
    // Tested last, so drizzling overrides the resample factor when both are checked.
    if (ws.ui.stack.Drizzling.Checked()) s = 2.0;
    if (ws.src.ImageWidth > 817) {
        // The centre is scaled to stack pixels, then moved back by half of 817: centre 400 at s =
        // 2 gives 800 - 408 = 392. A narrower image keeps its present scroll position.
        const int x = static_cast<int>(Round(ws.regState.AlignCentreX * s)) - 408;
        wavelet.HorzPosition = stack.HorzPosition = x;
    }
    if (ws.src.ImageHeight > 625) {
        const int y = static_cast<int>(Round(ws.regState.AlignCentreY * s)) - 312;
        wavelet.VertPosition = stack.VertPosition = y;
    }
    final.HorzPosition = final.VertPosition = 0;
    // Called once ranges and positions are both in place, so each box reports a complete state.
    for (auto* box : {&wavelet, &stack, &final}) box->Changed();

    ws.host.SetStatusText(3, "Setup new Image datasection");

    const int pw = w + 10, ph = h + 10;
    // Only the first three stack planes are sized here, though the clearing above covers all of
    // them.
    for (int c = 0; c < 3; ++c) ws.StackPlanes[c].setSize(pw, ph);
    for (auto& p : ws.ShiftedPlanes) p.setSize(pw, ph);
    ws.AuxPlane.setSize(pw, ph);
    ws.MaskPlane.setSize(pw, ph);
    // For a single opened image the sigma plane is cleared but keeps its former size.
    if (!ws.src.SingleImageOpened) ws.SigmaPlane.setSize(pw, ph);

    // Rebuilt, not resized: a fresh buffer, zero-filled.
    ws.ProcessedImage48 = TTIFFBitMap();
    // SetSize48 throws above 8193, so w and h may be at most 8192 here. It leaves the 24-bit
    // bitmap alone; replacing the whole object is what discards the old one.
    ws.ProcessedImage48.SetSize48(w + 1, h + 1);
    ws.StackImage48 = TTIFFBitMap();
    ws.StackImage48.SetSize48(w + 1, h + 1);

    work.ScratchPlane.setSize(pw, ph);
    ws.StackWeightPlane.setSize(pw, ph);

    if (ws.ShowMemoryUsedHook) ws.ShowMemoryUsedHook();
}

}  // namespace orbelune
