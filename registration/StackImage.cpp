/*
 * Turns the sums left by the frame loop into the finished stack and its pictures. FinishStack
 * drives the steps: NormaliseStack divides the planes in place, StackDataRange and ApplyRangeRules
 * choose the value range from the result, and FillStackImages maps that range onto the view and
 * the 48-bit buffers. The steps work on the same workspace planes, so normalising comes first and
 * runs once for a set of sums. With statistics on, the first finish also leaves rejection limits
 * in the shifted planes and sets the flag for a second pass. Row loops keep their results per row,
 * so the thread count does not alter them.
 */
#include "registration/StackImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/ParallelRows.h"
#include "sources/TIFFBMP.h"

namespace orbelune {

namespace {

constexpr float NoLimit = std::numeric_limits<float>::infinity();

// The part of width x height that the weight plane and the three sums cover.
int coveredWidth(const StackAccumulators& acc, int width) {
    // The smallest plane decides, so the row loops can index the weight and the sums without a
    // test per pixel. A grey stack needs all three planes too: an empty red or blue one makes the
    // size 0 and nothing is processed.
    int w = std::min(width, acc.Weight.width());
    for (size_t c = 0; c < 3; ++c) w = std::min(w, acc.Planes[c].width());
    return std::max(w, 0);
}

int coveredHeight(const StackAccumulators& acc, int height) {
    int h = std::min(height, acc.Weight.height());
    for (size_t c = 0; c < 3; ++c) h = std::min(h, acc.Planes[c].height());
    return std::max(h, 0);
}

// The auxiliary, sigma and shifted planes do not count towards the covered size, so their pixels
// are tested with this before use.
inline bool inside(const T2d_Varray& p, int x, int y) { return x >= 0 && y >= 0 && x < p.width() && y < p.height(); }

// NeighbourhoodDeviation of columns x0..x1 - 1 of row y, where the whole 5 x 5 neighbourhood
// lies on the plane: the same sums in the same order, several columns at a time.
void innerDeviations(const T2d_Varray& plane, int y, int x0, int x1, double* out) {
    // Reads rows y - 2 to y + 2 and columns x0 - 2 to x1 + 1 unchecked, so the caller must keep
    // both spans on the plane. The result for column x goes to out[x - x0].
    const float* rows[5];
    for (int j = 0; j < 5; ++j) rows[j] = plane.row(y - 2 + j);
    const float* centre = rows[2];
    for (int x = x0; x < x1; ++x) {
        const double v = centre[x];
        double sum = 0.0;
        for (int i = -2; i <= 2; ++i)
            for (int j = 0; j < 5; ++j) sum += std::fabs(v - static_cast<double>(rows[j][x + i]));
        out[x - x0] = sum;
    }
}

// The largest NeighbourhoodDeviation of row y over columns 0..w - 1.
double rowDeviationMax(const T2d_Varray& plane, int y, int w) {
    double mx = 0.0;
    // Rows and columns whose neighbourhood leaves the plane go the long way.
    const bool innerRow = y >= 3 && y + 2 < plane.height();
    // For a plane and w of 10 columns this gives x0 = 3 and x1 = 8: column 7 still reaches column
    // 9, the last one, while columns 0 to 2 and 8 to 9 take the checked route. On an outer row
    // both are w, so the first loop does the whole row.
    const int x0 = innerRow ? std::min(3, w) : w, x1 = innerRow ? std::max(x0, std::min(w, plane.width() - 2)) : w;
    for (int x = 0; x < x0; ++x) mx = std::max(mx, NeighbourhoodDeviation(plane, x, y));
    // A fixed buffer on the stack spares each row an allocation; the last chunk is simply shorter.
    constexpr int Chunk = 256;
    double sums[Chunk];
    for (int x = x0; x < x1; x += Chunk) {
        const int n = std::min(Chunk, x1 - x);
        innerDeviations(plane, y, x, x + n, sums);
        for (int i = 0; i < n; ++i) mx = std::max(mx, sums[i]);
    }
    for (int x = x1; x < w; ++x) mx = std::max(mx, NeighbourhoodDeviation(plane, x, y));
    return mx;
}

// FloatToStrF(v, ffFixed, 5, 0): whole numbers, or the exponent form beyond five digits.
std::string fixed5(double v) {
    char buf[64];
    // From 99999.5 on, rounding to a whole number would give six digits, so the exponent form
    // takes over there.
    if (std::fabs(v) < 99999.5) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.4E", v);
        std::string s(buf);
        // printf pads the exponent to two digits and the zeros are stripped here: 2147483647
        // prints as 2.1475E+09 and becomes 2.1475E+9. The last digit stays even if it is a zero.
        const size_t e = s.find('E');
        std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
        const char sign = exponent[0];
        exponent = exponent.substr(1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        return mantissa + "E" + sign + exponent;
    }
    return buf;
}

}  // namespace

StackAccumulators StackAccumulatorsOf(Workspace& ws) {
    // The members refer to the workspace's own planes, so whatever the finishing steps write
    // through them stays in the workspace. The initialiser is positional and must follow the
    // member order of StackAccumulators.
    return {ws.StackPlanes, ws.StackWeightPlane, ws.AuxPlane, ws.SigmaPlane, ws.ShiftedPlanes};
}

StackFinishSettings ReadStackFinishSettings(const controls::Ui& ui) {
    const controls::StackControls& c = ui.stack;
    // Silent and Threads have no control here and keep their defaults; a caller that wants other
    // values sets them afterwards.
    StackFinishSettings s;
    s.Colourstack = ui.source.Colourstack.Checked();
    s.LRGB2 = ui.source.LRGB2.Checked();
    s.Statistical = c.Statistical.Checked();
    s.Sigmalo = c.Sigmalo.Checked();
    s.sigmahi = c.sigmahi.Checked();
    s.RejectMax = c.RejectMax.Checked();
    s.CutSigmahidown = c.CutSigmahidown.Checked();
    s.Histostretch = c.Histostretch.Checked();
    s.SwapRedBlue = c.SwapRedBlue.Checked();
    s.Statisticspin = c.Statisticspin.Value();
    return s;
}

StackRangeSource StackRangeSourceOf(const Workspace& ws) {
    StackRangeSource s;
    s.SourceIsFIT = ws.src.SourceIsFIT;
    // This flag comes from GreySerFrames(), not from the source's own SER flag, and the SER rules
    // for range and normalising depend on it.
    s.SourceIsSER = ws.src.GreySerFrames();
    s.SourceIsRAW = ws.src.SourceIsRAW;
    s.SourceIsTIF = ws.src.SourceIsTIF && HasSixteenBitSamples(ws.LoadedFrame48);   // 8-bit samples stack as bytes
    s.Frame16Bit = ws.src.Frame16Bit;
    s.FrameIsChannel = ws.src.FrameIsChannel;
    s.PlainStackFlag = ws.PlainStackFlag;
    s.FitsBitpix = ws.src.FitsBitpix;
    s.FitStretch = ws.src.FitStretch;
    s.SerSampleBits = ws.src.SerSampleBits;
    s.DebayerFrames = ws.stack.SourceDetails.DebayerFrames;
    s.PureRawMode = ws.stack.SourceDetails.PureRawMode;
    s.IsHiAVI = ws.stack.SourceDetails.IsHiAVI;
    s.SerStretch = ws.stack.SourceDetails.SerStretch;
    return s;
}

void StackSizeAfterLoop(Workspace& ws, bool resampled, bool drizzle2, bool expandstack) {
    // The references start with the size already in the workspace, and each later rule overwrites
    // it. A frame 640 wide with a factor of 1.5 gives 960 - 1 = 959. The clamp comes before the
    // expanded size, which is taken as it is.
    int& w = ws.src.ImageWidth;
    int& h = ws.src.ImageHeight;
    if (resampled) {
        w = static_cast<int>(Round(ws.src.FrameWidth * static_cast<double>(ws.stack.ResampleFactor))) - 1;
        h = static_cast<int>(Round(ws.src.FrameHeight * static_cast<double>(ws.stack.ResampleFactor))) - 1;
    }
    if (drizzle2) {
        w = static_cast<int>(Round(ws.src.FrameWidth * static_cast<double>(ws.stack.DrizzleFactor))) - 1;
        h = static_cast<int>(Round(ws.src.FrameHeight * static_cast<double>(ws.stack.DrizzleFactor))) - 1;
    }
    w = ClampDimension(w);
    h = ClampDimension(h);
    if (expandstack) {
        w = ws.stack.ExpandedStackWidth;
        h = ws.stack.ExpandedStackHeight;
    }
}

double SampleRangeTop(const StackRangeSource& src, bool colour) {
    const bool monoSer = src.SourceIsSER && !src.DebayerFrames;
    // The order of the tests matters, as the first matching kind wins. 65535 / 255 is 257, the top
    // of 16-bit samples that are carried on the 8-bit scale.
    if (src.SourceIsRAW) return colour ? 65535.0 : 65535.0 / 255.0;
    if (src.SourceIsFIT) {
        switch (src.FitsBitpix) {
            case 8: return 255.0;
            case 16: return 65535.0;
            case 32: return 2147483647.0;
            default: return 0.0;
        }
    }
    // Depths of 9 to 16 bits give 2^bits - 1, so 12 bits give 4095; other depths fall back to 255.
    // A debayered SER comes here only when it is stacked in grey.
    if (monoSer || (src.SourceIsSER && !colour))
        return src.SerSampleBits > 8 && src.SerSampleBits <= 16 ? std::ldexp(1.0, src.SerSampleBits) - 1.0 : 255.0;
    if (src.SourceIsTIF || src.Frame16Bit || src.IsHiAVI) return 65535.0 / 255.0;
    return 255.0;
}

void NormaliseStack(const StackAccumulators& acc, const std::array<int32_t, 4>& counts, bool secondPass,
                    const StackFinishSettings& s, const StackRangeSource& src, int width, int height) {
    const int w = coveredWidth(acc, width), h = coveredHeight(acc, height);
    const bool monoSer = src.SourceIsSER && !src.DebayerFrames;
    // For these sources a colour stack is divided by the weight and also by the channel's frame
    // count. The counts must therefore be at least 1, which FinishStack sees to before the call.
    const bool byCount = src.SourceIsFIT || monoSer || src.FrameIsChannel;
    const bool statistics = s.Statistical && !secondPass;
    const float k = static_cast<float>(s.Statisticspin);
    const double top = SampleRangeTop(src, s.Colourstack);
    // Above-average stacking keeps 250 and 256 of the 8-bit range, scaled to the source's.
    const float cutLow = top > 0 ? static_cast<float>(250.0 * top / 255.0) : NoLimit;
    const float cutHigh = top > 0 ? static_cast<float>(256.0 * top / 255.0) : NoLimit;
    T2d_Varray& weight = acc.Weight;
    T2d_Varray& aux = acc.Aux;
    T2d_Varray& sigma = acc.Sigma;
    auto& planes = acc.Planes;
    auto& shifted = acc.Shifted;

    ParallelRows(h, s.Threads, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float wv = weight(x, y);
            // Pixels with practically no weight would divide by zero. The 1 is also written back
            // to the plane, so after this step the weight no longer shows which pixels were left
            // out.
            if (wv <= 1e-10f) {
                wv = 1.0f;
                weight(x, y) = 1.0f;
            }
            const float r = 1.0f / wv;
            const bool hasAux = inside(aux, x, y);
            if (s.Colourstack) {
                if (!byCount) {
                    for (int c = 0; c < 3; ++c) planes[static_cast<size_t>(c)](x, y) *= r;
                    if (hasAux) aux(x, y) *= r;
                } else {
                    // A sum of 600 with weight 1.5 and a count of 4 gives 600 / 1.5 / 4 = 100.
                    for (int c = 0; c < 3; ++c)
                        planes[static_cast<size_t>(c)](x, y) =
                            planes[static_cast<size_t>(c)](x, y) * r / static_cast<float>(counts[static_cast<size_t>(c)]);
                    if (hasAux) aux(x, y) = aux(x, y) * r / static_cast<float>(counts[3]);
                }
                // Swapped only after the division, so that each channel has been divided by its
                // own count. The swap is made in the planes, so the view and the buffers inherit
                // it and must not swap again.
                if (s.SwapRedBlue) std::swap(planes[0](x, y), planes[2](x, y));
            } else {
                // A grey stack lives in the green plane alone.
                planes[1](x, y) *= r;
            }
            if (!statistics) continue;
            const float g = planes[1](x, y);
            if (!inside(shifted[0], x, y) || !inside(shifted[1], x, y) || !inside(shifted[2], x, y)) continue;
            const float m2 = shifted[2](x, y);
            // The third shifted plane holds the sum behind the variance, so a sum of 400 with
            // weight 100 gives variance 4 and a deviation of about 2. With a mean of 100 and k = 2
            // the limits become 96 and 104. A sum of zero or less counts as no spread.
            const float sd = m2 > 0 ? FastSqrt(m2 * r) : 0.0f;
            if (inside(sigma, x, y)) sigma(x, y) = sd;
            // A limit that is switched off is no limit at all, whatever the source's depth.
            float lo = s.Sigmalo ? g - k * sd : -NoLimit;
            // With RejectMax the upper limit is the value the second shifted plane already holds,
            // so it must be read before the limits are stored below. Switching sigmahi off lifts
            // this limit as well.
            float hi = s.RejectMax ? shifted[1](x, y) : g + k * sd;
            if (!s.sigmahi) hi = NoLimit;
            // Replaces both limits worked out above. On an 8-bit scale a mean of 180 keeps values
            // from 180 to 256; a mean of 253 lowers the bottom limit to 250, so that bright areas
            // do not lose nearly all their samples.
            if (s.CutSigmahidown) {
                lo = g > cutLow ? cutLow : g;
                hi = cutHigh;
            }
            shifted[0](x, y) = lo;
            shifted[1](x, y) = hi;
        }
    }, static_cast<long long>(w) * h * 4);
}

