/*
 * Runs the wavelet layer calculation on synthetic stacks and compares the planes it leaves in the
 * workspace with values worked out separately. One test drives the levels one at a time and checks
 * each smooth twice, by a plain loop in double and, where Python has it, by scipy; the others run
 * the complete calculation. They check that residual and layers add up to the input, and that
 * thread count, old scratch contents, a lock or a later spin change do not alter what they should
 * not. Settings go into the fixture's controls before the calculation is called, since the results
 * are read straight from the planes afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "WaveletFixture.h"
#include "processing/WaveletHandlers.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

// The w x h image part of a plane, row by row.
std::vector<float> imagePart(const T2d_Varray& p, int w, int h) {
    std::vector<float> v;
    // Copies w samples from each row pointer, so a plane wider than the image adds nothing and
    // sample (x, y) lands at y * w + x.
    for (int y = 0; y < h; ++y) v.insert(v.end(), p.row(y), p.row(y) + w);
    return v;
}

// Raw 32-bit floats without a header, which is what np.fromfile expects. The stream is a
// temporary, so the file is flushed and closed before Python opens it.
void writeFloats(const std::filesystem::path& file, const std::vector<float>& v) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                static_cast<std::streamsize>(v.size() * sizeof(float)));
}

// Counts the representable floats between a and b by comparing their bit patterns as integers;
// neighbouring floats give 1.
int ulpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    // Negative floats are stored as sign and magnitude, so their patterns run backwards. The
    // subtraction puts them below zero in order: 0x80000001 becomes -1, and -0.0 becomes 0, the
    // same as +0.0.
    if (ia < 0) ia = static_cast<int32_t>(0x80000000u) - ia;
    if (ib < 0) ib = static_cast<int32_t>(0x80000000u) - ib;
    return std::abs(ia - ib);
}

// The smooth of one level by a plain loop over the dilated kernel, in double: the
// reference path when numpy and scipy are missing.
std::vector<float> plainSmooth(const std::vector<float>& in, int w, int h, const LevelFilter& f) {
    std::vector<float> out(in.size());
    if (!f.Gaussian) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int j = -2; j <= 2; ++j)
                    for (int i = -2; i <= 2; ++i) {
                        // Negative coefficients count as 0, as np.maximum does in the script. The
                        // index runs row by row: j = i = -2 gives 0, the centre gives 12.
                        const double k = std::max(0.0f, f.Kernel[static_cast<size_t>((j + 2) * 5 + i + 2)]);
                        // The kernel is spread, not enlarged: with Step 4 the 25 samples lie 4
                        // pixels apart and reach 8 pixels from the centre.
                        const int xx = x + i * f.Step, yy = y + j * f.Step;
                        // Samples outside the image add 0 and the sum is not rescaled, so borders
                        // darken just as with scipy's constant mode and cval 0.
                        if (xx >= 0 && xx < w && yy >= 0 && yy < h) s += k * in[static_cast<size_t>(yy * w + xx)];
                    }
                out[static_cast<size_t>(y * w + x)] = static_cast<float>(s);
            }
        return out;
    }
    // The gaussian is separable: pass 0 filters rows into this buffer, pass 1 filters its columns
    // into out. The buffer is float, so the intermediate is rounded once between the passes; the
    // script rounds at the same point, and keeping double here would shift the last bits.
    std::vector<float> rows(in.size());
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float>& src = pass == 0 ? in : rows;
        std::vector<float>& dst = pass == 0 ? rows : out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int i = -f.HalfWidth; i <= f.HalfWidth; ++i) {
                    const int xx = pass == 0 ? x + i * f.Step : x, yy = pass == 0 ? y : y + i * f.Step;
                    // Gauss is stored with its centre tap at GaussTapReach, so i = 0 reads the
                    // middle and HalfWidth limits how many taps on either side count.
                    if (xx >= 0 && xx < w && yy >= 0 && yy < h)
                        s += static_cast<double>(f.Gauss[i + GaussTapReach]) * src[static_cast<size_t>(yy * w + xx)];
                }
                dst[static_cast<size_t>(y * w + x)] = static_cast<float>(s);
            }
    }
    return out;
}

bool scipyAvailable() { return runPython("import numpy, scipy.ndimage\n").status == 0; }

// Takes w, h, step, the gaussian flag and the half width, then the before, after and taps files,
// and prints one integer: the largest ulp distance. Dilation is done by writing the taps into a
// zero array at every step-th place, so half 3 with step 2 gives 13 entries.
const char* ScipyCompare = R"(
import sys, numpy as np
from scipy import ndimage
w, h, step, gaussian, half = (int(a) for a in sys.argv[1:6])
before = np.fromfile(sys.argv[6], dtype=np.float32).reshape(h, w).astype(np.float64)
after = np.fromfile(sys.argv[7], dtype=np.float32).reshape(h, w)
taps = np.fromfile(sys.argv[8], dtype=np.float32).astype(np.float64)
if gaussian:
    g = taps[60 - half:60 + half + 1]
    k = np.zeros((2 * half) * step + 1)
    k[::step] = g
    rows = ndimage.correlate1d(before, k, axis=1, mode='constant', cval=0.0).astype(np.float32)
    ref = ndimage.correlate1d(rows.astype(np.float64), k, axis=0, mode='constant', cval=0.0).astype(np.float32)
else:
    k5 = np.maximum(taps.reshape(5, 5), 0.0)
    k = np.zeros((4 * step + 1, 4 * step + 1))
    k[::step, ::step] = k5
    ref = ndimage.correlate(before, k, mode='constant', cval=0.0).astype(np.float32)
a = after.view(np.int32).astype(np.int64)
b = ref.view(np.int32).astype(np.int64)
a = np.where(a < 0, -(a & 0x7fffffff), a)
b = np.where(b < 0, -(b & 0x7fffffff), b)
print(int(np.abs(a - b).max()))
)";

struct Scheme {
    const char* name;
    bool gaussian;
    int scheme;   // Waveletscheme item
    double levelStep, multiplicant, width;
};

// The controls are filled first, so SetGaussian or Setwavelet runs with the scheme's values
// already in place.
void selectScheme(WaveletFixture& f, const Scheme& s) {
    auto& v = f.ws.ui.wavelet;
    v.Waveletscheme.SetItemIndex(s.scheme);
    f.ws.ui.settings.LevelStep.SetValue(s.levelStep);
    f.ws.ui.settings.Multiplicant.SetValue(s.multiplicant);
    for (form::SpinEdit* g : {&v.Gausslayer1, &v.Gausslayer2, &v.Gausslayer3, &v.Gausslayer4, &v.Gausslayer5,
                              &v.Gausslayer6})
        g->SetValue(s.width);
    if (s.gaussian) SetGaussian(f.ws);
    else Setwavelet(f.ws);
}

// The order matters: the scratch plane test picks Schemes[2] by index and needs a gaussian entry
// there.
const Scheme Schemes[] = {
    {"default dyadic", false, 0, 1, 0, 0.1},
    {"default linear", false, 1, 2, 1.5, 0.1},
    {"gaussian dyadic", true, 0, 1, 0, 0.6},
    {"gaussian linear", true, 1, 2, 1, 0.3},
};

}  // namespace

// A whole-image tile, level by level, against an independent correlation of the level's input.
TEST(WaveletLayers, WholeImageTileMatchesAnIndependentCorrelation) {
    const bool scipy = scipyAvailable();
    for (const Scheme& s : Schemes) {
        SCOPED_TRACE(s.name);
        WaveletFixture f;
        f.stack(157, 121, false);
        f.wholeImageTile();
        selectScheme(f, s);
        const int w = 157, h = 121;
        Build_ShiftedChannels(f.ws);
        TempDir dir;
        for (int n = 1; n <= 6; ++n) {
            // A level smooths this plane in place, so its input has to be copied before the call.
            // The result is then the input of level n + 1, which is why the levels run in order
            // from 1 to 6.
            const std::vector<float> before = imagePart(f.ws.ShiftedPlanes[1], w, h);
            Calc_WaveletLayer(f.ws, n);
            const std::vector<float> after = imagePart(f.ws.ShiftedPlanes[1], w, h);
            const LevelFilter lf = LevelFilterOf(f.ws, n);
            const std::vector<float> plain = plainSmooth(before, w, h, lf);
            int worst = 0;
            for (size_t i = 0; i < after.size(); ++i) worst = std::max(worst, ulpDistance(after[i], plain[i]));
            // One ulp is allowed because the reference sums in double and rounds at the end, while
            // another order or precision of summing may round the last bit differently.
            EXPECT_LE(worst, 1) << "level " << n << " against the plain loop";
            if (!scipy) continue;
            writeFloats(dir / "before", before);
            writeFloats(dir / "after", after);
            // For a gaussian the complete tap array is written and the script cuts out the middle
            // 2 * half + 1; otherwise the file holds the 5 x 5 kernel.
            writeFloats(dir / "taps", lf.Gaussian ? std::vector<float>(lf.Gauss, lf.Gauss + GaussTapCount)
                                                  : std::vector<float>(lf.Kernel.begin(), lf.Kernel.end()));
            const CommandResult r =
                runPython(ScipyCompare, {std::to_string(w), std::to_string(h), std::to_string(lf.Step),
                                         lf.Gaussian ? "1" : "0", std::to_string(lf.HalfWidth), (dir / "before").string(),
                                         (dir / "after").string(), (dir / "taps").string()});
            // Stops here on a script error, since the output would then be an error text and
            // std::stoi would throw on it.
            ASSERT_EQ(r.status, 0) << r.output;
            EXPECT_LE(std::stoi(r.output), 1) << "level " << n << " against scipy.ndimage";
        }
    }
    // Reported after the loop, so the plain comparison has covered all schemes and levels even
    // without scipy.
    if (!scipy) GTEST_SKIP() << "independent tool missing: numpy/scipy (the plain loop was compared)";
}

TEST(WaveletLayers, ResidualPlusLayersGivesTheInputBack) {
    for (const Scheme& s : Schemes) {
        SCOPED_TRACE(s.name);
        WaveletFixture f;
        f.stack(140, 100, true);
        f.ws.work.TileOffsetX1 = 20;
        f.ws.work.TileOffsetY1 = 10;
        f.ws.work.TileWidth = f.ws.work.TileHeight = 64;
        selectScheme(f, s);
        Calc_Waveletlayers(f.ws);
        for (int c = 0; c < 3; ++c)
            for (int y = 10; y < 74; ++y)
                for (int x = 20; x < 84; ++x) {
                    double sum = f.ws.ShiftedPlanes[static_cast<size_t>(c)](x, y);
                    // LayerPlanes are indexed by layer * 3 + channel, so layer 3 green is 10, and
                    // start at the tile's corner; the shifted and stack planes use image
                    // coordinates. Image pixel (20, 10) is therefore layer pixel (0, 0).
                    for (int n = 1; n <= 6; ++n) sum += f.ws.work.LayerPlanes[static_cast<size_t>(n * 3 + c)](x - 20, y - 10);
                    ASSERT_NEAR(sum, f.ws.StackPlanes[static_cast<size_t>(c)](x, y), 1e-3) << x << "," << y;
                    // All weights 1: layer 0 is the input again.
                    ASSERT_NEAR(f.ws.work.LayerPlanes[static_cast<size_t>(c)](x - 20, y - 10),
                                f.ws.StackPlanes[static_cast<size_t>(c)](x, y), 1e-3);
                }
        // Outside the tile the working plane keeps the unsmoothed values.
        EXPECT_EQ(f.ws.ShiftedPlanes[1](5, 5), f.ws.StackPlanes[1](5, 5));
    }
}

TEST(WaveletLayers, OneAndEightThreadsGiveTheSameBits) {
    for (const Scheme& s : Schemes) {
        SCOPED_TRACE(s.name);
        std::array<std::vector<float>, 2> layers, view;
        for (int run = 0; run < 2; ++run) {
            // A fresh workspace for each run, so the second cannot pass by reading planes the
            // first one filled.
            WaveletFixture f;
            f.stack(301, 203, true);
            f.wholeImageTile();
            f.ws.wavelet.Threads = run == 0 ? 1 : 8;
            f.ws.ui.wavelet.DeringingThreshold.SetChecked(true);
            f.ws.ui.wavelet.Bright_side.SetChecked(true);
            f.ws.ui.settings.Layer1Slider.SetPosition(40);
            selectScheme(f, s);
            Calc_Waveletlayers(f.ws);
            // Appends the full plane, margins included, so a stray write outside the image by one
            // of the thread counts would show too.
            for (const T2d_Varray& p : f.ws.work.LayerPlanes) layers[run].insert(layers[run].end(), p.data(), p.data() + p.width() * p.height());
            for (const T2d_Varray& p : f.ws.ShiftedPlanes) layers[run].insert(layers[run].end(), p.data(), p.data() + p.width() * p.height());
        }
        EXPECT_TRUE(layers[0] == layers[1]);
    }
}

// The gaussian column pass reads rows outside the tile: they come from this level's row
// pass, whatever an earlier run left in the scratch plane.
TEST(WaveletLayers, GaussianTileDoesNotDependOnTheScratchPlanesHistory) {
    WaveletFixture f;
    f.stack(200, 160, false);
    f.ws.work.TileOffsetX1 = 60;
    f.ws.work.TileOffsetY1 = 50;
    f.ws.work.TileWidth = f.ws.work.TileHeight = 64;
    selectScheme(f, Schemes[2]);
    Calc_Waveletlayers(f.ws);
    const T2d_Varray first = f.ws.work.LayerPlanes[3 * 3 + 1];
    // A value far above the image data: if the column pass picked up even one stale row, the layer
    // would visibly change.
    f.ws.work.ScratchPlane.fill(1e6f);
    // A finished calculation leaves this flag false, so it is raised again to mark the layers as
    // out of date.
    f.ws.LayersDirty = true;
    Calc_Waveletlayers(f.ws);
    EXPECT_TRUE(samePlane(first, f.ws.work.LayerPlanes[3 * 3 + 1]));
}

TEST(WaveletLayers, GreyImageProcessesTheGreenPlaneOnly) {
    WaveletFixture f;
    f.stack(120, 90, false);
    // Marker values in the red and blue planes of layer 1 (indices 3 and 5); finding them
    // unchanged afterwards proves that neither was written.
    f.ws.work.LayerPlanes[1 * 3 + 0].fill(7.0f);
    f.ws.work.LayerPlanes[1 * 3 + 2].fill(9.0f);
    Calc_Waveletlayers(f.ws);
    EXPECT_EQ(f.ws.work.LayerPlanes[3](0, 0), 7.0f);
    EXPECT_EQ(f.ws.work.LayerPlanes[5](3, 3), 9.0f);
    EXPECT_NE(f.ws.work.LayerPlanes[4](3, 3), 0.0f);
    EXPECT_FALSE(f.ws.LayersDirty);
    EXPECT_EQ(f.host.statusText[3], "Calculating wavelets done");
    EXPECT_EQ(f.ws.ui.settings.ShowLayer1.Caption(), "1 : 1");
}

TEST(WaveletLayers, LockedCalculationChangesNothing) {
    WaveletFixture f;
    f.stack(80, 60);
    // With the lock set, the click must leave the dirty flag up, so the pending work is not
    // forgotten, and must draw no picture.
    f.ws.wavelet.WaveletCalcLock = true;
    f.ws.ui.settings.ProcessButton.Click();
    EXPECT_TRUE(f.ws.LayersDirty);
    EXPECT_TRUE(f.ws.Process_Image.Picture.empty());
}

// The size is the one stacking set: a resample spin moved afterwards must not size the
// planes' reads and writes.
TEST(WaveletLayers, WorkingSizeIsTheStacksNotTheLiveResampleSpin) {
    WaveletFixture f;
    f.stack(90, 70);
    f.ws.ui.stack.Resampled.SetChecked(true);
    // Applied live, a factor of 3 would ask for 270 x 210 pixels from planes stacked at 90 x 70.
    // The 512 tile is larger than either, so the image size alone limits the area.
    f.ws.ui.stack.ResampleSpin.SetValue(3.0);
    f.ws.work.TileWidth = f.ws.work.TileHeight = 512;
    f.ws.work.TileOffsetX1 = f.ws.work.TileOffsetY1 = 0;
    Calc_Waveletlayers(f.ws);
    EXPECT_EQ(f.ws.Process_Image.Picture.width(), 90);
    EXPECT_EQ(f.ws.Process_Image.Picture.height(), 70);
    EXPECT_EQ(f.ws.src.ImageWidth, 90);
}
