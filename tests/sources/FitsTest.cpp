// FITS frames: files astropy writes are read to the words of our reading rules, files we
// write pass fitsverify and astropy and read back as written, and damaged files end in
// a message.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/FitsIO.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::runCommand;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

// Tests FITS reading and writing against outside tools and against files built byte by byte. The
// reading tests load a file into a Workspace through LoadFitsFrame or LoadFrame, then check the
// sample plane, the grey picture, the source state and the messages kept by the scripted host. The
// writing tests fill the stack planes, call SaveFITS and read the result back with astropy or with
// the reader itself. Rows are flipped on the way: the first row in a file is the bottom row of a
// plane. The helper scripts are run from this directory.
const std::string ToolsDir = ORBELUNE_TOOLS_DIR;

// Copies the raw bytes into values of T, so the file must hold them in this machine's byte order.
// The division drops an incomplete value at the end: 20 bytes read as double give two values.
template <class T>
std::vector<T> readValues(const std::filesystem::path& p) {
    const auto bytes = test::readFile(p);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// Header cards are exactly 80 characters with no separator, so resize pads a shorter text with
// blanks and would cut a longer one.
std::string card(const std::string& text) {
    std::string c = text;
    c.resize(80, ' ');
    return c;
}

// A FITS file of our own making: the cards (END appended), padded to 2880, then data.
std::vector<unsigned char> fitsBytes(const std::vector<std::string>& cards, const std::vector<unsigned char>& data) {
    std::string h;
    for (const auto& c : cards) h += card(c);
    h += card("END");
    // Rounds up to whole blocks of 36 cards: six cards are 480 bytes, and (480 + 2879) / 2880 x
    // 2880 gives 2880. A header that already fills its blocks does not grow.
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    std::vector<unsigned char> out(h.begin(), h.end());
    // The data is not padded to a block, so a test knows the exact file length and can supply too
    // few bytes on purpose.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Puts the value right-aligned in columns 11 to 30, after the eight-column key and "= ". "16" gets
// 18 blanks before it. The min keeps the unsigned subtraction from wrapping when a value has more
// than 20 characters; such a value then runs past column 30.
std::string valueCard(const std::string& key, const std::string& value) {
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    c += std::string(20 - std::min<size_t>(20, value.size()), ' ') + value;
    return c;
}

std::vector<std::string> imageCards(int bitpix, int w, int h) {
    return {valueCard("SIMPLE", "T"), valueCard("BITPIX", std::to_string(bitpix)), valueCard("NAXIS", "2"),
            valueCard("NAXIS1", std::to_string(w)), valueCard("NAXIS2", std::to_string(h))};
}

// FITS stores integers with the high byte first and negatives in two's complement: -32768 becomes
// 80 00 and 258 becomes 01 02. Only the low 16 bits of a sample are kept.
std::vector<unsigned char> be16Data(const std::vector<int>& samples) {
    std::vector<unsigned char> d;
    for (int s : samples) {
        d.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        d.push_back(static_cast<unsigned char>(s & 0xFF));
    }
    return d;
}

// The workspace is built on the host, so the host is declared before it and destroyed after it.
// Each Fixture has its own directory, messages and source state, which is why loops that need a
// fresh start create one per case.
struct Fixture {
    TempDir dir;
    ScriptedHost host;
    Workspace ws{host};

    std::filesystem::path write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const auto p = dir / name;
        test::writeFile(p, bytes);
        return p;
    }
};

struct Readback {
    std::vector<double> data;    // file rows first
    int height = 0, width = 0, bitpix = 0;
    std::vector<std::string> cards, verify;
};

// Lets astropy read the file: the script puts the samples as doubles into a second file beside it
// and prints cards, verification messages and the shape as prefixed lines, which are sorted here.
// The shape comes with the height before the width.
Readback astropyRead(const std::filesystem::path& file) {
    const auto out = file.string() + ".values";
    const auto r = runCommand(shellQuote(test::python()) + " " + shellQuote(ToolsDir + "/fits_readback.py") + " " +
                                  shellQuote(file.string()) + " " + shellQuote(out),
                              true);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed script is recorded
    // here and the reading goes on.
    EXPECT_EQ(r.status, 0) << r.output;
    Readback rb;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CARD: ", 0) == 0) rb.cards.push_back(line.substr(6));
        else if (line.rfind("VERIFY: ", 0) == 0) rb.verify.push_back(line.substr(8));
        else if (line.rfind("SHAPE ", 0) == 0) std::istringstream(line.substr(6)) >> rb.height >> rb.width >> rb.bitpix;
    }
    rb.data = readValues<double>(out);
    return rb;
}