StackValueRange StackDataRange(const StackAccumulators& acc, bool colour, bool lrgb, int width, int height,
                               int threads) {
    const int w = coveredWidth(acc, width), h = coveredHeight(acc, height);
    // Each row has its own slot, so the threads share nothing, and the slots are merged in order
    // afterwards. If nothing is covered, the start values come back, with the minimum above the
    // maximum.
    std::vector<double> rowMax(static_cast<size_t>(std::max(h, 0)), -2147483647.0);
    std::vector<float> rowMin(static_cast<size_t>(std::max(h, 0)), 2147483648.0f);
    ParallelRows(h, threads, [&](int y) {
        double mx = -2147483647.0;
        float mn = 2147483648.0f;
        auto take = [&](float v) {
            // Two separate tests, not an else: the first value of a row has to set both ends. A
            // NaN fails both and is passed over.
            if (v > mx) mx = v;
            if (v < mn) mn = v;
        };
        for (int x = 0; x < w; ++x) {
            if (colour) {
                take(acc.Planes[0](x, y));
                take(acc.Planes[1](x, y));
                take(acc.Planes[2](x, y));
                if (lrgb && inside(acc.Aux, x, y)) take(acc.Aux(x, y));
            } else {
                take(acc.Planes[1](x, y));
            }
        }
        rowMax[static_cast<size_t>(y)] = mx;
        rowMin[static_cast<size_t>(y)] = mn;
    }, static_cast<long long>(w) * h * 4);
    double mx = -2147483647.0;
    float mn = 2147483648.0f;
    for (int y = 0; y < h; ++y) {
        mx = std::max(mx, rowMax[static_cast<size_t>(y)]);
        mn = std::min(mn, rowMin[static_cast<size_t>(y)]);
    }
    return {mn, mx};
}

