#include "registration/AlignRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "registration/AlignFrame.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "model/form/ControlAccess.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"

namespace orbelune {

namespace cv = ctl;

namespace {


void showAnalysisPanels(Workspace& ws) {
    ws.ui.pages.FFTSPectrum_Panel.SetVisible(ws.ui.align.ShowFFTBox.Checked());
    ws.ui.pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
}

bool validFrame(const Workspace& ws, int f) { return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()); }

// hh:mm:ss of a number of seconds.
std::string clockText(double seconds) {
    const long long s = std::max(0LL, static_cast<long long>(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

void setWindowCaption(Workspace& ws, const std::string& caption) {
    ws.browse.WindowCaption = caption;
    ws.host.SetWindowCaption(caption);
}

std::string frameCaption(const Workspace& ws, int i) {
    const SourceState& s = ws.src;
    const std::string& file = s.FileList[static_cast<size_t>(i)];
    if (s.SourceIsSER) return "Orbelune processing SER: " + s.SerFileName;
    if (s.SourceKind == skVideo) return "Orbelune processing " + s.AviFileName + " frame " + std::to_string(i);
    return StillSeriesCaption(s) + ws.browse.SequenceDir + file;
}

// Lines (or columns) first, first + 2, ... up to size - 2 become the per-byte mean of their neighbours.
void interpolateLines(Bitmap24& b, int first, bool horizontal, int width, int height) {
    const int w = std::min(width, b.width()), h = std::min(height, b.height());
    if (!horizontal) {
        for (int r = first; r <= h - 2; r += 2) {
            const uint8_t* a = b.row(r - 1);
            const uint8_t* c = b.row(r + 1);
            uint8_t* d = b.row(r);
            for (int i = 0; i < 3 * w; ++i) d[i] = static_cast<uint8_t>((a[i] + c[i]) >> 1);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            uint8_t* d = b.row(y);
            for (int c = first; c <= w - 2; c += 2)
                for (int k = 0; k < 3; ++k)
                    d[3 * c + k] = static_cast<uint8_t>((d[3 * (c - 1) + k] + d[3 * (c + 1) + k]) >> 1);
        }
    }
}

// The records and the ranking get n entries; the records already there keep their
// excluded and dropped flags.
void sizeFrameTables(RegistrationTables& t, int n) {
    t.FrameRecords.resize(static_cast<size_t>(std::max(n, 0)));
    t.Ranking.resize(static_cast<size_t>(std::max(n, 0)));
}

void checkCorrectionSize(Workspace& ws, const char* use, const T2d_Varray& plane, const char* text,
                         const char* menuItem, const char* menuCaption) {
    if (!ctl::checked(ws, use)) return;
    if (plane.width() == ws.src.FrameWidth && plane.height() == ws.src.FrameHeight) return;
    CALLMessagedlg(ws, "Imagesize error", text, mbOK);
    ctl::setChecked(ws, use, false);
    ctl::setCaption(ws, menuItem, menuCaption);
}

// The 255 x 255 neighbourhood of the feature with a yellow ring, in Zoom_Image.
void showFeatureZoom(Workspace& ws) {
    auto* zoom = &ws.ui.align.Zoom_Image;
    if (!zoom) return;
    Bitmap24& z = zoom->Picture;
    if (z.width() != 255 || z.height() != 255) z.setSize(255, 255);
    const Bitmap24& frame = ws.Loaded_Image.Picture;
    const int cx = ws.regState.AlignCentreX, cy = ws.regState.AlignCentreY;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) {
            const int fx = cx - 127 + x, fy = cy - 127 + y;
            uint8_t* d = z.pixel(x, y);
            if (fx >= 0 && fy >= 0 && fx < frame.width() && fy < frame.height()) {
                const uint8_t* p = frame.pixel(fx, fy);
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            } else {
                d[0] = d[1] = d[2] = 0;
            }
            const int r2 = (x - 127) * (x - 127) + (y - 127) * (y - 127);
            if (r2 >= 123 * 123 && r2 <= 133 * 133) z.setPixel(x, y, 255, 255, 0);
        }
    zoom->PictureChanged();
}

void placeOnChart(Workspace& ws, const char* name, int position, int max) {
    auto* c = ws.form.Find(name);
    auto* chart = &ws.ui.align.AlignPage_chart;
    if (!c || !chart) return;
    c->SetLeft(static_cast<int>(Round(position / (max + 0.001) * (chart->Width() - 4))));
    c->Changed();
}

struct RunProgress {
    Host::Clock::time_point start;
    int max = 1;
};

void reportProgress(Workspace& ws, const RunProgress& p, int frame, int done) {
    const double used = std::chrono::duration<double>(ws.host.Now() - p.start).count();
    const double fps = used > 0 ? done / used : 0.0;
    const double left = fps > 0 ? (p.max - done) / fps : 0.0;
    ws.host.SetProgress(done, p.max);
    ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(frame) + " " + FloatToStrFixed(fps, 7, 1) +
                                 " Fps ");
    ws.host.SetStatusText(4, "Time used: " + clockText(used) + " Time left: " + clockText(left));
}

// Excluded and flagged dropped with quality 0, unchecked in the list.
void dropFrame(Workspace& ws, int i) {
    TFrameRecord& rec = ws.reg.FrameRecords[i];
    rec.Excluded = true;
    rec.Dropped = true;
    rec.Blocks[0].Quality = 0.0f;
    if (auto* list = &ws.ui.source.Selected_FramesChecklist)
        list->SetChecked(static_cast<size_t>(i), false);
}

// Aligns the frame just loaded (both fields of an interlaced frame).
void alignLoaded(Workspace& ws, int i) {
    RegistrationState& rs = ws.regState;
    rs.CurrentFrame = i;
    if (!ws.ui.settings.interlaced.Checked()) {
        AlignFrame(ws);
        return;
    }
    const bool horizontal = ws.ui.settings.Interlacehoriz.Checked();
    rs.InterlaceField = 0;
    interpolateLines(ws.Loaded_Image.Picture, 1, horizontal, ws.src.ImageWidth, ws.src.ImageHeight);
    AlignFrame(ws);
    rs.InterlaceField = 1;
    if (!TryLoadFrame(ws, i)) return;
    interpolateLines(ws.Loaded_Image.Picture, 2, horizontal, ws.src.ImageWidth, ws.src.ImageHeight);
    AlignFrame(ws);
}

void derotateFrames(Workspace& ws, int last) {
    auto& recs = ws.reg.FrameRecords;
    const auto& ap = ws.reg.APPositions;
    const int n = std::min<int>(last + 1, static_cast<int>(recs.size()));
    for (int i = 0; i < n; ++i) {
        const TAPBlock& b1 = recs[i].Blocks[1];
        const TAPBlock& b2 = recs[i].Blocks[2];
        const double p1x = b1.ShiftX + ap[1].X, p1y = b1.ShiftY + ap[1].Y;
        const double p2x = b2.ShiftX + ap[2].X, p2y = b2.ShiftY + ap[2].Y;
        recs[i].DerotationAngle = static_cast<float>(std::atan2(p1y - p2y, p1x - p2x) * 180.0 / std::numbers::pi);
    }
    if (n == 0) return;
    for (int i = 1; i < n; ++i) recs[i].DerotationAngle -= recs[0].DerotationAngle;
    recs[0].DerotationAngle = 0.0f;
}

// The checklist in ranking order: positions up to UsedFrames - 1 checked unless the frame is
// excluded, the others unchecked and excluded.
void refillFrameLists(Workspace& ws) {
    const int max = ws.ui.source.PreviewSlider.Max();
    const SourceState& s = ws.src;
    std::vector<std::string> items;
    std::vector<bool> checks;
    for (int p = 0; p <= max && p < static_cast<int>(ws.reg.Ranking.size()); ++p) {
        const int f = ws.reg.Ranking[p].Frame;
        if (!validFrame(ws, f)) continue;
        std::string text = s.IndexedSource && s.SourceKind != skVideo ? BaseName(s.FileList[static_cast<size_t>(f)])
                                                                       : "Frame" + FrameNumberText(f + 1);
        if (!(s.IndexedSource && s.SourceKind != skVideo) && s.AviFileCount > 0)
            text += " " + std::to_string(s.AviFileCount);
        TFrameRecord& rec = ws.reg.FrameRecords[f];
        if (p > ws.browse.UsedFrames - 1) rec.Excluded = true;
        items.push_back(std::move(text));
        checks.push_back(!rec.Excluded);
    }
    for (const char* name : {"Selected_FramesChecklist", "StackFramesList"}) {
        auto* l = ws.form.TryGet<form::CheckListBox>(name);
        if (!l) continue;
        l->SetItems(items);
        l->SetCheckedList(checks);
        l->Changed();
    }
}

}  // namespace

int ProgressStep(int highestFrame) { return std::clamp((highestFrame - 1) / 50, 1, 50); }

void Loaded_ImageMouseDown(Workspace& ws, int button, bool doubleClick, int X, int Y) {
    RegistrationState& rs = ws.regState;
    AlignRunState& ar = ws.alignRun;
    form::Form& f = ws.form;
    const int n = rs.fft.FFTSize;
    const int padding = static_cast<int>(Trunc(ws.ui.align.Zeropadding.Value()));
    const bool userBox = ws.ui.align.UserSetAPbox.Checked();
    int h = n / 2;
    if (userBox && padding != 0) h -= padding / 2;

    if (button == mbRightButton && !doubleClick) {
        ar.MouseDragging = true;
        ar.MouseDownPoint = {X, Y};
        return;
    }
    if (ws.browse.PreviewFitted) {
        X = static_cast<int>(Round(X * ws.browse.PreviewScale));
        Y = static_cast<int>(Round(Y * ws.browse.PreviewScale));
    }
    if (button == mbRightButton && doubleClick && ws.ui.pages.MultiAlign_Panel.Visible()) {
        if (ar.DeleteNearestAlignpoint) ar.DeleteNearestAlignpoint(X, Y);
        return;
    }

    auto& chart = ws.ui.align.AlignPage_chart;
    auto& difference = chart.SeriesNamed("Difference_series");
    difference.points.clear();
    difference.inLegend = false;
    chart.SeriesNamed("Power_spectrumseries").title = "Power spectrum";
    chart.Changed();
    if (ws.browse.ROISelecting) {
        ws.stack.ROIActive = false;
        ws.work.ROIDragRect = {X, Y, X, Y};
    }

    if (!ws.src.SourceLoaded || ws.browse.ROISelecting) return;
    ws.CancelRequested = false;
    ScopedFlag recalc(rs.RecalcReference, true);
    if (!ws.work.AwaitingFeatureClick)
        for (const char* name : {"AlignButton", "ScanFramesbutton", "QualityMethodlabel", "QualityMethodCombo",
                                 "Alignmethod", "Lowerqualitylabel", "OptimizeQualitySpin", "ShowFFTBox",
                                 "ShowGraphbox", "Manualalignbox"})
            ctl::setEnabled(ws, name, true);

    if (ws.work.AwaitingFeatureClick) {
        ar.ReclickPoint = {X, Y};
        ws.work.AwaitingFeatureClick = false;
        return;
    }
    // During a run a click only answers a wait: a new feature would change the reference under it.
    if (ar.AlignRunBusy || ws.AligningFrames) return;

    const int p = ws.ui.source.PreviewSlider.Position();
    if (ws.work.FeatureClickBlocked || (validFrame(ws, p) && ws.reg.FrameRecords[p].Excluded)) return;
    const int w = ws.src.ImageWidth, hgt = ws.src.ImageHeight;
    if (X < h || X > w - 1 - h || Y < h || Y > hgt - 1 - h) {
        ShowInfoPanel(ws, 1, BorderNotice, 10);
        return;
    }

    ws.WorkStage = 3;
    rs.FeatureSelected = true;
    ws.ProgStatus = 1;
    rs.AlignImage = p;
    if (auto* marker = &ws.ui.settings.Showbuttonp1) {
        if (auto* button = &ws.ui.align.AlignButton) {
            marker->SetLeft(button->Left());
            marker->SetTop(button->Top() + button->Height());
        }
        marker->SetVisible(true);
        marker->Changed();
    }
    if (auto* align = &ws.ui.source.Align_Image) {
        align->SetWidth(w);
        align->SetHeight(hgt);
    }
    if (auto* spectrum = &ws.ui.align.FFT_Image) {
        if (!spectrum->Picture.empty()) spectrum->Picture.setSize(spectrum->Picture.width(), spectrum->Picture.height());
        spectrum->SetCaption(" Not defined ");
        spectrum->PictureChanged();
    }

    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.AlignCentreX = X;
    rs.AlignCentreY = Y;
    ws.reg.CurrentZeroPadding = userBox ? padding / 2 : 0;
    if (!ws.stack.MultiPointMode) ws.reg.APPositions[1] = {X, Y};
    rs.AlignBoxLeft = X - n / 2;
    rs.AlignBoxTop = Y - n / 2;

    {
        ScopedFlag skip(ws.src.SkipPrefilters, true);
        ChangePreviewSlider(ws);
    }
    if (!ws.ui.source.UseReference.Checked())
        if (auto* unfiltered = &ws.ui.source.Unfiltered_Reference_Image) {
            CopyBitmap(ws.Loaded_Image.Picture, unfiltered->Picture);
            unfiltered->PictureChanged();
        }
    ChangePreviewSlider(ws);
    ar.RefFrame = p;
    if (auto* align = &ws.ui.source.Align_Image) {
        align->Picture = ws.Loaded_Image.Picture;
        align->PictureChanged();
    }
    rs.Filtered_Reference_Image = ws.Loaded_Image.Picture;

    Recalc_FFT(ws);
    if (!ws.ui.pages.FFTSPectrum_Panel.Visible()) ws.ui.pages.FFTSPectrum_Panel.SetVisible(true);
    Recalc_FFT(ws);
    showAnalysisPanels(ws);
    ws.WorkStage = 4;
    ws.ui.source.Framelist_Panel.SetVisible(false);
    ws.work.CursorBox = {-1, -1};

    ar.WholeBox = {h != n / 2, X - n / 2, Y - n / 2, X + n / 2, Y + n / 2};
    ar.QualityBoxOverlay = {true, X - h, Y - h, X + h, Y + h};
    ar.FilterCircle = {true, X, Y, static_cast<int32_t>(Trunc(ws.ui.align.FFTFilterspin.Value()))};
    ws.Loaded_Image.Changed();

    if (!ws.browse.MasterAPSelecting && ws.stack.MultiPointMode) {
        if (ar.UserAdd_Alignpoint) ar.UserAdd_Alignpoint();
    }
    if (ws.browse.MasterAPSelecting) rs.FeatureSelected = true;
}

void AlignallButtonClick(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignAllBusy || ar.AlignRunBusy) return;
    form::Form& f = ws.form;
    auto* unfiltered = &ws.ui.source.Unfiltered_Reference_Image;
    if (unfiltered && unfiltered->Picture.height() != ws.Loaded_Image.Picture.height()) {
        ScopedFlag skip(ws.src.SkipPrefilters, true);
        ws.ui.source.PreviewSlider.SetPosition(ar.RefFrame);
        ChangePreviewSlider(ws);
        CopyBitmap(ws.Loaded_Image.Picture, unfiltered->Picture);
    }
    if (unfiltered) ws.Loaded_Image.Picture = unfiltered->Picture;
    if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
    ws.Loaded_Image.PictureChanged();
    if (ws.ui.align.Alignmethod.ItemIndex() == 0 && ws.ui.align.PreFilter_Alignpagebutton.Checked()) Recalc_FFT(ws);
    ws.ui.align.AlignButton.SetEnabled(false);
    ws.ui.align.ShowFFTBox.SetChecked(false);
    ws.ui.stack.Showstackgraph.SetChecked(false);
    ws.ui.stack.Showstackgraph.SetEnabled(false);
    if (ws.ui.source.PreviewSlider.Max() > 0) AlignAll(ws);
    NotifyTaskDone(ws);
}

