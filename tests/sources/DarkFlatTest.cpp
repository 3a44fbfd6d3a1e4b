// Dark frames and flat fields: files written by astropy and by hand read to the planes
// an independent script expects, the flat gains, and the loads with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/DarkFlat.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

// The build passes this macro in as the directory that holds darkflat_fixtures.py. The path is
// shell-quoted before use, so it may contain spaces.
const std::string ToolsDir = ORBELUNE_TOOLS_DIR;

// One manifest line and the samples that go with it. Sample (x, y) of plane c sits at (c * height
// + y) * width + x, so in a 4 x 2 file the blue value at (1, 1) has index (2 * 2 + 1) * 4 + 1 =
// 21. The values are on the scale of a dark, where one 8-bit step counts 128.
struct FixtureFile {
    std::string name, file;
    int type = 0, width = 0, height = 0;
    long long dataOffset = 0;
    std::vector<float> expected;   // red, green, blue planes, rows top first
};

// Writes the fixtures once per test program; empty when python3 with astropy is missing.
struct Fixtures {
    TempDir dir;
    std::vector<FixtureFile> files;
    // Output of the failed script run, which the skip message repeats so that the cause can be
    // read from the test log.
    std::string skipped;
    Fixtures() {
        const auto r = test::runCommand(shellQuote(test::python()) + " " +
                                            shellQuote(ToolsDir + "/darkflat_fixtures.py") + " " +
                                            shellQuote(dir.path().string()),
                                        true);
        // A nonzero exit returns before the manifest is read. That leaves files empty, which is
        // the state REQUIRE_FIXTURES turns into a skip.
        if (r.status != 0) {
            skipped = r.output;
            return;
        }
        std::ifstream manifest(dir / "manifest.txt");
        // Fields are split at whitespace, so neither a fixture name nor a file name may contain a
        // space.
        for (std::string line; std::getline(manifest, line);) {
            FixtureFile f;
            std::istringstream(line) >> f.name >> f.file >> f.type >> f.width >> f.height >> f.dataOffset;
            const auto bytes = test::readFile(dir / (f.name + ".expected"));
            // The expected file is a bare run of 4-byte floats in the byte order of this machine.
            // Its length must be a multiple of 4, because the copy below takes the byte count and
            // not the number of floats.
            f.expected.resize(bytes.size() / 4);
            std::memcpy(f.expected.data(), bytes.data(), bytes.size());
            files.push_back(std::move(f));
        }
    }
    std::string path(const std::string& file) const { return (dir / file).string(); }
};

// A function-local static runs the Python script at the first call, not at program start, and
// later tests share the same files. Tests must therefore treat the fixture files as read-only.
const Fixtures& fixtures() {
    static const Fixtures f;
    return f;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function the test body would carry on. The do/while makes it a single statement that takes a
// semicolon.
#define REQUIRE_FIXTURES()                                                                         \
    do {                                                                                           \
        if (fixtures().files.empty())                                                              \
            GTEST_SKIP() << "independent tool missing: python3 with numpy and astropy\n" << fixtures().skipped; \
    } while (0)

// A new workspace with its handlers connected, so that ticks, planes and messages of one case
// cannot leak into the next. The host is declared before ws because ws is constructed from it.
struct Fixture {
    ScriptedHost host;
    Workspace ws{host};
    Fixture() { ConnectDarkFlatHandlers(ws); }
    // Queues the file the next open dialog returns. The filter index doubles as the file type:
    // setting it to dfOwnFits here makes the dialog load store dfOwnFits in DarkFileType.
    void dialogAnswer(const std::string& file, int type) {
        host.answerFile(file);
        ws.ui.settings.OpenDialog.FilterIndex = type;
    }
};

// Compares without a tolerance. That works for the divisor 128 too, since dividing a float by a
// power of two only changes its exponent. The size checks come first because the loops take their
// limits from the fixture. An ASSERT in here leaves this helper, not the calling test.
void expectPlanes(const std::array<T2d_Varray, 3>& planes, const FixtureFile& f, float divisor = 1.0f) {
    for (size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(planes[c].width(), f.width);
        ASSERT_EQ(planes[c].height(), f.height);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                ASSERT_EQ(planes[c](x, y), f.expected[(c * f.height + y) * f.width + x] / divisor)
                    << "plane " << c << " at " << x << "," << y;
    }
}

}  // namespace

