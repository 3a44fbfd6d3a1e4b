#pragma once
// T2d_Varray: a plane of Single addressed (x, y), stored row by row.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelune {

class T2d_Varray {
public:
    T2d_Varray() = default;
    T2d_Varray(int w, int h) { setSize(w, h); }

    // Zero-filled; a plane is at most 2^31 elements.
    void setSize(int w, int h) {
        if (w < 0 || h < 0 || static_cast<long long>(w) * h > (1LL << 31))
            throw std::length_error("plane size " + std::to_string(w) + " x " + std::to_string(h) + " is too large");
        w_ = w;
        h_ = h;
        v_.assign(static_cast<size_t>(w) * h, 0.0f);
    }
    void release() { w_ = h_ = 0; v_.clear(); v_.shrink_to_fit(); }

    int width() const { return w_; }    // number of x values (columns)
    int height() const { return h_; }   // number of y values (rows)
    bool empty() const { return v_.empty(); }

    float& at(int x, int y) { return v_[static_cast<size_t>(y) * w_ + x]; }
    float at(int x, int y) const { return v_[static_cast<size_t>(y) * w_ + x]; }
    float& operator()(int x, int y) { return at(x, y); }
    float operator()(int x, int y) const { return at(x, y); }
    float* row(int y) { return v_.data() + static_cast<size_t>(y) * w_; }
    const float* row(int y) const { return v_.data() + static_cast<size_t>(y) * w_; }
    float* data() { return v_.data(); }
    const float* data() const { return v_.data(); }

    void fill(float v) { std::fill(v_.begin(), v_.end(), v); }

private:
    int w_ = 0, h_ = 0;
    std::vector<float> v_;
};

// ClearArray2D: every element set to 0.
inline void ClearArray2D(T2d_Varray& p) { p.fill(0.0f); }

}  // namespace orbelune
