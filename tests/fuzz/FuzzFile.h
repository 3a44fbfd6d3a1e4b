#pragma once
// The one scratch file of a fuzz target that reads files by name: written anew for each
// input and removed when the target exits; and FITS files described by a few bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orbelune::fuzz {

class ScratchFile {
public:
    // stem_<pid>.extension; the pid at a fixed width, since the length of the name shows in
    // the coverage.
    ScratchFile(const char* stem, const char* extension) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%010d.%s", stem, static_cast<int>(getpid()), extension);
        path_ = (std::filesystem::temp_directory_path() / name).string();
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Writes the input as the file; returns its path.
    const std::string& write(const uint8_t* data, size_t size) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }
    const std::string& write(const std::string& bytes) {
        return write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

private:
    std::string path_;
};

inline std::string FitsCard(const std::string& key, const std::string& value) {
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    if (value.size() < 20) c.append(20 - value.size(), ' ');
    c += value;
    c.resize(80, ' ');
    return c;
}

// A FITS file whose header bytes 1..5 of the input describe (BITPIX, size, BZERO text,
// card count), followed by the input from byte 6 as data, so short runs reach the data
// paths. The input holds at least 6 bytes.
inline std::string DescribedFits(const uint8_t* data, size_t size) {
    static const int bitpix[] = {8, 16, 32, -32, 64, 7};
    static const char* const bzero[] = {"32768", "32768,0", "2.5", "-1e9", "x", "", "2147483648", "nan"};
    const uint8_t* d = data + 1;
    std::string h = FitsCard("SIMPLE", "T") + FitsCard("BITPIX", std::to_string(bitpix[d[0] % 6])) +
                    FitsCard("NAXIS", "2") + FitsCard("NAXIS1", std::to_string(d[1] % 40)) +
                    FitsCard("NAXIS2", std::to_string(d[2] % 40)) + FitsCard("BZERO", bzero[d[3] % 8]);
    for (int i = 0; i < d[4] % 50; ++i) h += FitsCard("HISTORY", std::to_string(i));
    h += std::string("END").append(77, ' ');
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h + std::string(reinterpret_cast<const char*>(data) + 6, size - 6);
}

}  // namespace orbelune::fuzz