// ---------------------------------------------------------------- reading

TEST(DarkFlatRead, EveryFixtureReadsToTheIndependentPlanes) {
    REQUIRE_FIXTURES();
    for (const FixtureFile& f : fixtures().files) {
        SCOPED_TRACE(f.name);
        Fixture fx;
        // A dark of BMP or PNG must not touch the reference alignment compares against.
        Bitmap24 reference(3, 2);
        // Three different channel values, so that a swapped channel would fail the comparison
        // below as well as a cleared or replaced image.
        reference.setPixel(1, 1, 9, 8, 7);
        fx.ws.regState.Filtered_Reference_Image = reference;
        // Loads by name, the route that opens no dialog, so the type is passed in instead of
        // coming from the filter index.
        Load_DarkframeFile(fx.ws, fixtures().path(f.file), f.type);
        // The streamed text is evaluated only when the check fails, and then at least one message
        // exists, so index 0 is valid.
        EXPECT_TRUE(fx.host.messages.empty()) << fx.host.messages[0].request.text;
        expectPlanes(fx.ws.DarkPlanes, f);
        EXPECT_EQ(fx.ws.regState.Filtered_Reference_Image, reference);
        EXPECT_EQ(fx.ws.DarkFileType, f.type);
        EXPECT_TRUE(fx.ws.ui.settings.UseDarkframe.Enabled());

        // A flat takes FITS samples as stored.
        const DarkFlatImage flat = ReadDarkFlatFile(fixtures().path(f.file), f.type, false, true);
        // The expected values are those of a dark, where a plain FITS sample is multiplied by 128.
        // A stored 5 is expected as 640 in the dark and as 640 / 128 = 5 in the flat. The other
        // types read the same in both uses.
        expectPlanes(flat.planes, f, f.type == dfFits ? 128.0f : 1.0f);
        // Both FITS types hold one value per pixel, yet the comparison above still finds all three
        // planes filled.
        EXPECT_EQ(flat.valuesPerPixel, f.type == dfFits || f.type == dfOwnFits ? 1 : 3);
    }
}

TEST(DarkFlatRead, TheFitsAndPngFixturesPassTheIndependentCheckers) {
    REQUIRE_FIXTURES();
    ORBELUNE_REQUIRE_TOOL("fitsverify");
    ORBELUNE_REQUIRE_TOOL("pngcheck");
    for (const FixtureFile& f : fixtures().files) {
        const std::string file = shellQuote(fixtures().path(f.file));
        // pngcheck is judged by its exit status, fitsverify by the words in its output. BMP files
        // have no checker here and fall through both branches.
        if (f.type == dfPNG) {
            const auto r = test::runCommand("pngcheck " + file, true);
            EXPECT_EQ(r.status, 0) << r.output;
        } else if (f.type != dfBMP) {
            const auto r = test::runCommand("fitsverify -q " + file, true);
            EXPECT_NE(r.output.find("verification OK"), std::string::npos) << r.output;
        }
    }
}

TEST(DarkFlatRead, ASixteenBitPngDarkIsOnTheScaleOfTheOthers) {
    REQUIRE_FIXTURES();
    // The word 0x0100 is one 8-bit step: 128, as a BMP byte of 1 gives.
    const DarkFlatImage png = ReadDarkFlatFile(fixtures().path("dark16.png"), dfPNG, true, true);
    // 16-bit words are halved: 0x0100 is 256, and 256 / 2 = 128.
    EXPECT_EQ(png.planes[0](0, 0), 128.0f);
    EXPECT_EQ(png.planes[1](0, 0), 0x8000 / 2);
    // An odd word shows that the halving is done in floating point: 65535 / 2 is 32767.5, where
    // integer division would give 32767.
    EXPECT_EQ(png.planes[2](0, 0), 65535.0f / 2);
}

