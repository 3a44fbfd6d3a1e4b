/*
 * Reads through pread, which takes its own offset and leaves the descriptor's position alone, so
 * concurrent reads don't disturb each other.
 */
#include "platform/ReadAtFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace orbelune {

ReadAtFile::ReadAtFile(const std::filesystem::path& file) { fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }

ReadAtFile::~ReadAtFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ReadAtFile::ReadAt(int64_t offset, void* out, size_t n) const {
    if (fd_ < 0 || offset < 0) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file; bytes from earlier rounds stay in out although the call
        // fails.
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace orbelune
