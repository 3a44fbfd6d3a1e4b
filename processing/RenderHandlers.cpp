/*
 * Connects the render controls to the render: gamma, contrast, brightness, stretch, balance,
 * channel shift and the colour mixer. A handler typically stores its setting in the workspace and
 * then calls Change_Layers, or Calc_Waveletlayers where the layers themselves must be redone;
 * RenderOptionsOf gathers the stored settings for RenderPixels. Several controls write to each
 * other, so flags such as LayersBusy, SwitchRenderHeld and the two stretch flags tell a user's
 * change from one made by the program. DrawRenderHistograms closes the loop by turning the output
 * histograms into curves and, if asked, into new balance factors.
 */
#include "processing/RenderHandlers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/GammaCurve.h"
#include "processing/Recombine.h"
#include "processing/WaveletLayers.h"
#include "registration/AlignRun.h"
#include "registration/ParallelRows.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

// The Tag value Gamma_Panel must carry for the gamma to go through the mask; see RenderOptionsOf.
constexpr int GammaPanelMasked = 1001;
constexpr int KeyLeft = 37, KeyRight = 39;

// The channels of the balance spins and offset sliders, red, green, blue.
std::array<form::SpinEdit*, 3> balanceSpins(Workspace& ws) {
    // The order matches the indexes of ColourBalance and of the render's channel arrays, so it
    // must stay red, green, blue. The same holds for the two lists below.
    auto& s = ws.ui.settings;
    return {&s.Rbalance, &s.Gbalance, &s.Bbalance};
}

std::array<form::TrackBar*, 3> mixerSliders(Workspace& ws) {
    auto& s = ws.ui.settings;
    return {&s.RedLRGBSlider, &s.GreenLRGBSlider, &s.BLueLRGBSlider};
}

std::array<form::CheckBox*, 3> channelSwitches(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    return {&v.Showred, &v.Showgreen, &v.Showblue};
}

bool histogramsShown(const Workspace& ws) {
    return ws.ui.pages.Histogram_Panel.Visible() || ws.ui.pages.HistoRGB_Panel.Visible();
}

// Where a thumb puts a level, and where the line shapes stand over the chart.
double thumbLevel(const Workspace& ws, int p) {
    // The thumbs run from 0 to 1024 across the base range, not across 0 to 255. With a base of 50
    // to 150, position 512 stands for level 100.
    const auto& w = ws.work;
    return w.StretchBaseMin + p / 1024.0 * (w.StretchBaseMax - w.StretchBaseMin);
}

void placeStretchLines(Workspace& ws) {
    auto& r = ws.ui.render;
    const double width = r.Chart4.Width();
    r.Loline.SetLeft(static_cast<int>(Round(r.mkRangeSlider1.MinPosition() / 1024.0 * width)));
    // One pixel less keeps the line inside the chart when the thumb stands at 1024.
    r.Hiline.SetLeft(static_cast<int>(Round(r.mkRangeSlider1.MaxPosition() / 1024.0 * width)) - 1);
}

// Only the drawing changes here; the gamma table keeps its old values until
// BuildGammaLUTFromSpline runs. Linear mode uses one segment between neighbouring points, so 5
// points give 4 straight pieces.
void redrawGammaCurve(Workspace& ws) {
    TBSpline& curve = ws.wavelet.GammaSpline;
    curve.SetInterpolated(true);
    curve.ShowPoints = true;
    curve.SetSegments(ws.ui.render.Linearspline.Checked() ? curve.GetCount() - 1 : 50);
    ws.wavelet.GammaGraphShowsPower = false;
    ws.ui.render.GammaSplineGraph.PictureChanged();
}

// Shared end of the colour switches: luminance mode recomputes the layers, the other modes only
// render again. While SwitchRenderHeld is set nothing runs, as the code that set it does the work
// itself.
void renderOrRecalc(Workspace& ws) {
    if (ws.wavelet.SwitchRenderHeld) return;
    if (ws.ui.source.LRGB2.Checked())
        Calc_Waveletlayers(ws);
    else
        Change_Layers(ws);
}

}  // namespace

// Without Colourstack the render is grey, whatever LRGB2 says.
RenderMode RenderModeOf(const Workspace& ws) {
    if (!ws.ui.source.Colourstack.Checked()) return RenderMode::Grey;
    return ws.ui.source.LRGB2.Checked() ? RenderMode::Luminance : RenderMode::Colour;
}

// Collects the current controls into one value that a render can use without looking at the form.
// Positions are turned into units here: contrast slider 250 is a factor of 1, and brightness
// slider 40 adds 10 levels.
RenderOptions RenderOptionsOf(Workspace& ws) {
    auto& set = ws.ui.settings;
    RenderOptions o;
    o.Mode = RenderModeOf(ws);
    // A table of the wrong length is passed on as null, which makes RenderPixels return without
    // drawing instead of reading past its end.
    o.GammaLUT = ws.regState.GammaLUT.size() == GammaLUTSize ? ws.regState.GammaLUT.data() : nullptr;
    o.PlaneMin = ws.stack.PlaneMin;
    o.PlaneMax = ws.stack.PlaneMax;
    o.Contrast = set.ContrastSlider.Position() / 250.0;
    o.Brightness = set.Brightnessslider.Position() / 4.0;
    o.StretchMin = ws.work.StretchMin;
    o.StretchMax = ws.work.StretchMax;
    o.Offsets = {set.RedSlider.Position(), set.GreenSlider.Position(), set.blueslider.Position()};
    for (size_t c = 0; c < 3; ++c) {
        o.Balance[c] = static_cast<float>(ws.work.ColourBalance[c]);
        o.Show[c] = channelSwitches(ws)[c]->Checked();
    }
    o.CreateBW = ws.ui.render.CreateBW.Checked();
    o.Weights = ws.stack.SourceDetails.LRGBWeights;
    const ImageSize size = WorkingSize(ws);
    // The mask is used only if it covers the whole working image, since RenderPixels reads it at
    // image coordinates without a bounds check.
    if (ws.wavelet.MaskInUse && ws.ui.pages.Gamma_Panel.Tag == GammaPanelMasked && o.Mode != RenderMode::Luminance &&
        ws.MaskPlane.width() >= size.Width && ws.MaskPlane.height() >= size.Height)
        o.Mask = &ws.MaskPlane;
    o.ShiftR = ws.work.RGBShiftR;
    o.ShiftB = ws.work.RGBShiftB;
    return o;
}

