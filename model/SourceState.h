#pragma once
// The current source: its kind and format flags, the frame tables and the size state.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/Numeric.h"
#include "platform/AviFile.h"

namespace orbelune {

class IndexedVideo;

enum SourceKindValue : uint8_t {
    skVideo = 0, skBMP = 1, skFITS = 2, skJPG = 3, skTIFF = 4, skPNG = 5, skSER = 6, skRAW = 7
};

constexpr uint8_t NoChannelTag = 0xFF;

struct TAviFileEntry {
    std::string Name;
    double FileDate = 0;
    int32_t FrameCount = 0;
    int32_t FirstFrame = 0;
    int32_t LastFrame = 0;
};

struct SourceState {
    uint8_t SourceKind = skBMP;
    bool IndexedSource = false;
    bool SourceIsJPG = false, SourceIsFIT = false, SourceIsTIF = false, SourceIsPNG = false,
         SourceIsSER = false, SourceIsRAW = false;
    bool Frame16Bit = false;
    bool SingleFrameSource = false;
    bool SingleImageOpened = false;
    bool SourceLoaded = false;
    int32_t FrameChannel = -1;
    bool FrameIsChannel = false;
    bool SkipPrefilters = false;
    bool TifStretchFlag = false;     // stretch a TIFF frame's levels to its largest 16-bit grey sample
    uint16_t TifMaxValue = 0;        // largest 16-bit grey sample of the last TIFF frame

    // Frame tables: 50001 slots each (frame numbers 0..50000).
    std::vector<std::string> FileList = std::vector<std::string>(50001);
    std::vector<uint8_t> FrameChannelTags = std::vector<uint8_t>(50001, NoChannelTag);
    std::vector<TAviFileEntry> AviFiles = std::vector<TAviFileEntry>(102);
    int32_t AviFileCount = 0;
    int32_t AviFrameOffset = 0;
    int32_t AviFrameTotal = 0;
    std::string AviFileName;
    std::string SerFileName;

    // Video: the stream last read in the Classic mode (sources/VideoSource), and the video
    // read frame by number in the New mode.
    AviStreamInfo AviInfo;
    std::string AviCodecText;        // handler and type, four characters each
    bool IsRawAVI = false, IsY800AVI = false;
    std::string VideoFileName;
    std::shared_ptr<IndexedVideo> Video;

    // Results of the FITS reader.
    int32_t FitsBitpix = 0;
    double FitsDataMin = 0, FitsDataMax = 0;
    std::string FitsInfoText;
    bool FitStretch = false;
    bool LumFrameLoaded = false;

    // The open SER file (sources/SerReader).
    std::shared_ptr<std::istream> SerStream;
    bool SerByteSwap = false;
    int32_t SerColorID = 0;          // 100 RGB and 101 BGR: three samples a pixel

    // A SER of grey or mosaic frames, which stack from the grey plane; an RGB or BGR SER
    // carries colour frames and stacks as a colour series.
    bool GreySerFrames() const { return SourceIsSER && SerColorID < 100; }
    int32_t SerBitDepth = 0, SerSampleBits = 0, SerFrameCount = 0;
    std::string SerBayerPattern;     // "RG", "GR", "GB" or "BG" from ColorID 8..11; "" otherwise

    // Size state.
    int32_t ImageWidth = 0, ImageHeight = 0;
    int32_t FrameWidth = 0, FrameHeight = 0;
    int32_t SourceWidth = 0, SourceHeight = 0;
    int32_t BmpWidth = 0, BmpHeight = 0;
    int32_t JpegWidth = 0, JpegHeight = 0;
    int32_t FitsWidth = 0, FitsHeight = 0;
    int32_t TiffWidth = 0, TiffHeight = 0;
    int32_t PngWidth = 0, PngHeight = 0;
    int32_t SerWidth = 0, SerHeight = 0;
    int32_t RawWidth = 0, RawHeight = 0;
};

}  // namespace orbelune