void AlignAll(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignAllBusy || ar.AlignRunBusy) return;
    ScopedFlag busy(ar.AlignAllBusy, true);
    form::Form& f = ws.form;

    ws.src.AviFrameOffset = 0;
    ws.ui.main.BatchMemo.Add("ALIGN");
    const bool previewFull = ws.ui.settings.PreviewFull.Checked();
    ws.ui.settings.PreviewFull.SetChecked(false);
    ws.ui.main.ProjectSave.SetEnabled(true);
    ws.ui.main.ProjectSaver.SetEnabled(true);
    ws.ui.source.PreviewSlider.SetPosition(0);
    ws.ui.pages.Registergraph_Panel.SetVisible(ws.ui.settings.ShowGraphbox.Checked());
    if (auto* pointer = &ws.ui.source.Showgraphpointer) {
        pointer->SetHeight(ws.ui.align.AlignPage_chart.Height());
        pointer->SetVisible(true);
        pointer->Changed();
    }

    switch (ar.AlignMethodIndex) {
        case 0:
            showFeatureZoom(ws);
            ws.ui.pages.Aligned_Panel.SetVisible(true);
            ws.stack.MultiAlignReady = false;
            ws.reg.GraphAPIndex = 0;
            ws.reg.APCount = 1;
            ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
            Alignallframes(ws);
            ws.ui.stack.Optimizebutton.SetEnabled(true);
            break;
        case 1:
            ws.ui.pages.MultiAlign_Panel.SetVisible(false);
            ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
            if (auto* cut = &ws.ui.stack.differencecutslider) cut->SetPosition(1000);
            ws.ui.align.ScanFramesbutton.SetEnabled(true);
            ws.stack.MultiAlignReady = true;
            ws.ui.pages.Aligned_Panel.SetVisible(true);
            ws.ui.stack.Optimizebutton.SetEnabled(false);
            if (ar.SetupReferenceAlignboxes) ar.SetupReferenceAlignboxes();
            break;
        default:
            break;
    }
    if (previewFull) ws.ui.settings.PreviewFull.SetChecked(true);
}

