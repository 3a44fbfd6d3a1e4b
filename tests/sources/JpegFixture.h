/*
 * Compresses a computed image into a JPEG held in memory, so tests need no stored pictures.
 * JpegImage gives the size and colour spaces, and CompressJpeg asks the sample function for each
 * component while it feeds libjpeg one row at a time. libjpeg's standard error handler stays in
 * place, so a compression error ends the process.
 */
#pragma once
// JPEG fixtures made by libjpeg's compressor.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace orbelune::test {

struct JpegImage {
    int width, height;
    J_COLOR_SPACE input;    // JCS_RGB or JCS_CMYK
    J_COLOR_SPACE stored;   // the file's colour space (JCS_CMYK and JCS_YCCK with the Adobe marker)
    bool progressive = false;
};

// The file of the image of sample(x, y, component), at quality 90.
inline std::vector<unsigned char> CompressJpeg(const JpegImage& image,
                                               const std::function<unsigned char(int, int, int)>& sample) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const int components = image.input == JCS_CMYK ? 4 : 3;
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = components;
    cinfo.in_color_space = image.input;
    // The defaults depend on in_color_space, so that is set first. They also choose a stored
    // colour space, which the next call replaces.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, image.stored);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (image.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(image.width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < components; ++c) row[static_cast<size_t>(x) * components + c] = sample(x, y, c);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The size is final only after jpeg_finish_compress. libjpeg allocated the buffer with malloc,
    // so the bytes are copied and it is released with free.
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace orbelune::test
