// libFuzzer target: the PNG frame decoder (8 and 16 bits) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "sources/PngReader.h"
#include "sources/SourceError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const orbelune::PngImage image = orbelune::DecodePng(data, size);
        (void)image;
    } catch (const orbelune::SourceError&) {
    }
    return 0;
}
