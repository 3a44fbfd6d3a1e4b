#pragma once
// Dark frames and flat fields: reading them from BMP, PNG and FITS files into planes, the
// flat gains, the loads from the dialog or a stored name, their "Use" items and the
// plain stack that creates a new one.
#include <array>
#include <filesystem>
#include <string>

#include "model/Plane.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;

// The dialog's filter index, stored with a project.
enum DarkFlatType : int { dfBMP = 1, dfOwnFits = 2, dfFits = 3, dfPNG = 4 };

// The dialog's filter, exactly as the window offers it.
inline constexpr const char* DarkFlatFilter =
    "bitmap 24bits (*.bmp)|*.bmp|special orbelune fits|*.fito;|fits|*.fit; *.fits|PNG |*.png";

enum class DarkFlatOutcome {
    Read,
    TooLarge,      // a FITS file above MaxImageDimension in a refusing load: nothing read
    Unsupported,   // a FITS BITPIX other than 16, 32 and -32
};

struct DarkFlatImage {
    std::array<T2d_Varray, 3> planes;   // red, green, blue, [x][y] with y = 0 the top row
    FrameSize fileSize;                 // the size the file gives (the planes keep at most 6216 a side)
    int valuesPerPixel = 3;             // values the flat mean runs over: 1 for FITS
    int bitpix = 0;                     // FITS only
    DarkFlatOutcome outcome = DarkFlatOutcome::Read;
};

// Reads a dark (scale 128 per 8-bit step: BMP bytes and standard FITS samples x 128, the
// own FITS variant as stored, 16-bit PNG words / 2, 8-bit PNG bytes x 128) or a flat (the
// same, except that FITS samples are taken as stored). refuseLarge: a FITS file above
// MaxImageDimension is refused instead of clamped. Throws SourceError for a file that
// cannot be read or is damaged.
DarkFlatImage ReadDarkFlatFile(const std::filesystem::path& file, int type, bool dark, bool refuseLarge);

// Gains mean / value into gains (sized like values); the mean runs over every value read
// (valuesPerPixel of each pixel), 1 when it is 0. A pixel with a value of 0 or less in any
// plane gets the gain 1 in every plane; returns how many such pixels there are.
long long FlatGains(const std::array<T2d_Varray, 3>& values, int valuesPerPixel, std::array<T2d_Varray, 3>& gains);

// The operations of the "Flat/Dark/Reference" menu.
void LoadDarkframeClick(Workspace& ws);
void FlatfieldbuttonClick(Workspace& ws);
void Load_DarkframeFile(Workspace& ws, const std::string& fileName, int type);
void Load_FlatfieldFile(Workspace& ws, const std::string& fileName, int type);
void CreateDarkframeClick(Workspace& ws);
void UsedarkframeClick(Workspace& ws);
void UseFlatfieldClick(Workspace& ws);
// The submenu's tick: one of dark, flat and reference frame is in use.
void UpdateFlatDarkReferenceTick(Workspace& ws);
void ConnectDarkFlatHandlers(Workspace& ws);

}  // namespace orbelune
