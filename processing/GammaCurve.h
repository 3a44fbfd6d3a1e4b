#pragma once
// The gamma table from the power law of the gamma spin or from the gamma curve, the default
// curve, and the gamma-curve files (".ogs": n, then x and y of every point, one integer a
// line, CR LF).
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/GammaTable.h"
#include "model/BSplines.h"

namespace orbelune {

// The curve is sampled at i / 130000, i = 0..130000.
constexpr int GammaCurveSamples = 130001;

// A spin value of 0 or less stands for 1.0.
inline double GammaSpinValue(double spin) { return spin > 0 ? spin : 1.0; }
// The table of the gamma spin: exponent 1 / value, as a Single.
std::vector<double> GammaLUTFromSpin(double spin);

// The table from curve points in graph pixels (x 0..255 input, y 0..255 downwards): sample p
// sets entry Round(p.x * 65000 / 255) (clamped) to (255 - p.y) / 255 (clamped to 0..1), a
// later sample of the same entry winning; the top entry copies the one below, unset entries
// take the value before them (0 at the start), and the table is divided by its largest
// value + 0.0001. Samples with a NaN coordinate set nothing.
std::vector<double> GammaLUTFromSamples(std::span<const TSplinePoint> samples);
std::vector<double> GammaLUTFromSpline(TBSpline& curve);

// The curve after a reset: (0, 255), (128, 128), (255, 0).
std::vector<TSplinePoint> DefaultGammaPoints();
// Puts points into the curve as the gamma editor shows it: interpolated, points shown, 50
// drawing segments (Count - 1 when drawn linear).
void SetGammaCurve(TBSpline& curve, const std::vector<TSplinePoint>& points, bool linear);

// The point edits the curve editors share, in graph pixels: the right button alone inserts
// (X, Y) between the first pair of points whose x enclose X; Ctrl with the left button
// deletes the last inner point within 15 pixels of (X, Y). True when the gesture was one of
// the two (the graph is then drawn again, whether or not a point changed).
bool EditCurvePoint(TBSpline& curve, int button, unsigned shift, int X, int Y);

// A drag of a curve editor with the left button alone to (X, Y), clamped to the graph: the
// last point within pickDistance of (Round(X), Round(Y)) is picked; an inner point follows
// while it stays more than 15 pixels from its neighbours, the first and last point keep to
// x 0 and the graph's width (and, with endsTogether, move together). Returns the picked
// point, 0 for none.
struct CurveDrag {
    double width, height;
    double pickDistance;
    bool endsTogether;
};
int DragCurvePoint(TBSpline& curve, double X, double Y, const CurveDrag& g);

// Files of more points than a curve holds, or of fewer than two, are refused.
constexpr int MaxGammaFilePoints = TBSpline::MaxPoints;

struct GammaFileResult {
    std::vector<TSplinePoint> points;
    std::string error;                  // empty when the file is sound
    bool ok() const { return error.empty(); }
};

// The text of a gamma file: x and y of every point rounded.
std::string GammaFileText(const TBSpline& curve);
// Reads the text of a gamma file; lines may end in CR LF or LF, lines after the points are
// not read.
GammaFileResult ParseGammaFile(std::string_view text);
GammaFileResult ReadGammaFile(const std::filesystem::path& file);
// Writes the curve; false with a message in error when the file cannot be written.
bool WriteGammaFile(const std::filesystem::path& file, const TBSpline& curve, std::string& error);
// Loads a gamma file into the curve. A file that cannot be read or is not sound leaves the
// curve as it was and returns false with the message.
bool LoadGammaCurve(const std::filesystem::path& file, TBSpline& curve, bool linear, std::string& message);

}  // namespace orbelune
