/*
 * Opens SER recordings and turns their raw frames into a grey float plane, a 24-bit picture for
 * display and, for colour above 8 bits, 48-bit words. OpenSer checks the header against the file
 * size, and OpenSerFile then copies it into ws.src, from which headerOf rebuilds it for later
 * reads. Frames reach the workspace through the shared SerStream and InstallSerFrame, so a file
 * must be open before ReadSerFrame is called. SerFrameDecoder takes another path: it holds its own
 * file and header copy and fills a frame of the caller's. Both paths end in DecodeSerFrameInto.
 */
#include "sources/SerReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "platform/ReadAtFile.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The shifts are done unsigned to keep the top byte out of the sign bit; FF FF FF FF gives -1,
// which the range checks in SerFramesHeld can then refuse.
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool isColour(int32_t colorId) { return colorId == 100 || colorId == 101; }

// Display bytes for samples 0..largest: ClampByte(Round(s / (top + 1) x 255)).
std::vector<uint8_t> displayTable(int largest) {
    // The scale follows the largest sample of the frame at hand, so the same sample value can get
    // another display byte in another frame.
    const double top = static_cast<double>(Round(NextPowerOfTwo(static_cast<float>(largest))));
    // One entry more than largest, so that the largest sample itself is a valid index; an
    // all-black frame still gets a table of one entry.
    std::vector<uint8_t> t(static_cast<size_t>(largest) + 1);
    for (int s = 0; s <= largest; ++s) t[s] = ClampByte(static_cast<int32_t>(Round(s / (top + 1.0) * 255.0)));
    return t;
}

// The header the open file's state describes.
SerHeader headerOf(const SourceState& s) {
    // frameCount comes back as the number of frames the file holds, which can be lower than the
    // number its header announced. littleEndian comes back as 1 or 0, enough for the decoder,
    // which tests just for 1.
    SerHeader h;
    h.colorId = s.SerColorID;
    h.littleEndian = s.SerByteSwap ? 1 : 0;
    h.width = s.SerWidth;
    h.height = s.SerHeight;
    h.depth = s.SerBitDepth;
    h.frameCount = s.SerFrameCount;
    return h;
}

// Frame index of the open file into MonoFramePlane and Loaded_Image (a colour frame above
// 8 bits also into LoadedFrame48).
void readFrame(Workspace& ws, int index, const std::string& name) {
    DecodedFrame frame = ReadSerFrameAt(*ws.src.SerStream, headerOf(ws.src), index, name);
    InstallSerFrame(ws, frame);
}

// Speaks up just when the file is shorter than announced; an empty notice is allowed and keeps the
// warning silent.
void warnHeldFrames(const SerFile& file, const std::string& name, const FrameNotice& notice) {
    if (file.frames < file.header.frameCount && notice)
        notice("Warning", name + " holds " + std::to_string(file.frames) + " of the " +
                              std::to_string(file.header.frameCount) +
                              " frames its header announces; the frames it holds are offered.");
}

// Colour ids outside 8 to 11 leave the chosen pattern as it is. SerBayerPatternOf maps the same
// four ids to text, so the two lists have to agree.
void setBayerPattern(Workspace& ws, int32_t colorId) {
    static const std::pair<int32_t, int> items[] = {{8, 1}, {9, 0}, {10, 3}, {11, 2}};
    for (const auto& [id, item] : items)
        if (id == colorId) ws.ui.settings.debayergroup.SetItemIndex(item);
}

}  // namespace

// Reads up to byte 41, so b must point to at least 42 bytes. Nothing is checked here: the values
// are raw until SerFramesHeld has accepted them.
SerHeader ParseSerHeader(const uint8_t* b) {
    SerHeader h;
    h.colorId = le32(b + 18);
    h.littleEndian = le32(b + 22);
    h.width = le32(b + 26);
    h.height = le32(b + 30);
    h.depth = le32(b + 34);
    h.frameCount = le32(b + 38);
    return h;
}

int SerSamplesPerPixel(int32_t colorId) { return isColour(colorId) ? 3 : 1; }

