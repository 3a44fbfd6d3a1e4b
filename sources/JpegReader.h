#pragma once
// JPEG frames.
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Reads one JPEG frame into Loaded_Image (and the 48-bit or grey buffers); throws
// SourceError with a message for the user when the file cannot be read.
void LoadJpegFrame(Workspace& ws, const std::string& fileName);

}  // namespace orbelune