// ---------------------------------------------------------------- gains

TEST(FlatGains, MeanOverValueWithDeadPixelsLeftAtOne) {
    struct Case {
        const char* what;
        std::vector<float> values;   // one plane, used for all three
        std::vector<float> gains;
        long long dead;
    };
    // This is 700 / 4 = 175, so the pixels of 200 get a gain of 0.875 and the pixel of 100 gets
    // 1.75.
    const float m = (200.0f * 3 + 100.0f) / 4;   // the mean of a pixel of 100 among 200s
    // A dead pixel still counts in the mean. With 0, 100, 100, 200 the mean is 400 / 4 = 100, not
    // 133, so the 200 gets 0.5. With -50 and three 50s it is 100 / 4 = 25, and each 50 gets 0.5.
    const std::vector<Case> cases = {
        {"all 200", {200, 200, 200, 200}, {1, 1, 1, 1}, 0},
        {"one of 100", {200, 200, 200, 100}, {m / 200, m / 200, m / 200, m / 100}, 0},
        {"a zero pixel", {0, 100, 100, 200}, {1, 1, 1, 100.0f / 200}, 1},
        {"a negative pixel", {-50, 50, 50, 50}, {1, 25.0f / 50, 25.0f / 50, 25.0f / 50}, 1},
        {"zero mean", {0, 0, 0, 0}, {1, 1, 1, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<T2d_Varray, 3> values, gains;
        for (auto& p : values) {
            p.setSize(2, 2);
            std::copy(c.values.begin(), c.values.end(), p.data());
        }
        // The result counts pixels, not samples: a zero at the same place in all three planes adds
        // 1, not 3.
        EXPECT_EQ(FlatGains(values, 3, gains), c.dead);
        for (const auto& g : gains)
            for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(g.data()[i], c.gains[i], 1e-6) << i;
    }
    // One channel at 0 leaves the whole pixel uncorrected.
    std::array<T2d_Varray, 3> values, gains;
    for (auto& p : values) {
        p.setSize(1, 2);
        p.fill(100);
    }
    // Blue of the second row alone is zero. The pixel is then dead for red and green too, although
    // their own samples are 100.
    values[2](0, 1) = 0;
    EXPECT_EQ(FlatGains(values, 3, gains), 1);
    EXPECT_EQ(gains[0](0, 1), 1.0f);
    // The mean is taken over the samples of all three planes together. Five of the six are 100, so
    // it is 500 / 6 = 83.33 and the gain 0.8333, although the red plane by itself averages 100.
    EXPECT_NEAR(gains[0](0, 0), (100.0 * 5 / 6) / 100, 1e-6);
}

// ---------------------------------------------------------------- loads and their messages

TEST(DarkFlatLoad, RefusedAndMissingFilesTellTheUserAndLeaveUseOff) {
    REQUIRE_FIXTURES();
    // The four ways a file gets in: dark or flat, through the dialog or by a stored name. Each has
    // its own captions, so one bad file is tried on all four.
    enum Path { DialogDark, DialogFlat, StoredDark, StoredFlat };
    struct Case {
        Path path;
        std::string file;
        int type;
        std::string caption, text;
    };
    const std::string missing = fixtures().path("nothing.fit");
    // The same unsupported file gives a different caption on each route, while the text stays the
    // same. A file that is too wide is refused by both dialogs, and a missing one is reported with
    // its full path.
    const std::vector<Case> cases = {
        {DialogDark, "bitpix8.fit", dfFits, "Fits format error", "Unsupported fits format"},
        {DialogFlat, "bitpix8.fit", dfFits, "Fits file error", "Unsupported fits format"},
        {StoredDark, "bitpix8.fit", dfOwnFits, "Fits error", "Unsupported fits format"},
        {StoredFlat, "bitpix8.fit", dfFits, "Fits format error", "Unsupported fits format"},
        {DialogDark, "wide.fit", dfFits, "Frame size error", " Darkframe too large !!"},
        {DialogFlat, "wide.fit", dfFits, "Flatfield warning", " Flatfield too large !!"},
        {StoredDark, "nothing.fit", dfFits, "Missing file", "Warning : darkframe " + missing + " missing "},
        {StoredFlat, "nothing.fit", dfFits, "File missing", "Warning : flatfield " + missing + " missing "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.path));
        Fixture fx;
        const bool dark = c.path == DialogDark || c.path == StoredDark;
        const std::string file = fixtures().path(c.file);
        switch (c.path) {
        case DialogDark: fx.dialogAnswer(file, c.type); LoadDarkframeClick(fx.ws); break;
        case DialogFlat: fx.dialogAnswer(file, c.type); FlatfieldbuttonClick(fx.ws); break;
        case StoredDark: Load_DarkframeFile(fx.ws, file, c.type); break;
        case StoredFlat: Load_FlatfieldFile(fx.ws, file, c.type); break;
        }
        // An ASSERT, because the next two lines index the first message. The exact count also
        // catches a load that reports the same failure twice.
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.caption, c.caption);
        EXPECT_EQ(fx.host.messages[0].request.text, c.text);
        form::CheckBox& use = dark ? fx.ws.ui.settings.UseDarkframe : fx.ws.ui.settings.UseFlatfield;
        EXPECT_FALSE(use.Checked());
        // Item 0 of the active options belongs to the dark and item 1 to the flat.
        EXPECT_FALSE(fx.ws.ui.main.ActiveOptions.Checked(dark ? 0 : 1));
        EXPECT_FALSE(fx.ws.ui.source.FlatDarkReferenceMenu.Checked());
    }
    // A wide FITS from a stored name is clamped without a message.
    Fixture fx;
    // The dialog refuses this same file in the table above. By stored name it loads, with the
    // width cut to 6216 columns.
    Load_DarkframeFile(fx.ws, fixtures().path("wide.fit"), dfFits);
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(fx.ws.DarkPlanes[0].width(), 6216);
}

