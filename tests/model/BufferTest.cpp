/*
 * Checks the 16-bit colour buffer TTIFFBitMap at its smallest size, at a large one and just past
 * its limits. Each test sets a size and then reads or writes words through Word, RowPointer or
 * Pixels, which all reach the same block.
 */
#include <gtest/gtest.h>

#include "model/TTIFFBitMap.h"

using namespace orbelune;

TEST(TTIFFBitMap, SmallestAndLargestWorkingBuffers) {
    TTIFFBitMap one;
    EXPECT_FALSE(one.OwnsPixels()) << "a buffer never sized owns nothing";
    one.SetSize(1, 1);
    // One pixel is three words of two bytes, and rows are not padded: 6217 pixels below give 37302
    // bytes, not a multiple of 4.
    EXPECT_EQ(one.RowBytes(), 6);
    EXPECT_EQ(one.Word(0, 0, 2), 0);
    one.Word(0, 0, 0) = 65535;
    EXPECT_EQ(one.Pixels()[0], 65535);

    TTIFFBitMap big;
    big.SetSize48(6217, 6217);
    EXPECT_EQ(big.RowBytes(), 37302);
    EXPECT_EQ(big.BitsPerPixel, 48);
    // Every row pointer is valid: write the last word of every row, then read it back.
    for (int y = 0; y < 6217; ++y) big.RowPointer(y)[3 * 6216 + 2] = static_cast<uint16_t>(y);
    for (int y = 0; y < 6217; y += 1000) EXPECT_EQ(big.Word(6216, y, 2), y);
    // Rows lie one after another in increasing order, without gaps.
    EXPECT_EQ(big.RowPointer(6216) - big.RowPointer(0), 6216LL * 6217 * 3);
}

TEST(TTIFFBitMap, RefusesBeyondTheRowTableAndKeepsItsBlock) {
    TTIFFBitMap b;
    b.SetSize48(4, TTIFFBitMap::MaxRows);
    EXPECT_EQ(b.Height(), 8193);
    EXPECT_THROW(b.SetSize48(4, TTIFFBitMap::MaxRows + 1), std::length_error);
    EXPECT_THROW(b.SetSize48(TTIFFBitMap::MaxColumns + 1, 4), std::length_error);
    EXPECT_THROW(b.SetSize48(-1, 4), std::length_error);
    EXPECT_EQ(b.Height(), 8193) << "a refused size leaves the old buffer in place";
}

TEST(TTIFFBitMap, ResizingZeroFillsAnew) {
    TTIFFBitMap b;
    b.SetSize(3, 2);
    // A leftover value that the next SetSize must clear.
    b.Word(2, 1, 1) = 7;
    b.SetSize(5, 4);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Bitmap.width(), 5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(b.Word(x, y, c), 0);
}
