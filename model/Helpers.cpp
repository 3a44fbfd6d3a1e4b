/*
 * Text, number and file helpers that keep no state between calls. The base name, extension and
 * channel lookups share one view of a path, in which either slash separates folders. Case changes
 * and comparisons work byte by byte with the C library's functions, so a character of several
 * bytes is not treated as one letter.
 */
#include "model/Helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace orbelune {

float FastInvSqrt(float x) { return 1.0f / std::sqrt(x); }

float FastSqrt(float x) { return std::sqrt(x); }

// Doubles p from 1 until it reaches |x|, then puts the sign back: 5 gives 8, 8 stays 8, -5 gives
// -8, and 0 or 0.3 gives 1.
float NextPowerOfTwo(float x) {
    float p = 1.0f;
    const float a = std::fabs(x);
    while (a > p && std::isfinite(p)) p *= 2.0f;
    return x < 0 ? -p : p;
}

uint8_t ClampByte(int32_t v) {
    if (v > 254) return 255;
    if (v < 1) return 0;
    return static_cast<uint8_t>(v);
}

std::string FrameNumberText(int32_t n) {
    std::string s = "00000" + std::to_string(n);
    // Keeps the last five characters: 42 is padded to 0000042 and becomes 00042.
    return s.substr(s.size() - 5);
}

std::string BaseName(const std::string& path) {
    const size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::string base = BaseName(path);
    // Searching the base name keeps a dot in a folder name out: a.b/c has no extension.
    const size_t p = base.find_last_of('.');
    return p == std::string::npos ? std::string() : base.substr(p);
}

int ChannelFromFileName(const std::string& fileName) {
    std::string base = BaseName(fileName);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    // Shorter names must leave here, as size() - 2 below would wrap around.
    if (base.size() < 2) return -1;
    const std::string tail = UpperCase(base.substr(base.size() - 2));
    if (tail == "_R") return 0;
    if (tail == "_G") return 1;
    if (tail == "_B") return 2;
    if (tail == "_L") return 3;
    return -1;
}

void SwapBytes32Var(const void* source, void* destination) {
    // Copying through v lets both pointers be unaligned and lets source and destination be the
    // same address.
    uint32_t v;
    std::memcpy(&v, source, 4);
    v = SwapBytes32(v);
    std::memcpy(destination, &v, 4);
}

int64_t GetFileSize64(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // With the error code nothing is thrown for a file that cannot be read; failure of whatever
    // kind gives 0.
    return ec ? 0 : static_cast<int64_t>(size);
}

std::string UpperCase(std::string s) {
    // The unsigned char parameter is needed: toupper is undefined for the negative values that
    // bytes above 127 have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string LowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    // Sizes are compared first because this form of std::equal does not check where b ends.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::filesystem::path PathFromText(const std::string& text) {
    std::string s = text;
    // A Windows drive path ("C:\Temp\x") keeps its name below the system's temporary folder.
    if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        std::string rest = s.substr(2);
        // Slashes are unified before the leading ones are removed; a rest still starting with one
        // would replace the temporary folder when joined to it. Both C:\Temp\x and C:\x end up as
        // x in that folder.
        std::replace(rest.begin(), rest.end(), '\\', '/');
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        if (rest.size() >= 5 && EqualsNoCase(rest.substr(0, 5), "temp/")) rest = rest.substr(5);
        else if (EqualsNoCase(rest, "temp")) rest.clear();
        return std::filesystem::temp_directory_path() / rest;
    }
    std::replace(s.begin(), s.end(), '\\', '/');
    return std::filesystem::path(s);
}

std::string ClockText(long long ms) {
    if (ms < 0) ms = 0;
    const long long s = ms / 1000;
    char buf[32];
    // 90061000 ms is 90061 s, or 25 h 1 min 1 s, and reads 01:01:01.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60, s % 60);
    return buf;
}

}  // namespace orbelune
