#pragma once
// Videos made with ffmpeg for the video tests, and their frames as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/Bitmap24.h"
#include "support/TestSupport.h"

namespace orbelune::test {

// Frame k of file as ffmpeg decodes it: BGR24 rows, top row first, no padding.
inline std::string ffmpegFrame(const std::filesystem::path& file, int k) {
    const auto r = runCommand("ffmpeg -v error -i " + shellQuote(file.string()) + " -vf 'select=eq(n\\," +
                              std::to_string(k) + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    EXPECT_EQ(r.status, 0);
    return r.output;
}

// The rows of a picture as ffmpegFrame gives them.
inline std::string rowsOf(const Bitmap24& b) {
    std::string out;
    for (int y = 0; y < b.height(); ++y) out.append(reinterpret_cast<const char*>(b.row(y)), 3 * static_cast<size_t>(b.width()));
    return out;
}

// dir/name: frames of ffmpeg's test picture, written with options.
inline std::filesystem::path ffmpegVideo(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& options, int frames = 12,
                                         const std::string& size = "66x50") {
    const std::filesystem::path file = dir / name;
    const auto r = runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " +
                                  std::to_string(frames) + " " + options + " " + shellQuote(file.string()),
                              true);
    EXPECT_EQ(r.status, 0) << r.output;
    return file;
}

}  // namespace orbelune::test