void SetRenderReadouts(Workspace& ws) {
    auto& set = ws.ui.settings;
    auto& r = ws.ui.render;
    // The inverse of ContrastlevelChange and BrightnesslevelChange: slider 250 reads 100 percent,
    // and brightness slider -40 reads -10.
    r.Contrastlevel.SetValue(static_cast<double>(Round(set.ContrastSlider.Position() / 250.0 * 100)));
    r.Brightnesslevel.SetValue(static_cast<double>(Round(set.Brightnessslider.Position() / 4.0)));
}

// Keeps the stretch at least above zero width, as both the factor here and the tone in
// RenderPixels divide by it. A range of 80 to 80 becomes 80 to 81.
void FixStretchRange(Workspace& ws) {
    auto& w = ws.work;
    if (w.StretchMax <= w.StretchMin) w.StretchMax = w.StretchMin + 1;
    ws.wavelet.HistoStretchFactor = 1.0 / (w.StretchMax - w.StretchMin);
}

// Leaves at once when neither histogram panel is visible, and that skips the automatic balance at
// the end as well.
void DrawRenderHistograms(Workspace& ws) {
    if (!histogramsShown(ws)) return;
    auto& r = ws.ui.render;
    const RenderHistograms& h = ws.wavelet.RenderHistograms;
    const int s = static_cast<int>(Round(r.HistoSmoother.Value()));
    const bool colour = RenderModeOf(ws) != RenderMode::Grey;
    const char* rgb[] = {"Series1", "Series9", "Series10"};
    const char* areas[] = {"Series14", "Series15", "Series16"};
    // All series of both charts are emptied first, including those this render does not fill, so
    // the colour areas vanish when the mode goes back to grey.
    for (auto* chart : {&r.Chart1, &r.Chart4})
        for (auto& series : chart->SeriesList) series.points.clear();
    for (int v = 1; v <= 255; ++v) {
        for (size_t c = 0; c < 3; ++c) {
            const double mean = SmoothedCount(h[c], v, s);
            r.Chart1.SeriesNamed(rgb[c]).points.emplace_back(v, mean);
            if (colour) r.Chart4.SeriesNamed(areas[c]).points.emplace_back(v, mean);
        }
        r.Chart4.SeriesNamed("Series2").points.emplace_back(v, SmoothedCount(h[3], v, s));
    }
    r.Chart1.Changed();
    r.Chart4.Changed();
    if (!r.Autobalance.Checked()) return;
    // The balance spins only store their factors while the program writes them.
    const ScopedFlag busy(ws.wavelet.LayersBusy);
    // Writing a spin runs BalanceChange, which stores the factor but does not render while
    // LayersBusy is set. The new balance therefore shows only from the next render on. Unchanged
    // channels are not written.
    const std::array<double, 3> b = AutoBalance(h, ws.stack.SourceDetails.LRGBWeights, ws.work.ColourBalance);
    for (size_t c = 0; c < 3; ++c)
        if (b[c] != ws.work.ColourBalance[c]) balanceSpins(ws)[c]->SetValue(b[c]);
}

// Passes a finished render on to the views that depend on it. A view that is closed, or whose hook
// is unset, costs nothing.
void FeedRenderViews(Workspace& ws) {
    auto& w = ws.wavelet;
    if (ws.ui.settings.ResizeImage_Panel.Visible() && w.ResizeRefreshHook) w.ResizeRefreshHook();
    if (ws.browse.ZoomWaveletMode && w.ZoomRefreshHook) w.ZoomRefreshHook();
    if (ws.ui.wavelet.Showcomparingpanel.Checked() && w.CompareRefreshHook) w.CompareRefreshHook();
    if (w.ImageInfoActive && w.ImageInfoRefreshHook) w.ImageInfoRefreshHook();
}

namespace {

OverlayRect boxAround(IntPoint p, int h) { return OverlayRect{true, p.X - h, p.Y - h, p.X + h, p.Y + h}; }

// Calls mark(i, slot) for each alignment point i = 1..APCount ticked in the point list.
template <class F>
void forTickedPoints(const Workspace& ws, F mark) {
    // Points count from 1 and list rows from 0, so point i has row i - 1. The lower limit keeps
    // the index within the slots of the point tables.
    for (int i = 1; i <= std::min(ws.reg.APCount, APSlots - 1); ++i)
        if (ws.ui.stack.Alignmentpointlist.Checked(static_cast<size_t>(i - 1))) mark(i, static_cast<size_t>(i));
}

}  // namespace

// The old marks are dropped before any test, so switching the display off or working on a region
// leaves none behind.
void SetProcessedPointMarks(Workspace& ws) {
    auto& marks = ws.wavelet.PointMarks;
    marks.clear();
    const auto& st = ws.ui.stack;
    if (!st.Showalignpoints.Checked() || ws.stack.ROIActive) return;
    // Stack pixels to image pixels: drizzled, resampled, moved by the margin of an expanded stack.
    const bool drizzle = st.Drizzle2.Checked();
    // The order of the steps matters: doubling, then resampling, then the margin, which is already
    // in image pixels. With drizzle, a factor of 1.5 and a margin of 4, x = 100 becomes 200, 300
    // and finally 304.
    const auto place = [&](int x, int y) {
        if (drizzle) {
            x *= 2;
            y *= 2;
        }
        if (st.Resampled.Checked()) {
            x = static_cast<int>(Round(x * st.ResampleSpin.Value()));
            y = static_cast<int>(Round(y * st.ResampleSpin.Value()));
        }
        return IntPoint{x + ws.stack.StackShiftBounds.MaxX, y + ws.stack.StackShiftBounds.MaxY};
    };
    // Divisor from the FFT size to half a box side. A size of 64 gives 32, or 64 when drizzled,
    // because the image then has twice the pixels; a point's zero padding is taken off afterwards.
    const int q = drizzle ? 1 : 2;
    const RegistrationTables& t = ws.reg;
    if (t.APCount > 1) {
        forTickedPoints(ws, [&](int i, size_t k) {
            const IntPoint p = place(t.APPositions[k].X, t.APPositions[k].Y);
            marks.push_back({{true, p.X, p.Y, 3}, boxAround(p, t.APFFTSizes[k] / q - t.APZeroPadding[k]),
                             ws.stack.APStackCounts[k], {p.X - 4, p.Y - 20}, i, {p.X - 4, p.Y + 6}, i == 1});
        });
        return;
    }
    // Without points: the alignment box, with the stack weight at its centre.
    const int cx = ws.regState.AlignCentreX, cy = ws.regState.AlignCentreY;
    const T2d_Varray& weight = ws.StackWeightPlane;
    // The weight is looked up at the unscaled centre. A centre outside the weight plane, which
    // includes an empty plane, shows 0 instead of being read.
    const bool inside = cx >= 0 && cy >= 0 && cx < weight.width() && cy < weight.height();
    const IntPoint p = place(cx, cy);
    const OverlayRect box = boxAround(p, ws.regState.fft.FFTSize / q);
    marks.push_back({{true, p.X, p.Y, 3}, box, inside ? static_cast<int32_t>(Round(weight(cx, cy))) : 0,
                     {box.Left + 5, box.Top - 16}, 1, {box.Left + 5, p.Y - 8}, false});
}

