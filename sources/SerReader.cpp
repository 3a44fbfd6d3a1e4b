#include "sources/SerReader.h"

#include "sources/SourceError.h"

namespace orbelune {

void ReadSerFrame(Workspace&, const std::string&, int) {
    throw SourceError("SER files cannot be read yet");
}

}  // namespace orbelune
