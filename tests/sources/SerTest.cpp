// SER videos written by a small script from the published layout: 8 and 16 bits, mono,
// Bayer and RGB, both byte orders; damaged files end in a message.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/Helpers.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "platform/WorkerPool.h"
#include "sources/FramePrefetch.h"
#include "sources/LoadFrame.h"
#include "sources/SerReader.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::runCommand;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

const std::string ToolsDir = ORBELUNE_TOOLS_DIR;

// The tests fill this by position, as in {0, 0, "le", 8, 4, 16, 3, 5, 40}, so the order of the
// fields matters: a new one belongs at the end. Flag and order are separate so that a file can
// contradict its own header.
struct SerLayout {
    int colorId = 0;
    int flag = 0;              // the header's LittleEndian field
    std::string order = "le";  // the byte order the words are really written in
    int width = 9, height = 5, depth = 8, frames = 3;
    int declared = -1;         // -1: frames
    // Handed on to the script; the tests use it for data behind the last whole frame, either part
    // of a frame or a trailer.
    int extra = 0;
    int seed = 1;
};

// The order of the members matters. The workspace is built on the host, so the host comes first;
// and since members are destroyed in reverse, the workspace with its open stream is gone before
// the folder is removed.
struct Fixture {
    TempDir dir;
    ScriptedHost host;
    Workspace ws{host};

    // Writes the SER file; returns the samples of its frames.
    std::vector<uint16_t> write(const std::string& name, const SerLayout& s) {
        const auto ser = dir / name;
        const auto expected = dir / (name + ".samples");
        std::string cmd = shellQuote(test::python()) + " " + shellQuote(ToolsDir + "/ser_write.py");
        // The script takes its arguments by position, so this list has to keep its order. A
        // negative declared count is replaced by the real number of frames here, so the script
        // never sees the -1. Each argument is quoted on its own.
        for (const std::string& a :
             {ser.string(), expected.string(), std::to_string(s.colorId), std::to_string(s.flag), s.order,
              std::to_string(s.width), std::to_string(s.height), std::to_string(s.depth), std::to_string(s.frames),
              std::to_string(s.declared < 0 ? s.frames : s.declared), std::to_string(s.extra),
              std::to_string(s.seed)})
            cmd += " " + shellQuote(a);
        const auto r = runCommand(cmd, true);
        EXPECT_EQ(r.status, 0) << r.output;
        // The samples are the values the reader must deliver, whatever byte order or alignment the
        // SER file uses: at 12 bits they go up to 4095. Frames follow one another without gaps,
        // with three words per pixel for colour.
        const auto bytes = test::readFile(expected);
        std::vector<uint16_t> v(bytes.size() / 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return v;
    }
};

// The byte the picture should show for a sample, scaled by the largest sample of its frame. With a
// largest sample of 4095 the power of two is 4096 and the divisor 4097, so 2048 gives 2048 / 4097
// * 255 = 127.47 and shows as 127.
uint8_t displayByte(int s, int largest) {
    const double top = std::nearbyint(NextPowerOfTwo(static_cast<float>(largest)));
    return ClampByte(static_cast<int32_t>(std::nearbyint(s / (top + 1) * 255)));
}

// Compares the loaded frame with frame n of the samples.
void expectMonoFrame(const Workspace& ws, const std::vector<uint16_t>& samples, int w, int h, int n) {
    // Skips n whole frames: with 9 x 5 pixels frame 2 starts at sample 90. The cast comes first so
    // that the product is not formed in int.
    const uint16_t* f = samples.data() + static_cast<size_t>(n) * w * h;
    // Taken from this frame alone, so the same sample can show as a different byte in another
    // frame of the file.
    const int largest = *std::max_element(f, f + static_cast<size_t>(w) * h);
    int wrong = 0, wrongView = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t s = f[static_cast<size_t>(y) * w + x];
            // The plane must hold the sample itself, unscaled; only the picture is stretched for
            // display. Two counters keep apart a reading error and a display error.
            if (ws.MonoFramePlane(x, y) != s) ++wrong;
            const uint8_t* px = ws.Loaded_Image.Picture.pixel(x, y);
            const uint8_t b = displayByte(s, largest);
            if (px[0] != b || px[1] != b || px[2] != b) ++wrongView;
        }
    EXPECT_EQ(wrong, 0) << "frame " << n;
    EXPECT_EQ(wrongView, 0) << "frame " << n;
}

}  // namespace