// fitsverify's counts of warnings and errors, and its report.
struct Verified { int warnings = -1, errors = -1; std::string report; };
// The counts stay at -1 when the summary line is not found, so a tool that did not run or stopped
// early cannot pass as zero errors.
Verified fitsverify(const std::filesystem::path& file) {
    const auto r = runCommand("fitsverify " + shellQuote(file.string()), true);
    Verified v;
    v.report = r.output;
    const auto p = r.output.find("Verification found");
    if (p != std::string::npos) std::sscanf(r.output.c_str() + p, "Verification found %d warning(s) and %d error(s)", &v.warnings, &v.errors);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- reading

TEST(FitsRead, AstropyFilesOfEveryBitpixReadToTheReadersValues) {
    Fixture f;
    // The script writes the FITS files, the expected samples, the expected grey bytes and a
    // manifest that the loop below follows.
    const auto r = runCommand(shellQuote(test::python()) + " " + shellQuote(ToolsDir + "/fits_fixtures.py") + " " +
                                  shellQuote(f.dir.path().string()),
                              true);
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream manifest(f.dir / "manifest.txt");
    int files = 0;
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream ls(line);
        std::string name, info;
        int w = 0, h = 0, bitpix = 0;
        ls >> name >> w >> h >> bitpix;
        // The info text contains blanks, so it is the last field and takes the rest of the line
        // once the leading white space is skipped.
        std::getline(ls >> std::ws, info);
        SCOPED_TRACE(name);
        ++files;

        // All files go through the same workspace, so each load must also replace the size, text
        // and picture of the one before.
        LoadFitsFrame(f.ws, (f.dir / (name + ".fit")).string());
        const SourceState& s = f.ws.src;
        EXPECT_EQ(s.FitsWidth, w);
        EXPECT_EQ(s.FitsHeight, h);
        EXPECT_EQ(s.ImageWidth, w);
        EXPECT_EQ(s.FrameHeight, h);
        EXPECT_EQ(s.FitsBitpix, bitpix);
        EXPECT_EQ(s.FitsInfoText, info);
        EXPECT_EQ(s.FrameChannel, 1);

        const auto expected = readValues<double>(f.dir / (name + ".expected"));
        const auto display = readValues<uint8_t>(f.dir / (name + ".display"));
        ASSERT_EQ(f.ws.MonoFramePlane.width(), w);
        ASSERT_EQ(f.ws.MonoFramePlane.height(), h);
        // The size is checked before the loop, which indexes the expected values from the top row
        // down.
        ASSERT_EQ(expected.size(), static_cast<size_t>(w) * h);
        const Bitmap24& pic = f.ws.Loaded_Image.Picture;
        ASSERT_EQ(pic.width(), w);
        ASSERT_EQ(pic.height(), h);
        // Mismatches are counted instead of checked one by one, so a bad frame gives one failure
        // per kind and not one per pixel.
        int wrong = 0, wrongDisplay = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                // The expected double is rounded to float first, since a sample that float cannot
                // hold exactly would otherwise never compare equal.
                if (f.ws.MonoFramePlane(x, y) != static_cast<float>(expected[i])) ++wrong;
                const uint8_t* px = pic.pixel(x, y);
                if (px[0] != display[i] || px[1] != display[i] || px[2] != display[i]) ++wrongDisplay;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrongDisplay, 0);
    }
    // Without this count a missing or empty manifest would skip the loop and the test would pass.
    EXPECT_EQ(files, 12);
}

