/*
 * Feeds arbitrary bytes to the BMP decoder, accepting SourceError and std::length_error as
 * refusals, while another exception ends the run.
 */
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "model/Bitmap24.h"
#include "sources/BmpReader.h"
#include "sources/SourceError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::Bitmap24 bm;
    try {
        orbelune::DecodeBmp(data, size, bm);
    } catch (const orbelune::SourceError&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
