// The per-hue curves: the tables their editors sample, the edits of the points, the reset,
// and the final image reading the tables at each pixel's hue.
#include <gtest/gtest.h>

#include <cmath>

#include "WaveletFixture.h"
#include "processing/Final.h"
#include "processing/FinalHandlers.h"
#include "processing/HSLCurves.h"
#include "registration/AlignRun.h"
#include "sources/FrameBrowser.h"

using namespace orbelune;

namespace {

float largestOffset(const CurveTable& t) {
    float m = 0;
    for (float v : t) m = std::max(m, std::fabs(v));
    return m;
}

// A drag of the first point from (0, 50) to height y in steps a picking distance apart.
void dragEnds(TBSpline& curve, double to) {
    const double step = to < 50 ? -5 : 5;
    for (double y = 50 + step; step < 0 ? y >= to : y <= to; y += step) DragHSLCurve(curve, 0, y);
}

// A workspace with a W x 1 processed image of the given 16-bit colours on the "Final" page.
struct FinalFixture {
    test::WaveletFixture f;
    Workspace& ws = f.ws;
    explicit FinalFixture(const std::vector<std::array<int, 3>>& words) {
        CreateHSLCurves(ws);
        const int W = static_cast<int>(words.size());
        ws.Process_Image.Picture.setSize(W, 1);
        ws.ProcessedImage48.SetSize48(W + 1, 2);
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) ws.ProcessedImage48.Word(x, 0, c) = static_cast<uint16_t>(words[x][c]);
    }
    std::array<int, 3> pixel(int x) const {
        const uint8_t* p = ws.ui.final.Rotate_Image.Picture.pixel(x, 0);
        return {p[2], p[1], p[0]};
    }
};

}  // namespace

// Untouched curves give a flat table; the ends move together, so hue 0 and hue 360 read the
// same offset; a lowered curve gives negative offsets.
TEST(HSLCurves, TablesFollowTheCurve) {
    TBSpline flat;
    SetHSLCurvePoints(flat, true);
    EXPECT_EQ(flat.GetCount(), 9);
    EXPECT_EQ(flat.FGetPoint(9), (TSplinePoint{360, 50}));
    CurveTable t;
    t.fill(7);
    HSLCurveTableOf(flat, t);
    EXPECT_LT(largestOffset(t), 1e-4f);

    struct Case { double to; float ends; };
    for (const Case c : {Case{20, 30}, Case{80, -30}, Case{0, 50}, Case{100, -50}}) {
        TBSpline curve;
        SetHSLCurvePoints(curve, true);
        dragEnds(curve, c.to);
        EXPECT_EQ(curve.FGetPoint(1), (TSplinePoint{0, static_cast<float>(c.to)})) << c.to;
        EXPECT_EQ(curve.FGetPoint(9), (TSplinePoint{360, static_cast<float>(c.to)})) << c.to;
        HSLCurveTableOf(curve, t);
        EXPECT_NEAR(t[0], c.ends, 1e-4) << c.to;
        EXPECT_NEAR(t[3600], c.ends, 1e-4) << c.to;
        // Half-way the inner points hold the curve at the centre line.
        EXPECT_NEAR(t[1800], 0, 1e-3) << c.to;
    }
}

// The drag: clamped to the graph, only a point within 10 pixels is picked, and a point moves
// only while it stays more than 15 pixels from its neighbours; the ends move together.
TEST(HSLCurves, DragCases) {
    struct Case {
        std::vector<std::pair<double, double>> moves;
        int point;          // the point to look at
        TSplinePoint after;
    };
    const Case cases[] = {
        {{{95, 55}}, 3, {95, 55}},                   // inner point 3 (90, 50) follows
        {{{95, 61}}, 3, {90, 50}},                   // 11 pixels away in y: not picked
        {{{-20, 45}}, 1, {0, 45}},                   // clamped to x 0: the first point, with the last
        {{{-20, 45}}, 9, {360, 45}},
        {{{400, 55}}, 9, {360, 55}},                 // clamped to x 360: the last point, with the first
        {{{400, 55}}, 1, {0, 55}},
        {{{350, 140}}, 9, {360, 50}},                // y clamped to 100: too far to pick
        // Point 8 dragged to 340: the last point is then picked at 352 but kept 15 away.
        {{{320, 50}, {325, 50}, {330, 50}, {335, 50}, {340, 50}}, 8, {340, 50}},
        {{{320, 50}, {325, 50}, {330, 50}, {335, 50}, {340, 50}, {352, 55}}, 9, {360, 50}},
        {{{320, 50}, {325, 50}, {330, 50}, {335, 50}, {340, 50}, {352, 55}}, 1, {0, 50}},
        // Point 3 stops 15 short of point 4 (135).
        {{{98, 50}, {106, 50}, {114, 50}, {120, 50}}, 3, {114, 50}},
    };
    for (const Case& c : cases) {
        TBSpline curve;
        SetHSLCurvePoints(curve, false);
        for (const auto& [x, y] : c.moves) DragHSLCurve(curve, x, y);
        EXPECT_EQ(curve.FGetPoint(c.point), c.after) << c.moves.back().first << " " << c.point;
        EXPECT_EQ(curve.GetCount(), 9);
        EXPECT_TRUE(curve.GetInterpolated());
        EXPECT_TRUE(curve.ShowPoints);
        EXPECT_EQ(curve.GetSegments(), 50);
    }
}