TEST(FitsRead, CardValuesAndBzeroText) {
    EXPECT_EQ(FitsCardValue(card("NAXIS1  =                  123 / width").c_str()), "123");
    EXPECT_EQ(FitsCardValue(card("NAXIS1  =   7").c_str()), "7");
    // Only up to column 30.
    EXPECT_EQ(FitsCardValue(card("NAXIS1  =                    1234").c_str()), "1");
    // An equals sign far to the right of column 9 belongs to the comment text and does not start a
    // value.
    EXPECT_EQ(FitsCardValue(card("COMMENT                                 = 5").c_str()), "");
    EXPECT_EQ(FitsCardValue(card("NAXIS1").c_str()), "");

    // A comma counts as a decimal point and halves round to even, so 2.5 gives 2 and 3.5 gives 4.
    // Text that is not wholly a number, such as "1.5,", gives 0, and so do nan, inf and 1e300,
    // which do not fit the 64-bit result.
    const struct { const char* text; int64_t value; } cases[] = {
        {"32768", 32768}, {"32768.0", 32768}, {"32768,0", 32768}, {"2.5", 2}, {"3.5", 4}, {"-2.5", -2},
        {"+1.5E3", 1500}, {"0,5", 0}, {"1.5,", 0}, {"abc", 0}, {"", 0}, {"nan", 0}, {"inf", 0}, {"1e300", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FitsParseBzero(c.text), c.value) << c.text;
}

TEST(FitsRead, HandMadeHeaderWithCommaBzeroAcrossTwoBlocks) {
    Fixture f;
    auto cards = imageCards(16, 3, 2);
    // With the five image cards these make 41, so BZERO is card 42 and lies in the second block of
    // 36; a reader that stopped after the first block would miss it.
    for (int i = 0; i < 36; ++i) cards.push_back("HISTORY filler " + std::to_string(i));
    cards.push_back("BZERO   =              32768,0 / offset");
    // Neither this card nor BSCALE may change the samples. File sample 1 must become 1 + 32768 =
    // 32769; taking BZEROX for BZERO would give 1000, and applying the scale would give 32770.
    cards.push_back("BZEROX  =                  999");
    cards.push_back("BSCALE  =                    2");
    // File rows: first (bottom) 1 2 3, then (top) -32768 0 32767.
    const auto p = f.write("comma.fit", fitsBytes(cards, be16Data({1, 2, 3, -32768, 0, 32767})));
    // 45 cards with END are 3600 bytes, padded to two blocks; six samples of two bytes follow.
    ASSERT_EQ(test::readFile(p).size(), 5760u + 12u);

    LoadFitsFrame(f.ws, p.string());
    const T2d_Varray& m = f.ws.MonoFramePlane;
    // The top row of the plane is the second row of the file: -32768 + 32768 = 0.
    EXPECT_EQ(m(0, 0), 0.0f);
    EXPECT_EQ(m(1, 0), 32768.0f);
    EXPECT_EQ(m(2, 0), 65535.0f);
    EXPECT_EQ(m(0, 1), 32769.0f);
    EXPECT_EQ(m(2, 1), 32771.0f);
    EXPECT_EQ(f.ws.src.FitsInfoText, "16bits, lo:0 hi:65535");
    EXPECT_EQ(f.ws.src.FitsDataMin, 0.0);
    EXPECT_EQ(f.ws.src.FitsDataMax, 65535.0);
    // (v - lo) / (hi - lo + 1) x 255: 65535 gives Round(254.996) = 255, 32768 gives 127.5 -> 128.
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(2, 0)[0], 255);
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(1, 0)[1], 128);
}

