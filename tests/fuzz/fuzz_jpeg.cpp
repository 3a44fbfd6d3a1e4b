// libFuzzer target: the JPEG frame decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "sources/JpegReader.h"
#include "sources/SourceError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::Bitmap24 frame;
    try {
        orbelune::DecodeJpeg(data, size, frame);
    } catch (const orbelune::SourceError&) {
    }
    return 0;
}
