// libFuzzer target: FITS frames through the reader as LoadFrame calls it. An input whose
// first byte is odd describes a header (BITPIX, size, BZERO text, card count) followed by
// the data bytes, so short runs reach the data paths; an even one is taken as the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/FitsIO.h"
#include "sources/SourceError.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orbelune::ScriptedHost host;
    static orbelune::Workspace ws(host);
    static orbelune::fuzz::ScratchFile scratch("fuzz_fits", "fit");
    const std::string& file =
        size >= 6 && (data[0] & 1) ? scratch.write(orbelune::fuzz::DescribedFits(data, size)) : scratch.write(data, size);
    try {
        orbelune::LoadFitsFrame(ws, file);
    } catch (const orbelune::SourceError&) {
    }
    host.messages.clear();
    return 0;
}