TEST(FitsRead, ChannelFromTheFileName) {
    // Channels 0, 1 and 2 are red, green and blue, and 3 is luminance. A name without a known mark
    // falls back to 1, and the luminance word wins over a later _R.
    const struct { const char* name; int channel; bool luminance; } cases[] = {
        {"m42_R.fit", 0, false}, {"m42_g.fits", 1, false}, {"m42_B.fit", 2, false}, {"m42_L.fit", 3, true},
        {"m42.fit", 1, false},   {"m42.red.fit", 0, false}, {"m42.blue.fit", 2, false},
        {"m42.luminance.x_R.fit", 3, true}, {"m.fit", 1, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        const auto p = f.write(c.name, fitsBytes(imageCards(8, 1, 1), {7}));
        LoadFitsFrame(f.ws, p.string());
        EXPECT_EQ(f.ws.src.FrameChannel, c.channel) << c.name;
        EXPECT_EQ(f.ws.src.LumFrameLoaded, c.luminance) << c.name;
    }
}

TEST(FitsRead, FramesBeyondTheLargestSizeKeepTheirFirstPart) {
    Fixture f;
    {
        // 7000 x 2: each sample is its column; the first 6216 of each row are kept.
        std::vector<int> s;
        // The row offset of 10000 tells the two rows apart, and the largest sample, 6999 + 10000 =
        // 16999, still fits a signed 16-bit value.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7000; ++x) s.push_back(x + 10000 * y);
        const auto p = f.write("wide.fit", fitsBytes(imageCards(16, 7000, 2), be16Data(s)));
        LoadFitsFrame(f.ws, p.string());
        ASSERT_EQ(f.ws.MonoFramePlane.width(), 6216);
        ASSERT_EQ(f.ws.MonoFramePlane.height(), 2);
        EXPECT_EQ(f.ws.src.ImageWidth, 6216);
        EXPECT_EQ(f.ws.MonoFramePlane(6215, 1), 6215.0f);           // the file's first row at the bottom
        EXPECT_EQ(f.ws.MonoFramePlane(6215, 0), 16215.0f);
        EXPECT_EQ(f.ws.MonoFramePlane(0, 0), 10000.0f);
    }
    {
        // 2 x 7000: each sample is its file row; the first 6216 rows become rows 6215..0.
        std::vector<int> s;
        for (int y = 0; y < 7000; ++y) s.insert(s.end(), {y, y});
        const auto p = f.write("tall.fit", fitsBytes(imageCards(16, 2, 7000), be16Data(s)));
        LoadFitsFrame(f.ws, p.string());
        ASSERT_EQ(f.ws.MonoFramePlane.height(), 6216);
        // The state gives the height that was kept, not the 7000 of the header.
        EXPECT_EQ(f.ws.src.FitsHeight, 6216);
        EXPECT_EQ(f.ws.MonoFramePlane(1, 6215), 0.0f);
        EXPECT_EQ(f.ws.MonoFramePlane(1, 0), 6215.0f);
        // The limits come from the kept rows only; the file itself goes up to 6999.
        EXPECT_EQ(f.ws.src.FitsInfoText, "16bits, lo:0 hi:6215");
    }
}

TEST(FitsRead, MalformedFilesEndInAMessage) {
    // Three 16-bit samples, half of the 12 bytes that a 3 x 2 frame needs.
    const std::vector<unsigned char> sixBytes = be16Data({1, 2, 3});
    auto withCards = [](std::vector<std::string> cards, const std::vector<unsigned char>& data) {
        return fitsBytes(cards, data);
    };
    // Exactly one full block of cards, so the search for END runs into the end of the file and not
    // into a partly filled block.
    auto noEnd = [] {
        std::string h;
        for (int i = 0; i < 36; ++i) h += card("HISTORY no end");
        return std::vector<unsigned char>(h.begin(), h.end());
    };
    // The last field marks the cases that also show a message box. Only a BITPIX that is present
    // but not supported does so; a missing BITPIX card, like the other damage, is told by the
    // exception alone.
    const struct { const char* what; std::vector<unsigned char> bytes; bool formatMessage; } cases[] = {
        {"empty file", {}, false},
        {"short header", std::vector<unsigned char>(100, ' '), false},
        {"no END card", noEnd(), false},
        {"truncated data", withCards(imageCards(16, 3, 2), sixBytes), false},
        {"absurd size", withCards(imageCards(16, 2147483647, 2147483647), sixBytes), false},
        {"negative size", withCards(imageCards(16, -3, 1), sixBytes), false},
        {"zero size", withCards(imageCards(16, 0, 0), {}), false},
        {"size not an integer", withCards({valueCard("BITPIX", "16"), valueCard("NAXIS1", "3.0"), valueCard("NAXIS2", "1")}, sixBytes), false},
        {"size beyond 32 bits", withCards({valueCard("BITPIX", "16"), valueCard("NAXIS1", "99999999999"), valueCard("NAXIS2", "1")}, sixBytes), false},
        {"no NAXIS2", withCards({valueCard("BITPIX", "16"), valueCard("NAXIS1", "3")}, sixBytes), false},
        {"no BITPIX", withCards({valueCard("NAXIS1", "3"), valueCard("NAXIS2", "1")}, sixBytes), false},
        {"BITPIX 64", withCards(imageCards(64, 1, 1), std::vector<unsigned char>(8)), true},
        {"BITPIX -64", withCards(imageCards(-64, 1, 1), std::vector<unsigned char>(8)), true},
        {"BITPIX 7", withCards(imageCards(7, 1, 1), std::vector<unsigned char>(8)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A mark to show that a failed load leaves the former width in place.
        f.ws.src.ImageWidth = 123;
        const auto p = f.write("bad.fit", c.bytes);
        // Caught by hand, not with EXPECT_THROW, because the text must also name the file.
        try {
            LoadFitsFrame(f.ws, p.string());
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.fit"), std::string::npos) << e.what();
        }
        EXPECT_EQ(f.ws.src.ImageWidth, 123);
        if (c.formatMessage) {
            ASSERT_NE(f.host.lastMessage(), nullptr);
            EXPECT_EQ(f.host.lastMessage()->request.caption, "Fits format error");
            EXPECT_EQ(f.host.lastMessage()->request.text, "Unsupported fits format");
        } else {
            EXPECT_TRUE(f.host.messages.empty());
        }
    }
}

TEST(FitsRead, MissingFrameIsReportedByLoadFrame) {
    Fixture f;
    f.ws.src.SourceKind = skFITS;
    f.ws.src.SourceIsFIT = true;
    f.ws.src.IndexedSource = true;
    f.ws.src.FileList[0] = (f.dir / "frame_0001.fit").string();
    // The file is never created. LoadFitsFrame lets the error out, while TryLoadFrame below turns
    // the same error into false and a message.
    EXPECT_THROW(LoadFitsFrame(f.ws, f.ws.src.FileList[0]), SourceError);
    EXPECT_FALSE(TryLoadFrame(f.ws, 0));
    ASSERT_NE(f.host.lastMessage(), nullptr);
    EXPECT_NE(f.host.lastMessage()->request.text.find("frame_0001.fit"), std::string::npos);
}

TEST(FitsRead, AFrameThatCannotBeReadGivesOneMessage) {
    const struct {
        const char* what;
        bool write;
        const char* caption;
        const char* text;   // a part of the text
    } cases[] = {
        {"BITPIX 64", true, "Fits format error", "Unsupported fits format"},
        {"missing file", false, "Error", "frame_0001.fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.ws.src.SourceKind = skFITS;
        f.ws.src.SourceIsFIT = true;
        f.ws.src.IndexedSource = true;
        f.ws.src.FileList[0] = (f.dir / "frame_0001.fit").string();
        // Without this write the frame does not exist, which is the second case; the path and the
        // source state are the same in both.
        if (c.write) f.write("frame_0001.fit", fitsBytes(imageCards(64, 1, 1), std::vector<unsigned char>(8)));

        EXPECT_FALSE(TryLoadFrame(f.ws, 0));
        // The unsupported format already shows its own box while loading, so TryLoadFrame must not
        // add a second one for the same error.
        ASSERT_EQ(f.host.messages.size(), 1u);
        EXPECT_EQ(f.host.messages[0].request.caption, c.caption);
        EXPECT_NE(f.host.messages[0].request.text.find(c.text), std::string::npos) << f.host.messages[0].request.text;

        // The error a handler lets through says whether its box was shown, so the window's
        // error display adds none.
        f.host.messages.clear();
        try {
            LoadFrame(f.ws, 0);
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            // In this table the written file is also the one whose error has been shown, so write
            // serves as the expected value of told().
            EXPECT_EQ(e.told(), c.write);
        }
        // LoadFrame shows no box of its own: the one left in the first case is the format notice,
        // and for the missing file the caller still has to report the error.
        EXPECT_EQ(f.host.messages.size(), c.write ? 1u : 0u);
    }
}

// ---------------------------------------------------------------- writing

TEST(FitsWrite, HeaderIsThirtySixCardsWithValuesAtColumnThirty) {
    // Date and time are passed in as text, so the block can be compared card by card without
    // depending on the clock.
    const std::string h = FitsHeaderBlock(-32, 640, 480, 0, "07/03/24", "21:05:09");
    ASSERT_EQ(h.size(), 2880u);
    auto cardAt = [&](int i) { return h.substr(static_cast<size_t>(i) * 80, 80); };
    EXPECT_EQ(cardAt(0), card("SIMPLE  =                    T"));
    EXPECT_EQ(cardAt(1), card("BITPIX  =                  -32"));
    EXPECT_EQ(cardAt(2), card("NAXIS   =                    2"));
    EXPECT_EQ(cardAt(3), card("NAXIS1  =                  640"));
    EXPECT_EQ(cardAt(4), card("NAXIS2  =                  480"));
    EXPECT_EQ(cardAt(5), card("BSCALE  =                    1"));
    EXPECT_EQ(cardAt(6), card("BZERO   =                    0"));
    EXPECT_EQ(cardAt(7), card("BYTESWAP=                    T"));
    EXPECT_EQ(cardAt(8), card("DATE-OBS= '07/03/24'"));
    EXPECT_EQ(cardAt(9), card("TIME-OBS= '21:05:09'"));
    EXPECT_EQ(cardAt(10), card("OBJECT  = ''"));
    EXPECT_EQ(cardAt(13), card("OBSERVER= ''"));
    EXPECT_EQ(cardAt(14), card("COMMENT = ORBELUNE V5.0"));
    EXPECT_EQ(cardAt(15), card("COMMENT = "));
    EXPECT_EQ(cardAt(16), card("END"));
    // The 19 cards after END must be blanks, not zero bytes, to fill the block of 36.
    for (int i = 17; i < 36; ++i) EXPECT_EQ(cardAt(i), std::string(80, ' ')) << i;
}

namespace {

// A 7 x 5 stack: values with a spread, the smallest at the top left, the largest at the bottom right.
void fillStack(T2d_Varray& p, float base) {
    // Quarters and halves are exact in float, so the tests can work with exact limits: base at (0,
    // 0) and base + 6 x 13.25 + 4 x 31.5 = base + 205.5 at (6, 4).
    p.setSize(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) p(x, y) = base + static_cast<float>(x * 13.25 + y * 31.5);
}

}  // namespace

TEST(FitsWrite, WrittenFilesPassTheToolsAndReadBackAsWritten) {
    ORBELUNE_REQUIRE_TOOL("fitsverify");
    struct Case {
        const char* name;
        int bitpix;
        uint8_t mode;
        bool plain;
        // The name expected on disk. SaveFITS is always given out.png: the ending becomes .fit or,
        // for BITPIX -16, .fito, and only the 16-bit dark frame keeps the chosen name.
        const char* file;
    };
    const Case cases[] = {
        {"16-bit stretched", 16, fmStretched, false, "out.fit"},
        {"32-bit stretched", 32, fmStretched, false, "out.fit"},
        {"float stretched", -32, fmStretched, false, "out.fit"},
        {"16-bit processed", 16, fmProcessed, false, "out.fit"},
        {"own variant", -16, fmStretched, false, "out.fito"},
        {"own variant of a dark frame", -16, fmStretched, true, "out.fito"},
        {"16-bit dark frame (the chosen name kept)", 16, fmStretched, true, "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.ws.PlainStackFlag = c.plain;
        T2d_Varray& plane = f.ws.StackPlanes[1];
        fillStack(plane, 40.0f);
        // Lies between the limits 40 and 245.5, so the stretch stays the same; as a plain 16-bit
        // value it must round to 101.
        plane(3, 2) = 100.75f;   // a value with a fraction
        TTIFFBitMap& img = f.ws.ProcessedImage48;
        img.SetSize(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) img.Word(x, y, 1) = static_cast<uint16_t>(x * 9000 + y * 1000);
        // The formula ends at 58000, so the corners are set to the ends of the 16-bit range. Both
        // must survive being stored as signed samples with an offset of 32768.
        img.Word(0, 0, 1) = 0;
        img.Word(6, 4, 1) = 65535;

        ASSERT_TRUE(SaveFITS(f.ws, (f.dir / "out.png").string(), 7, c.mode, c.bitpix, 5));
        const auto file = f.dir / c.file;
        ASSERT_TRUE(std::filesystem::exists(file));
        // The data must be padded too: 35 samples of two bytes fill only 70 bytes of their block.
        EXPECT_EQ(std::filesystem::file_size(file) % 2880, 0u);

        const Verified v = fitsverify(file);
        EXPECT_EQ(v.errors, 0) << v.report;
        const Readback rb = astropyRead(file);
        // The search leaves out the first letter so that it finds both "Error" and "error".
        for (const auto& m : rb.verify) EXPECT_EQ(m.find("rror"), std::string::npos) << m;
        ASSERT_EQ(rb.width, 7);
        ASSERT_EQ(rb.height, 5);
        ASSERT_EQ(rb.data.size(), 35u);

        // The expected physical values, the file's first row being our bottom row.
        double lo = 1e7, hi = -1e7;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) lo = std::min<double>(lo, plane(x, y)), hi = std::max<double>(hi, plane(x, y));
        // The factor 1.1 leaves room above the largest value, which lands at 1 / 1.1 = 0.909 of
        // the range. In 16 bits that is Round((0.909 - 0.5) x 65535) + 32768 = 59578.
        const double scale = 1.1 * (hi - lo);
        const bool plainMode = c.plain || c.bitpix == -16;
        for (int fy = 0; fy < 5; ++fy)
            for (int x = 0; x < 7; ++x) {
                const int y = 4 - fy;
                const double v = plane(x, y);
                double want = 0;
                // Processed images are compared with the words of channel 1, everything else with
                // the stack. Plain values are only rounded, after x 128 in the own variant, and
                // get 32768 added unless the frame is dark: 100.75 gives 12896 + 32768 = 45664 in
                // the own variant. The float case is narrowed to float because the file holds no
                // more digits.
                if (c.mode == fmProcessed) want = img.Word(x, y, 1);
                else if (plainMode) want = std::nearbyint(c.bitpix == -16 ? v * 128 : v) + (c.plain ? 0 : 32768);
                else if (c.bitpix == 16) want = std::nearbyint(((v - lo) / scale - 0.5) * 65535) + 32768;
                else if (c.bitpix == 32) want = std::nearbyint((v - lo) / scale * 2147483645.0);
                else want = static_cast<float>((v - lo) / scale * 10000000.0);
                EXPECT_EQ(rb.data[static_cast<size_t>(fy) * 7 + x], want) << x << "," << y;
            }
        if (c.mode == fmStretched && c.bitpix == 16 && !plainMode) {
            // Index 4 x 7 is the start of the last file row, which is the top row of the plane.
            // Here (0 - 0.5) x 65535 = -32767.5 rounds to the even -32768, and the offset brings
            // it to 0.
            EXPECT_EQ(rb.data[4 * 7 + 0], 0.0);       // the smallest value, top left
            EXPECT_EQ(rb.data[0 * 7 + 6], 59578.0);   // the largest, bottom right
        }
        if (c.mode == fmProcessed) {
            EXPECT_EQ(rb.data[4 * 7 + 0], 0.0);
            EXPECT_EQ(rb.data[0 * 7 + 6], 65535.0);
        }
        EXPECT_TRUE(f.host.messages.empty());
    }
}

TEST(FitsWrite, ColourStackWritesThreeFilesWithOneStretch) {
    Fixture f;
    f.ws.ui.source.Colourstack.SetChecked(true);
    // The planes cover 0 to 205.5, 100 to 305.5 and 200 to 405.5, so the shared stretch starts at
    // 0 with a scale of 1.1 x 405.5 = 446.05. Green then runs from about 14700 to 44900 and
    // touches neither end; a stretch of its own would take it from 0 to 59578.
    fillStack(f.ws.StackPlanes[0], 0.0f);      // holds the smallest value
    fillStack(f.ws.StackPlanes[1], 100.0f);
    fillStack(f.ws.StackPlanes[2], 200.0f);    // holds the largest
    // A longer base_G.fit that the user keeps at first.
    test::writeFile(f.dir / "base_G.fit", std::vector<unsigned char>(10000, 'x'));
    f.host.answer(mrNo);
    // Refusing one file does not make the save fail: the other two are written and the result is
    // still true.
    ASSERT_TRUE(SaveFITS(f.ws, (f.dir / "base.fit").string(), 7, fmStretched, 16, 5));
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].request.caption, "File exists");
    EXPECT_EQ(f.host.messages[0].request.text, " Overwrite existing file ( " + (f.dir / "base_G.fit").string() + " ) ?");
    EXPECT_EQ(std::filesystem::file_size(f.dir / "base_G.fit"), 10000u);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "base_R.fit"));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "base_B.fit"));
    // The chosen name serves only as the base for the three channel names.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "base.fit"));

    // Overwriting all three: base_G.fit is cut to its new length.
    ASSERT_TRUE(SaveFITS(f.ws, (f.dir / "base.fit").string(), 7, fmStretched, 16, 5));
    // One header block and one data block, as the 70 data bytes are padded to 2880; leftover bytes
    // of the old file would show as 10000.
    EXPECT_EQ(std::filesystem::file_size(f.dir / "base_G.fit"), 5760u);

    // One stretch: 0 only in red, 59578 only in blue.
    const struct { const char* file; double lo, hi; } expect[] = {
        {"base_R.fit", 0, -1}, {"base_G.fit", -1, -1}, {"base_B.fit", -1, 59578},
    };
    // A negative limit in the table means that no exact value is expected, only one clear of that
    // end of the range: above 1000 or below 58000.
    for (const auto& e : expect) {
        LoadFitsFrame(f.ws, (f.dir / e.file).string());
        if (e.lo >= 0) EXPECT_EQ(f.ws.src.FitsDataMin, e.lo) << e.file;
        else EXPECT_GT(f.ws.src.FitsDataMin, 1000) << e.file;
        if (e.hi >= 0) EXPECT_EQ(f.ws.src.FitsDataMax, e.hi) << e.file;
        else EXPECT_LT(f.ws.src.FitsDataMax, 58000) << e.file;
    }
}

