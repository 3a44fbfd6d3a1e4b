// A colour capture as a Bayer SER: opened with "Use Debayer", aligned and stacked, its stack
// shows the colours of the image the mosaic was sampled from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "registration/Stacking.h"
#include "registration/StackingRuns.h"
#include "sources/BmpReader.h"
#include "sources/LoadFrame.h"
#include "sources/OpenSource.h"
#include "sources/SourceError.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

constexpr int W = 96, H = 72;
constexpr std::array<double, 3> DiscColour{200, 140, 80};   // red, green, blue at full texture

// The known colour image: a disc of one hue whose brightness carries a smooth texture,
// centred at (48 + dx, 36 + dy) on a dark grey sky.
std::array<double, 3> colourAt(int x, int y, int dx, int dy) {
    const double u = x - dx, v = y - dy;
    if (std::hypot(u - 48.0, v - 36.0) >= 26) return {15, 15, 15};
    const double t = 0.75 + 0.25 * std::sin(u / 3.0) * std::cos(v / 4.0);
    return {DiscColour[0] * t, DiscColour[1] * t, DiscColour[2] * t};
}

// An 8-bit SER of the image sampled through an "RG" mosaic (ColorID 8), moved from frame
// to frame, with a little noise.
void writeBayerCapture(const std::filesystem::path& file, int frames) {
    const std::vector<uint8_t> header = test::SerHeader8(8, W, H, frames);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H);
    for (int k = 0; k < frames; ++k) {
        const int dx = k % 5 - 2, dy = (k * 3) % 5 - 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // "RG": red at even rows and columns, blue at odd ones, green between.
                const int channel = y % 2 == 0 ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
                const double v = colourAt(x, y, dx, dy)[static_cast<size_t>(channel)] + noise(rng);
                frame[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

// The mean colour of the stack over a square of side 2r around the bright disc's centroid.
std::array<double, 3> discMean(const TTIFFBitMap& s, int r) {
    double sx = 0, sy = 0, n = 0, top = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) top = std::max<double>(top, s.Word(x, y, 1));
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Word(x, y, 1) > top / 3) sx += x, sy += y, ++n;
    const int cx = static_cast<int>(sx / n), cy = static_cast<int>(sy / n);
    std::array<double, 3> sum{};
    for (int y = cy - r; y < cy + r; ++y)
        for (int x = cx - r; x < cx + r; ++x)
            for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(c)] += s.Word(x, y, c);
    for (double& v : sum) v /= 4.0 * r * r;
    return sum;
}

}  // namespace

TEST(DebayerChain, ABayerSerStacksToTheColoursOfItsImage) {
    test::SeriesFixture fx;
    Workspace& ws = fx.ws;
    const auto file = fx.dir / "bayer.ser";
    writeBayerCapture(file, 12);
    fx.openAndAlignSer(file, 46, 34);
    ASSERT_EQ(ws.ProgStatus, 2);
    ASSERT_TRUE(ws.ui.source.Avidebay.Checked());
    EXPECT_EQ(ws.ui.settings.debayergroup.Text(), "RG");
    EXPECT_TRUE(ws.ui.source.Colourstack.Checked());
    // The frame shown after the run is in colour: the disc's red above its green.
    ChangePreviewSlider(ws);
    const uint8_t* shown = ws.Loaded_Image.Picture.pixel(46, 34);
    EXPECT_GT(shown[2], shown[1] + 20);
    auto& slider = ws.ui.stack.StackSlider;
    slider.SetPosition(slider.Max());
    ASSERT_EQ(StackingRun(ws).End, StackingEnd::Finished);

    // The stack's hue is the disc's within 2 %: red and blue against green.
    const std::array<double, 3> mean = discMean(ws.StackImage48, 8);
    ASSERT_GT(mean[1], 0);
    EXPECT_NEAR(mean[0] / mean[1], DiscColour[0] / DiscColour[1], 0.02 * DiscColour[0] / DiscColour[1]);
    EXPECT_NEAR(mean[2] / mean[1], DiscColour[2] / DiscColour[1], 0.02 * DiscColour[2] / DiscColour[1]);
}

