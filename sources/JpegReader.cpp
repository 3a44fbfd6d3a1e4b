#include "sources/JpegReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "model/Helpers.h"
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
        jumpWith(cinfo, "the colour space of the file is not supported (only grey and RGB files can be read)");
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

// Header and decoder set-up. Returns false with the reason in d.err.message.
bool startDecoding(Decoder& d, const uint8_t* data, size_t size, int64_t maxPixels) {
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
    if (w * h > maxPixels || !Bitmap24::sizeAllowed(static_cast<int>(w), static_cast<int>(h))) {
        std::snprintf(d.err.message, sizeof d.err.message, "the image size %lld x %lld is too large",
                      static_cast<long long>(w), static_cast<long long>(h));
        return false;
    }

    // Best speed, as the frame loader has always decoded: the fast integer transform
    // (ordered dithering would only matter for a quantised palette, which is not used).
    cinfo->dct_method = JDCT_IFAST;
    cinfo->dither_mode = JDITHER_ORDERED;
    cinfo->two_pass_quantize = FALSE;
    cinfo->out_color_space = JCS_EXT_BGR;   // bitmap order; grey is spread to the three bytes
    cinfo->scale_num = cinfo->scale_denom = 1;

    d.progress.progress_monitor = progressMonitor;
    cinfo->progress = &d.progress;

    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3 || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height) {
        std::snprintf(d.err.message, sizeof d.err.message, "unexpected decoder output");
        return false;
    }
    return true;
}

// Decodes every row straight into the bitmap rows.
bool decodeRows(Decoder& d, uint8_t* pixels, int stride) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.err.jump)) return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[4];
        const JDIMENSION first = cinfo->output_scanline;
        JDIMENSION n = cinfo->output_height - first;
        if (n > 4) n = 4;
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels + static_cast<size_t>(first + i) * stride;
        if (jpeg_read_scanlines(cinfo, rows, n) == 0) {
            std::snprintf(d.err.message, sizeof d.err.message, "the file is truncated");
            return false;
        }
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

void DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out, int64_t maxPixels) {
    if (size == 0) throw SourceError("JPEG: the file is empty");
    Decoder d{};
    DecoderGuard guard{d};
    if (!startDecoding(d, data, size, maxPixels)) throw SourceError(std::string("JPEG: ") + d.err.message);
    Bitmap24 frame(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    if (!decodeRows(d, frame.data(), frame.stride())) throw SourceError(std::string("JPEG: ") + d.err.message);
    out = std::move(frame);
}

DecodedFrame ReadJpegFrame(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadWholeFile(PathFromText(fileName), fileName);
    DecodedFrame frame;
    DecodeNamed(fileName, [&] { DecodeJpeg(bytes.data(), bytes.size(), frame.Picture); });
    return frame;
}

void LoadJpegFrame(Workspace& ws, const std::string& fileName) {
    DecodedFrame frame = ReadJpegFrame(fileName);
    ws.src.JpegWidth = frame.Picture.width();
    ws.src.JpegHeight = frame.Picture.height();
    ws.Loaded_Image.Picture = std::move(frame.Picture);
    ws.Loaded_Image.PictureChanged();
}

}  // namespace orbelune
