#pragma once
// TTIFFBitMap: the 48-bit image buffer. It carries a 24-bit bitmap (what views and
// 8-bit stages read) and a 48-bit copy: three 16-bit words per pixel, R, G, B,
// rows of width x 6 bytes without padding, top row first.
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"

namespace orbelune {

class TTIFFBitMap {
public:
    // The row table of the original holds 8193 rows; every working buffer is at most
    // 6217 x 6217. Larger buffers are refused with std::length_error.
    static constexpr int MaxRows = 8193;
    static constexpr int MaxColumns = 8193;

    TTIFFBitMap() = default;

    // Sizes both images (height, then width, as the owners do) and zero-fills the 48-bit copy.
    void SetSize(int w, int h);
    // Sizes only the 48-bit copy, keeping the bitmap as it is.
    void SetSize48(int w, int h);
    // Releases the 48-bit block (the bitmap stays).
    void Release();

    int Width() const { return w48_; }
    int Height() const { return h48_; }
    int RowBytes() const { return w48_ * 6; }
    bool OwnsPixels() const { return !pixels_.empty(); }
    int BitsPerPixel = 48;

    uint16_t* RowPointer(int y) { return pixels_.data() + static_cast<size_t>(y) * 3 * w48_; }
    const uint16_t* RowPointer(int y) const { return pixels_.data() + static_cast<size_t>(y) * 3 * w48_; }
    uint16_t& Word(int x, int y, int c) { return RowPointer(y)[3 * x + c]; }
    uint16_t Word(int x, int y, int c) const { return RowPointer(y)[3 * x + c]; }
    uint16_t* Pixels() { return pixels_.data(); }
    const uint16_t* Pixels() const { return pixels_.data(); }

    Bitmap24 Bitmap;   // the inherited platform bitmap

private:
    int w48_ = 0, h48_ = 0;
    std::vector<uint16_t> pixels_;
};

}  // namespace orbelune
