#pragma once
// FITS frames.
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Reads one FITS frame into Loaded_Image (and the 48-bit or grey buffers); throws
// SourceError with a message for the user when the file cannot be read.
void LoadFitsFrame(Workspace& ws, const std::string& fileName);

}  // namespace orbelune
