#pragma once
// SER videos: a 178-byte header followed by frames of equal size.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;
class ReadAtFile;

constexpr int SerHeaderSize = 178;

// The header fields the reader uses (little-endian 32-bit integers at 18..41).
struct SerHeader {
    int32_t colorId = 0;       // below 8 mono; 8 RGGB, 9 GRBG, 10 GBRG, 11 BGGR; 100 RGB, 101 BGR
    int32_t littleEndian = 0;  // 1: the bytes of every 16-bit sample are exchanged
    int32_t width = 0, height = 0;
    int32_t depth = 0;         // 8: bytes; 9..16: 16-bit words, significant bits at the top
    int32_t frameCount = 0;
};

SerHeader ParseSerHeader(const uint8_t* bytes);
// 3 for the RGB and BGR layouts, 1 otherwise.
int SerSamplesPerPixel(int32_t colorId);
// Bytes of one frame, in 64 bits.
int64_t SerFrameBytes(const SerHeader& h);
// Offset of frame n: 178 + n x frame bytes, in 64 bits.
int64_t SerFrameOffset(const SerHeader& h, int64_t n);
// Bayer pattern of debayergroup for ColorID 8..11 ("RG", "GR", "GB", "BG"); "" otherwise.
std::string SerBayerPatternOf(int32_t colorId);
// Checks the header against the file length and returns the frames that can be read
// (fewer than FrameCount for a truncated capture). Throws SourceError for a header that
// describes no readable frame or a size the program cannot hold.
int32_t SerFramesHeld(const SerHeader& h, int64_t fileSize, const std::string& name);

// Decodes one frame of raw bytes (SerFrameBytes of them): the samples into Mono, the view
// into Picture (grey, or colour for RGB and BGR files) and, for a colour file above 8 bits,
// the words shifted to the top of 16 bits into Deep. BitDepth is 8 or 16.
DecodedFrame DecodeSerFrame(const SerHeader& h, const uint8_t* data);
// The same into `frame`, reusing its buffers.
void DecodeSerFrameInto(const SerHeader& h, const uint8_t* data, DecodedFrame& frame);
// Reads and decodes frame index of a SER stream; throws SourceError naming the frame.
DecodedFrame ReadSerFrameAt(std::istream& in, const SerHeader& h, int index, const std::string& name);

// An open SER file: its stream, its header and the frames it holds.
struct SerFile {
    std::shared_ptr<std::ifstream> stream;
    SerHeader header;
    int32_t frames = 0;
};
// Opens the file and checks its header (SerFramesHeld); throws SourceError naming `name`.
SerFile OpenSer(const std::filesystem::path& file, const std::string& name);
// Frame 0 of a SER file; a file holding fewer frames than its header announces is told
// through notice ("Warning").
DecodedFrame ReadSerFirstFrame(const std::filesystem::path& file, const std::string& name,
                               const FrameNotice& notice = {});

// Opens a SER file (a name without folder is taken in the current folder), reads its
// header into the source state, sets the Bayer pattern and the colour controls and
// shows frame 0. Throws SourceError when the file cannot be used.
void OpenSerFile(Workspace& ws, const std::string& fileName);

// Reads frame index of the open SER file into MonoFramePlane and a grey view in
// Loaded_Image (colour files: a colour view and, above 8 bits, LoadedFrame48); throws
// SourceError naming the frame when it cannot be read. Colour reconstruction of
// mosaic frames is left to LoadFrame.
void ReadSerFrame(Workspace& ws, const std::string& serFileName, int index);

// A decoded frame of the open SER file into the workspace as ReadSerFrame leaves it; the
// workspace's former buffers go back into `frame` for reuse.
void InstallSerFrame(Workspace& ws, DecodedFrame& frame);

// Decodes frames of the SER file open in the workspace, apart from it and from several
// threads at once; the checks and the failures are ReadSerFrame's.
class SerFrameDecoder {
public:
    explicit SerFrameDecoder(const Workspace& ws);
    void operator()(int index, DecodedFrame& out) const;

private:
    std::shared_ptr<const ReadAtFile> file_;
    SerHeader header_;
    int32_t frames_ = 0;
    std::string name_;
};

}  // namespace orbelune
