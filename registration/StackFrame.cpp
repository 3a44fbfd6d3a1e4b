#include "registration/StackFrame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "platform/WideVectors.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/ParallelRows.h"
#include "registration/resample.h"
#include "sources/TIFFBMP.h"

namespace orbelune {

namespace {

constexpr float Inv255 = 1.0f / 255.0f;

struct EventCandidate {
    int32_t x, y;
    float v, hi;
};

// The point step's answer for one pixel.
struct PixelShift {
    bool usable = true;
    float w = 1.0f;
    float sx = 0, sy = 0;
    bool feather = false;
    float f = 0;
    int32_t fx = 0, fy = 0;
    const TDrizzleTapSet* taps = nullptr;
    // whole: Round(b + sx) = b + dx and Round(b + sy) = b + dy for every whole b (no half
    // steps), so the undrizzled targets need no rounding per pixel.
    bool whole = false;
    int32_t dx = 0, dy = 0;
};

// b + Round(s) where that is Round(b + s), else Round(b + s) itself.
inline int shiftedTarget(int b, float s, bool whole, int32_t d) {
    return whole ? b + d : static_cast<int>(Round(b + static_cast<double>(s)));
}

// Where one pixel reads and lands.
struct PixelPlace {
    int x, y;        // frame position (loop indexes)
    int sx, sy;      // pixel of the picture B (and of the planes, outside the resampled path)
    int qx, qy;      // pixel of the full-depth buffers and of the dark and flat planes
    int bx, by;      // base target
    int lx, ly;      // lookup position (undrizzled)
    const uint8_t* b;  // B's pixel
};

inline bool inside(const T2d_Varray& p, int x, int y) {
    return x >= 0 && y >= 0 && x < p.width() && y < p.height();
}

inline uint8_t byteOf(double v) {
    if (!(v > 0.0)) return 0;   // NaN too
    if (v >= 255.0) return 255;
    return ClampByte(static_cast<int32_t>(Round(v)));
}

// Copies the width x height block at (fromX, fromY) of from to (toX, toY) of to; pixels
// outside either picture are passed over.
void copyPixels(const Bitmap24& from, int fromX, int fromY, Bitmap24& to, int toX, int toY, int width, int height) {
    const int x0 = std::max({0, -fromX, -toX});
    const int x1 = std::min({width, from.width() - fromX, to.width() - toX});
    const int y0 = std::max({0, -fromY, -toY});
    const int y1 = std::min({height, from.height() - fromY, to.height() - toY});
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = from.pixel(fromX + x0, fromY + y);
        std::copy(row, row + 3 * (x1 - x0), to.pixel(toX + x0, toY + y));
    }
}

inline long long roundSafe(double v) {
    if (!std::isfinite(v)) return 0;
    return Round(std::clamp(v, -9.0e18, 9.0e18));
}

// Columns a row sweep takes at a time: the values of a chunk are worked out first, then added.
constexpr int SweepChunk = 256;

class FrameStacker {
public:
    FrameStacker(const StackFrameBuffers& data, const StackFrameSettings& s, const StackFrameSource& src)
        : data_(data), state_(data.State), settings_(s), source_(src) {}

    StackFrameOutcome run();

    // The steps before the pixel loop; false: the frame adds nothing. The turned point shifts
    // hold until restorePointShifts.
    bool prepare(StackFrameOutcome& outcome);
    // The pixel loop, all bands.
    void stackAllRows();
    // What follows the pixel loop.
    void conclude(StackFrameOutcome& outcome);
    void restorePointShifts();
    // Whether the rows sweep (and so can share the row bands with other sweeping frames).
    bool sweeps() const { return sweep_ || pointSweep_; }
    // The row bands: their height and count, and the target rows they cover.
    int bandHeight() const { return bandHeight_; }
    int bands() const { return bands_; }
    int targetRows() const { return targetRows_; }
    long long pixels() const { return pixels_; }
    // The rows of band b.
    void stackBandOf(int b) { stackBandOf(b, bandHeight_); }
    // The rows of band b of bands of the given height. Any bands give the same sums: a band
    // takes, in frame order, every source row that can reach it.
    void stackBandOf(int b, int height) { stackBand(b * height, b * height + height - 1, rowBy_, events_); }

private:
    void takeFrame();
    void takeOptions();
    void derotatePointShifts();
    bool morphFrame(StackFrameOutcome& outcome);
    void relativePointShifts();
    bool markUsablePoints();
    void pixelRange();
    void scaledSize(int& uncutW, int& uncutH);
    void resampleFrame();
    void correctBytes(Bitmap24& b, int left, int top) const;
    void placement(int uncutW, int uncutH);
    void drizzleSetup();
    void buildDrizzleTaps();
    void margins();
    void countChannelFrame();
    void regionOfInterest();
    void clampToPicture();
    void targets();
    void bandRows();
    void takeEvents(const std::vector<std::vector<EventCandidate>>& events, StackFrameOutcome& outcome);
    void targetRowReach(int& lo, int& hi) const;
    void stackBand(int b0, int b1, const std::vector<int>& rowBy, std::vector<std::vector<EventCandidate>>& events);
    template <bool Drizzle, bool Points>
    void stackBandWith(int b0, int b1, const std::vector<int>& rowBy, std::vector<std::vector<EventCandidate>>& events);
    bool correctionRows(int sx0, int sx1, int sy, std::array<const float*, 3>& dark,
                        std::array<const float*, 3>& gain) const;
    bool drizzleRow(const PixelPlace& row, int x0, int x1, int b0, int b1);
    struct SweepSource {
        const float* plane = nullptr;
        std::array<const float*, 3> dark{}, gain{};
        const uint8_t* bytes = nullptr;
    };
    bool sweepSource(int sx0, int sx1, int sy, SweepSource& s) const;
    const float* chunkValues(const SweepSource& s, int sx, int n, float (&values)[3][SweepChunk]) const;
    bool sweepRow(const PixelPlace& row, int x0, int x1, int b0, int b1) const;
    bool pointSweepRow(const PixelPlace& row, int x0, int x1, int b0, int b1) const;
    template <bool Drizzle, bool Points>
    void stackPixel(const PixelPlace& p, int b0, int b1, std::vector<EventCandidate>& events);

    bool colourValue(int c, const PixelPlace& p, float& v) const;
    bool luminanceValue(const PixelPlace& p, float& v) const;
    bool monoSample(const PixelPlace& p, float& v) const {
        const T2d_Varray& m = data_.FramePlane;
        if (!inside(m, p.qx, p.qy)) return false;
        v = m(p.qx, p.qy);
        return true;
    }
    bool word(int c, const PixelPlace& p, float& v) const {
        const TTIFFBitMap& f = data_.FrameWords;
        if (p.qx < 0 || p.qy < 0 || p.qx >= f.Width() || p.qy >= f.Height()) return false;
        v = f.Word(p.qx, p.qy, c);
        return true;
    }
    void correct(int c, const PixelPlace& p, float& v) const {
        if (useDark_) {
            const T2d_Varray& d = data_.DarkPlanes[static_cast<size_t>(c)];
            if (inside(d, p.qx, p.qy))
                v = v - settings_.DarkframeAdjust * d(p.qx, p.qy) * RegistrationState::DarkScale8;
        }
        if (useFlat_) {
            const T2d_Varray& g = data_.FlatGainPlanes[static_cast<size_t>(c)];
            if (inside(g, p.qx, p.qy)) v = v * g(p.qx, p.qy);
        }
    }
    PixelShift pointStep(const PixelPlace& p) const;
    PixelShift pointShiftOf(int n, int s, const PixelPlace& p) const;
    void pointStepTable();
    bool sigmaTest(float v, const PixelPlace& p, bool own, std::vector<EventCandidate>& events) const;
    template <bool Drizzle, bool Points>
    void add(T2d_Varray& plane, bool withWeight, float v, const PixelShift& ps, const PixelPlace& p, int b0,
             int b1) const;
    template <bool Drizzle, bool Points>
    void addPlain(T2d_Varray& plane, float v, const PixelShift& ps, const PixelPlace& p, int b0, int b1) const;
    void welford(float v, float weightBefore, float w, const PixelPlace& p) const;
    template <bool Points>
    void slice(uint8_t byte, const PixelShift& ps, const PixelPlace& p, int b0, int b1) const;
    uint8_t colourSliceByte(float v) const {
        return byteOf(source_.SourceIsRAW ? static_cast<double>(v) * Inv255 : static_cast<double>(v));
    }
    uint8_t luminanceSliceByte(float v, const PixelPlace& p) const;

    const StackFrameBuffers& data_;
    StackState& state_;
    const StackFrameSettings& settings_;
    const StackFrameSource& source_;

    int frameIndex_ = -1;
    TFrameRecord* frameRecord_ = nullptr;
    int pointCount_ = 1;
    std::vector<TAPBlock> savedBlocks_;   // the point shifts before derotation turned them
    bool shiftsTurned_ = false;

    std::vector<bool> pointEnabled_, pointUsable_;       // per point 1..pointCount_
    std::vector<float> pointShiftX_, pointShiftY_;       // shift of point k relative to point 1
    // Without seams a pixel's step depends on its nearest point alone: the step of each
    // point 0..pointCount_ (0 and unusable points: not usable). Empty: worked out per pixel.
    std::vector<PixelShift> pointSteps_;

    int frameShiftX_ = 0, frameShiftY_ = 0;   // the frame's shift (block 0, or its field's)
    int cropX_ = 0, cropY_ = 0;               // left and top of the 6216 window of a resampled frame
    int xStart_ = 0, xEnd_ = 0, yStart_ = 0, yEnd_ = 0;   // the frame pixels stacked
    int workWidth_ = 0, workHeight_ = 0;      // the working size (ImageWidth, ImageHeight)
    bool drizzle_ = false, resample_ = false, sigmaStack_ = false, rejectPass_ = false, statisticsPass_ = false;
    bool recordEvents_ = false, colourStack_ = false, usePoints_ = false, useNearestPointMap_ = true, morphed_ = false;
    bool useDark_ = false, useFlat_ = false;
    bool readsPlane_ = false, luminanceFromPlane_ = false, readsWords_ = false, tiffWords_ = false, channelFrame_ = false;
    int frameChannel_ = 1;
    float drizzleFactor_ = 2.0f, resampleFactor_ = 1.0f;
    int roiTargetX_ = 0, roiTargetY_ = 0;     // a region of interest's corner on the planes
    int roiLookupX_ = 0, roiLookupY_ = 0;     // and in the nearest-point map (undrizzled)
    const Bitmap24* picture_ = nullptr;       // the 24-bit picture read: the frame or its resampled copy
    int lastSourceX_ = 0, lastSourceY_ = 0;   // the last column and row of it that is read