TEST(FitsWrite, RegionHasItsOwnSizeAndTheWholeImageStretch) {
    Fixture f;
    fillStack(f.ws.StackPlanes[1], 0.0f);
    f.ws.PlainStackFlag = false;
    // The region is left, top, right, bottom with the last two exclusive, so it measures 5 - 2 = 3
    // by 4 - 1 = 3. The 7 and 5 remain the size of the whole image.
    ASSERT_TRUE(SaveFITS(f.ws, (f.dir / "roi.fit").string(), 7, fmStretched, 16, 5, FitsRegion{2, 1, 5, 4}));
    LoadFitsFrame(f.ws, (f.dir / "roi.fit").string());
    ASSERT_EQ(f.ws.MonoFramePlane.width(), 3);
    ASSERT_EQ(f.ws.MonoFramePlane.height(), 3);
    const T2d_Varray& stack = f.ws.StackPlanes[1];
    // Limits of the whole stack, 0 and 205.5. The smallest value in the region is 58 at (2, 1),
    // which comes out near 16815; a stretch taken from the region would put it at 0.
    const double lo = stack(0, 0), scale = 1.1 * (stack(6, 4) - lo);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(f.ws.MonoFramePlane(x, y), std::nearbyint(((stack(x + 2, y + 1) - lo) / scale - 0.5) * 65535) + 32768);
}