TEST(DarkFlatLoad, DialogLoadTicksItsItemsAndRemembersTheType) {
    REQUIRE_FIXTURES();
    Fixture fx;
    // Ticked beforehand, so that the check further down can see the load clear it.
    fx.ws.ui.source.Rawdark.SetChecked(true);
    fx.dialogAnswer(fixtures().path("long.fit"), dfOwnFits);
    LoadDarkframeClick(fx.ws);
    auto& use = fx.ws.ui.settings.UseDarkframe;
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(fx.ws.ui.settings.OpenDialog.Filter,
              "bitmap 24bits (*.bmp)|*.bmp|special orbelune fits|*.fito;|fits|*.fit; *.fits|PNG |*.png");
    EXPECT_EQ(fx.ws.ui.settings.OpenDialog.DefaultExt, "FIT");
    // The caption takes the file name without its directory.
    EXPECT_EQ(use.Caption(), "Use Darkframe:long.fit");
    EXPECT_TRUE(use.Checked());
    EXPECT_TRUE(use.Enabled());
    EXPECT_FALSE(fx.ws.ui.source.Rawdark.Checked());   // the plain dark replaces the raw one
    EXPECT_TRUE(fx.ws.ui.source.Rawdark.Enabled());
    EXPECT_TRUE(fx.ws.ui.main.ActiveOptions.Checked(0));
    EXPECT_TRUE(fx.ws.ui.source.FlatDarkReferenceMenu.Checked());
    EXPECT_EQ(fx.ws.DarkFileType, dfOwnFits);
    // The type is remembered as a short text and not as a number: FTR for dfOwnFits here, BMP
    // after the flat below.
    EXPECT_EQ(fx.ws.SettingsRegistry->ReadString("Files", "LastDarkFlattype", ""), "FTR");
    EXPECT_FALSE(fx.ws.ui.source.Colourstack.Checked());
    // The width tells which dark is loaded: 7 for long.fit, 6 for dark16.png. The checks below
    // rely on that difference.
    EXPECT_EQ(fx.ws.DarkPlanes[1].width(), 7);

    // A flat loaded next leaves the dark alone; a dark loaded after it leaves the gains.
    fx.dialogAnswer(fixtures().path("dark.bmp"), dfBMP);
    FlatfieldbuttonClick(fx.ws);
    EXPECT_EQ(fx.ws.SettingsRegistry->ReadString("Files", "LastDarkFlattype", ""), "BMP");
    EXPECT_EQ(fx.ws.ui.settings.UseFlatfield.Caption(), "Use Flatfield:dark.bmp");
    // A copy taken before the next dark load, to compare with the gains after it.
    const auto gains = fx.ws.FlatGainPlanes;
    EXPECT_EQ(fx.ws.DarkPlanes[1].width(), 7);
    fx.dialogAnswer(fixtures().path("dark16.png"), dfPNG);
    LoadDarkframeClick(fx.ws);
    EXPECT_EQ(fx.ws.DarkPlanes[1].width(), 6);
    // Compares the first 15 gains of each plane, so the flat must have at least 15 pixels.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_TRUE(std::equal(gains[c].data(), gains[c].data() + 15, fx.ws.FlatGainPlanes[c].data()));

    // Cancelling the dialog keeps the dark in use.
    fx.host.cancelFile();
    LoadDarkframeClick(fx.ws);
    EXPECT_TRUE(use.Checked());
    EXPECT_TRUE(use.Enabled());
    EXPECT_TRUE(fx.host.messages.empty());
}

