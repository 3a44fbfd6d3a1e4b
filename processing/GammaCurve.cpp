/*
 * Builds the gamma lookup table either from one exponent or from a hand-drawn curve, and edits,
 * saves and loads that curve. For a curve, the spline is sampled densely and the samples are
 * spread over the table, which is then gap-filled and scaled. Loading runs from file to text to
 * checked points, and only a sound result reaches the spline. The two point-editing functions hold
 * no state and take their limits from the caller, so other curve editors can use them too. Curve
 * points are numbered from 1 throughout.
 */
#include "processing/GammaCurve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "model/Numeric.h"
#include "registration/AlignRun.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

std::vector<double> GammaLUTFromSpin(double spin) {
    return PowerGammaLUT(static_cast<float>(1.0 / GammaSpinValue(spin)));
}

std::vector<double> GammaLUTFromSamples(std::span<const TSplinePoint> samples) {
    // -1 marks an entry no sample has reached; real values are clamped to 0..1, so the two cannot
    // be confused.
    std::vector<double> lut(GammaLUTSize, -1.0);
    for (const TSplinePoint& p : samples) {
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        // With a top entry of 65000, x = 128 gives 32627.45 and lands in entry 32627. The clamp
        // keeps a curve that swings outside the graph from indexing past the table.
        const double kx = std::clamp(static_cast<double>(p.x) * GammaLUTTop / 255.0, 0.0, double(GammaLUTTop));
        lut[static_cast<size_t>(Round(kx))] = std::clamp((255.0 - p.y) / 255.0, 0.0, 1.0);
    }
    // Done before the gaps are filled: if the entry below is still unset, the top becomes -1 too
    // and the loop then gives both the same carried value.
    lut[GammaLUTTop] = lut[GammaLUTTop - 1];
    float m = 0;
    for (int k = 0; k < GammaLUTSize; ++k) {
        // Going upwards, the entry below is already filled, so one pass closes gaps of any length.
        if (lut[k] < 0) lut[k] = k > 0 ? lut[k - 1] : 0.0;
        m = std::max(m, static_cast<float>(lut[k]));
    }
    // The small addend keeps an all-zero table from being divided by zero. It also leaves the
    // largest entry just under 1: a maximum of 1 becomes 1 / 1.0001, about 0.9999.
    const float divisor = static_cast<float>(m + 0.0001);
    for (double& v : lut) v /= divisor;
    return lut;
}

std::vector<double> GammaLUTFromSpline(TBSpline& curve) {
    std::vector<TSplinePoint> samples(GammaCurveSamples);
    for (int i = 0; i < GammaCurveSamples; ++i)
        samples[i] = curve.Value(static_cast<double>(i) / (GammaCurveSamples - 1));
    return GammaLUTFromSamples(samples);
}

std::vector<TSplinePoint> DefaultGammaPoints() { return {{0, 255}, {128, 128}, {255, 0}}; }

void SetGammaCurve(TBSpline& curve, const std::vector<TSplinePoint>& points, bool linear) {
    curve.Clear();
    for (const TSplinePoint& p : points) curve.AddPoint(p);
    curve.SetInterpolated(true);
    curve.ShowPoints = true;
    // The count is read after the points are added. The three default points drawn linear give 2
    // segments, one for each stretch between neighbours.
    curve.SetSegments(linear ? curve.GetCount() - 1 : 50);
}

bool EditCurvePoint(TBSpline& curve, int button, unsigned shift, int X, int Y) {
    const int n = curve.GetCount();
    if (button == mbRightButton && shift == 0) {
        // Both comparisons are strict, so a click exactly at a point's x adds nothing there. On
        // the default curve a click at x = 60 lies between 0 and 128 and becomes point 2.
        for (int i = 1; i < n; ++i)
            if (curve.FGetPoint(i).x < X && X < curve.FGetPoint(i + 1).x) {
                curve.InsertPoint(i + 1, {static_cast<float>(X), static_cast<float>(Y)});
                break;
            }
        return true;
    }
    if (button == mbLeftButton && shift == ssCtrl) {
        // Runs from n - 1 down to 2, so the end points cannot be deleted and the highest-numbered
        // point in reach goes first.
        for (int i = n - 1; i >= 2; --i) {
            const TSplinePoint p = curve.FGetPoint(i);
            if (std::abs(X - p.x) < 15 && std::abs(Y - p.y) < 15) {
                curve.DeletePoint(i);
                break;
            }
        }
        return true;
    }
    return false;
}

int DragCurvePoint(TBSpline& curve, double X, double Y, const CurveDrag& g) {
    const int n = curve.GetCount();
    // The end-point branches below read a neighbour, which needs at least two points.
    if (n < 2) return 0;
    X = std::clamp(X, 0.0, g.width);
    Y = std::clamp(Y, 0.0, g.height);
    const double rx = static_cast<double>(Round(X)), ry = static_cast<double>(Round(Y));
    // The point is looked up afresh on each call, from where it now stands. A jump of pickDistance
    // or more in x or y therefore leaves it behind.
    int picked = 0;
    for (int i = 1; i <= n; ++i) {
        const TSplinePoint p = curve.FGetPoint(i);
        if (std::abs(rx - p.x) < g.pickDistance && std::abs(ry - p.y) < g.pickDistance) picked = i;
    }
    if (picked == 0) return 0;
    const float fy = static_cast<float>(Y);
    const TSplinePoint first{0.0f, fy}, last{static_cast<float>(g.width), fy};
    // The end points take only the height of the drag, yet X must still be more than 15 pixels
    // clear of the neighbour, or neither end moves.
    if (picked == n) {
        if (X > curve.FGetPoint(n - 1).x + 15) {
            curve.FSetPoint(n, last);
            if (g.endsTogether) curve.FSetPoint(1, first);
        }
    } else if (picked == 1) {
        if (X < curve.FGetPoint(2).x - 15) {
            curve.FSetPoint(1, first);
            if (g.endsTogether) curve.FSetPoint(n, last);
        }
    } else if (curve.FGetPoint(picked - 1).x + 15 < X && X < curve.FGetPoint(picked + 1).x - 15) {
        curve.FSetPoint(picked, {static_cast<float>(X), fy});
    }
    return picked;
}