// The first factor is widened so that the whole product is computed in 64 bits. A depth of 9 to 16
// takes two bytes a sample: 640 x 480 in colour at 12 bits gives 640 x 480 x 3 x 2 = 1843200
// bytes.
int64_t SerFrameBytes(const SerHeader& h) {
    return static_cast<int64_t>(h.width) * h.height * SerSamplesPerPixel(h.colorId) * (h.depth == 8 ? 1 : 2);
}

int64_t SerFrameOffset(const SerHeader& h, int64_t n) { return SerHeaderSize + n * SerFrameBytes(h); }

std::string SerBayerPatternOf(int32_t colorId) {
    switch (colorId) {
    case 8: return "RG";
    case 9: return "GR";
    case 10: return "GB";
    case 11: return "BG";
    default: return {};
    }
}

// Returns how many frames can be read, at least 1, or throws. The order of the checks matters: the
// sizes are known to be positive before SerFrameBytes serves as a divisor.
int32_t SerFramesHeld(const SerHeader& h, int64_t fileSize, const std::string& name) {
    if (fileSize < SerHeaderSize) throw SourceError(name + ": the file is shorter than a SER header");
    if (h.width <= 0 || h.height <= 0)
        throw SourceError(name + ": the SER header gives no frame size (" + std::to_string(h.width) + " x " +
                          std::to_string(h.height) + ")");
    if (h.depth < 8 || h.depth > 16)
        throw SourceError(name + ": unsupported SER pixel depth " + std::to_string(h.depth));
    // Only colour frames above 8 bits are also stored in a TTIFFBitMap, so its column and row
    // limits apply to them alone.
    const bool colour16 = isColour(h.colorId) && h.depth > 8;
    if (!Bitmap24::sizeAllowed(h.width, h.height) || static_cast<int64_t>(h.width) * h.height > (1LL << 31) ||
        (colour16 && (h.width > TTIFFBitMap::MaxColumns || h.height > TTIFFBitMap::MaxRows)))
        throw SourceError(name + ": SER frames of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                          " are too large");
    if (h.frameCount <= 0) throw SourceError(name + ": the SER header gives no frames");
    // The division drops an incomplete last frame. With 8-bit grey frames of 100 x 100 and 25000
    // bytes after the header, held is 2: a header announcing 5 frames gives 2, one announcing 1
    // gives 1.
    const int64_t held = (fileSize - SerHeaderSize) / SerFrameBytes(h);
    if (held <= 0) throw SourceError(name + ": the file holds no complete frame");
    // The minimum with frameCount also keeps the result within 32 bits, however long the file is.
    return static_cast<int32_t>(std::min<int64_t>(held, h.frameCount));
}

DecodedFrame DecodeSerFrame(const SerHeader& h, const uint8_t* data) {
    DecodedFrame frame;
    DecodeSerFrameInto(h, data, frame);
    return frame;
}

// Needs SerFrameBytes(h) readable bytes at data and a header that SerFramesHeld has accepted, as
// sizes and depth are not checked again. Each branch goes over the samples twice, because the
// display table depends on the largest sample of the whole frame.
void DecodeSerFrameInto(const SerHeader& h, const uint8_t* data, DecodedFrame& frame) {
    const int w = h.width, ht = h.height;
    const bool wide = h.depth > 8;
    // Samples above 8 bits are taken from the high end of their word: at depth 12 the shift is 4,
    // and the word 0xABC0 becomes 0xABC.
    const int shift = wide ? 16 - h.depth : 0;
    const bool swap = h.littleEndian == 1;
    const int spp = SerSamplesPerPixel(h.colorId);
    const size_t rowSamples = static_cast<size_t>(w) * spp;
    // Grey frames above 8 bits also get 16 here although their Deep is not filled, so BitDepth
    // alone does not tell that Deep belongs to this frame.
    frame.BitDepth = wide ? 16 : 8;

    // Buffers of the right size are kept (every sample is written; the row ends of the
    // picture are cleared), so a frame read into a reused frame costs no allocation.
    T2d_Varray& plane = frame.Mono;
    if (plane.width() != w || plane.height() != ht) plane.setSize(w, ht);
    Bitmap24& pic = frame.Picture;
    if (pic.width() != w || pic.height() != ht) {
        pic.setSize(w, ht);
    } else {
        for (int y = 0; y < ht; ++y) std::fill(pic.row(y) + 3 * static_cast<size_t>(w), pic.row(y) + pic.stride(), 0);
    }

    if (spp == 1 && !wide) {
        // 8-bit grey: the bytes are the samples.
        int largest = 0;
        for (int y = 0; y < ht; ++y) {
            const uint8_t* p = data + static_cast<size_t>(y) * w;
            float* out = plane.row(y);
            uint8_t top = 0;
            for (int x = 0; x < w; ++x) {
                out[x] = p[x];
                top = std::max(top, p[x]);
            }
            largest = std::max<int>(largest, top);
        }
        const std::vector<uint8_t> table = displayTable(largest);
        for (int y = 0; y < ht; ++y) {
            const uint8_t* p = data + static_cast<size_t>(y) * w;
            uint8_t* px = pic.row(y);
            for (int x = 0; x < w; ++x) px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = table[p[x]];
        }
        return;
    }

    // Samples of one row; reused for every row.
    std::vector<uint16_t> samples(rowSamples);
    // Each call overwrites samples, so a row must be used before the next one is fetched.
    auto rowSamplesAt = [&](int y) {
        const uint8_t* p = data + static_cast<size_t>(y) * rowSamples * (wide ? 2 : 1);
        if (!wide) {
            for (size_t i = 0; i < rowSamples; ++i) samples[i] = p[i];
        } else {
            for (size_t i = 0; i < rowSamples; ++i) {
                // The word is put together low byte first, and a header value of 1 then swaps it:
                // the bytes 12 34 (hex) give 0x3412, and 0x1234 after the swap.
                uint16_t word = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
                if (swap) word = SwapBytes16b(word);
                samples[i] = static_cast<uint16_t>(word >> shift);
            }
        }
    };

    int largest = 0;
    if (spp == 1) {
        for (int y = 0; y < ht; ++y) {
            rowSamplesAt(y);
            float* out = plane.row(y);
            for (int x = 0; x < w; ++x) {
                out[x] = samples[x];
                largest = std::max<int>(largest, samples[x]);
            }
        }
        const std::vector<uint8_t> table = displayTable(largest);
        for (int y = 0; y < ht; ++y) {
            const float* in = plane.row(y);
            uint8_t* px = pic.row(y);
            // A float holds every 16-bit integer exactly, so the plane gives the samples back
            // unchanged as table indexes and the raw rows need no second decoding.
            for (int x = 0; x < w; ++x) px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = table[static_cast<int>(in[x])];
        }
        return;
    }

    // RGB (100) or BGR (101): three samples a pixel.
    const bool bgr = h.colorId == 101;
    // Only red and blue change places between the two colour ids; green is the middle sample in
    // both.
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    // One row of samples (bytes, or words above 8 bits) into the plane, the view and the words.
    auto colourRow = [&](const auto* in, const std::vector<uint8_t>& table, int y, uint16_t* words) {
        float* out = plane.row(y);
        uint8_t* px = pic.row(y);
        for (int x = 0; x < w; ++x) {
            const uint16_t r = in[3 * x + ri], g = in[3 * x + 1], b = in[3 * x + bi];
            out[x] = Luminance709(r, g, b);
            px[3 * x] = table[b];
            px[3 * x + 1] = table[g];
            px[3 * x + 2] = table[r];
            if (words) {
                words[3 * x] = static_cast<uint16_t>(r << shift);
                words[3 * x + 1] = static_cast<uint16_t>(g << shift);
                words[3 * x + 2] = static_cast<uint16_t>(b << shift);
            }
        }
    };
    if (!wide) {
        // 8 bits: the bytes are the samples.
        const size_t count = rowSamples * static_cast<size_t>(ht);
        // One maximum is taken over all three channels, as separate scales would change the colour
        // balance of the view.
        uint8_t top = 0;
        for (size_t i = 0; i < count; ++i) top = std::max(top, data[i]);
        const std::vector<uint8_t> table = displayTable(top);
        for (int y = 0; y < ht; ++y) colourRow(data + static_cast<size_t>(y) * rowSamples, table, y, nullptr);
        return;
    }
    frame.Deep.SetSize48(w, ht);
    // The first pass just finds the largest sample. Since samples holds a single row, the second
    // pass has to decode each row again.
    for (int y = 0; y < ht; ++y) {
        rowSamplesAt(y);
        for (size_t i = 0; i < rowSamples; ++i) largest = std::max<int>(largest, samples[i]);
    }
    const std::vector<uint8_t> table = displayTable(largest);
    for (int y = 0; y < ht; ++y) {
        rowSamplesAt(y);
        colourRow(samples.data(), table, y, frame.Deep.RowPointer(y));
    }
}

// The index is not checked against the frame count; that is left to the callers.
DecodedFrame ReadSerFrameAt(std::istream& in, const SerHeader& h, int index, const std::string& name) {
    const int64_t bytes = SerFrameBytes(h);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    // A failed earlier read leaves its error bits on this shared stream, and without the clear
    // each later seek and read would fail too.
    in.clear();
    in.seekg(SerFrameOffset(h, index));
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes)))
        throw SourceError("Frame " + std::to_string(index) + " of " + name + " cannot be read");
    return DecodeSerFrame(h, data.data());
}

