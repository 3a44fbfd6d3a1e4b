// libFuzzer target: SER videos opened and read frame by frame. An input whose first byte
// is odd describes a header (ColorID, flag, size, depth, frame count) followed by the
// frame bytes, so short runs reach the frame paths; an even one is taken as the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzFile.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/SerReader.h"
#include "sources/SourceError.h"

namespace {

std::string described(const uint8_t* data, size_t size) {
    static const int32_t colorIds[] = {0, 8, 9, 10, 11, 100, 101, 5, 16, 200};
    const uint8_t* d = data + 1;
    std::string h(orbelune::SerHeaderSize, '\0');
    std::memcpy(h.data(), "LUCAM-RECORDER", 14);
    const int32_t fields[] = {0, colorIds[d[0] % 10], d[1] & 1, d[2] % 33, d[3] % 33, d[4] % 20, d[5] % 8};
    std::memcpy(h.data() + 14, fields, sizeof fields);
    return h + std::string(reinterpret_cast<const char*>(data) + 7, size - 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orbelune::ScriptedHost host;
    static orbelune::Workspace ws(host);
    static orbelune::fuzz::ScratchFile scratch("fuzz_ser", "ser");
    const std::string& file =
        size >= 7 && (data[0] & 1) ? scratch.write(described(data, size)) : scratch.write(data, size);
    try {
        orbelune::OpenSerFile(ws, file);
        const int n = ws.src.SerFrameCount;
        for (int i : {n - 1, n / 2, n})
            try {
                orbelune::ReadSerFrame(ws, file, i);
            } catch (const orbelune::SourceError&) {
            }
    } catch (const orbelune::SourceError&) {
    }
    ws.src.SerStream.reset();
    host.messages.clear();
    return 0;
}