    std::array<T2d_Varray*, 3> sums_{};       // red, green, blue
    int targetWidth_ = 0, targetHeight_ = 0;  // the part every sum and the weight plane cover
    int targetReachLo_ = 0, targetReachHi_ = 0, targetRows_ = 0;   // rows a source row can reach; rows banded

    bool rowSweep_ = false;   // drizzled single box, 8-bit bytes, nothing but the sums: rows done in one sweep
    bool sweep_ = false;      // undrizzled single box: rows done in one sweep (sigma passes too)
    bool sweepPlane_ = false; // the sweep reads the grey plane
    bool pointSweep_ = false; // undrizzled plain point pass from the nearest-point map: rows in runs of one point
    int stackOffsetX_ = 0, stackOffsetY_ = 0; // StackOffsetX and StackOffsetY as this frame set them
    std::vector<int> rowBy_;                  // target row of every frame row (int min: none)
    std::vector<std::vector<EventCandidate>> events_;   // per frame row, when events are recorded
    int bandHeight_ = 32, bands_ = 0;
    long long pixels_ = 0;                    // frame pixels the loop visits
    long long lowPixelLimit_ = 100;           // Round(Lowpixdetect): events only above it
    long long sigmaFactor100_ = 200;          // Round(100 x Statisticspin)
    bool recordSlice_ = false;
    uint8_t* sliceCells_ = nullptr;           // 128 x 128 cells of the slice record
};

void FrameStacker::derotatePointShifts() {
    savedBlocks_.assign(frameRecord_->Blocks.begin(), frameRecord_->Blocks.begin() + pointCount_ + 1);
    shiftsTurned_ = true;
    const double a = static_cast<double>(frameRecord_->DerotationAngle) * std::numbers::pi / 180.0;
    const double sa = std::sin(a), ca = std::cos(a);
    const TAPBlock& b1 = frameRecord_->Blocks[1];
    const APPoint& p1 = data_.Tables.APPositions[1];
    const double cx = b1.ShiftX + p1.X, cy = b1.ShiftY + p1.Y;
    for (int k = 2; k <= pointCount_; ++k) {
        TAPBlock& b = frameRecord_->Blocks[static_cast<size_t>(k)];
        const APPoint& pk = data_.Tables.APPositions[static_cast<size_t>(k)];
        const double dx = b.ShiftX + pk.X - cx, dy = b.ShiftY + pk.Y - cy;
        const float xr = static_cast<float>(cx + dx * ca - dy * sa);
        const float yr = static_cast<float>(dy * ca + cy + dx * sa);
        b.ShiftX = static_cast<int32_t>(Trunc(xr)) - pk.X;
        b.ShiftY = static_cast<int32_t>(Trunc(yr)) - pk.Y;
    }
}

void FrameStacker::restorePointShifts() {
    if (!shiftsTurned_) return;
    for (int k = 1; k <= pointCount_; ++k) {
        frameRecord_->Blocks[static_cast<size_t>(k)].ShiftX = savedBlocks_[static_cast<size_t>(k)].ShiftX;
        frameRecord_->Blocks[static_cast<size_t>(k)].ShiftY = savedBlocks_[static_cast<size_t>(k)].ShiftY;
    }
    shiftsTurned_ = false;
}

bool FrameStacker::morphFrame(StackFrameOutcome& outcome) {
    if (!state_.WarpBitmapHook || !frameRecord_) return false;
    const auto& pos = data_.Tables.APPositions;
    auto shifted = [&](int k) {
        const TAPBlock& b = frameRecord_->Blocks[static_cast<size_t>(k)];
        return APPoint{pos[static_cast<size_t>(k)].X + b.ShiftX, pos[static_cast<size_t>(k)].Y + b.ShiftY};
    };
    state_.WarpRefLines.assign(static_cast<size_t>(pointCount_), {});
    state_.WarpFrameLines.assign(static_cast<size_t>(pointCount_), {});
    for (int j = 0; j < pointCount_; ++j) {
        const int k = j + 1, next = j == pointCount_ - 1 ? 1 : k + 1;
        const APPoint a = pos[static_cast<size_t>(k)], b = pos[static_cast<size_t>(next)];
        const APPoint fa = shifted(k), fb = shifted(next);
        state_.WarpRefLines[static_cast<size_t>(j)] = {a.X, a.Y, b.X, b.Y};
        state_.WarpFrameLines[static_cast<size_t>(j)] = {fa.X, fa.Y, fb.X, fb.Y};
    }
    state_.WarpLineCount = pointCount_ - 1;
    state_.WarpNearestPoints = state_.WarpLineCount > 2;
    // Warped onto blue at the stack view's size; the frame becomes the warped picture.
    Bitmap24& warped = outcome.Warped;
    warped.setSize(std::max(data_.StackWidth, 0), std::max(data_.StackHeight, 0));
    for (int y = 0; y < warped.height(); ++y)
        for (int x = 0; x < warped.width(); ++x) warped.setPixel(x, y, 0, 0, 255);
    state_.WarpBitmapHook(state_.WarpLineCount, data_.Frame, warped);
    CopyBitmap(warped, data_.Frame);
    outcome.Morphed = true;
    state_.FrameShiftX = state_.FrameShiftY = 0;
    return true;
}

void FrameStacker::resampleFrame() {
    workWidth_ = static_cast<int>(Round(static_cast<double>(data_.FrameWidth) * resampleFactor_)) - 1;
    workHeight_ = static_cast<int>(Round(static_cast<double>(data_.FrameHeight) * resampleFactor_)) - 1;
    xStart_ = yStart_ = 0;
    xEnd_ = workWidth_ - 1;
    yEnd_ = workHeight_ - 1;
    auto cut = [&](int& size, int& crop, int& end, int centre) {
        if (size <= MaxImageDimension) return;
        const double c = static_cast<double>(centre) * resampleFactor_;
        crop = static_cast<int>(Round(c)) - 3108;
        if (crop < 0) crop = 0;
        if (size < c + 3108) crop = static_cast<int>(Round(c - 3108));
        if (crop + MaxImageDimension > size) crop = size - MaxImageDimension;
        if (crop < 0) crop = 0;
        size = MaxImageDimension;
        end = MaxImageDimension;
    };
    cut(workWidth_, cropX_, xEnd_, state_.StackCentreX);
    cut(workHeight_, cropY_, yEnd_, state_.StackCentreY);

    // The part of the frame the window shows, corrected by the dark frame and the flat
    // field (8-bit frames), resized into the window.
    const double rf = resampleFactor_;
    const int w0 = static_cast<int>(Round(workWidth_ / rf)), h0 = static_cast<int>(Round(workHeight_ / rf));
    const int left = static_cast<int>(Round((cropX_ + frameShiftX_) / rf));
    const int top = static_cast<int>(Round((cropY_ + frameShiftY_) / rf));
    Bitmap24& part = state_.Image4;
    part.setSize(std::max(w0, 0), std::max(h0, 0));
    copyPixels(data_.Frame, left, top, part, 0, 0, part.width(), part.height());
    if (!source_.SourceIsFIT && !tiffWords_) correctBytes(part, left, top);
    Bitmap24& window = state_.Image5;
    window.setSize(std::max(workWidth_, 0), std::max(workHeight_, 0));
    const int filter = std::clamp(settings_.ResampleMethod + 3, 3, 6);
    Stretch(part, window, ResampleFilters[static_cast<size_t>(filter)].Filter,
            ResampleFilters[static_cast<size_t>(filter)].Width, settings_.Threads);

    Bitmap24& resampled = state_.Loaded_ResampledImage;
    if (resampled.empty())
        resampled.setSize(std::max(0, static_cast<int>(Round(data_.FrameWidth * rf)) - 1),
                          std::max(0, static_cast<int>(Round(data_.FrameHeight * rf)) - 1));
    copyPixels(window, 0, 0, resampled, cropX_ + frameShiftX_, cropY_ + frameShiftY_, window.width(), window.height());
}

// The bytes of b, whose pixel (x, y) shows the frame's pixel (x + left, y + top), less the
// dark frame and times the flat field where those cover the frame's pixel.
void FrameStacker::correctBytes(Bitmap24& b, int left, int top) const {
    static constexpr int byteOfChannel[3] = {2, 1, 0};
    auto apply = [&](const std::array<T2d_Varray, 3>& planes, auto&& correct) {
        for (int c = 0; c < 3; ++c) {
            const T2d_Varray& plane = planes[static_cast<size_t>(c)];
            const int x0 = std::max(0, -left), y0 = std::max(0, -top);
            const int x1 = std::min(b.width(), std::min(plane.width(), data_.Frame.width()) - left);
            const int y1 = std::min(b.height(), std::min(plane.height(), data_.Frame.height()) - top);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint8_t& v = b.pixel(x, y)[byteOfChannel[c]];
                    v = correct(static_cast<double>(v), static_cast<double>(plane(x + left, y + top)));
                }
        }
    };
    if (useDark_)
        apply(data_.DarkPlanes, [](double v, double d) { return byteOf(v - d * RegistrationState::DarkScale8); });
    if (useFlat_) apply(data_.FlatGainPlanes, [](double v, double g) { return byteOf(v * g); });
}

void FrameStacker::buildDrizzleTaps() {
    const float pixfrac = static_cast<float>(settings_.Pixfrac * 0.01);
    const float sigma = pixfrac * drizzleFactor_ * 0.5f;
    state_.DrizzleTaps.assign(static_cast<size_t>(pointCount_ + 1), {});
    for (int k = 0; k <= pointCount_; ++k) {
        float ux = 0, uy = 0;
        if (frameRecord_) {
            const TAPBlock& b = frameRecord_->Blocks[static_cast<size_t>(pointCount_ == 1 ? 0 : k)];
            ux = b.SubX;
            uy = b.SubY;
        }
        state_.SubPixelShiftX = ux;
        state_.SubPixelShiftY = uy;
        state_.DrizzleTaps[static_cast<size_t>(k)] = DrizzleTapSet(ux, uy, sigma);
    }
}

bool FrameStacker::colourValue(int c, const PixelPlace& p, float& v) const {
    if (readsPlane_) {
        if (!monoSample(p, v)) return false;
    } else if (source_.SourceIsRAW) {
        if (!word(c, p, v)) return false;
    } else if (readsWords_) {
        if (!word(c, p, v)) return false;
        v = v * Inv255;
    } else {
        v = p.b[2 - c];
        if (resample_) return true;   // the resampled bytes were corrected before resizing
    }
    correct(c, p, v);
    return true;
}

bool FrameStacker::luminanceValue(const PixelPlace& p, float& v) const {
    const auto& w = source_.LRGBWeights;
    if (luminanceFromPlane_) {
        if (!monoSample(p, v)) return false;
    } else if (readsWords_ || source_.SourceIsRAW) {
        float r, g, b;
        if (!word(0, p, r) || !word(1, p, g) || !word(2, p, b)) return false;
        v = (w[0] * r + w[1] * g + w[2] * b) * Inv255;
    } else {
        v = w[0] * p.b[2] + w[1] * p.b[1] + w[2] * p.b[0];
        if (resample_) return true;
    }
    correct(1, p, v);
    return true;
}

