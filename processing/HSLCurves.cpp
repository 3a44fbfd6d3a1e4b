/*
 * Runs the editors of the three per-hue curves and turns each curve into the offset table the
 * final image reads. Pressing and dragging change only the spline and its graph; the release fills
 * the table and then rebuilds the image. Each handler takes a quantity number, which three lookup
 * functions map to the matching spline, table and graph in the workspace. Start-up and reset put
 * the curves and tables back to flat, but only reset rebuilds the image.
 */
#include "processing/HSLCurves.h"

#include <algorithm>
#include <cmath>

#include "model/Numeric.h"
#include "model/Workspace.h"
#include "processing/FinalHandlers.h"
#include "processing/GammaCurve.h"
#include "registration/AlignRun.h"

namespace orbelune {

// HSLTable hands the workspace's arrays out as CurveTable, so their length has to agree with the
// constant used in the loops here.
static_assert(std::tuple_size_v<decltype(WaveletState::HueCurveTable)> == HueCurveEntries);

namespace {

void showCurve(TBSpline& curve) {
    curve.SetInterpolated(true);
    curve.ShowPoints = true;
    curve.SetSegments(50);
}

}  // namespace

void SetHSLCurvePoints(TBSpline& curve, bool drawn) {
    curve.Clear();
    for (int k = 0; k <= 8; ++k) curve.AddPoint({45.0f * static_cast<float>(k), 50.0f});
    if (drawn) showCurve(curve);
}

// y grows downwards, so a point at y = 30 gives +20 and one at y = 70 gives -20. With fewer than
// two points the table stays at zero, which means no change.
void HSLCurveTableOf(TBSpline& curve, CurveTable& table) {
    table.fill(0.0f);
    if (curve.GetCount() < 2) return;
    for (int i = 0; i < HueCurveEntries; ++i)
        table[static_cast<size_t>(i)] = 50.0f - curve.Value(static_cast<double>(i) / (HueCurveEntries - 1)).y;
}

void DragHSLCurve(TBSpline& curve, double X, double Y) {
    // Hue 0 and hue 360 are one colour: the two ends keep one height.
    DragCurvePoint(curve, X, Y, {360.0, 100.0, 10.0, true});
    // Done even when no point was picked, so a curve left plain by a reset gets its drawn look
    // back with the next drag.
    showCurve(curve);
}

// A quantity other than hue or saturation falls through to lightness, here and in the two lookups
// below.
TBSpline& HSLSpline(Workspace& ws, int quantity) {
    auto& w = ws.wavelet;
    return quantity == hslHue ? w.HueSpline : quantity == hslSaturation ? w.SaturationSpline : w.LightnessSpline;
}

CurveTable& HSLTable(Workspace& ws, int quantity) {
    auto& w = ws.wavelet;
    return quantity == hslHue ? w.HueCurveTable : quantity == hslSaturation ? w.SaturationCurveTable
                                                                            : w.LightnessCurveTable;
}

form::ImageView& HSLGraph(Workspace& ws, int quantity) {
    auto& f = ws.ui.final;
    return quantity == hslHue ? f.Huegraph : quantity == hslSaturation ? f.Saturationgraph : f.Lightnessgraph;
}

void HSLgraphMouseDown(Workspace& ws, int quantity, int button, unsigned shift, int X, int Y) {
    if (EditCurvePoint(HSLSpline(ws, quantity), button, shift, X, Y)) HSLGraph(ws, quantity).PictureChanged();
}

// The table is left as it was during the drag, sparing a rebuild of the image at each mouse move.
void HSLgraphMouseMove(Workspace& ws, int quantity, bool leftOnly, double X, double Y) {
    if (!leftOnly) return;
    DragHSLCurve(HSLSpline(ws, quantity), X, Y);
    HSLGraph(ws, quantity).PictureChanged();
}

void HSLgraphMouseUp(Workspace& ws, int quantity) {
    // The table comes first, since the build reads the offsets from it and not from the spline.
    HSLCurveTableOf(HSLSpline(ws, quantity), HSLTable(ws, quantity));
    Update_FinalBitmap(ws);
}

void AdvancedHLSClick(Workspace& ws) {
    form::Control& panel = ws.ui.pages.HLS_Panel;
    if (!panel.Floating) {
        panel.Floating = true;
        panel.Changed();
    }
    panel.SetVisible(ws.ui.final.AdvancedHLS.Checked());
    // The move handler is borrowed to restore the drawn look and repaint. On a flat curve, (0, 0)
    // is 50 pixels from the first point, so nothing is picked.
    for (int q = hslHue; q <= hslLightness; ++q) HSLgraphMouseMove(ws, q, true, 0, 0);
}

void resethslbuttonClick(Workspace& ws) {
    auto& f = ws.ui.final;
    f.HueSlider.SetPosition(0);
    f.SaturationSlider.SetPosition(0);
    f.Lightnessslider.SetPosition(0);
    f.Huelabel.SetCaption("Hue        :0");
    f.Saturationlabel.SetCaption("Saturation :0");
    f.Lightnesslabel.SetCaption("Lightness  :0");
    for (int q = hslHue; q <= hslLightness; ++q) {
        // Flat curves mean zero offsets, so the table is cleared directly instead of sampling the
        // spline.
        HSLTable(ws, q).fill(0.0f);
        SetHSLCurvePoints(HSLSpline(ws, q), false);
        HSLGraph(ws, q).PictureChanged();
    }
    // One build after the loop covers all three quantities.
    Update_FinalBitmap(ws);
}

void CreateHSLCurves(Workspace& ws) {
    // The hue spectrum above the graphs: hue x at full saturation and value.
    Bitmap24& spectrum = ws.ui.final.Hueview.Picture;
    // 361 columns, so that hue 0 and hue 360 both have one.
    spectrum.setSize(361, 12);
    for (int x = 0; x <= 360; ++x)
        for (int y = 0; y < spectrum.height(); ++y) HSVToRGBTriple(x, 255, 255, spectrum.pixel(x, y));
    ws.ui.final.Hueview.PictureChanged();
    for (int q = hslHue; q <= hslLightness; ++q) {
        SetHSLCurvePoints(HSLSpline(ws, q), true);
        HSLTable(ws, q).fill(0.0f);
        HSLGraph(ws, q).PictureChanged();
    }
}

// The handlers keep a reference to ws, which must outlive the controls' events.
void ConnectHSLHandlers(Workspace& ws) {
    auto& f = ws.ui.final;
    f.AdvancedHLS.OnClick.connect([&ws] { AdvancedHLSClick(ws); });
    f.resethslbutton.OnClick.connect([&ws] { resethslbuttonClick(ws); });
}

}  // namespace orbelune
