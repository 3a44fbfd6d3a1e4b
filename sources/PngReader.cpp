#include "sources/PngReader.h"

#include "sources/SourceError.h"

namespace orbelune {

void LoadPngFrame(Workspace&, const std::string&) {
    throw SourceError("PNG files cannot be read yet");
}

}  // namespace orbelune
