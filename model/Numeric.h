#pragma once
// Rounding and small numeric helpers used everywhere.
#include <cmath>
#include <cstdint>

namespace orbelune {

// Round half to even (the default rounding mode), as the original's Round.
inline long long Round(double v) { return static_cast<long long>(std::nearbyint(v)); }
// Round for |v| < 2^51, without the library call: adding and taking away 1.5 x 2^52 leaves
// the integer the default mode rounds to, half to even, so the result is Round's.
inline long long RoundSmall(double v) {
    constexpr double shift = 6755399441055744.0;
    return static_cast<long long>((v + shift) - shift);
}
// Cut toward zero.
inline long long Trunc(double v) { return static_cast<long long>(v); }
// Integer division cut toward zero (C++ semantics), named for readers of the algorithms.
inline int Div(int a, int b) { return a / b; }

constexpr int MaxImageDimension = 6216;
inline int ClampDimension(int v) { return v > MaxImageDimension ? MaxImageDimension : v; }

}  // namespace orbelune