TEST(FitsWrite, ValuesBeyondTheSampleRangeAreClippedAndReported) {
    Fixture f;
    f.ws.PlainStackFlag = true;   // dark frame: values as they are, BZERO 0
    T2d_Varray& p = f.ws.StackPlanes[1];
    p.setSize(4, 1);
    p(0, 0) = 70000.0f;
    p(1, 0) = -40000.0f;
    p(2, 0) = 100.0f;
    p(3, 0) = 2.5f;
    const auto plain = f.dir / "dark.fit";
    ASSERT_TRUE(SaveFITS(f.ws, plain.string(), 4, fmStretched, 16, 1));
    // Two samples were clipped, but the warning comes once per save.
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].request.caption, "Warning");
    EXPECT_NE(f.host.messages[0].request.text.find("clipped"), std::string::npos);
    LoadFitsFrame(f.ws, plain.string());
    EXPECT_EQ(f.ws.MonoFramePlane(0, 0), 32767.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(1, 0), -32768.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(2, 0), 100.0f);
    // 2.5 lies halfway and rounds to the even 2.
    EXPECT_EQ(f.ws.MonoFramePlane(3, 0), 2.0f);

    // The own variant keeps x 128 where it fits: 300 x 128 does not.
    p(0, 0) = 300.0f;
    p(1, 0) = -1.0f;
    p(2, 0) = 255.0f;
    ASSERT_TRUE(SaveFITS(f.ws, (f.dir / "dark").string(), 4, fmStretched, -16, 1));
    EXPECT_EQ(f.host.messages.size(), 2u);
    // SaveFITS has added the ending to the bare name. 300 x 128 = 38400 is cut to 32767, while 255
    // x 128 = 32640 just fits and 2.5 x 128 = 320 keeps its fraction.
    LoadFitsFrame(f.ws, (f.dir / "dark.fito").string());
    EXPECT_EQ(f.ws.MonoFramePlane(0, 0), 32767.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(1, 0), -128.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(2, 0), 32640.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(3, 0), 320.0f);
}

