#include "sources/PngReader.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <png.h>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/FileBytes.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size, pos;
};

// Everything libpng's error jump passes over is plain C data: the state lives in the
// caller, the decoding steps below have trivial locals only.
struct PngState {
    png_structp png;
    png_infop info;
    MemoryReader src;
    char message[256];
    int width, height, bitDepth, passes;
};

void readData(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > src->size - src->pos) png_error(png, "the file is truncated");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void errorFn(png_structp png, png_const_charp text) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp) {}

// Deflate turns one bit into at most 129 bytes (a 258-byte match coded in two bits), so a
// compressed stream of n bytes holds at most 1032 n bytes of rows.
constexpr uint64_t MaxDeflateRatio = 1032;

// Signature, header, transformations. Returns false with the reason in s.message.
bool readHeader(PngState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s.src, readData);
    png_read_info(s.png, s.info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (w > static_cast<png_uint_32>(Bitmap24::MaxSide) || h > static_cast<png_uint_32>(Bitmap24::MaxSide) ||
        !Bitmap24::sizeAllowed(static_cast<int>(w), static_cast<int>(h))) {
        std::snprintf(s.message, sizeof s.message, "the image size %u x %u is too large", w, h);
        return false;
    }
    // The rows without interlacing are the fewest bytes the image can take; the rest of
    // the file must be able to hold them before anything is sized from the header.
    const uint64_t rowBytes = png_get_rowbytes(s.png, s.info);
    const uint64_t rest = s.src.size - s.src.pos;
    if ((rowBytes + 1) * h > MaxDeflateRatio * rest) {
        std::snprintf(s.message, sizeof s.message, "the file is truncated (%llu bytes cannot hold %u x %u pixels)",
                      static_cast<unsigned long long>(rest), w, h);
        return false;
    }

    // Three samples a pixel, no alpha, file values as they stand (no gamma).
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
    png_set_strip_alpha(s.png);
    if (depth == 16) {
        if constexpr (std::endian::native == std::endian::little) png_set_swap(s.png);
    } else {
        png_set_bgr(s.png);
    }
    s.passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    const int outDepth = png_get_bit_depth(s.png, s.info);
    if (png_get_channels(s.png, s.info) != 3 || outDepth != (depth == 16 ? 16 : 8) ||
        png_get_rowbytes(s.png, s.info) != static_cast<size_t>(w) * 3 * (outDepth / 8)) {
        std::snprintf(s.message, sizeof s.message, "unexpected decoder output");
        return false;
    }
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    s.bitDepth = outDepth;
    return true;
}

// Where the decoded rows go: the first rows of the kept size (8 bits: the bitmap; 16 bits:
// the 48-bit copy, whose high bytes then make the bitmap). Rows wider than the kept width
// pass through a scratch row of the file's width; rows below the kept height are dropped.
struct RowTarget {
    uint8_t* pixels;
    int stride;
    uint16_t* words;    // 16-bit files only
    size_t rowWords;
    uint8_t* scratch;   // null when the rows fit
    int width, height;  // the kept size
};

bool readRows(PngState& s, const RowTarget& t) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    const size_t keptBytes = static_cast<size_t>(t.width) * (t.words ? 6 : 3);
    for (int pass = 0; pass < s.passes; ++pass) {
        const bool last = pass == s.passes - 1;
        for (int y = 0; y < s.height; ++y) {
            if (y >= t.height) {
                png_read_row(s.png, nullptr, nullptr);
                continue;
            }
            uint8_t* bgr = t.pixels + static_cast<size_t>(y) * t.stride;
            uint16_t* rgb = t.words ? t.words + static_cast<size_t>(y) * t.rowWords : nullptr;
            uint8_t* kept = rgb ? reinterpret_cast<uint8_t*>(rgb) : bgr;
            if (t.scratch) {
                // An interlaced pass fills in only its own pixels of the row.
                if (pass > 0) std::memcpy(t.scratch, kept, keptBytes);
                png_read_row(s.png, t.scratch, nullptr);
                std::memcpy(kept, t.scratch, keptBytes);
            } else {
                png_read_row(s.png, kept, nullptr);
            }
            if (!rgb || !last) continue;
            for (int x = 0; x < t.width; ++x, rgb += 3, bgr += 3) {
                bgr[0] = static_cast<uint8_t>(rgb[2] >> 8);
                bgr[1] = static_cast<uint8_t>(rgb[1] >> 8);
                bgr[2] = static_cast<uint8_t>(rgb[0] >> 8);
            }
        }
    }
    png_read_end(s.png, nullptr);
    return true;
}

struct PngGuard {
    PngState& s;
    ~PngGuard() { png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr); }
};

}  // namespace

PngImage DecodePng(const uint8_t* data, size_t size) {
    if (size == 0) throw SourceError("PNG: the file is empty");
    PngState s{};
    s.src = {data, size, 0};
    s.passes = 1;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, errorFn, warningFn);
    if (!s.png) throw SourceError("PNG: the decoder cannot be started");
    PngGuard guard{s};
    s.info = png_create_info_struct(s.png);
    if (!s.info) throw SourceError("PNG: the decoder cannot be started");

    if (!readHeader(s)) throw SourceError(std::string("PNG: ") + s.message);
    PngImage image;
    image.fileSize = {s.width, s.height};
    const int w = ClampDimension(s.width), h = ClampDimension(s.height);
    image.bitmap.setSize(w, h);
    image.sixteenBit = s.bitDepth == 16;
    RowTarget target{image.bitmap.data(), image.bitmap.stride(), nullptr, 0, nullptr, w, h};
    if (image.sixteenBit) {
        static_assert(MaxImageDimension < TTIFFBitMap::MaxColumns && MaxImageDimension < TTIFFBitMap::MaxRows);
        image.words.SetSize(w + 1, h + 1);
        target.words = image.words.Pixels();
        target.rowWords = static_cast<size_t>(w + 1) * 3;
    }
    std::vector<uint8_t> scratch;
    if (w < s.width) {
        scratch.resize(static_cast<size_t>(s.width) * (image.sixteenBit ? 6 : 3));
        target.scratch = scratch.data();
    }
    if (!readRows(s, target)) throw SourceError(std::string("PNG: ") + s.message);
    return image;
}

DecodedFrame ReadPngFrame(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadWholeFile(PathFromText(fileName), fileName);
    PngImage image;
    DecodeNamed(fileName, [&] { image = DecodePng(bytes.data(), bytes.size()); });
    DecodedFrame frame;
    frame.Picture = std::move(image.bitmap);
    frame.FileSize = image.fileSize;
    if (image.sixteenBit) {
        frame.Deep = std::move(image.words);
        frame.BitDepth = 16;
    }
    return frame;
}

void LoadPngFrame(Workspace& ws, const std::string& fileName) {
    DecodedFrame frame = ReadPngFrame(fileName);
    InstallPngFrame(ws, frame);
    ws.Loaded_Image.PictureChanged();
}

void InstallPngFrame(Workspace& ws, DecodedFrame& frame) {
    SourceState& s = ws.src;
    s.PngWidth = frame.FileSize.Width;
    s.PngHeight = frame.FileSize.Height;
    std::swap(ws.Loaded_Image.Picture, frame.Picture);
    s.Frame16Bit = frame.BitDepth == 16;
    if (s.Frame16Bit) {
        ws.LoadedFrame48.Release();
        std::swap(ws.LoadedFrame48, frame.Deep);
    }
}

}  // namespace orbelune