// Differs from SetProcessedPointMarks in its coordinates: only the margin of the stack is added,
// without drizzle or resampling, and the boxes keep their zero padding. A region being active does
// not suppress the marks either.
void SetMaskPointMarks(Workspace& ws) {
    auto& marks = ws.wavelet.PointMarks;
    marks.clear();
    if (!ws.ui.stack.Showalignpoints.Checked()) return;
    const RegistrationTables& t = ws.reg;
    forTickedPoints(ws, [&](int i, size_t k) {
        const IntPoint p{t.APPositions[k].X + ws.stack.StackShiftBounds.MaxX,
                         t.APPositions[k].Y + ws.stack.StackShiftBounds.MaxY};
        const int h = t.APFFTSizes[k] / 2;
        marks.push_back({{true, p.X, p.Y, 3}, boxAround(p, h), ws.stack.APStackCounts[k], {p.X - h, p.Y - h - 16}, i,
                         {p.X - h, p.Y - 8}, false});
    });
}

// Switching off clears the marks and repaints directly, so they disappear before the recalculation
// that follows in both cases.
void ShowalignpointsClick(Workspace& ws) {
    form::MenuItem& button = ws.ui.stack.Showalignpoints;
    button.SetChecked(!button.Checked());
    if (button.Checked()) {
        Change_Layers(ws);
    } else {
        ws.wavelet.PointMarks.clear();
        ws.Process_Image.PictureChanged();
    }
    Calc_Waveletlayers(ws);
}

// ---- gamma ----

void Calc_GammaLUT(Workspace& ws, float e) {
    ws.regState.GammaLUT = PowerGammaLUT(e);
    ws.wavelet.GammaGraphShowsPower = true;
    ws.ui.render.GammaSplineGraph.PictureChanged();
}

// A value that is not above 0 is replaced by 1. That write raises OnChange again, and the second
// pass builds the table and renders, which is why this one can return.
void Gamma1spinChange(Workspace& ws) {
    form::SpinEdit& spin = ws.ui.settings.Gamma1spin;
    if (!(spin.Value() > 0)) {
        spin.SetValue(1.0);
        return;
    }
    ws.regState.GammaLUT = GammaLUTFromSpin(spin.Value());
    ws.wavelet.GammaGraphShowsPower = true;
    Change_Layers(ws);
    ws.ui.render.GammaSplineGraph.PictureChanged();
}

// Has to follow every change of the spline that should reach the image, since the render reads the
// table and not the curve.
void BuildGammaLUTFromSpline(Workspace& ws) { ws.regState.GammaLUT = GammaLUTFromSpline(ws.wavelet.GammaSpline); }

// The order matters. Resetting the spin can run Gamma1spinChange, which installs a power table and
// marks the graph as showing it; the spline table and redrawGammaCurve must come later to replace
// both.
void Reset_Gamma(Workspace& ws) {
    ws.ui.settings.Gamma1spin.SetValue(1.0);
    SetGammaCurve(ws.wavelet.GammaSpline, DefaultGammaPoints(), ws.ui.render.Linearspline.Checked());
    redrawGammaCurve(ws);
    BuildGammaLUTFromSpline(ws);
    Change_Layers(ws);
}

void LinearSplineClick(Workspace& ws) { redrawGammaCurve(ws); }

void GammaSplineGraphMouseDown(Workspace& ws, int button, unsigned shift, int X, int Y) {
    if (EditCurvePoint(ws.wavelet.GammaSpline, button, shift, X, Y)) redrawGammaCurve(ws);
}

// A drag moves the drawn curve only. Table and image wait for the mouse to be released, so moving
// stays quick, and a move that dragged no point changes nothing.
void GammaSplineGraphMouseMove(Workspace& ws, bool leftOnly, double X, double Y) {
    if (!leftOnly) return;
    if (DragCurvePoint(ws.wavelet.GammaSpline, X, Y, {255.0, 255.0, 15.0, false}) == 0) return;
    redrawGammaCurve(ws);
}

void GammaSplineGraphMouseUp(Workspace& ws) {
    BuildGammaLUTFromSpline(ws);
    Change_Layers(ws);
}

void SaveGammaCurveClick(Workspace& ws) {
    form::FileDialog& dialog = ws.ui.render.GammaSave;
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    std::filesystem::path file = dialog.FileName;
    // The extension is added before the existence test, so the question about overwriting concerns
    // the file that will really be written.
    if (!file.has_extension()) file += ".ogs";
    std::error_code ec;
    // The form taking an error code does not throw. If the test itself fails it counts as not
    // existing, and WriteGammaFile reports what goes wrong.
    if (std::filesystem::exists(file, ec) &&
        CALLMessagedlg(ws, "File exists", " overwrite existing file ?", mbYesNo) != mrYes)
        return;
    std::string error;
    if (!WriteGammaFile(file, ws.wavelet.GammaSpline, error)) CALLMessagedlg(ws, "Gamma file", error, mbOK);
}

