#include "model/WorkReset.h"

#include <algorithm>

#include "model/form/FormAccess.h"
#include "model/Numeric.h"
#include "model/Workspace.h"

namespace orbelune {

using form::IsChecked;
using form::SetCheckedOf;
using form::SetVisibleOf;

namespace {

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

int SetFFTSizeFromGroup(Workspace& ws, bool cutTo512) {
    auto& group = ws.ui.align.FFT_Group;
    if (group.ItemIndex() < 0) group.SetItemIndex(0);
    int n = 1 << (std::max(group.ItemIndex(), 0) + 5);
    if (cutTo512 && n > 512) n = 512;
    if (ws.SetFFTSizeHook) ws.SetFFTSizeHook(n);
    return n;
}

void initializesettings(Workspace& ws) {
    auto& f = ws.form;
    auto& w = ws.work;

    w.ProcessSelRect = IntRect{};
    ws.CancelRequested = false;
    ws.src.SingleFrameSource = false;

    ws.ui.main.Tab_pages.SetItemIndex(0);
    call(ws.ChangeTabPagesHook);
    SetVisibleOf(f, "Showbuttonp1", false);

    if (!IsChecked(f, "Colourstack")) SetCheckedOf(f, "LRGB", false);

    for (const char* name : {"Rbalance", "Gbalance", "Bbalance"}) f.spin(name).SetValue(1.0);
    for (const char* name : {"RedSlider", "GreenSlider", "blueslider"}) f.trackBar(name).SetPosition(0);

    ws.FramesDropped = false;
    w.ProcessingAreaShown = IsChecked(f, "Showprocessingarea");
    ws.src.LumFrameLoaded = false;

    w.RGBShiftR = IntPoint{};
    ws.ui.settings.RDXSpin.SetValue(0);
    ws.ui.settings.RdySpin.SetValue(0);
    w.RGBShiftB = IntPoint{};
    ws.ui.settings.BDXspin.SetValue(0);
    ws.ui.settings.BDYSpin.SetValue(0);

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

    SetVisibleOf(f, "AlignSlider", false);
    SetVisibleOf(f, "Frontpanel", true);
    SetVisibleOf(f, "FFT_Group", true);
    ws.src.IndexedSource = false;
    for (const char* name : {"TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"}) SetVisibleOf(f, name, false);

    if (!IsChecked(f, "HoldWavelets"))
        for (const char* name : {"Layer1Slider", "Layer2slider", "Layer3slider", "layer4slider", "Layer5slider",
                                 "Layer6slider"})
            f.trackBar(name).SetPosition(10);
    if (!IsChecked(f, "HoldContrastBrightness")) {
        ws.ui.settings.ContrastSlider.SetPosition(250);
        ws.ui.settings.Brightnessslider.SetPosition(0);
        ws.ui.settings.Gamma1spin.SetValue(1.0);
    }
    for (const char* name : {"ShowLayer1", "Showlayer2", "Showlayer3", "Showlayer4", "Showlayer5", "Showlayer6"})
        SetCheckedOf(f, name, true);

    w.TileOffsetX1 = w.TileOffsetY1 = 0;
    w.CropRect = IntRect{};
    w.ROIDragRect = IntRect{};
    ws.regState.TrackOffsetX = ws.regState.TrackOffsetY = 0;

    ws.ui.source.Addbitmapdialog.InitialDir = ws.ui.settings.DirectoryListBox1.Text();

    // 101 entries; 0..99 lose their alignment results, entry 100 keeps what it had.
    ws.reg.FrameRecords.resize(101);
    ws.reg.Ranking.resize(101);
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
    w.CursorBox = IntPoint{-1, -1};
}

void Clear_ImageDatasection(Workspace& ws) {
    for (auto& p : ws.StackPlanes) ClearArray2D(p);
    for (auto& p : ws.ShiftedPlanes) ClearArray2D(p);
    ClearArray2D(ws.SigmaPlane);
    ClearArray2D(ws.AuxPlane);
    ClearArray2D(ws.work.ScratchPlane);
    ClearArray2D(ws.StackWeightPlane);
}

void Setup_ImageDatasection(Workspace& ws, int w, int h) {
    if (w == ws.DatasectionWidth && h == ws.DatasectionHeight) return;
    auto& f = ws.form;
    auto& work = ws.work;

    ws.host.SetStatusText(3, "Clearing old image datasection");
    Clear_ImageDatasection(ws);

    ws.DatasectionWidth = w;
    ws.DatasectionHeight = h;
    work.TileOffsetX1 = work.TileOffsetY1 = 0;
    work.TileWidth = work.TileHeight = work.ProcessingAreaSize;
    if (ws.PlaceWaveletSectionPanelHook) ws.PlaceWaveletSectionPanelHook();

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
    if (IsChecked(f, "Resampled")) s = ws.ui.stack.ResampleSpin.Value();
    if (IsChecked(f, "Drizzling")) s = 2.0;
    if (ws.src.ImageWidth > 817) {
        const int x = static_cast<int>(Round(ws.regState.AlignCentreX * s)) - 408;
        wavelet.HorzPosition = stack.HorzPosition = x;
    }
    if (ws.src.ImageHeight > 625) {
        const int y = static_cast<int>(Round(ws.regState.AlignCentreY * s)) - 312;
        wavelet.VertPosition = stack.VertPosition = y;
    }
    final.HorzPosition = final.VertPosition = 0;
    for (auto* box : {&wavelet, &stack, &final}) box->Changed();

    ws.host.SetStatusText(3, "Setup new Image datasection");

    const int pw = w + 10, ph = h + 10;
    for (int c = 0; c < 3; ++c) ws.StackPlanes[c].setSize(pw, ph);
    for (auto& p : ws.ShiftedPlanes) p.setSize(pw, ph);
    ws.AuxPlane.setSize(pw, ph);
    if (!ws.src.SingleImageOpened) ws.SigmaPlane.setSize(pw, ph);

    // Rebuilt, not resized: a fresh buffer, zero-filled.
    ws.ProcessedImage48 = TTIFFBitMap();
    ws.ProcessedImage48.SetSize48(w + 1, h + 1);
    ws.StackImage48 = TTIFFBitMap();
    ws.StackImage48.SetSize48(w + 1, h + 1);

    work.ScratchPlane.setSize(pw, ph);
    ws.StackWeightPlane.setSize(pw, ph);

    if (ws.ShowMemoryUsedHook) ws.ShowMemoryUsedHook();
}

}  // namespace orbelune
