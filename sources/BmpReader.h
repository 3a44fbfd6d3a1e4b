#pragma once
// Windows bitmap files: 1, 4, 8, 16 (555/565 and bit fields), 24 and 32 bits,
// RLE4 and RLE8, bottom-up and top-down rows.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "model/Bitmap24.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

// Decodes a BMP file into out, keeping its top-left part of at most MaxImageDimension a
// side; returns the file's size. Throws SourceError with a message for the user on a file
// that is truncated, of an absurd size or of an unknown kind.
FrameSize ReadBmpFile(const std::filesystem::path& file, Bitmap24& out);
FrameSize DecodeBmp(const uint8_t* data, size_t size, Bitmap24& out);

// Writes a 24-bit bottom-up BMP.
void WriteBmpFile(const std::filesystem::path& file, const Bitmap24& bitmap);

}  // namespace orbelune
