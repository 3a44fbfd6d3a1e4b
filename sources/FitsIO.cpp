/*
 * Reads FITS images into float planes with an 8-bit grey view, and writes stack planes or one
 * channel of a 48-bit image back as FITS. Reading goes from the header scan to the sample decoder,
 * which also measures the range that the grey view is scaled by; the workspace is filled only
 * after that has succeeded. Saving picks the mode, channels and file names, finds one stretch for
 * the planes together, then writes a file per channel. Both directions flip the rows, because the
 * file starts with the bottom row while planes have the top row at y = 0.
 */
#include "sources/FitsIO.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/Plane.h"
#include "model/TTIFFBitMap.h"
#include "model/Workspace.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

constexpr int CardsPerBlock = FitsBlockSize / FitsCardSize;

// Strips spaces only, so a tab stays and makes the number parsers below reject the value. A blank
// string gives an empty one.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// from_chars accepts a minus but no plus, hence the skipped sign. The whole text must be used up:
// "640" passes, while "16.0", "12 3", an empty text or a number beyond 32 bits gives false.
bool parseInt32(const std::string& text, int32_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    auto [p, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && p == last;
}

// For the cards the image cannot be read without: a malformed value throws instead of falling back
// to a default, as FitsParseBzero does.
int32_t cardInteger(const char* card, const char* keyword, const std::string& name) {
    const std::string value = FitsCardValue(card);
    int32_t v = 0;
    if (!parseInt32(value, v))
        throw SourceError(name + ": the value of " + keyword + " is not an integer (\"" + value + "\")");
    return v;
}

bool bitpixSupported(int bitpix) { return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == -32; }

// The detour through int16_t extends the sign: the bytes FF FE give 65534 and then -2. The int32_t
// result leaves room for adding BZERO.
int32_t be16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }
// Each of the upper bytes is widened to unsigned before its shift, so a top byte of 80 or more
// does not run into the sign bit of an int.
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Converting a double beyond the float range is undefined in C++, so the value is limited to the
// largest finite float of its sign first.
float toSingle(double v) {
    constexpr double maxF = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -maxF, maxF));
}

// Round(sample) + BZERO in 64 bits, for every finite float.
double roundedPlusBzero(float sample, int64_t bzero) {
    // Rounds half to even in the default rounding mode: 2.5 with a BZERO of 10 gives 12.
    const double r = std::nearbyint(static_cast<double>(sample));
    // Below 4.0e18 the rounded value fits an int64_t, and since FitsParseBzero keeps |BZERO| under
    // 2^53 the sum cannot overflow. Larger floats are added as doubles, because the cast would be
    // undefined for them.
    if (std::fabs(r) < 4.0e18) return static_cast<double>(static_cast<int64_t>(r) + bzero);
    return r + static_cast<double>(bzero);
}

// Step 1 of the reader: the channel from the file name; a luminance file switches LRGB on.
void channelFromName(Workspace& ws, const std::string& fileName) {
    // The last two characters before the extension name the channel: "m31_r.fit" gives "_R".
    std::string stem = fileName.substr(0, fileName.size() - ExtensionOf(fileName).size());
    std::string suffix = stem.size() >= 2 ? UpperCase(stem.substr(stem.size() - 2)) : UpperCase(stem);
    const std::string lower = LowerCase(fileName);
    // A colour word anywhere in the name overrides the suffix, and of several words the last one
    // tested wins: "m31_r.blue.fit" goes to channel 2.
    if (lower.find(".red") != std::string::npos) suffix = "_R";
    if (lower.find(".green") != std::string::npos) suffix = "_G";
    if (lower.find(".blue") != std::string::npos) suffix = "_B";
    if (lower.find(".luminance") != std::string::npos) suffix = "_L";
    SourceState& s = ws.src;
    // A name without a mark goes to channel 1, the same index SaveFITS uses for a file that is not
    // colour.
    s.FrameChannel = 1;
    if (suffix == "_R") s.FrameChannel = 0;
    if (suffix == "_G") s.FrameChannel = 1;
    if (suffix == "_B") s.FrameChannel = 2;
    if (suffix == "_L") {
        // The switches set here are not cleared for the other channels, so they stay on when a
        // colour file is loaded after a luminance one.
        s.FrameChannel = 3;
        ws.ui.stack.LumiChannelUse.SetVisible(true);
        ws.ui.stack.LumiChannelUse.SetChecked(true);
        ws.ui.source.LRGB.SetChecked(true);
        ws.ui.source.LRGB2.SetChecked(true);
        ws.ui.source.CreateLuminance.SetChecked(false);
        s.LumFrameLoaded = true;
    }
}