StackValueRange ApplyRangeRules(StackValueRange r, bool histostretch, const StackRangeSource& src) {
    const bool monoSer = src.SourceIsSER && !src.DebayerFrames;
    auto toPowers = [&]() {
        r.Max = NextPowerOfTwo(static_cast<float>(r.Max));
        // Only a negative minimum is widened; otherwise the range starts at 0.
        r.Min = r.Min < 0 ? NextPowerOfTwo(static_cast<float>(r.Min)) : 0.0;
    };
    // PlainStackFlag opens this block and the SER block below for any source, and whichever rule
    // matches last wins. A single negative value is enough to select the signed range.
    if ((src.SourceIsFIT && !histostretch) || src.PlainStackFlag) {
        if (src.FitsBitpix == 8) {
            r = {0, 255};
        } else if (!src.FitStretch && src.FitsBitpix == 16) {
            r = r.Min < 0 ? StackValueRange{-32768, 32767} : StackValueRange{0, 65535};
        } else if (!src.FitStretch && src.FitsBitpix == 32) {
            r = r.Min < 0 ? StackValueRange{-2147483648.0, 2147483647.0} : StackValueRange{0, 2147483647.0};
        } else if (src.FitsBitpix == -32 || (src.FitStretch && (src.FitsBitpix == 16 || src.FitsBitpix == 32))) {
            toPowers();
        }
    }
    if ((monoSer && !histostretch) || src.PlainStackFlag) {
        // Other depths, such as 12 bits, match neither case and keep the range as it stands.
        if (src.SerSampleBits == 8) {
            r = {0, 255};
        } else if (src.SerSampleBits == 16) {
            if (src.SerStretch) toPowers();
            else r = r.Min < 0 ? StackValueRange{-32768, 32767} : StackValueRange{0, 65535};
        }
    }
    if (!src.SourceIsRAW && !src.SourceIsFIT && !monoSer && !histostretch) r = {0, 255};
    if (src.SourceIsRAW && src.PureRawMode) {
        r.Max = NextPowerOfTwo(static_cast<float>(r.Max));
        r.Min = 0;
    }
    return r;
}