std::string GammaFileText(const TBSpline& curve) {
    std::string text = std::to_string(curve.GetCount()) + "\r\n";
    for (int i = 1; i <= curve.GetCount(); ++i) {
        const TSplinePoint p = curve.FGetPoint(i);
        // Kept to what a reader takes: a float beyond the 32-bit range came from its edge.
        const auto integer = [](float v) { return std::to_string(std::clamp<long long>(Round(v), INT32_MIN, INT32_MAX)); };
        text += integer(p.x) + "\r\n" + integer(p.y) + "\r\n";
    }
    return text;
}

namespace {

// The next line of text from pos (without its CR LF or LF); false at the end of the text.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
    // After a last line without a line feed, pos is one past the size, hence >= and not ==. A
    // closing line feed does not yield an extra empty line.
    if (pos >= text.size()) return false;
    const size_t end = std::min(text.find('\n', pos), text.size());
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
}

// A decimal integer, blanks around it allowed.
bool ParseInt(std::string_view s, long long& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign, so it is taken off first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole line must be used up, which refuses "1.5" and "12a".
    return ec == std::errc() && end == s.data() + s.size() && v >= INT32_MIN && v <= INT32_MAX;
}

// A sound file of the most points is far below this; a longer read is not a gamma file.
constexpr std::streamsize MaxGammaFileBytes = 1 << 20;

}  // namespace

GammaFileResult ParseGammaFile(std::string_view text) {
    GammaFileResult r;
    size_t pos = 0;
    std::string_view line;
    long long n = 0;
    if (!NextLine(text, pos, line) || !ParseInt(line, n)) {
        r.error = "Not a gamma curve file: the first line is not the number of points";
        return r;
    }
    // Checked before the reserve below, so a wild count in the file cannot ask for a huge
    // allocation.
    if (n < 2 || n > MaxGammaFilePoints) {
        r.error = "Not a gamma curve file: " + std::to_string(n) + " points (2 to " +
                  std::to_string(MaxGammaFilePoints) + " allowed)";
        return r;
    }
    r.points.reserve(static_cast<size_t>(n));
    for (long long i = 1; i <= n; ++i) {
        long long xy[2];
        for (long long& v : xy) {
            if (!NextLine(text, pos, line)) {
                r.error = "Gamma curve file too short: " + std::to_string(i - 1) + " of " + std::to_string(n) +
                          " points";
                // A failed result carries no points, so half a curve cannot be used by mistake.
                r.points.clear();
                return r;
            }
            if (!ParseInt(line, v)) {
                r.error = "Gamma curve file: point " + std::to_string(i) + " is not a pair of integers";
                r.points.clear();
                return r;
            }
        }
        r.points.push_back({static_cast<float>(xy[0]), static_cast<float>(xy[1])});
    }
    return r;
}

GammaFileResult ReadGammaFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {{}, "Cannot open gamma curve file " + file.string()};
    // One byte more than the limit is asked for: getting it proves the file too large without
    // reading the rest.
    std::string text(static_cast<size_t>(MaxGammaFileBytes) + 1, '\0');
    in.read(text.data(), MaxGammaFileBytes + 1);
    // Reaching the end early sets the eof and fail bits but not bad, so a file shorter than the
    // buffer is not an error here.
    if (in.bad()) return {{}, "Cannot read gamma curve file " + file.string()};
    if (in.gcount() > MaxGammaFileBytes) return {{}, "Not a gamma curve file (too large): " + file.string()};
    text.resize(static_cast<size_t>(in.gcount()));
    GammaFileResult r = ParseGammaFile(text);
    // Only a failure gets the file name; adding it to an empty error would turn a sound result
    // into a failed one.
    if (!r.ok()) r.error += " (" + file.string() + ")";
    return r;
}

bool WriteGammaFile(const std::filesystem::path& file, const TBSpline& curve, std::string& error) {
    const std::string text = GammaFileText(curve);
    // Binary mode keeps the CR LF pairs as composed; text mode on Windows would add a second CR.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a disk error that shows up only then is still caught by the
    // check below.
    if (out) out.close();
    if (!out) {
        error = "Cannot write gamma curve file " + file.string();
        return false;
    }
    return true;
}

bool LoadGammaCurve(const std::filesystem::path& file, TBSpline& curve, bool linear, std::string& message) {
    GammaFileResult r = ReadGammaFile(file);
    if (!r.ok()) {
        message = r.error;
        return false;
    }
    SetGammaCurve(curve, r.points, linear);
    return true;
}

}  // namespace orbelune
