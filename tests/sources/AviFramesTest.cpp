#include <gtest/gtest.h>

#include <vector>

#include "sources/AviFrames.h"

namespace orbelune {
namespace {

AviFrameLayout layoutOf(uint32_t handler, int w, int h, int bits, uint32_t compression = 0) {
    AviStreamInfo info;
    info.fccType = FourCC('v', 'i', 'd', 's');
    info.fccHandler = handler;
    AviBitmapHeader bih;
    bih.biSize = 40;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biBitCount = static_cast<uint16_t>(bits);
    bih.biCompression = compression ? compression : (handler == fccY800 ? fccY800 : 0);
    AviFrameLayout l;
    EXPECT_TRUE(UncompressedLayout(info, bih, {}, 16384, l));
    return l;
}

TEST(AviFrames, StrideAndBitCountRules) {
    EXPECT_EQ(MapBitCount(12), 16);
    EXPECT_EQ(MapBitCount(36), 48);
    EXPECT_EQ(MapBitCount(24), 24);
    const struct {
        int w, bits;
        int64_t stride;
    } cases[] = {{4, 12, 8}, {5, 12, 8}, {3, 8, 4}, {66, 24, 200}, {7, 16, 16}, {3, 12, 4}};
    for (const auto& c : cases) EXPECT_EQ(DIBRowStride(c.w, c.bits), c.stride) << c.w << " " << c.bits;
}

// The 12-bit example: 0x12 0x34 0x56 give 0x1230 and 0x5640, in the green words of the
// deep frame; the view shows their high bytes as grey. DIB rows are bottom-up.
TEST(AviFrames, TwelveBitK3ccFramesUnpackIntoTheGreenWords) {
    const AviFrameLayout l = layoutOf(fccK3CC, 4, 2, 12);
    ASSERT_EQ(l.Stride(), 8);
    const std::vector<uint8_t> sample{0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0, 0,    // bottom row
                                      0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0, 0};   // top row
    Bitmap24 view;
    TTIFFBitMap deep;
    bool hi = false;
    ASSERT_TRUE(DecodeUncompressedFrame(l, sample, view, deep, hi));
    EXPECT_TRUE(hi);
    ASSERT_EQ(deep.Width(), 5);
    ASSERT_EQ(deep.Height(), 3);
    const uint16_t bottom[] = {0x1230, 0x5640, 0x1230, 0x5640}, top[] = {0xABC0, 0xEFD0, 0x0100, 0x0320};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(deep.Word(x, 1, 1), bottom[x]) << x;
        EXPECT_EQ(deep.Word(x, 0, 1), top[x]) << x;
        EXPECT_EQ(deep.Word(x, 1, 0), 0);
        EXPECT_EQ(deep.Word(x, 1, 2), 0);
        EXPECT_EQ(view.pixel(x, 1)[0], bottom[x] >> 8);
        EXPECT_EQ(view.pixel(x, 1)[2], bottom[x] >> 8);
    }
    EXPECT_EQ(deep.Word(4, 0, 1), 0);   // the spare column
    EXPECT_EQ(deep.Word(0, 2, 1), 0);   // and row
}

// The same bytes as an 8-bit K3CC frame (bottom-up) and a Y800 frame (top-down); 16-bit raw
// frames are grey, 16-bit BI_RGB frames RGB555 colour; 48-bit words keep their order.
TEST(AviFrames, RowOrderAndDepthFollowTheCodec) {
    const std::vector<uint8_t> grey{1, 2, 3, 4, 5, 6, 7, 8};
    Bitmap24 view;
    TTIFFBitMap deep;
    bool hi = true;
    ASSERT_TRUE(DecodeUncompressedFrame(layoutOf(fccK3CC, 4, 2, 8), grey, view, deep, hi));
    EXPECT_FALSE(hi);
    EXPECT_EQ(view.pixel(0, 0)[1], 5);
    ASSERT_TRUE(DecodeUncompressedFrame(layoutOf(fccY800, 4, 2, 8), grey, view, deep, hi));
    EXPECT_EQ(view.pixel(0, 0)[1], 1);
    EXPECT_EQ(view.pixel(3, 1)[0], 8);

    const std::vector<uint8_t> words{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};   // 0x7C00 0x03E0 0x001F 0x7FFF
    ASSERT_TRUE(DecodeUncompressedFrame(layoutOf(fccK3CC, 4, 1, 16), words, view, deep, hi));
    EXPECT_TRUE(hi);
    EXPECT_EQ(deep.Word(0, 0, 1), 0x7C00);
    EXPECT_EQ(view.pixel(0, 0)[0], 0x7C);
    EXPECT_EQ(view.pixel(0, 0)[2], 0x7C);
    ASSERT_TRUE(DecodeUncompressedFrame(layoutOf(FourCC('D', 'I', 'B', ' '), 4, 1, 16), words, view, deep, hi));
    EXPECT_FALSE(hi);
    const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(view.pixel(x, 0)[c], bgr[x][c]) << x << c;

    const std::vector<uint8_t> deep48{0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0, 0};
    ASSERT_TRUE(DecodeUncompressedFrame(layoutOf(fccK3CC, 1, 1, 48), deep48, view, deep, hi));
    EXPECT_TRUE(hi);
    EXPECT_EQ(deep.Word(0, 0, 0), 0x1001);
    EXPECT_EQ(deep.Word(0, 0, 2), 0x3003);
    EXPECT_EQ(view.pixel(0, 0)[0], 0x10);
    EXPECT_EQ(view.pixel(0, 0)[2], 0x30);
}

// A sample shorter than stride x height is refused whatever the header claims, and so is
// the colour-reconstruction read of one shorter than width x height.
TEST(AviFrames, ShortSamplesAreRefused) {
    Bitmap24 view;
    TTIFFBitMap deep;
    bool hi = false;
    const struct {
        uint32_t handler;
        int bits;
        size_t bytes;
    } cases[] = {{fccK3CC, 8, 7}, {fccK3CC, 12, 15}, {fccK3CC, 48, 47}, {fccY800, 8, 7}, {0, 24, 23}};
    for (const auto& c : cases) {
        const AviFrameLayout l = layoutOf(c.handler, 4, 2, c.bits);
        EXPECT_FALSE(DecodeUncompressedFrame(l, std::vector<uint8_t>(c.bytes, 1), view, deep, hi)) << c.bits;
        EXPECT_TRUE(DecodeUncompressedFrame(l, std::vector<uint8_t>(c.bytes + 1, 1), view, deep, hi)) << c.bits;
    }
    const AviFrameLayout l = layoutOf(fccY800, 4, 2, 8);
    EXPECT_FALSE(MosaicFrame(l, std::vector<uint8_t>(7, 1), view));
    ASSERT_TRUE(MosaicFrame(l, {1, 2, 3, 4, 5, 6, 7, 8}, view));
    EXPECT_EQ(view.pixel(0, 0)[0], 1);
    // Sizes beyond the limit and codecs of their own are not unpacked here.
    AviFrameLayout out;
    AviStreamInfo info;
    AviBitmapHeader big;
    big.biWidth = 20000;
    big.biHeight = 2;
    big.biBitCount = 8;
    EXPECT_FALSE(UncompressedLayout(info, big, {}, 16384, out));
    AviBitmapHeader mjpg = big;
    mjpg.biWidth = 4;
    mjpg.biCompression = FourCC('M', 'J', 'P', 'G');
    EXPECT_FALSE(UncompressedLayout(info, mjpg, {}, 16384, out));
}

}  // namespace
}  // namespace orbelune
