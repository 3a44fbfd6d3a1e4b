/*
 * Pins the results of small numeric, byte-order and path helpers, mostly through tables of inputs
 * and expected values. Round is first checked against fixed numbers and then serves as the
 * reference for RoundSmall. Exact results are compared for equality, approximate ones against an
 * error bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "model/Helpers.h"
#include "model/Numeric.h"

using namespace orbelune;

TEST(Helpers, EdgeCaseTable) {
    // The result is the smallest power of two not below the input, and at least 1 for inputs from
    // 0 up: 256 stays, 257 gives 512. A fraction above a power counts, so 1.0001 gives 2. Negative
    // inputs mirror the size, so -3 gives -4.
    const struct { float in, out; } powers[] = {
        {1.0f, 1.0f}, {1.0001f, 2.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {256.0f, 256.0f}, {257.0f, 512.0f}, {-3.0f, -4.0f},
    };
    for (auto c : powers) EXPECT_EQ(NextPowerOfTwo(c.in), c.out) << c.in;

    const struct { int in; int out; } bytes[] = {{255, 255}, {256, 255}, {254, 254}, {1, 1}, {0, 0}, {-7, 0}, {100, 100}};
    for (auto c : bytes) EXPECT_EQ(ClampByte(c.in), c.out) << c.in;

    // The text has five characters here: zeros go in front even of a minus sign, and a longer
    // number keeps its last five digits, so 123456 becomes 23456.
    const struct { int in; const char* out; } numbers[] = {
        {0, "00000"}, {7, "00007"}, {12345, "12345"}, {123456, "23456"}, {-5, "000-5"},
    };
    for (auto c : numbers) EXPECT_EQ(FrameNumberText(c.in), c.out) << c.in;

    // The letter counts, in either case, only after an underscore at the very end of the name
    // before the extension: R, G, B, L give 0 to 3. So jup_g2 gives -1, and so does a match in a
    // folder name.
    const struct { const char* in; int out; } channels[] = {
        {"C:\\data\\jup_G.fits", 1}, {"jup_g2.fit", -1}, {"M42_r.bmp", 0}, {"/x/y/sat_B.png", 2}, {"moon_l.tif", 3},
        {"a.bmp", -1}, {"moon.fit", -1}, {"noext_R", 0}, {"dir_R/moon.bmp", -1},
    };
    for (auto c : channels) EXPECT_EQ(ChannelFromFileName(c.in), c.out) << c.in;
}

TEST(Helpers, RoundIsHalfToEvenAndTruncCutsTowardZero) {
    const struct { double in; long long round, trunc; } cases[] = {
        {0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-0.5, 0, 0}, {-1.5, -2, -1}, {-2.7, -3, -2}, {3.49, 3, 3},
    };
    for (auto c : cases) {
        EXPECT_EQ(Round(c.in), c.round) << c.in;
        EXPECT_EQ(Trunc(c.in), c.trunc) << c.in;
    }
    // Division cuts toward zero; rounding down would give -4.
    EXPECT_EQ(Div(-7, 2), -3);
}

TEST(Helpers, RoundSmallIsRoundBelowTwoToThe51) {
    // Besides ties, the list has the largest double below 0.5, where adding 0.5 and cutting would
    // wrongly give 1, and plus and minus 2^51 - 0.5 at the edge of the range.
    for (double v : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, -0.3, 0.49999999999999994, 254.5, 255.5, 65535.5, -2251799813685247.5,
                     2251799813685247.5, 1e15 + 0.5, -1e15 - 0.5})
        EXPECT_EQ(RoundSmall(v), Round(v)) << v;
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> any(-1.0e6, 1.0e6);
    for (int i = 0; i < 100000; ++i) {
        // Random reals hardly ever land on a tie, so every second value is forced to end in .5.
        const double v = i % 2 ? any(rng) : std::floor(any(rng)) + 0.5;
        ASSERT_EQ(RoundSmall(v), Round(v)) << v;
    }
}

TEST(Helpers, FastInvSqrtWithinBoundAndLuminanceInDouble) {
    for (float x : {1e-30f, 1e-6f, 0.25f, 1.0f, 2.0f, 3.0f, 1000.0f, 65025.0f, 1e30f}) {
        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
        // The bound is on the relative error: 1.5 / 4096, about 0.00037.
        EXPECT_LE(std::fabs(FastInvSqrt(x) - exact) / exact, 1.5 * std::ldexp(1.0, -12)) << x;
        EXPECT_FLOAT_EQ(FastSqrt(x), static_cast<float>(std::sqrt(static_cast<double>(x))));
    }
    for (float r : {0.0f, 17.0f, 255.0f})
        for (float g : {3.0f, 128.0f})
            for (float b : {255.0f, 1.0f}) {
                const float expect = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
                // The sum is formed in double and rounded once; the result may differ from it by
                // one float step.
                EXPECT_LE(std::fabs(Luminance709(r, g, b) - expect), std::nextafter(expect, 1e9f) - expect);
            }
}

TEST(Helpers, ByteSwaps) {
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes16b(0xFF00), 0x00FF);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    const float f = 1.5f;
    uint32_t swapped;
    SwapBytes32Var(&f, &swapped);
    uint32_t raw;
    // Copies the bit pattern; a conversion would give the number 1 instead.
    std::memcpy(&raw, &f, 4);
    EXPECT_EQ(swapped, SwapBytes32(raw));
}

TEST(Helpers, PathsRecordedWithBackslashes) {
    EXPECT_EQ(BaseName("C:\\data\\m42.bmp"), "m42.bmp");
    EXPECT_EQ(ExtensionOf("dir.x/file"), "");
    EXPECT_EQ(ExtensionOf("a\\b.TIF"), ".TIF");
    // A path under C:\Temp lands in the system's temporary folder, while a relative one only has
    // its separators turned.
    EXPECT_EQ(PathFromText("C:\\Temp\\x.bmp"), std::filesystem::temp_directory_path() / "x.bmp");
    EXPECT_EQ(PathFromText("sub\\dir\\f.bmp"), std::filesystem::path("sub/dir/f.bmp"));
}