uint8_t FrameStacker::luminanceSliceByte(float v, const PixelPlace& p) const {
    if (luminanceFromPlane_) return byteOf(static_cast<double>(v) * Inv255);
    if (readsWords_ || source_.SourceIsRAW) {
        float g;
        return word(1, p, g) ? static_cast<uint8_t>(static_cast<uint16_t>(g) >> 8) : 0;
    }
    return p.b[1];
}

PixelShift FrameStacker::pointStep(const PixelPlace& p) const {
    if (!usePoints_) return PixelShift{};
    int n = 0, s = 0;
    if (useNearestPointMap_) {
        const Bitmap24& map = state_.MultiStackimage;
        const int mx = p.x + stackOffsetX_, my = p.y + stackOffsetY_;
        if (mx >= 0 && my >= 0 && mx < map.width() && my < map.height()) {
            const uint8_t* m = map.pixel(mx, my);
            n = m[2];
            s = m[1];
        }
        if (!pointSteps_.empty()) return n <= pointCount_ ? pointSteps_[static_cast<size_t>(n)] : PixelShift{false};
    } else {
        const auto& pos = data_.Tables.APPositions;
        float best = 1e7f;
        auto distance = [&](int k) {
            const TAPBlock& b = frameRecord_->Blocks[static_cast<size_t>(k)];
            const float dx = static_cast<float>(p.x + frameShiftX_ - b.ShiftX - pos[static_cast<size_t>(k)].X);
            const float dy = static_cast<float>(p.y + frameShiftY_ - b.ShiftY - pos[static_cast<size_t>(k)].Y);
            return dx * dx + dy * dy;
        };
        for (int k = 1; k <= pointCount_; ++k) {
            if (!pointEnabled_[static_cast<size_t>(k)]) continue;
            const float q = distance(k);
            if (q <= best) {
                best = q;
                n = k;
            }
        }
        if (!pointSteps_.empty()) return pointSteps_[static_cast<size_t>(n)];
        best = 1e7f;
        for (int k = 1; k <= pointCount_; ++k) {
            if (k == n || !pointEnabled_[static_cast<size_t>(k)]) continue;
            const float q = distance(k);
            if (q <= best) {
                best = q;
                s = k;
            }
        }
    }
    return pointShiftOf(n, s, p);
}

// The step of a pixel whose nearest point is n and second nearest s.
PixelShift FrameStacker::pointShiftOf(int n, int s, const PixelPlace& p) const {
    PixelShift r;
    r.usable = n >= 1 && n <= pointCount_ && pointUsable_[static_cast<size_t>(n)];
    if (!r.usable) return r;
    const bool sValid = s >= 1 && s <= pointCount_;
    const bool sUsable = sValid && pointUsable_[static_cast<size_t>(s)];
    if (drizzle_) r.taps = &state_.DrizzleTaps[static_cast<size_t>(n)];
    const int px = drizzle_ ? p.lx : p.bx, py = drizzle_ ? p.ly : p.by;
    if (settings_.Seams && sValid && n != s) {
        const auto& pos = data_.Tables.APPositions;
        const APPoint pn = pos[static_cast<size_t>(n)], ps = pos[static_cast<size_t>(s)];
        const double mx = (pn.X + ps.X) * 0.5 + state_.StackShiftBounds.MaxX + frameShiftX_;
        const double my = (pn.Y + ps.Y) * 0.5 + state_.StackShiftBounds.MaxY + frameShiftY_;
        const double m = pn.Y == ps.Y ? 1e7 : static_cast<double>(pn.X - ps.X) / (pn.Y - ps.Y);
        const double ex = px + frameShiftX_ - static_cast<double>(pointShiftX_[static_cast<size_t>(s)]);
        const double ey = py + frameShiftY_ - static_cast<double>(pointShiftY_[static_cast<size_t>(s)]);
        const float d = static_cast<float>(std::fabs(m * (ex - mx) + (ey - my)) *
                                           FastInvSqrt(static_cast<float>(m * m + 1.0)));
        const float F = static_cast<float>(std::max(1, settings_.SeamWidths));
        r.f = 1.0f - d / F;
        r.feather = d >= 0.0f && d <= F;
    }
    if (settings_.NewIntensBalance) {
        const auto weightOf = [&](int k) {
            return state_.APIntensityWeights[static_cast<size_t>(k - 1)] *
                   frameRecord_->Blocks[static_cast<size_t>(k)].IntensityWeight;
        };
        r.w = weightOf(n);
        if (r.feather && sUsable) r.w = 0.5f * r.w + 0.5f * weightOf(s);
    } else {
        r.w = 1.0f;
    }
    r.sx = -pointShiftX_[static_cast<size_t>(n)];
    r.sy = -pointShiftY_[static_cast<size_t>(n)];
    if (sUsable) {
        r.fx = static_cast<int32_t>(Round(-pointShiftX_[static_cast<size_t>(s)]));
        r.fy = static_cast<int32_t>(Round(-pointShiftY_[static_cast<size_t>(s)]));
    } else {
        r.fx = static_cast<int32_t>(Round(r.sx));
        r.fy = static_cast<int32_t>(Round(r.sy));
    }
    return r;
}

void FrameStacker::pointStepTable() {
    pointSteps_.clear();
    pointSweep_ = false;
    if (!usePoints_ || settings_.Seams) return;
    pointSteps_.resize(static_cast<size_t>(pointCount_) + 1, PixelShift{false});
    const auto wholeStep = [](float v, int32_t& d) {
        const double s = v;
        if (!std::isfinite(s) || s - std::floor(s) == 0.5) return false;
        d = static_cast<int32_t>(Round(s));
        return true;
    };
    bool whole = true;
    for (int n = 1; n <= pointCount_; ++n) {
        PixelShift& r = pointSteps_[static_cast<size_t>(n)];
        r = pointShiftOf(n, 0, PixelPlace{});
        if (r.usable) r.whole = wholeStep(r.sx, r.dx) && wholeStep(r.sy, r.dy);
        whole = whole && (r.whole || !r.usable);
    }
    // The rows sweep where the single box's plain sweep would and the map gives the points.
    const bool bytes = colourStack_ ? !channelFrame_ : !luminanceFromPlane_;
    pointSweep_ = whole && useNearestPointMap_ && !drizzle_ && !sigmaStack_ && !recordSlice_ && !resample_ &&
                  !readsWords_ && !source_.SourceIsRAW && frameChannel_ != 3 && (sweepPlane_ || bytes);
}

bool FrameStacker::sigmaTest(float v, const PixelPlace& p, bool own, std::vector<EventCandidate>& events) const {
    if (!rejectPass_) return true;
    const T2d_Varray& lo = data_.Stack.Shifted[0];
    const T2d_Varray& hi = data_.Stack.Shifted[1];
    if (!inside(lo, p.bx, p.by) || !inside(hi, p.bx, p.by)) return true;
    float l = lo(p.bx, p.by), h = hi(p.bx, p.by);
    if (l == h) {
        l -= 1.0f;
        h += 1.0f;
    }
    if (recordEvents_ && own && v >= h && static_cast<double>(v) > static_cast<double>(lowPixelLimit_)) {
        const TEventBox& box = state_.EventBox;
        bool in = p.bx > box.Left && p.bx < box.Right && p.by > box.Top && p.by < box.Bottom;
        if (settings_.INCLEXCLbox == 1) in = !in;
        if (in) events.push_back({p.bx, p.by, v, h});
    }
    return l < v && v < h;
}

// Without points the pixel's shift is 0 and its target the base target itself.
template <bool Drizzle, bool Points>
inline void FrameStacker::add(T2d_Varray& plane, bool withWeight, float v, const PixelShift& ps, const PixelPlace& p,
                              int b0, int b1) const {
    T2d_Varray& weight = data_.Stack.Weight;
    auto put = [&](int tx, int ty, float value, float wv) {
        if (tx < 0 || ty < b0 || ty > b1 || tx >= targetWidth_ || ty >= targetHeight_) return;
        plane(tx, ty) += value;
        if (withWeight) weight(tx, ty) += wv;
    };
    if constexpr (!Drizzle) {
        const int tx = Points ? shiftedTarget(p.bx, ps.sx, ps.whole, ps.dx) : p.bx;
        const int ty = Points ? shiftedTarget(p.by, ps.sy, ps.whole, ps.dy) : p.by;
        put(tx, ty, v * ps.w, 1.0f);
        if (Points && ps.feather) put(p.bx + ps.fx, p.by + ps.fy, v * ps.f * ps.w, ps.f);
        return;
    }
    const TDrizzleTapSet& taps = ps.taps ? *ps.taps : state_.DrizzleTaps[0];
    const int cx = Points ? static_cast<int>(Round(p.bx + 2.0 * ps.sx)) : p.bx;
    const int cy = Points ? static_cast<int>(Round(p.by + 2.0 * ps.sy)) : p.by;
    for (const TDrizzleTap& t : taps) put(cx + t.OffsetX, cy + t.OffsetY, v * t.Weight * ps.w, t.Weight);
    if (Points && ps.feather) {
        const int fx = p.bx + 2 * ps.fx, fy = p.by + 2 * ps.fy;
        for (const TDrizzleTap& t : taps) put(fx + t.OffsetX, fy + t.OffsetY, v * ps.f * t.Weight * ps.w, ps.f * t.Weight);
    }
}

template <bool Drizzle, bool Points>
inline void FrameStacker::addPlain(T2d_Varray& plane, float v, const PixelShift& ps, const PixelPlace& p, int b0,
                                   int b1) const {
    if constexpr (Drizzle) {
        add<Drizzle, Points>(plane, false, v, ps, p, b0, b1);
        return;
    }
    const int tx = Points ? shiftedTarget(p.bx, ps.sx, ps.whole, ps.dx) : p.bx;
    const int ty = Points ? shiftedTarget(p.by, ps.sy, ps.whole, ps.dy) : p.by;
    if (tx < 0 || ty < b0 || ty > b1 || tx >= plane.width() || ty >= plane.height()) return;
    plane(tx, ty) += v;
}

void FrameStacker::welford(float v, float weightBefore, float w, const PixelPlace& p) const {
    T2d_Varray& mean = data_.Stack.Shifted[0];
    T2d_Varray& max = data_.Stack.Shifted[1];
    T2d_Varray& sq = data_.Stack.Shifted[2];
    if (!inside(mean, p.bx, p.by) || !inside(max, p.bx, p.by) || !inside(sq, p.bx, p.by)) return;
    const float total = weightBefore + w;
    if (!(total > 0.0f)) return;
    float& m = mean(p.bx, p.by);
    const float d = v - m;
    m = m + d / total;
    if (v > max(p.bx, p.by)) max(p.bx, p.by) = v;
    sq(p.bx, p.by) = sq(p.bx, p.by) + (v - m) * d;
}

