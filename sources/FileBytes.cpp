/*
 * Loads a file into one byte vector and turns open and read failures into a SourceError with the
 * caller's display name and the system's reason.
 */
#include "sources/FileBytes.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace orbelune {

std::string FileErrorText(const std::string& what, const std::string& name, int err) {
    return what + " \"" + name + "\". " + std::generic_category().message(err);
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file, const std::string& displayName) {
    // Cleared first, so a value left by an earlier call is not reported as the reason here.
    errno = 0;
    // Opening at the end makes tellg below return the size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw SourceError(FileErrorText("Cannot open file", displayName, errno));
    const std::streamoff n = in.tellg();
    if (n < 0) throw SourceError(FileErrorText("Cannot read file", displayName, errno));
    if (n > (4LL << 30)) throw SourceError("The file \"" + displayName + "\" is too large");
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), n);
    if (!in) throw SourceError(FileErrorText("Cannot read file", displayName, errno));
    return bytes;
}

}  // namespace orbelune