SerFile OpenSer(const std::filesystem::path& path, const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw SourceError(name + ": the file does not exist");
    SerFile file;
    file.stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file.stream) throw SourceError(name + ": the file cannot be opened");
    const int64_t fileSize = GetFileSize64(path);
    uint8_t raw[SerHeaderSize] = {};
    // A file that is too short skips this read and leaves the stream good; SerFramesHeld then
    // throws on the size before it looks at the zeroed header fields.
    if (fileSize >= SerHeaderSize) file.stream->read(reinterpret_cast<char*>(raw), SerHeaderSize);
    if (!*file.stream) throw SourceError(name + ": the file is shorter than a SER header");
    file.header = ParseSerHeader(raw);
    file.frames = SerFramesHeld(file.header, fileSize, name);
    return file;
}

// Gives a first frame without a workspace, so the source that is open there stays untouched.
DecodedFrame ReadSerFirstFrame(const std::filesystem::path& path, const std::string& name,
                               const FrameNotice& notice) {
    const SerFile file = OpenSer(path, name);
    warnHeldFrames(file, name, notice);
    return ReadSerFrameAt(*file.stream, file.header, 0, name);
}

void OpenSerFile(Workspace& ws, const std::string& fileName) {
    // Everything that can refuse the file's header or size happens in this call, before the first
    // change to the workspace, so a refused file leaves the open source as it was.
    const SerFile file = OpenSer(SourcePath(ws, fileName), fileName);
    const SerHeader& h = file.header;
    const int32_t frames = file.frames;

    SourceState& s = ws.src;
    s.SerStream = file.stream;
    s.SerFileName = fileName;
    s.SourceIsSER = true;
    s.SerColorID = h.colorId;
    s.SerBayerPattern = SerBayerPatternOf(h.colorId);
    s.SerByteSwap = h.littleEndian == 1;
    s.SerBitDepth = h.depth;
    s.SerSampleBits = h.depth == 8 ? 8 : 16;
    // The number of frames held, not the announced one: ReadSerFrame and SerFrameDecoder check
    // their indexes against it.
    s.SerFrameCount = frames;
    s.ImageWidth = s.FitsWidth = s.FrameWidth = s.SerWidth = h.width;
    s.ImageHeight = s.FitsHeight = s.FrameHeight = s.SerHeight = h.height;
    ws.MonoFramePlane.release();
    ws.MonoFramePlane.setSize(h.width, h.height);
    ws.Loaded_Image.Picture.setSize(h.width, h.height);

    {
        // The pattern and "Use Debayer" follow the file; its first frame is read below.
        ScopedFlag opening(ws.browse.OpeningSource, true);
        setBayerPattern(ws, h.colorId);
        form::CheckBox& debayer = ws.ui.source.Avidebay;
        form::CheckBox& colour = ws.ui.source.Colourstack;
        // Ids below 8 are treated as grey, 100 and 101 as colour, and the remaining ones as frames
        // to debayer.
        if (h.colorId < 8) {
            debayer.SetChecked(false);
            colour.SetCaption("Colour");
            colour.SetChecked(false);
        } else if (isColour(h.colorId)) {
            // Colour frames need no reconstruction.
            debayer.SetChecked(false);
            colour.SetCaption("Colour");
            colour.SetChecked(true);
        } else {
            // With the box already ticked, its click handler is run directly, so it runs in this
            // case too.
            if (debayer.Checked()) debayer.OnClick();
            else debayer.SetChecked(true);
            colour.SetCaption("Colour(Debayer_Active)");
        }
    }

    warnHeldFrames(file, fileName, MessageBoxNotice(ws));
    // headerOf reads the header back from ws.src, so the fields above must be set by now.
    readFrame(ws, 0, fileName);
    ws.Loaded_Image.PictureChanged();
}

