#pragma once
// Videos made with ffmpeg for the video tests, and their frames as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// dir/name: frames that carry their number n in the top 8 rows, bit b of n as a white
// (set) or black 8-pixel block at x = 8 b, over a texture that moves 2 pixels a frame;
// the width holds 8 blocks or more.
inline std::filesystem::path numberedVideo(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& options, int frames, const std::string& size) {
    const std::filesystem::path file = dir / name;
    const std::string source = "nullsrc=size=" + size +
                               ":rate=25,geq=lum='if(lt(Y,8),if(bitand(N,pow(2,floor(X/8))),235,16),"
                               "40+4*mod(X+2*N+Y,32)+mod(X*Y,7))':cb=128:cr=128,format=yuv420p";
    const auto r = runCommand("ffmpeg -v error -y -f lavfi -i " + shellQuote(source) + " -frames:v " +
                                  std::to_string(frames) + " " + options + " " + shellQuote(file.string()),
                              true);
    EXPECT_EQ(r.status, 0) << r.output;
    return file;
}

// Every frame of file as ffmpeg decodes the whole stream, in its order: BGR24 rows as
// ffmpegFrame gives them.
inline std::vector<std::string> ffmpegFrames(const std::filesystem::path& file, int width, int height) {
    const auto r = runCommand("ffmpeg -v error -i " + shellQuote(file.string()) +
                              " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
    EXPECT_EQ(r.status, 0);
    const size_t bytes = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<std::string> frames;
    for (size_t at = 0; bytes > 0 && at + bytes <= r.output.size(); at += bytes) frames.push_back(r.output.substr(at, bytes));
    return frames;
}

// The number a frame of numberedVideo carries (BGR24 rows of the given width).
inline int frameNumber(const std::string& rows, int width) {
    int n = 0;
    for (int b = 0; b < 8; ++b) {
        int sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 8 * b; x < 8 * b + 8; ++x) sum += static_cast<unsigned char>(rows[(static_cast<size_t>(y) * width + x) * 3 + 1]);
        if (sum > 64 * 128) n |= 1 << b;
    }
    return n;
}

}  // namespace orbelune::test