TEST(FitsWrite, FailedWriteIsReportedRemovedAndNotSaved) {
    Fixture f;
    fillStack(f.ws.StackPlanes[1], 0.0f);
    // Set beforehand, so that the checks below show that a failed save does not turn it to true.
    f.ws.ResultSaved = false;
    auto expectNotSaved = [&] {
        ASSERT_NE(f.host.lastMessage(), nullptr);
        EXPECT_EQ(f.host.lastMessage()->request.caption, "FIT not SAVED");
        EXPECT_EQ(f.host.lastMessage()->request.text, "An error occured during fitsave");
        EXPECT_FALSE(f.ws.ResultSaved);
    };

    // A file that cannot be created.
    std::filesystem::create_directory(f.dir / "taken.fit");
    EXPECT_FALSE(SaveFITS(f.ws, (f.dir / "taken.fit").string(), 7, fmStretched, 16, 5));
    expectNotSaved();

    // A write that fails half-way (the file-size limit stands in for a full disk).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The limit lies after the 2880 header bytes and far below the 80000 data bytes, so the
    // failure comes in the middle of the data. Only the soft limit is lowered, so it can be raised
    // again without special rights.
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    T2d_Varray big(200, 100);
    FitsWriteOptions o;
    o.bitpix = 32;
    o.mode = fmPlain;
    const FitsWriteResult r = WriteFitsFile(f.dir / "cut.fit", {&big, nullptr, 1}, {0, 0, 200, 100}, o);
    f.ws.StackPlanes[1] = big;
    const bool saved = SaveFITS(f.ws, (f.dir / "cut2.fit").string(), 200, fmStretched, -32, 100);
    // Restored before anything is checked, so that a failing check cannot leave the limit in force
    // for the rest of the run or for the test's own output.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "cut.fit"));
    EXPECT_FALSE(saved);
    // The header had already been written, so a cut file would remain here if the failed save did
    // not remove it.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "cut2.fit"));
    expectNotSaved();

    // A device that is always full: reported, and the device is left alone.
    if (std::filesystem::exists("/dev/full")) {
        f.ws.PlainStackFlag = true;   // keeps the chosen name
        // The earlier failures left the same caption and text, so without clearing them the check
        // could pass on an old message.
        f.host.messages.clear();
        EXPECT_FALSE(SaveFITS(f.ws, "/dev/full", 7, fmStretched, 16, 5));
        expectNotSaved();
        // Removing the unfinished output must be confined to ordinary files; with enough rights it
        // would otherwise delete the device node.
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}