void LoadGammaCurveClick(Workspace& ws) {
    form::FileDialog& dialog = ws.ui.render.GammaLoad;
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    std::string message;
    // On failure the table is not rebuilt and no render runs, so the image keeps its gamma.
    if (!LoadGammaCurve(dialog.FileName, ws.wavelet.GammaSpline, ws.ui.render.Linearspline.Checked(), message)) {
        CALLMessagedlg(ws, "Gamma file", message, mbOK);
        return;
    }
    redrawGammaCurve(ws);
    BuildGammaLUTFromSpline(ws);
    Change_Layers(ws);
}

// ---- contrast and brightness ----

void ContrastSliderChange(Workspace& ws) {
    if (ws.work.AutoProcessFlag) Change_Layers(ws);
}

void ContrastSliderMouseUp(Workspace& ws) { Change_Layers(ws); }

// A plain right click puts one slider back to neutral: 250 is contrast factor 1, and 0 adds no
// brightness. With a modifier key held nothing happens. The render is left to the change of the
// slider.
void ContrastSliderMouseDown(Workspace& ws, bool brightness, int button, unsigned shift) {
    if (button != mbRightButton || shift != 0) return;
    if (brightness)
        ws.ui.settings.Brightnessslider.SetPosition(0);
    else
        ws.ui.settings.ContrastSlider.SetPosition(250);
}

void ContrastSliderKeyDown(Workspace& ws, bool brightness, int key, unsigned shift) {
    form::TrackBar& t = brightness ? ws.ui.settings.Brightnessslider : ws.ui.settings.ContrastSlider;
    // Ctrl alone gives the fine step of 1; with no modifier, or with Ctrl and another one, the
    // step is 10.
    const int step = shift == ssCtrl ? 1 : 10;
    if (key == KeyLeft) t.SetPosition(t.Position() - step);
    if (key == KeyRight) t.SetPosition(t.Position() + step);
}

void ContrastlevelChange(Workspace& ws) {
    // One percent is 2.5 slider steps, so 120 percent sets the slider to 300.
    ws.ui.settings.ContrastSlider.SetPosition(static_cast<int>(Round(ws.ui.render.Contrastlevel.Value() * 2.5)));
    Change_Layers(ws);
}

void BrightnesslevelChange(Workspace& ws) {
    ws.ui.settings.Brightnessslider.SetPosition(static_cast<int>(Round(ws.ui.render.Brightnesslevel.Value() * 4)));
    Change_Layers(ws);
}

// ---- stretch ----

void mkRangeSlider1BeforeChange(Workspace& ws) {
    auto& r = ws.ui.render;
    auto& w = ws.wavelet;
    if (r.mkRangeSlider1.Focused) {
        w.StretchSliderDriven = true;
        w.StretchSpinDriven = false;
    }
    if (!w.StretchSliderDriven) return;
    ws.work.StretchMax = std::min(255.0, thumbLevel(ws, r.mkRangeSlider1.MaxPosition()));
    ws.work.StretchMin = std::max(0.0, thumbLevel(ws, r.mkRangeSlider1.MinPosition()));
    placeStretchLines(ws);
}

// Second half of a thumb move. The spins are written while StretchSpinDriven is off, so their own
// change handler does not push the thumbs back. Both flags are cleared last, ready for the next
// change from either side.
void mkRangeSlider1Change(Workspace& ws) {
    auto& r = ws.ui.render;
    auto& w = ws.wavelet;
    if (w.StretchSliderDriven) {
        r.LovalSpin.SetValue(thumbLevel(ws, r.mkRangeSlider1.MinPosition()));
        r.Hivalspin.SetValue(thumbLevel(ws, r.mkRangeSlider1.MaxPosition()));
        placeStretchLines(ws);
    }
    w.StretchSliderDriven = false;
    w.StretchSpinDriven = false;
}

namespace {

// The opposite way of mkRangeSlider1Change: a focused spin moves its thumb. Over a base of 0 to
// 255, a level of 51 gives thumb 205 (204.8 rounded).
void stretchSpinChange(Workspace& ws, bool high, bool focused) {
    auto& r = ws.ui.render;
    auto& w = ws.wavelet;
    if (focused) {
        w.StretchSpinDriven = true;
        w.StretchSliderDriven = false;
    }
    long long R = Round(ws.work.StretchBaseMax - ws.work.StretchBaseMin);
    // A base range that rounds to 0 would divide by zero below.
    if (R == 0) R = 1;
    const double lo = r.LovalSpin.Value(), hi = r.Hivalspin.Value();
    if (w.StretchSpinDriven) {
        const double v = high ? hi : lo;
        const int thumb = static_cast<int>(Round((v - ws.work.StretchBaseMin) / static_cast<double>(R) * 1024));
        // The thumb moves only while low stays below high, so the two thumbs cannot cross when one
        // spin is changed past the other.
        if (!high && lo < hi) r.mkRangeSlider1.SetMinPosition(thumb);
        if (high && hi > lo) r.mkRangeSlider1.SetMaxPosition(thumb);
    }
    w.StretchSpinDriven = false;
}

void thumbsToEnds(Workspace& ws) {
    auto& r = ws.ui.render;
    // Going through 1 and 1023 first makes the second call a real change even if the thumbs
    // already stood at the ends.
    r.mkRangeSlider1.SetPositions(1, 1023);
    r.mkRangeSlider1.SetPositions(0, 1024);
    placeStretchLines(ws);
}

}  // namespace

void LovalSpinChange(Workspace& ws, bool focused) { stretchSpinChange(ws, false, focused); }
void HivalspinChange(Workspace& ws, bool focused) { stretchSpinChange(ws, true, focused); }

// Makes the range in the spins both the stretch and the new base, then puts the thumbs at the
// ends. The whole slider now covers that narrower range, so a following drag is finer: after 50 to
// 150 one thumb step is about 0.1 level instead of 0.25.
void BitBtn3Click(Workspace& ws) {
    auto& r = ws.ui.render;
    auto& w = ws.work;
    w.StretchMin = r.LovalSpin.Value();
    w.StretchMax = r.Hivalspin.Value();
    w.StretchBaseMin = w.StretchMin;
    w.StretchBaseMax = w.StretchMax;
    Change_Layers(ws);
    thumbsToEnds(ws);
}