void FillStackImages(const StackAccumulators& acc, bool colour, StackValueRange range, int width, int height,
                     StackPictures out, int threads) {
    // The pictures get the full size asked for, but only the covered part is filled below.
    width = std::max(width, 0);
    height = std::max(height, 0);
    out.Bytes.setSize(width, height);
    out.Words.SetSize(width, height);
    out.Processed.SetSize(width, height);
    const int w = coveredWidth(acc, width), h = coveredHeight(acc, height);
    const StackLevels levels(range);
    ParallelRows(h, threads, [&](int y) {
        uint8_t* bytes = out.Bytes.row(y);
        uint16_t* words = out.Words.RowPointer(y);
        uint16_t* processed = out.Processed.RowPointer(y);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // A grey stack repeats plane 1 in all three channels. The view stores blue first,
                // hence the index 2 - c, while the word buffers store red first.
                const T2d_Varray& plane = acc.Planes[colour ? static_cast<size_t>(c) : 1];
                const double d = levels.Level(plane(x, y));
                bytes[3 * x + 2 - c] = StackLevels::Byte(d);
                const uint16_t word = StackLevels::Word(d);
                words[3 * x + c] = word;
                processed[3 * x + c] = word;
            }
        }
    }, static_cast<long long>(w) * h * 4);
}

