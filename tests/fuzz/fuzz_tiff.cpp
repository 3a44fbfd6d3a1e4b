// Bytes through the TIFF reader: it must end in an image or a SourceError, nothing else.
#include <cstddef>
#include <cstdint>

#include "model/TTIFFBitMap.h"
#include "sources/SourceError.h"
#include "sources/TIFFBMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::TTIFFBitMap bm;
    uint16_t maxWord = static_cast<uint16_t>(size);
    try {
        // The reader's own limits, as the loader meets them.
        orbelune::DecodeTiff(bm, data, size, maxWord);
    } catch (const orbelune::SourceError&) {
    }
    return 0;
}
