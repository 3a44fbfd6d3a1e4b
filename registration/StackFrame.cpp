#include "registration/StackFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "model/form/ControlAccess.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/ParallelRows.h"
#include "registration/resample.h"

namespace orbelune {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr float Inv255 = 1.0f / 255.0f;
constexpr float DarkScale8 = 0.0078125f;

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
};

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

inline long long roundSafe(double v) {
    if (!std::isfinite(v)) return 0;
    return Round(std::clamp(v, -9.0e18, 9.0e18));
}

class FrameStacker {
public:
    FrameStacker(Workspace& ws, const StackFrameSettings& s, const StackFrameSource& src)
        : ws_(ws), st_(ws.stack), s_(s), src_(src) {}

    StackFrameOutcome run();

private:
    void derotatePointShifts();
    void restorePointShifts();
    bool morphFrame();
    void resampleFrame();
    void buildDrizzleTaps();
    void showStacking();
    void targetRowReach(int& lo, int& hi) const;
    void stackBand(int b0, int b1, const std::vector<int>& rowBy, std::vector<std::vector<EventCandidate>>& events);
    template <bool Drizzle, bool Points>
    void stackBandWith(int b0, int b1, const std::vector<int>& rowBy, std::vector<std::vector<EventCandidate>>& events);
    template <bool Drizzle>
    bool plainRow(const PixelPlace& row, int x0, int x1, int b0, int b1);
    template <bool Drizzle, bool Points>
    void stackPixel(const PixelPlace& p, int b0, int b1, std::vector<EventCandidate>& events);

    bool colourValue(int c, const PixelPlace& p, float& v) const;
    bool luminanceValue(const PixelPlace& p, float& v) const;
    bool monoSample(const PixelPlace& p, float& v) const {
        const T2d_Varray& m = ws_.MonoFramePlane;
        if (!inside(m, p.qx, p.qy)) return false;
        v = m(p.qx, p.qy);
        return true;
    }
    bool word(int c, const PixelPlace& p, float& v) const {
        const TTIFFBitMap& f = ws_.LoadedFrame48;
        if (p.qx < 0 || p.qy < 0 || p.qx >= f.Width() || p.qy >= f.Height()) return false;
        v = f.Word(p.qx, p.qy, c);
        return true;
    }
    void correct(int c, const PixelPlace& p, float& v) const {
        if (useDark_) {
            const T2d_Varray& d = ws_.DarkPlanes[static_cast<size_t>(c)];
            if (inside(d, p.qx, p.qy)) v = v - s_.DarkframeAdjust * d(p.qx, p.qy) * DarkScale8;
        }
        if (useFlat_) {
            const T2d_Varray& g = ws_.FlatGainPlanes[static_cast<size_t>(c)];
            if (inside(g, p.qx, p.qy)) v = v * g(p.qx, p.qy);
        }
    }
    PixelShift pointStep(const PixelPlace& p) const;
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
        return byteOf(src_.SourceIsRAW ? static_cast<double>(v) * Inv255 : static_cast<double>(v));
    }
    uint8_t luminanceSliceByte(float v, const PixelPlace& p) const;

    Workspace& ws_;
    StackState& st_;
    const StackFrameSettings& s_;
    const StackFrameSource& src_;

    TFrameRecord* rec_ = nullptr;
    int apCount_ = 1;
    std::vector<TAPBlock> savedBlocks_;
    bool restoreShifts_ = false;

    std::vector<bool> enabled_, usable_;
    std::vector<float> relX_, relY_;

    int dX_ = 0, dY_ = 0, cropX_ = 0, cropY_ = 0;
    int xStart_ = 0, xEnd_ = 0, yStart_ = 0, yEnd_ = 0;
    int imageW_ = 0, imageH_ = 0;
    bool drizzle_ = false, resample_ = false, sigma_ = false, sigmaTest_ = false, firstPass_ = false;
    bool record_ = false, colour_ = false, pointStep_ = false, fastStack_ = true, morphed_ = false;
    bool useDark_ = false, useFlat_ = false;
    bool planeSource_ = false, lumPlaneSource_ = false, words_ = false, channelFrame_ = false;
    int frameChannel_ = 1;
    float df_ = 2.0f, rf_ = 1.0f;
    int offBx_ = 0, offBy_ = 0, offLx_ = 0, offLy_ = 0;
    const Bitmap24* B_ = nullptr;
    int srcLimitX_ = 0, srcLimitY_ = 0;

    std::array<T2d_Varray*, 3> planes_{};
    int dsW_ = 0, dsH_ = 0;
    int reachLo_ = 0, reachHi_ = 0, targetRows_ = 0;

    bool plainRows_ = false;   // single box, 8-bit bytes, nothing but the sums: rows done in one sweep
    long long L_ = 100, S100_ = 200;
    bool slices_ = false;
    uint8_t* slice_ = nullptr;
};

void FrameStacker::derotatePointShifts() {
    savedBlocks_.assign(rec_->Blocks.begin(), rec_->Blocks.begin() + apCount_ + 1);
    restoreShifts_ = true;
    const double a = static_cast<double>(rec_->DerotationAngle) * Pi / 180.0;
    const double sa = std::sin(a), ca = std::cos(a);
    const TAPBlock& b1 = rec_->Blocks[1];
    const APPoint& p1 = ws_.reg.APPositions[1];
    const double cx = b1.ShiftX + p1.X, cy = b1.ShiftY + p1.Y;
    for (int k = 2; k <= apCount_; ++k) {
        TAPBlock& b = rec_->Blocks[static_cast<size_t>(k)];
        const APPoint& pk = ws_.reg.APPositions[static_cast<size_t>(k)];
        const double dx = b.ShiftX + pk.X - cx, dy = b.ShiftY + pk.Y - cy;
        const float xr = static_cast<float>(cx + dx * ca - dy * sa);
        const float yr = static_cast<float>(dy * ca + cy + dx * sa);
        b.ShiftX = static_cast<int32_t>(Trunc(xr)) - pk.X;
        b.ShiftY = static_cast<int32_t>(Trunc(yr)) - pk.Y;
    }
}

void FrameStacker::restorePointShifts() {
    if (!restoreShifts_) return;
    for (int k = 1; k <= apCount_; ++k) {
        rec_->Blocks[static_cast<size_t>(k)].ShiftX = savedBlocks_[static_cast<size_t>(k)].ShiftX;
        rec_->Blocks[static_cast<size_t>(k)].ShiftY = savedBlocks_[static_cast<size_t>(k)].ShiftY;
    }
    restoreShifts_ = false;
}

