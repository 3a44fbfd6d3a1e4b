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

// The largest side of a TIFF image the reader takes.
constexpr uint32_t MaxTiffSide = 65535;

// The size of the image in the file.
struct TiffSize {
    uint32_t Width = 0, Height = 0;
};

// Reads the first image of a TIFF file into both images of bm (the 24-bit bitmap and the
// 48-bit copy) and sets bm.BitsPerPixel to the file's bits per pixel. Only the top left
// MaxImageDimension x MaxImageDimension pixels, the most the working size keeps, are read
// into bm; the file's size is returned. On entry MaxWord is the 16-bit grey value that maps
// to 255 in the bitmap (0 means 65535); on return it holds the largest 16-bit grey sample
// read (0 for other depths). Throws SourceError with a message for the user; bm is left as
// it was then.
TiffSize LoadFromFile(TTIFFBitMap& bm, const std::string& fileName, uint16_t& MaxWord);

// The same from a file image in memory.
TiffSize DecodeTiff(TTIFFBitMap& bm, const uint8_t* data, size_t size, uint16_t& MaxWord);

// Writes bm as a one-strip, one-image TIFF file: BitsPerPixel 48 writes the 48-bit copy,
// 24 the bitmap; UseLZW compresses the strip. Throws SourceError when the file cannot be
// written (a partly written file is removed).
void SaveToFile(const TTIFFBitMap& bm, const std::string& fileName, int BitsPerPixel = 48, bool UseLZW = false);

// A TIFF frame of 16-bit samples (grey or RGB): its 48-bit copy holds the samples. Frames
// of 8-bit samples are whole in the bitmap.
inline bool HasSixteenBitSamples(const TTIFFBitMap& frame) { return frame.BitsPerPixel == 16 || frame.BitsPerPixel == 48; }

// Reads the first image of a TIFF file: Deep is the reader's image, Picture its bitmap,
// MaxWord the largest 16-bit grey sample. stretch: a 16-bit grey image's levels are
// stretched to that sample. Throws SourceError with a message for the user.
DecodedFrame ReadTiffFrame(const std::string& fileName, bool stretch);

// Reads one TIFF frame into LoadedFrame48 and Loaded_Image, stretched to the largest 16-bit
// grey sample when TifStretchFlag is set; sets TifMaxValue and the size state (TiffWidth
// and TiffHeight: the file's size). Throws SourceError with a message for the user when
// the file cannot be read.
void LoadTiffFrame(Workspace& ws, const std::string& fileName, uint16_t& maxWord);

}  // namespace orbelune
