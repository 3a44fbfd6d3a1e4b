#pragma once
// Video decoding over FFmpeg: the samples of an AVI stream by its codec (PacketDecoder), and
// any video file frame by number (IndexedVideo). Both deliver BGR24 top-down frames into
// memory the caller sizes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelune {

class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a frame of width x height goes: BGR24 rows, stride bytes apart, top row first.
struct BgrTarget {
    uint8_t* data = nullptr;
    int stride = 0;
};
using BgrAllocate = std::function<BgrTarget(int width, int height)>;

// Largest side a decoded frame may have; larger frames are refused before any allocation.
constexpr int MaxVideoSide = 16384;

// Decodes the samples of one AVI video stream. Throws VideoError when no decoder takes the
// stream (fourcc: the stream's handler, then its format's compression). threads: of the
// conversion to BGR24 (0: the machine's, at most 8); every count gives the same rows.
class PacketDecoder {
public:
    PacketDecoder(uint32_t handler, uint32_t compression, const std::vector<uint8_t>& format, int width, int height,
                  int threads = 0);
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Decodes one sample; true when it gave a frame (written through allocate).
    bool Decode(const uint8_t* data, size_t size, const BgrAllocate& allocate);
    // Forgets the frames decoded so far (before a jump to a key frame).
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A video file read frame by number: the packets are indexed when it opens; a frame is
// found by seeking to the key frame at or before it and decoding forward. After a seek the
// packets are known by their content and the frames by the numbers their packets were sent
// with, not by the time stamps the demuxer gives them then.
class IndexedVideo {
public:
    // Throws VideoError when the file has no video stream that can be decoded. threads: of
    // the decoder and the conversion (0: the machine's); every count gives the same frames.
    explicit IndexedVideo(const std::filesystem::path& file, int threads = 0);
    // A second reader of the file of `same`, sharing its index (the file is not indexed
    // again): for frames decoded on several threads, a reader each.
    IndexedVideo(const IndexedVideo& same, int threads);
    ~IndexedVideo();
    IndexedVideo(const IndexedVideo&) = delete;
    IndexedVideo& operator=(const IndexedVideo&) = delete;

    // Frames of the video (at least 1).
    int64_t FrameCount() const;
    int Width() const;
    int Height() const;
    // The codec's name ("mjpeg", "mpeg2video", ...).
    std::string CodecName() const;
    // Whether every frame is a key frame (decodes alone, as MJPEG frames do).
    bool KeyFramesOnly() const;
    // The decoding position of the key frame that frame n is decoded from (-1 when n is
    // outside 0 .. FrameCount() - 1): frames of one key frame follow on from each other.
    int64_t KeyFrameOf(int64_t n) const;
    // Frame n (0-based, in presentation order) through allocate; throws VideoError when it
    // cannot be decoded or n is outside 0 .. FrameCount() - 1.
    void Frame(int64_t n, const BgrAllocate& allocate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbelune
