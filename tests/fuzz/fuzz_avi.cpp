// libFuzzer target: AVI files read through the RIFF reader, single frames and the whole
// stream. An input whose first byte is odd describes a stream (codec, depth, size, index
// kind) whose samples are the bytes that follow, so short runs reach the frame paths; an
// even one is taken as the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "sources/SourceError.h"
#include "sources/VideoSource.h"
#include "support/AviWriter.h"
#include "support/ScriptedHost.h"

namespace {

std::vector<uint8_t> described(const uint8_t* data, size_t size) {
    using orbelune::test::Fcc;
    static const uint32_t codecs[] = {Fcc("K3CC"), Fcc("Y800"), 0, Fcc("MJPG")};
    static const int bits[] = {8, 12, 16, 24, 32, 36, 48, 4, 1, 7};
    const uint8_t* d = data + 1;
    orbelune::test::TestAvi a;
    a.handler = a.compression = codecs[d[0] % 4];
    a.bits = bits[d[1] % 10];
    a.width = 1 + d[2] % 16;
    a.height = 1 + d[3] % 16;
    a.framesPerPart = d[4] & 1 ? 1 + d[4] % 4 : 0;
    a.idx1 = (d[4] & 2) != 0;
    a.length = d[5] & 1 ? -1 : d[5] / 8;
    // The samples: runs of the rest, each as long as its first byte says (0: an empty one).
    for (size_t at = 6; at < size - 1 && a.samples.size() < 12;) {
        const size_t n = std::min<size_t>(d[at - 1] * 4u, size - 1 - at);
        a.samples.emplace_back(d + at, d + at + n);
        at += n + 1;
    }
    return orbelune::test::AviBytes(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orbelune::ScriptedHost host;
    static orbelune::Workspace ws(host);
    static orbelune::fuzz::ScratchFile scratch("fuzz_avi", "avi");
    static const bool hooks = [] {
        ws.AlignFrameHook = [] {};
        orbelune::ResizeFrameTables(ws.reg, 64);
        return true;
    }();
    (void)hooks;
    std::string file;
    if (size >= 7 && (data[0] & 1)) {
        const std::vector<uint8_t> bytes = described(data, size);
        file = scratch.write(bytes.data(), bytes.size());
    } else {
        file = scratch.write(data, size);
    }
    for (int index : {0, 3, -1}) {
        try {
            orbelune::ScopedFlag aligning(ws.AligningFrames, index < 0);
            orbelune::ProcessAVI(ws, file, index);
        } catch (const orbelune::SourceError&) {
        }
    }
    for (auto& rec : ws.reg.FrameRecords) rec.Excluded = rec.Dropped = false;
    host.messages.clear();
    return 0;
}
