#include "sources/FileBytes.h"

#include <fstream>

namespace orbelune {

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file, const std::string& displayName) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw SourceError("Cannot open " + displayName);
    const std::streamoff n = in.tellg();
    if (n < 0 || n > (2LL << 30)) throw SourceError("Cannot read " + displayName);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), n);
    if (!in) throw SourceError("Cannot read " + displayName);
    return bytes;
}

}  // namespace orbelune
