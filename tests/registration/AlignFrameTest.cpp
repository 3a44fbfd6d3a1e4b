/*
 * Checks how a frame is aligned on its reference box, first through the single kernels with
 * hand-reckoned or brute-force answers, then through AlignFrame in a whole workspace. The kernels
 * follow the path of the data: cut a box and subtract its mean, transform it, multiply it with the
 * reference inside the mask, transform back, find the peak and turn its place into a shift. The
 * workspace tests go through AlignFixture, whose constructor takes the reference and whose align()
 * runs one frame. Tracking offset, lock reference peak and run flags stay in the workspace between
 * calls, so the frames within a test depend on their order. The scripted host supplies the dialog
 * answers in the order they were queued, and its message handler plays the user's clicks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "model/Messages.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignFrame.h"
#include "registration/AlignRun.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "registration/AlignFrameTestSupport.h"

using namespace orbelune;
using orbelune::test::featureFrame;
using orbelune::test::periodicTexture;

namespace {

// A workspace with a reference box of edge n at (cx, cy) cut from `reference`.
struct AlignFixture {
    ScriptedHost host;
    // Built from host, so host must stay declared above it: members are initialised in the order
    // of their declaration.
    Workspace ws{host};
    int n;

    // Size, mask, frame tables, box place and picture are all set before CalculateReferenceFFT
    // takes the reference from them. With n = 64 and cx = 80 the box starts at 80 - 32 = 48. The
    // tables hold 12 records, so a test may use frame indices 0 to 11.
    AlignFixture(const Bitmap24& reference, int n_, int cx, int cy, double maskRadius = 12) : n(n_) {
        ws.src.FrameWidth = ws.src.ImageWidth = reference.width();
        ws.src.FrameHeight = ws.src.ImageHeight = reference.height();
        ws.src.SourceLoaded = true;
        SetFFTSize(ws, n);
        BuildFFTFilterMask(ws.regState.fft, maskRadius);
        ResizeFrameTables(ws.reg, 12);
        auto& rs = ws.regState;
        rs.AlignCentreX = cx;
        rs.AlignCentreY = cy;
        rs.AlignBoxLeft = cx - n / 2;
        rs.AlignBoxTop = cy - n / 2;
        ws.Loaded_Image.Picture = reference;
        CalculateReferenceFFT(ws);
        // An unexpected wait for a click fails the test instead of hanging it.
        host.onProcessMessages = [this] {
            if (ws.work.AwaitingFeatureClick) ws.CancelRequested = true;
        };
    }

    TFrameRecord& record(int i) { return ws.reg.FrameRecords[i]; }
    TAPBlock& block(int i) { return ws.reg.FrameRecords[i].Blocks[0]; }

    // Only the picture and the index are replaced. Whatever the previous frame left in the
    // workspace, such as the tracking offset and ReferencePeak, still applies, so a test that
    // wants an untouched start needs a new fixture.
    void align(const Bitmap24& frame, int index) {
        ws.Loaded_Image.Picture = frame;
        ws.regState.CurrentFrame = index;
        AlignFrame(ws);
    }
    int messagesWith(const std::string& text) const {
        int k = 0;
        for (const auto& m : host.messages) k += m.request.text == text;
        return k;
    }
};

// The plane holding `cells` at their places and `fill` everywhere else.
T2d_Varray planeWith(int n, float fill, std::initializer_list<std::tuple<int, int, float>> cells) {
    T2d_Varray p(n, n);
    p.fill(fill);
    for (const auto& [x, y, v] : cells) p(x, y) = v;
    return p;
}

}  // namespace

// ---- Kernels ----

TEST(AlignFrameKernel, CrossPowerNormalisesOnlyTheFrameInsideTheMask) {
    const int n = 4;
    std::vector<uint8_t> mask(n * n, 0);
    mask[0 * n + 1] = 1;   // cell (1, 0) inside
    // Cell (0, 1) carries a value but lies outside the mask, so the zeros expected below show that
    // it is cleared and not merely passed over.
    T2d_Varray re = planeWith(n, 0, {{1, 0, 3.0f}, {0, 1, 5.0f}});
    T2d_Varray im = planeWith(n, 0, {{1, 0, 4.0f}, {0, 1, 6.0f}});
    // The reference is 7 outside the one cell under test: if it leaked past the mask, the zero
    // checks below would see it.
    const T2d_Varray refRe = planeWith(n, 7, {{1, 0, 2.0f}});
    const T2d_Varray refIm = planeWith(n, 7, {{1, 0, 1.0f}});
    // Starting at 9 makes a cell that the kernel leaves unwritten fail the check for 0.
    T2d_Varray curRe = planeWith(n, 9, {}), curIm = planeWith(n, 9, {});

    CrossPowerSpectrum(re, im, refRe, refIm, mask.data(), n, n, curRe, curIm);

    // Frame (3, 4) has magnitude 5: normalised (0.6, 0.8); reference (2, 1) as it is.
    EXPECT_NEAR(curRe(1, 0), 0.6f, 1e-3f);
    EXPECT_NEAR(curIm(1, 0), 0.8f, 1e-3f);
    // This is the reference times the conjugate of the normalised frame: (2 + i)(0.6 - 0.8i) = 2.0
    // - 1.0i. With the factors in this order a frame moved by d has its peak at -d, which is the
    // sign PeakDisplacement undoes.
    EXPECT_NEAR(re(1, 0), 2 * 0.6f + 1 * 0.8f, 1e-3f);    // a c + b d
    EXPECT_NEAR(im(1, 0), 1 * 0.6f - 2 * 0.8f, 1e-3f);    // b c - a d
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (x == 1 && y == 0) continue;
            EXPECT_EQ(re(x, y), 0.0f) << x << "," << y;
            EXPECT_EQ(im(x, y), 0.0f);
            EXPECT_EQ(curRe(x, y), 0.0f);
            EXPECT_EQ(curIm(x, y), 0.0f);
        }
}

// The half spectrum of the real box (the run's correlation) against the full complex chain:
// the same cross power in the columns it keeps, the same peak and, to rounding, its value.
TEST(AlignFrameKernel, HalfSpectrumCorrelationFindsTheFullChainsPeak) {
    const int n = 64, w = 160, h = 120;
    const Bitmap24 reference = featureFrame(w, h, 80, 60, 200);
    FFTState fs;
    SetFFTSize(fs, n);
    BuildFFTFilterMask(fs, 12);
    // Pins that radius 12 needs only 16 of the 64 columns, so the short chain below really leaves
    // work out. The rows of the mask lie MaskStride apart and not n, which is why the stride is
    // passed along with the mask.
    const int half = fft::HermitianColumns(fs.FFTFilterMask.data(), FFTState::MaskStride, n);
    ASSERT_EQ(half, 16);
    T2d_Varray box;
    const BoxCut refCut = CutAlignBox(reference, w, h, 80 - n / 2, 60 - n / 2, n, BoxValueOptions{}, nullptr, box);
    LoadBoxLessMean(fs, box, static_cast<float>(refCut.mean));
    FFT2DForward(fs);
    const T2d_Varray refRe = fs.FFTRe, refIm = fs.FFTIm;
    T2d_Varray curRe(n, n), curIm(n, n);
    std::vector<uint8_t> columns;
    MaskedColumns(fs, columns);
    std::vector<float> rowMax(n);
    const uint8_t* mask = fs.FFTFilterMask.data();
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {3, -2}, {-7, 5}, {12, 11}, {-15, -9}, {1, 14}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        const Bitmap24 frame = featureFrame(w, h, 80 + dx, 60 + dy, 200);
        // The box is cut at the reference's place for each frame, while the feature is drawn moved
        // by (dx, dy). The displacement of the peak is therefore the whole shift.
        const float mean = TransformMean(CutAlignBox(frame, w, h, 80 - n / 2, 60 - n / 2, n, BoxValueOptions{}, nullptr, box));
        FFTState full = fs, part = fs;
        LoadBoxLessMean(full, box, mean);
        fft::Forward2DColumns(full.FFTRe.data(), full.FFTIm.data(), n, n, columns.data());
        fft::ForwardRealColumns(box.data(), n, mean, part.FFTRe.data(), part.FFTIm.data(), n, n, half);
        CrossPowerSpectrum(full.FFTRe, full.FFTIm, refRe, refIm, mask, FFTState::MaskStride, n, curRe, curIm);
        // From the same spectrum the cross powers are the same bit for bit.
        T2d_Varray sameRe = full.FFTRe, sameIm = full.FFTIm;
        // For the comparison of bits both states must start from the same spectrum, so this one
        // goes through the same complex forward transform as the full chain. Then only the two
        // cross power kernels can differ.
        LoadBoxLessMean(part, box, mean);
        fft::Forward2DColumns(part.FFTRe.data(), part.FFTIm.data(), n, n, columns.data());
        CrossPowerColumns(part.FFTRe, part.FFTIm, refRe, refIm, mask, FFTState::MaskStride, n, half);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < half; ++x) {
                ASSERT_EQ(std::memcmp(&part.FFTRe(x, y), &sameRe(x, y), sizeof(float)), 0) << x << "," << y;
                ASSERT_EQ(std::memcmp(&part.FFTIm(x, y), &sameIm(x, y), sizeof(float)), 0) << x << "," << y;
            }
        // Now the real chain from its own start: the real-input transform rounds differently from
        // the complex one, so from here on places are compared exactly but peak values only to a
        // relative 1e-5.
        fft::ForwardRealColumns(box.data(), n, mean, part.FFTRe.data(), part.FFTIm.data(), n, n, half);
        CrossPowerColumns(part.FFTRe, part.FFTIm, refRe, refIm, mask, FFTState::MaskStride, n, half);
        fft::Inverse2DColumns(full.FFTRe.data(), full.FFTIm.data(), n, n, columns.data());
        // Besides the plane this fills rowMax, the largest value of each row, which lets
        // FindCorrelationPeak choose among rows first. The two calls belong together: row maxima
        // from another plane would point to a wrong peak.
        fft::InverseHermitianColumns(part.FFTRe.data(), part.FFTIm.data(), n, n, half, rowMax.data());
        const CorrelationPeak a = FindCorrelationPeak(full.FFTRe, n);
        const CorrelationPeak b = FindCorrelationPeak(part.FFTRe, n, rowMax.data());
        const IntPoint d = PeakDisplacement(b.x, b.y, n);
        EXPECT_EQ(d.X, dx);
        EXPECT_EQ(d.Y, dy);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        EXPECT_NEAR(b.value, a.value, 1e-5f * std::fabs(a.value));
    }
}

// Given row maxima, the peak is the scan's: ties, NaN and the -1e11 floor as without them.
TEST(AlignFrameKernel, PeakFromRowMaximaIsThePeakOfTheScan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 gen(3);
    // Six levels over 256 cells put about 43 cells on each level, so the maximum is nearly certain
    // to occur several times and the tie rule is put to work.
    std::uniform_int_distribution<int> level(0, 5);
    for (int trial = 0; trial < 50; ++trial) {
        T2d_Varray p(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) p(x, y) = static_cast<float>(level(gen));
        if (trial % 5 == 1) p(trial % 16, 3) = nan;
        // The whole plane lies below the floor of -1e11, so no cell can win. Both ways of
        // searching must then fall back to the same place and value.
        if (trial % 5 == 2) p.fill(-2e11f);
        std::vector<float> rowMax(16);
        for (int y = 0; y < 16; ++y) {
            float m = -1e11f;
            // A comparison with NaN is false, so a NaN cell leaves m as it was, and a row without
            // a value above the floor stays at -1e11. Row maxima handed to FindCorrelationPeak
            // have to keep both rules.
            for (int x = 0; x < 16; ++x) m = p(x, y) > m ? p(x, y) : m;
            rowMax[y] = m;
        }
        const CorrelationPeak a = FindCorrelationPeak(p, 16), b = FindCorrelationPeak(p, 16, rowMax.data());
        EXPECT_EQ(a.x, b.x) << trial;
        EXPECT_EQ(a.y, b.y) << trial;
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof(float)), 0) << trial;
    }
}

// A box cut again into the same plane: the cells outside the frame are 0, whatever they held;
// the sum and the largest of the cells inside are exact (rows of any length).
TEST(AlignFrameKernel, BoxCutIntoAUsedPlaneClearsTheCellsOutside) {
    // The frame is lower than the box, 12 rows against 16, so each of the boxes below has rows
    // outside the frame except where it is moved up by exactly 4.
    const int w = 40, h = 12, n = 16;
    Bitmap24 frame(w, h);
    // Only green varies, while red and blue are 1, so a cut that read another channel would show
    // at once.
    const auto value = [](int x, int y) { return static_cast<uint8_t>((37 * x + 11 * y * y) % 256); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame.setPixel(x, y, 1, value(x, y), 1);
    // The places give rows of different lengths: left -13 keeps only columns 13 to 15 of the box,
    // three cells a row, while left 24 keeps all 16. At (60, 60) nothing is inside.
    for (const auto& [left, top] :
         std::vector<std::pair<int, int>>{{0, 0}, {24, -4}, {-3, 7}, {-2, -2}, {5, -1}, {-13, 0}, {60, 60}}) {
        T2d_Varray box(n, n);
        box.fill(99.0f);
        const BoxCut cut = CutAlignBox(frame, w, h, left, top, n, BoxValueOptions{}, nullptr, box);
        long long sum = 0;
        // An empty box must report -1 as its largest value, since no byte can be that low. Its
        // mean is 0, because the divisor is held at 1 at least.
        int count = 0, largest = -1;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int x = left + i, y = top + j;
                const bool in = x >= 0 && x < w && y >= 0 && y < h;
                EXPECT_EQ(box(i, j), in ? static_cast<float>(value(x, y)) : 0.0f) << left << "," << top << " " << i << "," << j;
                if (!in) continue;
                sum += value(x, y);
                ++count;
                largest = std::max(largest, static_cast<int>(value(x, y)));
            }
        EXPECT_EQ(cut.count, count) << left << "," << top;
        EXPECT_EQ(cut.largest, static_cast<float>(largest)) << left << "," << top;
        EXPECT_EQ(cut.mean, static_cast<double>(sum) / std::max(count, 1)) << left << "," << top;
    }
}

// Equal maxima go to the smaller x first and only then to the smaller y. In the second case a scan
// by rows that kept the first maximum would stop at (2, 0); the answer wanted is (1, 5). NaN at
// (0, 0) must not win, nor block the real maximum at (6, 1).
TEST(AlignFrameKernel, PeakOfEqualMaximaIsSmallestXThenY) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, float>> cells;
        int x, y;
    };
    const Case cases[] = {
        {"single", {{5, 3, 2.0f}}, 5, 3},
        {"smaller x wins over smaller y", {{2, 0, 4.0f}, {1, 5, 4.0f}}, 1, 5},
        {"same x: smaller y", {{1, 5, 4.0f}, {1, 2, 4.0f}}, 1, 2},
        {"three equal", {{3, 0, 4.0f}, {1, 2, 4.0f}, {1, 1, 4.0f}}, 1, 1},
        {"strictly larger beats earlier", {{0, 0, 4.0f}, {7, 7, 4.5f}}, 7, 7},
        {"NaN never wins", {{0, 0, nan}, {6, 1, 1.0f}}, 6, 1},
    };
    for (const auto& c : cases) {
        T2d_Varray p(8, 8);
        p.fill(-1.0f);
        for (const auto& [x, y, v] : c.cells) p(x, y) = v;
        const CorrelationPeak peak = FindCorrelationPeak(p, 8);
        EXPECT_EQ(peak.x, c.x) << c.name;
        EXPECT_EQ(peak.y, c.y) << c.name;
    }
}

// A peak at p means a shift of -p up to and including n / 2, and n - p above it. For n = 64, 32
// gives -32, 33 gives 31 and 63 gives 1, so the shifts run from -32 to 31 and half the box comes
// out negative.
TEST(AlignFrameKernel, PeakWrapsOnlyAboveHalfTheBox) {
    struct Case { int px, py, dx, dy; };
    const Case cases[] = {{0, 0, 0, 0}, {1, 2, -1, -2}, {32, 0, -32, 0}, {0, 32, 0, -32},
                          {33, 0, 31, 0}, {63, 63, 1, 1}, {31, 33, -31, 31}};
    for (const auto& c : cases) {
        const IntPoint d = PeakDisplacement(c.px, c.py, 64);
        EXPECT_EQ(d.X, c.dx) << c.px << "," << c.py;
        EXPECT_EQ(d.Y, c.dy) << c.px << "," << c.py;
    }
}

TEST(AlignFrameKernel, BoxValuesAndTheirMean) {
    Bitmap24 frame(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) frame.setPixel(x, y, 100, 50, 10);
    // 29.9 + 29.35 + 1.14 = 60.39, well away from the green value 50, so the colour case cannot
    // pass by reading green.
    const float lum = 0.299f * 100 + 0.587f * 50 + 0.114f * 10;
    T2d_Varray dark(16, 12);
    dark.fill(256.0f);   // 2 levels

    struct Case {
        const char* name;
        BoxValueOptions opt;
        const Bitmap24* picture;
        int left, top;
        int inside;
        float value, mean;
    };
    BoxValueOptions green, colour, bias, biasClamp, withDark;
    colour.colour = true;
    bias.biasOn = true; bias.bias = 20;
    biasClamp.biasOn = true; biasClamp.bias = 90;
    withDark.darkOn = true;
    const Bitmap24 black(16, 12);
    // From green 50, a bias of 20 leaves 30 and the dark plane leaves 50 - 256 / 128 = 48; a bias
    // of 90 would give -40 and is held at 0. The box at (12, -4) has columns 12 to 15 and rows 0
    // to 3 inside, 16 cells, and its mean is taken over those 16, not over 64. A mean of 0 is
    // replaced by 1e-6.
    const Case cases[] = {
        {"green byte", green, &frame, 0, 0, 64, 50, 50},
        {"luminance with colour", colour, &frame, 0, 0, 64, lum, lum},
        {"bias", bias, &frame, 0, 0, 64, 30, 30},
        {"bias clamps at 0: mean 0 becomes 1e-6", biasClamp, &frame, 0, 0, 64, 0, 1e-6f},
        {"dark plane over 128", withDark, &frame, 0, 0, 64, 48, 48},
        {"black frame: mean 1e-6", green, &black, 0, 0, 64, 0, 1e-6f},
        {"partly outside counts the inside", green, &frame, 12, -4, 16, 50, 50},
        {"entirely outside", green, &frame, 40, 40, 0, 0, 1e-6f},
    };
    for (const auto& c : cases) {
        // The plane starts without a size: the cut itself has to make it 8 x 8.
        T2d_Varray box;
        // The dark plane is handed over in each case, yet only the case with darkOn may subtract
        // it. The others would otherwise come out 2 levels lower.
        const BoxCut cut = CutAlignBox(*c.picture, 16, 12, c.left, c.top, 8, c.opt, &dark, box);
        const float mean = TransformMean(cut);
        EXPECT_EQ(cut.count, c.inside) << c.name;
        EXPECT_FLOAT_EQ(mean, c.mean) << c.name;
        int inside = 0;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const int x = c.left + i, y = c.top + j;
                const bool in = x >= 0 && x < 16 && y >= 0 && y < 12;
                inside += in;
                EXPECT_FLOAT_EQ(box(i, j), in ? c.value : 0.0f) << c.name << " " << i << "," << j;
            }
        EXPECT_EQ(inside, c.inside) << c.name;
    }
}

TEST(AlignFrameKernel, DifferenceCountsOutsideCellsAsTheMeansDifference) {
    const int n = 8;
    Bitmap24 frame(20, 20), reference(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            frame.setPixel(x, y, 0, 100, 0);
            reference.setPixel(x, y, 0, 60, 0);
        }
    T2d_Varray re(n, n), im(n, n);

    // Centred at (2, 2) with shift (0, 0): columns/rows -2..-1 lie outside, 6 x 6 cells inside.
    BoxDifference d = MeasureBoxDifference(frame, reference, frame, 20, 20, 2, 2, 0, 0, n, false,
                                           {0.299f, 0.587f, 0.114f}, re, im);
    EXPECT_EQ(d.count, 36);
    EXPECT_FLOAT_EQ(d.cm, 100);
    EXPECT_FLOAT_EQ(d.rm, 60);
    EXPECT_FLOAT_EQ(d.um, 100);
    // An inside cell gives (100 - 100) - (60 - 60) = 0. An outside cell counts as 0 in both
    // pictures and gives (0 - 100) - (0 - 60) = -40. So 28 cells of 1600 over 64 make D = 700: a
    // box hanging over the edge has a difference even where the pictures agree apart from their
    // level.
    EXPECT_DOUBLE_EQ(d.D, (64 - 36) * 40.0 * 40.0 / 64);
    EXPECT_FLOAT_EQ(re(0, 0), -100);   // outside: -cm
    EXPECT_FLOAT_EQ(re(4, 4), 0);      // inside: value - cm
    EXPECT_FLOAT_EQ(im(4, 4), 0);

    // The same box against itself differs by nothing; a shift that takes every shifted place
    // outside counts nothing (means 1.0 and 0).
    d = MeasureBoxDifference(frame, frame, frame, 20, 20, 10, 10, 0, 0, n, false, {0.299f, 0.587f, 0.114f}, re, im);
    EXPECT_EQ(d.D, 0.0);
    // The box covers x from 6 to 13, so a shift of 40 looks at 46 to 53 in a frame 20 wide. The
    // frame means cm and um then become 1, while the reference mean rm stays 0.
    d = MeasureBoxDifference(frame, reference, frame, 20, 20, 10, 10, 40, 0, n, false, {0.299f, 0.587f, 0.114f}, re,
                             im);
    EXPECT_EQ(d.count, 0);
    EXPECT_FLOAT_EQ(d.cm, 1.0f);
    EXPECT_FLOAT_EQ(d.um, 1.0f);
    EXPECT_FLOAT_EQ(d.rm, 0.0f);

    // A reference picture smaller than the frame is read as black, not past its end.
    const Bitmap24 tiny(3, 3);
    d = MeasureBoxDifference(frame, tiny, frame, 20, 20, 10, 10, 0, 0, n, false, {0.299f, 0.587f, 0.114f}, re, im);
    // The reference does not cover the box at all, but all 64 cells still count, since being
    // inside is judged by the frame's size and not by the reference's.
    EXPECT_EQ(d.count, 64);
    EXPECT_FLOAT_EQ(d.rm, 0.0f);
}

// D, the means and the planes of textured frames, grey and in colour, against the cell-by-cell
// reckoning: shifts that take the box partly out, a smaller reference, a different untouched
// frame.
TEST(AlignFrameKernel, DifferenceMatchesTheCellByCellSums) {
    const int n = 16, w = 30, h = 26;
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> byte(0, 255);
    auto texture = [&](int tw, int th) {
        Bitmap24 b(tw, th);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                b.setPixel(x, y, static_cast<uint8_t>(byte(gen)), static_cast<uint8_t>(byte(gen)), static_cast<uint8_t>(byte(gen)));
        return b;
    };
    const Bitmap24 frame = texture(w, h), untouched = texture(w, h), reference = texture(w, h), smallRef = texture(21, 17);
    const std::array<float, 3> weights{0.299f, 0.587f, 0.114f};
    struct Case {
        int cx, cy, sx, sy;
        const Bitmap24* ref;
    };
    // Worked for centre (4, 5) and shift (-3, 1): the place and the shifted place are both inside
    // for x from 3 to 11 and y from 0 to 12, so 9 x 13 = 117 of 256 cells count. With (12, 10) and
    // shift -20 every shifted x is below 0 and none count.
    const Case cases[] = {{15, 13, 0, 0, &reference}, {15, 13, 3, -2, &reference}, {4, 5, -3, 1, &reference},
                          {25, 20, 4, 3, &reference}, {15, 13, 2, 2, &smallRef}, {12, 10, -20, 0, &reference}};
    for (const Case& c : cases)
        for (const bool colour : {false, true}) {
            SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy) + " shift " + std::to_string(c.sx) + "," +
                         std::to_string(c.sy) + (colour ? " colour" : " grey"));
            T2d_Varray re(n, n), im(n, n);
            const BoxDifference d =
                MeasureBoxDifference(frame, *c.ref, untouched, w, h, c.cx, c.cy, c.sx, c.sy, n, colour, weights, re, im);
            std::vector<float> cells(n * n, 0.0f), refs(n * n, 0.0f);
            double sumC = 0, sumR = 0, sumU = 0;
            int count = 0;
            for (int yo = -n / 2; yo < n / 2; ++yo)
                for (int xo = -n / 2; xo < n / 2; ++xo) {
                    const int x = c.cx + xo, y = c.cy + yo, x2 = x + c.sx, y2 = y + c.sy;
                    // A cell counts only if both its own place, where the reference is read, and
                    // the shifted place, where the frame is read, lie inside the frame. Testing
                    // one of them alone would change the means and the count.
                    if (x < 0 || y < 0 || x >= w || y >= h || x2 < 0 || y2 < 0 || x2 >= w || y2 >= h) continue;
                    const float v = PixelValue(frame.pixel(x2, y2), colour, weights);
                    // Past the edge of a smaller reference the value is 0, but the cell is still
                    // counted and so pulls rm down.
                    const float r = x < c.ref->width() && y < c.ref->height() ? PixelValue(c.ref->pixel(x, y), colour, weights) : 0.0f;
                    cells[(yo + n / 2) * n + xo + n / 2] = v;
                    refs[(yo + n / 2) * n + xo + n / 2] = r;
                    sumC += v;
                    sumR += r;
                    sumU += PixelValue(untouched.pixel(x2, y2), colour, weights);
                    ++count;
                }
            const double k = std::max(count, 1);
            // A zero mean is replaced by 1 for the frame and for the untouched frame, but not for
            // the reference. With no cells inside, v is therefore -1 everywhere and D comes out as
            // 1.
            const float cm = static_cast<float>(sumC / k) == 0.0f ? 1.0f : static_cast<float>(sumC / k);
            const float rm = static_cast<float>(sumR / k);
            const float um = static_cast<float>(sumU / k) == 0.0f ? 1.0f : static_cast<float>(sumU / k);
            double d2 = 0;
            // This runs over the whole box and not only the counted cells: a cell left at 0 adds
            // the square of rm - cm, and the divisor is n * n whatever the count.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float v = cells[y * n + x] - cm;
                    const float e = v - (refs[y * n + x] - rm);
                    d2 += static_cast<double>(e) * e;
                    // The comparison is exact, so the mean is rounded to float before it is
                    // subtracted, just as here. Taking the differences in double, or adding them
                    // up in another order, may already fail the checks of this test.
                    ASSERT_EQ(re(x, y), v) << x << "," << y;
                    ASSERT_EQ(im(x, y), 0.0f);
                }
            EXPECT_EQ(d.count, count);
            EXPECT_EQ(d.cm, cm);
            EXPECT_EQ(d.rm, rm);
            EXPECT_EQ(d.um, um);
            EXPECT_EQ(d.D, d2 / (n * n));
        }
}

TEST(AlignFrameKernel, DropWindowIsClippedToSmallFrames) {
    Bitmap24 frame(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) frame.setPixel(x, y, 9, 2, 9);
    // The frame is smaller than the window, so all 600 pixels are summed: 2 * 600 = 1200. Only
    // green enters; red and blue are 9.
    EXPECT_EQ(DropCheckSumOf(frame, 30, 20), 2 * 30 * 20);
    Bitmap24 big(300, 200);
    // The middle 100 x 100 pixels, x from 100 to 199 and y from 50 to 149, hold 1 and the rest 7.
    // A window off by a single row or column would add sevens and miss 10000.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) big.setPixel(x, y, 0, (x >= 100 && x < 200 && y >= 50 && y < 150) ? 1 : 7, 0);
    EXPECT_EQ(DropCheckSumOf(big, 300, 200), 100 * 100);
}

// ---- One frame in the workspace ----

TEST(AlignFrame, RecoversWholePixelShifts) {
    // The texture repeats with the edge of the box, so a moved frame fills the box with the same
    // cells turned round cyclically. Nothing enters or leaves at the edges, and shifts up to half
    // the box can be found exactly.
    const int n = 64, period = 64;
    struct Case { int dx, dy; };
    const Case cases[] = {{0, 0}, {3, -2}, {-7, 5}, {1, 0}, {0, -1}, {31, -31}, {32, 0}, {0, 32}, {-32, 7}};
    AlignFixture fx(periodicTexture(160, 160, period, 0, 0), n, 80, 80);
    // With tracking on, the box would move along after each frame. Off, each case is measured from
    // the same place and does not depend on the one before.
    fx.ws.ui.settings.Trackobject.SetChecked(false);
    for (const auto& c : cases) {
        fx.align(periodicTexture(160, 160, period, c.dx, c.dy), 0);
        // N/2 in either axis is not wrapped: it comes back as -N/2.
        const int ex = c.dx == 32 ? -32 : c.dx, ey = c.dy == 32 ? -32 : c.dy;
        EXPECT_EQ(fx.block(0).ShiftX, ex) << c.dx << "," << c.dy;
        EXPECT_EQ(fx.block(0).ShiftY, ey) << c.dx << "," << c.dy;
        EXPECT_EQ(fx.block(0).AlignShiftX, ex);
        EXPECT_EQ(fx.block(0).AlignShiftY, ey);
        EXPECT_EQ(fx.block(0).SubX, 0.0f);
        EXPECT_GT(fx.block(0).CorrelationPeak, 0.0f);
        EXPECT_EQ(fx.record(0).FramePeak, fx.block(0).CorrelationPeak);
    }
    EXPECT_TRUE(fx.host.messages.empty());
}

// A mask without the symmetry of a real box's spectrum (one left from another box size) takes
// the full complex chain; a mask changed between frames is seen at the next frame.
TEST(AlignFrame, MaskWithoutSymmetryTakesTheFullChainWithTheSameShifts) {
    const int n = 64, period = 64;
    AlignFixture fx(periodicTexture(160, 160, period, 0, 0), n, 80, 80);
    fx.ws.ui.settings.Trackobject.SetChecked(false);
    // A reference into the workspace, so writing a cell here changes the mask that the next
    // AlignFrame reads, with no call in between to announce it.
    std::vector<uint8_t>& mask = fx.ws.regState.fft.FFTFilterMask;
    const size_t lone = static_cast<size_t>(2) * FFTState::MaskStride + 20;   // (20, 2); its mirror (44, 62) stays 0
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {3, -2}, {-7, 5}, {-32, 7}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        const Bitmap24 frame = periodicTexture(160, 160, period, dx, dy);
        fx.align(frame, 0);
        // Taken as a copy, because the following align() calls write to the same record 0.
        const TAPBlock symmetric = fx.block(0);
        mask[lone] = 1;
        fx.align(frame, 0);
        EXPECT_EQ(fx.block(0).ShiftX, symmetric.ShiftX);
        EXPECT_EQ(fx.block(0).ShiftY, symmetric.ShiftY);
        // The peak has to change: an equal value would mean that the added cell was ignored and
        // the old mask was still in use.
        EXPECT_NE(fx.block(0).CorrelationPeak, symmetric.CorrelationPeak);
        EXPECT_NEAR(fx.block(0).CorrelationPeak, symmetric.CorrelationPeak, 0.05f * symmetric.CorrelationPeak);
        mask[lone] = 0;
        fx.align(frame, 0);
        // With the cell removed, the peak must return to the same bits, which shows that nothing
        // of the full chain is left over in the buffers or in the choice of the chain.
        EXPECT_EQ(std::memcmp(&fx.block(0).CorrelationPeak, &symmetric.CorrelationPeak, sizeof(float)), 0);
        EXPECT_EQ(fx.block(0).ShiftX, symmetric.ShiftX);
    }
}

TEST(AlignFrame, IdenticalFrameHasNoShiftAndNoDifference) {
    const Bitmap24 ref = periodicTexture(128, 128, 64, 0, 0);
    AlignFixture fx(ref, 64, 64, 64);
    fx.align(ref, 0);
    EXPECT_EQ(fx.block(0).ShiftX, 0);
    EXPECT_EQ(fx.block(0).ShiftY, 0);
    EXPECT_EQ(fx.block(0).Difference, 0.0f);
    EXPECT_EQ(fx.record(0).AlignDifference, 0.0f);
    EXPECT_GT(fx.block(0).Quality, 0.0f);
    EXPECT_GT(fx.block(0).IntensityWeight, 0.0f);
    // The shift is 0, so the quality box is the alignment box itself: 64 - 32 = 32 to 64 + 32 =
    // 96.
    EXPECT_EQ(fx.ws.alignRun.QualityBoxRect.Left, 32);
    EXPECT_EQ(fx.ws.alignRun.QualityBoxRect.Bottom, 96);
    // Tracking follows the frame; the peak becomes the lock reference.
    EXPECT_DOUBLE_EQ(fx.ws.regState.ReferencePeak, fx.block(0).CorrelationPeak);
}

TEST(AlignFrame, ColourUsesLuminanceOtherwiseGreen) {
    // Red and blue carry the moved texture, green is flat: only the luminance sees the move.
    Bitmap24 frame = periodicTexture(128, 128, 64, -5, 2);
    // Flattens the green channel only. Without Colourstack the box then has no texture to match,
    // and the expected shift is 0.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) frame.pixel(x, y)[1] = 128;
    for (const bool colour : {false, true}) {
        AlignFixture fx(periodicTexture(128, 128, 64, 0, 0), 64, 64, 64);
        fx.ws.ui.settings.Trackobject.SetChecked(false);
        fx.ws.ui.source.Colourstack.SetChecked(colour);
        fx.align(frame, 0);
        EXPECT_EQ(fx.block(0).ShiftX, colour ? -5 : 0) << colour;
        EXPECT_EQ(fx.block(0).ShiftY, colour ? 2 : 0) << colour;
    }
}

TEST(AlignFrame, TrackingStepTruncatesTowardZero) {
    AlignFixture fx(periodicTexture(160, 160, 64, 0, 0), 64, 80, 80);
    fx.align(periodicTexture(160, 160, 64, 0, 0), 0);
    EXPECT_EQ(fx.ws.regState.TrackStepX, 0);
    fx.align(periodicTexture(160, 160, 64, 3, -3), 1);
    EXPECT_EQ(fx.block(1).ShiftX, 3);
    EXPECT_EQ(fx.block(1).ShiftY, -3);
    // -3 / 2 is cut to -1; rounding down would give -2 and make the step depend on the direction
    // of the move.
    EXPECT_EQ(fx.ws.regState.TrackStepX, -1);   // (0 - 3) div 2
    EXPECT_EQ(fx.ws.regState.TrackStepY, 1);    // (0 + 3) div 2
    EXPECT_EQ(fx.ws.regState.TrackOffsetX, 3);
    EXPECT_EQ(fx.ws.regState.TrackOffsetY, -3);
    // The next box is placed at the offset: a further shift of 5 is found in full.
    fx.align(periodicTexture(160, 160, 64, 8, -3), 2);
    // ShiftX is counted from the reference place and not from the tracked box: the offset 3 plus
    // the 5 found in the moved box make 8.
    EXPECT_EQ(fx.block(2).ShiftX, 8);
}

TEST(AlignFrame, FirstFramePassesAndPreviewSuppressesTheDialog) {
    const Bitmap24 ref = periodicTexture(128, 128, 64, 0, 0);
    const Bitmap24 unrelated = periodicTexture(128, 128, 64, 0, 0, 1);
    {
        // Frame 0 of a run: no previous peak, no dialog whatever the match.
        AlignFixture fx(ref, 64, 64, 64);
        fx.align(unrelated, 0);
        EXPECT_TRUE(fx.host.messages.empty());
        EXPECT_DOUBLE_EQ(fx.ws.regState.ReferencePeak, fx.block(0).CorrelationPeak);
    }
    for (const bool preview : {false, true}) {
        AlignFixture fx(ref, 64, 64, 64);
        // No peak of these small boxes comes near 1e9, so any match counts as a lost lock. The
        // index used below is 3, because frame 0 would pass without a question.
        fx.ws.regState.ReferencePeak = 1e9;
        fx.ws.regState.RecalcReference = preview;
        fx.host.answer(mrIgnore);
        fx.align(unrelated, 3);
        EXPECT_EQ(fx.host.messages.size(), preview ? 0u : 1u) << preview;
        EXPECT_EQ(fx.record(3).Excluded, !preview);
        // The preview keeps the lock reference.
        if (preview) {
            EXPECT_DOUBLE_EQ(fx.ws.regState.ReferencePeak, 1e9);
        }
    }
}

TEST(AlignFrame, LockLossDialogAnswersWithTracking) {
    // Good frames follow the reference; poor ones show an unrelated texture and lose the lock.
    const int n = 64;
    AlignFixture fx(periodicTexture(160, 160, 64, 0, 0), n, 80, 80);
    auto& list = fx.ws.ui.source.Selected_FramesChecklist;
    list.SetItems(std::vector<std::string>(12, "f"));
    list.SetCheckedList(std::vector<bool>(12, true));
    Bitmap24 poor(160, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) poor.setPixel(x, y, 128, 128, 128);
    int clicks = 0;
    // Replaces the fixture's handler, which would cancel the wait. It clicks only while a click is
    // awaited, so clicks counts the waits that were answered.
    fx.host.onProcessMessages = [&] {
        if (fx.ws.work.AwaitingFeatureClick) {
            ++clicks;
            Loaded_ImageMouseDown(fx.ws, mbLeftButton, false, 85, 84);
        }
    };
    // The answers are used up in the order of the dialogs: OK for frame 1, Ignore for frame 3 and
    // All for frame 5. A dialog more or less would move them to the wrong frames.
    fx.host.answer(mrOk);
    fx.host.answer(mrIgnore);
    fx.host.answer(mrAll);

    fx.align(periodicTexture(160, 160, 64, 2, 1), 0);
    fx.align(poor, 1);                                  // OK: click at (85, 84)
    fx.align(periodicTexture(160, 160, 64, 3, 1), 2);
    fx.align(poor, 3);                                  // Ignore
    fx.align(periodicTexture(160, 160, 64, 4, 2), 4);
    fx.align(poor, 5);                                  // All
    fx.align(periodicTexture(160, 160, 64, 4, 3), 6);
    fx.align(poor, 7);                                  // deselected without a dialog

    ASSERT_EQ(fx.host.messages.size(), 3u);
    for (const auto& m : fx.host.messages) {
        EXPECT_EQ(m.request.caption, "Alignment ");
        EXPECT_EQ(m.request.text,
                  " Cannot lock onto initial alignment feature. \n\r Press OK and realign manual on feature,\n\r or "
                  "Press Ignore to deselect frame, \n\r  or Press All to deselect frames with warnings ");
        EXPECT_EQ(m.request.buttons, mbOKIgnoreAll);
    }
    EXPECT_EQ(clicks, 1);

    // The click at (85, 84) against the centre (80, 80) gives frame 1 its (5, 4). The zeros of the
    // excluded frames only fill their places and are not compared.
    const int shifts[8][2] = {{2, 1}, {5, 4}, {3, 1}, {0, 0}, {4, 2}, {0, 0}, {4, 3}, {0, 0}};
    const bool excluded[8] = {false, false, false, true, false, true, false, true};
    for (int i = 0; i < 8; ++i) {
        if (!excluded[i]) {
            EXPECT_EQ(fx.block(i).ShiftX, shifts[i][0]) << i;
            EXPECT_EQ(fx.block(i).ShiftY, shifts[i][1]) << i;
        }
        EXPECT_EQ(fx.record(i).Excluded, excluded[i]) << i;
        EXPECT_EQ(list.Checked(i), !excluded[i]) << i;
    }
    EXPECT_EQ(fx.block(1).AlignShiftX, 5);
    // All is kept as Ignoredefault, which is why frame 7 is deselected with no fourth message.
    EXPECT_TRUE(fx.ws.ui.settings.Ignoredefault.Checked());
    EXPECT_FALSE(fx.ws.work.AwaitingFeatureClick);
}

// Where no click can be awaited (no window, or a batch run) the lock-loss question is not
// asked: the frame is deselected as with Ignore and kept for the run's report; nothing waits.
TEST(AlignFrame, LockLossWithoutClicksIsIgnoredWithoutAQuestion) {
    struct Case { const char* name; bool clicks, batch; };
    // Either condition alone must be enough: the first host delivers no clicks outside a batch
    // run, the second could deliver them but runs a batch.
    for (const Case c : {Case{"host without clicks", false, false}, Case{"batch run", true, true}}) {
        SCOPED_TRACE(c.name);
        AlignFixture fx(periodicTexture(128, 128, 64, 0, 0), 64, 64, 64);
        fx.host.deliversClicks = c.clicks;
        fx.ws.BatchModeFlag = c.batch;
        auto& list = fx.ws.ui.source.Selected_FramesChecklist;
        list.SetItems(std::vector<std::string>(12, "f"));
        list.SetCheckedList(std::vector<bool>(12, true));
        // A wait fails the test here, and the cancel then ends the wait so that the test does not
        // hang.
        fx.host.onProcessMessages = [&] {
            ADD_FAILURE() << "waits for a click";
            fx.ws.CancelRequested = true;
        };
        fx.ws.regState.ReferencePeak = 1e9;
        // OK is the answer that would lead to waiting for a click, so asking the question by
        // mistake would be noticed.
        fx.host.answer(mrOk);
        Bitmap24 poor(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) poor.setPixel(x, y, 128, 128, 128);
        fx.align(poor, 2);
        fx.align(poor, 2);   // the second field of the same frame
        EXPECT_TRUE(fx.host.messages.empty());
        EXPECT_EQ(fx.host.waitCalls, 0);
        EXPECT_FALSE(fx.ws.work.AwaitingFeatureClick);
        EXPECT_FALSE(fx.ws.CancelRequested);
        EXPECT_TRUE(fx.record(2).Excluded);
        EXPECT_FALSE(list.Checked(2));
        // Unlike All, leaving out one frame this way must not switch Ignoredefault on for the rest
        // of the run.
        EXPECT_FALSE(fx.ws.ui.settings.Ignoredefault.Checked());
        // The frame was aligned twice but is listed once: the report names frames, not fields.
        EXPECT_EQ(fx.ws.alignRun.FramesLeftOut, std::vector<int>{2});
        fx.align(periodicTexture(128, 128, 64, 1, 1), 3);
        EXPECT_FALSE(fx.record(3).Excluded);
        EXPECT_EQ(fx.block(3).ShiftX, 1);
        EXPECT_EQ(fx.ws.alignRun.FramesLeftOut, std::vector<int>{2});
        // Manual alignment cannot wait either: the frame aligns by its peak.
        fx.ws.alignRun.ManualAlignActive = true;
        fx.align(periodicTexture(128, 128, 64, 2, 1), 4);
        EXPECT_FALSE(fx.ws.alignRun.ManualAlignActive);
        EXPECT_EQ(fx.block(4).ShiftX, 2);
        EXPECT_EQ(fx.block(4).ShiftY, 1);
        EXPECT_EQ(fx.host.waitCalls, 0);
    }
}

TEST(AlignFrame, LockLossWithoutWarningPassesSilently) {
    AlignFixture fx(periodicTexture(128, 128, 64, 0, 0), 64, 64, 64);
    // With the warning off, a poor match is kept as it is. Ignoredefault also suppresses the
    // dialog but deselects the frame, so the two settings are not interchangeable.
    fx.ws.ui.settings.Misalignwarning.SetChecked(false);
    fx.ws.regState.ReferencePeak = 1e9;
    fx.align(periodicTexture(128, 128, 64, 0, 0, 1), 2);
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_FALSE(fx.record(2).Excluded);
}

TEST(AlignFrame, HaltAndNewFileTextsAndCancelledClick) {
    const Bitmap24 ref = periodicTexture(128, 128, 64, 0, 0);
    {
        AlignFixture fx(ref, 64, 64, 64);
        // The frame matches its reference perfectly, so the dialog comes from the flag alone. The
        // flag is cleared afterwards, or the next frame would ask again.
        fx.ws.alignRun.HaltFlag = true;
        fx.host.answer(mrIgnore);
        fx.align(ref, 1);
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.text, "User interruption, please realign");
        EXPECT_FALSE(fx.ws.alignRun.HaltFlag);
        EXPECT_TRUE(fx.record(1).Excluded);
    }
    {
        // A new video file: the dialog asks even with Ignoredefault; a cancelled click ends the
        // frame without storing anything and clears the cancel.
        AlignFixture fx(ref, 64, 64, 64);
        fx.ws.ui.settings.Ignoredefault.SetChecked(true);
        fx.ws.alignRun.NewAviSequence = true;
        fx.ws.regState.ReferencePeak = 1e9;
        // A marker that this box of 64 could not give, its shifts lying between -32 and 31.
        // Finding it unchanged proves that the cancelled frame stored nothing.
        fx.block(1).ShiftX = 77;
        fx.host.answer(mrOk);
        fx.host.onProcessMessages = [&] { fx.ws.CancelRequested = true; };
        fx.align(periodicTexture(128, 128, 64, 0, 0, 1), 1);
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.text, " Next AVI sequence, please point-click at alignment feature");
        EXPECT_FALSE(fx.ws.CancelRequested);
        EXPECT_EQ(fx.block(1).ShiftX, 77);
        EXPECT_FALSE(fx.record(1).Excluded);
    }
}

TEST(AlignFrame, ManualAlignmentTakesTheClick) {
    const Bitmap24 ref = periodicTexture(128, 128, 64, 0, 0);
    AlignFixture fx(ref, 64, 64, 64);
    fx.ws.alignRun.ManualAlignActive = true;
    fx.host.onProcessMessages = [&] {
        if (fx.ws.work.AwaitingFeatureClick) Loaded_ImageMouseDown(fx.ws, mbLeftButton, false, 61, 70);
    };
    // The texture itself moved by (2, 2), but the click at (61, 70) against the centre (64, 64)
    // gives (-3, 6). The click decides, not the correlation.
    fx.align(periodicTexture(128, 128, 64, 2, 2), 0);
    EXPECT_EQ(fx.block(0).ShiftX, -3);
    EXPECT_EQ(fx.block(0).ShiftY, 6);
}

TEST(AlignFrame, PartlyOutsideBoxGetsOnePercentAndOneNotice) {
    // The box touches the left edge: a frame moved left puts the quality box partly outside.
    const int n = 32;
    const Bitmap24 ref = periodicTexture(96, 96, n, 0, 0);
    // The centre 16 less half of 32 puts the left edge of the box exactly at 0, so any move to the
    // left takes the quality box out of the frame.
    AlignFixture fx(ref, n, 16, 48);
    fx.ws.ui.settings.Trackobject.SetChecked(false);
    const Bitmap24 moved = periodicTexture(96, 96, n, -3, 0);
    fx.align(moved, 0);
    ASSERT_EQ(fx.block(0).ShiftX, -3);
    BoxMeasureOptions opt;
    // The expected box starts at 16 - 16 - 3 = -3, so 3 of its 32 columns lie outside. The measure
    // is taken from this cut first and only then reduced to a hundredth.
    const float measured = static_cast<float>(Gradient2Quality(CutBoxBitmap(moved, 16 - 16 - 3, 48 - 16, n), opt));
    EXPECT_FLOAT_EQ(fx.block(0).Quality, 0.01f * measured);
    fx.align(moved, 1);
    int notices = 0;
    // Two frames in a row were partly outside by now, so a count of 1 shows that the notice is not
    // repeated for each frame.
    for (const auto& p : fx.host.panels) notices += p.text == PartialBoxNotice && p.panel == 1 && p.seconds == 20;
    EXPECT_EQ(notices, 1);
    // Inside the frame the measure stands as it is.
    fx.align(ref, 2);
    EXPECT_FLOAT_EQ(fx.block(2).Quality,
                    static_cast<float>(Gradient2Quality(CutBoxBitmap(ref, 0, 32, n), opt)));
}

TEST(AlignFrame, DroppedFrameGetsQualityZero) {
    const Bitmap24 ref = periodicTexture(128, 128, 64, 0, 0);
    AlignFixture fx(ref, 64, 64, 64);
    fx.ws.ui.align.DropFrameChecking.SetChecked(true);
    fx.ws.alignRun.AlignRunStarted = true;
    fx.align(periodicTexture(128, 128, 64, 1, 0), 0);
    // The same picture as frame 0, which is what marks a frame as dropped. Frame 0 itself has no
    // predecessor to be equal to and keeps its measured quality.
    fx.align(periodicTexture(128, 128, 64, 1, 0), 1);
    EXPECT_FALSE(fx.record(0).Dropped);
    EXPECT_GT(fx.block(0).Quality, 0.0f);
    EXPECT_TRUE(fx.record(1).Dropped);
    EXPECT_TRUE(fx.record(1).Excluded);
    EXPECT_TRUE(fx.ws.FramesDropped);
    EXPECT_EQ(fx.block(1).Quality, 0.0f);
}

TEST(AlignFrame, CentreOfGravityWithNoObjectKeepsThePreviousShift) {
    const Bitmap24 black(96, 96);
    AlignFixture fx(black, 32, 48, 48);
    fx.ws.ui.align.GravityCentre.SetChecked(true);
    Bitmap24 spot(96, 96);
    // A 3 x 3 spot centred on (50, 40). Against the box centre (48, 48) that is a shift of (2,
    // -8).
    for (int y = 39; y <= 41; ++y)
        for (int x = 49; x <= 51; ++x) spot.setPixel(x, y, 200, 200, 200);
    fx.align(spot, 4);
    EXPECT_EQ(fx.block(4).ShiftX, 2);
    EXPECT_EQ(fx.block(4).ShiftY, -8);
    // A black frame has no centre of gravity, so the shift of frame 4 is taken over and the lock
    // check raises no question.
    fx.align(black, 5);
    EXPECT_EQ(fx.block(5).ShiftX, 2);
    EXPECT_EQ(fx.block(5).ShiftY, -8);
    EXPECT_DOUBLE_EQ(fx.ws.regState.ReferencePeak, 1.0);
    EXPECT_TRUE(fx.host.messages.empty());
    // Frame 0 without an object is placed at the corner.
    fx.align(black, 0);
    // Frame 0 has no earlier shift to take over: the object counts as lying at x = 0, and 0 - 48 =
    // -48.
    EXPECT_EQ(fx.block(0).ShiftX, -48);
}