template <bool Points>
inline void FrameStacker::slice(uint8_t byte, const PixelShift& ps, const PixelPlace& p, int b0, int b1) const {
    if (!recordSlice_ || drizzle_) return;
    const int tx = Points ? shiftedTarget(p.bx, ps.sx, ps.whole, ps.dx) : p.bx;
    const int ty = Points ? shiftedTarget(p.by, ps.sy, ps.whole, ps.dy) : p.by;
    // Slice cells need not lie on the planes: rows above or below them belong to the edge bands.
    const int owner = std::clamp(ty, 0, std::max(targetRows_ - 1, 0));
    if (owner < b0 || owner > b1) return;
    const int ix = tx - state_.AlignCentreX, iy = ty - state_.AlignCentreY;
    if (ix <= -64 || ix >= 64 || iy <= -64 || iy >= 64) return;
    sliceCells_[(ix + 63) * 128 + (iy + 63)] = byte;
}

template <bool Drizzle, bool Points>
inline void FrameStacker::stackPixel(const PixelPlace& p, int b0, int b1, std::vector<EventCandidate>& events) {
    const bool ownBase = p.by >= b0 && p.by <= b1;
    T2d_Varray& weight = data_.Stack.Weight;
    auto weightBefore = [&]() {
        return statisticsPass_ && ownBase && inside(weight, p.bx, p.by) ? weight(p.bx, p.by) : 0.0f;
    };
    if (!colourStack_) {
        float v;
        if (!luminanceValue(p, v)) return;
        const bool passes = sigmaTest(v, p, ownBase, events);
        const PixelShift ps = Points ? pointStep(p) : PixelShift{};
        if (!ps.usable || !passes) return;
        const float before = weightBefore();
        add<Drizzle, Points>(*sums_[1], true, v, ps, p, b0, b1);
        slice<Points>(luminanceSliceByte(v, p), ps, p, b0, b1);
        if (statisticsPass_ && ownBase) welford(v, before, ps.w, p);
        return;
    }

    float g = 0;
    const bool hasGreen = (!readsPlane_ || frameChannel_ == 1) && colourValue(1, p, g);
    const bool passes = hasGreen ? sigmaTest(g, p, ownBase, events) : true;
    const PixelShift ps = Points ? pointStep(p) : PixelShift{};
    if (!ps.usable) return;
    if (hasGreen && passes && (!channelFrame_ || frameChannel_ == 1)) {
        const float before = weightBefore();
        add<Drizzle, Points>(*sums_[1], true, g, ps, p, b0, b1);
        slice<Points>(colourSliceByte(g), ps, p, b0, b1);
        if (statisticsPass_ && ownBase) welford(g, before, ps.w, p);
    }
    const bool redBlue = channelFrame_ ? true : passes && !statisticsPass_;
    for (int c : {0, 2}) {
        if (!redBlue || (channelFrame_ && frameChannel_ != c)) continue;
        float v;
        if (colourValue(c, p, v)) add<Drizzle, Points>(*sums_[static_cast<size_t>(c)], false, v, ps, p, b0, b1);
    }
    if (frameChannel_ == 3) {
        float v;
        bool ok;
        if (source_.SourceIsFIT) ok = monoSample(p, v);
        else ok = colourValue(2, p, v);
        if (ok) addPlain<Drizzle, Points>(data_.Stack.Aux, v, ps, p, b0, b1);
    }
}

// pass ? a : b without a branch: both are worked out, so the loop around stays vectorised.
inline float pick(bool pass, float a, float b) {
    const uint32_t m = 0u - static_cast<uint32_t>(pass);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}

// a && b without a branch.
inline bool both(bool a, bool b) { return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0; }

// The additions of a chunk of n pixels of one row, each pixel as the pixel loop does it:
// v the tested value (the luminance or green), r and bl the red and blue of a colour stack;
// lo and hi the limits of a rejection pass, or the mean and the maximum of the statistics
// pass (which adds no red and blue), sq its squared deviations. All pointers are at the
// chunk's first pixel.
template <bool Reject, bool Welford, bool Colour>
[[gnu::always_inline]] inline void sweepChunk(int n, const float* __restrict__ v, const float* __restrict__ r,
                                              const float* __restrict__ bl, float* __restrict__ green,
                                              float* __restrict__ weight, float* __restrict__ red,
                                              float* __restrict__ blue, float* __restrict__ lo, float* __restrict__ hi,
                                              float* __restrict__ sq) {
    for (int i = 0; i < n; ++i) {
        const float value = v[i];
        bool pass = true;
        if constexpr (Reject) {
            const float l = lo[i], h = hi[i];
            const bool same = l == h;
            pass = both(pick(same, l - 1.0f, l) < value, value < pick(same, h + 1.0f, h));
        }
        const float before = weight[i];
        green[i] = pick(pass, green[i] + value, green[i]);
        weight[i] = pick(pass, before + 1.0f, before);
        if constexpr (Welford) {
            // lo: the mean, hi: the maximum.
            const float total = before + 1.0f;
            const bool take = total > 0.0f;
            const float m = lo[i], d = value - m;
            const float mean = m + d / total;
            lo[i] = pick(take, mean, m);
            hi[i] = pick(both(take, value > hi[i]), value, hi[i]);
            sq[i] = pick(take, sq[i] + (value - mean) * d, sq[i]);
        }
        if constexpr (Colour && !Welford) {
            red[i] = pick(pass, red[i] + r[i], red[i]);
            blue[i] = pick(pass, blue[i] + bl[i], blue[i]);
        }
    }
}

// The chunk of a plain pass, a rejection pass and the statistics pass, each in the widest
// vectors the processor has.
#define ORBELUNE_SWEEP_CHUNK(name, Reject, Welford)                                                                 \
    ORBELUNE_WIDE_VECTORS void name(bool colour, int n, const float* v, const float* r, const float* bl,           \
                                    float* green, float* weight, float* red, float* blue, float* lo, float* hi,     \
                                    float* sq) {                                                                    \
        if (colour) sweepChunk<Reject, Welford, true>(n, v, r, bl, green, weight, red, blue, lo, hi, sq);          \
        else sweepChunk<Reject, Welford, false>(n, v, r, bl, green, weight, red, blue, lo, hi, sq);                \
    }
ORBELUNE_SWEEP_CHUNK(plainChunk, false, false)
ORBELUNE_SWEEP_CHUNK(rejectChunk, true, false)
ORBELUNE_SWEEP_CHUNK(statisticsChunk, false, true)
#undef ORBELUNE_SWEEP_CHUNK

// The chunk of a plain point pass: the values times the point's weight w, added as
// plainChunk adds them.
ORBELUNE_WIDE_VECTORS void weightedChunk(bool colour, int n, float w, const float* __restrict__ v,
                                         const float* __restrict__ r, const float* __restrict__ bl,
                                         float* __restrict__ green, float* __restrict__ weight,
                                         float* __restrict__ red, float* __restrict__ blue) {
    for (int i = 0; i < n; ++i) {
        green[i] = green[i] + v[i] * w;
        weight[i] = weight[i] + 1.0f;
    }
    if (colour)
        for (int i = 0; i < n; ++i) {
            red[i] = red[i] + r[i] * w;
            blue[i] = blue[i] + bl[i] * w;
        }
}

// One undrizzled single-box row of 8-bit bytes or of the grey plane, in one sweep: every
// target receives what the pixel loop would give it, the sigma passes' tests and statistics
// included. False when the row needs the pixel loop: the grey plane, the dark or the flat
// plane does not cover it.
// The rows a sweep reads at source row sy, columns sx0..sx1; false when the grey plane, the
// dark or the flat plane does not cover them (the row then needs the pixel loop's checks).
bool FrameStacker::sweepSource(int sx0, int sx1, int sy, SweepSource& s) const {
    s.plane = nullptr;
    if (sweepPlane_) {
        const T2d_Varray& m = data_.FramePlane;
        if (!inside(m, sx0, sy) || !inside(m, sx1, sy)) return false;
        s.plane = m.row(sy);
    }
    s.dark = {};
    s.gain = {};
    if (!correctionRows(sx0, sx1, sy, s.dark, s.gain)) return false;
    s.bytes = picture_->row(sy);
    return true;
}

// The values of n pixels from source column sx as the pixel loop reads them: the tested
// value (luminance or green, returned: in values[1] or in the grey plane itself) and the red
// and blue of a colour stack (values[0] and values[2]; not in the statistics pass).
const float* FrameStacker::chunkValues(const SweepSource& s, int sx, int n, float (&values)[3][SweepChunk]) const {
    const float adjust = settings_.DarkframeAdjust;
    // The dark and flat corrections of channel c over n values at source column sx.
    auto correctRun = [&](int c, float* v) {
        if (useDark_) {
            const float* d = s.dark[static_cast<size_t>(c)] + sx;
            for (int i = 0; i < n; ++i) v[i] = v[i] - adjust * d[i] * RegistrationState::DarkScale8;
        }
        if (useFlat_) {
            const float* g = s.gain[static_cast<size_t>(c)] + sx;
            for (int i = 0; i < n; ++i) v[i] = v[i] * g[i];
        }
    };
    const bool corrects = useDark_ || useFlat_;
    const auto& lw = source_.LRGBWeights;
    if (sweepPlane_) {
        if (!corrects) return s.plane + sx;
        std::copy(s.plane + sx, s.plane + sx + n, values[1]);
        correctRun(1, values[1]);
        return values[1];
    }
    const uint8_t* b = s.bytes + 3 * static_cast<size_t>(sx);
    if (colourStack_) {
        for (int i = 0; i < n; ++i) values[1][i] = b[3 * i + 1];
        // The statistics pass adds no red and blue.
        if (!statisticsPass_)
            for (int i = 0; i < n; ++i) {
                values[0][i] = b[3 * i + 2];
                values[2][i] = b[3 * i];
            }
        if (corrects)
            for (int c = 0; c < 3; ++c)
                if (c == 1 || !statisticsPass_) correctRun(c, values[c]);
        return values[1];
    }
    for (int i = 0; i < n; ++i) values[1][i] = lw[0] * b[3 * i + 2] + lw[1] * b[3 * i + 1] + lw[2] * b[3 * i];
    if (corrects) correctRun(1, values[1]);
    return values[1];
}

