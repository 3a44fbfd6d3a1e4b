#pragma once
// Uncompressed AVI frames as packed DIBs hold them: raw "K3CC" (8, 12, 16, 24, 32, 36 and 48
// bits a pixel) and "Y800" (8-bit grey rows top-down) frames, and plain BI_RGB frames
// (1, 4 and 8 bits with their colour table, RGB555, 24 and 32 bits).
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"
#include "model/TTIFFBitMap.h"
#include "platform/AviFile.h"

namespace orbelune {

constexpr uint32_t fccK3CC = FourCC('K', '3', 'C', 'C'), fccY800 = FourCC('Y', '8', '0', '0');

// 12 gives 16, 36 gives 48, any other count unchanged.
int MapBitCount(int bits);
// (width x bits) div 8, rounded up to a multiple of 4.
int64_t DIBRowStride(int64_t width, int bits);
// One row of packed 12-bit samples (b0 b1 b2 carry two) into count words, each the sample
// shifted left by 4; an odd count takes its last sample from the two bytes after the groups
// (b0 x 256 + (b1 and 0xF0)).
void Unpack12To16(const uint8_t* row, uint16_t* words, int64_t count);

// Sizes picture to w x h only when its size differs (a frame of the same size overwrites
// every pixel, and the padding of the rows stays 0).
void SizeFrameBitmap(Bitmap24& picture, int w, int h);

// How the frames of a stream are stored.
struct AviFrameLayout {
    int Width = 0, Height = 0;
    int Bits = 0;                 // bits a pixel as stored
    bool Raw = false;             // "K3CC" or "Y800": read as stored, deep frames kept
    bool Y800 = false;            // rows top-down
    bool TopDown = false;         // a BI_RGB DIB of negative height
    std::vector<uint8_t> Palette; // BGRA entries of a DIB of up to 8 bits
    int64_t Stride() const;       // bytes a stored row
};

// The layout of an uncompressed stream; false when the stream must be decoded by a codec
// (or its format cannot describe a frame). Sides beyond maxSide are refused.
bool UncompressedLayout(const AviStreamInfo& info, const AviBitmapHeader& bih, const std::vector<uint8_t>& format,
                        int maxSide, AviFrameLayout& out);

// The frame of a sample: picture gets the 24-bit view (top row first); a frame above 8 bits
// a sample also fills deep (width + 1 x height + 1 words, the spare row and column 0; a
// 16-bit grey sample in the green word, 48-bit words in their stored order) and sets hi.
// False when the sample holds fewer than Stride() x Height bytes.
bool DecodeUncompressedFrame(const AviFrameLayout& layout, const std::vector<uint8_t>& sample, Bitmap24& picture,
                             TTIFFBitMap& deep, bool& hi);

// The colour-reconstruction read of an 8-bit sample: byte y x width + x of the sample is the
// grey of pixel (x, y), rows as stored. False when the sample holds fewer than width x height.
bool MosaicFrame(const AviFrameLayout& layout, const std::vector<uint8_t>& sample, Bitmap24& picture);

}  // namespace orbelune
