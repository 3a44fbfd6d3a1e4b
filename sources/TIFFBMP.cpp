#include "sources/TIFFBMP.h"

#include "sources/SourceError.h"

namespace orbelune {

void LoadTiffFrame(Workspace&, const std::string&, uint16_t&) {
    throw SourceError("TIFF files cannot be read yet");
}

}  // namespace orbelune