// Right button inserts, Ctrl + left deletes an inner point only; other gestures do nothing.
TEST(HSLCurves, MouseDownInsertsAndDeletes) {
    struct Case {
        int button;
        unsigned shift;
        int x, y;
        int count;
    };
    const Case cases[] = {
        {mbRightButton, 0, 100, 30, 10},     {mbRightButton, ssShift, 100, 30, 9},
        {mbLeftButton, ssCtrl, 92, 40, 8},   {mbLeftButton, ssCtrl, 2, 50, 9},   // first point: kept
        {mbLeftButton, ssCtrl, 358, 52, 9},  {mbLeftButton, 0, 92, 40, 9},
        {mbLeftButton, ssCtrl | ssAlt, 92, 40, 9},
    };
    for (const Case& c : cases) {
        FinalFixture fx({{0, 0, 0}});
        auto& graph = fx.ws.ui.final.Saturationgraph;
        int redraws = 0;
        graph.Changed.connect([&redraws] { ++redraws; });
        HSLgraphMouseDown(fx.ws, hslSaturation, c.button, c.shift, c.x, c.y);
        EXPECT_EQ(fx.ws.wavelet.SaturationSpline.GetCount(), c.count) << c.button << " " << c.shift << " " << c.x;
        EXPECT_EQ(fx.ws.wavelet.HueSpline.GetCount(), 9);
        const bool edit = (c.button == mbRightButton && c.shift == 0) || (c.button == mbLeftButton && c.shift == ssCtrl);
        EXPECT_EQ(redraws > 0, edit) << c.button << " " << c.shift;
    }
}

// The final image adds twice the table entry at Round(10 H) to hue, saturation and value:
// a red pixel gets +60 degrees of hue from ends raised to y 20; the released drag rebuilds.
TEST(HSLCurves, FinalImageReadsTheTablesAtThePixelsHue) {
    struct Case {
        int quantity;
        double to;
        std::array<int, 3> red;      // the pixel (200, 0, 0) after the curve
    };
    const Case cases[] = {
        {hslHue, 20, {200, 200, 0}},       // H 0 + 60
        {hslHue, 80, {200, 0, 0}},         // H 0 - 60, clamped at 0
        {hslSaturation, 80, {200, 48, 48}},// S 255 - 60
        {hslLightness, 40, {220, 0, 0}},   // V 200 + 20
        {hslLightness, 20, {255, 0, 0}},   // V 200 + 60, clamped
    };
    for (const Case& c : cases) {
        FinalFixture fx({{51200, 0, 0}, {25600, 25600, 25600}});
        Update_FinalBitmap(fx.ws);
        EXPECT_EQ(fx.pixel(0), (std::array<int, 3>{200, 0, 0}));
        const double step = c.to < 50 ? -5 : 5;
        for (double y = 50 + step; step < 0 ? y >= c.to : y <= c.to; y += step)
            HSLgraphMouseMove(fx.ws, c.quantity, true, 0, y);
        EXPECT_EQ(fx.pixel(0), (std::array<int, 3>{200, 0, 0})) << "the drag alone does not rebuild";
        HSLgraphMouseUp(fx.ws, c.quantity);
        EXPECT_EQ(fx.pixel(0), c.red) << c.quantity << " " << c.to;
        const FinalOptions o = FinalOptionsOf(fx.ws);
        EXPECT_EQ(o.HueCurve, fx.ws.wavelet.HueCurveTable.data());
        EXPECT_EQ(o.LightnessCurve, fx.ws.wavelet.LightnessCurveTable.data());
    }
    // A move without the left button alone changes nothing; a release without a change
    // writes the same table again.
    FinalFixture fx({{51200, 0, 0}});
    dragEnds(fx.ws.wavelet.HueSpline, 20);
    HSLgraphMouseUp(fx.ws, hslHue);
    const CurveTable before = fx.ws.wavelet.HueCurveTable;
    HSLgraphMouseMove(fx.ws, hslHue, false, 0, 60);
    HSLgraphMouseUp(fx.ws, hslHue);
    EXPECT_EQ(fx.ws.wavelet.HueCurveTable, before);
    EXPECT_EQ(fx.pixel(0), (std::array<int, 3>{200, 200, 0}));
}

