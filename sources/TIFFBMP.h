#pragma once
// TIFF frames.
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Reads one TIFF frame into Loaded_Image (and the 48-bit or grey buffers); throws
// SourceError with a message for the user when the file cannot be read.
void LoadTiffFrame(Workspace& ws, const std::string& fileName, uint16_t& maxWord);

}  // namespace orbelune
