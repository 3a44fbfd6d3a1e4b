#pragma once
// A file open for reading at any offset from several threads at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orbelune {

class ReadAtFile {
public:
    explicit ReadAtFile(const std::filesystem::path& file);
    ~ReadAtFile();
    ReadAtFile(const ReadAtFile&) = delete;
    ReadAtFile& operator=(const ReadAtFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Exactly n bytes from offset into out; false when the file ends first or cannot be read.
    bool ReadAt(int64_t offset, void* out, size_t n) const;

private:
    int fd_ = -1;
};

}  // namespace orbelune