TEST(Ser, MonoAndBayerFilesOfEveryDepthAndByteOrder) {
    // LittleEndian = 1 means the bytes of each word are exchanged: such files hold
    // big-endian words; LittleEndian = 0 files hold little-endian words.
    const struct { const char* what; SerLayout fixture; } cases[] = {
        {"8-bit mono", {0, 0, "le", 9, 5, 8, 3}},
        {"8-bit mono, flag 1 (no words to swap)", {0, 1, "le", 8, 4, 8, 2}},
        {"16-bit mono, flag 0, little-endian words", {0, 0, "le", 7, 6, 16, 3}},
        {"16-bit mono, flag 1, big-endian words", {0, 1, "be", 7, 6, 16, 3}},
        {"12-bit Bayer, flag 0", {9, 0, "le", 10, 6, 12, 2}},
        {"12-bit Bayer, flag 1", {9, 1, "be", 10, 6, 12, 2}},
        {"10-bit mono", {1, 0, "le", 5, 3, 10, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case gives it an empty folder and an untouched workspace, so
        // nothing can be left over from the file before.
        Fixture f;
        const SerLayout& s = c.fixture;
        const auto samples = f.write("v.ser", s);
        OpenSerFile(f.ws, (f.dir / "v.ser").string());
        const SourceState& st = f.ws.src;
        EXPECT_TRUE(st.SourceIsSER);
        EXPECT_EQ(st.SerFrameCount, s.frames);
        EXPECT_EQ(st.SerWidth, s.width);
        EXPECT_EQ(st.SerHeight, s.height);
        EXPECT_EQ(st.FitsWidth, s.width);
        EXPECT_EQ(st.ImageHeight, s.height);
        EXPECT_EQ(st.SerBitDepth, s.depth);
        // Any depth above 8 is stored in 16-bit words, so the 10-bit and 12-bit files also report
        // 16 here while SerBitDepth keeps the real depth.
        EXPECT_EQ(st.SerSampleBits, s.depth == 8 ? 8 : 16);
        // The swap flag copies the header even for 8-bit files, where there are no words to swap;
        // the samples of that case must still come out unchanged.
        EXPECT_EQ(st.SerByteSwap, s.flag == 1);
        // Opening already loads frame 0, so this runs before any call of ReadSerFrame.
        expectMonoFrame(f.ws, samples, s.width, s.height, 0);
        // Going backwards makes sure that each frame is found by its number and not by where the
        // previous read ended.
        for (int n = s.frames - 1; n >= 0; --n) {
            ReadSerFrame(f.ws, st.SerFileName, n);
            expectMonoFrame(f.ws, samples, s.width, s.height, n);
            EXPECT_EQ(st.FrameChannel, 1);
        }
        // The first sample of the first frame is 2^depth - 1: all top bits set.
        EXPECT_EQ(samples[1], (1 << s.depth) - 1);
    }
}

TEST(Ser, TheFlagDecidesTheByteOrder) {
    // The same words with the flag of the other convention read byte-swapped.
    Fixture f;
    // The words are written little-endian but the header carries flag 1, so a sample of 0x1234
    // must read as 0x3412. The reader follows the header and does not try to work out the order
    // from the data.
    const auto samples = f.write("le.ser", {0, 1, "le", 4, 2, 16, 1});
    OpenSerFile(f.ws, (f.dir / "le.ser").string());
    // The index runs through a picture 4 wide, so i = 6 is x = 2, y = 1.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.ws.MonoFramePlane(i % 4, i / 4), SwapBytes16(samples[static_cast<size_t>(i)])) << i;
}

TEST(Ser, TwelveBitDisplayAndTopBits) {
    Fixture f;
    // One 2 x 1 frame: words 0xFFF0 (4095) and 0x0010 (1), written by hand.
    std::vector<unsigned char> file(SerHeaderSize + 4, 0);
    std::memcpy(file.data(), "LUCAM-RECORDER", 14);
    // Seven 32-bit fields from byte 14 on; the fourth to the last are width, height, depth and
    // number of frames. memcpy writes them in the byte order of the machine.
    const int32_t fields[] = {0, 0, 0, 2, 1, 12, 1};
    std::memcpy(file.data() + 14, fields, sizeof fields);
    // Low byte first, so F0 FF is 0xFFF0. A 12-bit sample sits in the upper bits of its word and
    // is divided by 16 on reading: 65520 / 16 = 4095, and 16 / 16 = 1.
    const unsigned char words[] = {0xF0, 0xFF, 0x10, 0x00};
    std::memcpy(file.data() + SerHeaderSize, words, sizeof words);
    test::writeFile(f.dir / "t.ser", file);
    OpenSerFile(f.ws, (f.dir / "t.ser").string());
    EXPECT_EQ(f.ws.MonoFramePlane(0, 0), 4095.0f);
    EXPECT_EQ(f.ws.MonoFramePlane(1, 0), 1.0f);
    // 4095 / 4097 x 255 = 254.88 -> 255; 1 / 4097 x 255 = 0.06 -> 0.
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(0, 0)[0], 255);
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(1, 0)[0], 0);
}

