#pragma once
// Colour reconstruction of Bayer mosaics: the 8-bit in-place kernel, the 16-bit kernel of
// the raw sensor data, and the operations and handlers around them.
#include <array>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/TTIFFBitMap.h"

namespace orbelune {

struct Workspace;

// Items of debayergroup: the colours of the top row of the 2 x 2 cell.
enum BayerPattern : int { bpGR = 0, bpRG = 1, bpBG = 2, bpGB = 3 };

struct DebayerOptions {
    int pattern = bpBG;
    int greenMethod = 0;    // BayMethod: 0 edge-directed, 1 blended, 2 fixed kernel, 3 gradient-corrected
    int colourMethod = 0;   // Colbayer: 0 colour difference, 1 and 2 the 5 x 5 kernels
    bool colourPass = true; // false while aligning or optimising: only the greens
    // Raw dark: each channel lowered by its plane x DarkScale8 before the passes (planes of
    // the image's size; others are ignored).
    const std::array<T2d_Varray, 3>* rawDark = nullptr;
};

// Demosaics a grey mosaic in place. The processed block (2K x Hp, K = (W - 4) div 2,
// Hp = H - 4) moves two pixels up and left; the right columns and bottom rows beyond it
// keep the mosaic. Frames smaller than 6 x 6 stay as they are. The read one column past
// the right edge of the "RG" and "GB" patterns takes the sample two columns to its left,
// which has the same colour.
void DebayerBitmap(Bitmap24& image, const DebayerOptions& options);

// D = (the smallest power of two not below rawBitDepth) div 256, at least 1.
int DebayerDisplayDivisor(int rawBitDepth);

struct DebayerHiOptions {
    int pattern = bpBG;
    int colourMethod = 0;   // only item 0 colours; items 1 and 2 leave the image grey
    bool colourPass = true;
    int rawBitDepth = 65536;
};

// Demosaics the grey 48-bit mosaic into out48 (same size as mosaic, not shifted; pixels
// outside the processed block are left as they are) and its 8-bit view, which is copied
// from (1, 1) into view at (0, 0) (view keeps its size; the copy is cut to it).
void DebayerHiImage(const TTIFFBitMap& mosaic, TTIFFBitMap& out48, Bitmap24& view, const DebayerHiOptions& options);

// The operations: Loaded_Image in place with the window's settings; the 16-bit one from
// ProcessedImage48 into LoadedFrame48 and Loaded_Image.
void Debayer(Workspace& ws);
void Debayerhi(Workspace& ws, int rawBitDepth);

// Handlers of "Use Debayer", the pattern and method groups and "Use Raw-Darkframe".
void AVIDEBAYClick(Workspace& ws);
void debayergroupClick(Workspace& ws);
void BayMethodClick(Workspace& ws);
void RawdarkClick(Workspace& ws);
// Connects the handlers above and installs Workspace::DebayerHook.
void ConnectDebayerHandlers(Workspace& ws);

}  // namespace orbelune