bool FrameStacker::sweepRow(const PixelPlace& row, int x0, int x1, int b0, int b1) const {
    const int by = row.by;
    const int offX = stackOffsetX_ - roiTargetX_;
    if (by < 0 || by >= targetHeight_ || by < b0 || by > b1) return true;
    x0 = std::max(x0, -offX);
    x1 = std::min(x1, targetWidth_ - 1 - offX);
    if (x1 < x0) return true;
    const int shift = cropX_ + frameShiftX_;
    const int sx0 = x0 + shift, sx1 = x1 + shift;
    SweepSource source;
    if (!sweepSource(sx0, sx1, row.sy, source)) return false;
    const size_t tx = static_cast<size_t>(x0 + offX);
    float* green = sums_[1]->row(by) + tx;
    float* red = sums_[0]->row(by) + tx;
    float* blue = sums_[2]->row(by) + tx;
    float* weight = data_.Stack.Weight.row(by) + tx;
    float* lo = sigmaStack_ ? data_.Stack.Shifted[0].row(by) + tx : nullptr;
    float* hi = sigmaStack_ ? data_.Stack.Shifted[1].row(by) + tx : nullptr;
    float* sq = sigmaStack_ ? data_.Stack.Shifted[2].row(by) + tx : nullptr;

    float values[3][SweepChunk];
    for (int first = 0; first <= x1 - x0; first += SweepChunk) {
        const int n = std::min(SweepChunk, x1 - x0 + 1 - first);
        const float* v = chunkValues(source, sx0 + first, n, values);
        const size_t at = static_cast<size_t>(first);
        float* l = lo ? lo + at : nullptr;
        float* h = hi ? hi + at : nullptr;
        float* q = sq ? sq + at : nullptr;
        if (rejectPass_)
            rejectChunk(colourStack_, n, v, values[0], values[2], green + at, weight + at, red + at, blue + at, l, h,
                        q);
        else if (statisticsPass_)
            statisticsChunk(colourStack_, n, v, values[0], values[2], green + at, weight + at, red + at, blue + at, l, h,
                            q);
        else
            plainChunk(colourStack_, n, v, values[0], values[2], green + at, weight + at, red + at, blue + at, l, h,
                       q);
    }
    return true;
}

// One undrizzled row of a plain point pass in sweeps: the columns are cut into runs of one
// nearest point, and each run is added at its point's whole offset with its weight, in
// column order, so every target sees what the pixel loop gives it. False when the row
// needs the pixel loop.
bool FrameStacker::pointSweepRow(const PixelPlace& row, int x0, int x1, int b0, int b1) const {
    const Bitmap24& map = state_.MultiStackimage;
    const int my = row.y + stackOffsetY_;
    const int shift = cropX_ + frameShiftX_;
    const int offX = stackOffsetX_ - roiTargetX_;
    if (x1 < x0) return true;
    SweepSource source;
    if (!sweepSource(x0 + shift, x1 + shift, row.sy, source)) return false;
    if (my < 0 || my >= map.height()) return true;   // no point anywhere on the row
    // Column x's nearest point (0: none) at near[3 x]; columns off the map have none.
    const uint8_t* near = map.row(my) + 2;
    const int xs = std::max(x0, -stackOffsetX_), xe = std::min(x1, map.width() - 1 - stackOffsetX_);
    float values[3][SweepChunk];
    for (int xa = xs; xa <= xe;) {
        const uint8_t n = near[3 * (xa + stackOffsetX_)];
        int xb = xa;
        while (xb < xe && near[3 * (xb + 1 + stackOffsetX_)] == n) ++xb;
        const int first = xa;
        xa = xb + 1;
        if (n > pointCount_) continue;
        const PixelShift& ps = pointSteps_[static_cast<size_t>(n)];
        if (!ps.usable) continue;
        const int ty = row.by + ps.dy;
        if (ty < b0 || ty > b1 || ty < 0 || ty >= targetHeight_) continue;
        // Columns whose target lies on the planes.
        const int lo = std::max(first, -offX - ps.dx), hi = std::min(xb, targetWidth_ - 1 - offX - ps.dx);
        float* green = sums_[1]->row(ty);
        float* red = sums_[0]->row(ty);
        float* blue = sums_[2]->row(ty);
        float* weight = data_.Stack.Weight.row(ty);
        for (int x = lo; x <= hi; x += SweepChunk) {
            const int count = std::min(SweepChunk, hi - x + 1);
            const float* v = chunkValues(source, x + shift, count, values);
            const size_t t = static_cast<size_t>(x + offX + ps.dx);
            weightedChunk(colourStack_, count, ps.w, v, values[0], values[2], green + t, weight + t, red + t, blue + t);
        }
    }
    return true;
}

// The rows of the dark and the flat planes (those in use) at source row sy; false when one
// of them does not cover columns sx0..sx1 (the row then needs the pixel loop's checks).
bool FrameStacker::correctionRows(int sx0, int sx1, int sy, std::array<const float*, 3>& dark,
                                  std::array<const float*, 3>& gain) const {
    for (int c = 0; c < 3; ++c) {
        if (useDark_) {
            const T2d_Varray& d = data_.DarkPlanes[static_cast<size_t>(c)];
            if (!inside(d, sx0, sy) || !inside(d, sx1, sy)) return false;
            dark[static_cast<size_t>(c)] = d.row(sy);
        }
        if (useFlat_) {
            const T2d_Varray& g = data_.FlatGainPlanes[static_cast<size_t>(c)];
            if (!inside(g, sx0, sy) || !inside(g, sx1, sy)) return false;
            gain[static_cast<size_t>(c)] = g.row(sy);
        }
    }
    return true;
}

// The per-pixel steps of a drizzled 8-bit single-box pixel that only adds (no sigma test,
// no slices, no channel frame), done for a whole row in pixel order, so every target still
// receives the same additions in the same order. False when the row needs the pixel loop's
// checks: the dark or flat plane does not cover it, or a tap falls outside the planes or
// the band.
bool FrameStacker::drizzleRow(const PixelPlace& row, int x0, int x1, int b0, int b1) {
    const int by = row.by;
    const int offX = stackOffsetX_ - roiTargetX_;
    const TDrizzleTapSet& taps = state_.DrizzleTaps.empty() ? TDrizzleTapSet{} : state_.DrizzleTaps[0];
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const TDrizzleTap& t : taps) {
        minX = std::min(minX, t.OffsetX), maxX = std::max(maxX, t.OffsetX);
        minY = std::min(minY, t.OffsetY), maxY = std::max(maxY, t.OffsetY);
    }
    if (by + minY < std::max(b0, 0) || by + maxY > std::min(b1, targetHeight_ - 1)) return false;
    if (x0 <= x1 && (2 * x0 + offX + minX < 0 || 2 * x1 + offX + maxX >= targetWidth_)) return false;
    if (drizzleFactor_ != 2.0f) return false;
    if (x1 < x0) return true;
    const int sx0 = x0 + cropX_ + frameShiftX_, sx1 = x1 + cropX_ + frameShiftX_, sy = row.sy;
    std::array<const float*, 3> dark{}, gain{};
    if (!correctionRows(sx0, sx1, sy, dark, gain)) return false;
    const float adjust = settings_.DarkframeAdjust;
    auto corrected = [&](int c, int sx, float v) {
        if (useDark_) v = v - adjust * dark[static_cast<size_t>(c)][sx] * RegistrationState::DarkScale8;
        if (useFlat_) v = v * gain[static_cast<size_t>(c)][sx];
        return v;
    };
    const uint8_t* src = picture_->row(sy);
    const int shift = cropX_ + frameShiftX_;
    const auto& lw = source_.LRGBWeights;

    // Tap n lands at (2x + offX + OffsetX, by + OffsetY): one row pointer per tap.
    std::array<float*, 9> red{}, green{}, blue{}, weight{};
    std::array<int, 9> column{};
    std::array<float, 9> tapWeight{};
    for (size_t n = 0; n < 9; ++n) {
        const int ty = by + taps[n].OffsetY;
        column[n] = offX + taps[n].OffsetX;
        red[n] = sums_[0]->row(ty);
        green[n] = sums_[1]->row(ty);
        blue[n] = sums_[2]->row(ty);
        weight[n] = data_.Stack.Weight.row(ty);
        tapWeight[n] = taps[n].Weight;
    }
    for (int x = x0; x <= x1; ++x) {
        const uint8_t* b = src + 3 * (x + shift);
        const int cx = 2 * x;
        if (colourStack_) {
            const float g = corrected(1, x + shift, b[1]);
            for (size_t n = 0; n < 9; ++n) {
                green[n][cx + column[n]] += g * tapWeight[n] * 1.0f;
                weight[n][cx + column[n]] += tapWeight[n];
            }
            const float r = corrected(0, x + shift, b[2]);
            for (size_t n = 0; n < 9; ++n) red[n][cx + column[n]] += r * tapWeight[n] * 1.0f;
            const float bl = corrected(2, x + shift, b[0]);
            for (size_t n = 0; n < 9; ++n) blue[n][cx + column[n]] += bl * tapWeight[n] * 1.0f;
        } else {
            const float v = corrected(1, x + shift, lw[0] * b[2] + lw[1] * b[1] + lw[2] * b[0]);
            for (size_t n = 0; n < 9; ++n) {
                green[n][cx + column[n]] += v * tapWeight[n] * 1.0f;
                weight[n][cx + column[n]] += tapWeight[n];
            }
        }
    }
    return true;
}

void FrameStacker::targetRowReach(int& lo, int& hi) const {
    int minOff = 0, maxOff = 0;
    if (drizzle_) {
        minOff = std::numeric_limits<int>::max();
        maxOff = std::numeric_limits<int>::min();
        const size_t first = usePoints_ ? 1 : 0, last = usePoints_ ? static_cast<size_t>(pointCount_) : 0;
        for (size_t k = first; k <= last; ++k)
            for (const TDrizzleTap& t : state_.DrizzleTaps[k]) {
                minOff = std::min(minOff, t.OffsetY);
                maxOff = std::max(maxOff, t.OffsetY);
            }
    }
    double minS = 0, maxS = 0;
    if (usePoints_) {
        minS = std::numeric_limits<double>::max();
        maxS = std::numeric_limits<double>::lowest();
        for (int k = 1; k <= pointCount_; ++k) {
            const double sy = -static_cast<double>(pointShiftY_[static_cast<size_t>(k)]);
            minS = std::min(minS, sy);
            maxS = std::max(maxS, sy);
        }
    }
    const double limit = 1e8;
    double l, h;
    if (!drizzle_) {
        l = std::floor(minS) - 1;
        h = std::ceil(maxS) + 1;
    } else {
        l = std::floor(2 * minS) - 2 + minOff;
        h = std::ceil(2 * maxS) + 2 + maxOff;
    }
    if (!usePoints_ && !drizzle_) l = h = 0;
    lo = static_cast<int>(std::clamp(std::min(l, 0.0), -limit, 0.0));
    hi = static_cast<int>(std::clamp(std::max(h, 0.0), 0.0, limit));
}

