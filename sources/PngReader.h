#pragma once
// PNG frames through libpng: 1 to 16 bits, grey, grey + alpha, RGB, RGBA, palette.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"
#include "model/TTIFFBitMap.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;

// Reads one PNG file into the frame's Picture and, for 16 bits, its words into Deep
// (BitDepth 16), both cut to the working size; FileSize is the file's. Throws
// SourceError with a message for the user.
DecodedFrame ReadPngFrame(const std::string& fileName);

// Reads one PNG frame into Loaded_Image and sets PngWidth/PngHeight (the file's size)
// and Frame16Bit; a 16-bit file also fills LoadedFrame48 (sized one column and one row
// larger than the frame) with its exact words. Throws SourceError with a message for the user when the file
// cannot be read; a failed load leaves the previous frame and buffer in place.
void LoadPngFrame(Workspace& ws, const std::string& fileName);
// A frame ReadPngFrame decoded into the workspace, unannounced, as LoadPngFrame leaves it.
void InstallPngFrame(Workspace& ws, DecodedFrame& frame);

struct PngImage {
    Bitmap24 bitmap;      // B, G, R; for 16 bits the high bytes
    TTIFFBitMap words;    // 16-bit files only: R, G, B words, (width + 1) x (height + 1)
    bool sixteenBit = false;
    FrameSize fileSize;   // the file's size; bitmap and words keep at most MaxImageDimension a side
};

// Decodes a PNG held in memory row by row into its top-left part of at most
// MaxImageDimension a side (the rest is read and dropped); alpha is dropped and grey is
// spread to the three channels. Throws SourceError for a truncated or damaged file, one
// whose data cannot hold the size its header gives, or of an absurd size.
PngImage DecodePng(const uint8_t* data, size_t size);

}  // namespace orbelune
