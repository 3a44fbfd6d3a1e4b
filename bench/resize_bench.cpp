// The per-hue curve tables and the resize panel's scaling: sampling one curve into its
// table, the final image of a 2048 x 1536 processed image with the three curve tables, and
// the final image scaled to 150% (Lanczos) and 50% (Bell) with both mirrors.
// Prints one JSON line last: the times in ms.
#include <iostream>
#include <sstream>

#include "bench/BenchSupport.h"
#include "processing/Final.h"
#include "processing/HSLCurves.h"
#include "processing/Resize.h"

using namespace orbelune;

int main() {
    constexpr int W = 2048, H = 1536;
    const TTIFFBitMap words = bench::RandomProcessedWords(W, H);

    TBSpline curve;
    SetHSLCurvePoints(curve, true);
    for (double y = 45; y >= 20; y -= 5) DragHSLCurve(curve, 0, y);
    DragHSLCurve(curve, 95, 55);
    CurveTable table{};
    const double tableMs = 1000.0 * bench::BestSeconds(5, [&] { HSLCurveTableOf(curve, table); });

    Bitmap24 unflipped, final;
    HueHistogram h;
    FinalOptions o;
    o.HueCurve = o.SaturationCurve = o.LightnessCurve = table.data();
    const double curvesMs = 1000.0 * bench::BestSeconds(5, [&] { BuildFinalImage(words, W, H, o, unflipped, final, h); });

    Bitmap24 temp, out;
    auto resizeMs = [&](int item, int filter) {
        int w = 0, hh = 0;
        ResizedSize(W, H, item, w, hh);
        return 1000.0 * bench::BestSeconds(3, [&] { ResizePicture(final, w, hh, filter, true, true, temp, out); });
    };
    std::ostringstream json;
    json.precision(4);
    json << "{\"threads\": " << bench::Threads() << ", \"curve_table_ms\": " << tableMs
         << ", \"final_with_curves_ms\": " << curvesMs << ", \"resize150_lanczos_ms\": " << resizeMs(5, 2)
         << ", \"resize50_bell_ms\": " << resizeMs(2, 0) << "}";
    std::cout << json.str() << std::endl;
}
