#include <gtest/gtest.h>

#include "registration/SpectraLib.h"

using namespace orbelune;

// The band comes from the whole part of the wavelength, the ramp from the exact value, and
// every channel goes through the 0.8 power.
TEST(SpectraLib, WavelengthColours) {
    struct Case { double w; uint8_t r, g, b; };
    const Case cases[] = {
        {379.9, 0, 0, 0},    {380, 255, 0, 255}, {439.6, 5, 0, 255},    // band 439, ramp at 439.6
        {440, 0, 0, 255},    {490, 0, 255, 255}, {510, 0, 255, 0},
        {580, 255, 255, 0},  {645, 255, 0, 0},   {780.9, 255, 0, 0},
        {781, 0, 0, 0},      {350, 0, 0, 0},     {475, 0, 192, 255},
        {700, 255, 0, 0},    {509.5, 0, 255, 13}, {-1e9, 0, 0, 0},      {1e9, 0, 0, 0},
        {544.5, 145, 255, 0},                                             // (34.5/70)^0.8 x 255 = 144.8
    };
    for (const auto& c : cases) {
        uint8_t r, g, b;
        WavelengthToRGB(r, g, b, c.w);
        EXPECT_EQ(r, c.r) << c.w;
        EXPECT_EQ(g, c.g) << c.w;
        EXPECT_EQ(b, c.b) << c.w;
    }
}

TEST(SpectraLib, AdjustChannel) {
    struct Case { double factor, value; int byte; };
    const Case cases[] = {
        {1.0, 0.0, 0},   {1.0, -0.5, 0},  {1.0, 1.0, 255}, {1.0, 0.7, 192},
        {0.5, 1.0, 146}, {2.0, 0.5, 255}, {1.0, 1e-9, 0},                   // 255 x 0.5^0.8 = 146.46
    };
    for (const auto& c : cases) EXPECT_EQ(AdjustChannel(c.factor, c.value), c.byte) << c.factor << " " << c.value;
}
