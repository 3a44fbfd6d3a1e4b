#pragma once
// The per-hue curves of the final image: one curve each for hue, saturation and lightness,
// edited in a 360 x 100 graph (x hue in degrees, y downwards, 50 no change) and sampled into
// a table of offsets that the final image reads at the pixel's hue.
#include <array>

#include "model/BSplines.h"
#include "processing/Final.h"

namespace orbelune {

struct Workspace;
namespace form {
class ImageView;
}

using CurveTable = std::array<float, HueCurveEntries>;

enum HSLQuantity : int { hslHue = 0, hslSaturation = 1, hslLightness = 2 };

// The nine points (45 k, 50), k = 0..8. drawn: interpolated, points shown, 50 segments (as
// start-up and a drag leave a curve); else as a cleared curve draws (not interpolated, no
// points, 100 segments).
void SetHSLCurvePoints(TBSpline& curve, bool drawn);

// Entry i = 50 - y of the curve at parameter i / 3600: the parameter stands in for the hue.
void HSLCurveTableOf(TBSpline& curve, CurveTable& table);

// A drag with the left button alone to (X, Y): the point within 10 pixels follows where it
// keeps 15 pixels from its neighbours; the first and last point stay at x = 0 and 360 and
// move together. The curve is then drawn interpolated with its points.
void DragHSLCurve(TBSpline& curve, double X, double Y);

// The curve and table of each quantity, and the graph that shows it.
TBSpline& HSLSpline(Workspace& ws, int quantity);
CurveTable& HSLTable(Workspace& ws, int quantity);
form::ImageView& HSLGraph(Workspace& ws, int quantity);

// The editors' mouse handlers (Huegraph, Saturationgraph, Lightnessgraph), in graph pixels;
// buttons as mbLeftButton/mbRightButton, shift as ssCtrl...
void HSLgraphMouseDown(Workspace& ws, int quantity, int button, unsigned shift, int X, int Y);
void HSLgraphMouseMove(Workspace& ws, int quantity, bool leftOnly, double X, double Y);
// Any release: the table from the curve, then the final image.
void HSLgraphMouseUp(Workspace& ws, int quantity);

// "Advanced HSL": the panel follows the box and the three graphs are drawn.
void AdvancedHLSClick(Workspace& ws);
// "Reset HSL": sliders, tables and curves back to no change, then the final image.
void resethslbuttonClick(Workspace& ws);
// The curves as start-up makes them, the tables flat, and the hue spectrum picture.
void CreateHSLCurves(Workspace& ws);

void ConnectHSLHandlers(Workspace& ws);

}  // namespace orbelune