void Button1Click(Workspace& ws) {
    auto& r = ws.ui.render;
    auto& w = ws.work;
    w.StretchMin = 0;
    w.StretchMax = 255.0;
    // The base returns to 0 to 255 before the thumbs and spins are written, because their handlers
    // convert between position and level with it.
    w.StretchBaseMin = 0;
    w.StretchBaseMax = 255.0;
    r.mkRangeSlider1.SetMinPosition(0);
    ws.wavelet.StretchSpinDriven = true;
    r.mkRangeSlider1.SetMaxPosition(1024);
    r.LovalSpin.SetValue(0);
    r.Hivalspin.SetValue(255);
    placeStretchLines(ws);
    Change_Layers(ws);
}

// The manual controls are offered only while automatic processing is off. The flag stored here is
// what ContrastSliderChange tests at each slider step.
void AutoprocessboxClick(Workspace& ws) {
    auto& set = ws.ui.settings;
    const bool automatic = set.Autoprocessbox.Checked();
    set.ProcessButton.SetEnabled(!automatic);
    set.Showbuttonp3.SetVisible(!automatic);
    ws.work.AutoProcessFlag = automatic;
    if (automatic) ws.ui.main.IAsemipanel4.SetVisible(false);
}

void ResetButtonClick(Workspace& ws) {
    ws.ui.settings.LevelStep.SetValue(1);
    ws.ui.settings.Multiplicant.SetValue(0);
    // Marked before the six sliders move, so a recalculation started by one of them already finds
    // the layers out of date.
    ws.LayersDirty = true;
    for (int n = 1; n <= 6; ++n) LayerSlider(ws, n).SetPosition(10);
    Calc_Waveletlayers(ws);
}

void SpTBXItem4Click(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    v.NoiseTrackbar.SetPosition(0);
    v.RxSpinEdit6.SetValue(0);
    v.Waveletthresh.SetPosition(0);
    v.WaveletthreshBright.SetPosition(0);
    Change_Layers(ws);
}

// ---- colour balance and RGB shift ----

void BalanceChange(Workspace& ws, int c) {
    ws.work.ColourBalance[static_cast<size_t>(c)] = balanceSpins(ws)[static_cast<size_t>(c)]->Value();
    if (!ws.wavelet.LayersBusy) Change_Layers(ws);
}

void OffsetSliderMouseUp(Workspace& ws) {
    if (!ws.wavelet.LayersBusy) Change_Layers(ws);
}

// Two renders are needed. The first runs with the box ticked, so that DrawRenderHistograms can
// derive the factors from its histograms; those factors are only stored. The second shows them,
// with the box unticked again so that they are not derived anew.
void AutobalancebuttonClick(Workspace& ws) {
    form::CheckBox& box = ws.ui.render.Autobalance;
    {
        // Unticked again on every way out.
        struct Untick {
            form::CheckBox& box;
            ~Untick() { box.SetChecked(false); }
        } untick{box};
        box.SetChecked(true);
        Change_Layers(ws);
    }
    Change_Layers(ws);
}

void resethisto1buttonClick(Workspace& ws) {
    auto& s = ws.ui.settings;
    {
        // Six controls change here; the flag keeps each of them from rendering, so the picture is
        // drawn once at the end.
        const ScopedFlag busy(ws.wavelet.LayersBusy);
        for (form::TrackBar* t : {&s.RedSlider, &s.GreenSlider, &s.blueslider}) t->SetPosition(0);
        for (form::SpinEdit* b : balanceSpins(ws)) b->SetValue(1.0);
    }
    Change_Layers(ws);
}

// The x spins count to the right, while the stored shift is a reading offset, hence the minus
// sign. A spin of 3 stores -3, and red is then read 3 pixels to the left and appears 3 pixels
// further right. A positive y reads from below and moves the channel up. All four spins are read
// again whichever one changed.
void ShiftSpinChange(Workspace& ws) {
    auto& s = ws.ui.settings;
    ws.work.RGBShiftR = {-s.RDXSpin.AsInteger(), s.RdySpin.AsInteger()};
    ws.work.RGBShiftB = {-s.BDXspin.AsInteger(), s.BDYSpin.AsInteger()};
    ws.LayersDirty = true;
    const ImageSize size = WorkingSize(ws);
    // Before an image is loaded the shifts are only remembered.
    if (size.Width > 0 && size.Height > 0) Build_ShiftedChannels(ws);
    Change_Layers(ws);
}

// Makes the clicked pixel grey by matching red and blue to green, which keeps its own balance.
// Values of 100, 150 and 75 set the red balance to 1.5 and the blue to 2. Clicks outside the
// image, or on a pixel without red or blue, are ignored.
void NeutralPointClick(Workspace& ws, int X, int Y) {
    const ImageSize size = WorkingSize(ws);
    if (X < 0 || Y < 0 || X >= size.Width || Y >= size.Height) return;
    const auto& P = ws.ShiftedPlanes;
    if (!(P[0](X, Y) > 0 && P[2](X, Y) > 0)) return;
    {
        const ScopedFlag busy(ws.wavelet.LayersBusy);
        double r = 0, g = 0, b = 0;
        // Close to the border the three values stay 0, so the test below leaves the balance alone.
        if (2 < X && X < size.Width - 2 && 2 < Y && Y < size.Height - 2) {
            r = P[0](X, Y);
            g = P[1](X, Y);
            b = P[2](X, Y);
        }
        if (b > 0 && g > 0) {
            ws.ui.settings.Rbalance.SetValue(g / r);
            ws.ui.settings.Bbalance.SetValue(g / b);
        }
    }
    Change_Layers(ws);
}