// "Reset HSL": sliders, captions and tables back to zero at once, nine flat points drawn as a
// cleared curve (not interpolated, 100 segments) until the next drag; the image is rebuilt.
TEST(HSLCurves, ResetClearsEverythingAndRebuilds) {
    FinalFixture fx({{51200, 0, 0}});
    auto& ws = fx.ws;
    auto& f = ws.ui.final;
    for (int q = hslHue; q <= hslLightness; ++q) {
        dragEnds(HSLSpline(ws, q), 30);
        HSLgraphMouseUp(ws, q);
        HSLgraphMouseDown(ws, q, mbRightButton, 0, 100, 10);
        EXPECT_GT(largestOffset(HSLTable(ws, q)), 10.0f);
    }
    f.HueSlider.SetPosition(40);
    f.Lightnessslider.SetPosition(-20);
    f.resethslbutton.Click();
    EXPECT_EQ(f.HueSlider.Position(), 0);
    EXPECT_EQ(f.Lightnessslider.Position(), 0);
    EXPECT_EQ(f.Huelabel.Caption(), "Hue        :0");
    EXPECT_EQ(f.Saturationlabel.Caption(), "Saturation :0");
    EXPECT_EQ(f.Lightnesslabel.Caption(), "Lightness  :0");
    for (int q = hslHue; q <= hslLightness; ++q) {
        EXPECT_EQ(largestOffset(HSLTable(ws, q)), 0.0f) << q;
        TBSpline& curve = HSLSpline(ws, q);
        EXPECT_EQ(curve.GetCount(), 9) << q;
        EXPECT_FALSE(curve.GetInterpolated()) << q;
        EXPECT_FALSE(curve.ShowPoints) << q;
        EXPECT_EQ(curve.GetSegments(), 100) << q;
    }
    EXPECT_EQ(fx.pixel(0), (std::array<int, 3>{200, 0, 0}));
    // The next drag draws interpolated again.
    HSLgraphMouseMove(ws, hslHue, true, 200, 200);
    EXPECT_TRUE(ws.wavelet.HueSpline.GetInterpolated());
    EXPECT_EQ(ws.wavelet.HueSpline.GetSegments(), 50);
}

// "Advanced HSL" shows the panel and draws the three curves as a drag leaves them.
TEST(HSLCurves, AdvancedHSLShowsThePanelAndDrawsTheCurves) {
    FinalFixture fx({{0, 0, 0}});
    auto& ws = fx.ws;
    for (int q = hslHue; q <= hslLightness; ++q) SetHSLCurvePoints(HSLSpline(ws, q), false);
    ws.ui.final.AdvancedHLS.SetChecked(true);
    EXPECT_TRUE(ws.ui.pages.HLS_Panel.Visible());
    EXPECT_TRUE(ws.ui.pages.HLS_Panel.Floating);
    for (int q = hslHue; q <= hslLightness; ++q) {
        EXPECT_TRUE(HSLSpline(ws, q).GetInterpolated()) << q;
        EXPECT_EQ(HSLSpline(ws, q).FGetPoint(1), (TSplinePoint{0, 50})) << q;
    }
    ws.ui.final.AdvancedHLS.SetChecked(false);
    EXPECT_FALSE(ws.ui.pages.HLS_Panel.Visible());
    // The spectrum above the graphs runs red, green, blue, red.
    const Bitmap24& spectrum = ws.ui.final.Hueview.Picture;
    ASSERT_EQ(spectrum.width(), 361);
    for (const auto& [x, rgb] : {std::pair{0, std::array<int, 3>{255, 0, 0}}, std::pair{120, std::array<int, 3>{0, 255, 0}},
                                 std::pair{240, std::array<int, 3>{0, 0, 255}}, std::pair{360, std::array<int, 3>{255, 0, 0}}}) {
        const uint8_t* p = spectrum.pixel(x, 5);
        EXPECT_EQ((std::array<int, 3>{p[2], p[1], p[0]}), rgb) << x;
    }
}
