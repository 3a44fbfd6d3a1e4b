#pragma once
// SER frames.
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Reads one SER frame into Loaded_Image (and the 48-bit or grey buffers); throws
// SourceError with a message for the user when the file cannot be read.
void ReadSerFrame(Workspace& ws, const std::string& serFileName, int index);

}  // namespace orbelune