// Finds the centre and half sides of the area compared for the channel shift. It starts from the
// alignment box scaled to the stack; a process selection replaces it entirely, including the
// display limit of 128.
RGBShiftArea RGBShiftAreaOf(const Workspace& ws, bool display) {
    const auto& st = ws.ui.stack;
    const int fft = ws.regState.fft.FFTSize;
    const ImageSize size = WorkingSize(ws);
    RGBShiftArea a;
    a.hx = fft / 2;
    if (st.Resampled.Checked()) a.hx = static_cast<int>(Round(st.ResampleSpin.Value() * fft / 2));
    if (st.Drizzling.Checked()) a.hx = fft;
    if (display) a.hx = std::min(a.hx, 128);
    a.hy = a.hx;
    a.cx = ws.regState.AlignCentreX;
    a.cy = ws.regState.AlignCentreY;
    if (st.Resampled.Checked()) {
        a.cx = static_cast<int>(Round(a.cx * st.ResampleSpin.Value()));
        a.cy = static_cast<int>(Round(a.cy * st.ResampleSpin.Value()));
    }
    if (st.Drizzling.Checked()) {
        a.cx *= 2;
        a.cy *= 2;
    }
    const IntRect& sel = ws.work.ProcessSelRect;
    if (sel.Left != -1) {
        a.cx = (sel.Left + sel.Right) / 2;
        a.cy = (sel.Top + sel.Bottom) / 2;
        a.hx = std::abs(sel.Left - sel.Right) / 2;
        a.hy = std::abs(sel.Top - sel.Bottom) / 2;
    }
    // Leaves 30 pixels on each side, the reach of the search in EstimateChannelShift. In an image
    // 1000 wide, a centre of 900 with a half width of 128 is cut to 70. A centre nearer than 30 to
    // an edge gives a negative half side, which means an empty area.
    if (a.cx + a.hx + 30 >= size.Width) a.hx = size.Width - 30 - a.cx;
    if (a.cy + a.hy + 30 >= size.Height) a.hy = size.Height - 30 - a.cy;
    if (a.cx - 30 - a.hx < 1) a.hx = a.cx - 30;
    if (a.cy - 30 - a.hy < 1) a.hy = a.cy - 30;
    return a;
}

// Tries all 61 x 61 shifts from -30 to 30 and returns the one with the smallest sum of squared
// differences between G and the shifted C. The result is a reading offset: C at p + shift matches
// G at p, the form RGBShiftR and RGBShiftB use. An empty area makes all sums 0 and returns no
// shift.
IntPoint EstimateChannelShift(const T2d_Varray& G, const T2d_Varray& C, int imageWidth, int imageHeight,
                              const RGBShiftArea& area) {
    constexpr int reach = 30, side = 2 * reach + 1;
    std::vector<double> ssd(static_cast<size_t>(side * side), 0.0);
    const auto inside = [](int v, int n) { return v >= 0 && v < n; };
    // Each dx row of sums on its own: the sums do not depend on threads.
    ParallelRows(side, 0, [&](int i) {
        const int dx = i - reach;
        for (int dy = -reach; dy <= reach; ++dy) {
            double sum = 0;
            for (int y = -area.hy; y <= area.hy; ++y) {
                const int gy = area.cy + y, sy = gy + dy;
                // Pairs outside the image add nothing, which would favour shifts with fewer pairs.
                // The margin left by RGBShiftAreaOf keeps the number of pairs equal for all
                // shifts.
                if (!inside(gy, imageHeight) || !inside(sy, imageHeight)) continue;
                const float* g = G.row(gy);
                const float* c = C.row(sy);
                for (int x = -area.hx; x <= area.hx; ++x) {
                    const int gx = area.cx + x, sx = gx + dx;
                    if (!inside(gx, imageWidth) || !inside(sx, imageWidth)) continue;
                    const double d = static_cast<double>(g[gx]) - static_cast<double>(c[sx]);
                    sum += d * d;
                }
            }
            ssd[static_cast<size_t>(i * side + dy + reach)] = sum;
        }
    }, static_cast<long long>(side) * side * (2LL * std::max(area.hx, 0) + 1) * (2LL * std::max(area.hy, 0) + 1));
    // The search starts from shift (0, 0), index 30 * 61 + 30 = 1860, and replaces it only with a
    // strictly smaller sum. On a tie the channel therefore stays where it is.
    IntPoint best{0, 0};
    double bestSsd = ssd[static_cast<size_t>(reach * side + reach)];
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            if (ssd[static_cast<size_t>(i * side + j)] < bestSsd) {
                bestSsd = ssd[static_cast<size_t>(i * side + j)];
                best = {i - reach, j - reach};
            }
    return best;
}

// Compares the unshifted stack planes, so the result is the full shift and does not build on the
// one set before.
void RGBShifterClick(Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    const RGBShiftArea area = RGBShiftAreaOf(ws, false);
    ws.host.SetStatusText(1, "Search Red ");
    ws.host.SetProgress(0, 60);
    ws.work.RGBShiftR = EstimateChannelShift(ws.StackPlanes[1], ws.StackPlanes[0], size.Width, size.Height, area);
    ws.host.SetProgress(60, 60);
    ws.host.SetStatusText(1, "Search Blue ");
    ws.work.RGBShiftB = EstimateChannelShift(ws.StackPlanes[1], ws.StackPlanes[2], size.Width, size.Height, area);
    ws.host.SetProgress(100, 100);
    // Copies are needed because each spin written below can run ShiftSpinChange, which overwrites
    // both stored shifts from all four spins, some of them still old. After the last write the
    // spins and the stored shifts agree again.
    const IntPoint r = ws.work.RGBShiftR, b = ws.work.RGBShiftB;
    auto& s = ws.ui.settings;
    s.BDXspin.SetValue(-b.X);
    s.BDYSpin.SetValue(b.Y);
    s.RDXSpin.SetValue(-r.X);
    s.RdySpin.SetValue(r.Y);
    ws.LayersDirty = true;
    Change_Layers(ws);
    ws.ui.render.SHOW_RGBALIGN_AREA.SetChecked(false);
}

// ---- colour mixer ----

std::array<float, 3> MixerWeights(const std::array<int, 3>& positions, const std::array<bool, 3>& ticked) {
    int s = 0;
    for (size_t c = 0; c < 3; ++c)
        if (ticked[c]) s += positions[c];
    // Avoids dividing by zero when nothing is ticked or the ticked sliders stand at 0.
    if (s == 0) s = 1;
    std::array<float, 3> w{};
    for (size_t c = 0; c < 3; ++c) w[c] = static_cast<float>(static_cast<double>(positions[c]) / s);
    return w;
}

void LuminanceFormulaChange(Workspace& ws, int c) {
    auto& r = ws.ui.render;
    const form::SpinEdit* spins[] = {&r.RxSpinEdit1, &r.RxSpinEdit2, &r.RxSpinEdit3};
    // The small addition keeps a spin at 0 from storing a weight of exactly 0.
    ws.regState.LuminanceWeights[static_cast<size_t>(c)] = static_cast<float>(spins[c]->Value() + 1e-6);
}

