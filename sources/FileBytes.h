#pragma once
// Whole files of outside data, read at once.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orbelune {

// 'Cannot open file "<name>". No such file or directory': what, the name, the system's reason.
std::string FileErrorText(const std::string& what, const std::string& name, int err);

// Reads the file; throws SourceError 'Cannot open file "<name>". <reason>' (or "Cannot
// read file") with the name as the user gave it. Files above 4 GiB are refused.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file, const std::string& displayName);

// Runs decode(bytes); a SourceError it throws gains " (<name>)" so the user knows which file.
template <class Decode>
void DecodeNamed(const std::string& displayName, Decode&& decode);

}  // namespace orbelune

#include "sources/SourceError.h"

namespace orbelune {

template <class Decode>
void DecodeNamed(const std::string& displayName, Decode&& decode) {
    try {
        decode();
    } catch (const SourceError& e) {
        throw SourceError(std::string(e.what()) + " (" + displayName + ")");
    }
}

}  // namespace orbelune