// Writes no decimals and no exponent. The largest float has 39 digits, so the buffer is long
// enough for the range of a -32 file as well.
std::string integerText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------- reading

std::string FitsCardValue(const char* card) {
    // The value is the text between the "=" and the 30th character, so a remark further right is
    // left out. A card with "640" ending in column 30 gives "640"; one without "=" gives an empty
    // string.
    const char* eq = static_cast<const char*>(std::memchr(card, '=', FitsCardSize - 2));
    if (!eq) return {};
    const size_t start = static_cast<size_t>(eq - card) + 1;
    // Keeps 30 - start from wrapping around, as both are unsigned.
    if (start >= 30) return {};
    std::string v(card + start, 30 - start);
    return trim(v);
}

// Lenient where cardInteger is strict: text that is no finite number, or is 2^53 or more in size,
// counts as 0. "32768,0" gives 32768 and a fraction is rounded, but "1,000.5" gives 0 because its
// comma stays when a point is present.
int64_t FitsParseBzero(const std::string& value) {
    std::string t = trim(value);
    // Either decimal separator: "." when present, otherwise "," stands for it.
    if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
    const char* first = t.data();
    const char* last = first + t.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return 0;
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || p != last || !std::isfinite(v) || std::fabs(v) >= 9007199254740992.0) return 0;
    return static_cast<int64_t>(std::nearbyint(v));
}

// Goes through the header block by block until the END card. BITPIX, NAXIS1 and NAXIS2 must be
// present by then, in whatever order; if one of them is repeated, the last card counts. BSCALE is
// not looked at, so samples are taken unscaled.
FitsHeader ReadFitsHeader(std::istream& in, int64_t fileSize, const std::string& name) {
    FitsHeader h;
    bool haveNaxis1 = false, haveNaxis2 = false, haveBitpix = false;
    std::array<char, FitsBlockSize> block;
    in.seekg(0);
    for (int64_t offset = 0;; offset += FitsBlockSize) {
        // This is also what ends the loop for a file without END: the offset grows by a block each
        // time until no full block is left.
        if (offset + FitsBlockSize > fileSize || !in.read(block.data(), FitsBlockSize))
            throw SourceError(name + ": the FITS header ends without an END card");
        for (int k = 0; k < CardsPerBlock; ++k) {
            char* card = block.data() + k * FitsCardSize;
            card[78] = card[79] = ' ';
            if (std::memcmp(card, "END", 3) == 0) {
                // The data start at the next block boundary, not right after END: an END card
                // anywhere in the first block puts them at FitsBlockSize.
                h.dataOffset = offset + FitsBlockSize;
                if (!haveNaxis1 || !haveNaxis2 || !haveBitpix)
                    throw SourceError(name + ": the FITS header lacks " +
                                      (!haveBitpix ? "BITPIX" : !haveNaxis1 ? "NAXIS1" : "NAXIS2"));
                if (h.naxis1 <= 0 || h.naxis2 <= 0)
                    throw SourceError(name + ": the FITS file holds no image (" + std::to_string(h.naxis1) + " x " +
                                      std::to_string(h.naxis2) + ")");
                return h;
            }
            if (std::memcmp(card, "NAXIS1", 6) == 0) { h.naxis1 = cardInteger(card, "NAXIS1", name); haveNaxis1 = true; }
            else if (std::memcmp(card, "NAXIS2", 6) == 0) { h.naxis2 = cardInteger(card, "NAXIS2", name); haveNaxis2 = true; }
            else if (std::memcmp(card, "BITPIX", 6) == 0) { h.bitpix = cardInteger(card, "BITPIX", name); haveBitpix = true; }
            else if (std::memcmp(card, "BZERO ", 6) == 0) h.bzero = FitsParseBzero(FitsCardValue(card));
        }
    }
}