TEST(DarkFlatLoad, ALargeBmpDarkIsTruncatedWithAWarning) {
    TempDir dir;
    Bitmap24 big(7000, 100);
    // Column 6215 is the last one kept and row 99 the last row, so this pixel shows that the cut
    // drops columns on the right and loses no rows. Its channels differ to reveal a swapped order.
    big.setPixel(6215, 99, 3, 2, 1);
    WriteBmpFile(dir / "big.bmp", big);
    Fixture fx;
    fx.dialogAnswer((dir / "big.bmp").string(), dfBMP);
    LoadDarkframeClick(fx.ws);
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.caption, "Frame size error");
    EXPECT_EQ(fx.host.messages[0].request.text, " Warning : darkframe too large , truncated !");
    EXPECT_EQ(fx.ws.DarkPlanes[0].width(), 6216);
    EXPECT_EQ(fx.ws.DarkPlanes[0].height(), 100);
    EXPECT_EQ(fx.ws.DarkPlanes[0](6215, 99), 3 * 128.0f);
    EXPECT_EQ(fx.ws.DarkPlanes[2](6215, 99), 1 * 128.0f);
    // A BMP that is too wide is still put to use after its warning, unlike wide.fit, which the
    // dialog refuses.
    EXPECT_TRUE(fx.ws.ui.settings.UseDarkframe.Checked());

    // A flat with a black pixel says how many pixels it leaves uncorrected.
    Bitmap24 flat = test::GreyBitmap(4, 2, 200);
    // One black pixel among eight brings the mean to 7 * 200 / 8 = 175. The others then get 175 /
    // 200 = 0.875, and the black one keeps 1.
    flat.setPixel(2, 1, 0, 0, 0);
    WriteBmpFile(dir / "flat.bmp", flat);
    Load_FlatfieldFile(fx.ws, (dir / "flat.bmp").string(), dfBMP);
    // Messages pile up in the host, so the warning of the flat is the second entry, after the one
    // for the dark.
    ASSERT_EQ(fx.host.messages.size(), 2u);
    EXPECT_EQ(fx.host.messages[1].request.caption, "Flatfield warning");
    EXPECT_EQ(fx.host.messages[1].request.text, " Flatfield has 1 pixel(s) of 0 or less: they are left uncorrected (gain 1)");
    EXPECT_EQ(fx.ws.FlatGainPlanes[1](2, 1), 1.0f);
    EXPECT_NEAR(fx.ws.FlatGainPlanes[1](0, 0), 175.0 / 200, 1e-6);
}

