#pragma once
// The one scratch file of a fuzz target that reads files by name: written anew for each
// input and removed when the target exits.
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

}  // namespace orbelune::fuzz
