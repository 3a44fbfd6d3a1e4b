/*
 * Checks how a gamma curve becomes a table of 65001 output values and how its points survive a
 * text file. The table comes either straight from a spin value as a power law, or from samples of
 * a spline that are placed, filled forward and divided by the largest output. The file tests write
 * points as text, load them into a spline and compare points, drawing settings and the resulting
 * table. Expected values are mostly compared exactly, so a change in rounding or in the order of
 * arithmetic shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "model/AlignState.h"
#include "processing/GammaCurve.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// A sample that lands on entry k exactly, at graph height y (output (255 - y) / 255).
TSplinePoint SampleAt(int k, float y) { return {static_cast<float>(k * 255.0 / 65000.0), y}; }

// FGetPoint counts from 1, so the loop runs up to and including GetCount().
std::vector<TSplinePoint> PointsOf(const TBSpline& s) {
    std::vector<TSplinePoint> p;
    for (int i = 1; i <= s.GetCount(); ++i) p.push_back(s.FGetPoint(i));
    return p;
}

// Binary mode keeps the line ends exactly as the test gives them; text mode could turn \n into
// \r\n on Windows and blur the LF and CRLF cases.
void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Gives two lines per point, x then y, without the count line that a file starts with. The
// coordinates wrap at 256, so point 256 is again 0 and 255, and thousands of points stay in the
// range 0 to 255.
std::string PointLines(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += std::to_string(i % 256) + "\r\n" + std::to_string(255 - i % 256) + "\r\n";
    return t;
}

TEST(GammaTable, PowerLawOfTheSpin) {
    const auto one = GammaLUTFromSpin(1.0);
    ASSERT_EQ(one.size(), 65001u);
    for (int i : {0, 1, 16250, 32500, 64999, 65000}) EXPECT_EQ(one[i], i / 65000.0 + 1e-6) << i;
    EXPECT_EQ(one, IdentityGammaLUT());     // the table the workspace starts with
    const auto rs = std::make_unique<RegistrationState>();
    EXPECT_EQ(rs->GammaLUT, one);
    // A spin of 0 or less stands for 1.0.
    EXPECT_EQ(GammaLUTFromSpin(0.0), one);
    EXPECT_EQ(GammaLUTFromSpin(-3.5), one);
    const auto two = GammaLUTFromSpin(2.0);
    // Entry 16250 is 16250 / 65000 = 0.25 along the table and the exponent 1 / 2 is exact as a
    // Single, so the power equals a square root. The offset 1e-6 goes in before the power, not
    // after it.
    EXPECT_EQ(two[16250], std::sqrt(0.25 + 1e-6));
    EXPECT_NEAR(two[16250], 0.5, 1e-5);
    // The exponent 1 / spin is a Single.
    const auto g = GammaLUTFromSpin(2.2);
    // 1 / 2.2 has no exact Single, so the exponent must be rounded first and then widened; the
    // unrounded double would miss the exact comparison below. Spin 2.0 cannot show this, because
    // 0.5 is the same in both types.
    const double e = static_cast<float>(1.0 / 2.2);
    for (int i : {0, 7, 40000, 65000}) EXPECT_EQ(g[i], std::pow(i / 65000.0 + 1e-6, e)) << i;
}

// Entries before the first sample count as height 255, which is output 0, and each gap takes the
// height of the last set entry below it. The sample placed on entry 65000 is replaced by entry
// 64999 before the largest output is taken.
TEST(GammaTable, FromSamplesLaterWinsTopCopiedFilledForward) {
    struct Case {
        const char* what;
        std::vector<TSplinePoint> samples;
        std::vector<std::pair<int, double>> expect;  // entry, graph height before the division
        double top;                                   // the largest output before the division
    };
    // In the first case entry 100 ends at height 51, so the largest output is (255 - 51) / 255 =
    // 0.8 and the overwritten 200 leaves no trace. In the second, height 0 on the last entry would
    // give a largest output of 1, but the copy of 102 from below leaves 153 / 255.
    const std::vector<Case> cases = {
        {"later sample wins", {SampleAt(100, 200), SampleAt(100, 51), SampleAt(300, 153)},
         {{99, 255}, {100, 51}, {299, 51}, {300, 153}, {65000, 153}}, 204 / 255.0},
        {"top copies the one below", {SampleAt(64999, 102), SampleAt(65000, 0)},
         {{0, 255}, {64998, 255}, {64999, 102}, {65000, 102}}, 153 / 255.0},
        {"top copies an unset entry, then is filled", {SampleAt(10, 178), SampleAt(65000, 0)},
         {{9, 255}, {10, 178}, {64999, 178}, {65000, 178}}, 77 / 255.0},
        {"clamped into the table", {{-40, -10}, {300, 400}, SampleAt(5, 191)},
         {{0, 0}, {4, 0}, {5, 191}, {65000, 191}}, 1.0},
        {"NaN sets nothing", {SampleAt(20, 127), {NAN, 0}, {40, NAN}}, {{19, 255}, {20, 127}, {65000, 127}},
         128 / 255.0},
        {"all black", {SampleAt(0, 255), SampleAt(65000, 255)}, {{0, 255}, {65000, 255}}, 0},
    };
    for (const Case& c : cases) {
        const auto lut = GammaLUTFromSamples(c.samples);
        ASSERT_EQ(lut.size(), 65001u);
        // The largest output is rounded to Single, raised by 0.0001 and rounded again; both
        // roundings are needed for the exact match. The added 0.0001 also keeps the all black case
        // from dividing 0 by 0.
        const double divisor = static_cast<float>(static_cast<float>(c.top) + 0.0001);
        for (const auto& [k, y] : c.expect)
            EXPECT_EQ(lut[k], (255.0 - y) / 255.0 / divisor) << c.what << " entry " << k;
    }
}

TEST(GammaTable, DefaultCurveRisesFromZeroToJustBelowOne) {
    TBSpline curve;
    SetGammaCurve(curve, DefaultGammaPoints(), false);
    EXPECT_TRUE(curve.GetInterpolated());
    EXPECT_TRUE(curve.ShowPoints);
    EXPECT_EQ(curve.GetSegments(), 50);
    const auto lut = GammaLUTFromSpline(curve);
    EXPECT_EQ(lut[0], 0.0);
    double top = 0;
    for (int k = 1; k <= 65000; ++k) {
        ASSERT_GE(lut[k], lut[k - 1] - 1e-6) << k;  // rises (up to Single rounding of the curve)
        top = std::max(top, lut[k]);
    }
    // Dividing by the largest output plus 0.0001 keeps even the highest entry short of 1.
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.9999);
    EXPECT_NEAR(lut[32500], 126.5 / 255, 1e-3);  // x 127.5 on a curve through (128, 128) of slope -1
    // Every entry is set: a table of 130001 samples over 65001 entries leaves no gap open.
    SetGammaCurve(curve, DefaultGammaPoints(), true);
    EXPECT_EQ(curve.GetSegments(), 2);  // drawn linear; the table is the smooth curve's
    EXPECT_EQ(GammaLUTFromSpline(curve), lut);
    // A curve all at y = 255 gives zeros (m = 0, every entry 0 / 0.0001).
    for (int n : {2, 3, 12}) {
        std::vector<TSplinePoint> flat;
        // The x values are equal steps from 0 to 255, rounded to whole numbers: three points lie
        // at 0, 128 (from 127.5) and 255.
        for (int i = 0; i < n; ++i) flat.push_back({std::round(255.0f * i / (n - 1)), 255});
        SetGammaCurve(curve, flat, false);
        for (double v : GammaLUTFromSpline(curve)) ASSERT_EQ(v, 0.0) << n << " points";
    }
}

TEST(GammaFile, RoundTripOfTheDefaultCurve) {
    test::TempDir dir;
    TBSpline curve;
    SetGammaCurve(curve, DefaultGammaPoints(), false);
    std::string error;
    ASSERT_TRUE(WriteGammaFile(dir / "default.ogs", curve, error)) << error;
    const auto bytes = test::readFile(dir / "default.ogs");
    // The file is the point count followed by x and y on lines of their own, each ended by CRLF,
    // the last one too.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3\r\n0\r\n255\r\n128\r\n128\r\n255\r\n0\r\n");
    TBSpline loaded;
    // The target starts with a different curve, so a load that reported success without replacing
    // the points would be noticed.
    SetGammaCurve(loaded, {{0, 0}, {255, 255}}, false);
    std::string message;
    ASSERT_TRUE(LoadGammaCurve(dir / "default.ogs", loaded, false, message)) << message;
    EXPECT_EQ(PointsOf(loaded), DefaultGammaPoints());
    EXPECT_EQ(GammaLUTFromSpline(loaded), GammaLUTFromSpline(curve));
    // Points are written rounded, halves to even; values load as they stand.
    SetGammaCurve(curve, {{0, 254.5f}, {-3.5f, 300}, {255, -0.5f}}, false);
    // 254.5 goes to 254 and -3.5 to -4, the even neighbours, and -0.5 becomes 0 without a minus
    // sign. The values 300 and -4 outside the graph are written unclamped.
    EXPECT_EQ(GammaFileText(curve), "3\r\n0\r\n254\r\n-4\r\n300\r\n255\r\n0\r\n");
    // The largest coordinates a file holds are Singles of 2^31: written back at the edge of
    // the 32-bit range, they read again.
    const GammaFileResult edge = ParseGammaFile("2\r\n2147483647\r\n-2147483648\r\n0\r\n0\r\n");
    ASSERT_TRUE(edge.ok()) << edge.error;
    SetGammaCurve(curve, edge.points, false);
    // 2147483647 becomes 2147483648 as a Single, one more than a 32-bit integer holds, so the
    // writer has to stop at the limit. The lower bound -2147483648 is exact in both types.
    EXPECT_EQ(GammaFileText(curve), "2\r\n2147483647\r\n-2147483648\r\n0\r\n0\r\n");
    EXPECT_EQ(ParseGammaFile(GammaFileText(curve)).points, edge.points);
}

// The count line decides how many points are read, so text after the last point is ignored. 8191
// is the highest count accepted; the refusal test below uses 8192.
TEST(GammaFile, SoundVariantsLoad) {
    test::TempDir dir;
    const struct { const char* what; std::string text; size_t points; } cases[] = {
        {"LF only", "2\n0\n255\n255\n0\n", 2},
        {"blanks and lines after the points", " 2 \r\n0\r\n 255\r\n255\r\n0\r\nextra\r\n", 2},
        {"the most points", "8191\r\n" + PointLines(8191), 8191},
        {"no line end at the end", "2\r\n0\r\n255\r\n255\r\n0", 2},
    };
    for (const auto& c : cases) {
        WriteText(dir / "g.ogs", c.text);
        TBSpline curve;
        std::string message;
        ASSERT_TRUE(LoadGammaCurve(dir / "g.ogs", curve, false, message)) << c.what << ": " << message;
        EXPECT_EQ(static_cast<size_t>(curve.GetCount()), c.points) << c.what;
        EXPECT_TRUE(curve.GetInterpolated());
    }
}

// Each text breaks a rule of the format. The last one starts with a complete two-point curve and
// trailing lines are allowed, so its size alone is the reason to refuse it.
TEST(GammaFile, MalformedAndHugeFilesAreRefusedAndChangeNothing) {
    test::TempDir dir;
    const struct { const char* what; std::string text; } cases[] = {
        {"empty", ""},
        {"8192 points", "8192\r\n" + PointLines(8192)},
        {"a huge count", "2000000000\r\n0\r\n255\r\n"},
        {"a count beyond 32 bits", "99999999999\r\n"},
        {"one point", "1\r\n5\r\n5\r\n"},
        {"no points", "0\r\n"},
        {"a negative count", "-3\r\n"},
        {"short by a point", "3\r\n0\r\n255\r\n128\r\n128\r\n"},
        {"short by one line", "2\r\n0\r\n255\r\n255\r\n"},
        {"not an integer", "3\r\n0\r\nabc\r\n128\r\n128\r\n255\r\n0\r\n"},
        {"a decimal", "2\r\n0.5\r\n255\r\n255\r\n0\r\n"},
        {"a count that is no number", "three\r\n"},
        {"an empty line", "2\r\n0\r\n\r\n255\r\n0\r\n"},
        {"more than a megabyte", "2\r\n0\r\n255\r\n255\r\n0\r\n" + std::string(1 << 20, '0')},
    };
    for (const auto& c : cases) {
        WriteText(dir / "bad.ogs", c.text);
        TBSpline curve;
        // The curve is set up smooth while the load below asks for linear drawing. A refused load
        // that had already applied that setting would leave 2 segments instead of 50.
        SetGammaCurve(curve, {{0, 200}, {100, 90}, {255, 10}}, false);
        const auto before = GammaLUTFromSpline(curve);
        std::string message;
        EXPECT_FALSE(LoadGammaCurve(dir / "bad.ogs", curve, true, message)) << c.what;
        EXPECT_FALSE(message.empty()) << c.what;
        EXPECT_EQ(PointsOf(curve), (std::vector<TSplinePoint>{{0, 200}, {100, 90}, {255, 10}})) << c.what;
        EXPECT_EQ(curve.GetSegments(), 50) << c.what;
        EXPECT_EQ(GammaLUTFromSpline(curve), before) << c.what;
    }
    TBSpline curve;
    std::string message;
    EXPECT_FALSE(LoadGammaCurve(dir / "missing.ogs", curve, false, message));
    EXPECT_NE(message.find("missing.ogs"), std::string::npos);
    EXPECT_EQ(curve.GetCount(), 0);
    // The message still holds the text of the failed load, so only the words looked for next show
    // that the writer has set its own.
    EXPECT_FALSE(WriteGammaFile(dir / "no-such-folder" / "g.ogs", curve, message));
    EXPECT_NE(message.find("Cannot write"), std::string::npos);
}

}  // namespace