TEST(Ser, ColorIdSelectsPatternAndColourControls) {
    const struct { int colorId; const char* pattern; bool debayer; bool colour; const char* caption; } cases[] = {
        {0, "", false, false, "Colour"},
        {8, "RG", true, false, "Colour(Debayer_Active)"},
        {9, "GR", true, false, "Colour(Debayer_Active)"},
        {10, "GB", true, false, "Colour(Debayer_Active)"},
        {11, "BG", true, false, "Colour(Debayer_Active)"},
        {100, "", false, true, "Colour"},
        {101, "", false, true, "Colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colorId);
        Fixture f;
        form::CheckBox& debayer = f.ws.ui.source.Avidebay;
        form::CheckBox& colour = f.ws.ui.source.Colourstack;
        // Where the outcome is checked, the boxes start in the opposite state, so a box that
        // OpenSerFile does not touch fails the test.
        debayer.SetChecked(!c.debayer);
        colour.SetChecked(!c.colour && c.colorId < 8);
        int clicks = 0;
        // Connected after the boxes have been preset, so only what OpenSerFile does is counted.
        debayer.OnClick.connect([&] { ++clicks; });
        f.write("c.ser", {c.colorId, 0, "le", 6, 4, 8, 1});
        OpenSerFile(f.ws, (f.dir / "c.ser").string());
        EXPECT_EQ(f.ws.src.SerBayerPattern, c.pattern);
        // An empty pattern means the file is not Bayer; the choice in the settings is then not
        // compared.
        if (*c.pattern) {
            EXPECT_EQ(f.ws.ui.settings.debayergroup.Text(), c.pattern);
        }
        EXPECT_EQ(debayer.Checked(), c.debayer);
        if (c.debayer) {
            // The box must be switched on through its click handler, and just once, since setting
            // the state alone would leave out whatever hangs on the click.
            EXPECT_EQ(clicks, 1);
        }
        // For the Bayer files, 8 to 11, the state of the colour box is left open; only its caption
        // is checked.
        if (c.colorId < 8 || c.colour) {
            EXPECT_EQ(colour.Checked(), c.colour);
        }
        EXPECT_EQ(colour.Caption(), c.caption);
    }
}

TEST(Ser, RgbAndBgrFramesAreReadAsColour) {
    const struct { int colorId; int depth; } cases[] = {{100, 8}, {101, 8}, {100, 16}, {101, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorId) + " at " + std::to_string(c.depth) + " bits");
        Fixture f;
        const int w = 6, h = 4;
        const auto samples = f.write("rgb.ser", {c.colorId, 0, "le", w, h, c.depth, 3});
        OpenSerFile(f.ws, (f.dir / "rgb.ser").string());
        EXPECT_EQ(f.ws.src.SerFrameCount, 3);
        // The last frame first and then the one before it, so a read has to seek backwards in
        // colour files too.
        for (int n : {2, 1}) {
            ReadSerFrame(f.ws, f.ws.src.SerFileName, n);
            const uint16_t* s = samples.data() + static_cast<size_t>(n) * w * h * 3;
            // One maximum for all three channels, so red, green and blue share one scale and keep
            // their proportions.
            const int largest = *std::max_element(s, s + w * h * 3);
            EXPECT_EQ(f.ws.src.Frame16Bit, c.depth > 8);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint16_t* p = s + (static_cast<size_t>(y) * w + x) * 3;
                    // ColorID 100 stores a pixel as R, G, B and 101 as B, G, R; r, g and b are put
                    // in order here, and the picture is then compared as B, G, R for both.
                    const int r = c.colorId == 100 ? p[0] : p[2], g = p[1], b = c.colorId == 100 ? p[2] : p[0];
                    const uint8_t* px = f.ws.Loaded_Image.Picture.pixel(x, y);
                    if (px[0] != displayByte(b, largest) || px[1] != displayByte(g, largest) ||
                        px[2] != displayByte(r, largest))
                        ++wrong;
                    // Colour files fill the mono plane too, with the luminance of the unscaled
                    // samples and not of the display bytes.
                    if (f.ws.MonoFramePlane(x, y) != Luminance709(r, g, b)) ++wrong;
                    if (c.depth > 8) {
                        // The 48-bit buffer holds samples moved up to the full 16 bits: at 12 bits
                        // the shift is 4 and 4095 becomes 65520, at 16 bits nothing moves.
                        const int sh = 16 - c.depth;
                        if (f.ws.LoadedFrame48.Word(x, y, 0) != (r << sh) || f.ws.LoadedFrame48.Word(x, y, 1) != (g << sh) ||
                            f.ws.LoadedFrame48.Word(x, y, 2) != (b << sh))
                            ++wrong;
                    }
                }
            EXPECT_EQ(wrong, 0) << "frame " << n;
        }
    }
}