void LRGBSliderMouseUp(Workspace& ws) {
    ws.LayersDirty = true;
    std::array<int, 3> pos{};
    std::array<bool, 3> ticked{};
    for (size_t c = 0; c < 3; ++c) {
        pos[c] = mixerSliders(ws)[c]->Position();
        ticked[c] = channelSwitches(ws)[c]->Checked();
    }
    const std::array<float, 3> w = MixerWeights(pos, ticked);
    // Stored before the render at the end, because RenderOptionsOf takes the weights from here,
    // and so does the automatic balance.
    ws.stack.SourceDetails.LRGBWeights = w;
    const char* names[] = {"Red   ", "Green ", "Blue  "};
    for (size_t c = 0; c < 3; ++c)
        channelSwitches(ws)[c]->SetCaption(names[c] + std::to_string(Round(100.0 * w[c])) + "%");
    renderOrRecalc(ws);
}

// ---- LRGB switches ----

namespace {

// The mixer sliders enabled, and a docked mixer panel made floating.
void freeMixer(Workspace& ws) {
    ws.ui.pages.LRGBMix_panel.Floating = true;
    for (form::TrackBar* t : mixerSliders(ws)) t->SetEnabled(true);
}

std::array<form::CheckBox*, 3> colourPanelSwitches(Workspace& ws) {
    auto& r = ws.ui.render;
    return {&r.Redshow, &r.Greenshow, &r.Blueshow};
}

}  // namespace

// LRGB2, LRGB and CreateLuminance follow one another, and the chain ends because setting an
// unchanged switch raises no click. CreateLuminance is left alone when a separate luminance frame
// is loaded. The mask button is disabled with LRGB on, as the luminance render does not use the
// mask.
void LRGB2Click(Workspace& ws) {
    auto& src = ws.ui.source;
    const bool on = src.LRGB2.Checked();
    src.LRGB.SetChecked(on);
    if (!ws.src.LumFrameLoaded) src.CreateLuminance.SetChecked(on);
    ws.ui.wavelet.CreateMask.SetEnabled(!src.LRGB.Checked());
    freeMixer(ws);
}

void LRGB1Click(Workspace& ws) {
    ws.ui.source.LRGB2.SetChecked(ws.ui.source.LRGB.Checked());
    freeMixer(ws);
}

void CreateLuminanceClick(Workspace& ws) {
    // Set before renderOrRecalc, which chooses between recalculating and rendering by this switch.
    ws.ui.source.LRGB2.SetChecked(ws.ui.source.CreateLuminance.Checked());
    renderOrRecalc(ws);
}

void LumiChannelUseClick(Workspace& ws) {
    const bool use = ws.ui.stack.LumiChannelUse.Checked();
    ws.LayersDirty = true;
    {
        // The layers are recomputed below: the switches it moves do not render first.
        const ScopedFlag held(ws.wavelet.SwitchRenderHeld);
        ws.ui.source.LRGB2.SetChecked(use);
    }
    if (!use)
        for (form::TrackBar* t : mixerSliders(ws)) t->SetEnabled(true);
    Calc_Waveletlayers(ws);
}

// Luminance mode and the red and blue offsets need colour, so their controls follow the switch.
// The green offset slider is not touched: the grey render uses the green channel's offset and
// balance.
void Colourprocess2Click(Workspace& ws) {
    auto& src = ws.ui.source;
    src.Colourstack.SetEnabled(false);
    src.Colourstack.SetChecked(src.Colourprocess2.Checked());
    src.Colourstack.SetEnabled(true);
    const bool colour = src.Colourstack.Checked();
    src.LRGB.SetEnabled(colour);
    src.LRGB2.SetEnabled(colour);
    ws.ui.wavelet.LRGBMixing.SetVisible(true);
    ws.ui.settings.RedSlider.SetEnabled(colour);
    ws.ui.settings.blueslider.SetEnabled(colour);
}

void LRGBMixingClick(Workspace& ws) {
    form::MenuItem& button = ws.ui.wavelet.LRGBMixing;
    button.SetChecked(!button.Checked());
    ws.ui.pages.LRGBMix_panel.SetVisible(button.Checked());
    freeMixer(ws);
}

void ShowRenderPanelClick(Workspace& ws, form::MenuItem& button, form::Control& panel) {
    button.SetChecked(!button.Checked());
    panel.SetVisible(button.Checked());
    // The alignment area is shown exactly while its panel is open. The render that follows also
    // serves the histogram panels, whose charts are not drawn while hidden.
    if (&button == &ws.ui.wavelet.RGBAlignButton) ws.ui.render.SHOW_RGBALIGN_AREA.SetChecked(button.Checked());
    Change_Layers(ws);
}

