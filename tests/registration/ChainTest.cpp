/*
 * Drives the stacking chain from start to finish on synthetic frames whose displacements are
 * known, so the alignment can be checked against exact numbers. The first tests work in process: a
 * fixture opens the frames, then a click on the disc, Align, the limit and Stack follow in that
 * order, with ProgStatus read as 2 after aligning and 4 after stacking. The others need
 * ORBELUNE_PIPELINE; they write the frames to a temporary folder, run the pipeline program as a
 * command and judge its exit status, its JSON line and the image it leaves. In those runs 0 means
 * success, 1 a refused option and 2 a source that cannot be read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "registration/Stacking.h"
#include "sources/BmpReader.h"
#include "sources/TIFFBMP.h"
#include "StackingTestFixture.h"
#include "support/AviWriter.h"

namespace orbelune {
namespace {

// The disc centre (64, 56) is half of each side. That centre, the measuring window in
// gradientEnergy and the shapes expected by the Python checks are written as literals, so they
// must change together with these two.
constexpr int W = 128, H = 112;

// Displacement of the disc in pixels: positive dx moves it right, positive dy moves it down.
struct Shift { int dx, dy; };

// A bright textured disc centred at (64 + dx, 56 + dy) on a dark sky, with noise of its
// own in every frame.
Bitmap24 featureFrame(int dx, int dy, unsigned seed) {
    // Built once from a fixed seed and shared by all frames, because alignment can only recover a
    // shift if the same pattern moves. The margin of 32 on each side keeps lookups at displaced
    // coordinates inside the array.
    static const std::vector<float> texture = [] {
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        std::vector<float> t(static_cast<size_t>(W + 64) * (H + 64));
        for (auto& v : t) v = d(rng);
        return t;
    }();
    // The noise is seeded per frame, so it differs between frames and averages out in a stack,
    // while the same seed and shift give the same frame again.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    Bitmap24 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Coordinates relative to the unshifted disc. With a shift of (5, -3), pixel (69, 53)
            // gives u = 64 and v = 56, the disc's centre.
            const int u = x - dx, v = y - dy;
            const double r = std::hypot(u - 64.0, v - 56.0);
            double g = 15;
            // Inside the disc u runs from 31 to 97 and v from 23 to 89, so with the 32 added the
            // indices stay between 55 and 129, well within the texture. The grey level lies
            // between 110 and 230 before noise.
            if (r < 34) g = 110 + 120 * texture[static_cast<size_t>(v + 32) * (W + 64) + (u + 32)];
            g += noise(rng);
            // The clamp must come before the cast, since converting a negative or too large double
            // to uint8_t is undefined. It does happen: the sky of 15 is only 2.5 standard
            // deviations above zero.
            const auto byte = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
            b.setPixel(x, y, byte, byte, byte);
        }
    return b;
}

// Mean squared difference of horizontal and vertical neighbours over the disc's middle.
double gradientEnergy(const std::vector<double>& img) {
    double sum = 0;
    int n = 0;
    // A window of 40 by 40 pixels around (64, 56). Its corners are about 28 pixels from the
    // centre, inside the radius of 34, so the disc's edge does not enter the sum for an image
    // aligned to frame 0.
    for (int y = 36; y < 76; ++y)
        for (int x = 44; x < 84; ++x) {
            const double c = img[static_cast<size_t>(y) * W + x];
            // The neighbours reach x = 84 and y = 76 at most, so no border check is needed.
            const double gx = img[static_cast<size_t>(y) * W + x + 1] - c, gy = img[static_cast<size_t>(y + 1) * W + x] - c;
            sum += gx * gx + gy * gy;
            ++n;
        }
    return sum / n;
}

// One channel is enough because featureFrame writes the same byte to all three. The bitmap must
// measure at least W by H, as the loops do not look at its own size.
std::vector<double> green(const Bitmap24& b) {
    std::vector<double> g(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) g[static_cast<size_t>(y) * W + x] = b.pixel(x, y)[1];
    return g;
}

// The first entry has to stay {0, 0}: frame 0 is the one clicked, so the shifts recorded for the
// other frames can be compared with this table directly. No component exceeds 7, which keeps the
// disc within x = 23 to 105 and y = 15 to 97, clear of the borders.
const std::vector<Shift> Shifts{{0, 0}, {5, -3}, {-6, 4}, {3, 7}, {-4, -6}, {7, 2}, {-2, 5}, {6, -7}, {-7, -1}, {1, 6}};

// Frame k gets seed k + 1, so repeated calls return the same pixels and separate runs can be
// compared bit for bit.
std::vector<Bitmap24> series() {
    std::vector<Bitmap24> frames;
    for (size_t k = 0; k < Shifts.size(); ++k)
        frames.push_back(featureFrame(Shifts[k].dx, Shifts[k].dy, static_cast<unsigned>(k + 1)));
    return frames;
}

TEST(Chain, OpenClickAlignLimitStackGivesASharperStackThanTheUnalignedMean) {
    test::SeriesFixture fx;
    fx.ws.ui.align.FFT_Group.SetItemIndex(1);   // a box of 64
    const std::vector<Bitmap24> frames = series();
    fx.open(frames);
    ASSERT_TRUE(fx.ws.src.SourceLoaded);
    // Slider positions count from zero, so ten frames end at 9.
    ASSERT_EQ(fx.ws.ui.source.PreviewSlider.Max(), 9);

    // The feature click on frame 0, the "Align" button, the limit at 8 frames, "Stack".
    fx.ws.Loaded_Image.LastMouse = {64, 56, mbLeftButton};
    // The handler takes the click from LastMouse, which is why the position is set first. (64, 56)
    // is the disc's centre in frame 0.
    fx.ws.Loaded_Image.OnMouseDown();
    ASSERT_TRUE(fx.ws.regState.FeatureSelected);
    fx.ws.ui.align.AlignButton.Click();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    for (size_t k = 0; k < Shifts.size(); ++k) {
        // The recorded shift carries the sign of the disc's own movement: frame 1, drawn with (5,
        // -3), must record 5 and -3, not the correction that would undo it. No tolerance is given,
        // as the displacements are whole pixels.
        EXPECT_EQ(fx.ws.reg.FrameRecords[k].Blocks[0].ShiftX, Shifts[k].dx) << k;
        EXPECT_EQ(fx.ws.reg.FrameRecords[k].Blocks[0].ShiftY, Shifts[k].dy) << k;
    }
    // Position 7 is the eighth frame, hence the n=8 in the status text checked below.
    fx.ws.ui.source.PreviewSlider.SetPosition(7);
    fx.ws.ui.stack.SetLimitButton.Click();
    EXPECT_EQ(fx.ws.ui.stack.StackSlider.Position(), 7);
    // Drops whatever was reported up to here, so the emptiness check after the click speaks for
    // stacking alone.
    fx.host.messages.clear();
    fx.ws.ui.stack.Stack_Button.Click();

    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(fx.ws.ProgStatus, 4);
    EXPECT_EQ(fx.ws.MaxTabPage, 4);
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "STACK");
    EXPECT_EQ(fx.host.statusText[3], "Stack size (n=8) - (128x112)");
    // Fatal checks, because green() below reads W by H pixels without asking the picture for its
    // size.
    ASSERT_EQ(fx.ws.Stack_Image.Picture.width(), W);
    ASSERT_EQ(fx.ws.Stack_Image.Picture.height(), H);

    const std::vector<double> stack = green(fx.ws.Stack_Image.Picture);
    // The comparison image: the mean of all ten frames with no shift applied. Each frame is
    // divided by the count as it is added, so the sum is already the mean.
    std::vector<double> unaligned(stack.size(), 0.0);
    for (const Bitmap24& f : frames) {
        const std::vector<double> g = green(f);
        for (size_t i = 0; i < g.size(); ++i) unaligned[i] += g[i] / frames.size();
    }
    // A stack that merely repeated frame 0 would also be sharp. Requiring at least one pixel to
    // differ from it by more than 10 levels rules that out.
    double differs = 0;
    const std::vector<double> first = green(frames[0]);
    for (size_t i = 0; i < stack.size(); ++i) differs = std::max(differs, std::fabs(stack[i] - first[i]));
    EXPECT_GT(differs, 10.0);
    const double sharp = gradientEnergy(stack), blurred = gradientEnergy(unaligned);
    // The texture is independent from pixel to pixel with a span of 120, so its variance is 1200
    // and the two squared neighbour differences add up to about 4800 when the frames coincide. Ten
    // copies at different shifts average this down to roughly a tenth, which leaves ample room
    // above the factor of 3.
    EXPECT_GT(sharp, 3.0 * blurred) << sharp << " vs " << blurred;
}

// The same frames as a Y800 AVI read in stream order and as a BMP series: the clicks, the
// alignment, the limit and the stack give the same stack.
TEST(Chain, AnAviStacksLikeTheSameFramesAsABmpSeries) {
    const std::vector<Bitmap24> frames = series();
    // Both fixtures go through the same steps, so a difference in the results can only come from
    // how the frames were read.
    const auto run = [](test::SeriesFixture& fx) {
        fx.ws.Loaded_Image.LastMouse = {64, 56, mbLeftButton};
        fx.ws.Loaded_Image.OnMouseDown();
        fx.ws.ui.align.AlignButton.Click();
        EXPECT_EQ(fx.ws.ProgStatus, 2);
        fx.ws.ui.source.PreviewSlider.SetPosition(7);
        fx.ws.ui.stack.SetLimitButton.Click();
        fx.ws.ui.stack.Stack_Button.Click();
        EXPECT_EQ(fx.ws.ProgStatus, 4);
    };
    test::SeriesFixture bmp;
    bmp.ws.ui.align.FFT_Group.SetItemIndex(1);
    bmp.open(frames);
    run(bmp);

    test::SeriesFixture avi;
    avi.ws.ui.align.FFT_Group.SetItemIndex(1);
    test::TestAvi a;
    // The stream's handler and its compression field both carry the same four-character code.
    a.handler = a.compression = test::Fcc("Y800");
    a.width = W;
    a.height = H;
    for (const Bitmap24& f : frames) {
        // Y800 holds one grey byte per pixel. The green byte equals the grey value, so nothing is
        // lost against the BMP frames.
        std::vector<uint8_t> grey;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) grey.push_back(f.pixel(x, y)[1]);
        a.samples.push_back(std::move(grey));
    }
    test::WriteAvi(avi.dir / "capture.avi", a);
    avi.ws.ui.source.Addbitmapdialog.FilterIndex = fiVideo;
    // The answer has to be queued before STARTFILESELECTION, which asks for the file and takes the
    // reply from the host.
    avi.host.answerFiles({(avi.dir / "capture.avi").string()});
    STARTFILESELECTION(avi.ws);
    ASSERT_TRUE(avi.ws.src.SourceLoaded);
    // Makes sure the AVI really went through stream-order reading; with an indexed source the
    // comparison would cover a different path.
    ASSERT_FALSE(avi.ws.src.IndexedSource);
    ASSERT_EQ(avi.ws.ui.source.PreviewSlider.Max(), 9);
    run(avi);

    for (size_t k = 0; k < Shifts.size(); ++k) {
        EXPECT_EQ(avi.ws.reg.FrameRecords[k].Blocks[0].ShiftX, Shifts[k].dx) << k;
        EXPECT_EQ(avi.ws.reg.FrameRecords[k].Blocks[0].ShiftY, Shifts[k].dy) << k;
        // Quality is compared for exact equality: the same pixels through the same arithmetic must
        // give the same number.
        EXPECT_EQ(avi.ws.reg.FrameRecords[k].Blocks[0].Quality, bmp.ws.reg.FrameRecords[k].Blocks[0].Quality) << k;
    }
    EXPECT_EQ(avi.ws.ui.stack.StackSlider.Position(), bmp.ws.ui.stack.StackSlider.Position());
    ASSERT_EQ(avi.ws.Stack_Image.Picture.width(), W);
    EXPECT_TRUE(avi.ws.Stack_Image.Picture == bmp.ws.Stack_Image.Picture);
    // The picture has only 8 bits per channel, so smaller deviations would not show in it. The
    // planes are compared value by value to catch those too.
    for (int c = 0; c < 4; ++c) {
        const T2d_Varray &p = avi.ws.StackPlanes[c], &q = bmp.ws.StackPlanes[c];
        // The sizes must match before std::equal runs, since it reads as many values from q as p
        // holds.
        ASSERT_EQ(p.width(), q.width());
        ASSERT_EQ(p.height(), q.height());
        EXPECT_TRUE(std::equal(p.data(), p.data() + static_cast<size_t>(p.width()) * p.height(), q.data())) << c;
    }
}

#ifdef ORBELUNE_PIPELINE

// The test series as BMP files f00.bmp, f01.bmp, ... in the folder "series" of dir.
std::filesystem::path writeSeriesFolder(const test::TempDir& dir) {
    const auto folder = dir / "series";
    std::filesystem::create_directories(folder);
    const std::vector<Bitmap24> frames = series();
    for (size_t k = 0; k < frames.size(); ++k) {
        char name[32];
        // Two digits keep name order and frame order the same for up to 100 files; without the
        // zero, f10 would sort before f2.
        std::snprintf(name, sizeof name, "f%02zu.bmp", k);
        WriteBmpFile(folder / name, frames[k]);
    }
    return folder;
}
// An 8-bit RGB PNG of the frame (filter byte 0 on every row).
std::vector<unsigned char> pngBytes(const Bitmap24& b) {
    // The fixed eight-byte signature that opens a PNG stream.
    std::vector<unsigned char> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // PNG stores its integers with the highest byte first: a width of 128 becomes 0, 0, 0, 128.
    auto be32 = [](std::vector<unsigned char>& v, uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
    };
    // Appends one chunk to out. The length counts the data alone, while the checksum covers type
    // and data, so those two are joined in body before crc32 runs. Only the four letters of type
    // are copied, not its terminating zero.
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<unsigned char> header;
    be32(header, static_cast<uint32_t>(b.width()));
    be32(header, static_cast<uint32_t>(b.height()));
    // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    std::vector<unsigned char> raw;
    for (int y = 0; y < b.height(); ++y) {
        raw.push_back(0);
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.pixel(x, y);   // blue, green, red
            raw.insert(raw.end(), {p[2], p[1], p[0]});
        }
    }
    // size goes into compress2 as the buffer's capacity and comes back as the number of bytes
    // written. compressBound makes the buffer large enough for input that does not shrink.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    // A fatal ASSERT cannot be used here, because it returns without a value and this function
    // returns a vector.
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    // Cuts off the unused tail, which would otherwise be written as part of the IDAT chunk.
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// A video opens as the window opens it: an AVI through either path gives the same stack,
// and the JSON line says which path read it.
TEST(Chain, PipelineReadsAnAviThroughEitherPath) {
    test::TempDir dir;
    test::TestAvi a;
    a.handler = a.compression = test::Fcc("Y800");
    a.width = W;
    a.height = H;
    for (const Bitmap24& f : series()) {
        std::vector<uint8_t> grey;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) grey.push_back(f.pixel(x, y)[1]);
        a.samples.push_back(std::move(grey));
    }
    const auto avi = dir / "capture.avi";
    test::WriteAvi(avi, a);
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    std::vector<std::vector<unsigned char>> stacks;
    // The word serves three purposes: value of --video, name of the output file and the path
    // expected in the JSON line.
    for (const char* path : {"classic", "indexed"}) {
        SCOPED_TRACE(path);
        const auto out = dir / (std::string(path) + ".tif");
        const auto r = test::runCommand(pipeline + " --source " + test::shellQuote(avi.string()) + " --video " + path +
                                        " --box 64 --out " + test::shellQuote(out.string()) + " 2>/dev/null");
        ASSERT_EQ(r.status, 0) << r.output;
        // No --limit is passed, so all ten frames must be stacked.
        EXPECT_NE(r.output.find("\"frames\": 10, \"stacked\": 10,"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(std::string("\"path\": \"") + path + "\""), std::string::npos) << r.output;
        stacks.push_back(test::readFile(out));
    }
    // Compares the complete files, not just the pixels. Both entries exist at this point, as a
    // failed run leaves the test at the ASSERT in the loop.
    EXPECT_TRUE(stacks[0] == stacks[1]);
    const auto bad = test::runCommand(pipeline + " --source " + test::shellQuote(avi.string()) +
                                      " --video sideways --out x.tif 2>&1");
    EXPECT_EQ(bad.status, 1) << bad.output;
}

TEST(Chain, PipelineProgramLeavesOutAFrameCutShortAndStacksTheRest) {
    test::TempDir dir;
    const auto folder = dir / "series";
    std::filesystem::create_directories(folder);
    const std::vector<Bitmap24> frames = series();
    for (size_t k = 0; k < 5; ++k) {
        std::vector<unsigned char> bytes = pngBytes(frames[k]);
        // The signature and the IHDR chunk take up only the first 33 bytes, so half the file keeps
        // a readable header with the full image size.
        if (k == 3) bytes.resize(bytes.size() / 2);   // the fourth frame ends inside its image data
        test::writeFile(folder / ("f" + std::to_string(k) + ".png"), bytes);
    }
    const auto out = dir / "stack.tif", err = dir / "err.txt";
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    // The error stream goes to a file of its own, so the JSON line and the messages can be
    // searched separately.
    const auto r = test::runCommand("(" + pipeline + " --source " + test::shellQuote(folder.string()) +
                                    " --box 64 --out " + test::shellQuote(out.string()) + " 2>" +
                                    test::shellQuote(err.string()) + ")");
    const auto errBytes = test::readFile(err);
    const std::string errText(errBytes.begin(), errBytes.end());
    ASSERT_EQ(r.status, 0) << r.output << errText;
    EXPECT_TRUE(std::filesystem::is_regular_file(out));
    // The damaged frame still counts among the frames found, but not among those stacked.
    EXPECT_NE(r.output.find("\"frames\": 5, \"stacked\": 4,"), std::string::npos) << r.output;
    EXPECT_NE(errText.find("f3.png"), std::string::npos) << errText;
    // The list gives the frame's index counted from zero, which here equals the digit in the file
    // name.
    EXPECT_NE(errText.find("1 frame(s) left out: 3\n"), std::string::npos) << errText;

    // What ends the window's run still ends the program: no source, or a first frame that
    // cannot be read.
    const auto none = dir / "none.tif";
    // Puts the shortened image at the front: the folder now holds f0, f1, f2 and f4, with f0 being
    // the damaged one. The same file that was skipped as the fourth frame must now stop the run.
    std::filesystem::remove(folder / "f0.png");
    std::filesystem::rename(folder / "f3.png", folder / "f0.png");
    for (const auto& source : {dir / "nothing", folder}) {
        SCOPED_TRACE(source.string());
        const auto failed = test::runCommand(pipeline + " --source " + test::shellQuote(source.string()) +
                                                 " --box 64 --out " + test::shellQuote(none.string()),
                                             true);
        EXPECT_EQ(failed.status, 2) << failed.output;
        EXPECT_NE(failed.output.find("pipeline: cannot read"), std::string::npos) << failed.output;
        // A failed run must not leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(none));
    }
}

TEST(Chain, PipelineProgramRunsTheChainOnAFolderAndRefusesAMissingSource) {
    test::TempDir dir;
    const auto folder = writeSeriesFolder(dir);
    const auto out = dir / "stack.tif";
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    // A limit of 6 out of ten frames, so that the two counts in the JSON line differ and cannot be
    // mixed up.
    const auto r = test::runCommand(pipeline + " --source " + test::shellQuote(folder.string()) +
                                    " --box 64 --limit 6 --out " + test::shellQuote(out.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    // An independent decoder reads the result. The bound 65025 is 255 * 255: one grey step is 255
    // words in the stack, so a full white pixel reaches that value and not 65535.
    const auto check = test::runPython(R"(
import json, sys
import tifffile
line = sys.argv[1].strip()
assert '\n' not in line, 'one line'
j = json.loads(line)
for k in ('frames', 'stacked', 'open_s', 'align_s', 'stack_s', 'total_s'):
    assert k in j, k
img = tifffile.imread(sys.argv[2])
print(j['frames'], j['stacked'], img.shape, img.dtype, int(img.max()) <= 65025)
)",
                                       {r.output, out.string()});
    ASSERT_EQ(check.status, 0) << check.output;
    // The shape is given as rows, columns and channels, so the height of 112 comes first.
    EXPECT_EQ(check.output, "10 6 (112, 128, 3) uint16 True\n");

    const auto missing = test::runCommand(pipeline + " --source " + test::shellQuote((dir / "nothing").string()) +
                                              " --out " + test::shellQuote(out.string()),
                                          true);
    EXPECT_EQ(missing.status, 2) << missing.output;
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
}

// The series of every still format, written from the same frames by the independent tools,
// and a SER video of them: each stacks to a 16-bit TIFF that libtiff reads and that shows
// the disc.
TEST(Chain, PipelineStacksEveryFormat) {
    ORBELUNE_REQUIRE_TOOL("tiffinfo");
    test::TempDir dir;
    const std::vector<Bitmap24> frames = series();
    // The BMP files are the common input from which the Python script writes every format, so the
    // cases differ only in their container and encoding.
    std::vector<std::string> bmps;
    for (size_t k = 0; k < frames.size(); ++k) {
        bmps.push_back((dir / ("f" + std::to_string(k) + ".bmp")).string());
        WriteBmpFile(bmps.back(), frames[k]);
    }
    const struct {
        const char* kind;
        const char* source;   // the folder of the series, or the SER file
    } cases[] = {
        {"bmp", "bmp"}, {"png", "png"}, {"jpg", "jpg"}, {"fits", "fits"}, {"tif", "tif"}, {"tif16", "tif16"},
        {"ser", "video.ser"},
    };
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto source = dir / c.source;
        // Argument order matters to the script: kind first, destination second, then the frames in
        // series order.
        std::vector<std::string> args{c.kind, source.string()};
        args.insert(args.end(), bmps.begin(), bmps.end());
        // The SER header adds up to 178 bytes: 14 of signature, 28 of integers, three texts of 40
        // and two 8-byte times. FITS rows are flipped because that format counts them from the
        // bottom. For tif16 the factor 257 maps 255 to 65535, the full 16-bit range.
        const auto written = test::runPython(R"(
import os, struct, sys
import numpy as np
from PIL import Image
kind, out = sys.argv[1], sys.argv[2]
frames = [np.asarray(Image.open(f).convert("L")) for f in sys.argv[3:]]
if kind == "ser":
    h, w = frames[0].shape
    header = b"LUCAM-RECORDER" + struct.pack("<7i", 0, 0, 0, w, h, 8, len(frames))
    header += b"".ljust(40, b"\0") * 3 + struct.pack("<2q", 0, 0)
    with open(out, "wb") as f:
        f.write(header + b"".join(a.tobytes() for a in frames))
    sys.exit()
os.makedirs(out)
for k, a in enumerate(frames):
    name = os.path.join(out, "f%02d" % k)
    if kind in ("bmp", "png"):
        Image.fromarray(a, "L").save(name + "." + kind)
    elif kind == "jpg":
        Image.fromarray(a, "L").save(name + ".jpg", quality=95)
    elif kind == "fits":
        from astropy.io import fits
        fits.PrimaryHDU(np.flipud(a)).writeto(name + ".fit")
    else:
        import tifffile
        tifffile.imwrite(name + ".tif", a if kind == "tif" else a.astype(np.uint16) * 257, photometric="minisblack")
)",
                                             args);
        ASSERT_EQ(written.status, 0) << written.output;
        const auto out = dir / (std::string(c.kind) + "-stack.tif");
        const auto r = test::runCommand(pipeline + " --source " + test::shellQuote(source.string()) +
                                            " --box 64 --out " + test::shellQuote(out.string()),
                                        true);
        ASSERT_EQ(r.status, 0) << r.output;
        const auto info = test::runCommand("tiffinfo " + test::shellQuote(out.string()), true);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;
        // The disc (grey 110 to 230) against the sky (15): far apart in the stack's words.
        const auto check = test::runPython(R"(
import sys
import numpy as np
import tifffile
img = tifffile.imread(sys.argv[1]).astype(np.float64)
disc, sky = img[46:66, 54:74].mean(), img[2:12, 2:12].mean()
print(img.shape, disc - sky > 60 * 255, img.std() > 20 * 255)
)",
                                           {out.string()});
        ASSERT_EQ(check.status, 0) << check.output;
        // The disc averages about 170 and the sky 15, a gap near 155 steps against the 60
        // demanded. The wide margin is needed because JPEG is lossy and the frames carry noise, so
        // exact values cannot be expected.
        EXPECT_EQ(check.output, "(112, 128, 3) True True\n");
    }
}
// After stacking the pipeline runs the wavelet engine and DO ALL: neutral weights give the
// stack back, a raised layer 1 sharpens it; a bad weight list is refused.
TEST(Chain, PipelineProgramWritesTheWaveletProcessedImage) {
    test::TempDir dir;
    const auto folder = dir / "series";
    std::filesystem::create_directories(folder);
    const std::vector<Bitmap24> frames = series();
    for (size_t k = 0; k < 6; ++k) WriteBmpFile(folder / ("f" + std::to_string(k) + ".bmp"), frames[k]);
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    // Each call stacks the folder again and overwrites stack.tif. That does no harm to the
    // comparison, since the input and the stacking options stay the same. Whatever is passed as
    // more must begin with its own space.
    const auto run = [&](const std::string& weights, const std::filesystem::path& processed,
                         const std::string& more = "") {
        return test::runCommand(pipeline + " --source " + test::shellQuote(folder.string()) + " --box 64 --out " +
                                test::shellQuote((dir / "stack.tif").string()) + " --wavelet " + weights +
                                " --processed " + test::shellQuote(processed.string()) + more);
    };
    const auto neutral = run("1,1,1,1,1,1", dir / "neutral.tif");
    ASSERT_EQ(neutral.status, 0) << neutral.output;
    EXPECT_NE(neutral.output.find("\"wavelet_s\": "), std::string::npos) << neutral.output;
    const auto sharp = run("4,1.5,1,1,1,1", dir / "sharp.tif");
    ASSERT_EQ(sharp.status, 0) << sharp.output;

    // Only handed to LoadFromFile; the checks do not look at its value.
    uint16_t maxWord = 0;
    std::array<TTIFFBitMap, 3> img;
    const char* names[] = {"stack.tif", "neutral.tif", "sharp.tif"};
    // Index 0 is the plain stack, 1 the neutral result and 2 the sharpened one; the loops below
    // rely on this order.
    for (size_t i = 0; i < 3; ++i) LoadFromFile(img[i], (dir / names[i]).string(), maxWord);
    ASSERT_EQ(img[1].Width(), img[0].Width());
    ASSERT_EQ(img[2].Height(), img[0].Height());
    int neutralOff = 0, sharpOff = 0;
    // Three words per pixel, 43008 for a frame of 128 by 112.
    const size_t words = 3 * static_cast<size_t>(img[0].Width()) * img[0].Height();
    for (size_t i = 0; i < words; ++i) {
        // Both words are promoted to int before the subtraction, so a negative difference does not
        // wrap around.
        neutralOff = std::max(neutralOff, std::abs(img[1].Pixels()[i] - img[0].Pixels()[i]));
        sharpOff = std::max(sharpOff, std::abs(img[2].Pixels()[i] - img[0].Pixels()[i]));
    }
    EXPECT_LE(neutralOff, 1);   // the layers add up to the stack, up to Single rounding
    // 1000 words is about four grey steps of 255, far beyond anything rounding could cause.
    EXPECT_GT(sharpOff, 1000);

    // Gamma 2 of the gamma panel lifts every level between black and white.
    const auto bright = run("1,1,1,1,1,1", dir / "gamma.tif", " --gamma 2");
    ASSERT_EQ(bright.status, 0) << bright.output;
    TTIFFBitMap gamma;
    LoadFromFile(gamma, (dir / "gamma.tif").string(), maxWord);
    ASSERT_EQ(gamma.Width(), img[1].Width());
    int lifted = 0;
    for (size_t i = 0; i < words; ++i) {
        // One word of rounding is tolerated. The addition is done in int, so 65535 + 1 does not
        // wrap to zero.
        EXPECT_GE(gamma.Pixels()[i] + 1, img[1].Pixels()[i]) << i;
        // An ignored --gamma would pass the check above with an identical image. At least one word
        // has to rise by more than 1000 to show that the option took effect.
        if (gamma.Pixels()[i] > img[1].Pixels()[i] + 1000) ++lifted;
    }
    EXPECT_GT(lifted, 0);
    const auto badGamma = test::runCommand(pipeline + " --source " + test::shellQuote(folder.string()) +
                                               " --out x.tif --gamma 0",
                                           true);
    EXPECT_EQ(badGamma.status, 1);
    EXPECT_NE(badGamma.output.find("--gamma takes a value from 0.1 to 10"), std::string::npos) << badGamma.output;

    const auto refused = test::runCommand(pipeline + " --source " + test::shellQuote(folder.string()) +
                                              " --out x.tif --wavelet 1,1,1",
                                          true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("--wavelet takes six weights"), std::string::npos) << refused.output;
}
// The pre-filter, quality and gravity options of the pipeline program, and their refusals.
TEST(Chain, PipelineTakesPrefilterQualityAndGravity) {
    test::TempDir dir;
    const auto folder = writeSeriesFolder(dir);
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE);
    const auto out = dir / "stack.tif";
    const std::string common =
        pipeline + " --source " + test::shellQuote(folder.string()) + " --box 64 --limit 6 --out " + test::shellQuote(out.string());
    // One run: the extra options, the exit status it must end with and a text its output must
    // contain.
    struct Case { const char* args; int status; const char* says; };
    // The gradient row leaves the number of stacked frames open; the other accepted rows demand
    // all six of the limit.
    const Case cases[] = {
        {"--prefilter blur", 0, "\"stacked\": 6"},
        {"--prefilter gradient", 0, "\"stacked\": "},
        {"--prefilter stretch", 0, "\"stacked\": 6"},
        {"--quality Classic", 0, "\"stacked\": 6"},
        {"--gravity", 0, "\"stacked\": 6"},
        {"--prefilter sharpen", 1, "--prefilter takes blur, gradient or stretch"},
        {"--quality Sharpest", 1, "--quality Sharpest is not in the quality list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Removes the result of the previous case, so the existence check below speaks for this
        // run only.
        std::filesystem::remove(out);
        const auto r = test::runCommand(common + " " + c.args, true);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The file must exist exactly when the run succeeds: a refused option writes nothing.
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
    }
}

// With points the program aligns and stacks at a grid of about N points or at the points of
// the estimator, and says how many; bad point settings are refused.
TEST(Chain, PipelineAlignsAndStacksAtAlignmentPoints) {
    test::TempDir dir;
    const auto folder = writeSeriesFolder(dir);
    const auto out = dir / "stack.tif";
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE) + " --source " + test::shellQuote(folder.string()) +
                                 " --out " + test::shellQuote(out.string());
    // Here args is appended directly to the command, so each text starts with a space.
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // Four requested points must give exactly four, while the estimator chooses its own number.
    // Requests for 1 and for 401 points are both refused.
    const std::vector<Case> cases{
        {" --box 32 --points 4", 0, "\"points\": 4,"},
        {" --box 32 --estimator", 0, "\"points\": "},
        {" --box 32 --points 1", 1, "--points takes"},
        {" --box 32 --points 401", 1, "--points takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(out);
        const auto r = test::runCommand(pipeline + c.args, true);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
        // The estimator row accepts any number after "points", zero included. This check excludes
        // a run that succeeded without placing a point.
        if (c.status == 0) {
            EXPECT_EQ(r.output.find("\"points\": 0,"), std::string::npos) << r.output;
        }
    }
}

#else
// Without the pipeline program these tests stay registered under the same names and are reported
// as skipped, with the build option to change named in the message.
TEST(Chain, PipelineProgramLeavesOutAFrameCutShortAndStacksTheRest) {
    GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)";
}
TEST(Chain, PipelineProgramRunsTheChainOnAFolderAndRefusesAMissingSource) {
    GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)";
}
TEST(Chain, PipelineStacksEveryFormat) { GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)"; }
TEST(Chain, PipelineProgramWritesTheWaveletProcessedImage) {
    GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)";
}
TEST(Chain, PipelineTakesPrefilterQualityAndGravity) {
    GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)";
}
TEST(Chain, PipelineAlignsAndStacksAtAlignmentPoints) {
    GTEST_SKIP() << "bench/pipeline is not built (ORBELUNE_BUILD_BENCH=OFF)";
}
#endif

}  // namespace
}  // namespace orbelune