void FrameStacker::stackBand(int b0, int b1, const std::vector<int>& rowBy,
                             std::vector<std::vector<EventCandidate>>& events) {
    if (drizzle_) {
        if (usePoints_) stackBandWith<true, true>(b0, b1, rowBy, events);
        else stackBandWith<true, false>(b0, b1, rowBy, events);
    } else {
        if (usePoints_) stackBandWith<false, true>(b0, b1, rowBy, events);
        else stackBandWith<false, false>(b0, b1, rowBy, events);
    }
}

template <bool Drizzle, bool Points>
void FrameStacker::stackBandWith(int b0, int b1, const std::vector<int>& rowBy,
                                 std::vector<std::vector<EventCandidate>>& events) {
    const int lo = targetReachLo_, hi = targetReachHi_;
    // Columns whose source pixel lies inside the picture read.
    const int x0 = std::max(xStart_, -cropX_ - frameShiftX_);
    const int x1 = std::min(xEnd_, lastSourceX_ - cropX_ - frameShiftX_);
    const bool wholeFactor = drizzleFactor_ == 2.0f;
    for (int y = yStart_; y <= yEnd_; ++y) {
        const int by = rowBy[static_cast<size_t>(y - yStart_)];
        if (by == std::numeric_limits<int>::min()) continue;
        if (static_cast<long long>(by) + hi < b0 || static_cast<long long>(by) + lo > b1) continue;
        PixelPlace p{};
        p.y = y;
        p.sy = y + cropY_ + frameShiftY_;
        p.qy = resample_ ? static_cast<int>(Round(p.sy / static_cast<double>(resampleFactor_))) : p.sy;
        p.by = by;
        p.ly = y + stackOffsetY_ - roiLookupY_;
        const uint8_t* row = picture_->row(p.sy);
        if constexpr (Points && !Drizzle) {
            if (pointSweep_ && pointSweepRow(p, x0, x1, b0, b1)) continue;
        }
        if constexpr (!Points) {
            if constexpr (Drizzle) {
                if (rowSweep_ && drizzleRow(p, x0, x1, b0, b1)) continue;
            } else {
                if (sweep_ && sweepRow(p, x0, x1, b0, b1)) continue;
            }
        }
        std::vector<EventCandidate> none;   // no events are looked for
        auto& rowEvents = events.empty() ? none : events[static_cast<size_t>(y - yStart_)];
        for (int x = x0; x <= x1; ++x) {
            p.x = x;
            p.sx = x + cropX_ + frameShiftX_;
            p.qx = resample_ ? static_cast<int>(Round(p.sx / static_cast<double>(resampleFactor_))) : p.sx;
            int x0d = x;
            if constexpr (Drizzle) x0d = wholeFactor ? 2 * x : static_cast<int>(Round(x * static_cast<double>(drizzleFactor_)));
            p.bx = x0d + stackOffsetX_ - roiTargetX_;
            p.lx = x + stackOffsetX_ - roiLookupX_;
            p.b = row + 3 * p.sx;
            stackPixel<Drizzle, Points>(p, b0, b1, rowEvents);
        }
    }
}

StackFrameOutcome FrameStacker::run() {
    StackFrameOutcome outcome;
    // Turned point shifts hold only during the call, however it ends.
    try {
        if (prepare(outcome)) {
            stackAllRows();
            conclude(outcome);
        }
    } catch (...) {
        restorePointShifts();
        throw;
    }
    restorePointShifts();
    return outcome;
}

bool FrameStacker::prepare(StackFrameOutcome& outcome) {
    takeFrame();
    takeOptions();
    if (settings_.Derotate && frameRecord_) derotatePointShifts();
    if (settings_.Morph) morphed_ = morphFrame(outcome);
    workWidth_ = outcome.ImageWidth = data_.FrameWidth;
    workHeight_ = outcome.ImageHeight = data_.FrameHeight;
    relativePointShifts();
    const bool anyUsable = markUsablePoints();
    if (settings_.Derotate && frameRecord_ && state_.DerotateFrameHook)
        state_.DerotateFrameHook(frameIndex_, frameRecord_->Blocks[1].ShiftX + data_.Tables.APPositions[1].X,
                                 frameRecord_->Blocks[1].ShiftY + data_.Tables.APPositions[1].Y,
                                 frameRecord_->DerotationAngle);

    // A multi-point frame without a usable point adds nothing.
    usePoints_ = state_.MultiPointMode && pointCount_ > 1 && !morphed_;
    if (state_.MultiPointMode && pointCount_ > 1 && !anyUsable) return false;
    if (usePoints_ && !frameRecord_) return false;

    if (settings_.Stackfilterset) ApplyKernel3x3(state_.FilterKernel, data_.Frame, settings_.Colourstack, settings_.Threads);
    pixelRange();
    int uncutW = workWidth_, uncutH = workHeight_;
    scaledSize(uncutW, uncutH);
    placement(uncutW, uncutH);
    if (drizzle_) drizzleSetup();
    margins();
    countChannelFrame();
    if (resample_) useNearestPointMap_ = false;   // resampling and a region of interest do without the map
    if (state_.ROIActive) regionOfInterest();
    clampToPicture();
    targets();
    outcome.Stacked = true;
    outcome.LuminanceFrame = colourStack_ && frameChannel_ == 3;
    bandRows();
    pointStepTable();
    return true;
}

void FrameStacker::stackAllRows() {
    if (pixels_ > 0) ParallelRows(bands_, settings_.Threads, [&](int band) { stackBandOf(band); }, pixels_);
}

void FrameStacker::conclude(StackFrameOutcome& outcome) {
    if (recordEvents_ && rejectPass_) takeEvents(events_, outcome);
    outcome.ImageWidth = workWidth_;
    outcome.ImageHeight = workHeight_;
}

void FrameStacker::takeFrame() {
    RegistrationTables& reg = data_.Tables;
    pointCount_ = std::clamp(reg.APCount, 1, APSlots - 1);
    frameIndex_ = state_.StackFrameIndex;
    frameRecord_ = frameIndex_ >= 0 && frameIndex_ < static_cast<int>(reg.FrameRecords.size())
                       ? &reg.FrameRecords[static_cast<size_t>(frameIndex_)]
                       : nullptr;
    const size_t slots = static_cast<size_t>(pointCount_ + 1);
    pointEnabled_.assign(slots, false);
    pointUsable_.assign(slots, false);
    pointShiftX_.assign(slots, 0.0f);
    pointShiftY_.assign(slots, 0.0f);
    if (pointCount_ > 1)
        for (size_t k = 1; k < slots; ++k)
            pointEnabled_[k] = k - 1 >= settings_.PointChecked.size() || settings_.PointChecked[k - 1];
}

void FrameStacker::takeOptions() {
    const bool monoSer = source_.SourceIsSER && !source_.DebayerFrames;
    readsPlane_ = source_.SourceIsFIT || monoSer;
    luminanceFromPlane_ = source_.SourceIsFIT || source_.SourceIsSER;
    // A TIFF frame of 8-bit samples is whole in its bitmap and stacks from it like any 8-bit frame.
    tiffWords_ = source_.SourceIsTIF && HasSixteenBitSamples(data_.FrameWords);
    readsWords_ = tiffWords_ || source_.Frame16Bit || source_.IsHiAVI;
    channelFrame_ = readsPlane_ || source_.FrameIsChannel;
    frameChannel_ = source_.FrameChannel;
    recordEvents_ = settings_.Recordsigma;
    sigmaFactor100_ = Round(settings_.Statisticspin * 100.0);
    lowPixelLimit_ = Round(settings_.Lowpixdetect);
    useNearestPointMap_ = settings_.FastStack;
    drizzleFactor_ = state_.DrizzleFactor;
    resampleFactor_ = state_.ResampleFactor > 0.0f ? state_.ResampleFactor : 1.0f;
    useDark_ = settings_.UseDarkframe;
    useFlat_ = settings_.UseFlatfield;
    drizzle_ = settings_.Drizzling;
    resample_ = settings_.Resampled && !drizzle_;
    sigmaStack_ = settings_.Statistical;
    rejectPass_ = sigmaStack_ && state_.SigmaSecondPass;
    statisticsPass_ = sigmaStack_ && !state_.SigmaSecondPass;
    colourStack_ = settings_.Colourstack || source_.FrameIsChannel;
}

// Each point's shift relative to point 1, less its mean over the run (Macorrect).
void FrameStacker::relativePointShifts() {
    if (!frameRecord_) return;
    const auto& blocks = frameRecord_->Blocks;
    for (int k = 1; k <= pointCount_; ++k) {
        const size_t i = static_cast<size_t>(k);
        pointShiftX_[i] = static_cast<float>(blocks[i].ShiftX - blocks[1].ShiftX);
        pointShiftY_[i] = static_cast<float>(blocks[i].ShiftY - blocks[1].ShiftY);
        if (settings_.Macorrect) {
            pointShiftX_[i] -= state_.APMeanShiftX[i - 1];
            pointShiftY_[i] -= state_.APMeanShiftY[i - 1];
        }
    }
}

// A point never aligned in this frame (weight <= 0) is not used.
bool FrameStacker::markUsablePoints() {
    if (!state_.MultiPointMode || !frameRecord_) return false;
    bool any = false;
    for (int k = 1; k <= pointCount_; ++k) {
        const size_t i = static_cast<size_t>(k);
        const TAPBlock& b = frameRecord_->Blocks[i];
        bool u = true;
        if (state_.MultiQuantityMode) u = b.Quality >= state_.APQualityThreshold[i];
        if (b.Difference > state_.APDifferenceCutoff[i] || b.Difference == DifferenceReset) u = false;
        if (settings_.NewIntensBalance && !(b.IntensityWeight > 0.0f)) u = false;
        pointUsable_[i] = u;
        any = any || u;
    }
    return any;
}

void FrameStacker::pixelRange() {
    frameShiftX_ = state_.FrameShiftX;
    frameShiftY_ = state_.FrameShiftY;
    const Bitmap24& frame = data_.Frame;
    yEnd_ = std::min(frame.height() - 1, workHeight_) - (frameShiftY_ >= 0 ? frameShiftY_ : 0);
    yStart_ = frameShiftY_ < 0 ? -frameShiftY_ : 0;
    xEnd_ = std::min(frame.width() - 1, workWidth_) - (frameShiftX_ >= 0 ? frameShiftX_ : 0);
    xStart_ = frameShiftX_ < 0 ? -frameShiftX_ : 0;
    cropX_ = cropY_ = 0;
}

// The resampled or drizzled working size; uncut: the size before the 6216 window.
void FrameStacker::scaledSize(int& uncutW, int& uncutH) {
    if (resample_) {
        resampleFrame();
        uncutW = static_cast<int>(Round(static_cast<double>(data_.FrameWidth) * resampleFactor_)) - 1;
        uncutH = static_cast<int>(Round(static_cast<double>(data_.FrameHeight) * resampleFactor_)) - 1;
    }
    if (drizzle_) {
        workWidth_ = static_cast<int>(Round(data_.FrameWidth * static_cast<double>(drizzleFactor_))) + 2;
        workHeight_ = static_cast<int>(Round(data_.FrameHeight * static_cast<double>(drizzleFactor_))) + 2;
        uncutW = workWidth_;
        uncutH = workHeight_;
    }
}

