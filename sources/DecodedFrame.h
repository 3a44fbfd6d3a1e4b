#pragma once
// One frame of a file as its reader decodes it: plain data that no workspace holds yet.
#include <cstdint>
#include <functional>
#include <string>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/TTIFFBitMap.h"

namespace orbelune {

// A frame's size as its file gives it. The PNG, JPEG and BMP readers keep at most
// MaxImageDimension of each side (the top-left part): what the working size can use.
struct FrameSize {
    int Width = 0, Height = 0;
};

struct DecodedFrame {
    Bitmap24 Picture;           // the 24-bit view
    FrameSize FileSize;         // PNG, JPEG and BMP: the file's size (Picture may be cut to the working size)
    TTIFFBitMap Deep;           // TIFF: the reader's image (its bitmap and 48-bit copy); a 16-bit PNG and a
                                // colour SER above 8 bits: the words; empty for the others
    T2d_Varray Mono;            // FITS and SER: the samples as Singles; empty for the others
    int BitDepth = 8;           // bits of a sample: 16 for a 16-bit PNG or TIFF, a SER above 8 bits; FITS |BITPIX|
    uint16_t MaxWord = 0;       // TIFF: the largest 16-bit grey sample (0 for other depths)
    int Bitpix = 0;             // FITS: BITPIX and the range of the samples
    double DataMin = 0, DataMax = 0;
    std::string InfoText;       // FITS: "<BITPIX>bits, lo:<smallest> hi:<largest>"
    Bitmap24 Untouched;         // the picture before the pre-filters, when a run filtered it apart
};

// What a reader tells the user on its way (a warning, or the box shown before it fails):
// the caption and text of an OK message box. An empty one tells nothing.
using FrameNotice = std::function<void(const std::string& caption, const std::string& text)>;

}  // namespace orbelune
