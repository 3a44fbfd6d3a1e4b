#pragma once
// Small helpers used by every subsystem.
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/Bitmap24.h"

namespace orbelune {

float FastInvSqrt(float x);   // portable single-precision 1/sqrt, the same on every processor
float FastSqrt(float x);
inline float Luminance709(float r, float g, float b) {
    return static_cast<float>(0.2126 * static_cast<double>(r) + 0.7152 * static_cast<double>(g) +
                              0.0722 * static_cast<double>(b));
}
float NextPowerOfTwo(float x);
inline int32_t AddInt(int32_t a, int32_t b) { return a + b; }
uint8_t ClampByte(int32_t v);
std::string FrameNumberText(int32_t n);
// "_R" 0, "_G" 1, "_B" 2, "_L" 3 as the last two characters of the base name; -1 otherwise.
int ChannelFromFileName(const std::string& fileName);

inline uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint16_t SwapBytes16b(uint16_t v) { return SwapBytes16(v); }
inline uint32_t SwapBytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
void SwapBytes32Var(const void* source, void* destination);

// Size in bytes; 0 when there is no such file.
int64_t GetFileSize64(const std::filesystem::path& file);
// The destination takes the source's size and pixels.
inline void CopyBitmap(const Bitmap24& source, Bitmap24& destination) { destination = source; }

// Base name of a path recorded with either separator.
std::string BaseName(const std::string& path);
// Extension with its dot, of a path recorded with either separator ("" when none).
std::string ExtensionOf(const std::string& path);
std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
bool EqualsNoCase(const std::string& a, const std::string& b);
// "hh:mm:ss" of a number of milliseconds (a time of day: hours wrap at 24).
std::string ClockText(long long milliseconds);
// A path recorded with "\" separators (or a Windows drive path) as a std::filesystem::path.
std::filesystem::path PathFromText(const std::string& text);

}  // namespace orbelune