void FrameStacker::placement(int uncutW, int uncutH) {
    state_.StackOffsetX = state_.StackOffsetY = 0;
    if (!settings_.Expandstack) return;
    yStart_ = 1 - frameShiftY_;
    yEnd_ = uncutH - frameShiftY_ - 2;
    xStart_ = 1 - frameShiftX_;
    xEnd_ = uncutW - frameShiftX_ - 2;
    cropX_ = cropY_ = 0;
    state_.StackOffsetX = state_.StackShiftBounds.MaxX;
    state_.StackOffsetY = state_.StackShiftBounds.MaxY;
}

void FrameStacker::drizzleSetup() {
    if (settings_.Resampled) {
        frameShiftY_ = static_cast<int>(Trunc(frameShiftY_ / static_cast<double>(resampleFactor_)));
        frameShiftX_ = static_cast<int>(Trunc(frameShiftX_ / static_cast<double>(resampleFactor_)));
        state_.FrameShiftX = frameShiftX_;
        state_.FrameShiftY = frameShiftY_;
    }
    buildDrizzleTaps();
    workWidth_ = data_.FrameWidth;
    workHeight_ = data_.FrameHeight;
    xStart_ = yStart_ = 0;
    xEnd_ = data_.FrameWidth;
    yEnd_ = data_.FrameHeight;
}

void FrameStacker::margins() {
    if (settings_.Edgewidth > 0) {
        const int e = static_cast<int>(Round(settings_.Edgewidth));
        xStart_ += e, yStart_ += e, xEnd_ -= e, yEnd_ -= e;
    }
    if (source_.DebayerFrames) xStart_ += 2, yStart_ += 2, xEnd_ -= 2, yEnd_ -= 2;
}

void FrameStacker::countChannelFrame() {
    if (!source_.SourceIsFIT && !source_.SourceIsSER && !source_.FrameIsChannel) return;
    const int c = source_.SourceIsSER && !source_.SourceIsFIT && !source_.FrameIsChannel ? 1 : frameChannel_;
    if (c >= 0 && c <= 3) ++state_.ChannelFrameCounts[static_cast<size_t>(c)];
}

void FrameStacker::regionOfInterest() {
    xStart_ = state_.ROIRect.Left;
    xEnd_ = state_.ROIRect.Right;
    yStart_ = state_.ROIRect.Top;
    yEnd_ = state_.ROIRect.Bottom;
    state_.StackOffsetX = state_.StackOffsetY = 0;
    useNearestPointMap_ = false;
}

void FrameStacker::clampToPicture() {
    picture_ = resample_ ? &state_.Loaded_ResampledImage : &data_.Frame;
    if (picture_->width() - 1 < xEnd_ + cropX_ + frameShiftX_) xEnd_ = picture_->width() - cropX_ - frameShiftX_ - 1;
    if (picture_->height() - 1 < yEnd_ + cropY_ + frameShiftY_) yEnd_ = picture_->height() - cropY_ - frameShiftY_ - 1;
    // The source test follows the picture read (the resampled one may be wider than the 6216 window).
    lastSourceX_ = resample_ ? picture_->width() - 1 : std::min(workWidth_, picture_->width()) - 1;
    lastSourceY_ = resample_ ? picture_->height() - 1 : std::min(workHeight_, picture_->height()) - 1;

    const bool roi = state_.ROIActive;
    roiTargetY_ = roi ? (drizzle_ ? static_cast<int>(Round(yStart_ * static_cast<double>(drizzleFactor_))) : yStart_) : 0;
    roiTargetX_ = roi ? (drizzle_ ? static_cast<int>(Round(xStart_ * static_cast<double>(drizzleFactor_))) : xStart_) : 0;
    roiLookupY_ = roi ? yStart_ : 0;
    roiLookupX_ = roi ? xStart_ : 0;
}

// The target planes, the slice record and whether rows can be summed in one sweep.
void FrameStacker::targets() {
    auto& planes = data_.Stack.Planes;
    sums_ = {&planes[0], &planes[1], &planes[2]};
    targetWidth_ = data_.Stack.Weight.width();
    targetHeight_ = data_.Stack.Weight.height();
    for (const T2d_Varray* p : sums_) {
        targetWidth_ = std::min(targetWidth_, p->width());
        targetHeight_ = std::min(targetHeight_, p->height());
    }
    const int slice = state_.StackSliceIndex;
    recordSlice_ = state_.StackSliceMode && settings_.StackSliderMax > slice && slice >= 0 &&
                   slice < static_cast<int>(state_.StackSliceRecords.size());
    sliceCells_ = recordSlice_ ? state_.StackSliceRecords[static_cast<size_t>(slice)].data() : nullptr;

    const bool plainBytes = !usePoints_ && !recordSlice_ && !resample_ && !readsWords_ && !source_.SourceIsRAW &&
                            frameChannel_ != 3;
    rowSweep_ = plainBytes && !sigmaStack_ && !channelFrame_ && !luminanceFromPlane_;
    // The sigma passes read and write the statistics planes where the sums are: the sweep
    // takes them only when every plane has the sums' size, and leaves recorded events to the
    // pixel loop.
    bool planesAgree = true;
    for (const T2d_Varray* p : {sums_[0], sums_[1], sums_[2], &data_.Stack.Shifted[0], &data_.Stack.Shifted[1],
                                &data_.Stack.Shifted[2]})
        planesAgree = planesAgree && p->width() == targetWidth_ && p->height() == targetHeight_;
    planesAgree = planesAgree && data_.Stack.Weight.width() == targetWidth_ && data_.Stack.Weight.height() == targetHeight_;
    sweepPlane_ = !colourStack_ && luminanceFromPlane_;
    const bool bytes = colourStack_ ? !channelFrame_ : !luminanceFromPlane_;
    sweep_ = plainBytes && (sweepPlane_ || bytes) && (!sigmaStack_ || (planesAgree && !(rejectPass_ && recordEvents_)));
    stackOffsetX_ = state_.StackOffsetX;
    stackOffsetY_ = state_.StackOffsetY;
}

// The pixel loop's bands. Rows are shared out as bands of target rows: each band scans, in
// frame order, the source rows that can reach it and makes only the writes inside it, so
// every target sees the additions in the same order as one pass over the frame.
void FrameStacker::bandRows() {
    yStart_ = std::max(yStart_, -cropY_ - frameShiftY_);
    const int rows = yEnd_ >= yStart_ ? yEnd_ - yStart_ + 1 : 0;
    rowBy_.assign(static_cast<size_t>(rows), std::numeric_limits<int>::min());
    const bool interlace = settings_.interlaced && !source_.SourceIsFIT && !source_.SourceIsTIF;
    const int field = state_.InterlaceField;
    for (int y = yStart_; y <= yEnd_; ++y) {
        const int sy = y + cropY_ + frameShiftY_;
        if (sy < 0 || sy > lastSourceY_) continue;
        if (interlace) {
            const bool odd = (y & 1) != 0;
            switch (settings_.interlaceinterpolation) {
                case 0: if (odd != (field == 1)) continue; break;
                case 2: if (field != 1) continue; break;
                case 3: if (field != 0) continue; break;
                default: break;
            }
        }
        const int y0 = drizzle_ ? static_cast<int>(Round(y * static_cast<double>(drizzleFactor_))) : y;
        rowBy_[static_cast<size_t>(y - yStart_)] = y0 + stackOffsetY_ - roiTargetY_;
    }
    targetRowReach(targetReachLo_, targetReachHi_);
    int targetRows = targetHeight_;
    const StackAccumulators& stack = data_.Stack;
    for (const T2d_Varray* p : {&stack.Aux, &stack.Shifted[0], &stack.Shifted[1], &stack.Shifted[2]})
        targetRows = std::max(targetRows, p->height());
    if (recordSlice_) targetRows = std::max(targetRows, 1);
    targetRows_ = targetRows;
    bandHeight_ = 32 + 2 * (targetReachHi_ - targetReachLo_);
    bands_ = targetRows > 0 ? (targetRows + bandHeight_ - 1) / bandHeight_ : 0;
    // Events are found only by a rejection pass that records them.
    if (recordEvents_ && rejectPass_) events_.assign(static_cast<size_t>(rows), {});
    pixels_ = rows > 0 && xEnd_ >= xStart_ ? static_cast<long long>(rows) * (xEnd_ - xStart_ + 1) : 0;
}

// The events in frame order, into the event list and the outcome.
void FrameStacker::takeEvents(const std::vector<std::vector<EventCandidate>>& events, StackFrameOutcome& outcome) {
    bool first = true;
    int count = 0;
    double highest = 1.0;
    const std::string section = "Frame" + std::to_string(frameIndex_ + 1);
    TSigmaEventList* list = state_.EventIniFile ? &*state_.EventIniFile : nullptr;
    for (const auto& rowEvents : events)
        for (const EventCandidate& e : rowEvents) {
            if (!first) break;
            if (settings_.SingleEventDetect) first = false;
            ++count;
            if (list) {
                const std::string i = std::to_string(count);
                list->WriteInteger(section, "Events", count);
                list->WriteInteger(section, "X" + i, e.x);
                list->WriteInteger(section, "Y" + i, e.y);
                list->WriteInteger(section, "Pixval" + i, roundSafe(e.v));
                list->WriteInteger(section, "Hival" + i, roundSafe(e.hi));
                // Sigma divides by L + 0.001 and the ratio below by L + 0.01: both intended.
                list->WriteInteger(section, "Sigma" + i,
                                   roundSafe(static_cast<double>(sigmaFactor100_) * e.v /
                                             (static_cast<double>(lowPixelLimit_) + 0.001)));
            }
            const double ratio = static_cast<double>(sigmaFactor100_) * e.v / (static_cast<double>(lowPixelLimit_) + 0.01);
            if (ratio > highest) highest = ratio;
        }
    if (count == 0) return;
    outcome.Events = count;
    outcome.HiSigma = roundSafe(highest);
    if (list) list->WriteInteger(section, "HiSigma", outcome.HiSigma);
}

}  // namespace