bool FrameStacker::morphFrame() {
    if (!st_.WarpBitmapHook || !rec_) return false;
    const auto& pos = ws_.reg.APPositions;
    auto shifted = [&](int k) {
        const TAPBlock& b = rec_->Blocks[static_cast<size_t>(k)];
        return APPoint{pos[static_cast<size_t>(k)].X + b.ShiftX, pos[static_cast<size_t>(k)].Y + b.ShiftY};
    };
    st_.WarpRefLines.assign(static_cast<size_t>(apCount_), {});
    st_.WarpFrameLines.assign(static_cast<size_t>(apCount_), {});
    for (int j = 0; j < apCount_; ++j) {
        const int k = j + 1, next = j == apCount_ - 1 ? 1 : k + 1;
        const APPoint a = pos[static_cast<size_t>(k)], b = pos[static_cast<size_t>(next)];
        const APPoint fa = shifted(k), fb = shifted(next);
        st_.WarpRefLines[static_cast<size_t>(j)] = {a.X, a.Y, b.X, b.Y};
        st_.WarpFrameLines[static_cast<size_t>(j)] = {fa.X, fa.Y, fb.X, fb.Y};
    }
    st_.WarpLineCount = apCount_ - 1;
    st_.WarpNearestPoints = st_.WarpLineCount > 2;
    Bitmap24& view = ws_.Stack_Image.Picture;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) view.setPixel(x, y, 0, 0, 255);
    st_.WarpBitmapHook(st_.WarpLineCount, ws_.Loaded_Image.Picture, view);
    ws_.Stack_Image.PictureChanged();
    CopyBitmap(view, ws_.Loaded_Image.Picture);
    ws_.Loaded_Image.PictureChanged();
    st_.FrameShiftX = st_.FrameShiftY = 0;
    return true;
}

