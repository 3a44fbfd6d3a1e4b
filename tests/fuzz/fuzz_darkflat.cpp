// libFuzzer target: dark and flat files through the loads as a project reload calls them.
// The first byte picks the type (BMP, own FITS, FITS, PNG), dark or flat, and for FITS
// whether the next bytes describe a header (DescribedFits); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/DarkFlat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orbelune::ScriptedHost host;
    static orbelune::Workspace ws(host);
    static orbelune::fuzz::ScratchFile scratch("fuzz_darkflat", "dat");
    if (size < 1) return 0;
    const int type = data[0] % 4 + 1;
    const bool fits = type == orbelune::dfOwnFits || type == orbelune::dfFits;
    const std::string& file = fits && size >= 6 && (data[0] & 8) ? scratch.write(orbelune::fuzz::DescribedFits(data, size))
                                                                  : scratch.write(data + 1, size - 1);
    if (data[0] & 4) orbelune::Load_FlatfieldFile(ws, file, type);
    else orbelune::Load_DarkframeFile(ws, file, type);
    host.messages.clear();
    return 0;
}