TEST(Ser, TruncatedCaptureOffersTheFramesItHolds) {
    Fixture f;
    // The header announces 5 frames but the file holds 3 and 40 bytes more. A frame takes 8 * 4 *
    // 2 = 64 bytes, so the rest is not a fourth one and the count must come down to 3.
    const auto samples = f.write("cut.ser", {0, 0, "le", 8, 4, 16, 3, 5, 40});
    OpenSerFile(f.ws, (f.dir / "cut.ser").string());
    EXPECT_EQ(f.ws.src.SerFrameCount, 3);
    // The file opens all the same, with one message to the user. The assertion protects the access
    // to messages[0] below.
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_NE(f.host.messages[0].request.text.find("holds 3 of the 5 frames"), std::string::npos);
    ReadSerFrame(f.ws, f.ws.src.SerFileName, 2);
    expectMonoFrame(f.ws, samples, 8, 4, 2);
    try {
        // Frame 3 is announced in the header and has some bytes in the file, yet asking for it
        // must end in an error and not in a half-filled picture.
        ReadSerFrame(f.ws, f.ws.src.SerFileName, 3);
        ADD_FAILURE() << "frame 3 read";
    } catch (const SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("Frame 3"), std::string::npos) << e.what();
    }
    // A trailer (timestamps) after the announced frames is not a frame.
    Fixture g;
    // Here the header and the frames agree, 2 and 2, so the 16 bytes behind them must neither
    // change the count nor bring up a message.
    g.write("trailer.ser", {0, 0, "le", 8, 4, 8, 2, 2, 16});
    OpenSerFile(g.ws, (g.dir / "trailer.ser").string());
    EXPECT_EQ(g.ws.src.SerFrameCount, 2);
    EXPECT_TRUE(g.host.messages.empty());
}

TEST(Ser, FrameOffsetsAreSixtyFourBit) {
    SerHeader h;
    h.width = 2000;
    h.height = 2000;
    h.depth = 16;
    // A frame is 2000 * 2000 * 2 = 8,000,000 bytes, so frame 1000 starts 8,000,000,000 bytes
    // behind the 178-byte header, beyond what 32 bits can hold. Colour triples this, and 8 bits
    // halve it. Only the arithmetic is tested, so no file of that size is needed.
    EXPECT_EQ(SerFrameOffset(h, 1000), 178 + 8000000000LL);
    h.colorId = 100;
    EXPECT_EQ(SerFrameOffset(h, 1000), 178 + 24000000000LL);
    h.colorId = 0;
    h.depth = 8;
    EXPECT_EQ(SerFrameOffset(h, 3), 178 + 12000000LL);
}