// Decodes the samples into plane and returns the smallest and largest value. A side above the
// working size is cut: the left part of each row is kept, and of the rows the first ones in the
// file, which are the bottom of the picture.
FitsDataRange ReadFitsData(std::istream& in, int64_t fileSize, const FitsHeader& header, T2d_Varray& plane,
                           const std::string& name) {
    if (!bitpixSupported(header.bitpix)) throw SourceError(name + ": Unsupported fits format");
    const int bps = std::abs(header.bitpix) / 8;
    const int w = ClampDimension(header.naxis1);
    const int h = ClampDimension(header.naxis2);
    // Uses the width in the file, not the cut one, since that is the distance between rows. It is
    // 64-bit because a large NAXIS1 times the sample size can exceed 32 bits.
    const int64_t rowBytes = static_cast<int64_t>(header.naxis1) * bps;
    if (header.dataOffset + rowBytes * h > fileSize)
        throw SourceError(name + ": the file ends before the end of its image data");

    plane.release();
    plane.setSize(w, h);
    std::vector<uint8_t> row(static_cast<size_t>(w) * bps);
    // Bytes of each file row beyond the kept width; 0 for a frame that is not cut.
    const int64_t skip = rowBytes - static_cast<int64_t>(row.size());

    double lo = 2147483647.0, hi = -2147483646.0;
    int64_t counted = 0;
    const int64_t bzero = header.bzero;
    // BZERO modulo 2^32 for the 32-bit samples. Unsigned addition wraps by definition where a
    // signed one would be undefined: a stored -2147483648 with a BZERO of 2147483648 gives 0.
    const uint32_t bzero32 = static_cast<uint32_t>(static_cast<uint64_t>(bzero));

    // seekg does nothing while the stream's fail flag is set, so the flags are reset first.
    in.clear();
    in.seekg(header.dataOffset);
    for (int i = 0; i < h; ++i) {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size())))
            throw SourceError(name + ": the file ends before the end of its image data");
        // There is no seek after the last row, as nothing is read behind it.
        if (skip > 0 && i + 1 < h) in.seekg(skip, std::ios::cur);
        // The first file row is the bottom one: with h = 480, row 0 of the file goes to plane row
        // 479.
        float* out = plane.row(h - 1 - i);
        const uint8_t* p = row.data();
        // Integer samples: each one takes part in the range.
        const auto integers = [&](auto sampleAt) {
            for (int x = 0; x < w; ++x) {
                const double v = sampleAt(x);
                // The range below is taken from the double, not from this float, which holds whole
                // numbers exactly only up to 2^24: 16777217 is stored as 16777216 but counts in
                // full.
                out[x] = static_cast<float>(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            counted += w;
        };
        switch (header.bitpix) {
        case 8: integers([p](int x) { return static_cast<double>(p[x]); }); break;
        // With a BZERO of 32768 the signed words -32768..32767 become 0..65535.
        case 16: integers([p, bzero](int x) { return static_cast<double>(be16(p + 2 * x) + bzero); }); break;
        case 32:
            // The 32-bit sum wraps.
            integers([p, bzero32](int x) {
                return static_cast<double>(static_cast<int32_t>(be32(p + 4 * x) + bzero32));
            });
            break;
        default:   // -32
            for (int x = 0; x < w; ++x) {
                const uint32_t bits = be32(p + 4 * x);
                float f;
                std::memcpy(&f, &bits, 4);
                // NaN and infinity become 0 in the plane and stay out of the range, where a single
                // one would spoil the scaling of the grey view.
                if (!std::isfinite(f)) {
                    out[x] = 0.0f;
                    continue;
                }
                const double v = roundedPlusBzero(f, bzero);
                out[x] = toSingle(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                ++counted;
            }
            break;
        }
    }
    // Reached only when a -32 file has no finite sample; the range becomes 0..0 instead of the
    // start values.
    if (counted == 0) lo = hi = 0;
    return {lo, hi};
}

// Works without a workspace and reports through exceptions. For an unsupported BITPIX a given
// notice is called before the throw; without one the exception alone carries the text.
DecodedFrame ReadFitsFrame(const std::filesystem::path& path, const std::string& name, const FrameNotice& notice) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw SourceError(name + ": the file does not exist");
    const int64_t fileSize = GetFileSize64(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(name + ": the file cannot be opened");

    const FitsHeader header = ReadFitsHeader(in, fileSize, name);
    if (!bitpixSupported(header.bitpix)) {
        const std::string what = name + ": Unsupported fits format (BITPIX " + std::to_string(header.bitpix) + ")";
        if (!notice) throw SourceError(what);
        notice("Fits format error", "Unsupported fits format");
        throw SourceError::Told(what);
    }

    if (header.dataOffset + static_cast<int64_t>(header.naxis1) * (std::abs(header.bitpix) / 8) *
                                ClampDimension(header.naxis2) > fileSize)
        throw SourceError(name + ": the file ends before the end of its image data");

    DecodedFrame frame;
    const FitsDataRange range = ReadFitsData(in, fileSize, header, frame.Mono, name);
    frame.BitDepth = std::abs(header.bitpix);
    frame.Bitpix = header.bitpix;
    frame.DataMin = range.smallest;
    frame.DataMax = range.largest;
    frame.InfoText = std::to_string(header.bitpix) + "bits, lo:" + integerText(range.smallest) +
                     " hi:" + integerText(range.largest);

    const int w = frame.Mono.width(), h = frame.Mono.height();
    Bitmap24& pic = frame.Picture;
    pic.setSize(w, h);
    // The added 1 keeps a frame of one single value from dividing by 0. It also puts the largest
    // sample slightly below 255: 254.996 for the range 0..65535, which rounds to 255, but 254.004
    // for 0..255, which gives 254.
    const double span = range.largest - range.smallest + 1.0;
    for (int y = 0; y < h; ++y) {
        const float* src = frame.Mono.row(y);
        uint8_t* dst = pic.row(y);
        for (int x = 0; x < w; ++x) {
            // A replaced NaN or infinity can lie outside the range: a 0 in the range 100..200
            // comes to about -252. Limiting the value first keeps the conversion to 32 bits in
            // bounds for extreme floats too.
            const double g = std::clamp((static_cast<double>(src[x]) - range.smallest) / span * 255.0, -1.0, 256.0);
            const uint8_t b = ClampByte(static_cast<int32_t>(Round(g)));
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = b;
        }
    }
    return frame;
}

void LoadFitsFrame(Workspace& ws, const std::string& fileName) {
    // Decoding into a local frame comes first: if it throws, the channel, the LRGB switches and
    // the previous frame in the workspace are unchanged.
    DecodedFrame frame = ReadFitsFrame(SourcePath(ws, fileName), fileName, MessageBoxNotice(ws));
    channelFromName(ws, fileName);

    SourceState& s = ws.src;
    // The sizes have to be taken before the plane is moved away below.
    s.ImageWidth = s.FitsWidth = s.FrameWidth = frame.Mono.width();
    s.ImageHeight = s.FitsHeight = s.FrameHeight = frame.Mono.height();
    s.FitsBitpix = frame.Bitpix;
    s.FitsInfoText = std::move(frame.InfoText);
    s.FitsDataMax = frame.DataMax;
    s.FitsDataMin = frame.DataMin;
    ws.MonoFramePlane = std::move(frame.Mono);
    ws.Loaded_Image.Picture = std::move(frame.Picture);

    s.FitStretch = ws.ui.source.Fittifstretch.ItemIndex() == 1;
}

// ---------------------------------------------------------------- writing

std::string FitsWriteCard(const std::string& text) {
    // Longer text is cut and shorter text filled with spaces, so each card has the exact length
    // that the block layout relies on.
    std::string card = text.substr(0, FitsCardSize);
    card.resize(FitsCardSize, ' ');
    return card;
}

// Right-aligns the value to end in column 30, the last one FitsCardValue reads. "NAXIS1  =" with
// "640" takes 9 + 3 characters, so 18 spaces go between them.
std::string FitsWriteValueCard(const std::string& keyword, const std::string& value) {
    const std::string v = value.substr(0, 30);
    std::string card = keyword;
    if (card.size() + v.size() < 30) card.append(30 - card.size() - v.size(), ' ');
    card += v;
    return FitsWriteCard(card);
}

// The 17 cards are filled up with blank ones to one block. WriteFitsFile counts on exactly one
// header block when it works out the padding, so cards that overflow into a second block need a
// change there as well.
std::string FitsHeaderBlock(int bitpix, int width, int height, int bzero, const std::string& date,
                            const std::string& time) {
    std::string h;
    h.reserve(FitsBlockSize);
    h += FitsWriteValueCard("SIMPLE  =", "T");
    h += FitsWriteValueCard("BITPIX  =", std::to_string(bitpix));
    h += FitsWriteValueCard("NAXIS   =", "2");
    h += FitsWriteValueCard("NAXIS1  =", std::to_string(width));
    h += FitsWriteValueCard("NAXIS2  =", std::to_string(height));
    h += FitsWriteValueCard("BSCALE  =", "1");
    h += FitsWriteValueCard("BZERO   =", std::to_string(bzero));
    h += FitsWriteValueCard("BYTESWAP=", "T");
    h += FitsWriteCard("DATE-OBS= '" + date + "'");
    h += FitsWriteCard("TIME-OBS= '" + time + "'");
    h += FitsWriteCard("OBJECT  = '" "'");
    h += FitsWriteCard("INSTRUME= '" "'");
    h += FitsWriteCard("EXPOSURE= '" "'");
    h += FitsWriteCard("OBSERVER= '" "'");
    h += FitsWriteCard("COMMENT = ORBELUNE V5.0");
    h += FitsWriteCard("COMMENT = ");
    h += FitsWriteCard("END");
    while (h.size() < static_cast<size_t>(FitsBlockSize)) h += FitsWriteCard("");
    return h;
}

namespace {

// Round half to even, limited to lo..hi (NaN gives 0); clipped reports a limited value.
int64_t roundClamped(double v, int64_t lo, int64_t hi, bool& clipped) {
    if (std::isnan(v)) return 0;
    // These two tests take out infinities and huge values before Round. What is left is compared
    // again after rounding: for 16 bits 32767.4 gives 32767 unclipped, while 32767.6 rounds to
    // 32768 and is clipped. The flag is only ever set here, so it gathers over a whole file.
    if (!(v > static_cast<double>(lo) - 1.0)) { clipped = true; return lo; }
    if (!(v < static_cast<double>(hi) + 1.0)) { clipped = true; return hi; }
    const int64_t r = Round(v);
    if (r < lo) { clipped = true; return lo; }
    if (r > hi) { clipped = true; return hi; }
    return r;
}

void putBE16(uint8_t* p, int64_t v) {
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    p[0] = static_cast<uint8_t>(u >> 8);
    p[1] = static_cast<uint8_t>(u);
}
void putBE32(uint8_t* p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

// Deletes what was written so far, so that no truncated file is left under the chosen name. Only a
// regular file is removed, and an error in doing so is ignored because the write has already
// failed.
FitsWriteResult failed(const std::filesystem::path& file, std::string why) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
    return {false, false, std::move(why)};
}

}  // namespace

// Writes one channel of the region as a single-image file. The arguments are checked before the
// file is opened, because opening truncates it: a refused call leaves an existing file as it was.
FitsWriteResult WriteFitsFile(const std::filesystem::path& file, const FitsChannelSource& source,
                              const FitsRegion& region, const FitsWriteOptions& o) {
    if (o.bitpix != 16 && o.bitpix != 32 && o.bitpix != -32) return {false, false, "unsupported BITPIX"};
    if (region.left < 0 || region.top < 0 || region.width() <= 0 || region.height() <= 0)
        return {false, false, "empty region"};
    // Processed mode takes words from the 48-bit image and exists for 16 bits only; the other
    // modes read a float plane.
    if (o.mode == fmProcessed) {
        const TTIFFBitMap* img = source.image48;
        if (!img || o.bitpix != 16 || source.channel < 0 || source.channel > 2 || img->Width() < region.right ||
            img->Height() < region.bottom)
            return {false, false, "no processed image of that size"};
    } else {
        const T2d_Varray* p = source.plane;
        if (!p || p->width() < region.right || p->height() < region.bottom)
            return {false, false, "no stack plane of that size"};
    }

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return {false, false, "the file cannot be created"};

    // In processed mode this undoes the shift by 32768 made below: the word 40000 is stored as
    // 7232, and the reader adds BZERO to get 40000 again.
    const int bzero = (o.bitpix == 16 && !o.plainStack) ? 32768 : 0;
    const std::string header = FitsHeaderBlock(o.bitpix, region.width(), region.height(), bzero, o.date, o.time);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));

    const int bps = std::abs(o.bitpix) / 8;
    const int w = region.width();
    std::vector<uint8_t> row(static_cast<size_t>(w) * bps);
    bool clipped = false;
    const double minimum = o.minimum, scale = o.scale;
    // The own variant stores 128 units per step: 200 becomes 25600 and 255 becomes 32640, while
    // 256 would be 32768 and is clipped.
    const double factor = o.ownVariant ? 128.0 : 1.0;

    // Bottom row first, the order ReadFitsData turns back. A failed write ends the loop early and
    // is reported after the close.
    for (int y = region.bottom - 1; y >= region.top && out; --y) {
        uint8_t* p = row.data();
        if (o.mode == fmProcessed) {
            const uint16_t* words = source.image48->RowPointer(y);
            for (int x = region.left; x < region.right; ++x, p += 2)
                putBE16(p, static_cast<int64_t>(words[3 * x + source.channel]) - 32768);
        } else {
            const float* v = source.plane->row(y);
            for (int x = region.left; x < region.right; ++x, p += bps) {
                const double s = v[x];
                if (o.bitpix == 16) {
                    // The stretch centres the values on 0 for the signed word: the minimum gives
                    // -32767.5, rounded to -32768. As scale is 1.1 times the range, the maximum
                    // reaches about 0.909, which gives 26810.
                    const double t = o.mode == fmStretched ? ((s - minimum) / scale - 0.5) * 65535.0 : s * factor;
                    putBE16(p, roundClamped(t, -32768, 32767, clipped));
                } else if (o.bitpix == 32) {
                    const double t = o.mode == fmStretched ? (s - minimum) / scale * 2147483645.0 : s;
                    putBE32(p, static_cast<uint32_t>(static_cast<int32_t>(
                                   roundClamped(t, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max(), clipped))));
                } else {
                    // With the same headroom the maximum comes out near 9090909 as a float. These
                    // samples are not rounded and do not set the clipped flag.
                    const float f = o.mode == fmStretched ? toSingle((s - minimum) / scale * 10000000.0)
                                                          : static_cast<float>(s);
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    putBE32(p, bits);
                }
            }
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }

    // The file must fill whole blocks. For 100 x 100 samples of 16 bits, 2880 + 20000 bytes leave
    // a remainder of 2720, so 160 zeros follow. The outer modulo gives 0 instead of a full extra
    // block when the length already fits.
    const int64_t length = FitsBlockSize + static_cast<int64_t>(w) * bps * region.height();
    const int64_t pad = (FitsBlockSize - length % FitsBlockSize) % FitsBlockSize;
    if (out && pad > 0) {
        const std::vector<char> zeros(static_cast<size_t>(pad), 0);
        out.write(zeros.data(), static_cast<std::streamsize>(pad));
    }
    // Buffered data is flushed by the close, so a full disk may show only now; the stream is
    // tested after it for that reason.
    out.close();
    if (!out) return failed(file, "the file could not be written");
    return {true, clipped, {}};
}

