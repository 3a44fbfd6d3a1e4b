#pragma once
// PNG frames.
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Reads one PNG frame into Loaded_Image (and the 48-bit or grey buffers); throws
// SourceError with a message for the user when the file cannot be read.
void LoadPngFrame(Workspace& ws, const std::string& fileName);

}  // namespace orbelune