TEST(Ser, DamagedFilesEndInAMessageAndChangeNothing) {
    // Builds a header with the given fields and leaves its remaining bytes zero. The values go in
    // unchecked, so negative sizes and counts can be written.
    auto header = [](int colorId, int w, int h, int depth, int frames) {
        std::vector<unsigned char> file(SerHeaderSize, 0);
        std::memcpy(file.data(), "LUCAM-RECORDER", 14);
        const int32_t fields[] = {0, colorId, 0, w, h, depth, frames};
        std::memcpy(file.data() + 14, fields, sizeof fields);
        return file;
    };
    auto withData = [](std::vector<unsigned char> f, size_t n) {
        f.resize(f.size() + n, 7);
        return f;
    };
    // Most cases break one field and carry 64 bytes of data, so a short file is not what is wrong
    // with them. The 9000-wide colour file holds its whole frame of 54000 bytes and must be
    // refused for its width alone. The half frame has 20 of its 4 * 4 * 2 = 32 bytes.
    const struct { const char* what; std::vector<unsigned char> bytes; } cases[] = {
        {"empty", {}},
        {"shorter than its header", std::vector<unsigned char>(100, 0)},
        {"no frame size", withData(header(0, 0, 4, 8, 1), 64)},
        {"negative width", withData(header(0, -4, 4, 8, 1), 64)},
        {"depth 0", withData(header(0, 4, 4, 0, 1), 64)},
        {"depth 7", withData(header(0, 4, 4, 7, 1), 64)},
        {"depth 17", withData(header(0, 4, 4, 17, 1), 64)},
        {"absurd size", withData(header(0, 2000000000, 2000000000, 16, 1), 64)},
        {"huge frames, short file", withData(header(0, 60000, 60000, 16, 10), 64)},
        {"colour wider than the 48-bit buffer", withData(header(100, 9000, 1, 16, 1), 9000 * 6)},
        {"no frames", withData(header(0, 4, 4, 8, 0), 64)},
        {"negative frame count", withData(header(0, 4, 4, 8, -3), 64)},
        {"half a frame", withData(header(0, 4, 4, 16, 1), 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A value none of the files has as its width, so a header taken over before it was checked
        // would show.
        f.ws.src.ImageWidth = 77;
        test::writeFile(f.dir / "bad.ser", c.bytes);
        try {
            OpenSerFile(f.ws, (f.dir / "bad.ser").string());
            ADD_FAILURE() << "opened";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.ser"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(f.ws.src.SourceIsSER);
        // After a refusal no stream may stay open, and the workspace must not pass for one with a
        // SER source.
        EXPECT_FALSE(f.ws.src.SerStream);
        EXPECT_EQ(f.ws.src.ImageWidth, 77);
    }
    Fixture f;
    EXPECT_THROW(OpenSerFile(f.ws, (f.dir / "missing.ser").string()), SourceError);
    // ReadSerFrame has to report a missing file by itself, even in a workspace where no SER file
    // was ever opened.
    EXPECT_THROW(ReadSerFrame(f.ws, (f.dir / "missing.ser").string(), 0), SourceError);
}

TEST(Ser, LoadFrameReportsMissingFramesAndDemosaicsOnce) {
    Fixture f;
    f.write("bayer.ser", {11, 0, "le", 12, 8, 8, 4});
    f.ws.currentDir = f.dir.path();
    OpenSerFile(f.ws, "bayer.ser");   // a name without folder, in the current folder
    SourceState& s = f.ws.src;
    s.SourceKind = skSER;
    s.IndexedSource = true;
    // For a SER source the list holds frame labels and not paths; the frame is chosen by its
    // index.
    for (int k = 0; k < s.SerFrameCount; ++k) s.FileList[static_cast<size_t>(k)] = "Frame " + std::to_string(k);
    int debayers = 0;
    // The hook takes the place of the demosaicing, so the test can count how often LoadFrame asks
    // for it.
    f.ws.DebayerHook = [&] { ++debayers; };
    ASSERT_TRUE(f.ws.ui.source.Avidebay.Checked());
    LoadFrame(f.ws, 2);
    EXPECT_EQ(debayers, 1);
    EXPECT_EQ(s.FrameChannel, 1);

    // TryLoadFrame turns the error into a message at the host and returns false. The file has
    // frames 0 to 3, so 4 is the first that does not exist.
    EXPECT_FALSE(TryLoadFrame(f.ws, 4));
    ASSERT_NE(f.host.lastMessage(), nullptr);
    EXPECT_NE(f.host.lastMessage()->request.text.find("Frame 4"), std::string::npos);

    // Frame 1 is within the count, so this failure can only come from the file having gone: the
    // frame must not be served from what was read before.
    std::filesystem::remove(f.dir / "bayer.ser");
    EXPECT_FALSE(TryLoadFrame(f.ws, 1));
    EXPECT_NE(f.host.lastMessage()->request.text.find("Frame 1"), std::string::npos);
}

// Frames read ahead on workers and installed leave the workspace as LoadFrame leaves it, in
// any order asked for and with buffers reused; a frame the file lacks fails as ReadSerFrame does.
TEST(Ser, FramesReadAheadAreTheFramesLoadFrameReads) {
    const SerLayout layouts[] = {{0, 0, "le", 9, 5, 8, 4}, {0, 1, "be", 7, 3, 12, 4}, {100, 0, "le", 6, 4, 8, 4},
                                 {101, 0, "le", 6, 4, 16, 4}};
    for (const SerLayout& l : layouts) {
        SCOPED_TRACE("ColorID " + std::to_string(l.colorId) + " at " + std::to_string(l.depth) + " bits");
        Fixture f;
        f.write("v.ser", l);
        // The second workspace opens the same file as the first, through the folder of f. As f is
        // declared earlier, its folder outlives g.
        Fixture g;
        for (Fixture* x : {&f, &g}) {
            x->ws.currentDir = f.dir.path();
            OpenSerFile(x->ws, "v.ser");
            x->ws.src.SourceKind = skSER;
            x->ws.src.IndexedSource = true;
        }
        // The order steps back, repeats frame 3 and asks twice for frame 2, which tests the reuse
        // of buffers. Frame 7 does not exist in a file of 4 frames and comes last.
        const std::vector<int> order = {2, 0, 3, 3, 1, 2, 7};
        WorkerPool pool(3);
        FramePrefetch ahead(pool, FrameDecoderFor(g.ws), order, 2);
        for (const int n : order) {
            PrefetchedFrame& p = ahead.Next();
            // Several workers decode at once, but the frames must be handed out in the order asked
            // for, not in the order they are finished.
            ASSERT_EQ(p.Index, n);
            if (n >= l.frames) {
                // A decoding error arrives as a stored exception and is thrown again here, on the
                // thread that uses the frame.
                ASSERT_TRUE(p.Error);
                try {
                    std::rethrow_exception(p.Error);
                } catch (const SourceError& e) {
                    EXPECT_NE(std::string(e.what()).find("Frame 7 does not exist"), std::string::npos) << e.what();
                }
                // Each Next is paired with a Release, for a failed frame too.
                ahead.Release();
                continue;
            }
            ASSERT_FALSE(p.Error);
            // p refers to a frame that belongs to the prefetch, so it is installed before Release
            // and not touched afterwards.
            InstallFrame(g.ws, n, p.Frame);
            ahead.Release();
            LoadFrame(f.ws, n);
            EXPECT_TRUE(g.ws.Loaded_Image.Picture == f.ws.Loaded_Image.Picture) << "frame " << n;
            EXPECT_TRUE(std::equal(g.ws.MonoFramePlane.data(), g.ws.MonoFramePlane.data() + l.width * l.height,
                                   f.ws.MonoFramePlane.data()));
            EXPECT_EQ(g.ws.src.Frame16Bit, f.ws.src.Frame16Bit);
            // The words are compared only when Frame16Bit says that the frame has them; the flag
            // itself is compared first, so both workspaces agree on it.
            if (f.ws.src.Frame16Bit) {
                EXPECT_TRUE(std::equal(g.ws.LoadedFrame48.Pixels(), g.ws.LoadedFrame48.Pixels() + 3 * l.width * l.height,
                                       f.ws.LoadedFrame48.Pixels()));
            }
            EXPECT_EQ(g.ws.src.ImageWidth, l.width);
        }
    }
}
