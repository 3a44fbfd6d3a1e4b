#include "sources/JpegReader.h"

#include "sources/SourceError.h"

namespace orbelune {

void LoadJpegFrame(Workspace&, const std::string&) {
    throw SourceError("JPEG files cannot be read yet");
}

}  // namespace orbelune
