#pragma once
// Rounding and small numeric helpers used everywhere.
#include <cmath>
#include <cstdint>

namespace orbelune {

// Round half to even (the default rounding mode), as the original's Round.
inline long long Round(double v) { return static_cast<long long>(std::nearbyint(v)); }
// Cut toward zero.
inline long long Trunc(double v) { return static_cast<long long>(v); }
// Integer division cut toward zero (C++ semantics), named for readers of the algorithms.
inline int Div(int a, int b) { return a / b; }

constexpr int MaxImageDimension = 6216;
inline int ClampDimension(int v) { return v > MaxImageDimension ? MaxImageDimension : v; }

}  // namespace orbelune
