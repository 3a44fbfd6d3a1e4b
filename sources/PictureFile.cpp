/*
 * Decodes one picture file with the decoder that its dialog filter entry selects, going by that
 * entry alone and not by the file's extension.
 */
#include "sources/PictureFile.h"

#include <cstdint>
#include <vector>

#include "sources/BmpReader.h"
#include "sources/FileBytes.h"
#include "sources/JpegReader.h"
#include "sources/PngReader.h"

namespace orbelune {

std::optional<Bitmap24> ReadPictureFile(const std::filesystem::path& file, int filterIndex) {
    std::optional<Bitmap24> image;
    if (filterIndex == 1) {
        // ReadBmpFile fills an existing bitmap, so one is created first.
        image.emplace();
        ReadBmpFile(file, *image);
    } else if (filterIndex == 2 || filterIndex == 3) {
        const std::vector<uint8_t> bytes = ReadWholeFile(file, file.filename().string());
        DecodeNamed(file.filename().string(), [&] {
            if (filterIndex == 2) {
                // Just the bitmap is kept; a 16-bit file's words go with the temporary PngImage.
                image = DecodePng(bytes.data(), bytes.size()).bitmap;
            } else {
                image.emplace();
                DecodeJpeg(bytes.data(), bytes.size(), *image);
            }
        });
    }
    return image;
}

}  // namespace orbelune