// Meant to run once per workspace, as each connect adds a handler. The handlers hold references to
// ws and its controls, so the workspace has to outlive the connections.
void ConnectRenderHandlers(Workspace& ws) {
    auto& set = ws.ui.settings;
    auto& r = ws.ui.render;
    const auto on = [&ws](form::Event& e, void (*handler)(Workspace&)) { e.connect([&ws, handler] { handler(ws); }); };
    set.ContrastSlider.SetHint("Rightclick to reset contrast");
    set.Brightnessslider.SetHint("Rightclick to reset brightness");

    on(set.Gamma1spin.OnChange, Gamma1spinChange);
    on(r.Linearspline.OnClick, LinearSplineClick);
    on(r.SpTBXItem18.OnClick, Reset_Gamma);
    on(r.SpTBXItem19.OnClick, SaveGammaCurveClick);
    on(r.SpTBXItem20.OnClick, LoadGammaCurveClick);

    on(set.ContrastSlider.OnChange, ContrastSliderChange);
    on(set.Brightnessslider.OnChange, ContrastSliderChange);
    on(r.Contrastlevel.OnChange, ContrastlevelChange);
    on(r.Brightnesslevel.OnChange, BrightnesslevelChange);
    // Renders explicitly, because with automatic processing off the slider changes alone would
    // not.
    r.SpTBXItem15.OnClick.connect([&ws] {
        ws.ui.settings.ContrastSlider.SetPosition(250);
        ws.ui.settings.Brightnessslider.SetPosition(0);
        Change_Layers(ws);
    });

    on(r.mkRangeSlider1.OnBeforeChange, mkRangeSlider1BeforeChange);
    on(r.mkRangeSlider1.OnChange, mkRangeSlider1Change);
    // The focus at the moment of the change tells stretchSpinChange whether the user or the
    // program wrote the value.
    r.LovalSpin.OnChange.connect([&ws] { LovalSpinChange(ws, ws.ui.render.LovalSpin.Focused); });
    r.Hivalspin.OnChange.connect([&ws] { HivalspinChange(ws, ws.ui.render.Hivalspin.Focused); });
    on(r.stretchbutton.OnClick, BitBtn3Click);
    on(r.Button1.OnClick, Button1Click);
    r.SpTBXItem14.OnClick.connect([&ws] {
        Button1Click(ws);
        Button1Click(ws);
    });
    on(set.Autoprocessbox.OnClick, AutoprocessboxClick);
    on(ws.ui.stack.Showalignpoints.OnClick, ShowalignpointsClick);
    on(r.ResetButton.OnClick, ResetButtonClick);
    on(r.SpTBXItem4.OnClick, SpTBXItem4Click);
    on(r.Showpeak.OnClick, Change_Layers);
    on(r.HistoSmoother.OnChange, Change_Layers);
    set.Showprocessingarea.OnClick.connect([&ws] {
        ws.work.ProcessingAreaShown = ws.ui.settings.Showprocessingarea.Checked();
        Change_Layers(ws);
    });

    for (int c = 0; c < 3; ++c) balanceSpins(ws)[static_cast<size_t>(c)]->OnChange.connect([&ws, c] { BalanceChange(ws, c); });
    on(r.Autobalancebutton.OnClick, AutobalancebuttonClick);
    on(r.resethisto1button.OnClick, resethisto1buttonClick);
    for (form::SpinEdit* s : {&set.RDXSpin, &set.RdySpin, &set.BDXspin, &set.BDYSpin}) on(s->OnChange, ShiftSpinChange);
    // The arrow buttons only change a spin by one step; its OnChange then does the work in
    // ShiftSpinChange.
    const auto nudge = [](form::Control& button, form::SpinEdit& spin, int step) {
        button.OnClick.connect([&spin, step] { spin.SetValue(spin.Value() + step); });
    };
    nudge(r.upl, set.RdySpin, 1);
    nudge(r.dnl, set.RdySpin, -1);
    nudge(r.ltl, set.RDXSpin, -1);
    nudge(r.rtl, set.RDXSpin, 1);
    nudge(r.upr, set.BDYSpin, 1);
    nudge(r.dnr, set.BDYSpin, -1);
    nudge(r.ltr, set.BDXspin, -1);
    nudge(r.rtr, set.BDXspin, 1);
    r.SpTBXItem17.OnClick.connect([&ws] {
        auto& s = ws.ui.settings;
        for (form::SpinEdit* spin : {&s.RDXSpin, &s.RdySpin, &s.BDXspin, &s.BDYSpin}) spin->SetValue(0);
    });
    on(r.RGBshifter.OnClick, RGBShifterClick);
    ws.Process_Image.OnMouseDown.connect([&ws] {
        const auto& m = ws.Process_Image.LastMouse;
        // Only Alt with the left button picks a neutral point. In a fitted view the position is
        // scaled to image pixels first: with a scale of 2, a click at 100 means pixel 200.
        if (m.button != mbLeftButton || m.shift != ssAlt) return;
        const double s = ws.browse.ProcessViewFitted ? ws.browse.ProcessViewScale : 1.0;
        NeutralPointClick(ws, static_cast<int>(Round(m.x * s)), static_cast<int>(Round(m.y * s)));
    });
    auto& v = ws.ui.wavelet;
    auto& p = ws.ui.pages;
    const auto panel = [&ws](form::MenuItem& button, form::Control& shown) {
        button.OnClick.connect([&ws, &button, &shown] { ShowRenderPanelClick(ws, button, shown); });
    };
    panel(v.Gammaspeedbutton, p.Gamma_Panel);
    panel(v.Histogramspeedbutton, p.Histogram_Panel);
    panel(v.RGBbalancespeedbutton, p.HistoRGB_Panel);
    panel(v.RGBAlignButton, p.RGBAlign_Panel);
    on(v.LRGBMixing.OnClick, LRGBMixingClick);

    for (form::CheckBox* c : channelSwitches(ws)) on(c->OnClick, renderOrRecalc);
    // Each twin follows the other; only a change fires, so the pair settles after one step.
    const auto twins = [](form::CheckBox& a, form::CheckBox& b) {
        a.OnClick.connect([&a, &b] { b.SetChecked(a.Checked()); });
        b.OnClick.connect([&a, &b] { a.SetChecked(b.Checked()); });
    };
    for (size_t c = 0; c < 3; ++c) twins(*colourPanelSwitches(ws)[c], *channelSwitches(ws)[c]);
    auto& src = ws.ui.source;
    on(src.LRGB2.OnClick, LRGB2Click);
    on(src.LRGB.OnClick, LRGB1Click);
    on(src.CreateLuminance.OnClick, CreateLuminanceClick);
    on(ws.ui.stack.LumiChannelUse.OnClick, LumiChannelUseClick);
    on(src.Colourprocess2.OnClick, Colourprocess2Click);
    on(ws.ui.stack.ShowStacking.OnClick, Colourprocess2Click);
    on(r.CreateBW.OnClick, renderOrRecalc);
    form::SpinEdit* formula[] = {&r.RxSpinEdit1, &r.RxSpinEdit2, &r.RxSpinEdit3};
    for (int c = 0; c < 3; ++c) formula[c]->OnChange.connect([&ws, c] { LuminanceFormulaChange(ws, c); });
    r.SpTBXItem22.OnClick.connect([&ws] {
        auto& f = ws.ui.render;
        f.RxSpinEdit1.SetValue(0.299);
        f.RxSpinEdit2.SetValue(0.587);
        f.RxSpinEdit3.SetValue(0.114);
    });
    r.SpTBXItem7.OnClick.connect([&ws] {
        // The positions add up to 1000, so with all channels ticked MixerWeights turns them into
        // the default weights.
        const std::array<int, 3> defaults{299, 587, 114};
        for (size_t c = 0; c < 3; ++c) mixerSliders(ws)[c]->SetPosition(defaults[c]);
    });
}

}  // namespace orbelune
