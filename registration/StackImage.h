#pragma once
// The finishing stage of a stacking run: the stack size, normalisation of the
// accumulators by the weight plane, the sigma limits after a statistics pass, the value
// range, the 24-bit stack view, the 48-bit stack buffers and the neighbourhood measure.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"
#include "model/TTIFFBitMap.h"
#include "registration/StackAccumulators.h"

namespace orbelune {

struct Workspace;
namespace controls {
class Ui;
}

struct StackFinishSettings {
    bool Colourstack = false;
    bool LRGB2 = false;
    bool Statistical = false;
    bool Sigmalo = true;
    bool sigmahi = true;
    bool RejectMax = false;
    bool CutSigmahidown = false;
    bool Histostretch = false;
    bool SwapRedBlue = false;
    double Statisticspin = 2.0;   // sigma factor k
    bool Silent = false;          // SilentStacking: no status text
    int Threads = 0;              // 0: the OpenMP default; the result does not depend on it
};

// The kind of source, as the value range and the sigma limits read it.
struct StackRangeSource {
    bool SourceIsFIT = false, SourceIsSER = false, DebayerFrames = false, SourceIsRAW = false;
    bool PureRawMode = false, FrameIsChannel = false, PlainStackFlag = false;
    bool SourceIsTIF = false, Frame16Bit = false, IsHiAVI = false;
    int FitsBitpix = 8;
    bool FitStretch = false;
    int SerSampleBits = 8;
    bool SerStretch = false;
};

struct StackValueRange {
    double Min = 0, Max = 255;
};

// The linear map of stack values onto the view's bytes and the 48-bit words.
struct StackLevels {
    double Min = 0, Scale = 1;
    explicit StackLevels(StackValueRange range) : Min(range.Min), Scale(255.0 / (range.Max - range.Min + 1e-6)) {}
    double Level(float v) const { return std::clamp((static_cast<double>(v) - Min) * Scale, -1.0, 65536.0); }
    static uint8_t Byte(double level);
    static uint16_t Word(double level);
};

// The stack's pictures: the 24-bit view and the 48-bit stack and processed buffers.
struct StackPictures {
    Bitmap24& Bytes;
    TTIFFBitMap& Words;
    TTIFFBitMap& Processed;
};

StackFinishSettings ReadStackFinishSettings(const controls::Ui& ui);
StackRangeSource StackRangeSourceOf(const Workspace& ws);

// The stack size after the frame loop, later rules winning: resampled, drizzled (both
// one less than the planes), each side at most 6216, then the expanded size.
void StackSizeAfterLoop(Workspace& ws, bool resampled, bool drizzle2, bool expandstack);

// Counts, normalisation, sigma limits, pass flag, value range, stack view and buffers,
// MaxNeighbourDeviation, for the stack size in ws.src.ImageWidth x ImageHeight.
void FinishStack(Workspace& ws, const StackFinishSettings& s, const StackRangeSource& src);

// The steps of FinishStack one by one. NormaliseStack divides the sums by the weight
// (frame counts: ChannelFrameCounts) and, after a statistics pass (secondPass false), sets
// the sigma limits.
void NormaliseStack(const StackAccumulators& acc, const std::array<int32_t, 4>& counts, bool secondPass,
                    const StackFinishSettings& s, const StackRangeSource& src, int width, int height);
StackValueRange StackDataRange(const StackAccumulators& acc, bool colour, bool lrgb, int width, int height,
                               int threads = 0);
StackValueRange ApplyRangeRules(StackValueRange data, bool histostretch, const StackRangeSource& src);
void FillStackImages(const StackAccumulators& acc, bool colour, StackValueRange range, int width, int height,
                     StackPictures out, int threads = 0);
float MaxNeighbourDeviationOf(const StackAccumulators& acc, int width, int height, int threads = 0);

// The top of the source's sample range as the stacked values carry it (255 for 8-bit
// sources); 0 when the source has no fixed range (floating-point FITS).
double SampleRangeTop(const StackRangeSource& src, bool colour);

// "Stacking Range : " + min + "-" + max.
std::string StackingRangeText(double min, double max);

}  // namespace orbelune