void Alignallframes(Workspace& ws) {
    AlignRunState& ar = ws.alignRun;
    if (ar.AlignRunBusy) return;
    ScopedFlag busy(ar.AlignRunBusy, true);
    RunGuard run(ws);
    RegistrationState& rs = ws.regState;
    form::Form& f = ws.form;
    auto& preview = ws.ui.source.PreviewSlider;
    auto& alignSlider = ws.ui.source.AlignSlider;
    auto& chart = ws.ui.align.AlignPage_chart;
    auto& tabs = ws.ui.main.Tab_pages;

    ar.DriftLimitActive = ar.DriftLimitShown = false;
    ar.MisalignCount = 0;
    ws.CancelRequested = false;
    ar.ProcessedReferenceActive = false;
    ar.HaltFlag = false;
    ar.ReferenceStackBuilt = false;
    ar.PartialBoxWarned = false;
    ws.reg.RankingSorted = false;
    chart.SeriesNamed("Power_spectrumseries").title = "Power spectrum";
    auto& difference = chart.SeriesNamed("Difference_series");
    difference.points.clear();
    difference.inLegend = false;
    chart.Changed();
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    ws.ui.align.RectShape2.SetVisible(true);
    tabs.SetEnabled(false);
    ar.AlignRunStarted = true;
    ws.ui.settings.Previewzoom.SetChecked(false);
    ar.OptimizerPassCount = 0;
    if (tabs.ItemIndex() != 0) {
        tabs.SetItemIndex(0);
        if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    }
    ws.ui.pages.FFTSPectrum_Panel.SetVisible(false);
    if (ar.ManualAlignActive) ShowInfoPanel(ws, 1, "Alignment\r\n Point at the alignmentfeature and left-click ", 10);
    alignSlider.SetVisible(false);
    RunProgress progress;
    progress.start = ws.host.Now();

    ws.ProgStatus = 1;
    const int max = preview.Max();
    sizeFrameTables(ws.reg, max + 2);
    ResetForAlignmentRun(ws.reg, max + 1, ws.reg.APCount);

    checkCorrectionSize(ws, "UseDarkframe", ws.DarkPlanes[0], " darkframe size does not match imagesize !!",
                        "LoadDarkframe1", "Load Darkframe");
    checkCorrectionSize(ws, "UseFlatfield", ws.FlatGainPlanes[0], " flatfield size does not match imagesize !!",
                        "LoadFlatfield1", "Load Flatfield");

    rs.ReferencePeak = 0;
    ws.host.SetStatusText(3, "Alignment processing");
    ws.AligningFrames = true;
    rs.TrackOffsetX = rs.TrackOffsetY = 0;
    rs.TrackStepX = rs.TrackStepY = 0;
    rs.AlignBoxLeft = rs.AlignCentreX - rs.fft.FFTSize / 2;
    rs.AlignBoxTop = rs.AlignCentreY - rs.fft.FFTSize / 2;
    alignSlider.SetMax(max);
    ar.NewAviSequence = false;
    const int last = std::min(alignSlider.Max(), static_cast<int>(ws.reg.FrameRecords.size()) - 1);
    const int s = ProgressStep(alignSlider.Max());
    int toAlign = 0;
    for (int i = 0; i <= last; ++i)
        if (!ws.reg.FrameRecords[i].Excluded) ++toAlign;
    progress.max = std::max(toAlign, 1);
    ws.host.SetProgress(0, progress.max);
    ws.ProgStatus = 2;
    if (ws.stack.MultiPointMode) ws.ui.pages.Aligned_Panel.SetVisible(true);

    // The size every frame must have: that of the frames at the start of the run.
    const int runWidth = ws.src.ImageWidth, runHeight = ws.src.ImageHeight;
    bool cancelled = false;
    try {
        if (!ws.src.IndexedSource) {
            const std::string hi = ws.stack.SourceDetails.IsHiAVI ? "HI-AVI: " : "AVI: ";
            setWindowCaption(ws, "Orbelune processing " + hi + ws.src.AviFileName);
            ws.src.AviFrameOffset = 0;
            if (ws.src.AviFileCount == 0) {
                ScopedFlag reopen(ws.browse.AviReopen, true);
                if (ar.ProcessAVI && !ar.ProcessAVI(ws.src.AviFileName, -1)) cancelled = true;
            } else {
                for (int k = 1; k <= ws.src.AviFileCount + 1 && !cancelled; ++k) {
                    const TAviFileEntry& file = ws.src.AviFiles[static_cast<size_t>(k)];
                    setWindowCaption(ws, "Orbelune processing " + hi + file.Name);
                    ws.src.AviFrameOffset = file.FirstFrame;
                    if (ar.ProcessAVI && !ar.ProcessAVI(file.Name, -1)) cancelled = true;
                    rs.ReferencePeak = 2.0 * rs.ReferencePeak;
                    ar.NewAviSequence = true;
                    ws.ui.stack.Expandstack.SetChecked(true);
                }
            }
            if (ws.FramesDropped) setWindowCaption(ws, ws.browse.WindowCaption + "(has dropped frames)");
        } else {
            int done = 0;
            for (int i = 0; i <= last; ++i) {
                if (ws.reg.FrameRecords[i].Excluded) continue;
                if (i % s == 0) {
                    reportProgress(ws, progress, i, done);
                    ws.host.ProcessMessages();
                    if (ws.CancelRequested) {
                        cancelled = true;
                        break;
                    }
                }
                if (!TryLoadFrame(ws, i)) {
                    dropFrame(ws, i);
                } else if (ws.Loaded_Image.Picture.width() != runWidth ||
                           ws.Loaded_Image.Picture.height() != runHeight) {
                    // Aligning it over a bitmap of another size would read past its edges.
                    ws.src.ImageWidth = runWidth;
                    ws.src.ImageHeight = runHeight;
                    dropFrame(ws, i);
                    CALLMessagedlg(ws, "Filesize warning",
                                   ws.src.FileList[static_cast<size_t>(i)] + "." + "\r\n" + WrongSizeText, mbOK);
                } else {
                    setWindowCaption(ws, frameCaption(ws, i));
                    alignLoaded(ws, i);
                }
                ++done;
                if (auto* sheet = &ws.ui.pages.TabSheet1) sheet->Changed();
                if (ws.CancelRequested) {
                    cancelled = true;
                    break;
                }
            }
        }
    } catch (const QualityPluginError& e) {
        PlainMessage(ws, e.what());
        cancelled = true;
    }

    if (!cancelled && ws.stack.MultiPointMode && ws.ui.stack.Derotate.Checked()) derotateFrames(ws, max);
    if (cancelled || ws.CancelRequested) {
        tabs.SetEnabled(true);
        ws.MaxTabPage = 0;
        ws.ProgStatus = 0;
        ws.AligningFrames = false;
        return;
    }

    ws.AligningFrames = false;
    const int k = ws.reg.GraphAPIndex;
    for (int i = 0; i <= last; ++i) {
        ws.reg.Ranking[i].Frame = i;
        ws.reg.Ranking[i].Quality = RankableQuality(ws.reg.FrameRecords[i].Blocks[k].Quality);
    }
    ws.reg.MeanDifference = ComputeMeanDifference(ws.reg.FrameRecords, k, last, ws.ui.stack.Resampled.Checked());
    ws.reg.RankingSorted = true;
    SortRanking(ws.reg.Ranking, last);

    BrowseState& b = ws.browse;
    if (max < b.UsedFrames - 1) b.UsedFrames = max;
    {
        ScopedFlag reopen(b.AviReopen, true);
        preview.SetPosition(0);
        ChangePreviewSlider(ws);
    }
    const int usedLast = std::max(b.UsedFrames - 1, 0);
    auto& stack = ws.ui.stack.StackSlider;
    stack.Tag = usedLast;
    alignSlider.SetMax(usedLast);
    stack.SetMax(usedLast);
    if (auto* q = &ws.ui.stack.Multi_QualSlider) q->SetMax(usedLast);
    if (auto* limit = &ws.ui.stack.LimitStack) limit->SetValue(stack.Position() + 1);

    refillFrameLists(ws);

    const float q0 = ws.reg.Ranking.empty() ? 0.0f : ws.reg.Ranking[0].Quality;
    const double limit = 0.01 * ws.ui.settings.OptimizeQualitySpin.Value() * q0;
    int good = 0;
    for (int p = 1; p <= max && p < static_cast<int>(ws.reg.Ranking.size()); ++p) {
        const int fr = ws.reg.Ranking[p].Frame;
        if (!(ws.reg.Ranking[p].Quality > limit) || (validFrame(ws, fr) && ws.reg.FrameRecords[fr].Dropped)) break;
        good = p;
    }
    preview.SetPosition(good);
    if (ws.src.AviFileCount > 0) ws.src.AviFrameOffset = 0;

    if (ws.ui.settings.Optimizegraph.Checked() || ws.ui.settings.ShowGraphbox.Checked()) DrawQualityGraphs(ws, k);

    ws.host.SetStatusText(2, "Initial alignment done");
    tabs.SetEnabled(true);
    ws.ProgStatus = 2;
    ws.ui.stack.SetLimitButton.SetEnabled(true);
    placeOnChart(ws, "Showbuttonp1", preview.Position(), preview.Max());
    placeOnChart(ws, "Showgraphpointer", preview.Position(), preview.Max());
    ws.host.SetProgress(0, progress.max);
    if (ws.ui.align.Manualalignbox.Checked()) CALLMessagedlg(ws, "Alignment", "Manual alignment finished", mbOK);
    if (auto* panel = &ws.ui.pages.Aligned_Panel) {
        panel->Floating = false;
        panel->Changed();
    }
    ws.ui.stack.Statisticalstackbutton.SetEnabled(true);
    ws.ui.align.RectShape2.SetVisible(false);
    ws.host.ProcessMessages();

    if (ar.ShiftExtentsPending) {
        ShiftExtentsRect e{200, 200, -200, -200};
        for (int i = 0; i <= last; ++i) {
            const TAPBlock& b0 = ws.reg.FrameRecords[i].Blocks[0];
            e.MinX = std::min(e.MinX, b0.ShiftX);
            e.MinY = std::min(e.MinY, b0.ShiftY);
            e.MaxX = std::max(e.MaxX, b0.ShiftX);
            e.MaxY = std::max(e.MaxY, b0.ShiftY);
        }
        b.ShiftExtents = e;
        b.ShiftExtentsKnown = true;
        ar.ShiftExtentsPending = false;
    } else if (ws.ui.settings.AutoProcess.Checked()) {
        if (ar.Setlimit) ar.Setlimit();
    }
}