TDrizzleTapSet DrizzleTapSet(float ux, float uy, float sigma) {
    TDrizzleTapSet taps{};
    const double spread = 2.0 * std::numbers::pi * static_cast<double>(sigma) * sigma;
    // The centre tap at the nearest stack pixel to the sub-pixel offset (two stack pixels per
    // frame pixel): cutting toward zero would leave positive offsets unmoved and move every
    // negative one by a whole stack pixel.
    const int baseX = static_cast<int>(Round(ux * 2.0 + 3.0)), baseY = static_cast<int>(Round(uy * 2.0 + 3.0));
    double sum = 0;
    int n = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j, ++n) {
            TDrizzleTap& t = taps[static_cast<size_t>(n)];
            t.Weight = spread > 0 ? static_cast<float>(std::exp(-(i * i + j * j) / spread) / spread) : 0.0f;
            if (!std::isfinite(t.Weight)) t.Weight = 0.0f;
            t.OffsetX = baseX + i;
            t.OffsetY = baseY + j;
            sum += t.Weight;
        }
    if (sum == 0) {
        // No spread at all: everything on the centre tap.
        taps[4].Weight = 1.0f;
        sum = 1.0;
    }
    for (TDrizzleTap& t : taps) t.Weight = static_cast<float>(t.Weight * 4.0 / sum);
    return taps;
}

StackFrameSettings ReadStackFrameSettings(const controls::Ui& ui) {
    const controls::StackControls& c = ui.stack;
    StackFrameSettings s;
    s.Derotate = c.Derotate.Checked();
    s.Morph = c.Morph.Checked();
    s.FastStack = c.FastStack.Checked();
    s.Seams = c.Seams.Checked();
    s.SeamWidths = static_cast<int>(Round(c.SeamWidths.Value()));
    s.NewIntensBalance = c.NewIntensBalance.Checked();
    s.Macorrect = c.Macorrect.Checked();
    s.UseDarkframe = ui.settings.UseDarkframe.Checked();
    s.UseFlatfield = ui.settings.UseFlatfield.Checked();
    s.DarkframeAdjust = static_cast<float>(c.DarkframeAdjust.Value());
    s.Stackfilterset = c.Stackfilterset.Checked();
    s.Drizzling = c.Drizzling.Checked();
    s.Pixfrac = static_cast<float>(c.Pixfrac.Value());
    s.Resampled = c.Resampled.Checked();
    s.ResampleMethod = std::max(0, c.ResampleMethod.ItemIndex());
    s.Statistical = c.Statistical.Checked();
    s.Statisticspin = c.Statisticspin.Value();
    s.Lowpixdetect = c.Lowpixdetect.Value();
    s.Recordsigma = c.Recordsigma.Checked();
    s.SingleEventDetect = c.SingleEventDetect.Checked();
    s.INCLEXCLbox = c.INCLEXCLbox.ItemIndex();
    s.Expandstack = c.Expandstack.Checked();
    s.interlaced = ui.settings.interlaced.Checked();
    s.interlaceinterpolation = std::max(0, c.interlaceinterpolation.ItemIndex());
    s.Colourstack = ui.source.Colourstack.Checked();
    s.Edgewidth = c.Edgewidth.Value();
    s.ShowStacking = c.ShowStacking.Checked();
    s.PointChecked = c.Alignmentpointlist.CheckedList();
    s.StackSliderMax = c.StackSlider.Max();
    return s;
}

StackFrameSource StackFrameSourceOf(const Workspace& ws) {
    StackFrameSource s;
    s.SourceIsFIT = ws.src.SourceIsFIT;
    s.SourceIsTIF = ws.src.SourceIsTIF;
    s.SourceIsSER = ws.src.GreySerFrames();
    s.SourceIsRAW = ws.src.SourceIsRAW;
    s.Frame16Bit = ws.src.Frame16Bit;
    s.IsHiAVI = ws.stack.SourceDetails.IsHiAVI;
    s.DebayerFrames = ws.stack.SourceDetails.DebayerFrames;
    s.FrameChannel = ws.src.FrameChannel < 0 ? 1 : ws.src.FrameChannel;
    s.FrameIsChannel = ws.src.FrameIsChannel;
    s.LRGBWeights = ws.stack.SourceDetails.LRGBWeights;
    return s;
}

StackFrameBuffers StackFrameBuffersOf(Workspace& ws) {
    return {.Frame = ws.Loaded_Image.Picture,
            .FrameWords = ws.LoadedFrame48,
            .FramePlane = ws.MonoFramePlane,
            .DarkPlanes = ws.DarkPlanes,
            .FlatGainPlanes = ws.FlatGainPlanes,
            .Stack = StackAccumulatorsOf(ws),
            .Tables = ws.reg,
            .State = ws.stack,
            .FrameWidth = ws.src.FrameWidth,
            .FrameHeight = ws.src.FrameHeight,
            .StackWidth = ws.Stack_Image.Picture.width(),
            .StackHeight = ws.Stack_Image.Picture.height()};
}

StackFrameOutcome StackFrameWith(const StackFrameBuffers& buffers, const StackFrameSettings& settings,
                                 const StackFrameSource& source) {
    FrameStacker stacker(buffers, settings, source);
    return stacker.run();
}

StackFrameOutcome StackLoadedFrame(Workspace& ws, const StackFrameSettings& settings, const StackFrameSource& source) {
    StackFrameOutcome outcome = StackFrameWith(StackFrameBuffersOf(ws), settings, source);
    ws.src.ImageWidth = outcome.ImageWidth;
    ws.src.ImageHeight = outcome.ImageHeight;
    Bitmap24& view = ws.Stack_Image.Picture;
    if (outcome.Morphed) {
        view = std::move(outcome.Warped);
        ws.Stack_Image.PictureChanged();
        ws.Loaded_Image.PictureChanged();
    }
    if (settings.ShowStacking && outcome.Stacked) {
        const Bitmap24& frame = ws.Loaded_Image.Picture;
        const StackState& st = ws.stack;
        if (st.ROIActive)
            copyPixels(frame, st.ROIRect.Left, st.ROIRect.Top, view, 0, 0, st.ROIRect.Right - st.ROIRect.Left + 1,
                       st.ROIRect.Bottom - st.ROIRect.Top + 1);
        else
            CopyBitmap(frame, view);
        ws.Stack_Image.PictureChanged();
    }
    return outcome;
}

namespace {

// What the stacking step shows of a frame's outcome.
void showOutcome(Workspace& ws, const StackFrameSettings& settings, const StackFrameOutcome& outcome, int frame) {
    if (outcome.LuminanceFrame) {
        ws.ui.stack.LumiChannelUse.SetEnabled(true);
        ws.ui.stack.LumiChannelUse.SetChecked(true);
    }
    if (settings.Recordsigma && outcome.Events > 0)
        ws.ui.stack.Sigmalist.Add("Frame" + std::to_string(frame + 1) + " Events " + std::to_string(outcome.Events));
}

// Threads for the shared row bands of several frames (threads > 0: as asked). The bands stay
// in the cache from frame to frame, so a few threads take all they give; more would only spin
// at the region's end, on cores the read-ahead needs.
int groupThreads(int threads, long long work) {
    if (threads > 0) return threads;
#ifdef _OPENMP
    constexpr long long MostThreads = 4;
    return static_cast<int>(std::clamp(std::min(work >> 17, MostThreads), 1LL, static_cast<long long>(omp_get_max_threads())));
#else
    (void)work;
    return 1;
#endif
}

}  // namespace

void StackFrame(Workspace& ws) {
    const StackFrameSettings settings = ReadStackFrameSettings(ws.ui);
    const StackFrameOutcome outcome = StackLoadedFrame(ws, settings, StackFrameSourceOf(ws));
    showOutcome(ws, settings, outcome, ws.stack.StackFrameIndex);
}

bool StacksDecodedFrames(const StackFrameSettings& settings) {
    return !settings.Morph && !settings.ShowStacking && !settings.Derotate;
}

void StackFrames(Workspace& ws, std::span<FrameToStack> frames) {
    const StackFrameSettings settings = ReadStackFrameSettings(ws.ui);
    const StackFrameSource source = StackFrameSourceOf(ws);
    const bool decoded = std::any_of(frames.begin(), frames.end(), [](const FrameToStack& f) { return f.Frame; });
    if (decoded && !StacksDecodedFrames(settings))
        throw std::logic_error("frames decoded apart from the workspace cannot be stacked with these options");
    StackState& st = ws.stack;
    // A stacker keeps references to its buffers: neither moves.
    std::deque<StackFrameBuffers> buffers;
    std::deque<FrameStacker> stackers;
    std::vector<StackFrameOutcome> outcomes(frames.size());
    // Prepared sweeping frames whose rows are still to be done, with their outcome's place.
    std::vector<std::pair<FrameStacker*, size_t>> group;
    auto conclude = [&](FrameStacker& s, size_t k) {
        s.conclude(outcomes[k]);
        s.restorePointShifts();
        ws.src.ImageWidth = outcomes[k].ImageWidth;
        ws.src.ImageHeight = outcomes[k].ImageHeight;
        showOutcome(ws, settings, outcomes[k], frames[k].Index);
    };
    auto flush = [&] {
        if (group.empty()) return;
        FrameStacker& first = *group.front().first;
        const int height = first.bandHeight();
        ParallelRows(first.bands(), groupThreads(settings.Threads, first.pixels() * static_cast<long long>(group.size())),
                     [&](int band) {
                         for (auto& [s, k] : group) s->stackBandOf(band, height);
                     });
        for (auto& [s, k] : group) conclude(*s, k);
        group.clear();
    };
    try {
        for (size_t k = 0; k < frames.size(); ++k) {
            const FrameToStack& f = frames[k];
            st.StackFrameIndex = f.Index;
            st.FrameShiftX = f.ShiftX;
            st.FrameShiftY = f.ShiftY;
            st.StackSliceIndex = f.SliceIndex;
            if (f.Frame) {
                DecodedFrame& d = *f.Frame;
                const StackFrameBuffers own = StackFrameBuffersOf(ws);
                buffers.push_back({.Frame = d.Picture, .FrameWords = d.Deep, .FramePlane = d.Mono,
                                   .DarkPlanes = own.DarkPlanes, .FlatGainPlanes = own.FlatGainPlanes,
                                   .Stack = own.Stack, .Tables = own.Tables, .State = own.State,
                                   .FrameWidth = own.FrameWidth, .FrameHeight = own.FrameHeight,
                                   .StackWidth = own.StackWidth, .StackHeight = own.StackHeight});
            } else {
                buffers.push_back(StackFrameBuffersOf(ws));
            }
            FrameStacker& s = stackers.emplace_back(buffers.back(), settings, source);
            const bool rows = s.prepare(outcomes[k]);
            if (rows && s.sweeps()) {
                // A sweeping frame joins the group when it covers the group's target rows; it
                // then takes the group's bands (the points' reach sets each frame's own height).
                if (!group.empty() && group.front().first->targetRows() != s.targetRows()) flush();
                group.emplace_back(&s, k);
                continue;
            }
            flush();
            if (rows) s.stackAllRows();
            conclude(s, k);
        }
        flush();
    } catch (...) {
        for (FrameStacker& s : stackers) s.restorePointShifts();
        throw;
    }
}

}  // namespace orbelune
