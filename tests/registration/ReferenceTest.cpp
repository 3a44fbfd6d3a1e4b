/*
 * Tests how the alignment reference is prepared: cutting a square box from the frame, transforming
 * it, deriving a filter radius and quality band from its radial spectrum, filling interlaced lines
 * and finding the image's centre of gravity. Most cases put a seeded random bitmap into a
 * Workspace, set the box corner and flags in regState, call CalculateReferenceFFT, and compare
 * regState and the controls with values worked out from the same bitmap. State carries over
 * between calls within a test, so the order of steps matters. The last two tests run
 * AssembleWorkspace first, because they check what follows from changing a control.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "app/core/Assemble.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignFrame.h"
#include "registration/FFTUnit3a.h"
#include "sources/InterlaceFields.h"
#include "registration/Reference.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// The generator is seeded explicitly, so a failing test can be repeated with the same noise.
// Expectations are derived from the returned pixels, not from fixed numbers.
Bitmap24 texture(int w, int h, unsigned seed) {
    Bitmap24 b(w, h);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, uint8_t(d(gen)), uint8_t(d(gen)), uint8_t(d(gen)));
    return b;
}

// Pixels are stored blue, green, red although setPixel takes red first, so the red weight belongs
// to p[2]. A pixel set to (100, 50, 10) gives 29.9 + 29.35 + 1.14 = 60.39.
float luminance(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
}

// A workspace with a w by h noise frame and an n by n transform. AssembleWorkspace is not called
// here; a test that relies on it calls it itself.
struct Fixture {
    ScriptedHost host;
    // Must stay declared after host: members are built in declaration order, and the workspace is
    // constructed from the host.
    Workspace ws{host};
    Fixture(int w, int h, int n) {
        ws.Loaded_Image.Picture = texture(w, h, 5);
        ws.src.FrameWidth = ws.src.ImageWidth = w;
        ws.src.FrameHeight = ws.src.ImageHeight = h;
        SetFFTSize(ws, n);
    }
};

// Each filled bin weighs 1, so the sum of n bins is n and the thresholds can be checked by hand.
// count must not exceed 256, the size of the array.
std::array<float, 256> flatBins(int count) {
    std::array<float, 256> b{};
    for (int i = 0; i < count; ++i) b[i] = 1.0f;
    return b;
}

}  // namespace

// The frame has one colour, so the largest value and the mean coincide and a single expected value
// per case covers both.
TEST(ReferenceBox, CutCountsOnlyPixelsInsideTheFrame) {
    Bitmap24 frame(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) frame.setPixel(x, y, 100, 50, 10);
    const float l = 0.299f * 100 + 0.587f * 50 + 0.114f * 10;
    T2d_Varray dark(64, 48);
    // With the dark option on, a level of 128 in this plane lowers the luminance by exactly 1.0.
    dark.fill(128.0f);

    struct Case {
        const char* name;
        int left, top;
        BoxValueOptions opt;
        bool useDark;
        int count;
        float value;
    };
    BoxValueOptions plain, bias20, bias90, withDark;
    for (BoxValueOptions* o : {&plain, &bias20, &bias90, &withDark}) o->colour = true;   // the reference's luminance
    bias20.biasOn = true; bias20.bias = 20;
    bias90.biasOn = true; bias90.bias = 90;
    withDark.darkOn = true;
    // The second case starts at column -8, so 24 of its 32 columns hit the frame, and row 32
    // leaves 16 of the 48 rows: 384 pixels. With a luminance of 60.39, bias 20 leaves 40.39, while
    // bias 90 would go negative and is held at 0.
    const Case cases[] = {
        {"inside", 8, 8, plain, false, 32 * 32, l},
        {"partly outside", -8, 32, plain, false, 24 * 16, l},
        {"entirely outside", 100, 0, plain, false, 0, 0},
        {"bias", 0, 0, bias20, false, 1024, l - 20},
        {"bias clamps at 0", 0, 0, bias90, false, 1024, 0},
        {"dark plane 2 over 128", 0, 0, withDark, true, 1024, l - 1.0f},
        {"dark off without a plane", 0, 0, withDark, false, 1024, l},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        T2d_Varray box;
        const BoxCut st = CutAlignBox(frame, 64, 48, c.left, c.top, 32, c.opt, c.useDark ? &dark : nullptr, box);
        EXPECT_EQ(st.count, c.count);
        // A box without any frame pixel reports -1 as its largest value, which sets it apart from
        // a black box, and a mean of 0.
        EXPECT_FLOAT_EQ(st.largest, c.count ? c.value : -1.0f);
        EXPECT_NEAR(st.mean, c.count ? c.value : 0.0, 1e-4);
        int nonZero = 0;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) nonZero += box(i, j) != 0;
        // Cells outside the frame must be zero in the box, so only counted pixels can be nonzero,
        // and none are when the bias clamps everything to 0.
        EXPECT_EQ(nonZero, c.value != 0 ? c.count : 0);
    }
}

// The mean is taken over the 1500 pixels inside the frame, not over all 4096 cells, and is then
// subtracted from every cell. Cells outside started at 0 and therefore end at minus the mean.
TEST(ReferenceSpectrum, HoldsTheMeanRemovedBoxWithMinusMeanOutside) {
    Fixture f(200, 150, 64);
    auto& rs = f.ws.regState;
    rs.AlignBoxLeft = 170;   // 30 columns and 50 rows inside the frame
    rs.AlignBoxTop = 100;
    CalculateReferenceFFT(f.ws);

    const Bitmap24& pic = f.ws.Loaded_Image.Picture;
    double sum = 0;
    float largest = -1;
    for (int y = 100; y < 150; ++y)
        for (int x = 170; x < 200; ++x) {
            sum += luminance(pic, x, y);
            largest = std::max(largest, luminance(pic, x, y));
        }
    const double mean = sum / (30 * 50);
    EXPECT_EQ(rs.ReferenceBoxMean, std::lround(mean));
    EXPECT_EQ(rs.ReferenceBoxMax, std::lround(largest));
    EXPECT_TRUE(rs.Filtered_Reference_Image == pic);

    FFTState& s = rs.fft;
    // OptRefPatch holds the real part and RefSpectrumIm the imaginary part of the reference
    // spectrum. Transforming them back recovers the box, so the test needs no second forward
    // transform to compare with.
    std::copy(rs.OptRefPatch.data(), rs.OptRefPatch.data() + 64 * 64, s.FFTRe.data());
    std::copy(rs.RefSpectrumIm.data(), rs.RefSpectrumIm.data() + 64 * 64, s.FFTIm.data());
    FFT2DInverse(s);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const bool inside = 170 + i < 200 && 100 + j < 150;
            const double expected = (inside ? luminance(pic, 170 + i, 100 + j) : 0.0) - mean;
            ASSERT_NEAR(s.FFTRe(i, j), expected, 2e-3) << i << "," << j;
            ASSERT_NEAR(s.FFTIm(i, j), 0.0, 2e-3);
        }
}

// Without any pixel the mean is 0, so nothing is subtracted from the zero cells and the spectrum
// stays zero.
TEST(ReferenceSpectrum, BoxEntirelyOutsideGivesMinusOneAndAnEmptySpectrum) {
    Fixture f(100, 80, 32);
    f.ws.regState.AlignBoxLeft = 500;
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(f.ws.regState.ReferenceBoxMax, -1);
    EXPECT_EQ(f.ws.regState.ReferenceBoxMean, 0);
    for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(f.ws.regState.OptRefPatch.data()[i], 0.0f);
}

TEST(ReferenceAuto, RadiusAndBandRulesOnKnownSpectra) {
    // 256 equal bins: 0.75 T is reached after 192 bins; capped at Round(0.71 N).
    EXPECT_EQ(AutoFilterRadius(flatBins(256), 512), 192);
    EXPECT_EQ(AutoFilterRadius(flatBins(256), 128), 91);
    EXPECT_EQ(AutoFilterRadius(flatBins(256), 32), 23);
    EXPECT_EQ(AutoFilterRadius(flatBins(0), 128), 0);

    // N = 128: S = bins 0..64 = 65; 0.65 S = 42.25 -> 43 bins; then 13 bins below 0.2 S = 13.
    auto band = ClassicQualityBand(flatBins(256), 128);
    EXPECT_EQ(band.filter, 43);
    EXPECT_EQ(band.end, 56);
    // The expected values match half of the sum: 32.5 of 65 is reached after 33 bins, and for N =
    // 512 below, 128 of 256 after 128 bins.
    EXPECT_EQ(HumanVisualQualityBand(flatBins(256), 128), 33);
    // N = 512: the sum stops at bin 255 (S = 256), the band never reads past the table.
    band = ClassicQualityBand(flatBins(256), 512);
    // 0.65 S = 166.4 is reached after 167 bins. The width then grows while its sum is below 0.2 S
    // = 51.2, which takes 52 more bins and ends at 219.
    EXPECT_EQ(band.filter, 167);
    EXPECT_EQ(band.end, 219);
    EXPECT_EQ(HumanVisualQualityBand(flatBins(256), 512), 128);
    // A band that cannot grow: everything in bin 0.
    std::array<float, 256> one{};
    one[0] = 5.0f;
    band = ClassicQualityBand(one, 64);
    EXPECT_EQ(band.filter, 1);
    EXPECT_EQ(band.end, 33);   // bins 1..32 are empty: all added, the sum stays below 0.2 S
}

TEST(ReferenceAuto, FilterRadiusFollowsStageAndUserFlags) {
    Fixture f(200, 150, 64);
    auto& rs = f.ws.regState;
    auto& spin = f.ws.ui.align.FFTFilterspin;
    rs.AlignBoxLeft = 60;
    rs.AlignBoxTop = 40;
    // Records the flag as a change handler sees it; false marks a write by the program. The single
    // entry expected below also shows that stage 2 caused no change and stage 3 exactly one.
    std::vector<bool> inputFlagDuringWrite;
    spin.OnChange.connect([&] { inputFlagDuringWrite.push_back(rs.FFTFilterUserInput); });

    f.ws.WorkStage = 2;
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(spin.Value(), 10.0);   // only the stage after the feature click sets it

    f.ws.WorkStage = 3;
    CalculateReferenceFFT(f.ws);
    const int automatic = AutoFilterRadius(rs.fft.RadialSpectrum, 64);
    // The control starts at 10, so an automatic radius of 10 could not show whether the call had
    // written it.
    ASSERT_NE(automatic, 10);
    EXPECT_EQ(spin.Value(), std::max(2, automatic));
    EXPECT_EQ(inputFlagDuringWrite, std::vector<bool>{false});
    EXPECT_TRUE(rs.FFTFilterUserInput);

    rs.FFTFilterUserSet = true;
    spin.SetValue(33);
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(spin.Value(), 33.0);   // a user-set radius survives
    rs.RecalcReference = true;
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(spin.Value(), std::max(2, automatic));   // unless the feature was clicked again
}

// Frame and box stay the same throughout, so the band computed once remains the expected value for
// the later calls.
TEST(ReferenceAuto, QualityBandIsSetForTheSpectrumMeasuresOnly) {
    Fixture f(200, 150, 64);
    auto& rs = f.ws.regState;
    auto& filter = f.ws.ui.settings.QualityFilter;
    auto& dx = f.ws.ui.settings.QualFilterDX;
    rs.AlignBoxLeft = 60;
    rs.AlignBoxTop = 40;

    CalculateReferenceFFT(f.ws);   // the default measure is filter-based: the band stays
    EXPECT_EQ(filter.Value(), 12.0);
    EXPECT_EQ(dx.Value(), 5.0);

    rs.QualFiltered = false;
    CalculateReferenceFFT(f.ws);
    const auto band = ClassicQualityBand(rs.fft.RadialSpectrum, 64);
    EXPECT_EQ(filter.Value(), band.filter);
    EXPECT_EQ(dx.Value(), band.end - band.filter);
    EXPECT_TRUE(rs.QualityFilterUserInput);

    rs.QualityFilterUserSet = true;
    filter.SetValue(7);
    dx.SetValue(3);
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(filter.Value(), 7.0);
    EXPECT_EQ(dx.Value(), 3.0);
    rs.RecalcReference = true;     // a new feature resets the start, never a user-set width
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(filter.Value(), band.filter);
    EXPECT_EQ(dx.Value(), 3.0);

    // Both flags are cleared so that neither the user's setting nor a new feature decides the
    // outcome, only the changed quality mode.
    rs.RecalcReference = false;
    rs.QualityFilterUserSet = false;
    rs.QualityMode = 1;
    CalculateReferenceFFT(f.ws);
    EXPECT_EQ(filter.Value(), HumanVisualQualityBand(rs.fft.RadialSpectrum, 64));
}

// Rewritten lines start at first and go in steps of two, so their neighbours are never rewritten
// themselves and the work can be done in place. The mean rounds down: 3 and 4 give 3.
TEST(ReferenceInterlace, LinesOfTheOtherFieldBecomeTheMeanOfTheirNeighbours) {
    const Bitmap24 src = texture(9, 7, 3);
    struct Case { int first; bool columns; };
    for (const Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
        Bitmap24 dst = src;
        InterpolateFieldLines(dst, c.first, c.columns, 9, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int k = 0; k < 3; ++k) {
                    int expected = src.pixel(x, y)[k];
                    // The last line has no following neighbour and stays as it is. With 7 rows,
                    // first = 1 changes rows 1, 3 and 5, while first = 2 changes 2 and 4 but not
                    // 6.
                    if (!c.columns && y >= c.first && (y - c.first) % 2 == 0 && y <= 5)
                        expected = (src.pixel(x, y - 1)[k] + src.pixel(x, y + 1)[k]) >> 1;
                    if (c.columns && x >= c.first && (x - c.first) % 2 == 0 && x <= 7)
                        expected = (src.pixel(x - 1, y)[k] + src.pixel(x + 1, y)[k]) >> 1;
                    ASSERT_EQ(dst.pixel(x, y)[k], expected) << c.first << c.columns << " " << x << "," << y;
                }
    }
    // The size is cut to the bitmap's.
    Bitmap24 small = src;
    InterpolateFieldLines(small, 1, false, 100, 100);
    Bitmap24 exact = src;
    InterpolateFieldLines(exact, 1, false, 9, 7);
    EXPECT_TRUE(small == exact);
}

// The interlaced reference is the frame with its second field's lines filled in.
TEST(ReferenceInterlace, ReferenceFillsTheOddLines) {
    for (const bool columns : {false, true}) {
        Fixture f(96, 80, 32);
        f.ws.ui.settings.interlaced.SetChecked(true);
        f.ws.ui.settings.Interlacehoriz.SetChecked(columns);
        CalculateReferenceFFT(f.ws);
        Bitmap24 expected = f.ws.Loaded_Image.Picture;
        InterpolateFieldLines(expected, 1, columns, 96, 80);
        EXPECT_TRUE(f.ws.regState.Filtered_Reference_Image == expected) << columns;
        // The loaded frame must keep its original lines; only the reference copy is interpolated.
        EXPECT_FALSE(f.ws.Loaded_Image.Picture == expected);
    }
}

TEST(ReferenceGravityCentre, EdgeCases) {
    const std::array<float, 3> w{0.299f, 0.587f, 0.114f};
    Bitmap24 black(200, 100);
    EXPECT_EQ(ImageCentre(black, w, 0).X, 0);
    EXPECT_EQ(ImageCentre(black, w, 0).Y, 0);

    Bitmap24 one = black;
    one.setPixel(100, 50, 200, 200, 200);
    EXPECT_EQ(ImageCentre(one, w, 10).X, 100);
    EXPECT_EQ(ImageCentre(one, w, 10).Y, 50);
    // The weights add up to 1, so this grey pixel has luminance 200. The comparison is strict,
    // which leaves no mass and gives the result 0.
    EXPECT_EQ(ImageCentre(one, w, 200).X, 0);   // not above the threshold

    Bitmap24 border = black;                    // the border row and column never count
    border.setPixel(0, 50, 255, 255, 255);
    border.setPixel(199, 20, 255, 255, 255);
    border.setPixel(30, 99, 255, 255, 255);
    EXPECT_EQ(ImageCentre(border, w, 0).X, 0);
    EXPECT_EQ(ImageCentre(border, w, 0).Y, 0);
}

TEST(ReferenceGravityCentre, MatchesScipyCentreOfMass) {
    test::TempDir dir;
    Bitmap24 frame(64, 48);
    std::mt19937 gen(2);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int v = std::max(0, d(gen) - 120 + (x > 40 && y < 20 ? 100 : 0));
            frame.setPixel(x, y, uint8_t(std::min(255, v)), uint8_t(d(gen) / 4), uint8_t(v / 2));
            const uint8_t* p = frame.pixel(x, y);
            // The script applies its weights in red, green, blue order, so the stored channels are
            // reversed here.
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Python reads it.
    std::ofstream(dir / "rgb", std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    const auto r = test::runPython(R"(
import sys, numpy as np
from scipy import ndimage
a = np.fromfile(sys.argv[1] + "/rgb", np.uint8).reshape(48, 64, 3).astype(np.float32)
w = np.array([0.299, 0.587, 0.114], np.float32)
l = np.round(a[..., 0] * w[0] + a[..., 1] * w[1] + a[..., 2] * w[2])
t = 20
m = np.where(l > t, l - t, 0)
m[0, :] = 0; m[-1, :] = 0; m[:, 0] = 0; m[:, -1] = 0
cy, cx = ndimage.center_of_mass(m)
print(int(np.round(cx)), int(np.round(cy)))
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    int x = -1, y = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%d %d", &x, &y), 2) << r.output;

    ScriptedHost host;
    Workspace ws(host);
    ws.Loaded_Image.Picture = frame;
    SetFFTSize(ws, 32);
    // Must equal t in the script, since both sides weigh each pixel by its luminance above this
    // threshold.
    ws.ui.align.GravityLo.SetValue(20);
    int cx = -1, cy = -1;
    Calc_Imagecentre(ws, cx, cy);
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
    EXPECT_TRUE(ws.Loaded_Image.Picture == frame);   // the box is an overlay, not drawn into the pixels
    const auto& box = ws.regState.GravityBox;
    EXPECT_TRUE(box.Visible);
    EXPECT_EQ(box.Left, cx - 16);
    EXPECT_EQ(box.Bottom, cy + 16);
}

TEST(ReferenceBoxSize, GroupChangeStepsBackOrMovesTheBox) {
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    auto& rs = ws.regState;
    auto& group = ws.ui.align.FFT_Group;
    ws.src.ImageWidth = 100;
    ws.src.ImageHeight = 80;
    ws.WorkStage = 1;
    SetFFTSize(ws, 32);
    group.SetItemIndex(0);
    // Set again so that the stage 2 expected below can only come from the next group change.
    ws.WorkStage = 1;

    group.SetItemIndex(3);   // 256 does not fit: back one step, and again until 64 fits
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(rs.fft.FFTSize, 64);
    EXPECT_EQ(ws.WorkStage, 2);
    EXPECT_EQ(ws.ui.settings.CopyFFT_Group.ItemIndex(), 1);

    rs.FeatureSelected = true;
    rs.AlignBoxLeft = 320;
    rs.AlignBoxTop = 10;
    ws.ui.align.FFTFilterspin.SetValue(5);
    group.SetItemIndex(0);
    EXPECT_FALSE(rs.FeatureSelected);
    ASSERT_FALSE(host.panels.empty());
    EXPECT_EQ(host.panels.front().text, " Changed alignment area: Please choose the alignment feature");
    EXPECT_EQ(rs.fft.FFTSize, 32);
    // The left edge is replaced by 176 less half the box, which is 160. The top edge, with 10 + 32
    // = 42, is left alone.
    EXPECT_EQ(rs.AlignBoxLeft, 176 - 16);   // 320 + 32 reaches 352
    EXPECT_EQ(rs.AlignBoxTop, 10);
    EXPECT_EQ(ws.ui.pages.FFTSPectrum_Panel.Caption(), "FFT spectrum 32x32");
    EXPECT_TRUE(rs.APBoxSizeChosen);
    // The mask was rebuilt for the new size with radius 5, and the limit is strict: distance 4 is
    // inside, distance 5 is not.
    EXPECT_EQ(rs.fft.FilterMaskAt(4, 0), 1);
    EXPECT_EQ(rs.fft.FilterMaskAt(5, 0), 0);

    ws.ProgStatus = 1;                        // the wheel steps the group while a feature is chosen
    WMMouseWheel(ws, 120);
    EXPECT_EQ(group.ItemIndex(), 1);
    WMMouseWheel(ws, 5);
    EXPECT_EQ(group.ItemIndex(), 1);
    ws.ProgStatus = 2;
    WMMouseWheel(ws, -120);
    EXPECT_EQ(group.ItemIndex(), 1);
}

TEST(Reference, FilterRadiusChangeRebuildsTheMaskAndStoresIt) {
    Fixture fx(64, 64, 32);
    AssembleWorkspace(fx.ws);
    auto& spin = fx.ws.ui.align.FFTFilterspin;
    // Mask cells are 0 or 1, so their sum is the number of frequencies let through.
    auto inside = [&] {
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) n += fx.ws.regState.fft.FilterMaskAt(x, y);
        return n;
    };
    spin.SetValue(2.5);
    // Offsets with x² + y² below 6.25 number 1 + 4 + 4 + 4 + 8 = 21, for squared distances 0, 1,
    // 2, 4 and 5. Radius 2 keeps only the first three groups, hence the 9 below.
    EXPECT_EQ(inside(), 21) << "the cells whose shifted radius is below 2.5";
    // The setting is stored as a whole number, although the mask uses the fraction.
    EXPECT_EQ(fx.ws.SettingsRegistry->ReadInteger("Settings", "FFTFilter", -1), 2);
    EXPECT_FALSE(fx.ws.regState.FFTFilterUserSet) << "a change made by the program stays automatic";
    spin.SetValue(-4);
    EXPECT_EQ(spin.Value(), 2.0) << "a negative radius becomes 2";
    EXPECT_EQ(inside(), 9);
    fx.ws.regState.FFTFilterUserInput = true;   // the user edits the box
    spin.SetValue(3);
    EXPECT_TRUE(fx.ws.regState.FFTFilterUserSet) << "the user's radius becomes manual";
}
