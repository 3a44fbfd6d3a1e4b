#pragma once
// Writers of the saved results: 16-bit RGB PNG and 8-bit JPEG, and the stamp text drawn
// below a saved picture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/Bitmap24.h"

namespace orbelune {

// Writes an RGB PNG of 16 bits per sample (colour type 2) from width x height pixels of
// three words each (R, G, B, rows top first) with the text chunk "Software" = software.
// Throws SourceError when the file cannot be written (a partly written file is removed).
void WritePng16File(const std::filesystem::path& file, const std::vector<uint16_t>& rgb, int width, int height,
                    const std::string& software);

// Writes the bitmap as a baseline JPEG at the codec's default quality. Throws SourceError
// when the file cannot be written (a partly written file is removed).
void WriteJpegFile(const std::filesystem::path& file, const Bitmap24& bitmap);

// The stamp's font: a fixed cell of StampGlyphWidth x StampGlyphHeight pixels.
constexpr int StampGlyphWidth = 6;
constexpr int StampGlyphHeight = 12;

// Draws text in black from (x, y), the top left of its first cell; characters outside
// printable ASCII show as "?", pixels outside the bitmap are left out.
void DrawStampText(Bitmap24& bitmap, int x, int y, const std::string& text);

}  // namespace orbelune
