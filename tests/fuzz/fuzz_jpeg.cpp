// libFuzzer target: the JPEG frame decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "sources/JpegReader.h"
#include "sources/SourceError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::Bitmap24 frame;
    try {
        // Bounded so a header alone cannot ask for gigabytes within the fuzzer's memory limit.
        orbelune::DecodeJpeg(data, size, frame, int64_t{1} << 22);
    } catch (const orbelune::SourceError&) {
    }
    return 0;
}