// Swapping hands the workspace's old buffers back in frame, where DecodeSerFrameInto can reuse
// them if their size fits. SerColorID must be that of the file the frame came from, as it decides
// whether Deep is taken over. The picture change is not announced here; OpenSerFile does that
// itself.
void InstallSerFrame(Workspace& ws, DecodedFrame& frame) {
    SourceState& s = ws.src;
    std::swap(ws.MonoFramePlane, frame.Mono);
    std::swap(ws.Loaded_Image.Picture, frame.Picture);
    if (isColour(s.SerColorID)) {
        s.Frame16Bit = frame.BitDepth > 8;
        if (s.Frame16Bit) std::swap(ws.LoadedFrame48, frame.Deep);
    }
    s.FrameChannel = 1;
}

// Copies the header, the frame count and the name and opens the file a second time. Later calls
// therefore neither read the workspace nor move the position of SerStream.
SerFrameDecoder::SerFrameDecoder(const Workspace& ws)
    : file_(std::make_shared<ReadAtFile>(SourcePath(ws, ws.src.SerFileName))), header_(headerOf(ws.src)),
      frames_(ws.src.SerFrameCount), name_(ws.src.SerFileName) {}

void SerFrameDecoder::operator()(int index, DecodedFrame& out) const {
    const std::string frame = "Frame " + std::to_string(index);
    // Tested on each call, so a file that could not be opened shows up as an error of the frame
    // asked for.
    if (!file_->IsOpen()) throw SourceError(frame + " of " + name_ + " cannot be read: the file cannot be opened");
    if (index < 0 || index >= frames_)
        throw SourceError(frame + " does not exist in " + name_ + " (" + std::to_string(frames_) + " frames)");
    // One buffer of raw bytes per worker, kept from frame to frame.
    thread_local std::vector<uint8_t> bytes;
    bytes.resize(static_cast<size_t>(SerFrameBytes(header_)));
    if (!file_->ReadAt(SerFrameOffset(header_, index), bytes.data(), bytes.size()))
        throw SourceError(frame + " of " + name_ + " cannot be read");
    DecodeSerFrameInto(header_, bytes.data(), out);
}

// The pixels come from the open SerStream; serFileName serves just the existence check and the
// messages, so it should name the file that is open.
void ReadSerFrame(Workspace& ws, const std::string& serFileName, int index) {
    SourceState& s = ws.src;
    const std::string frame = "Frame " + std::to_string(index);
    if (!s.SerStream) throw SourceError(frame + " cannot be read: no SER file is open");
    // With the error code, a path that cannot be examined counts as missing and ends in the
    // SourceError below instead of a filesystem exception.
    std::error_code ec;
    if (!std::filesystem::exists(SourcePath(ws, serFileName), ec))
        throw SourceError(frame + " of " + serFileName + " cannot be read: the file does not exist");
    if (index < 0 || index >= s.SerFrameCount)
        throw SourceError(frame + " does not exist in " + serFileName + " (" + std::to_string(s.SerFrameCount) +
                          " frames)");
    readFrame(ws, index, serFileName);
}

}  // namespace orbelune
