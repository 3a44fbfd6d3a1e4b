// The same frames stacked from every still format the readers take give the same stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "sources/BmpReader.h"
#include "sources/OpenSource.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

constexpr int W = 64, H = 64, Frames = 6;

// A textured disc at the centre of every frame, with noise of its own in each.
std::vector<Bitmap24> greySeries() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> texture(0.0, 1.0);
    std::vector<double> disc(static_cast<size_t>(W) * H);
    for (auto& v : disc) v = texture(rng);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<Bitmap24> frames;
    for (int k = 0; k < Frames; ++k) {
        Bitmap24 b(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double g = std::hypot(x - 32.0, y - 32.0) < 20 ? 90 + 150 * disc[static_cast<size_t>(y) * W + x] : 12;
                g += noise(rng);
                const auto v = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
                b.setPixel(x, y, v, v, v);
            }
        frames.push_back(b);
    }
    return frames;
}

// Writes the frames as BMP files frameK.bmp and, for the other kinds, converts them to
// frameK.<extension> with the independent tools: PNG by PIL, FITS (BITPIX 8, first row at
// the bottom) by astropy, TIFF by tifffile (one strip, min-is-black; 16 bits hold the
// byte x 257).
std::vector<std::string> writeSeries(const test::TempDir& dir, const std::vector<Bitmap24>& frames,
                                     const std::string& kind, const std::string& extension) {
    std::vector<std::string> bmps, files;
    for (size_t k = 0; k < frames.size(); ++k) {
        bmps.push_back((dir / ("frame" + std::to_string(k) + ".bmp")).string());
        WriteBmpFile(bmps.back(), frames[k]);
        files.push_back((dir / ("frame" + std::to_string(k) + "." + extension)).string());
    }
    if (kind == "bmp") return files;
    std::vector<std::string> args{kind};
    for (size_t k = 0; k < frames.size(); ++k) {
        args.push_back(bmps[k]);
        args.push_back(files[k]);
    }
    const auto r = test::runPython(R"(
import sys
import numpy as np
from PIL import Image
kind = sys.argv[1]
for src, out in zip(sys.argv[2::2], sys.argv[3::2]):
    a = np.asarray(Image.open(src).convert("L"))
    if kind == "png":
        Image.fromarray(a, "L").save(out)
    elif kind == "fits":
        from astropy.io import fits
        fits.PrimaryHDU(np.flipud(a).astype(np.uint8)).writeto(out)
    else:
        import tifffile
        data = a if kind == "tif" else a.astype(np.uint16) * 257
        tifffile.imwrite(out, data, photometric="minisblack")
)",
                                   args);
    EXPECT_EQ(r.status, 0) << r.output;
    return files;
}

// Opens the files through the open dialog, clicks the feature, aligns with a box of 32 and
// stacks every frame; returns the green words of the 48-bit stack.
std::vector<int> stackOf(const std::vector<std::string>& files, int filterIndex) {
    test::SeriesFixture fx;
    fx.ws.ui.source.Fittifstretch.SetItemIndex(2);   // the stored choice: no stretch
    fx.ws.ui.align.FFT_Group.SetItemIndex(0);
    std::vector<std::string> selection{files.back()};
    selection.insert(selection.end(), files.begin(), files.end() - 1);
    fx.ws.ui.source.Addbitmapdialog.FilterIndex = filterIndex;
    fx.host.answerFiles(selection);
    STARTFILESELECTION(fx.ws);
    EXPECT_TRUE(fx.ws.src.SourceLoaded);
    EXPECT_EQ(fx.ws.ui.source.PreviewSlider.Max(), Frames - 1);
    fx.ws.Loaded_Image.LastMouse = {32, 32, mbLeftButton};
    fx.ws.Loaded_Image.OnMouseDown();
    fx.ws.ui.align.AlignButton.Click();
    EXPECT_EQ(fx.ws.ProgStatus, 2);
    fx.host.messages.clear();
    fx.ws.ui.stack.Stack_Button.Click();
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(fx.ws.ProgStatus, 4);
    std::vector<int> green;
    const TTIFFBitMap& s = fx.ws.StackImage48;
    for (int y = 0; y < std::min(s.Height(), H); ++y)
        for (int x = 0; x < std::min(s.Width(), W); ++x) green.push_back(s.Word(x, y, 1));
    return green;
}

TEST(FormatStack, EveryStillFormatStacksTheSameFrames) {
    const std::vector<Bitmap24> frames = greySeries();
    // The mean of the frames, in 8-bit units.
    std::vector<double> mean(static_cast<size_t>(W) * H, 0.0);
    for (const Bitmap24& f : frames)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) mean[static_cast<size_t>(y) * W + x] += f.pixel(x, y)[1] / double(Frames);

    const struct {
        const char* kind;
        const char* extension;
        int filterIndex;
        double wordsPerUnit;   // stack words of one 8-bit unit of the source
    } cases[] = {
        {"bmp", "bmp", fiBMP, 255},   {"png", "png", fiPNG, 255},    {"fits", "fit", fiFITS, 255},
        {"tif", "tif", fiTIFF, 255},  {"tif16", "tif", fiTIFF, 257},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        test::TempDir dir;
        const std::vector<int> stack = stackOf(writeSeries(dir, frames, c.kind, c.extension), c.filterIndex);
        ASSERT_EQ(stack.size(), mean.size());
        int outside = 0;
        double worst = 0;
        for (size_t i = 0; i < stack.size(); ++i) {
            const double d = std::fabs(stack[i] / c.wordsPerUnit - mean[i]);
            worst = std::max(worst, d);
            if (d > 1.0) ++outside;
        }
        EXPECT_EQ(outside, 0) << "largest difference " << worst << " units";
    }
}

}  // namespace
}  // namespace orbelune
