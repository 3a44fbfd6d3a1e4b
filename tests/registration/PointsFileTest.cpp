/*
 * Checks that align points survive being written to an INI-style text file and read back, and that
 * damaged text still loads its sound parts. WriteAlignPointsFile turns rows of text into a file,
 * ReadAlignPointsFile goes from a path to an AlignPointsFile, and ParseAlignPoints does the same
 * from an IniFile already in memory, so the damaged cases need no disk. Refused points end up in
 * Dropped, remarks on other values in Notes, and DroppedPointsMessage turns both into text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "registration/PointsFile.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

// Returns the raw bytes, opened in binary so that line ends stay as written; a file that cannot be
// opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole content of the file; its folder must exist already.
void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Flattens the kept points to X, Y, box size and padding so a whole list compares in one check;
// SizeIndex is not part of it and needs its own.
std::vector<std::tuple<int, int, int, int>> points(const AlignPointsFile& f) {
    std::vector<std::tuple<int, int, int, int>> out;
    for (const auto& p : f.Points) out.emplace_back(p.X, p.Y, p.BoxSize, p.ZeroPadding);
    return out;
}

// True when the interpreter starts and can import configparser, judged by exit status 0 alone.
bool pythonAvailable() { return test::runCommand(test::shellQuote(test::python()) + " -c 'import configparser'").status == 0; }

// Fields are text in the order X, Y, box size, zero padding: the first row is read back as 100,
// 120, 64, 8.
const std::vector<PointsFileRow> threeRows{{"100", "120", "64", "8"}, {"300", "200", "128", "0"}, {"500", "400", "32", "0"}};

TEST(PointsFile, SavedAndScratchFilesRoundTrip) {
    test::TempDir dir;
    // number is the count expected under [Points] for three rows, 4 in a saved file and 3 in a
    // scratch file; filter tells whether a [Filter] section is expected.
    struct Case { const char* name; bool scratch; const char* number; bool filter; };
    for (const Case c : {Case{"saved", false, "4", true}, Case{"scratch", true, "3", false}}) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (c.scratch ? "temp.oap" : "Moon.OAP");
        ASSERT_TRUE(WriteAlignPointsFile(file, 17, threeRows, 12, c.scratch));
        // The last argument bounds the frame number; 17 lies below 99, so no note arises.
        const AlignPointsFile f = ReadAlignPointsFile(file, 640, 480, 99);
        EXPECT_TRUE(f.Readable);
        EXPECT_EQ(f.Frame, 17);
        // A scratch file leaves out the radius 12 it was given, so reading it falls back to 10.
        EXPECT_EQ(f.FilterRadius, c.filter ? 12 : 10);
        EXPECT_EQ(points(f), (std::vector<std::tuple<int, int, int, int>>{{100, 120, 64, 8}, {300, 200, 128, 0}, {500, 400, 32, 0}}));
        EXPECT_EQ(f.Points[1].SizeIndex, 2);
        EXPECT_TRUE(f.Dropped.empty());
        EXPECT_TRUE(f.Notes.empty());
        EXPECT_TRUE(DroppedPointsMessage(f).empty());
        // Without Python only the comparison by a second reader is left out; the checks above have
        // already run for this form.
        if (!pythonAvailable()) continue;
        // configparser lower-cases the keys and keeps their order, so the expected text has x1 for
        // X1 and the order of the keys in the file counts too.
        const auto r = test::runPython(R"(
import sys, configparser
c = configparser.ConfigParser()
c.read(sys.argv[1])
print(' '.join(c.sections()))
print(c['Frame']['Number'], c['Points']['Number'])
print(' '.join(k + '=' + v for k, v in c['Points'].items()))
print(c['Filter']['FFT'] if c.has_section('Filter') else '-')
)", {file.string()});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string want = std::string(c.filter ? "Frame Points Filter\n" : "Frame Points\n") + "17 " + c.number +
                                 "\nnumber=" + c.number +
                                 " x1=100 y1=120 fft1=64 zp1=8 x2=300 y2=200 fft2=128 zp2=0 x3=500 y3=400 fft3=32 zp3=0\n" +
                                 (c.filter ? "12\n" : "-\n");
        EXPECT_EQ(r.output, want);
    }
}

TEST(PointsFile, RowsWithoutXLeaveGapsInTheIndices) {
    test::TempDir dir;
    // The empty middle row keeps its number: the third row is still written as X3.
    const std::vector<PointsFileRow> rows{{"100", "120", "64", "0"}, {"", "", "", ""}, {"500", "400", "64", "0"}};
    ASSERT_TRUE(WriteAlignPointsFile(dir / "a.OAP", 0, rows, 10, false));
    const std::string text = slurp(dir / "a.OAP");
    EXPECT_NE(text.find("X3=500"), std::string::npos);
    EXPECT_EQ(text.find("X2="), std::string::npos);
    const AlignPointsFile f = ReadAlignPointsFile(dir / "a.OAP", 640, 480, 0);
    EXPECT_EQ(points(f), (std::vector<std::tuple<int, int, int, int>>{{100, 120, 64, 0}, {500, 400, 64, 0}}));
    EXPECT_TRUE(f.Dropped.empty());   // a gap is no dropped point
}

// Files that the loader must not trust, one case each.
TEST(PointsFile, UntrustedFilesLoadWhatIsSound) {
    using P = std::vector<std::tuple<int, int, int, int>>;
    struct Case {
        const char* name;
        std::string text;
        P want;
        size_t dropped, notes;
        // The defaults fit the shared head, frame 3 and no [Filter] section, so only cases about
        // these two values name them.
        int frame = 3, filter = 10;
    };
    const std::string head = "[Frame]\r\nNumber=3\r\n[Points]\r\n";
    // Index 2 is left free between p1 and p3: a case can put its faulty point there, and both
    // neighbours must come through.
    const std::string p1 = "X1=10\r\nY1=20\r\nFFT1=64\r\nZP1=0\r\n", p3 = "X3=30\r\nY3=40\r\nFFT3=128\r\nZP3=4\r\n";
    const P both{{10, 20, 64, 0}, {30, 40, 128, 4}};
    std::string many = head + "Number=601\r\n";
    for (int i = 1; i <= 600; ++i)
        many += "X" + std::to_string(i) + "=5\r\nY" + std::to_string(i) + "=6\r\nFFT" + std::to_string(i) + "=32\r\n";
    // The right and bottom edges count as inside: in a 640 x 480 frame X 640 is kept and 641 is
    // dropped. A point above the count is passed over without a report, as point 3 is with
    // Number=2. A bad padding costs no point: 32 for a box of 64 becomes 0 with a note.
    const Case cases[] = {
        {"point outside closes up", head + "Number=4\r\n" + p1 + "X2=641\r\nY2=5\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"below the frame", head + "Number=4\r\n" + p1 + "X2=5\r\nY2=481\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"negative position", head + "Number=4\r\n" + p1 + "X2=-7\r\nY2=5\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"on the right edge is kept", head + "Number=2\r\nX1=640\r\nY1=480\r\nFFT1=64\r\n", P{{640, 480, 64, 0}}, 0, 0},
        {"no X", head + "Number=4\r\n" + p1 + "Y2=5\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"no Y", head + "Number=4\r\n" + p1 + "X2=5\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"unknown box size", head + "Number=4\r\n" + p1 + "X2=5\r\nY2=5\r\nFFT2=100\r\n" + p3, both, 1, 0},
        {"box size 1024", head + "Number=4\r\n" + p1 + "X2=5\r\nY2=5\r\nFFT2=1024\r\n" + p3, both, 1, 0},
        {"no box size", head + "Number=4\r\n" + p1 + "X2=5\r\nY2=5\r\n" + p3, both, 1, 0},
        {"text for a number", head + "Number=4\r\n" + p1 + "X2=5px\r\nY2=5\r\nFFT2=64\r\n" + p3, both, 1, 0},
        {"missing padding reads 0", head + "Number=4\r\n" + p1 + "X3=30\r\nY3=40\r\nFFT3=128\r\n", P{{10, 20, 64, 0}, {30, 40, 128, 0}}, 0, 0},
        {"padding as text", head + "Number=2\r\nX1=10\r\nY1=20\r\nFFT1=64\r\nZP1=abc\r\n", P{{10, 20, 64, 0}}, 0, 1},
        {"padding too large for the box", head + "Number=2\r\nX1=10\r\nY1=20\r\nFFT1=64\r\nZP1=32\r\n", P{{10, 20, 64, 0}}, 0, 1},
        {"huge count", head + "Number=2147483647\r\n" + p1 + p3, both, 0, 0},
        {"count as text", head + "Number=lots\r\n" + p1, P{}, 0, 1},
        {"count below the keys", head + "Number=2\r\n" + p1 + p3, P{{10, 20, 64, 0}}, 0, 0},
        {"key names in other case", head + "number=2\r\nx1=10\r\ny1=20\r\nfft1=64\r\nzp1=2\r\n", P{{10, 20, 64, 2}}, 0, 0},
        {"frame beyond the video is clamped", "[Frame]\r\nNumber=999999\r\n[Points]\r\nNumber=2\r\n" + p1, P{{10, 20, 64, 0}}, 0, 1, 50},
        {"negative frame", "[Frame]\r\nNumber=-4\r\n[Points]\r\nNumber=2\r\n" + p1, P{{10, 20, 64, 0}}, 0, 1, 0},
        {"frame as text", "[Frame]\r\nNumber=x\r\n[Points]\r\nNumber=2\r\n" + p1, P{{10, 20, 64, 0}}, 0, 1, 0},
        {"filter radius read", head + "Number=2\r\n" + p1 + "[Filter]\r\nFFT=7\r\n", P{{10, 20, 64, 0}}, 0, 0, 3, 7},
        {"filter radius as text", head + "Number=2\r\n" + p1 + "[Filter]\r\nFFT=?\r\n", P{{10, 20, 64, 0}}, 0, 1, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.LoadFromText(c.text);
        // 50 is the last frame here, so Number=999999 comes back as 50, while a negative or
        // unreadable number comes back as 0.
        const AlignPointsFile f = ParseAlignPoints(ini, 640, 480, 50);
        EXPECT_EQ(points(f), c.want);
        EXPECT_EQ(f.Dropped.size(), c.dropped);
        EXPECT_EQ(f.Notes.size(), c.notes);
        EXPECT_EQ(f.Frame, c.frame);
        EXPECT_EQ(f.FilterRadius, c.filter);
        // The message must be empty exactly when there are neither drops nor notes.
        EXPECT_EQ(DroppedPointsMessage(f).empty(), c.dropped + c.notes == 0);
    }
    // 600 points: 500 are read, the rest reported together.
    IniFile ini;
    ini.LoadFromText(many);
    const AlignPointsFile f = ParseAlignPoints(ini, 640, 480, 50);
    EXPECT_EQ(f.Points.size(), 500u);
    // Must hold before Dropped[0] is touched. The 600 - 500 = 100 points over the limit share one
    // entry, under the first index left out, 501.
    ASSERT_EQ(f.Dropped.size(), 1u);
    EXPECT_EQ(f.Dropped[0].Index, 501);
    EXPECT_NE(f.Dropped[0].Reason.find("100 more"), std::string::npos);
    EXPECT_NE(DroppedPointsMessage(f).find("point 501"), std::string::npos);
}

// Only the indices present are tried, however large the count.
TEST(PointsFile, AHugeCountWithFewKeys) {
    IniFile ini;
    // Walking from 1 up to the count would take over two thousand million steps; the only point
    // sits one below the largest 32-bit int.
    ini.LoadFromText("[Points]\r\nNumber=2147483647\r\nX2147483646=1\r\nY2147483646=1\r\nFFT2147483646=64\r\n");
    const AlignPointsFile f = ParseAlignPoints(ini, 640, 480, 0);
    EXPECT_EQ(points(f), (std::vector<std::tuple<int, int, int, int>>{{1, 1, 64, 0}}));
}

TEST(PointsFile, MissingFileReadsAsDefaults) {
    test::TempDir dir;
    const AlignPointsFile f = ReadAlignPointsFile(dir / "none.OAP", 640, 480, 10);
    // A missing file is reported through Readable, with frame 0 and radius 10 as the defaults.
    EXPECT_FALSE(f.Readable);
    EXPECT_TRUE(f.Points.empty());
    EXPECT_EQ(f.Frame, 0);
    EXPECT_EQ(f.FilterRadius, 10);
}

TEST(PointsFile, WritingReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
    test::TempDir dir;
    const auto file = dir / "Moon.OAP";
    put(file, "old");
    ASSERT_TRUE(WriteAlignPointsFile(file, 2, threeRows, 10, false));
    EXPECT_EQ(ReadAlignPointsFile(file, 640, 480, 10).Points.size(), 3u);
    // No temporary file may remain beside the finished one.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "Moon.OAP");
    // A target that cannot be replaced (a folder of that name) stays as it was.
    const auto blocked = dir / "Blocked.OAP";
    std::filesystem::create_directory(blocked);
    // The file inside keeps the folder from being empty, since std::filesystem::remove would
    // delete an empty one, and shows afterwards that the content was left alone.
    put(blocked / "keep", "x");
    EXPECT_FALSE(WriteAlignPointsFile(blocked, 2, threeRows, 10, false));
    EXPECT_TRUE(std::filesystem::exists(blocked / "keep"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Blocked.OAP.tmp~"));
    // Missing parent folders are not created; the write reports false.
    EXPECT_FALSE(WriteAlignPointsFile(dir / "no" / "such" / "x.OAP", 2, threeRows, 10, false));
}

}  // namespace
}  // namespace orbelune
