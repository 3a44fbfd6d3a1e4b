// The savers of the stack and the processed image: every item written from a small
// synthetic stack passes the independent tools, the 16-bit PNG holds the stack's words,
// and the names, batch lines, settings values and overwrite questions are those the
// user sees.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/core/RegistryFiles.h"
#include "app/core/Savers.h"
#include "app/core/Shutdown.h"
#include "model/Workspace.h"
#include "processing/Final.h"
#include "processing/FinalHandlers.h"
#include "sources/BmpReader.h"
#include "sources/FitsIO.h"
#include "sources/ImageWriters.h"
#include "sources/JpegReader.h"
#include "sources/PngReader.h"
#include "sources/TIFFBMP.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;
namespace fs = std::filesystem;

namespace {

// Width and height differ, so swapped axes show up. The odd width also gives 21-byte rows in a
// 24-bit BMP, which have to be padded to 24.
constexpr int W = 7, H = 5;

// Gives every sample of the stack its own value, so a swapped channel, row or column cannot go
// unnoticed. The smallest is 1 at (0, 0, 0) and the largest 24399 at (6, 4, 2), which leaves room
// in 16 bits for both the words and their complements.
uint16_t word(int x, int y, int c) { return static_cast<uint16_t>(9000 * c + 1000 * x + 37 * y + 1 + 250 * (x == 6)); }

// A 7 x 5 colour stack as the stacking run leaves it: planes, the 48-bit image, the
// bitmap, and the processed image beside it.
void fillSyntheticStack(Workspace& ws) {
    ws.src.ImageWidth = W;
    ws.src.ImageHeight = H;
    // The stack and the processed image are filled side by side with different content. A saver
    // that takes the wrong one of the two therefore writes wrong samples, which the read-back
    // tests notice.
    ws.StackImage48.SetSize(W, H);
    ws.ProcessedImage48.SetSize(W, H);
    ws.Stack_Image.Picture.setSize(W, H);
    ws.Process_Image.Picture.setSize(W, H);
    for (int c = 0; c < 3; ++c) ws.StackPlanes[static_cast<size_t>(c)].setSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            for (int c = 0; c < 3; ++c) {
                ws.StackImage48.Word(x, y, c) = word(x, y, c);
                ws.ProcessedImage48.Word(x, y, c) = static_cast<uint16_t>(65535 - word(x, y, c));
                // The planes hold the same sample on a 0 to 255 scale with a fraction. Dividing by
                // 256 is exact in a float for 16-bit values, so no precision is lost here.
                ws.StackPlanes[static_cast<size_t>(c)](x, y) = word(x, y, c) / 256.0f;
            }
            ws.Stack_Image.Picture.setPixel(x, y, word(x, y, 0) >> 8, word(x, y, 1) >> 8, word(x, y, 2) >> 8);
            // Green and blue are fixed at 100 and 30 and do not follow the processed words beside
            // them, whose high green byte is about 220 at the first pixel. This lets a test tell
            // whether a saver read the bitmap or the 48-bit image.
            ws.Process_Image.Picture.setPixel(x, y, 255 - (word(x, y, 0) >> 8), 100, 30);
        }
    // With this flag set the processed save goes straight to its dialog. Cleared, it first puts
    // the DO ALL question, which would add a message to every test here that counts them.
    ws.wavelet.DoAllDone = true;
    ws.ui.source.Colourprocess2.SetChecked(true);
}

// A workspace with the synthetic stack and its own temporary folder, which is both the folder
// selected in the list and the current one. Names without a folder, as in batch runs, therefore
// also land in the temporary folder. The tests build a new one per case, so settings, messages and
// files of one case do not reach the next.
struct Fixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    Fixture() {
        fillSyntheticStack(ws);
        ws.ui.settings.DirectoryListBox1.SetText(dir.path().string());
        ws.currentDir = dir.path();
    }
    // The default "unset" lets a test tell a setting that was not written from one written with
    // some value, which the cancel tests depend on.
    std::string files(const std::string& key) { return ws.SettingsRegistry->ReadString(FilesSection, key, "unset"); }
    std::string lastBatchLine() const {
        const auto& lines = ws.ui.main.BatchMemo.Lines();
        return lines.empty() ? "" : lines.back();
    }
    // Picks the file type by its item number, counted from 1 in the dialog's filter, and queues
    // the file name before the save starts. The answer has to be waiting because the save asks for
    // it while it runs.
    void saveStack(int item, const std::string& name) {
        ws.ui.settings.StackSaveDialog.FilterIndex = item;
        host.answerFile((dir / name).string());
        SaveStackImage(ws);
    }
    void saveWavelet(int item, const std::string& name) {
        ws.ui.settings.WaveletSave.FilterIndex = item;
        host.answerFile((dir / name).string());
        SaveWaveletImage(ws);
    }
};

// What each independent tool says of a file, or "" when the tool is missing.
struct ToolCheck {
    const char* tool;
    std::string command;     // the file's name follows
    std::vector<std::string> expected;   // fragments of the output
};

// Maps an extension to a command line tool and to the text its output must contain. Whatever is
// not BMP, JPEG, TIFF or PNG falls through to the FITS checker, so a new format needs its own line
// above the last return.
ToolCheck checkFor(const std::string& ext) {
    if (ext == ".bmp") return {"identify", "identify -format '%m %w %h' ", {"BMP"}};
    if (ext == ".jpg") return {"djpeg", "djpeg -verbose -verbose -outfile /dev/null ", {"JFIF"}};
    if (ext == ".tif") return {"tiffinfo", "tiffinfo ", {"Bits/Sample: 16", "Samples/Pixel: 3", "Image Width: 7"}};
    if (ext == ".png") return {"pngcheck", "pngcheck -vt ", {"48-bit RGB", "keyword: Software", "OrbeLune File Version:", "No errors"}};
    return {"fitsverify", "fitsverify ", {"0 error(s)"}};
}

void expectToolsPass(const fs::path& file, const std::string& label) {
    // The writers' own layouts: one strip after the 182-byte header; FITS in 2880-byte blocks.
    if (file.extension() == ".tif") {
        // For the 7 x 5 image this is 182 + 7 * 5 * 6 = 392 bytes, with three 16-bit samples per
        // pixel. The sum uses W and H, so this helper suits only TIFF files of the fixture's size.
        EXPECT_EQ(fs::file_size(file), 182u + W * H * 6) << label;
    }
    if (file.extension() == ".fit" || file.extension() == ".fito") {
        EXPECT_EQ(fs::file_size(file) % 2880, 0u) << label;
    }
    if (file.extension() == ".fit") {
        // The script prints "skip" and exits with 0 when astropy is not installed, so a missing
        // package is reported and does not fail the test. The expected shape is (5, 7) because
        // numpy gives rows before columns.
        const auto r = runPython("import sys\ntry:\n    from astropy.io import fits\nexcept ImportError:\n    print('skip')\n"
                                 "    sys.exit(0)\nh = fits.open(sys.argv[1])[0]\nprint(h.data.shape, h.header.get('BZERO'))\n",
                                 {file.string()});
        if (r.output.find("skip") == std::string::npos) EXPECT_NE(r.output.find("(5, 7)"), std::string::npos) << label << r.output;
        else std::cout << "astropy missing, not checked: " << file.filename() << "\n";
    }
    // The .fito extension is checked with the same tool as .fit, but it does not pass through the
    // astropy reading above.
    const ToolCheck t = checkFor(file.extension() == ".fito" ? ".fit" : file.extension().string());
    if (!toolAvailable(t.tool)) {
        std::cout << "independent tool missing, not checked: " << t.tool << "\n";
        return;
    }
    const auto r = runCommand(t.command + shellQuote(file.string()), true);
    // The exit status alone is not enough: the expected fragments also show that the tool
    // recognised the format and, for TIFF and PNG, the sample depth.
    EXPECT_EQ(r.status, 0) << label << "\n" << r.output;
    for (const std::string& e : t.expected) EXPECT_NE(r.output.find(e), std::string::npos) << label << ": " << e << "\n" << r.output;
}