uint8_t StackLevels::Byte(double level) {
    // The level is limited before rounding so that the narrowing to 32 bits cannot overflow;
    // ClampByte then settles the ends.
    return ClampByte(static_cast<int32_t>(Round(std::clamp(level, -1.0, 256.0))));
}

uint16_t StackLevels::Word(double level) {
    // Level 255 becomes 65025, and the word is full only at level 257. Values slightly above the
    // range therefore stay distinct in the words where the bytes have already reached 255.
    return static_cast<uint16_t>(std::clamp(Round(level * 255.0), 0LL, 65535LL));
}

namespace {

// Whether every value of the plane is zero (its deviations are all 0).
bool allZero(const T2d_Varray& plane) {
    for (int y = 0; y < plane.height(); ++y) {
        const float* row = plane.row(y);
        // Stops at the first row with a non-zero value; a plane without rows counts as zero.
        if (!std::all_of(row, row + plane.width(), [](float v) { return v == 0.0f; })) return false;
    }
    return true;
}

}  // namespace

float MaxNeighbourDeviationOf(const StackAccumulators& acc, int width, int height, int threads) {
    const int w = coveredWidth(acc, width), h = coveredHeight(acc, height);
    // The red and blue planes of a grey stack hold nothing: passed over.
    std::array<bool, 3> measured{};
    for (size_t c = 0; c < 3; ++c) measured[c] = !allZero(acc.Planes[c]);
    std::vector<double> rowMax(static_cast<size_t>(std::max(h, 0)), 0.0);
    ParallelRows(h, threads, [&](int y) {
        double mx = 0.0;
        for (size_t c = 0; c < 3; ++c)
            if (measured[c]) mx = std::max(mx, rowDeviationMax(acc.Planes[c], y, w));
        rowMax[static_cast<size_t>(y)] = mx;
    }, static_cast<long long>(w) * h * 4);
    double mx = 0.0;
    for (double v : rowMax) mx = std::max(mx, v);
    return static_cast<float>(mx);
}

