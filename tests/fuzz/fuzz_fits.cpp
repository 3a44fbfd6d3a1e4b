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

namespace {

std::string card(const std::string& key, const std::string& value) {
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    if (value.size() < 20) c.append(20 - value.size(), ' ');
    c += value;
    c.resize(80, ' ');
    return c;
}

std::string described(const uint8_t* data, size_t size) {
    static const int bitpix[] = {8, 16, 32, -32, 64, 7};
    static const char* const bzero[] = {"32768", "32768,0", "2.5", "-1e9", "x", "", "2147483648", "nan"};
    const uint8_t* d = data + 1;
    std::string h = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix[d[0] % 6])) + card("NAXIS", "2") +
                    card("NAXIS1", std::to_string(d[1] % 40)) + card("NAXIS2", std::to_string(d[2] % 40)) +
                    card("BZERO", bzero[d[3] % 8]);
    for (int i = 0; i < d[4] % 50; ++i) h += card("HISTORY", std::to_string(i));
    h += std::string("END").append(77, ' ');
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h + std::string(reinterpret_cast<const char*>(data) + 6, size - 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orbelune::ScriptedHost host;
    static orbelune::Workspace ws(host);
    static orbelune::fuzz::ScratchFile scratch("fuzz_fits", "fit");
    const std::string& file =
        size >= 6 && (data[0] & 1) ? scratch.write(described(data, size)) : scratch.write(data, size);
    try {
        orbelune::LoadFitsFrame(ws, file);
    } catch (const orbelune::SourceError&) {
    }
    host.messages.clear();
    return 0;
}
