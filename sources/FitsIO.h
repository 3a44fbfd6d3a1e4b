#pragma once
// FITS frames: the reader of the header subset the program uses and the writer of
// stacks and processed images (16-bit, 32-bit, float and the own ".fito" variant).
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;
class T2d_Varray;
class TTIFFBitMap;

constexpr int FitsBlockSize = 2880;
constexpr int FitsCardSize = 80;

// The header as the reader uses it: NAXIS1, NAXIS2, BITPIX and BZERO only.
struct FitsHeader {
    int32_t naxis1 = 0, naxis2 = 0, bitpix = 0;
    int64_t bzero = 0;
    int64_t dataOffset = 0;   // the 2880-byte boundary after the END card
};

// The value text of a card: after its first "=" up to column 30, blanks trimmed.
std::string FitsCardValue(const char* card);
// BZERO's value: a decimal number with "." or "," rounded half to even; 0 when unreadable.
int64_t FitsParseBzero(const std::string& value);
// Reads the header from the start of the stream; throws SourceError naming `name` when
// there is no END card, a value is not an integer or NAXIS1/NAXIS2 is not positive.
// BITPIX is returned as found (ReadFitsData refuses the unsupported ones).
FitsHeader ReadFitsHeader(std::istream& in, int64_t fileSize, const std::string& name);

struct FitsDataRange {
    double smallest = 0, largest = 0;
};
// Reads the image rows into plane, which is sized to the clamped size (NAXIS1 x NAXIS2,
// at most MaxImageDimension each); the file's first row becomes the bottom row.
// Non-finite float samples become 0 and stay out of the range. Throws SourceError
// when the file is shorter than its rows.
FitsDataRange ReadFitsData(std::istream& in, int64_t fileSize, const FitsHeader& header, T2d_Varray& plane,
                           const std::string& name);

// Reads one FITS file: its samples into Mono, a grey view into Picture, BITPIX, the range
// and the facts line. Throws SourceError naming `name` when the file cannot be read; an
// unsupported BITPIX is told through notice first ("Fits format error"), and the error
// then says so (told()).
DecodedFrame ReadFitsFrame(const std::filesystem::path& file, const std::string& name,
                           const FrameNotice& notice = {});

// Reads one FITS frame into MonoFramePlane and a grey view in Loaded_Image; throws
// SourceError with a message for the user when the file cannot be read.
void LoadFitsFrame(Workspace& ws, const std::string& fileName);

// --- Writing ---

// The two card layouts: a text card padded with blanks; a value card with the value
// right-aligned to column 30 after its keyword ("NAXIS1  =").
std::string FitsWriteCard(const std::string& text);
std::string FitsWriteValueCard(const std::string& keyword, const std::string& value);
// The program's 36-card header (one 2880-byte block); date "dd/mm/yy", time "hh:mm:ss".
std::string FitsHeaderBlock(int bitpix, int width, int height, int bzero, const std::string& date,
                            const std::string& time);

// Columns left..right-1 and rows top..bottom-1.
struct FitsRegion {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

enum FitsSaveMode : uint8_t { fmStretched = 0, fmProcessed = 1, fmPlain = 2 };

struct FitsWriteOptions {
    int bitpix = 16;              // 16, 32 or -32
    uint8_t mode = fmStretched;
    bool ownVariant = false;      // fmPlain 16-bit samples x 128
    bool plainStack = false;      // BZERO 0 also for 16 bits
    double minimum = 0, scale = 1;   // the stretch of fmStretched
    std::string date = "01/01/00", time = "00:00:00";
};

// What one file is written from: a plane (fmStretched, fmPlain) or one channel of a
// 48-bit image (fmProcessed: 0 red, 1 green, 2 blue).
struct FitsChannelSource {
    const T2d_Varray* plane = nullptr;
    const TTIFFBitMap* image48 = nullptr;
    int channel = 1;
};

struct FitsWriteResult {
    bool ok = false;
    bool clipped = false;         // some samples lay outside the range of BITPIX
    std::string error;
};

// Writes one file (header, rows bottom first, big-endian, padded to 2880). On failure
// the partial file is removed and ok is false.
FitsWriteResult WriteFitsFile(const std::filesystem::path& file, const FitsChannelSource& source,
                              const FitsRegion& region, const FitsWriteOptions& options);

// The stretch of fmStretched: minimum over the planes' width x height values (from
// 10000000) and scale = 1.1 x (maximum - minimum), or 0.000001 for a flat image.
void FitsStretchRange(const T2d_Varray* const* planes, int count, int width, int height, double& minimum,
                      double& scale);

// Writes the stack (modes 0 and 2, from StackPlanes) or the processed image (mode 1,
// ProcessedImage48) to one file per channel; bitpix -16 writes the own ".fito" variant.
// region is the ROI rectangle when one is selected. Returns false when a file could not
// be written ("FIT not SAVED" shown, the partial file removed); ResultSaved is not touched.
// written, when given, counts the files written (a declined overwrite writes none).
// image48, when given, takes the place of ProcessedImage48 in mode 1.
bool SaveFITS(Workspace& ws, const std::string& fileName, int width, uint8_t mode, int bitpix, int height,
              const std::optional<FitsRegion>& region = std::nullopt, int* written = nullptr,
              const TTIFFBitMap* image48 = nullptr);

}  // namespace orbelune
