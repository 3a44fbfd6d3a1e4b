#pragma once
// 24-bit bitmap: top-down rows of B, G, R bytes, each row padded to 4 bytes
// (the layout a QImage::Format_BGR888-compatible wrapper can use without a copy).
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orbelune {

class Bitmap24 {
public:
    // Largest side and size a bitmap may take; larger requests are refused, never attempted.
    static constexpr int MaxSide = 65535;
    static constexpr long long MaxBytes = 2LL << 30;

    Bitmap24() = default;
    Bitmap24(int w, int h) { setSize(w, h); }

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    static int strideFor(int w) { return (w * 3 + 3) & ~3; }
    static bool sizeAllowed(int w, int h) {
        return w >= 0 && h >= 0 && w <= MaxSide && h <= MaxSide &&
               static_cast<long long>(strideFor(w)) * h <= MaxBytes;
    }

    // Resizes and zero-fills. Throws std::length_error on an absurd size.
    void setSize(int w, int h) {
        if (!sizeAllowed(w, h))
            throw std::length_error("image size " + std::to_string(w) + " x " + std::to_string(h) + " is too large");
        width_ = w;
        height_ = h;
        stride_ = strideFor(w);
        data_.assign(static_cast<size_t>(stride_) * h, 0);
    }
    void clear() { width_ = height_ = stride_ = 0; data_.clear(); }

    uint8_t* row(int y) { return data_.data() + static_cast<size_t>(y) * stride_; }
    const uint8_t* row(int y) const { return data_.data() + static_cast<size_t>(y) * stride_; }
    uint8_t* data() { return data_.data(); }
    const uint8_t* data() const { return data_.data(); }
    size_t byteSize() const { return data_.size(); }

    // Pixel access: b, g, r at x of row y.
    uint8_t* pixel(int x, int y) { return row(y) + 3 * x; }
    const uint8_t* pixel(int x, int y) const { return row(y) + 3 * x; }
    void setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = pixel(x, y);
        p[0] = b; p[1] = g; p[2] = r;
    }

    bool operator==(const Bitmap24& o) const {
        return width_ == o.width_ && height_ == o.height_ && data_ == o.data_;
    }

private:
    int width_ = 0, height_ = 0, stride_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace orbelune
