/*
 * Checks the 3x3 stack filters and the neighbourhood deviation on small images whose results can
 * be worked out by hand. A kernel is ten numbers, the divisor first and then nine cells row by
 * row; AssembleFilterKernel supplies the divisor when only the cells are known. ApplyKernel3x3
 * filters the bitmap in place, stretches the range of results to 0..255 and leaves the outermost
 * pixels as they were. The expected bytes therefore depend on the lowest and highest result in the
 * frame and not on one pixel alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "support/SeriesSupport.h"

namespace orbelune {
namespace {

// Tests the top and bottom rows and then the left and right columns, in all three channels, and
// stops at the first byte that differs. The bitmap must have at least one row and one column.
bool borderIs(const Bitmap24& b, uint8_t v) {
    for (int x = 0; x < b.width(); ++x)
        for (int c = 0; c < 3; ++c)
            if (b.pixel(x, 0)[c] != v || b.pixel(x, b.height() - 1)[c] != v) return false;
    for (int y = 0; y < b.height(); ++y)
        for (int c = 0; c < 3; ++c)
            if (b.pixel(0, y)[c] != v || b.pixel(b.width() - 1, y)[c] != v) return false;
    return true;
}

TEST(NeighbourhoodFilter, PresetTableAndAssembledDivisors) {
    const char* names[] = {"Flat", "Sobel", "lowpass1", "lowpass2", "lowpass3",
                           "lowpass4", "laplace", "laplace2", "laplaceedge", "focus"};
    const int divisors[] = {9, 1, 9, 10, 16, 5, 1, 1, 1, 1};   // as the handlers build them
    for (int i = 0; i < 10; ++i) {
        std::array<int32_t, 9> cells{};
        // Index j + 1 skips the divisor stored with the preset, so the assembled one has to come
        // from the cells. Those of "lowpass2" add up to 10 and those of "focus" to 5 - 4 = 1;
        // "Sobel" adds up to 0 and gets 1, which avoids a division by zero.
        for (int j = 0; j < 9; ++j) cells[static_cast<size_t>(j)] = StackFilterPresets[static_cast<size_t>(i)][static_cast<size_t>(j + 1)];
        const TFilterKernel k = AssembleFilterKernel(cells);
        EXPECT_EQ(k[0], divisors[i]) << names[i];
        for (int j = 0; j < 9; ++j) EXPECT_EQ(k[static_cast<size_t>(j + 1)], cells[static_cast<size_t>(j)]);
    }
    EXPECT_EQ(StackFilterPresets[3], (TFilterKernel{10, 1, 1, 1, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(StackFilterPresets[9], (TFilterKernel{1, 0, -1, 0, -1, 5, -1, 0, -1, 0}));
}

TEST(NeighbourhoodFilter, ReadStackFilterKernelTakesTheSpinsRowByRow) {
    ScriptedHost host;
    Workspace ws(host);
    auto& c = ws.ui.stack;
    form::SpinEdit* spins[] = {&c.Stackfilter11, &c.Stackfilter12, &c.Stackfilter13, &c.Stackfilter21, &c.Stackfilter22,
                               &c.Stackfilter23, &c.Stackfilter31, &c.Stackfilter32, &c.Stackfilter33};
    // The values run from -7 to 73 in steps of 10, all different, so two spins read in the wrong
    // order would show, and so would a lost minus sign.
    for (int i = 0; i < 9; ++i) spins[i]->SetValue(i * 10 - 7);
    ReadStackFilterKernel(ws);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ws.stack.StackFilterCells[static_cast<size_t>(i)], i * 10 - 7);
}

// A uniform frame with the handlers' kernels: every interior byte 0, the border kept.
TEST(NeighbourhoodFilter, UniformFrameWithHandlerKernelsBecomesZero) {
    for (int p = 0; p < 10; ++p)
        for (int level : {0, 29, 128, 255}) {
            std::array<int32_t, 9> cells{};
            for (int j = 0; j < 9; ++j) cells[static_cast<size_t>(j)] = StackFilterPresets[static_cast<size_t>(p)][static_cast<size_t>(j + 1)];
            Bitmap24 b = test::GreyBitmap(8, 6, static_cast<uint8_t>(level));
            // On a uniform frame the interior results are all the same, so there is no range to
            // stretch and the output is 0 even for a white frame.
            ApplyKernel3x3(AssembleFilterKernel(cells), b, true);
            EXPECT_TRUE(borderIs(b, static_cast<uint8_t>(level))) << p << " " << level;
            for (int y = 1; y < 5; ++y)
                for (int x = 1; x < 7; ++x) ASSERT_EQ(b.pixel(x, y)[1], 0) << p << " " << level;
        }
}

TEST(NeighbourhoodFilter, RangeEdgeCases) {
    struct Case {
        const char* what;
        TFilterKernel kernel;
        int low, high;        // the frame's interior values: left half low, right half high
        int probe, expected;  // a low pixel's output
    };
    // The search for the range starts with min at 255 and max at 0. Grey 28 gives 252, which
    // becomes both min and max, hence 0. Grey 29 gives 261, so min stays 255 and (261 - 255) x 255
    // / 6 = 255. In the last row, min is -50 and -10 becomes 40 x 255 / 50 = 204.
    const Case cases[] = {
        // The stored "Flat" row (divisor 1): 9 x grey; from grey 29 on it lies above the 255 min start.
        {"flat 29", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 29, 29, 0, 255},
        {"flat 28", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 28, 28, 0, 0},
        // Values 300 .. 400: min stays 255, so 300 gives (300 - 255) x 255 / 145.
        {"above 255", {1, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 150, 200, 0, 79},
        // Values -50 .. -10: max stays 0, so -50 gives 0 and -10 gives 204.
        {"negative", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}, 50, 10, 0, 0},
        {"negative high", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}, 10, 50, 0, 204},
    };
    for (const Case& c : cases) {
        Bitmap24 b(10, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                const auto v = static_cast<uint8_t>(x < 5 ? c.low : c.high);
                b.setPixel(x, y, v, v, v);
            }
        ApplyKernel3x3(c.kernel, b, true);
        // The 3x3 cells around (2, 2) cover columns 1 to 3, all in the left half, so the step at
        // column 5 affects this pixel only through the range.
        EXPECT_EQ(b.pixel(2, 2)[1], c.expected) << c.what;
    }
}

TEST(NeighbourhoodFilter, SobelOnHorizontalEdges) {
    // The sign of the edge decides which end of the range the flat areas get. Bright below gives
    // results from 0 to 800, so flat becomes 0; bright above gives -800 to 0, so flat becomes 255
    // and the edge 0.
    const TFilterKernel sobel = StackFilterPresets[1];
    for (bool brightBelow : {true, false}) {
        Bitmap24 b(6, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint8_t v = (y >= 4) == brightBelow ? 200 : 0;
                b.setPixel(x, y, v, v, v);
            }
        ApplyKernel3x3(sobel, b, true);
        // Rows 3 and 4 straddle the edge: +-800 there, 0 elsewhere.
        const int edge = brightBelow ? 255 : 0, flat = brightBelow ? 0 : 255;
        for (int x = 1; x < 5; ++x) {
            EXPECT_EQ(b.pixel(x, 3)[0], edge);
            EXPECT_EQ(b.pixel(x, 4)[2], edge);
            EXPECT_EQ(b.pixel(x, 1)[1], flat);
            EXPECT_EQ(b.pixel(x, 6)[1], flat);
        }
    }
}

TEST(NeighbourhoodFilter, GreyWithoutColourAndThreadIndependence) {
    Bitmap24 b(33, 21);
    std::mt19937 rng(5);
    // A row has 33 x 3 = 99 bytes, so the channels get unrelated values and the grey result cannot
    // come from a grey input.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 99; ++x) b.row(y)[x] = static_cast<uint8_t>(rng());
    Bitmap24 mono = b, one = b, eight = b;
    ApplyKernel3x3(StackFilterPresets[6], mono, false);
    for (int y = 1; y < 20; ++y)
        for (int x = 1; x < 32; ++x) {
            const uint8_t* p = mono.pixel(x, y);
            ASSERT_TRUE(p[0] == p[2] && p[1] == p[2]);
        }
    // Both copies start from the same bytes and differ only in the last argument, 1 or 8, which
    // must not change a single pixel. The comparison with b rules out that they agree because
    // nothing was filtered.
    ApplyKernel3x3(StackFilterPresets[9], one, true, 1);
    ApplyKernel3x3(StackFilterPresets[9], eight, true, 8);
    EXPECT_TRUE(one == eight);
    EXPECT_FALSE(one == b);
}

// The expected values are sums of absolute differences between a pixel and its neighbours up to
// two steps away. The spike differs from all 24 neighbours, giving 24; (4, 4) sees only the spike,
// giving 1; (2, 7) and (7, 2) are four steps away along one axis, giving 0.
TEST(NeighbourhoodFilter, Deviation) {
    T2d_Varray plane(20, 20);
    plane(3, 3) = 1.0f;
    EXPECT_EQ(NeighbourhoodDeviation(plane, 3, 3), 24.0);
    EXPECT_EQ(NeighbourhoodDeviation(plane, 4, 4), 1.0);
    EXPECT_EQ(NeighbourhoodDeviation(plane, 2, 7), 0.0);
    EXPECT_EQ(NeighbourhoodDeviation(plane, 7, 2), 0.0);
    // No neighbour beyond the plane is read.
    T2d_Varray small(5, 5);
    small(4, 4) = 2.0f;
    // At the corner only a 3x3 part of the window lies inside the plane, so 8 neighbours x 2 = 16.
    EXPECT_EQ(NeighbourhoodDeviation(small, 4, 4), 16.0);

    ScriptedHost host;
    Workspace ws(host);
    ws.AuxPlane.setSize(10, 10);
    ws.AuxPlane(5, 5) = 3.0f;
    // Number 3 selects AuxPlane, where 24 neighbours x 3 = 72.
    EXPECT_EQ(NeighbourhoodDeviation(ws, 3, 5, 5), 72.0);
    EXPECT_EQ(NeighbourhoodDeviation(ws, 4, 5, 5), 0.0);
}

}  // namespace
}  // namespace orbelune
