#include "sources/JpegReader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/FileBytes.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

// A legitimate progressive file has a dozen scans; thousands only burn time.
constexpr int MaxScans = 1000;

// libjpeg reports errors through these callbacks, which jump back to the setjmp of the
// decoding step that is running. Everything the jump passes over is plain C data.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
};

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
};

[[noreturn]] void jumpWith(j_common_ptr cinfo, const char* text) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", text);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_CONVERSION_NOTIMPL)
        jumpWith(cinfo, "the colour space of the file is not supported (only grey, RGB and CMYK files can be read)");
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    jumpWith(cinfo, text);
}

// Warnings that mean image data is missing end the decoding: the frame would
// otherwise be stacked with grey or blurred parts.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;   // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) jumpWith(cinfo, "the file is truncated");
    if (code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        char message[JMSG_LENGTH_MAX + 32];
        std::snprintf(message, sizeof message, "the file is damaged (%s)", text);
        jumpWith(cinfo, message);
    }
    cinfo->err->num_warnings++;
}

void progressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxScans)
        jumpWith(cinfo, "the file has too many scans");
}

// In a Huffman-coded file every block of every component has its DC difference coded, in
// one bit at least (this also bounds the coefficients a progressive file makes libjpeg hold).
bool dataCanHoldBlocks(const jpeg_decompress_struct& cinfo, size_t dataBytes) {
    if (cinfo.arith_code) return true;   // arithmetic coding packs empty blocks into less than a bit
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += static_cast<uint64_t>(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return blocks <= static_cast<uint64_t>(dataBytes) * 8;
}

// Header and decoder set-up. Returns false with the reason in d.err.message.
bool startDecoding(Decoder& d, const uint8_t* data, size_t size) {
    j_decompress_ptr cinfo = &d.cinfo;
    cinfo->err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    d.err.message[0] = 0;
    if (setjmp(d.err.jump)) return false;

    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);

    const int64_t w = cinfo->image_width, h = cinfo->image_height;
    if (!Bitmap24::sizeAllowed(static_cast<int>(w), static_cast<int>(h))) {
        std::snprintf(d.err.message, sizeof d.err.message, "the image size %lld x %lld is too large",
                      static_cast<long long>(w), static_cast<long long>(h));
        return false;
    }
    if (!dataCanHoldBlocks(*cinfo, cinfo->src->bytes_in_buffer)) {
        std::snprintf(d.err.message, sizeof d.err.message,
                      "the file is truncated (%zu bytes cannot hold %lld x %lld pixels)", cinfo->src->bytes_in_buffer,
                      static_cast<long long>(w), static_cast<long long>(h));
        return false;
    }

    // Best speed, as the frame loader has always decoded: the fast integer transform
    // (ordered dithering would only matter for a quantised palette, which is not used).
    cinfo->dct_method = JDCT_IFAST;
    cinfo->dither_mode = JDITHER_ORDERED;
    cinfo->two_pass_quantize = FALSE;
    // Bitmap order, grey spread to the three bytes; CMYK (and YCCK) as CMYK, made RGB below.
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo->scale_num = cinfo->scale_denom = 1;

    d.progress.progress_monitor = progressMonitor;
    cinfo->progress = &d.progress;

    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != (cmyk ? 4 : 3) || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height) {
        std::snprintf(d.err.message, sizeof d.err.message, "unexpected decoder output");
        return false;
    }
    return true;
}

// Inverted CMYK, as image editors store it, to B, G, R: each of C, M, Y times K / 255,
// rounded (what djpeg writes into a BMP).
void cmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
    }
}

// Decodes every row. Without a scratch row the rows go straight into the frame; with one
// (a file larger than the frame, or CMYK) each row passes through it and the frame keeps
// the first columns of its first rows: the rest is read and dropped.
bool decodeRows(Decoder& d, Bitmap24& frame, uint8_t* scratch) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.err.jump)) return false;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    const JDIMENSION keptRows = static_cast<JDIMENSION>(frame.height());
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        JSAMPROW rows[4] = {scratch};
        JDIMENSION n = 1;
        if (!scratch) {
            n = std::min<JDIMENSION>(4, cinfo->output_height - y);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = frame.row(static_cast<int>(y + i));
        }
        if (jpeg_read_scanlines(cinfo, rows, n) == 0) {
            std::snprintf(d.err.message, sizeof d.err.message, "the file is truncated");
            return false;
        }
        if (y >= keptRows || !scratch) continue;
        uint8_t* kept = frame.row(static_cast<int>(y));
        if (cmyk) cmykToBgr(scratch, kept, frame.width());
        else std::memcpy(kept, scratch, static_cast<size_t>(frame.width()) * 3);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Releases libjpeg's memory however the decoding ends.
struct DecoderGuard {
    Decoder& d;
    ~DecoderGuard() { jpeg_destroy_decompress(&d.cinfo); }
};

}  // namespace

FrameSize DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out) {
    if (size == 0) throw SourceError("JPEG: the file is empty");
    Decoder d{};
    DecoderGuard guard{d};
    if (!startDecoding(d, data, size)) throw SourceError(std::string("JPEG: ") + d.err.message);
    const FrameSize file{static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height)};
    Bitmap24 frame(ClampDimension(file.Width), ClampDimension(file.Height));
    std::vector<uint8_t> scratch;
    if (frame.width() < file.Width || frame.height() < file.Height || d.cinfo.out_color_space == JCS_CMYK)
        scratch.resize(static_cast<size_t>(file.Width) * static_cast<size_t>(d.cinfo.output_components));
    if (!decodeRows(d, frame, scratch.empty() ? nullptr : scratch.data()))
        throw SourceError(std::string("JPEG: ") + d.err.message);
    out = std::move(frame);
    return file;
}

DecodedFrame ReadJpegFrame(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadWholeFile(PathFromText(fileName), fileName);
    DecodedFrame frame;
    DecodeNamed(fileName, [&] { frame.FileSize = DecodeJpeg(bytes.data(), bytes.size(), frame.Picture); });
    return frame;
}

void LoadJpegFrame(Workspace& ws, const std::string& fileName) {
    DecodedFrame frame = ReadJpegFrame(fileName);
    InstallJpegFrame(ws, frame);
    ws.Loaded_Image.PictureChanged();
}

void InstallJpegFrame(Workspace& ws, DecodedFrame& frame) {
    ws.src.JpegWidth = frame.FileSize.Width;
    ws.src.JpegHeight = frame.FileSize.Height;
    std::swap(ws.Loaded_Image.Picture, frame.Picture);
}

}  // namespace orbelune