// Decodes a PNG after checking its raw header. Bytes 24 and 25 follow the 8-byte signature, the
// chunk length and type of 4 bytes each, and a width and height of 4 bytes each. The fatal gtest
// checks cannot be used in a function that returns a value, so the size is tested again with an if
// before the bytes are read.
PngImage readPng(const fs::path& file) {
    const auto bytes = readFile(file);
    // The header: 16 bits per sample, colour type 2 (RGB).
    EXPECT_GT(bytes.size(), 26u);
    if (bytes.size() > 26) {
        EXPECT_EQ(bytes[24], 16);
        EXPECT_EQ(bytes[25], 2);
    }
    return DecodePng(bytes.data(), bytes.size());
}

// The bitmap stores its pixels as blue, green, red; this returns them as red, green, blue.
std::array<int, 3> Rgb3(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return {p[2], p[1], p[0]};
}

void moonOf2010(Workspace& ws) {
    ws.ui.source.Objectnameedit.SetText("Moon");
    ws.ui.source.Datetimeedit.SetText("2010-04-05");
}

}  // namespace

TEST(SaveStack, EveryItemWritesItsFileSettingAndBatchLine) {
    struct Case {
        int item;
        const char* typed;
        std::vector<std::string> written;
        const char* type;
        const char* batch;
    };
    // The item decides the extension, whatever was typed: "moon.png" under item 1 becomes
    // moon.bmp, and "moon.xyz" under item 4 becomes moon.fit. Items 3, 4, 5 and 8 are all FITS and
    // share the setting "FIT", though item 5 writes .fito.
    const Case cases[] = {
        {1, "moon.png", {"moon.bmp"}, "BMP", "moon.bmp"},
        {2, "moon", {"moon.jpg"}, "JPG", "moon.jpg"},
        {3, "moon.fit", {"moon.fit"}, "FIT", "moon.fit"},
        {4, "moon.xyz", {"moon.fit"}, "FIT", "moon.fit"},
        {5, "moon.fito", {"moon.fito"}, "FIT", "moon.fito"},
        {6, "moon.bmp", {"moon.tif"}, "TIF", "moon.tif"},
        {7, "moon.bmp", {"moon.png"}, "PNG", "moon.png"},
        {8, "moon.fit", {"moon.fit"}, "FIT", "moon.fit"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string label = "item " + std::to_string(c.item);
        f.saveStack(c.item, c.typed);
        for (const std::string& name : c.written) {
            ASSERT_TRUE(fs::exists(f.dir / name)) << label << " " << name;
            expectToolsPass(f.dir / name, label);
        }
        EXPECT_EQ(f.files("LastStacksavetype"), c.type) << label;
        EXPECT_EQ(f.files("SaveDir"), f.dir.path().string()) << label;
        EXPECT_EQ(f.lastBatchLine(), std::string("SAVESTACK ") + c.batch) << label;
        EXPECT_TRUE(f.ws.ResultSaved) << label;
        // The text after << is evaluated only when the check fails, so messages[0] is read only
        // when there is a message.
        EXPECT_TRUE(f.host.messages.empty()) << label << ": " << f.host.messages[0].request.text;
        EXPECT_EQ(f.host.fileDialogsShown.size(), 1u) << label;
    }
}

TEST(SaveStack, FilesHoldTheStack) {
    Fixture f;
    f.saveStack(1, "s");
    Bitmap24 bmp;
    ReadBmpFile(f.dir / "s.bmp", bmp);
    EXPECT_EQ(bmp, f.ws.Stack_Image.Picture);

    // The three saves use one base name, but the items give it different extensions, so no
    // overwrite question gets in between.
    f.saveStack(6, "s");
    TTIFFBitMap tif;
    uint16_t maxWord = 0;
    LoadFromFile(tif, (f.dir / "s.tif").string(), maxWord);
    ASSERT_EQ(tif.Width(), W);
    ASSERT_EQ(tif.Height(), H);
    // The comparison walks W * H * 3 words by pointer, which is why the size checks above must be
    // fatal: a smaller picture would be read past its end.
    EXPECT_TRUE(std::equal(tif.Pixels(), tif.Pixels() + W * H * 3, f.ws.StackImage48.Pixels()));

    f.saveStack(2, "s");
    if (toolAvailable("identify")) {
        const auto r = runCommand("identify -format '%w %h %Q' " + shellQuote((f.dir / "s.jpg").string()));
        // JPEG is lossy, so the pixels are not compared; only the size and the quality of 75 are
        // checked.
        EXPECT_EQ(r.output, "7 5 75");
    }
}

TEST(SavePng, SamplesAreTheWordsOfTheStackOrTheGreenWordWhenMono) {
    for (const bool colour : {true, false}) {
        Fixture f;
        f.ws.ui.source.Colourprocess2.SetChecked(colour);
        f.saveStack(7, "p.png");
        const PngImage png = readPng(f.dir / "p.png");
        // These checks are fatal because the loops below read words by position and rely on a
        // 16-bit image of the full size.
        ASSERT_TRUE(png.sixteenBit);
        ASSERT_EQ(png.fileSize.Width, W);
        ASSERT_EQ(png.fileSize.Height, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(png.words.Word(x, y, c), word(x, y, colour ? c : 1)) << colour << " " << x << "," << y;

        // Pillow reads 48-bit RGB as its high bytes: an independent reading of the layout.
        const auto r = runPython("import sys\ntry:\n    from PIL import Image\nexcept ImportError:\n    print('skip')\n"
                                 "    sys.exit(0)\nim = Image.open(sys.argv[1])\nprint(im.mode, *im.size)\n"
                                 "print(' '.join('%d,%d,%d' % p for p in im.convert('RGB').getdata()))\n",
                                 {(f.dir / "p.png").string()});
        // A missing Pillow ends only this check. The loop goes on, so the mono pass still gets its
        // own word-for-word comparison.
        if (r.output.find("skip") != std::string::npos) {
            std::cout << "Pillow missing, not checked\n";
            continue;
        }
        std::string expected = "RGB 7 5\n";
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Without colour all three channels carry green. The first pixel has the words 1,
                // 9001 and 18001, so the expected text is "0,35,70" in colour and "35,35,35" in
                // mono.
                const int c0 = colour ? 0 : 1, c2 = colour ? 2 : 1;
                expected += std::to_string(word(x, y, c0) >> 8) + "," + std::to_string(word(x, y, 1) >> 8) + "," +
                            std::to_string(word(x, y, c2) >> 8) + (y == H - 1 && x == W - 1 ? "\n" : " ");
            }
        EXPECT_EQ(r.output, expected) << colour;
    }
}

TEST(SavePng, RegionIsOrderedClampedAndAnEmptyOneIsRefused) {
    struct Case {
        TStackRect rect;
        int left, top, width, height;   // width 0: refused
    };
    // Right and bottom are not part of the region: columns 1 to 4 give a width of 3. For the third
    // row, -5 to 30 is cut to 0 to 7, and 2 to 40 is cut to 2 to 5, which leaves 3 rows.
    const Case cases[] = {
        {{1, 1, 4, 3}, 1, 1, 3, 2},
        {{4, 3, 1, 1}, 1, 1, 3, 2},       // drawn from the bottom right
        {{-5, 2, 30, 40}, 0, 2, 7, 3},    // past the picture
        {{3, 2, 3, 4}, 0, 0, 0, 0},       // no columns
    };
    for (const Case& c : cases) {
        Fixture f;
        // The rectangle is set together with the selecting flag, which is off in the other tests;
        // those save the full picture.
        f.ws.browse.ROISelecting = true;
        f.ws.stack.ROIRect = c.rect;
        const bool saved = Save16bitPNG(f.ws, (f.dir / "r.png").string(), f.ws.Stack_Image.Picture, 0);
        EXPECT_EQ(saved, c.width > 0);
        if (!c.width) {
            // A refusal has to come before the file is created; otherwise an empty or partial PNG
            // would stay in the folder.
            EXPECT_FALSE(fs::exists(f.dir / "r.png"));
            ASSERT_EQ(f.host.messages.size(), 1u);
            EXPECT_EQ(f.host.messages[0].request.caption, "PNG not saved");
            continue;
        }
        const PngImage png = readPng(f.dir / "r.png");
        ASSERT_EQ(png.fileSize.Width, c.width);
        ASSERT_EQ(png.fileSize.Height, c.height);
        // The region's own corner is added back to find the source sample, so a crop of the right
        // size taken from the wrong place still fails.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(png.words.Word(x, y, 0), word(x + c.left, y + c.top, 0));
    }
    // Kind 2: the bitmap's bytes x 256.
    Fixture f;
    // The bare name resolves against the workspace's current folder, which is why the file is then
    // found in the temporary one.
    ASSERT_TRUE(Save16bitPNG(f.ws, "k2.png", f.ws.Process_Image.Picture, 2));
    const PngImage png = readPng(f.dir / "k2.png");
    // The result is 25600, from the bitmap's fixed green of 100. The 48-bit image beside it would
    // give a value above 50000 here, so this proves which of the two was read.
    EXPECT_EQ(png.words.Word(3, 2, 1), 100 * 256);
    EXPECT_EQ(png.words.Word(3, 2, 2), 30 * 256);
}

TEST(SaveWavelet, EveryItemWritesItsFileSettingAndBatchLine) {
    struct Case {
        int item;
        const char* typed;
        const char* written;
        const char* type;
    };
    // As for the stack, the item forces the extension. A name that is empty or consists only of an
    // extension becomes "default", so ".bmp" under item 1 gives default.bmp.
    const Case cases[] = {
        {1, "proc.bmp", "proc.bmp", "BMP"}, {2, "proc.bmp", "proc.jpg", "JPG"}, {3, "proc", "proc.fit", "FIT"},
        {4, "proc.fit", "proc.tif", "TIF"}, {5, "proc", "proc.png", "PNG"},     {1, ".bmp", "default.bmp", "BMP"},
        {5, "", "default.png", "PNG"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string label = std::to_string(c.item) + " " + c.typed;
        f.saveWavelet(c.item, c.typed);
        ASSERT_TRUE(fs::exists(f.dir / c.written)) << label;
        expectToolsPass(f.dir / c.written, label);
        EXPECT_EQ(f.files("lastwaveletsavetype"), c.type) << label;
        EXPECT_EQ(f.lastBatchLine(), std::string("SAVEWAVELET ") + c.written) << label;
        EXPECT_TRUE(f.ws.ResultSaved) << label;
    }
    // The 16-bit items hold the processed image.
    Fixture f;
    f.saveWavelet(5, "w");
    const PngImage png = readPng(f.dir / "w.png");
    // The expected word is 65535 - 24399 = 41136. The stack itself holds 24399 at this place, so a
    // save of the unprocessed image would fail.
    EXPECT_EQ(png.words.Word(6, 4, 2), 65535 - word(6, 4, 2));
}

TEST(SaveWavelet, StampAddsAStripWithFourLinesAndJpegCountsOneHigher) {
    Fixture f;
    f.ws.ui.info.StampImage.SetChecked(true);
    f.ws.ui.source.Objectnameedit.SetText("Moon");
    f.ws.ui.source.Datetimeedit.SetText("2010");
    // A picture wide enough for the lines.
    f.ws.Process_Image.Picture.setSize(200, 10);
    // The 48-bit image is resized along with the picture, so the two stay the same size for the
    // save.
    f.ws.ProcessedImage48.SetSize(200, 10);
    f.saveWavelet(1, "stamp.bmp");
    Bitmap24 bmp;
    ReadBmpFile(f.dir / "stamp.bmp", bmp);
    ASSERT_EQ(bmp.width(), 200);
    // The strip adds 100 rows to the picture's 10. Its four text lines start 20 rows apart.
    ASSERT_EQ(bmp.height(), 110);
    // Each line's band holds dark text on the light strip; the bands between stay light.
    const auto darkIn = [&](int y0, int y1) {
        int dark = 0;
        // Counts pixels whose green byte is below 128 in the rows from y0 up to, but not
        // including, y1.
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < bmp.width(); ++x) dark += bmp.pixel(x, y)[1] < 128;
        return dark;
    };
    // The bands start at rows 15, 35, 55 and 75 and are 12 rows high. The two checks after this
    // one cover the rows above the first line and those from 95 to the bottom, so shifted text is
    // noticed as well.
    for (int line = 0; line < 4; ++line) EXPECT_GT(darkIn(15 + 20 * line, 15 + 20 * line + 12), 10) << line;
    EXPECT_EQ(darkIn(10, 15), 0);
    EXPECT_EQ(darkIn(15 + 80, 110), 0);

    // The JPEG's second line shows the position + 1: it is nearer to the BMP of the next
    // position than to the BMP of its own.
    f.ws.ui.stack.StackSlider.SetRange(0, 20);
    // The JPEG and the first BMP are saved at position 3, the second BMP at position 4. The names
    // differ, so no save has to ask about overwriting.
    f.ws.ui.stack.StackSlider.SetPosition(3);
    f.saveWavelet(2, "stamp");
    f.saveWavelet(1, "same.bmp");
    f.ws.ui.stack.StackSlider.SetPosition(4);
    f.saveWavelet(1, "next.bmp");
    Bitmap24 jpg, same, next;
    const auto bytes = readFile(f.dir / "stamp.jpg");
    DecodeJpeg(bytes.data(), bytes.size(), jpg);
    ReadBmpFile(f.dir / "same.bmp", same);
    ReadBmpFile(f.dir / "next.bmp", next);
    ASSERT_EQ(jpg.height(), 110);
    // Sums the green differences over rows 35 to 46, the band of the second line, in the first 60
    // columns. A JPEG does not reproduce the pixels exactly, so the test asks which BMP is nearer
    // instead of asking for equality.
    const auto distance = [&](const Bitmap24& b) {
        long d = 0;
        for (int y = 35; y < 47; ++y)
            for (int x = 0; x < 60; ++x) d += std::abs(jpg.pixel(x, y)[1] - b.pixel(x, y)[1]);
        return d;
    };
    // If the two BMPs were equal, the comparison of distances below would say nothing about the
    // number shown.
    EXPECT_FALSE(same == next);
    EXPECT_LT(distance(next), distance(same));
}

TEST(SaveStack, NothingToSaveIsToldAndNothingWritten) {
    ScriptedHost host;
    // This workspace gets no stack at all. Both savers must notice that before they open a dialog,
    // so no file answer is queued here.
    Workspace ws(host);
    SaveStackImage(ws);
    SaveWaveletImage(ws);
    ASSERT_GE(host.messages.size(), 2u);
    EXPECT_EQ(host.messages.back().request.text, "There is no image to save");
    EXPECT_TRUE(host.fileDialogsShown.empty());
    EXPECT_FALSE(ws.ResultSaved);
}

TEST(SaveWavelet, AsksForDoAllFirst) {
    // Both answers end in a written file: the question decides about the processing beforehand,
    // not about the save.
    for (const int answer : {mrYes, mrNo}) {
        Fixture f;
        f.ws.wavelet.DoAllDone = false;
        f.host.answer(answer);
        f.saveWavelet(4, "x");
        ASSERT_GE(f.host.messages.size(), 1u);
        EXPECT_EQ(f.host.messages[0].request.caption, "Image not fully processed");
        EXPECT_EQ(f.host.messages[0].request.text, "You have NOT used the DO ALL function, perform this now ?");
        EXPECT_TRUE(fs::exists(f.dir / "x.tif"));
    }
}

TEST(SaveOverwrite, YesReplacesNoKeepsAndOnlyAWrittenFileCountsAsSaved) {
    struct Case {
        bool stack, batch;
        int answer;        // 0: no question expected
        bool replaced;
    };
    // In a batch run the stack save still asks before it overwrites, while the processed save
    // replaces the file without a question. That is why its row expects no message.
    const Case cases[] = {
        {true, false, mrYes, true}, {true, false, mrNo, false},  {true, true, mrNo, false},
        {false, false, mrYes, true}, {false, false, mrNo, false}, {false, true, 0, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string label = std::string(c.stack ? "stack" : "wavelet") + (c.batch ? " batch " : " ") +
                                  std::to_string(c.answer);
        // Three bytes are shorter than any real TIFF, so a size above 3 later means that the file
        // was replaced.
        writeFile(f.dir / "old.tif", {'o', 'l', 'd'});
        auto& dialog = c.stack ? f.ws.ui.settings.StackSaveDialog : f.ws.ui.settings.WaveletSave;
        // The TIFF item has a different number in the two dialogs: 6 for the stack and 4 for the
        // processed image.
        dialog.FilterIndex = c.stack ? 6 : 4;
        f.ws.BatchModeFlag = c.batch;
        if (c.batch) dialog.FileName = "old.tif";   // a batch run names the file relative to the current folder
        else f.host.answerFile((f.dir / "old.tif").string());
        // An answer is queued only where a question is expected. Both kinds of answer have to be
        // in place before the save, which runs through to its end in one call.
        if (c.answer) f.host.answer(c.answer);
        c.stack ? SaveStackImage(f.ws) : SaveWaveletImage(f.ws);
        if (c.answer) {
            ASSERT_EQ(f.host.messages.size(), 1u) << label;
            EXPECT_EQ(f.host.messages[0].request.caption, "File exists") << label;
            EXPECT_EQ(f.host.messages[0].request.text, " Overwrite existing file ?") << label;
            EXPECT_EQ(f.host.messages[0].request.buttons, mbYesNo) << label;
        } else {
            EXPECT_TRUE(f.host.messages.empty()) << label;
        }
        EXPECT_EQ(fs::file_size(f.dir / "old.tif") > 3, c.replaced) << label;
        EXPECT_EQ(f.ws.ResultSaved, c.replaced) << label;
        // The dialog must appear exactly when the run is not a batch.
        EXPECT_TRUE(f.host.fileDialogsShown.empty() == c.batch) << label;
        // The batch line is written also when the write was declined.
        EXPECT_EQ(f.lastBatchLine(), std::string(c.stack ? "SAVESTACK " : "SAVEWAVELET ") + "old.tif") << label;
    }
}

TEST(SaveOverwrite, CancelAndFailedWritesDoNotCountAsSaved) {
    Fixture f;
    f.ws.ui.settings.StackSaveDialog.FilterIndex = 6;
    f.host.cancelFile();
    SaveStackImage(f.ws);
    EXPECT_FALSE(f.ws.ResultSaved);
    // A cancelled dialog ends the save early: no batch line, no folder setting and no saved mark.
    EXPECT_TRUE(f.ws.ui.main.BatchMemo.Lines().empty());
    EXPECT_EQ(f.files("SaveDir"), "unset");

    // A folder in the file's place: the write fails and says so.
    fs::create_directory(f.dir / "busy.tif");
    // The folder counts as an existing file, so the overwrite question comes first and needs a Yes
    // before the write is tried. This explains the two messages: the question, then the error.
    f.host.answer(mrYes);
    f.saveStack(6, "busy.bmp");
    EXPECT_FALSE(f.ws.ResultSaved);
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[1].request.caption, "Error");
    fs::create_directory(f.dir / "busy.png");
    f.host.answer(mrYes);
    f.saveWavelet(5, "busy");
    EXPECT_FALSE(f.ws.ResultSaved);
}

TEST(SaveFolder, SubFoldersAreCreatedAndTheDialogStartsThere) {
    Fixture f;
    auto& info = f.ws.ui.info;
    // The name field starts disabled. It follows the check box only once ConnectSaveHandlers has
    // run, so the handlers must be connected before the box is changed.
    EXPECT_FALSE(info.Subdirname.Enabled());
    ConnectSaveHandlers(f.ws);
    info.Savesubcontrol.SetChecked(true);
    EXPECT_TRUE(info.Subdirname.Enabled());
    info.Subdirname.SetText("2010/moon");
    f.ws.ui.settings.StackSaveDialog.FilterIndex = 1;
    f.ws.ui.source.Objectnameedit.SetText("Luna");
    const fs::path sub = f.dir / "2010" / "moon";
    // The chosen path lies in folders that do not exist yet. The save can only succeed if it
    // creates both levels, 2010 and moon, before it writes.
    f.host.answerFile((sub / "luna.bmp").string());
    SaveStackImage(f.ws);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_TRUE(fs::exists(sub / "luna.bmp"));
    EXPECT_EQ(f.ws.ui.settings.StackSaveDialog.InitialDir, sub.string());
    EXPECT_EQ(f.files("SaveDir"), sub.string());
    info.Savesubcontrol.SetChecked(false);
    EXPECT_FALSE(info.Subdirname.Enabled());
}

TEST(SaveFolder, TheDialogIsOfferedTheObjectNameOrTheResultName) {
    Fixture f;
    ConnectSaveHandlers(f.ws);
    f.ws.ui.source.Objectnameedit.SetText("Moon");
    f.ws.ui.source.Datetimeedit.SetText("2010-04-05");
    // Cancelling is enough here: the proposed name and the filter are set before the dialog
    // answers, and they can be read from it afterwards.
    f.host.cancelFile();
    SaveStackImage(f.ws);
    EXPECT_EQ(f.ws.ui.settings.StackSaveDialog.FileName, "Moon");
    EXPECT_EQ(f.ws.ui.settings.StackSaveDialog.Filter,
              "BMP (RGB)|*.BMP|JPEG (RGB)|*.JPG|FIT (16-bit)|*.FIT|FIT (32-bit)|*.FIT|Special Orbelune Fits|*.FITO|"
              "TIFF (16 bit RGB)|*.tif|PNG  (16 bit RGB)|*.png|FIT (32 bit Float)|*.fit");
    // With this box ticked the dialog is offered the composed result name in place of the bare
    // object name.
    f.ws.ui.info.ActiveImageinfo.SetChecked(true);
    f.host.cancelFile();
    SaveWaveletImage(f.ws);
    EXPECT_EQ(f.ws.ui.settings.WaveletSave.FileName, "Moon_2010-04-05");
    EXPECT_EQ(f.ws.ui.settings.WaveletSave.Filter,
              "BMP (8BIT*RGB)|*.bmp|JPEG(8BIT*RGB)|*.JPG|FIT (16BIT) RGB separate |*.FIT|TIFF(16BIT *RGB)|*.TIF|"
              "PNG (16BIT*RGB)|*.PNG");
    EXPECT_EQ(f.ws.ui.info.Memo3.Lines(), std::vector<std::string>{"Moon_2010-04-05"});
}

TEST(SaveCaption, NamesTheSourceAgainAfterASave) {
    struct Case {
        void (*set)(SourceState&);
        bool stack;
        const char* caption;
    };
    const Case cases[] = {
        {[](SourceState& s) { s.IndexedSource = true; }, true, "Orbelune processing BMPs: /frames/a.bmp"},
        {[](SourceState& s) { s.IndexedSource = true; s.SourceIsFIT = true; }, false, "Orbelune processing FITs: /frames/a.bmp"},
        {[](SourceState& s) { s.IndexedSource = true; s.SourceIsSER = true; s.SerFileName = "m.ser"; }, true,
         "Orbelune processing SER: m.ser0"},
        {[](SourceState& s) { s.IndexedSource = true; s.SourceIsSER = true; s.SerFileName = "m.ser"; }, false,
         "Orbelune processing SER: m.ser 0"},
        {[](SourceState& s) { s.IndexedSource = true; s.SourceKind = skVideo; s.AviFileName = "m.mpg"; }, false,
         "Orbelune processing m.mpg frame 0"},
        {[](SourceState& s) { s.IndexedSource = false; s.SourceKind = skVideo; s.AviFileName = "m.avi"; }, true,
         "Orbelune processing AVI: m.avi"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The caption joins this folder and the file name as they are, so the folder has to end
        // with its slash.
        f.ws.browse.SequenceDir = "/frames/";
        f.ws.src.FileList[0] = "a.bmp";
        c.set(f.ws.src);
        // The caption is set again even when the save is cancelled, so no file needs to be written
        // in these cases.
        f.host.cancelFile();
        c.stack ? SaveStackImage(f.ws) : SaveWaveletImage(f.ws);
        ASSERT_FALSE(f.host.captions.empty()) << c.caption;
        EXPECT_EQ(f.host.captions.back(), c.caption);
    }
}

TEST(SchemeFileTag, PartsComeInTableOrder) {
    struct Case {
        void (*set)(Workspace&);
        const char* name;
    };
    // The cases set plain control values on a workspace that was not assembled, so the expected
    // names rest on these settings and the controls' defaults.
    const Case cases[] = {
        {[](Workspace& ws) {
             moonOf2010(ws);
             ws.ui.stack.StackSlider.SetRange(0, 500);
             // The slider counts from 0 and the name from 1: position 199 appears as ST200. The
             // range is widened first so that 199 lies inside it.
             ws.ui.stack.StackSlider.SetPosition(199);
             ws.ui.info.Showstacksize.SetChecked(true);
         },
         "Moon_2010-04-05_ST200"},
        {[](Workspace& ws) {
             moonOf2010(ws);
             auto& s = ws.ui.settings;
             ws.ui.info.Showwaveletvalues.SetChecked(true);
             // A shown layer puts its slider position in the name and a hidden one an X. With
             // layers 2, 4 and 5 hidden this gives 30_X_12_X_X_5.
             s.Layer1Slider.SetPosition(30);
             s.Layer3slider.SetPosition(12);
             s.Layer6slider.SetPosition(5);
             for (form::CheckBox* b : {&s.Showlayer2, &s.Showlayer4, &s.Showlayer5}) b->SetChecked(false);
         },
         "Moon_2010-04-05_WV30_X_12_X_X_5"},
        {[](Workspace& ws) {
             moonOf2010(ws);
             auto& s = ws.ui.settings;
             ws.ui.info.Showwaveletvalues.SetChecked(true);
             ws.ui.info.ShowWaveletscheme.SetChecked(true);
             ws.ui.wavelet.ConvolveMethod.SetItemIndex(1);
             // The value appears in hundredths, so 1.25 becomes 125. The multiplicant of 2.5 below
             // loses its fraction and appears as 2.
             ws.ui.wavelet.Gausslayer1.SetValue(1.25);
             ws.ui.wavelet.Waveletscheme.SetItemIndex(1);
             s.LevelStep.SetValue(3);
             s.Multiplicant.SetValue(2.5);
             s.ShowLayer1.SetChecked(false);
             s.Showlayer6.SetChecked(false);
         },
         "Moon_2010-04-05_WSL3_2G_WVX125_10_10_10_10_X"},
        {[](Workspace& ws) {
             // The boxes are ticked in another order than the parts appear in: the scheme is set
             // after contrast and gamma but comes first in the name. Values are scaled or cut on
             // the way: contrast 375 appears as 150, brightness -10 as -2, gamma 1.5 as 150, and
             // the stretch limits 12.5 and 200.4 as 12 and 200.
             moonOf2010(ws);
             auto& s = ws.ui.settings;
             auto& i = ws.ui.info;
             i.Showcontrastbrightness.SetChecked(true);
             i.Showgamma.SetChecked(true);
             i.ShowMaskInfo.SetChecked(true);
             i.ShowWaveletscheme.SetChecked(true);
             ws.ui.wavelet.Waveletscheme.SetItemIndex(0);
             s.ContrastSlider.SetPosition(375);
             s.Brightnessslider.SetPosition(-10);
             s.Gamma1spin.SetValue(1.5);
             ws.ui.wavelet.Histogramspeedbutton.SetChecked(true);
             ws.work.StretchMin = 12.5;
             ws.work.StretchMax = 200.4;
             ws.ui.wavelet.LRGBMixing.SetChecked(true);
             ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(2);
             ws.ui.wavelet.CreateMask.SetChecked(true);
             i.Mask_mode.SetItemIndex(1);
         },
         "Moon_2010-04-05_WSD_CB150_-2_GA150_HI12_200_LMIX_R299G587B114_DRZ50_200_Mask_Gr-L0H255F5"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        Workspace ws(host);
        c.set(ws);
        EXPECT_EQ(ComposeSchemeFileTag(ws), c.name);
    }
}

TEST(CloseQuery, YesSavesTheProcessedImageAndCloses) {
    for (const bool chooseFile : {true, false}) {
        TempDir work, config;
        App app(work.path(), config.path());
        Workspace& ws = *app.ws;
        fillSyntheticStack(ws);
        ws.MaxTabPage = 3;
        ws.ui.settings.WaveletSave.FilterIndex = 4;
        // The first answer is for the closing question, the second for the save dialog that a Yes
        // opens.
        app.host.answer(mrYes);
        if (chooseFile) app.host.answerFile((work / "closing.tif").string());
        else app.host.cancelFile();
        // Closing depends on the save that follows the Yes: a cancelled dialog also cancels the
        // closing, so the unsaved result stays open.
        EXPECT_EQ(FormCloseQuery(*app.mf), chooseFile);
        EXPECT_EQ(fs::exists(work / "closing.tif"), chooseFile);
        EXPECT_EQ(ws.ResultSaved, chooseFile);
    }
}

namespace {

// The final page over the fixture's processed image: turned, recoloured, mirrored, built.
void showFinal(Workspace& ws, double angle, bool flipX, bool flipY) {
    // The controls are set first, and the last call then builds the picture from them. The final
    // savers and the copy work on that state, so this has to run before either of them.
    auto& f = ws.ui.final;
    f.RxSpinEdit4.SetValue(angle);
    f.HueSlider.SetPosition(25);
    f.SaturationSlider.SetPosition(-15);
    f.Lightnessslider.SetPosition(20);
    f.FlipX.SetChecked(flipX);
    f.FlipY.SetChecked(flipY);
    Update_FinalBitmap(ws);
}

// Saves through a saver's dialog: the item picked, the name answered.
void saveThrough(Fixture& f, form::FileDialog& dialog, void (*saver)(Workspace&), int item, const std::string& name) {
    // Shared by the final and the resized saves, which differ only in their dialog and their saver
    // function. The item and the answer must be in place before the saver is called.
    dialog.FilterIndex = item;
    f.host.answerFile((f.dir / name).string());
    saver(f.ws);
}

void saveFinal(Fixture& f, int item, const std::string& name) {
    // The final save has no dialog of its own: it borrows that of the processed image, so an item
    // number means the same format in both.
    saveThrough(f, f.ws.ui.settings.WaveletSave, savefinalbuttonClick, item, name);
}

TTIFFBitMap readTiff(const fs::path& file) {
    TTIFFBitMap t;
    // The loader also reports a word through this argument; the tests here have no use for it.
    uint16_t maxWord = 0;
    LoadFromFile(t, file.string(), maxWord);
    return t;
}

}  // namespace

// Every item of the final saver writes its file from a small synthetic stack, and the
// files pass the independent tools; the dialog is the wavelet save's with no name offered,
// there is no batch line and no type setting, "SaveDir" is written, and a FITS, TIFF or PNG
// stack item is taken back to BMP.
TEST(SaveFinal, EveryItemWritesItsFileAndPassesTheTools) {
    struct Case {
        int item;
        const char* typed;
        const char* written;
    };
    // The naming rules are those of the processed save: the item forces the extension, and an
    // empty name or a bare extension becomes "default".
    const Case cases[] = {{1, "fin.png", "fin.bmp"}, {2, "fin", "fin.jpg"}, {3, "fin.bmp", "fin.fit"},
                          {4, "fin", "fin.tif"},     {5, "fin.tif", "fin.png"}, {4, ".tif", "default.tif"},
                          {1, "", "default.bmp"}};
    for (const Case& c : cases) {
        Fixture f;
        const std::string label = std::to_string(c.item) + " " + c.typed;
        f.ws.ui.source.Colourstack.SetChecked(false);
        f.ws.ui.settings.WaveletSave.FileName = "kept";
        // Item 4 of the stack dialog is a FITS type, so the save has to set it back to 1, which is
        // checked below.
        f.ws.ui.settings.StackSaveDialog.FilterIndex = 4;
        showFinal(f.ws, 30, true, false);
        saveFinal(f, c.item, c.typed);
        ASSERT_TRUE(fs::exists(f.dir / c.written)) << label;
        expectToolsPass(f.dir / c.written, label);
        EXPECT_TRUE(f.ws.ResultSaved) << label;
        EXPECT_TRUE(f.host.messages.empty()) << label << ": " << f.host.messages[0].request.text;
        ASSERT_EQ(f.host.fileDialogsShown.size(), 1u) << label;
        EXPECT_EQ(f.files("SaveDir"), f.dir.path().string()) << label;
        EXPECT_EQ(f.files("lastwaveletsavetype"), "unset") << label;
        EXPECT_TRUE(f.ws.ui.main.BatchMemo.Lines().empty()) << label;
        EXPECT_EQ(f.ws.ui.settings.StackSaveDialog.FilterIndex, 1) << label;
        EXPECT_EQ(f.ws.ui.settings.WaveletSave.Filter,
                  "BMP (8BIT*RGB)|*.bmp|JPEG(8BIT*RGB)|*.JPG|FIT (16BIT) RGB separate |*.FIT|TIFF(16BIT *RGB)|*.TIF|"
                  "PNG (16BIT*RGB)|*.PNG");
    }
    // The 8-bit items hold the picture shown; the 16-bit ones the same image at 16 bits.
    Fixture f;
    showFinal(f.ws, -20, false, true);
    saveFinal(f, 1, "shown.bmp");
    Bitmap24 bmp;
    ReadBmpFile(f.dir / "shown.bmp", bmp);
    // The BMP must match the built picture exactly, since both hold 8 bits per channel.
    EXPECT_TRUE(bmp == f.ws.ui.final.Rotate_Image.Picture);
    saveFinal(f, 4, "same");
    saveFinal(f, 5, "same");
    const TTIFFBitMap tif = readTiff(f.dir / "same.tif");
    const PngImage png = readPng(f.dir / "same.png");
    ASSERT_EQ(tif.Width(), W);
    ASSERT_EQ(png.fileSize.Width, W);
    // The 16-bit samples, divided by 256, may differ from the shown picture by up to 4 levels,
    // because the two are not rounded alike. The TIFF and the PNG have to agree word for word.
    int far = 0, differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                // The TIFF counts its channels from red, while the bitmap starts with blue, hence
                // the index 2 - c.
                far += std::abs(tif.Word(x, y, c) / 256.0 - bmp.pixel(x, y)[2 - c]) > 4;
                differ += png.words.Word(x, y, c) != tif.Word(x, y, c);
            }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(differ, 0);
}

// The 16-bit final TIFF (and the FITS beside it) against an independent numpy computation
// of the same steps: rotation about a picked centre, hue, saturation and lightness, both
// flips and a crop drawn from the bottom right.
TEST(SaveFinal, TiffAndFitsEqualANumpyReference) {
    if (test::runCommand(shellQuote(python()) + " -c 'import numpy'").status != 0)
        GTEST_SKIP() << "independent tool missing: python3 with numpy";
    // Larger than the usual stack, so that rotation, flips and crop all leave enough pixels to
    // compare.
    const int w = 41, h = 29;
    Fixture f;
    auto& ws = f.ws;
    ws.ui.source.Colourstack.SetChecked(false);
    // The fixed seed keeps the picture the same from run to run. The reference reads the words
    // actually used from a file, so it does not depend on how a library spreads the random
    // numbers.
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> u(0, 65535);
    // The 48-bit image gets one column and one row more than the picture. The saver must step
    // through it by its own width but sample only inside the picture; using the picture's width as
    // the row length would shear the image.
    ws.ProcessedImage48.SetSize(w + 1, h + 1);
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            for (int c = 0; c < 3; ++c) ws.ProcessedImage48.Word(x, y, c) = static_cast<uint16_t>(u(rng));
    ws.Process_Image.Picture.setSize(w, h);
    // The centre (15, 18) is away from the middle of the 41 x 29 picture, so a rotation that
    // ignores the picked point gives a different result.
    ws.browse.RotationCentreSet = true;
    ws.browse.RotationCentreX = 15;
    ws.browse.RotationCentreY = 18;
    showFinal(ws, 37.5, true, true);
    ws.ui.resize.Cropping.SetChecked(true);
    // Ordered, the crop covers columns 4 to 35 and rows 3 to 24, hence the 32 x 22 checked below.
    // It applies to the flipped picture, so it must come after the flips.
    ws.work.CropRect = IntRect{36, 25, 4, 3};   // right to left, bottom to top
    saveFinal(f, 4, "final.tif");
    saveFinal(f, 3, "final");
    ASSERT_TRUE(f.host.messages.empty()) << f.host.messages[0].request.text;
    const TTIFFBitMap tif = readTiff(f.dir / "final.tif");
    EXPECT_EQ(tif.Width(), 32);
    EXPECT_EQ(tif.Height(), 22);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it. The factor 6 is three samples of two bytes.
    std::ofstream(f.dir / "words.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(ws.ProcessedImage48.Pixels()), static_cast<std::streamsize>(w + 1) * (h + 1) * 6);
    // For each output pixel the script finds the source point, blends its four neighbours and
    // leaves points outside black. Hue is clamped, not wrapped: 350 + 25 stops at 360, which then
    // counts as 0. Rounding, flips and the crop follow in that order. FITS stores the bottom row
    // first, so its rows are reversed before they are compared with the green channel. The
    // arguments at the end give the crop already ordered.
    const auto r = runPython(R"PY(
import sys, math, struct, numpy as np
d, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a, rx, ry, h0, s0, l0, fx, fy, L, T, R, B = map(float, sys.argv[4:16])
words = np.fromfile(d + '/words.raw', dtype='<u2').reshape(H + 1, W + 1, 3).astype(np.float64)
th = -a * math.pi / 180; c, s = math.cos(th), math.sin(th); cx, cy = W / 2, H / 2
ys, xs = np.mgrid[0:H, 0:W].astype(np.float64)
sx = (xs - cx) * c + rx - (ys - cy) * s
sy = (xs - cx) * s + ry + (ys - cy) * c
inside = (np.trunc(sx) >= 0) & (np.trunc(sx) <= W - 1) & (np.trunc(sy) >= 0) & (np.trunc(sy) <= H - 1)
x0, y0 = np.floor(sx), np.floor(sy); ax, ay = sx - x0, sy - y0
xa, xb = np.clip(x0, 0, W - 1).astype(int), np.clip(x0 + 1, 0, W - 1).astype(int)
ya, yb = np.clip(y0, 0, H - 1).astype(int), np.clip(y0 + 1, 0, H - 1).astype(int)
e = lambda v: v[..., None]
rgb = (words[ya, xa] * e((1 - ax) * (1 - ay)) + words[ya, xb] * e(ax * (1 - ay))
       + words[yb, xa] * e((1 - ax) * ay) + words[yb, xb] * e(ax * ay)) / 256
rgb[~inside] = 0
r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
mx, mn = rgb.max(axis=2), rgb.min(axis=2)
with np.errstate(divide='ignore', invalid='ignore'):
    S = np.where(mx == 0, 0.0, (mx - mn) / mx)
    dd = mx - mn
    Hh = np.where(r == mx, 60 * (g - b) / dd, np.where(g == mx, 120 + 60 * (b - r) / dd, 240 + 60 * (r - g) / dd))
Hh = np.where(S == 0, 0.0, Hh); Hh = np.where(Hh < 0, Hh + 360, Hh)
Hh = np.clip(Hh + h0, 0, 360); S = np.clip(S * 255 + s0, 0, 255) / 255; V = np.clip(mx + l0, 0, 255)
Hh = np.where(Hh == 360, 0.0, Hh)
i = np.trunc(Hh / 60).astype(int); fr = Hh / 60 - i
p, q, t = (1 - S) * V, (1 - S * fr) * V, (1 - S * (1 - fr)) * V
sext = [(V, t, p), (q, V, p), (p, V, t), (p, q, V), (t, p, V), (V, p, q)]
out = np.zeros((H, W, 3))
for k in range(6):
    for ch in range(3): out[..., ch] = np.where(i == k, sext[k][ch], out[..., ch])
out = np.where(e(S == 0), e(V), out)
ref = np.clip(np.rint(out * 256), 0, 65535).astype(np.uint16)
if fx: ref = ref[:, ::-1]
if fy: ref = ref[::-1]
ref = ref[int(T):int(B), int(L):int(R)]
buf = open(d + '/final.tif', 'rb').read()
en = '<' if buf[:2] == b'II' else '>'
ifd = struct.unpack(en + 'I', buf[4:8])[0]
tags = {}
for k in range(struct.unpack(en + 'H', buf[ifd:ifd + 2])[0]):
    tag, typ, cnt = struct.unpack(en + 'HHI', buf[ifd + 2 + 12 * k:ifd + 10 + 12 * k])
    raw = buf[ifd + 10 + 12 * k:ifd + 14 + 12 * k]
    tags[tag] = struct.unpack(en + ('H' if typ == 3 else 'I'), raw[:2] if typ == 3 else raw)[0]
tw, tl = tags[256], tags[257]
tif = np.frombuffer(buf, dtype=en + 'u2', count=tw * tl * 3, offset=tags[273]).reshape(tl, tw, 3)
print('tiff', tif.shape == ref.shape and int((tif != ref).sum()))
fb = open(d + '/final.fit', 'rb').read()
cards, pos = {}, 0
while True:
    card = fb[pos:pos + 80].decode('ascii'); pos += 80
    if card.startswith('END'): break
    if '=' in card[:10]: cards[card[:8].strip()] = card[10:].split('/')[0].strip()
pos = (pos + 2879) // 2880 * 2880
n1, n2 = int(cards['NAXIS1']), int(cards['NAXIS2'])
fits = np.frombuffer(fb, dtype='>i2', count=n1 * n2, offset=pos).reshape(n2, n1).astype(np.int64)
fits = fits[::-1] + int(float(cards.get('BZERO', '0')))
print('fits', fits.shape == ref.shape[:2] and int((fits != ref[..., 1]).sum()))
)PY",
                             {f.dir.path().string(), std::to_string(w), std::to_string(h), "37.5", "15", "18", "25", "-15",
                              "20", "1", "1", "4", "3", "36", "25"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The numbers count differing samples, so not one may differ. If the shapes did not match, the
    // script would print False instead of a number.
    EXPECT_EQ(r.output, "tiff 0\nfits 0\n");
    // A second look at the size tags by another reader, which also pins that both are stored as
    // 16-bit values.
    if (toolAvailable("tiffdump")) {
        const auto d = runCommand("tiffdump " + shellQuote((f.dir / "final.tif").string()));
        EXPECT_NE(d.output.find("ImageWidth (256) SHORT (3) 1<32>"), std::string::npos) << d.output;
        EXPECT_NE(d.output.find("ImageLength (257) SHORT (3) 1<22>"), std::string::npos) << d.output;
    }
}

// Only a written file counts as saved: a declined overwrite (each item's own question) or
// an empty crop leaves the result unsaved; the copy takes the same picture as the BMP.
TEST(SaveFinal, DeclinedOverwriteEmptyCropAndTheClipboard) {
    struct Case {
        int item;
        const char* file;
        const char* question;
    };
    const Case cases[] = {{1, "old.bmp", " Overwrite existing file ?"}, {2, "old.jpg", " Overwrite existing file ?"},
                          {4, "old.tif", " overwrite existing file ?"}, {5, "old.png", " overwrite existing file ?"}};
    for (const Case& c : cases) {
        // Both answers run on a new fixture, since a replaced file or a set saved mark would spoil
        // the other case.
        for (const int answer : {mrNo, mrYes}) {
            Fixture f;
            const std::string label = std::string(c.file) + (answer == mrYes ? " yes" : " no");
            showFinal(f.ws, 10, false, false);
            writeFile(f.dir / c.file, {'o', 'l', 'd'});
            f.host.answer(answer);
            saveFinal(f, c.item, c.file);
            ASSERT_EQ(f.host.messages.size(), 1u) << label;
            EXPECT_EQ(f.host.messages[0].request.caption, "File exists") << label;
            EXPECT_EQ(f.host.messages[0].request.text, c.question) << label;
            EXPECT_EQ(fs::file_size(f.dir / c.file) > 3, answer == mrYes) << label;
            EXPECT_EQ(f.ws.ResultSaved, answer == mrYes) << label;
        }
    }
    Fixture f;
    showFinal(f.ws, 0, true, false);
    auto& fc = f.ws.ui.final;
    f.ws.ui.resize.Cropping.SetChecked(true);
    // The picture is 7 columns wide and the crop starts at column 20, so nothing is left after it
    // is cut to the picture.
    f.ws.work.CropRect = IntRect{20, 1, 30, 4};   // right of the picture
    saveFinal(f, 4, "none.tif");
    clipboardbuttonClick(f.ws);
    EXPECT_FALSE(fs::exists(f.dir / "none.tif"));
    EXPECT_FALSE(f.ws.ResultSaved);
    // The empty crop is refused before the dialog opens, so the name queued by saveFinal is not
    // used. The save and the copy each report it, which makes the two messages below.
    EXPECT_EQ(f.host.fileDialogsShown.size(), 0u);
    EXPECT_FALSE(f.host.clipboard.has_value());
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[0].request.caption, "Cropping");

    // Drawn from right to left: ordered, it covers columns 2 to 4 and rows 1 to 3. That gives the
    // 3 x 3 copy and the offsets of 2 and 1 in the comparison.
    f.ws.work.CropRect = IntRect{5, 1, 2, 4};
    clipboardbuttonClick(f.ws);
    ASSERT_TRUE(f.host.clipboard.has_value());
    ASSERT_EQ(f.host.clipboard->width(), 3);
    ASSERT_EQ(f.host.clipboard->height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb3(*f.host.clipboard, x, y), Rgb3(fc.Rotate_Image.Picture, x + 2, y + 1));
    // Without cropping the copy must be the whole built picture, and it replaces the cropped one
    // from before.
    f.ws.ui.resize.Cropping.SetChecked(false);
    clipboardbuttonClick(f.ws);
    EXPECT_TRUE(*f.host.clipboard == fc.Rotate_Image.Picture);
}

namespace {

// The resized picture of the 7 x 5 stack, as the resize panel leaves it.
void fillResized(Fixture& f) {
    // The processed picture has constant green and blue, so row 2 gets values that differ by
    // column and channel; at x = 6 they are 60, 244 and 18. Mixed-up channels or columns then show
    // in the files.
    f.ws.ui.resize.ResizeImage.Picture = f.ws.Process_Image.Picture;
    for (int x = 0; x < W; ++x) f.ws.ui.resize.ResizeImage.Picture.setPixel(x, 2, 10 * x, 250 - x, 3 * x);
}

void saveResized(Fixture& f, int item, const std::string& name) {
    saveThrough(f, f.ws.ui.settings.Resize_SaveDialog, SaveShrinkClick, item, name);
}

}  // namespace

// Each item writes its file under a forced extension (an empty name or one that starts with
// "." becomes "default"), passes the independent tools and sets "LastResizetype" and
// "SaveDir"; the resized save records no batch line.
TEST(SaveResized, EveryItemWritesItsFileAndSetting) {
    struct Case {
        int item;
        const char* typed;
        const char* written;
        const char* type;
    };
    // The three items are BMP, JPEG and PNG, unlike the longer lists of the other dialogs. Any
    // name that starts with a dot is replaced as a whole: ".x.jpg" becomes default.jpg, not x.jpg.
    const Case cases[] = {
        {1, "small.bmp", "small.bmp", "BMP"}, {2, "small.bmp", "small.jpg", "JPG"}, {3, "small", "small.png", "PNG"},
        {1, ".bmp", "default.bmp", "BMP"},    {3, "", "default.png", "PNG"},        {2, ".x.jpg", "default.jpg", "JPG"},
    };
    for (const Case& c : cases) {
        Fixture f;
        fillResized(f);
        const std::string label = std::to_string(c.item) + " " + c.typed;
        saveResized(f, c.item, c.typed);
        ASSERT_TRUE(fs::exists(f.dir / c.written)) << label;
        expectToolsPass(f.dir / c.written, label);
        EXPECT_EQ(f.files("LastResizetype"), c.type) << label;
        EXPECT_EQ(f.files("SaveDir"), f.dir.path().string()) << label;
        EXPECT_TRUE(f.ws.ResultSaved) << label;
        EXPECT_TRUE(f.ws.ui.main.BatchMemo.Lines().empty()) << label;
        // The dialog's name is compared, not just the count, because this save has a dialog of its
        // own.
        EXPECT_EQ(f.host.fileDialogsShown, std::vector<std::string>{"Resize_SaveDialog"}) << label;
        EXPECT_EQ(f.ws.ui.settings.Resize_SaveDialog.Filter,
                  "Bitmap (*.bmp)|*.bmp|Jpeg (*.jpg)|*.jpg|8->16 bit converted PNG(*.png)|*.png");
    }
}

// Read back: the BMP is the picture, the PNG holds its bytes x 256 (the green word in all
// three channels when the image is not colour), the JPEG has its size.
TEST(SaveResized, FilesHoldThePicture) {
    for (const bool colour : {true, false}) {
        Fixture f;
        fillResized(f);
        f.ws.ui.source.Colourprocess2.SetChecked(colour);
        // A reference to the live picture, so the checks after each save also notice a saver that
        // changes it.
        const Bitmap24& picture = f.ws.ui.resize.ResizeImage.Picture;
        saveResized(f, 1, "r");
        Bitmap24 bmp;
        ReadBmpFile(f.dir / "r.bmp", bmp);
        EXPECT_EQ(bmp, picture);

        saveResized(f, 3, "r");
        const PngImage png = readPng(f.dir / "r.png");
        ASSERT_EQ(png.fileSize.Width, W);
        ASSERT_EQ(png.fileSize.Height, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = picture.pixel(x, y);
                // The bitmap's blue, green, red order is turned round to match the PNG's channels.
                // In row 2 the first green byte is 250, so its word must be 64000, with a low byte
                // of zero.
                const int rgb[3] = {p[2], p[1], p[0]};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(png.words.Word(x, y, c), 256 * rgb[colour ? c : 1]) << colour << " " << x << "," << y;
            }

        saveResized(f, 2, "r");
        const auto bytes = readFile(f.dir / "r.jpg");
        Bitmap24 jpeg;
        DecodeJpeg(bytes.data(), bytes.size(), jpeg);
        // The JPEG is lossy, so only its size is compared.
        EXPECT_EQ(jpeg.width(), W);
        EXPECT_EQ(jpeg.height(), H);
    }
}

// The overwrite question tests the file to be written; a declined or cancelled save does not
// count as saved; the dialog is not offered the object name; the caption names the source.
TEST(SaveResized, OverwriteCancelAndCaption) {
    for (const int answer : {mrYes, mrNo}) {
        Fixture f;
        fillResized(f);
        // The typed name is old.bmp, but item 3 writes old.png. The question can only appear if
        // the test for an existing file runs after the extension has been replaced.
        writeFile(f.dir / "old.png", {'o', 'l', 'd'});
        f.host.answer(answer);
        saveResized(f, 3, "old.bmp");
        ASSERT_EQ(f.host.messages.size(), 1u) << answer;
        EXPECT_EQ(f.host.messages[0].request.caption, "File exists");
        EXPECT_EQ(f.host.messages[0].request.text, " Overwrite existing file ?");
        EXPECT_EQ(fs::file_size(f.dir / "old.png") > 3, answer == mrYes) << answer;
        EXPECT_EQ(f.ws.ResultSaved, answer == mrYes) << answer;
        // The type setting is written for both answers, so a declined overwrite still remembers
        // the item chosen.
        EXPECT_EQ(f.files("LastResizetype"), "PNG");
    }
    Fixture f;
    fillResized(f);
    moonOf2010(f.ws);
    // The object name is filled in above, so finding "kept" afterwards shows that this dialog's
    // name is left alone.
    f.ws.ui.settings.Resize_SaveDialog.FileName = "kept";
    f.ws.src.IndexedSource = true;
    f.ws.src.SourceIsPNG = true;
    f.ws.browse.SequenceDir = "/frames/";
    f.ws.src.FileList[0] = "a.png";
    f.host.cancelFile();
    SaveShrinkClick(f.ws);
    EXPECT_EQ(f.ws.ui.settings.Resize_SaveDialog.FileName, "kept");
    EXPECT_FALSE(f.ws.ResultSaved);
    // After a cancelled dialog the folder setting stays unwritten, while the caption below is
    // still set again.
    EXPECT_EQ(f.files("SaveDir"), "unset");
    ASSERT_FALSE(f.host.captions.empty());
    EXPECT_EQ(f.host.captions.back(), "Orbelune processing PNGs: /frames/a.png");

    // Nothing resized yet: told, nothing written.
    Fixture empty;
    // This fixture has a stack and a processed image but no resized picture. The saver must look
    // at its own picture and stop before the dialog opens.
    SaveShrinkClick(empty.ws);
    ASSERT_EQ(empty.host.messages.size(), 1u);
    EXPECT_EQ(empty.host.messages[0].request.text, "There is no image to save");
    EXPECT_TRUE(empty.host.fileDialogsShown.empty());
}
