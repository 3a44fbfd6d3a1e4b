#include "sources/FitsIO.h"

#include "sources/SourceError.h"

namespace orbelune {

void LoadFitsFrame(Workspace&, const std::string&) {
    throw SourceError("FITS files cannot be read yet");
}

}  // namespace orbelune