void FrameStacker::resampleFrame() {
    const SourceState& ss = ws_.src;
    imageW_ = ClampDimension(ss.FrameWidth);
    imageH_ = ClampDimension(ss.FrameHeight);
    const int filter = std::clamp(s_.ResampleMethod + 3, 3, 6);
    Bitmap24& loaded = ws_.Loaded_Image.Picture;

    if (!src_.SourceIsFIT && !src_.SourceIsTIF) {
        static constexpr int byteOfChannel[3] = {2, 1, 0};
        for (int c = 0; c < 3 && useDark_; ++c) {
            const T2d_Varray& d = ws_.DarkPlanes[static_cast<size_t>(c)];
            const int w = std::min(d.width(), loaded.width()), h = std::min(d.height(), loaded.height());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t& b = loaded.pixel(x, y)[byteOfChannel[c]];
                    b = byteOf(static_cast<double>(b) - static_cast<double>(d(x, y)) * DarkScale8);
                }
        }
        for (int c = 0; c < 3 && useFlat_; ++c) {
            const T2d_Varray& g = ws_.FlatGainPlanes[static_cast<size_t>(c)];
            const int w = std::min(g.width(), loaded.width()), h = std::min(g.height(), loaded.height());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t& b = loaded.pixel(x, y)[byteOfChannel[c]];
                    b = byteOf(static_cast<double>(b) * g(x, y));
                }
        }
    }

    imageW_ = static_cast<int>(Round(static_cast<double>(ss.FrameWidth) * rf_)) - 1;
    imageH_ = static_cast<int>(Round(static_cast<double>(ss.FrameHeight) * rf_)) - 1;
    xStart_ = yStart_ = 0;
    xEnd_ = imageW_ - 1;
    yEnd_ = imageH_ - 1;
    auto cut = [&](int& size, int& crop, int& end, int centre) {
        if (size <= MaxImageDimension) return;
        const double c = static_cast<double>(centre) * rf_;
        crop = static_cast<int>(Round(c)) - 3108;
        if (crop < 0) crop = 0;
        if (size < c + 3108) crop = static_cast<int>(Round(c - 3108));
        if (crop + MaxImageDimension > size) crop = size - MaxImageDimension;
        if (crop < 0) crop = 0;
        size = MaxImageDimension;
        end = MaxImageDimension;
    };
    cut(imageW_, cropX_, xEnd_, st_.StackCentreX);
    cut(imageH_, cropY_, yEnd_, st_.StackCentreY);

    const double rf = rf_;
    const int w0 = static_cast<int>(Round(imageW_ / rf)), h0 = static_cast<int>(Round(imageH_ / rf));
    const int left = static_cast<int>(Round((cropX_ + dX_) / rf)), top = static_cast<int>(Round((cropY_ + dY_) / rf));
    Bitmap24& image4 = st_.Image4;
    image4.setSize(std::max(w0, 0), std::max(h0, 0));
    for (int y = 0; y < image4.height(); ++y) {
        const int ly = y + top;
        if (ly < 0 || ly >= loaded.height()) continue;
        for (int x = 0; x < image4.width(); ++x) {
            const int lx = x + left;
            if (lx < 0 || lx >= loaded.width()) continue;
            const uint8_t* from = loaded.pixel(lx, ly);
            uint8_t* to = image4.pixel(x, y);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    Bitmap24& image5 = st_.Image5;
    image5.setSize(std::max(imageW_, 0), std::max(imageH_, 0));
    Stretch(image4, image5, ResampleFilters[static_cast<size_t>(filter)].Filter,
            ResampleFilters[static_cast<size_t>(filter)].Width, s_.Threads);

    Bitmap24& resampled = st_.Loaded_ResampledImage;
    if (resampled.empty())
        resampled.setSize(std::max(0, static_cast<int>(Round(ss.FrameWidth * static_cast<double>(rf_))) - 1),
                          std::max(0, static_cast<int>(Round(ss.FrameHeight * static_cast<double>(rf_))) - 1));
    const int ox = cropX_ + dX_, oy = cropY_ + dY_;
    for (int y = 0; y < image5.height(); ++y) {
        const int ry = y + oy;
        if (ry < 0 || ry >= resampled.height()) continue;
        for (int x = 0; x < image5.width(); ++x) {
            const int rx = x + ox;
            if (rx < 0 || rx >= resampled.width()) continue;
            const uint8_t* from = image5.pixel(x, y);
            uint8_t* to = resampled.pixel(rx, ry);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

void FrameStacker::buildDrizzleTaps() {
    const float pixfrac = static_cast<float>(s_.Pixfrac * 0.01);
    const float sigma = pixfrac * df_ * 0.5f;
    st_.DrizzleTaps.assign(static_cast<size_t>(apCount_ + 1), {});
    for (int k = 0; k <= apCount_; ++k) {
        float ux = 0, uy = 0;
        if (rec_) {
            const TAPBlock& b = rec_->Blocks[static_cast<size_t>(apCount_ == 1 ? 0 : k)];
            ux = b.SubX;
            uy = b.SubY;
        }
        st_.SubPixelShiftX = ux;
        st_.SubPixelShiftY = uy;
        st_.DrizzleTaps[static_cast<size_t>(k)] = DrizzleTapSet(ux, uy, sigma);
    }
}

void FrameStacker::showStacking() {
    const Bitmap24& loaded = ws_.Loaded_Image.Picture;
    Bitmap24& view = ws_.Stack_Image.Picture;
    if (st_.ROIActive) {
        for (int y = yStart_; y <= yEnd_; ++y) {
            const int vy = y - yStart_;
            if (y < 0 || y >= loaded.height() || vy >= view.height()) continue;
            for (int x = xStart_; x <= xEnd_; ++x) {
                const int vx = x - xStart_;
                if (x < 0 || x >= loaded.width() || vx >= view.width()) continue;
                const uint8_t* from = loaded.pixel(x, y);
                view.setPixel(vx, vy, from[2], from[1], from[0]);
            }
        }
    } else {
        CopyBitmap(loaded, view);
    }
    ws_.Stack_Image.PictureChanged();
}

bool FrameStacker::colourValue(int c, const PixelPlace& p, float& v) const {
    if (planeSource_) {
        if (!monoSample(p, v)) return false;
    } else if (src_.SourceIsRAW) {
        if (!word(c, p, v)) return false;
    } else if (words_) {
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
    const auto& w = src_.LRGBWeights;
    if (lumPlaneSource_) {
        if (!monoSample(p, v)) return false;
    } else if (words_ || src_.SourceIsRAW) {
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
    if (lumPlaneSource_) return byteOf(static_cast<double>(v) * Inv255);
    if (words_ || src_.SourceIsRAW) {
        float g;
        return word(1, p, g) ? static_cast<uint8_t>(static_cast<uint16_t>(g) >> 8) : 0;
    }
    return p.b[1];
}

PixelShift FrameStacker::pointStep(const PixelPlace& p) const {
    PixelShift r;
    if (!pointStep_) return r;
    int n = 0, s = 0;
    if (fastStack_) {
        const Bitmap24& map = st_.MultiStackimage;
        const int mx = p.x + st_.StackOffsetX, my = p.y + st_.StackOffsetY;
        if (mx >= 0 && my >= 0 && mx < map.width() && my < map.height()) {
            const uint8_t* m = map.pixel(mx, my);
            n = m[2];
            s = m[1];
        }
    } else {
        const auto& pos = ws_.reg.APPositions;
        float best = 1e7f;
        auto distance = [&](int k) {
            const TAPBlock& b = rec_->Blocks[static_cast<size_t>(k)];
            const float dx = static_cast<float>(p.x + dX_ - b.ShiftX - pos[static_cast<size_t>(k)].X);
            const float dy = static_cast<float>(p.y + dY_ - b.ShiftY - pos[static_cast<size_t>(k)].Y);
            return dx * dx + dy * dy;
        };
        for (int k = 1; k <= apCount_; ++k) {
            if (!enabled_[static_cast<size_t>(k)]) continue;
            const float q = distance(k);
            if (q <= best) {
                best = q;
                n = k;
            }
        }
        best = 1e7f;
        for (int k = 1; k <= apCount_; ++k) {
            if (k == n || !enabled_[static_cast<size_t>(k)]) continue;
            const float q = distance(k);
            if (q <= best) {
                best = q;
                s = k;
            }
        }
    }
    r.usable = n >= 1 && n <= apCount_ && usable_[static_cast<size_t>(n)];
    if (!r.usable) return r;
    const bool sValid = s >= 1 && s <= apCount_;
    const bool sUsable = sValid && usable_[static_cast<size_t>(s)];
    if (drizzle_) r.taps = &st_.DrizzleTaps[static_cast<size_t>(n)];
    const int px = drizzle_ ? p.lx : p.bx, py = drizzle_ ? p.ly : p.by;
    if (s_.Seams && sValid && n != s) {
        const APPoint pn = ws_.reg.APPositions[static_cast<size_t>(n)], ps = ws_.reg.APPositions[static_cast<size_t>(s)];
        const double mx = (pn.X + ps.X) * 0.5 + st_.StackShiftBounds.MaxX + dX_;
        const double my = (pn.Y + ps.Y) * 0.5 + st_.StackShiftBounds.MaxY + dY_;
        const double m = pn.Y == ps.Y ? 1e7 : static_cast<double>(pn.X - ps.X) / (pn.Y - ps.Y);
        const double ex = px + dX_ - static_cast<double>(relX_[static_cast<size_t>(s)]);
        const double ey = py + dY_ - static_cast<double>(relY_[static_cast<size_t>(s)]);
        const float d = static_cast<float>(std::fabs(m * (ex - mx) + (ey - my)) *
                                           FastInvSqrt(static_cast<float>(m * m + 1.0)));
        const float F = static_cast<float>(std::max(1, s_.SeamWidths));
        r.f = 1.0f - d / F;
        r.feather = d >= 0.0f && d <= F;
    }
    if (s_.NewIntensBalance) {
        r.w = st_.APIntensityWeights[static_cast<size_t>(n - 1)] * rec_->Blocks[static_cast<size_t>(n)].IntensityWeight;
        if (r.feather && sUsable)
            r.w = 0.5f * r.w +
                  0.5f * st_.APIntensityWeights[static_cast<size_t>(s - 1)] * rec_->Blocks[static_cast<size_t>(s)].IntensityWeight;
    } else {
        r.w = 1.0f;
    }
    r.sx = -relX_[static_cast<size_t>(n)];
    r.sy = -relY_[static_cast<size_t>(n)];
    if (sUsable) {
        r.fx = static_cast<int32_t>(Round(-relX_[static_cast<size_t>(s)]));
        r.fy = static_cast<int32_t>(Round(-relY_[static_cast<size_t>(s)]));
    } else {
        r.fx = static_cast<int32_t>(Round(r.sx));
        r.fy = static_cast<int32_t>(Round(r.sy));
    }
    return r;
}

bool FrameStacker::sigmaTest(float v, const PixelPlace& p, bool own, std::vector<EventCandidate>& events) const {
    if (!sigmaTest_) return true;
    const T2d_Varray& lo = ws_.ShiftedPlanes[0];
    const T2d_Varray& hi = ws_.ShiftedPlanes[1];
    if (!inside(lo, p.bx, p.by) || !inside(hi, p.bx, p.by)) return true;
    float l = lo(p.bx, p.by), h = hi(p.bx, p.by);
    if (l == h) {
        l -= 1.0f;
        h += 1.0f;
    }
    if (record_ && own && v >= h && static_cast<double>(v) > static_cast<double>(L_)) {
        const TEventBox& box = st_.EventBox;
        bool in = p.bx > box.Left && p.bx < box.Right && p.by > box.Top && p.by < box.Bottom;
        if (s_.INCLEXCLbox == 1) in = !in;
        if (in) events.push_back({p.bx, p.by, v, h});
    }
    return l < v && v < h;
}

// Without points the pixel's shift is 0 and its target the base target itself.
template <bool Drizzle, bool Points>
inline void FrameStacker::add(T2d_Varray& plane, bool withWeight, float v, const PixelShift& ps, const PixelPlace& p,
                              int b0, int b1) const {
    T2d_Varray& weight = ws_.StackWeightPlane;
    auto put = [&](int tx, int ty, float value, float wv) {
        if (tx < 0 || ty < b0 || ty > b1 || tx >= dsW_ || ty >= dsH_) return;
        plane(tx, ty) += value;
        if (withWeight) weight(tx, ty) += wv;
    };
    if constexpr (!Drizzle) {
        const int tx = Points ? static_cast<int>(Round(p.bx + static_cast<double>(ps.sx))) : p.bx;
        const int ty = Points ? static_cast<int>(Round(p.by + static_cast<double>(ps.sy))) : p.by;
        put(tx, ty, v * ps.w, 1.0f);
        if (Points && ps.feather) put(p.bx + ps.fx, p.by + ps.fy, v * ps.f * ps.w, ps.f);
        return;
    }
    const TDrizzleTapSet& taps = ps.taps ? *ps.taps : st_.DrizzleTaps[0];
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
    const int tx = Points ? static_cast<int>(Round(p.bx + static_cast<double>(ps.sx))) : p.bx;
    const int ty = Points ? static_cast<int>(Round(p.by + static_cast<double>(ps.sy))) : p.by;
    if (tx < 0 || ty < b0 || ty > b1 || tx >= plane.width() || ty >= plane.height()) return;
    plane(tx, ty) += v;
}

void FrameStacker::welford(float v, float weightBefore, float w, const PixelPlace& p) const {
    T2d_Varray& mean = ws_.ShiftedPlanes[0];
    T2d_Varray& max = ws_.ShiftedPlanes[1];
    T2d_Varray& sq = ws_.ShiftedPlanes[2];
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
    if (!slices_ || drizzle_) return;
    const int tx = Points ? static_cast<int>(Round(p.bx + static_cast<double>(ps.sx))) : p.bx;
    const int ty = Points ? static_cast<int>(Round(p.by + static_cast<double>(ps.sy))) : p.by;
    // Slice cells need not lie on the planes: rows above or below them belong to the edge bands.
    const int owner = std::clamp(ty, 0, std::max(targetRows_ - 1, 0));
    if (owner < b0 || owner > b1) return;
    const int ix = tx - st_.AlignCentreX, iy = ty - st_.AlignCentreY;
    if (ix <= -64 || ix >= 64 || iy <= -64 || iy >= 64) return;
    slice_[(ix + 63) * 128 + (iy + 63)] = byte;
}

template <bool Drizzle, bool Points>
inline void FrameStacker::stackPixel(const PixelPlace& p, int b0, int b1, std::vector<EventCandidate>& events) {
    const bool ownBase = p.by >= b0 && p.by <= b1;
    T2d_Varray& weight = ws_.StackWeightPlane;
    auto weightBefore = [&]() {
        return firstPass_ && ownBase && inside(weight, p.bx, p.by) ? weight(p.bx, p.by) : 0.0f;
    };
    if (!colour_) {
        float v;
        if (!luminanceValue(p, v)) return;
        const bool passes = sigmaTest(v, p, ownBase, events);
        const PixelShift ps = Points ? pointStep(p) : PixelShift{};
        if (!ps.usable || !passes) return;
        const float before = weightBefore();
        add<Drizzle, Points>(*planes_[1], true, v, ps, p, b0, b1);
        slice<Points>(luminanceSliceByte(v, p), ps, p, b0, b1);
        if (firstPass_ && ownBase) welford(v, before, ps.w, p);
        return;
    }

    float g = 0;
    const bool hasGreen = (!planeSource_ || frameChannel_ == 1) && colourValue(1, p, g);
    const bool passes = hasGreen ? sigmaTest(g, p, ownBase, events) : true;
    const PixelShift ps = Points ? pointStep(p) : PixelShift{};
    if (!ps.usable) return;
    if (hasGreen && passes && (!channelFrame_ || frameChannel_ == 1)) {
        const float before = weightBefore();
        add<Drizzle, Points>(*planes_[1], true, g, ps, p, b0, b1);
        slice<Points>(colourSliceByte(g), ps, p, b0, b1);
        if (firstPass_ && ownBase) welford(g, before, ps.w, p);
    }
    const bool redBlue = channelFrame_ ? true : passes && !firstPass_;
    for (int c : {0, 2}) {
        if (!redBlue || (channelFrame_ && frameChannel_ != c)) continue;
        float v;
        if (colourValue(c, p, v)) add<Drizzle, Points>(*planes_[static_cast<size_t>(c)], false, v, ps, p, b0, b1);
    }
    if (frameChannel_ == 3) {
        float v;
        bool ok;
        if (src_.SourceIsFIT) ok = monoSample(p, v);
        else ok = colourValue(2, p, v);
        if (ok) addPlain<Drizzle, Points>(ws_.AuxPlane, v, ps, p, b0, b1);
    }
}

// The per-pixel steps of an 8-bit single-box pixel that only adds (no sigma test, no
// slices, no channel frame), done for a whole row in pixel order, so every target still
// receives the same additions in the same order. False when the row needs the pixel loop's
// checks: the dark or flat plane does not cover it, or (drizzling) a tap falls outside the
// planes or the band.
template <bool Drizzle>
bool FrameStacker::plainRow(const PixelPlace& row, int x0, int x1, int b0, int b1) {
    const int by = row.by;
    const int offX = st_.StackOffsetX - offBx_;
    const TDrizzleTapSet& taps = st_.DrizzleTaps.empty() ? TDrizzleTapSet{} : st_.DrizzleTaps[0];
    if constexpr (!Drizzle) {
        if (by < 0 || by >= dsH_ || by < b0 || by > b1) return true;
        x0 = std::max(x0, -offX);
        x1 = std::min(x1, dsW_ - 1 - offX);
    } else {
        int minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (const TDrizzleTap& t : taps) {
            minX = std::min(minX, t.OffsetX), maxX = std::max(maxX, t.OffsetX);
            minY = std::min(minY, t.OffsetY), maxY = std::max(maxY, t.OffsetY);
        }
        if (by + minY < std::max(b0, 0) || by + maxY > std::min(b1, dsH_ - 1)) return false;
        if (x0 <= x1 && (2 * x0 + offX + minX < 0 || 2 * x1 + offX + maxX >= dsW_)) return false;
        if (df_ != 2.0f) return false;
    }
    if (x1 < x0) return true;
    const int sx0 = x0 + cropX_ + dX_, sx1 = x1 + cropX_ + dX_, sy = row.sy;
    std::array<const float*, 3> dark{}, gain{};
    for (int c = 0; c < 3; ++c) {
        if (useDark_) {
            const T2d_Varray& d = ws_.DarkPlanes[static_cast<size_t>(c)];
            if (!inside(d, sx0, sy) || !inside(d, sx1, sy)) return false;
            dark[static_cast<size_t>(c)] = d.row(sy);
        }
        if (useFlat_) {
            const T2d_Varray& g = ws_.FlatGainPlanes[static_cast<size_t>(c)];
            if (!inside(g, sx0, sy) || !inside(g, sx1, sy)) return false;
            gain[static_cast<size_t>(c)] = g.row(sy);
        }
    }
    const float adjust = s_.DarkframeAdjust;
    auto corrected = [&](int c, int sx, float v) {
        if (useDark_) v = v - adjust * dark[static_cast<size_t>(c)][sx] * DarkScale8;
        if (useFlat_) v = v * gain[static_cast<size_t>(c)][sx];
        return v;
    };
    const uint8_t* src = B_->row(sy);
    const int shift = cropX_ + dX_;
    const auto& lw = src_.LRGBWeights;

    if constexpr (!Drizzle) {
        float* red = planes_[0]->row(by) + offX;
        float* green = planes_[1]->row(by) + offX;
        float* blue = planes_[2]->row(by) + offX;
        float* weight = ws_.StackWeightPlane.row(by) + offX;
        if (colour_) {
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* b = src + 3 * (x + shift);
                green[x] += corrected(1, x + shift, b[1]);
                weight[x] += 1.0f;
                red[x] += corrected(0, x + shift, b[2]);
                blue[x] += corrected(2, x + shift, b[0]);
            }
        } else {
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* b = src + 3 * (x + shift);
                green[x] += corrected(1, x + shift, lw[0] * b[2] + lw[1] * b[1] + lw[2] * b[0]);
                weight[x] += 1.0f;
            }
        }
    } else {
        // Tap n lands at (2x + offX + OffsetX, by + OffsetY): one row pointer per tap.
        std::array<float*, 9> red{}, green{}, blue{}, weight{};
        std::array<int, 9> column{};
        std::array<float, 9> tapWeight{};
        for (size_t n = 0; n < 9; ++n) {
            const int ty = by + taps[n].OffsetY;
            column[n] = offX + taps[n].OffsetX;
            red[n] = planes_[0]->row(ty);
            green[n] = planes_[1]->row(ty);
            blue[n] = planes_[2]->row(ty);
            weight[n] = ws_.StackWeightPlane.row(ty);
            tapWeight[n] = taps[n].Weight;
        }
        for (int x = x0; x <= x1; ++x) {
            const uint8_t* b = src + 3 * (x + shift);
            const int cx = 2 * x;
            if (colour_) {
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
    }
    return true;
}

void FrameStacker::targetRowReach(int& lo, int& hi) const {
    int minOff = 0, maxOff = 0;
    if (drizzle_) {
        minOff = std::numeric_limits<int>::max();
        maxOff = std::numeric_limits<int>::min();
        const size_t first = pointStep_ ? 1 : 0, last = pointStep_ ? static_cast<size_t>(apCount_) : 0;
        for (size_t k = first; k <= last; ++k)
            for (const TDrizzleTap& t : st_.DrizzleTaps[k]) {
                minOff = std::min(minOff, t.OffsetY);
                maxOff = std::max(maxOff, t.OffsetY);
            }
    }
    double minS = 0, maxS = 0;
    if (pointStep_) {
        minS = std::numeric_limits<double>::max();
        maxS = std::numeric_limits<double>::lowest();
        for (int k = 1; k <= apCount_; ++k) {
            const double sy = -static_cast<double>(relY_[static_cast<size_t>(k)]);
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
    if (!pointStep_ && !drizzle_) l = h = 0;
    lo = static_cast<int>(std::clamp(std::min(l, 0.0), -limit, 0.0));
    hi = static_cast<int>(std::clamp(std::max(h, 0.0), 0.0, limit));
}

void FrameStacker::stackBand(int b0, int b1, const std::vector<int>& rowBy,
                             std::vector<std::vector<EventCandidate>>& events) {
    if (drizzle_) {
        if (pointStep_) stackBandWith<true, true>(b0, b1, rowBy, events);
        else stackBandWith<true, false>(b0, b1, rowBy, events);
    } else {
        if (pointStep_) stackBandWith<false, true>(b0, b1, rowBy, events);
        else stackBandWith<false, false>(b0, b1, rowBy, events);
    }
}

template <bool Drizzle, bool Points>
void FrameStacker::stackBandWith(int b0, int b1, const std::vector<int>& rowBy,
                                 std::vector<std::vector<EventCandidate>>& events) {
    const int lo = reachLo_, hi = reachHi_;
    // Columns whose source pixel lies inside the picture read.
    const int x0 = std::max(xStart_, -cropX_ - dX_);
    const int x1 = std::min(xEnd_, srcLimitX_ - cropX_ - dX_);
    const bool wholeFactor = df_ == 2.0f;
    for (int y = yStart_; y <= yEnd_; ++y) {
        const int by = rowBy[static_cast<size_t>(y - yStart_)];
        if (by == std::numeric_limits<int>::min()) continue;
        if (static_cast<long long>(by) + hi < b0 || static_cast<long long>(by) + lo > b1) continue;
        PixelPlace p{};
        p.y = y;
        p.sy = y + cropY_ + dY_;
        p.qy = resample_ ? static_cast<int>(Round(p.sy / static_cast<double>(rf_))) : p.sy;
        p.by = by;
        p.ly = y + st_.StackOffsetY - offLy_;
        const uint8_t* row = B_->row(p.sy);
        if constexpr (!Points)
            if (plainRows_ && plainRow<Drizzle>(p, x0, x1, b0, b1)) continue;
        auto& rowEvents = events[static_cast<size_t>(y - yStart_)];
        for (int x = x0; x <= x1; ++x) {
            p.x = x;
            p.sx = x + cropX_ + dX_;
            p.qx = resample_ ? static_cast<int>(Round(p.sx / static_cast<double>(rf_))) : p.sx;
            int x0d = x;
            if constexpr (Drizzle) x0d = wholeFactor ? 2 * x : static_cast<int>(Round(x * static_cast<double>(df_)));
            p.bx = x0d + st_.StackOffsetX - offBx_;
            p.lx = x + st_.StackOffsetX - offLx_;
            p.b = row + 3 * p.sx;
            stackPixel<Drizzle, Points>(p, b0, b1, rowEvents);
        }
    }
}

StackFrameOutcome FrameStacker::run() {
    StackFrameOutcome outcome;
    SourceState& ss = ws_.src;
    RegistrationTables& reg = ws_.reg;
    apCount_ = std::clamp(reg.APCount, 1, APSlots - 1);
    const int index = st_.StackFrameIndex;
    rec_ = index >= 0 && index < static_cast<int>(reg.FrameRecords.size()) ? &reg.FrameRecords[static_cast<size_t>(index)]
                                                                           : nullptr;
    struct RestoreGuard {
        FrameStacker& f;
        ~RestoreGuard() { f.restorePointShifts(); }
    } guard{*this};

    // 1-2. Point shifts, settings.
    if (s_.Derotate && rec_) derotatePointShifts();
    enabled_.assign(static_cast<size_t>(apCount_ + 1), false);
    usable_.assign(static_cast<size_t>(apCount_ + 1), false);
    relX_.assign(static_cast<size_t>(apCount_ + 1), 0.0f);
    relY_.assign(static_cast<size_t>(apCount_ + 1), 0.0f);
    if (apCount_ > 1)
        for (int k = 1; k <= apCount_; ++k)
            enabled_[static_cast<size_t>(k)] = static_cast<size_t>(k - 1) >= s_.PointChecked.size() ||
                                               s_.PointChecked[static_cast<size_t>(k - 1)];
    const bool monoSer = src_.SourceIsSER && !src_.DebayerFrames;
    planeSource_ = src_.SourceIsFIT || monoSer;
    lumPlaneSource_ = src_.SourceIsFIT || src_.SourceIsSER;
    words_ = src_.SourceIsTIF || src_.Frame16Bit || src_.IsHiAVI;
    channelFrame_ = planeSource_ || src_.FrameIsChannel;
    frameChannel_ = src_.FrameChannel;
    record_ = s_.Recordsigma;
    S100_ = Round(s_.Statisticspin * 100.0);
    L_ = Round(s_.Lowpixdetect);
    fastStack_ = s_.FastStack;
    df_ = st_.DrizzleFactor;
    rf_ = st_.ResampleFactor > 0.0f ? st_.ResampleFactor : 1.0f;

    // 3. Morphing.
    if (s_.Morph) morphed_ = morphFrame();

    // 4. Working size and relative shifts.
    useDark_ = s_.UseDarkframe;
    useFlat_ = s_.UseFlatfield;
    imageW_ = ss.ImageWidth = ss.FrameWidth;
    imageH_ = ss.ImageHeight = ss.FrameHeight;
    if (rec_)
        for (int k = 1; k <= apCount_; ++k) {
            relX_[static_cast<size_t>(k)] = static_cast<float>(rec_->Blocks[static_cast<size_t>(k)].ShiftX - rec_->Blocks[1].ShiftX);
            relY_[static_cast<size_t>(k)] = static_cast<float>(rec_->Blocks[static_cast<size_t>(k)].ShiftY - rec_->Blocks[1].ShiftY);
            if (s_.Macorrect) {
                relX_[static_cast<size_t>(k)] -= st_.APMeanShiftX[static_cast<size_t>(k - 1)];
                relY_[static_cast<size_t>(k)] -= st_.APMeanShiftY[static_cast<size_t>(k - 1)];
            }
        }

    // 5. Usable points; a point never aligned in this frame (weight <= 0) is not used.
    bool anyUsable = false;
    if (st_.MultiPointMode && rec_)
        for (int k = 1; k <= apCount_; ++k) {
            const TAPBlock& b = rec_->Blocks[static_cast<size_t>(k)];
            bool u = true;
            if (st_.MultiQuantityMode) u = b.Quality >= st_.APQualityThreshold[static_cast<size_t>(k)];
            if (b.Difference > st_.APDifferenceCutoff[static_cast<size_t>(k)] || b.Difference == DifferenceReset) u = false;
            if (s_.NewIntensBalance && !(b.IntensityWeight > 0.0f)) u = false;
            usable_[static_cast<size_t>(k)] = u;
            anyUsable = anyUsable || u;
        }

    // 6. Derotation of the frame.
    if (s_.Derotate && rec_ && st_.DerotateFrameHook)
        st_.DerotateFrameHook(index, rec_->Blocks[1].ShiftX + reg.APPositions[1].X,
                              rec_->Blocks[1].ShiftY + reg.APPositions[1].Y, rec_->DerotationAngle);

    // 7. A multi-point frame without a usable point adds nothing.
    pointStep_ = st_.MultiPointMode && apCount_ > 1 && !morphed_;
    if (st_.MultiPointMode && apCount_ > 1 && !anyUsable) return outcome;
    if (pointStep_ && !rec_) return outcome;

    // 8. Stack filter.
    if (s_.Stackfilterset) ApplyKernel3x3(st_.FilterKernel, ws_.Loaded_Image.Picture, s_.Colourstack, s_.Threads);

    // 9. Pixel range.
    dX_ = st_.FrameShiftX;
    dY_ = st_.FrameShiftY;
    const Bitmap24& loaded = ws_.Loaded_Image.Picture;
    yEnd_ = std::min(loaded.height() - 1, imageH_) - (dY_ >= 0 ? dY_ : 0);
    yStart_ = dY_ < 0 ? -dY_ : 0;
    xEnd_ = std::min(loaded.width() - 1, imageW_) - (dX_ >= 0 ? dX_ : 0);
    xStart_ = dX_ < 0 ? -dX_ : 0;
    cropX_ = cropY_ = 0;

    // 10. Modes.
    drizzle_ = s_.Drizzling;
    resample_ = s_.Resampled && !drizzle_;
    sigma_ = s_.Statistical;
    sigmaTest_ = sigma_ && st_.SigmaSecondPass;
    firstPass_ = sigma_ && !st_.SigmaSecondPass;

    // 11. Resampled path.
    int uncutW = imageW_, uncutH = imageH_;
    if (resample_) {
        resampleFrame();
        uncutW = static_cast<int>(Round(static_cast<double>(ss.FrameWidth) * rf_)) - 1;
        uncutH = static_cast<int>(Round(static_cast<double>(ss.FrameHeight) * rf_)) - 1;
    }
    // 12. Drizzle size.
    if (drizzle_) {
        imageW_ = static_cast<int>(Round(ss.FrameWidth * static_cast<double>(df_))) + 2;
        imageH_ = static_cast<int>(Round(ss.FrameHeight * static_cast<double>(df_))) + 2;
        uncutW = imageW_;
        uncutH = imageH_;
    }
    // 13. Placement.
    st_.StackOffsetX = st_.StackOffsetY = 0;
    if (s_.Expandstack) {
        yStart_ = 1 - dY_;
        yEnd_ = uncutH - dY_ - 2;
        xStart_ = 1 - dX_;
        xEnd_ = uncutW - dX_ - 2;
        cropX_ = cropY_ = 0;
        st_.StackOffsetX = st_.StackShiftBounds.MaxX;
        st_.StackOffsetY = st_.StackShiftBounds.MaxY;
    }
    colour_ = s_.Colourstack || src_.FrameIsChannel;

    // 14. Drizzle taps.
    if (drizzle_) {
        if (s_.Resampled) {
            dY_ = static_cast<int>(Trunc(dY_ / static_cast<double>(rf_)));
            dX_ = static_cast<int>(Trunc(dX_ / static_cast<double>(rf_)));
            st_.FrameShiftX = dX_;
            st_.FrameShiftY = dY_;
        }
        buildDrizzleTaps();
        imageW_ = ss.FrameWidth;
        imageH_ = ss.FrameHeight;
        xStart_ = yStart_ = 0;
        xEnd_ = ss.FrameWidth;
        yEnd_ = ss.FrameHeight;
    }

    // 15. Margins.
    if (s_.Edgewidth > 0) {
        const int e = static_cast<int>(Round(s_.Edgewidth));
        xStart_ += e, yStart_ += e, xEnd_ -= e, yEnd_ -= e;
    }
    if (src_.DebayerFrames) xStart_ += 2, yStart_ += 2, xEnd_ -= 2, yEnd_ -= 2;

    // 16. Channel count.
    if (src_.SourceIsFIT || src_.SourceIsSER || src_.FrameIsChannel) {
        const int c = src_.SourceIsSER && !src_.SourceIsFIT && !src_.FrameIsChannel ? 1 : frameChannel_;
        if (c >= 0 && c <= 3) ++st_.ChannelFrameCounts[static_cast<size_t>(c)];
    }

    // 17. Resampling and a region of interest do without the nearest-point map.
    if (resample_) fastStack_ = false;
    if (st_.ROIActive) {
        xStart_ = st_.ROIRect.Left;
        xEnd_ = st_.ROIRect.Right;
        yStart_ = st_.ROIRect.Top;
        yEnd_ = st_.ROIRect.Bottom;
        st_.StackOffsetX = st_.StackOffsetY = 0;
        fastStack_ = false;
    }

    // 18. Display.
    if (s_.ShowStacking) showStacking();

    // 19. Clamp to the picture read.
    B_ = resample_ ? &st_.Loaded_ResampledImage : &ws_.Loaded_Image.Picture;
    if (B_->width() - 1 < xEnd_ + cropX_ + dX_) xEnd_ = B_->width() - cropX_ - dX_ - 1;
    if (B_->height() - 1 < yEnd_ + cropY_ + dY_) yEnd_ = B_->height() - cropY_ - dY_ - 1;
    // The source test follows the picture read (the resampled one may be wider than the 6216 window).
    srcLimitX_ = resample_ ? B_->width() - 1 : std::min(imageW_, B_->width()) - 1;
    srcLimitY_ = resample_ ? B_->height() - 1 : std::min(imageH_, B_->height()) - 1;

    offBy_ = st_.ROIActive ? (drizzle_ ? static_cast<int>(Round(yStart_ * static_cast<double>(df_))) : yStart_) : 0;
    offBx_ = st_.ROIActive ? (drizzle_ ? static_cast<int>(Round(xStart_ * static_cast<double>(df_))) : xStart_) : 0;
    offLy_ = st_.ROIActive ? yStart_ : 0;
    offLx_ = st_.ROIActive ? xStart_ : 0;

    // Target planes and slices.
    planes_ = {&ws_.StackPlanes[0], &ws_.StackPlanes[1], &ws_.StackPlanes[2]};
    dsW_ = ws_.StackWeightPlane.width();
    dsH_ = ws_.StackWeightPlane.height();
    for (const T2d_Varray* p : planes_) {
        dsW_ = std::min(dsW_, p->width());
        dsH_ = std::min(dsH_, p->height());
    }
    slices_ = st_.StackSliceMode && s_.StackSliderMax > st_.StackSliceIndex && st_.StackSliceIndex >= 0 &&
              st_.StackSliceIndex < static_cast<int>(st_.StackSliceRecords.size());
    slice_ = slices_ ? st_.StackSliceRecords[static_cast<size_t>(st_.StackSliceIndex)].data() : nullptr;

    plainRows_ = !pointStep_ && !sigma_ && !slices_ && !resample_ && !channelFrame_ && !words_ &&
                 !src_.SourceIsRAW && !lumPlaneSource_ && frameChannel_ != 3;
    outcome.Stacked = true;
    outcome.LuminanceFrame = colour_ && frameChannel_ == 3;

    // The pixel loop. Rows are shared out as bands of target rows: each band scans, in
    // frame order, the source rows that can reach it and makes only the writes inside it,
    // so every target sees the additions in the same order as one pass over the frame.
    const int loopY0 = std::max(yStart_, -cropY_ - dY_);
    yStart_ = loopY0;
    const int rows = yEnd_ >= yStart_ ? yEnd_ - yStart_ + 1 : 0;
    std::vector<int> rowBy(static_cast<size_t>(rows), std::numeric_limits<int>::min());
    const bool interlace = s_.interlaced && !src_.SourceIsFIT && !src_.SourceIsTIF;
    const int field = st_.InterlaceField;
    for (int y = yStart_; y <= yEnd_; ++y) {
        const int sy = y + cropY_ + dY_;
        if (sy < 0 || sy > srcLimitY_) continue;
        if (interlace) {
            const bool odd = (y & 1) != 0;
            switch (s_.interlaceinterpolation) {
                case 0: if (odd != (field == 1)) continue; break;
                case 2: if (field != 1) continue; break;
                case 3: if (field != 0) continue; break;
                default: break;
            }
        }
        const int y0 = drizzle_ ? static_cast<int>(Round(y * static_cast<double>(df_))) : y;
        rowBy[static_cast<size_t>(y - yStart_)] = y0 + st_.StackOffsetY - offBy_;
    }
    targetRowReach(reachLo_, reachHi_);
    int targetRows = dsH_;
    for (const T2d_Varray* p : {&ws_.AuxPlane, &ws_.ShiftedPlanes[0], &ws_.ShiftedPlanes[1], &ws_.ShiftedPlanes[2]})
        targetRows = std::max(targetRows, p->height());
    if (slices_) targetRows = std::max(targetRows, 1);
    targetRows_ = targetRows;
    const int bandHeight = 32 + 2 * (reachHi_ - reachLo_);
    const int bands = targetRows > 0 ? (targetRows + bandHeight - 1) / bandHeight : 0;
    std::vector<std::vector<EventCandidate>> events(static_cast<size_t>(rows));
    if (rows > 0 && xEnd_ >= xStart_)
        ParallelRows(bands, s_.Threads, [&](int band) {
            stackBand(band * bandHeight, band * bandHeight + bandHeight - 1, rowBy, events);
        }, static_cast<long long>(rows) * (xEnd_ - xStart_ + 1));

    // 21. Events, in frame order.
    if (record_ && sigmaTest_) {
        bool first = true;
        int E = 0;
        double H = 1.0;
        const std::string section = "Frame" + std::to_string(index + 1);
        TSigmaEventList* list = st_.EventIniFile ? &*st_.EventIniFile : nullptr;
        for (const auto& rowEvents : events)
            for (const EventCandidate& e : rowEvents) {
                if (!first) break;
                if (s_.SingleEventDetect) first = false;
                ++E;
                if (list) {
                    const std::string i = std::to_string(E);
                    list->WriteInteger(section, "Events", E);
                    list->WriteInteger(section, "X" + i, e.x);
                    list->WriteInteger(section, "Y" + i, e.y);
                    list->WriteInteger(section, "Pixval" + i, roundSafe(e.v));
                    list->WriteInteger(section, "Hival" + i, roundSafe(e.hi));
                    list->WriteInteger(section, "Sigma" + i,
                                       roundSafe(static_cast<double>(S100_) * e.v / (static_cast<double>(L_) + 0.001)));
                }
                const double ratio = static_cast<double>(S100_) * e.v / (static_cast<double>(L_) + 0.01);
                if (ratio > H) H = ratio;
            }
        if (E > 0) {
            outcome.Events = E;
            outcome.HiSigma = roundSafe(H);
            if (list) list->WriteInteger(section, "HiSigma", outcome.HiSigma);
        }
    }

    ss.ImageWidth = imageW_;
    ss.ImageHeight = imageH_;
    return outcome;
}

}  // namespace

TDrizzleTapSet DrizzleTapSet(float ux, float uy, float sigma) {
    TDrizzleTapSet taps{};
    const double spread = 2.0 * Pi * static_cast<double>(sigma) * sigma;
    const int baseX = static_cast<int>(Trunc(ux * 2.0 + 3.0)), baseY = static_cast<int>(Trunc(uy * 2.0 + 3.0));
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

StackFrameSettings ReadStackFrameSettings(const Workspace& ws) {
    using namespace ctl;
    const form::Form& f = ws.form;
    StackFrameSettings s;
    s.Derotate = checked(f, "Derotate");
    s.Morph = checked(f, "Morph");
    s.FastStack = checked(f, "FastStack", true);
    s.Seams = checked(f, "Seams");
    s.SeamWidths = static_cast<int>(Round(value(f, "SeamWidths", 5)));
    s.NewIntensBalance = checked(f, "NewIntensBalance", true);
    s.Macorrect = checked(f, "Macorrect", true);
    s.UseDarkframe = checked(f, "UseDarkframe");
    s.UseFlatfield = checked(f, "UseFlatfield");
    s.DarkframeAdjust = static_cast<float>(value(f, "DarkframeAdjust", 1.0));
    s.Stackfilterset = checked(f, "Stackfilterset");
    s.Drizzling = checked(f, "Drizzling");
    s.Pixfrac = static_cast<float>(value(f, "Pixfrac", 50));
    s.Resampled = checked(f, "Resampled");
    s.ResampleMethod = std::max(0, itemIndex(f, "ResampleMethod", 0));
    s.Statistical = checked(f, "Statistical");
    s.Statisticspin = value(f, "Statisticspin", 2.0);
    s.Lowpixdetect = value(f, "Lowpixdetect", 100);
    s.Recordsigma = checked(f, "Recordsigma");
    s.SingleEventDetect = checked(f, "SingleEventDetect");
    s.INCLEXCLbox = itemIndex(f, "INCLEXCLbox", 0);
    s.Expandstack = checked(f, "Expandstack");
    s.interlaced = checked(f, "interlaced");
    s.interlaceinterpolation = std::max(0, itemIndex(f, "interlaceinterpolation", 0));
    s.Colourstack = checked(f, "Colourstack");
    s.Edgewidth = value(f, "Edgewidth", 0);
    s.ShowStacking = checked(f, "ShowStacking");
    if (auto* list = &ws.ui.stack.Alignmentpointlist) s.PointChecked = list->CheckedList();
    if (auto* slider = &ws.ui.stack.StackSlider) s.StackSliderMax = slider->Max();
    return s;
}

StackFrameSource StackFrameSourceOf(const Workspace& ws) {
    StackFrameSource s;
    s.SourceIsFIT = ws.src.SourceIsFIT;
    s.SourceIsTIF = ws.src.SourceIsTIF;
    // An RGB or BGR SER (ColorID 100, 101) carries colour frames: it stacks as a colour
    // series, not from the grey plane.
    s.SourceIsSER = ws.src.SourceIsSER && ws.src.SerColorID < 100;
    s.SourceIsRAW = ws.src.SourceIsRAW;
    s.Frame16Bit = ws.src.Frame16Bit;
    s.IsHiAVI = ws.stack.SourceDetails.IsHiAVI;
    s.DebayerFrames = ws.stack.SourceDetails.DebayerFrames;
    s.FrameChannel = ws.src.FrameChannel < 0 ? 1 : ws.src.FrameChannel;
    s.FrameIsChannel = ws.src.FrameIsChannel;
    s.LRGBWeights = ws.stack.SourceDetails.LRGBWeights;
    return s;
}

StackFrameOutcome StackFrameWith(Workspace& ws, const StackFrameSettings& settings, const StackFrameSource& source) {
    FrameStacker stacker(ws, settings, source);
    return stacker.run();
}

void StackFrame(Workspace& ws) {
    const StackFrameSettings settings = ReadStackFrameSettings(ws);
    const StackFrameOutcome outcome = StackFrameWith(ws, settings, StackFrameSourceOf(ws));
    if (outcome.LuminanceFrame)
        if (auto* use = &ws.ui.stack.LumiChannelUse) {
            use->SetEnabled(true);
            use->SetChecked(true);
        }
    if (settings.Recordsigma && outcome.Events > 0)
        if (auto* list = &ws.ui.stack.Sigmalist)
            list->Add("Frame" + std::to_string(ws.stack.StackFrameIndex + 1) + " Events " + std::to_string(outcome.Events));
}

}  // namespace orbelune