void DrawQualityGraphs(Workspace& ws, int block) {
    form::Form& f = ws.form;
    const int last = ws.ui.source.AlignSlider.Max();
    if (last < 2) return;
    if (block < 0 || block >= BlockCount(ws.reg.APCount)) return;
    const auto& ranking = ws.reg.Ranking;
    const int points = std::min<int>(last + 1, static_cast<int>(ranking.size()));
    auto& chart = ws.ui.align.AlignPage_chart;

    auto& quality = chart.SeriesNamed("Power_spectrumseries");
    quality.points.clear();
    quality.title = "Quality";
    float qmax = 0;
    for (int p = 0; p < points; ++p)
        if (ranking[p].Quality > qmax) qmax = ranking[p].Quality;
    if (qmax == 0) qmax = 1.0f;
    for (int p = 0; p < points; ++p) quality.points.emplace_back(p, static_cast<float>(ranking[p].Quality / qmax));

    auto counted = [&](int p, float& d) {
        const int fr = ranking[p].Frame;
        if (!validFrame(ws, fr)) return false;
        const TFrameRecord& rec = ws.reg.FrameRecords[fr];
        d = rec.Blocks[block].Difference;
        return !rec.Excluded && d != DifferenceReset;
    };
    double dmax = -1.0;
    for (int p = 0; p < points; ++p) {
        float d;
        if (counted(p, d) && d > dmax) dmax = d;
    }
    if (dmax < 0) dmax = 0;

    auto& difference = chart.SeriesNamed("Difference_series");
    difference.points.clear();
    difference.inLegend = true;
    difference.title = "Difference";
    for (int p = 0; p < points; ++p) {
        float d;
        difference.points.emplace_back(p, counted(p, d) ? d : -1.0);
    }

    chart.LeftAxis = {false, 0.0, dmax, 0.0};
    chart.BottomAxis = {false, 0.0, static_cast<double>(points), points >= 11 ? points / 10.0 : 1.0};
    chart.Changed();

    if (auto* global = &ws.ui.stack.GlobalStack_chart) {
        auto& q = global->SeriesNamed("FastLineSeries1");
        q.points = quality.points;
        auto& d = global->SeriesNamed("FastLineSeries2");
        d.points = difference.points;
        global->LeftAxis = chart.LeftAxis;
        global->BottomAxis = chart.BottomAxis;
        global->Changed();
    }
}

void ConnectAlignHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.Loaded_Image.OnMouseDown.connect([w] {
        const auto& m = w->Loaded_Image.LastMouse;
        Loaded_ImageMouseDown(*w, m.button, false, m.x, m.y);
    });
    ws.ui.align.AlignButton.OnClick.connect([w] { AlignallButtonClick(*w); });
    ws.ui.align.TrackDetect.OnChange.connect([w] { TrackDetectChange(*w); });
    ws.regState.AlignFrame = [w] { AlignFrame(*w); };
}

}  // namespace orbelune