// One minimum and one scale for the given planes together, so that the colours keep their relation
// to each other. Samples of 10 to 110 give a minimum of 10 and a scale of 110, which leaves about
// a tenth of the output range free at the top.
void FitsStretchRange(const T2d_Varray* const* planes, int count, int width, int height, double& minimum,
                      double& scale) {
    double lo = 10000000.0, hi = -10000000.0;
    for (int c = 0; c < count; ++c) {
        const T2d_Varray& p = *planes[c];
        const int w = std::min(width, p.width()), h = std::min(height, p.height());
        for (int y = 0; y < h; ++y) {
            const float* r = p.row(y);
            for (int x = 0; x < w; ++x) {
                if (r[x] < lo) lo = r[x];
                if (r[x] > hi) hi = r[x];
            }
        }
    }
    minimum = lo;
    scale = 1.1 * (hi - lo);
    // Planes of one constant value would otherwise make WriteFitsFile divide by 0; this way their
    // samples map to the minimum.
    if (scale == 0) scale = 0.000001;
}

// Saves one file, or three when colour stacking is ticked. Returns false after telling the user
// when a file cannot be saved; files written before that stay, and written holds their number. A
// refused overwrite is no failure, so true can come with a count of 0.
bool SaveFITS(Workspace& ws, const std::string& fileName, int width, uint8_t mode, int bitpix, int height,
              const std::optional<FitsRegion>& region, int* written, const TTIFFBitMap* image48) {
    if (written) *written = 0;
    FitsWriteOptions o;
    // A bitpix of -16 is only a request for the own variant; the header and samples use 16.
    o.ownVariant = bitpix == -16;
    o.bitpix = o.ownVariant ? 16 : bitpix;
    // The own variant and the plain stack flag override the requested mode, so such files are not
    // stretched.
    o.mode = (o.ownVariant || ws.PlainStackFlag) ? static_cast<uint8_t>(fmPlain) : mode;
    o.plainStack = ws.PlainStackFlag;

    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char date[40], time[40];
    // The remainders keep each field at two digits: tm_year counts from 1900, so 124 is written as
    // 24.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.tm_mday % 100, (t.tm_mon + 1) % 100, t.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    o.date = date;
    o.time = time;

    const FitsRegion r = region ? *region : FitsRegion{0, 0, width, height};
    const bool colour = ws.ui.source.Colourstack.Checked();
    const std::vector<int> channels = colour ? std::vector<int>{0, 1, 2} : std::vector<int>{1};

    const std::string base = fileName.substr(0, fileName.size() - ExtensionOf(fileName).size());
    // Used for a single file only. Plain mode keeps the extension the caller gave, while a colour
    // set is named from base below and ends in .fit even for the own variant.
    std::string oneName = fileName;
    if (o.ownVariant) oneName = base + ".fito";
    else if (o.mode != fmPlain) oneName = base + ".fit";
    // The same marks channelFromName looks for, so a saved colour set loads back into its
    // channels.
    static const char* const suffix[3] = {"_R", "_G", "_B"};

    auto notSaved = [&] {
        CALLMessagedlg(ws, "FIT not SAVED", "An error occured during fitsave", mbOK);
        return false;
    };

    // The planes are checked before the first file is written, so one that is too small cannot
    // leave half a colour set behind.
    if (o.mode != fmProcessed) {
        std::vector<const T2d_Varray*> planes;
        for (int c : channels) {
            const T2d_Varray& p = ws.StackPlanes[static_cast<size_t>(c)];
            if (p.width() < width || p.height() < height) return notSaved();
            planes.push_back(&p);
        }
        if (o.mode == fmStretched)
            FitsStretchRange(planes.data(), static_cast<int>(planes.size()), width, height, o.minimum, o.scale);
    }

    for (int c : channels) {
        const std::string name = colour ? base + suffix[c] + ".fit" : oneName;
        const std::filesystem::path path = SourcePath(ws, name);
        std::error_code ec;
        // Answering no skips just this channel; the others are still offered.
        if (std::filesystem::exists(path, ec) &&
            CALLMessagedlg(ws, "File exists", " Overwrite existing file ( " + name + " ) ?", mbYesNo) != mrYes)
            continue;
        FitsChannelSource src;
        src.channel = c;
        if (o.mode == fmProcessed) src.image48 = image48 ? image48 : &ws.ProcessedImage48;
        else src.plane = &ws.StackPlanes[static_cast<size_t>(c)];
        const FitsWriteResult res = WriteFitsFile(path, src, r, o);
        if (!res.ok) return notSaved();
        if (written) ++*written;
        // Clipping is only a warning: the file is kept and counted.
        if (res.clipped)
            CALLMessagedlg(ws, "Warning",
                           "Values outside the range of " + std::to_string(std::abs(o.bitpix)) +
                               "-bit FITS samples were clipped in " + name,
                           mbOK);
    }
    return true;
}

}  // namespace orbelune