std::string StackingRangeText(double min, double max) { return "Stacking Range : " + fixed5(min) + "-" + fixed5(max); }

void FinishStack(Workspace& ws, const StackFinishSettings& s, const StackRangeSource& src) {
    StackState& st = ws.stack;
    const int width = ws.src.ImageWidth, height = ws.src.ImageHeight;

    // NormaliseStack divides by these counts, so a channel without frames must not stay at 0.
    for (auto& c : st.ChannelFrameCounts)
        if (c < 1) c = 1;
    // Must run before NormaliseStack, which raises empty weights to 1: a point that no frame
    // reached would then count 1 instead of 0. Points off the plane count 0.
    if (!st.ROIActive && st.MultiAlignReady) {
        const int count = std::clamp(ws.reg.APCount, 0, APSlots - 1);
        for (int k = 0; k <= count; ++k) {
            const APPoint& p = ws.reg.APPositions[static_cast<size_t>(k)];
            st.APStackCounts[static_cast<size_t>(k)] =
                inside(ws.StackWeightPlane, p.X, p.Y) ? static_cast<int32_t>(Round(ws.StackWeightPlane(p.X, p.Y))) : 0;
        }
    }

    const StackAccumulators acc = StackAccumulatorsOf(ws);
    NormaliseStack(acc, st.ChannelFrameCounts, st.SigmaSecondPass, s, src, width, height);
    // NormaliseStack above still needed the old value. With Statistical on, the first finish sets
    // the flag and the second clears it, so passes alternate between gathering statistics and
    // using the limits.
    if (st.SigmaSecondPass) st.SigmaSecondPass = false;
    else if (s.Statistical) st.SigmaSecondPass = true;

    const StackValueRange range =
        ApplyRangeRules(StackDataRange(acc, s.Colourstack, s.LRGB2, width, height, s.Threads), s.Histostretch, src);
    // Float cannot hold 2147483647 exactly and stores 2147483648, while the status text below
    // still uses the double values.
    st.PlaneMax = static_cast<float>(range.Max);
    st.PlaneMin = static_cast<float>(range.Min);
    if (!s.Silent) ws.host.SetStatusText(3, StackingRangeText(range.Min, range.Max));
    ws.StackingFrames = false;

    FillStackImages(acc, s.Colourstack, range, width, height,
                    {ws.Stack_Image.Picture, ws.StackImage48, ws.ProcessedImage48}, s.Threads);
    // The slider's marks belonged to the frame shown before: the view now holds the stack.
    ws.selection.StackImageCircles.clear();
    ws.selection.PointBox = OverlayRect{};
    ws.selection.PointCross = OverlayRect{};
    ws.Stack_Image.PictureChanged();

    auto& reference = ws.ui.source.Unfiltered_Reference_Image;
    Bitmap24& to = reference.Picture;
    const Bitmap24& from = ws.Stack_Image.Picture;
    // The reference keeps its size once it has one; then only the common part is replaced and the
    // rest keeps its old pixels.
    if (to.empty()) to.setSize(from.width(), from.height());
    const int w = std::min(to.width(), from.width()), h = std::min(to.height(), from.height());
    for (int y = 0; y < h; ++y) std::copy(from.row(y), from.row(y) + 3 * w, to.row(y));
    reference.PictureChanged();
    st.MaxNeighbourDeviation = MaxNeighbourDeviationOf(acc, width, height, s.Threads);
    // Raised only here, because the steps above worked with the size as it was, where 0 simply
    // means nothing to do.
    if (ws.src.ImageWidth < 1) ws.src.ImageWidth = 1;
    if (ws.src.ImageHeight < 1) ws.src.ImageHeight = 1;
}

}  // namespace orbelune