TEST(DarkFlatUse, TheUseItemsDriveTheActiveOptionsTheSubmenuTickAndTheRawDark) {
    Fixture fx;
    auto& dark = fx.ws.ui.settings.UseDarkframe;
    auto& flat = fx.ws.ui.settings.UseFlatfield;
    auto& menu = fx.ws.ui.source.FlatDarkReferenceMenu;
    // The raw dark is ticked first because the two darks exclude each other: ticking the plain one
    // has to clear it.
    fx.ws.ui.source.Rawdark.SetChecked(true);
    dark.SetChecked(true);
    EXPECT_FALSE(fx.ws.ui.source.Rawdark.Checked());
    EXPECT_TRUE(fx.ws.ui.main.ActiveOptions.Checked(0));
    EXPECT_TRUE(menu.Checked());
    // The flat goes on before the dark goes off, so there is no moment with neither in use. The
    // submenu tick must stay until the last of the two is cleared.
    flat.SetChecked(true);
    dark.SetChecked(false);
    EXPECT_FALSE(fx.ws.ui.main.ActiveOptions.Checked(0));
    EXPECT_TRUE(fx.ws.ui.main.ActiveOptions.Checked(1));
    EXPECT_TRUE(menu.Checked());   // the flat is still in use
    flat.SetChecked(false);
    EXPECT_FALSE(menu.Checked());
}

TEST(DarkFlatCreate, CreateDarkStacksEveryFrameUnshifted) {
    Fixture fx;
    Workspace& ws = fx.ws;
    // The slider maximum is the last frame index, so 4 means five frames, 0 to 4.
    ws.ui.source.PreviewSlider.SetMax(4);
    // Both lists start with two entries, too few for five frames, so the handler has to enlarge
    // them before it fills them.
    ws.reg.FrameRecords.resize(2);
    ws.reg.Ranking.resize(2);
    bool stacked = false;
    // Stands in for the stacking itself, so the checks see the state just as it is handed over.
    // The ASSERT inside leaves the lambda, not the test.
    ws.StackingHook = [&] {
        stacked = true;
        EXPECT_TRUE(ws.PlainStackFlag);
        EXPECT_EQ(ws.ui.stack.StackSlider.Position(), 4);
        ASSERT_GE(ws.reg.Ranking.size(), 5u);
        for (int i = 0; i <= 4; ++i) {
            const TFrameRecord& r = ws.reg.FrameRecords[static_cast<size_t>(i)];
            EXPECT_EQ(r.Blocks[0].Quality, 1.0f);
            EXPECT_EQ(r.Blocks[0].Difference, 1.0f);
            EXPECT_EQ(r.FieldBlock.Difference, 1.0f);
            // The ranking is in frame order, entry i naming frame i, with qualities that rise from
            // 1 to 5.
            EXPECT_EQ(ws.reg.Ranking[static_cast<size_t>(i)].Frame, i);
            EXPECT_EQ(ws.reg.Ranking[static_cast<size_t>(i)].Quality, i + 1.0f);
        }
    };
    ws.ui.source.CreateDarkframe1.SetEnabled(true);   // as an opening leaves it
    ws.ui.source.CreateDarkframe1.Click();
    // Without this flag the test would pass even if the hook were not called, since the checks
    // inside it would not run.
    EXPECT_TRUE(stacked);
    EXPECT_EQ(ws.MaxTabPage, 2);
    EXPECT_EQ(ws.ui.main.Tab_pages.ItemIndex(), 2);
    EXPECT_TRUE(ws.ui.stack.Statisticalstackbutton.Enabled());
}
