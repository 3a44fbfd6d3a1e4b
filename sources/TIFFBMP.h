#pragma once
// TIFF frames: our own reader (1, 4, 8, 16, 24, 32 and 48 bits a pixel, uncompressed or
// LZW, either byte order) and the writer of 48-bit (and 24-bit) files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/TTIFFBitMap.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;

// Reads the first image of a TIFF file into both images of bm (the 24-bit bitmap and the
// 48-bit copy) and sets bm.BitsPerPixel to the file's bits per pixel. On entry MaxWord is
// the 16-bit grey value that maps to 255 in the bitmap (0 means 65535); on return it holds
// the largest 16-bit grey sample (0 for other depths). Throws SourceError with a message for
// the user; bm is left as it was then.
void LoadFromFile(TTIFFBitMap& bm, const std::string& fileName, uint16_t& MaxWord);

// The same from a file image in memory. Images of more than maxPixels pixels are refused.
void DecodeTiff(TTIFFBitMap& bm, const uint8_t* data, size_t size, uint16_t& MaxWord,
                size_t maxPixels = static_cast<size_t>(-1));

// Writes bm as a one-strip, one-image TIFF file: BitsPerPixel 48 writes the 48-bit copy,
// 24 the bitmap; UseLZW compresses the strip. Throws SourceError when the file cannot be
// written (a partly written file is removed).
void SaveToFile(const TTIFFBitMap& bm, const std::string& fileName, int BitsPerPixel = 48, bool UseLZW = false);

// Reads the first image of a TIFF file: Deep is the reader's image, Picture its bitmap,
// MaxWord the largest 16-bit grey sample. stretch: a 16-bit grey image's levels are
// stretched to that sample. Throws SourceError with a message for the user.
DecodedFrame ReadTiffFrame(const std::string& fileName, bool stretch);

// Reads one TIFF frame into LoadedFrame48 and Loaded_Image, stretched to the largest 16-bit
// grey sample when TifStretchFlag is set; sets TifMaxValue and the size state. Throws
// SourceError with a message for the user when the file cannot be read.
void LoadTiffFrame(Workspace& ws, const std::string& fileName, uint16_t& maxWord);

}  // namespace orbelune