// A second Bayer file with another pattern and fewer frames opens while the slider still
// stands on a frame of the first: the pattern and "Use Debayer" change without a redraw.
TEST(DebayerChain, AnotherBayerFileOpensWhileTheSliderStandsBeyondItsFrames) {
    test::SeriesFixture fx;
    Workspace& ws = fx.ws;
    writeBayerCapture(fx.dir / "a.ser", 12);
    ws.ui.source.Addbitmapdialog.FilterIndex = fiSER;
    fx.host.answerFile((fx.dir / "a.ser").string());
    STARTFILESELECTION(ws);
    ws.ui.source.PreviewSlider.SetPosition(7);

    const std::vector<uint8_t> header = test::SerHeader8(9, W, H, 1);   // "GR"
    std::ofstream out(fx.dir / "b.ser", std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(std::vector<char>(W * H, 50).data(), W * H);
    out.close();
    fx.host.answerFile((fx.dir / "b.ser").string());
    STARTFILESELECTION(ws);
    EXPECT_TRUE(ws.src.SourceLoaded);
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(ws.ui.settings.debayergroup.Text(), "GR");
    EXPECT_EQ(ws.ui.source.PreviewSlider.Max(), 0);
}

#ifdef ORBELUNE_PIPELINE
// The headless chain: --debayer auto takes the file's pattern and stacks in colour; a dark
// of zeros and a flat of one level change nothing.
TEST(DebayerChain, PipelineDebayersAndAppliesDarkAndFlat) {
    test::TempDir dir;
    const auto ser = dir / "bayer.ser";
    writeBayerCapture(ser, 12);
    WriteBmpFile(dir / "flat.bmp", test::GreyBitmap(W, H, 200));
    WriteBmpFile(dir / "dark.bmp", Bitmap24(W, H));
    const std::string pipeline = test::shellQuote(ORBELUNE_PIPELINE) + " --source " + test::shellQuote(ser.string()) +
                                 " --box 32 --feature 46,34 --out ";
    const auto stackOf = [&](const std::string& name, const std::string& extra) {
        const auto out = dir / name;
        const auto r = test::runCommand(pipeline + test::shellQuote(out.string()) + extra, true);
        EXPECT_EQ(r.status, 0) << r.output;
        return DecodeFrameFile(out, skTIFF).Deep;
    };
    const TTIFFBitMap colour = stackOf("colour.tif", " --debayer auto");
    const std::array<double, 3> mean = discMean(colour, 8);
    EXPECT_NEAR(mean[0] / mean[1], DiscColour[0] / DiscColour[1], 0.02 * DiscColour[0] / DiscColour[1]);
    EXPECT_NEAR(mean[2] / mean[1], DiscColour[2] / DiscColour[1], 0.02 * DiscColour[2] / DiscColour[1]);

    const TTIFFBitMap corrected = stackOf("corrected.tif", " --debayer RG --dark " +
                                                               test::shellQuote((dir / "dark.bmp").string()) +
                                                               " --flat " + test::shellQuote((dir / "flat.bmp").string()));
    ASSERT_EQ(corrected.Width(), colour.Width());
    ASSERT_EQ(corrected.Height(), colour.Height());
    EXPECT_EQ(0, std::memcmp(corrected.Pixels(), colour.Pixels(), static_cast<size_t>(colour.RowBytes()) * colour.Height()));

    const auto refused = test::runCommand(pipeline + test::shellQuote((dir / "x.tif").string()) + " --debayer RGB", true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("--debayer takes auto, RG, GR, GB or BG"), std::string::npos) << refused.output;
    const auto wrongType = test::runCommand(pipeline + test::shellQuote((dir / "x.tif").string()) + " --dark " +
                                                test::shellQuote(ser.string()),
                                            true);
    EXPECT_EQ(wrongType.status, 1) << wrongType.output;
}
#endif

}  // namespace orbelune
