#include "registration/Stacking.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"
#include "registration/ParallelRows.h"
#include "registration/StackFrame.h"
#include "registration/StackImage.h"
#include "registration/StackingRuns.h"
#include "model/form/ControlAccess.h"
#include "sources/FrameBrowser.h"
#include "sources/LoadFrame.h"

namespace orbelune {

namespace {

constexpr double Pi = 3.14159265358979323846;

inline constexpr const char* StackingCaption = "Stacking";
inline constexpr const char* NoFramesText = "No frames to stack, please change slider(s)";
inline constexpr const char* OneFrameText = " Only one frame to stack, continue ??? ";

// The frame at rank position j, or -1 when the tables do not hold it.
int frameAt(const Workspace& ws, int j) {
    if (j < 0 || j >= static_cast<int>(ws.reg.Ranking.size())) return -1;
    const int f = ws.reg.Ranking[static_cast<size_t>(j)].Frame;
    return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()) ? f : -1;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void sizeView(form::ImageView* view, int w, int h) {
    if (!view) return;
    view->SetWidth(w);
    view->SetHeight(h);
    view->Picture.setSize(w, h);
    view->PictureChanged();
}

form::ImageView* image(Workspace& ws, const char* name) { return ws.form.TryGet<form::ImageView>(name); }

// 150 pixels on the longer side, the shorter in proportion.
void sizeOverview(Workspace& ws, int w, int h) {
    const int longer = std::max(w, h), shorter = std::min(w, h);
    const int other = longer > 0 ? static_cast<int>(Round(150.0 * shorter / longer)) : 0;
    if (w >= h) sizeView(image(ws, "Overview_Image"), 150, other);
    else sizeView(image(ws, "Overview_Image"), other, 150);
}

void setMenuDown(Workspace& ws, const char* name, bool down) {
    if (auto* item = ws.form.TryGet<form::MenuItem>(name)) item->SetChecked(down);
}

// The per-point De-Shift pass: mean shifts, intensity weights, the count U.
int deShift(Workspace& ws, int lastPosition, bool macorrect) {
    StackState& st = ws.stack;
    const int count = std::clamp(ws.reg.APCount, 1, APSlots - 1);
    std::vector<bool> usedPosition(static_cast<size_t>(std::max(lastPosition + 1, 0)), false);
    auto* memo = &ws.ui.stack.Memo1;
    for (int k = 1; k <= count; ++k) {
        float sx = 0, sy = 0, b = 0;
        int n = 0, m = 0;
        for (int j = 0; j <= lastPosition; ++j) {
            const int f = frameAt(ws, j);
            if (f < 0) continue;
            const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(f)];
            if (rec.Excluded) continue;
            const TAPBlock& block = rec.Blocks[static_cast<size_t>(k)];
            // A point never aligned in this frame has no weight to invert.
            if (block.IntensityWeight > 0.0f) {
                ++n;
                b += 1.0f / block.IntensityWeight;
            }
            bool used = block.Difference <= st.APDifferenceCutoff[static_cast<size_t>(k)] &&
                        block.Difference != DifferenceReset;
            if (st.MultiQuantityMode) used = used && block.Quality >= st.APQualityThreshold[static_cast<size_t>(k)];
            if (!used) continue;
            sx += static_cast<float>(block.ShiftX - rec.Blocks[1].ShiftX);
            sy += static_cast<float>(block.ShiftY - rec.Blocks[1].ShiftY);
            ++m;
            usedPosition[static_cast<size_t>(j)] = true;
        }
        if (m == 0) m = 1;
        if (n == 0) n = 1;
        st.APIntensityWeights[static_cast<size_t>(k - 1)] = b / static_cast<float>(n);
        if (!macorrect) continue;
        st.APMeanShiftX[static_cast<size_t>(k - 1)] = sx / static_cast<float>(m);
        st.APMeanShiftY[static_cast<size_t>(k - 1)] = sy / static_cast<float>(m);
        if (memo)
            memo->Add("point " + std::to_string(k) + " counter :" + std::to_string(m) + "  " +
                      fixed(st.APMeanShiftX[static_cast<size_t>(k - 1)], 4) + " " +
                      fixed(st.APMeanShiftY[static_cast<size_t>(k - 1)], 4));
    }
    if (macorrect && count > 1) {
        float mx = 0, my = 0;
        for (int k = 2; k <= count; ++k) {
            mx += st.APMeanShiftX[static_cast<size_t>(k - 1)];
            my += st.APMeanShiftY[static_cast<size_t>(k - 1)];
        }
        mx /= static_cast<float>(count - 1);
        my /= static_cast<float>(count - 1);
        for (int k = 1; k <= count; ++k) {
            st.APMeanShiftX[static_cast<size_t>(k - 1)] -= mx;
            st.APMeanShiftY[static_cast<size_t>(k - 1)] -= my;
        }
    }
    return static_cast<int>(std::count(usedPosition.begin(), usedPosition.end(), true));
}

// Derotation angles from points 1 and 2, relative to frame 0.
void derotationAngles(Workspace& ws) {
    auto& records = ws.reg.FrameRecords;
    const int last = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(records.size()) - 1);
    if (last < 0) return;
    const APPoint p1 = ws.reg.APPositions[1], p2 = ws.reg.APPositions[2];
    for (int f = 0; f <= last; ++f) {
        TFrameRecord& rec = records[static_cast<size_t>(f)];
        const double dx = (p1.X + rec.Blocks[1].ShiftX) - (p2.X + rec.Blocks[2].ShiftX);
        const double dy = (p1.Y + rec.Blocks[1].ShiftY) - (p2.Y + rec.Blocks[2].ShiftY);
        rec.DerotationAngle = static_cast<float>(std::atan2(dx, dy) * 180.0 / Pi);
    }
    const float first = records[0].DerotationAngle;
    for (int f = 1; f <= last; ++f) records[static_cast<size_t>(f)].DerotationAngle -= first;
    records[0].DerotationAngle = 0;
}

// The nearest and second nearest enabled point of every stack pixel (red, green).
void nearestPointMap(Workspace& ws, int w, int h) {
    StackState& st = ws.stack;
    Bitmap24& map = st.MultiStackimage;
    map.setSize(std::max(w, 0), std::max(h, 0));
    const int count = std::clamp(ws.reg.APCount, 0, APSlots - 1);
    std::vector<int> qx, qy, number;
    for (int k = 1; k <= count; ++k) {
        if (!ws.reg.APEnabled[static_cast<size_t>(k)]) continue;
        qx.push_back(ws.reg.APPositions[static_cast<size_t>(k)].X + st.StackShiftBounds.MaxX);
        qy.push_back(ws.reg.APPositions[static_cast<size_t>(k)].Y + st.StackShiftBounds.MaxY);
        number.push_back(k);
    }
    const size_t points = number.size();
    ParallelRows(map.height(), 0, [&](int y) {
        uint8_t* row = map.row(y);
        for (int x = 0; x < map.width(); ++x) {
            auto distance = [&](size_t i) {
                const double dx = static_cast<double>(x) - qx[i], dy = static_cast<double>(y) - qy[i];
                return FastSqrt(static_cast<float>(dx * dx + dy * dy));
            };
            float best = 1e7f;
            size_t nearest = points;
            for (size_t i = 0; i < points; ++i)
                if (const float d = distance(i); d <= best) {
                    best = d;
                    nearest = i;
                }
            best = 1e7f;
            size_t second = points;
            for (size_t i = 0; i < points; ++i) {
                if (i == nearest) continue;
                if (const float d = distance(i); d <= best) {
                    best = d;
                    second = i;
                }
            }
            row[3 * x + 2] = nearest < points ? static_cast<uint8_t>(number[nearest]) : 0;
            row[3 * x + 1] = second < points ? static_cast<uint8_t>(number[second]) : 0;
            row[3 * x] = 0;
        }
    }, static_cast<long long>(map.width()) * map.height() * static_cast<long long>(std::max<size_t>(points, 1)));
}

// Every line (or column) of the field not stacked becomes the mean of its neighbours.
void interpolateField(Bitmap24& b, int first, bool columns, int frameWidth, int frameHeight) {
    const int w = std::min(frameWidth, b.width()), h = std::min(frameHeight, b.height());
    if (!columns) {
        for (int y = first; y <= h - 2; y += 2) {
            const uint8_t* above = b.row(y - 1);
            const uint8_t* below = b.row(y + 1);
            uint8_t* row = b.row(y);
            for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<uint8_t>((above[i] + below[i]) >> 1);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.row(y);
            for (int x = first; x <= w - 2; x += 2)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uint8_t>((row[3 * (x - 1) + c] + row[3 * (x + 1) + c]) >> 1);
        }
    }
}

struct BusyFlag {
    bool& flag;
    explicit BusyFlag(bool& f) : flag(f) { flag = true; }
    ~BusyFlag() { flag = false; }
};

// On every way out: the pages enabled again and the stacking state left.
struct RunEnd {
    Workspace& ws;
    ~RunEnd() {
        ws.ui.main.Tab_pages.SetEnabled(true);
        ws.ui.pages.TabSheet3.SetEnabled(true);
        ws.StackingFrames = false;
    }
};

// The closing of a run (also of a run refused at the one-frame question).
void closeRun(Workspace& ws, int n, const std::string& resampleText) {
    if (auto* box = &ws.ui.settings.Scrollbox_Wavelet) {
        box->HorzPosition = box->VertPosition = 0;
        box->Changed();
    }
    ws.Process_Image.SetTop(0);
    ws.ui.main.Tab_pages.SetEnabled(true);
    ws.ui.pages.TabSheet3.SetEnabled(true);
    ws.Stack_Image.PictureChanged();
    if (n >= 2 && !ws.stack.SilentStacking)
        ws.host.SetStatusText(3, "Stack size (n=" + std::to_string(n) + ") - (" + std::to_string(ws.src.ImageWidth) +
                                     "x" + std::to_string(ws.src.ImageHeight) + ")" + resampleText);
    if (ws.ShowMemoryUsedHook) ws.ShowMemoryUsedHook();
}

}  // namespace

double DifferenceCutoff(double diffMin, double diffMax, int slider) {
    // The ends of the slider name the ends of the range exactly.
    if (slider >= 1000) return diffMax;
    if (slider <= 0) return diffMin;
    return diffMin + slider * (diffMax - diffMin) / 1000.0;
}

StackSize WorkingStackSize(int frameWidth, int frameHeight, bool drizzle2, float drizzleFactor, bool resampled,
                           float resampleFactor) {
    StackSize s{frameWidth, frameHeight};
    if (drizzle2) {
        s.Width = static_cast<int>(Round(frameWidth * static_cast<double>(drizzleFactor)));
        s.Height = static_cast<int>(Round(frameHeight * static_cast<double>(drizzleFactor)));
    }
    if (resampled) {
        s.Width = static_cast<int>(Round(frameWidth * static_cast<double>(resampleFactor))) - 1;
        s.Height = static_cast<int>(Round(frameHeight * static_cast<double>(resampleFactor))) - 1;
    }
    s.Width = std::max(ClampDimension(s.Width), 1);
    s.Height = std::max(ClampDimension(s.Height), 1);
    return s;
}

std::vector<int> StackList(const std::vector<TFrameRecord>& records, const std::vector<TRankingEntry>& ranking,
                           int lastPosition, double cutoff) {
    std::vector<int> list;
    const int last = std::min(lastPosition, std::min(static_cast<int>(ranking.size()) - 1, MaxFrames - 1));
    for (int j = 0; j <= last; ++j) {
        const int f = ranking[static_cast<size_t>(j)].Frame;
        if (f < 0 || f >= static_cast<int>(records.size())) continue;
        const TFrameRecord& rec = records[static_cast<size_t>(f)];
        if (rec.Excluded || !(rec.Blocks[0].Difference <= cutoff)) continue;
        list.push_back(f);
    }
    std::sort(list.begin(), list.end());
    return list;
}

std::string ClockText(long long ms) {
    if (ms < 0) ms = 0;
    const long long s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60, s % 60);
    return buf;
}

StackingOutcome StackingRun(Workspace& ws) {
    StackingOutcome outcome;
    StackState& st = ws.stack;
    if (st.StackingBusy) return outcome;
    BusyFlag busy(st.StackingBusy);
    RunGuard run(ws);
    RunEnd runEnd{ws};
    form::Form& f = ws.form;
    SourceState& ss = ws.src;
    const bool silent = st.SilentStacking;
    auto& slider = ws.ui.stack.StackSlider;

    // 1. Options taken once for the run.
    StackFinishSettings finish = ReadStackFinishSettings(ws);
    ws.ui.stack.Showstackgraph.SetChecked(false);
    ws.ui.pages.MultiAlign_Panel.SetVisible(false);

    // The stack kernels keep their own copy of the feature centre.
    st.AlignCentreX = st.StackCentreX = ws.regState.AlignCentreX;
    st.AlignCentreY = st.StackCentreY = ws.regState.AlignCentreY;

    // 2. Derotation angles.
    if (ws.ui.stack.OptimalDerotate.Checked() && st.MultiPointMode && ws.ui.stack.Derotate.Checked() &&
        ws.reg.APCount >= 2)
        derotationAngles(ws);

    // 3. A region of interest forces expansion.
    if (st.ROIActive) ws.ui.stack.Expandstack.SetChecked(true);

    // 4. User interface.
    if (!silent) ws.host.SetProgress(0, 0);
    ws.ui.settings.ProcessViewfull.SetChecked(false);
    setMenuDown(ws, "Resizebutton", false);
    ws.ui.settings.ResizeImage_Panel.SetVisible(false);
    ws.ui.stack.Showalignpoints.SetEnabled(true);
    ws.ui.stack.SaveButton.SetEnabled(true);
    ws.ui.pages.TabSheet3.SetEnabled(false);
    ws.CancelRequested = false;

    // 5. Points.
    if (ws.reg.APCount == 0) ws.reg.APCount = 1;
    st.MultiPointMode = ws.reg.APCount != 1;
    const int apCount = std::clamp(ws.reg.APCount, 1, APSlots - 1);
    for (int k = 1; k <= apCount; ++k) {
        st.APMeanShiftX[static_cast<size_t>(k - 1)] = 0;
        st.APMeanShiftY[static_cast<size_t>(k - 1)] = 0;
    }
    if (st.MultiPointMode)
        for (int k = 1; k <= apCount; ++k) {
            float& cutoff = st.APDifferenceCutoff[static_cast<size_t>(k)];
            if (cutoff != 0) continue;
            for (int j = 0; j <= slider.Max(); ++j)
                if (const int fr = frameAt(ws, j); fr >= 0) {
                    const float d = ws.reg.FrameRecords[static_cast<size_t>(fr)].Blocks[static_cast<size_t>(k)].Difference;
                    if (d > cutoff) cutoff = d;
                }
        }

    // 6. De-Shift (the count U also without it, so a multi-point stack finds its frames).
    int U = 0;
    if (st.MultiPointMode) U = deShift(ws, slider.Tag, ws.ui.stack.Macorrect.Checked());

    // 7. Stage.
    st.ChannelFrameCounts = {0, 0, 0, 0};
    const bool expand = ws.ui.stack.Expandstack.Checked();
    const bool drizzle2 = ws.ui.stack.Drizzle2.Checked();
    const bool resampled = ws.ui.stack.Resampled.Checked();
    ws.ui.stack.RestartAlign.SetVisible(!expand && !resampled);
    ws.browse.WaveletRecalcOnTab = true;
    ws.ui.main.Tab_pages.SetEnabled(false);
    st.DrizzleFactor = 2.0f;
    ws.MaxTabPage = 4;
    ws.ui.main.Tab_pages.SetItemIndex(2);
    ws.ui.main.Tab_pages.Changed();
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    ws.ProgStatus = 4;
    ws.LayersDirty = true;
    st.StackOffsetX = st.StackOffsetY = 0;
    ws.ui.stack.SaveButton.SetEnabled(true);
    if (!silent) ws.host.SetStatusText(3, "Stacking frames");
    double V = 1.0;

    // 8. Working size.
    const StackSize size =
        WorkingStackSize(ss.FrameWidth, ss.FrameHeight, drizzle2, st.DrizzleFactor, resampled, st.ResampleFactor);
    std::string resampleText;
    if (drizzle2) {
        V = 2.0;
        ws.work.TileOffsetX1 = ws.regState.AlignCentreX;
        ws.work.TileOffsetY1 = ws.regState.AlignCentreY;
    }
    if (resampled) {
        V = st.ResampleFactor;
        resampleText = " Resample " + fixed(st.ResampleFactor, 1);
    }
    ss.ImageWidth = size.Width;
    ss.ImageHeight = size.Height;

    // 9. Views.
    sizeView(&ws.Process_Image, size.Width, size.Height);
    sizeView(&ws.Loaded_Image, size.Width, size.Height);
    sizeView(image(ws, "Rotate_Image"), size.Width, size.Height);
    sizeOverview(ws, size.Width, size.Height);
    if (resampled)
        st.Loaded_ResampledImage.setSize(
            std::max(0, static_cast<int>(Round(ss.SourceWidth * static_cast<double>(st.ResampleFactor))) - 1),
            std::max(0, static_cast<int>(Round(ss.SourceHeight * static_cast<double>(st.ResampleFactor))) - 1));
    else if (drizzle2)
        st.Loaded_ResampledImage.setSize(std::max(0, 2 * ss.SourceWidth - 1), std::max(0, 2 * ss.SourceHeight - 1));

    // 10. Difference range.
    float diffMax = 0, diffMin = 1e37f;
    if (!st.MultiPointMode) slider.Tag = slider.Position();
    const int rangeLast = st.MultiPointMode ? slider.Tag : slider.Max();
    for (int j = 0; j <= rangeLast; ++j) {
        const int fr = frameAt(ws, j);
        if (fr < 0) continue;
        const float d = ws.reg.FrameRecords[static_cast<size_t>(fr)].Blocks[0].Difference;
        if (d < diffMin) diffMin = d;
        if (d > diffMax) diffMax = d;
    }

    // 11. Two positions.
    if (slider.Tag == 1) {
        diffMax = 2 * diffMax;
        ws.regState.AlignCentreX = st.AlignCentreX = ss.ImageWidth / 2;
        ws.regState.AlignCentreY = st.AlignCentreY = ss.ImageHeight / 2;
        ws.reg.APPositions[1] = {ss.ImageWidth / 2, ss.ImageHeight / 2};
    }

    // 14-15. Selection, before anything is allocated for it.
    ws.StackingFrames = true;
    const int cut = &ws.ui.stack.differencecutslider ? ws.ui.stack.differencecutslider.Position() : 1000;
    const double C = DifferenceCutoff(diffMin, diffMax, cut);
    int N = 0;
    for (int j = 0; j <= slider.Position(); ++j) {
        const int fr = frameAt(ws, j);
        if (fr < 0) continue;
        const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(fr)];
        if (rec.Blocks[0].Difference <= C && !rec.Excluded) ++N;
    }
    if (st.MultiPointMode && apCount > 1) N = U;
    outcome.Chosen = N;
    if (N == 0 && !silent) {
        CALLMessagedlg(ws, StackingCaption, NoFramesText, mbOK);
        outcome.End = StackingEnd::NoFrames;
        return outcome;
    }
    if (!silent)
        ws.host.SetStatusText(3, "Final Stack size (n=" + std::to_string(N) + ") - (" + std::to_string(ss.ImageWidth) +
                                     "x" + std::to_string(ss.ImageHeight) + ")" + resampleText);
    if (finish.Statistical && !st.SigmaSecondPass)
        ws.host.SetStatusText(3, "Sigma clipping :Estimating statistical parameters");
    if (finish.Statistical && st.SigmaSecondPass)
        ws.host.SetStatusText(3, "Sigma clipping :Stacking Image : " + std::to_string(ss.ImageWidth) + "x" +
                                     std::to_string(ss.ImageHeight) + "(n = " + std::to_string(N) + ")");
    ws.browse.StackFrameCount = N;
    const std::vector<int> list = StackList(ws.reg.FrameRecords, ws.reg.Ranking, slider.Tag, C);
    const int L = static_cast<int>(list.size());
    outcome.Listed = L;

    // 12. Shift bounds and expanded size.
    st.StackShiftBounds = {};
    sizeView(&ws.Stack_Image, size.Width, size.Height);
    int planeW = size.Width, planeH = size.Height;
    if (expand) {
        int minX = 4000, minY = 4000, maxX = 0, maxY = 0, seen = 0;
        for (int j = 0; j <= slider.Tag; ++j) {
            const int fr = frameAt(ws, j);
            if (fr < 0) continue;
            const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(fr)];
            if (rec.Excluded) continue;
            ++seen;
            minX = std::min(minX, rec.Blocks[0].ShiftX);
            maxX = std::max(maxX, rec.Blocks[0].ShiftX);
            minY = std::min(minY, rec.Blocks[0].ShiftY);
            maxY = std::max(maxY, rec.Blocks[0].ShiftY);
        }
        // No usable frame: no spread (the start values would give a negative size).
        if (seen == 0) minX = minY = maxX = maxY = 0;
        st.StackShiftBounds = {minX, minY, maxX, maxY};
        st.ExpandedStackWidth = std::max(ClampDimension(ws.Process_Image.Picture.width() + (maxX - minX)), 1);
        st.ExpandedStackHeight = std::max(ClampDimension(ws.Process_Image.Picture.height() + (maxY - minY)), 1);
        if (st.ROIActive) {
            st.ExpandedStackWidth = std::max(ClampDimension(st.ROIRect.Right - st.ROIRect.Left), 1);
            st.ExpandedStackHeight = std::max(ClampDimension(st.ROIRect.Bottom - st.ROIRect.Top), 1);
            st.StackOffsetX = st.StackOffsetY = 0;
        }
        if (drizzle2) {
            // Bounded by the 48-bit buffers (one more than the stack on each side).
            st.ExpandedStackWidth = std::min(2 * st.ExpandedStackWidth, TTIFFBitMap::MaxColumns - 1);
            st.ExpandedStackHeight = std::min(2 * st.ExpandedStackHeight, TTIFFBitMap::MaxRows - 1);
        }
        planeW = st.ExpandedStackWidth;
        planeH = st.ExpandedStackHeight;
        sizeView(&ws.Stack_Image, planeW, planeH);
        sizeView(&ws.Process_Image, planeW, planeH);
        sizeView(image(ws, "Rotate_Image"), planeW, planeH);
        sizeOverview(ws, planeW, planeH);
    }

    // 13. Planes.
    ws.host.SetStatusText(2, "Creating Imagespace");
    if (!st.SigmaSecondPass) Setup_ImageDatasection(ws, planeW, planeH);
    for (size_t c = 0; c < 3; ++c) ClearArray2D(ws.StackPlanes[c]);
    ClearArray2D(ws.AuxPlane);
    ClearArray2D(ws.StackWeightPlane);
    if (!st.SigmaSecondPass) {
        ClearArray2D(ws.SigmaPlane);
        for (auto& p : ws.ShiftedPlanes) ClearArray2D(p);
    }

    // 16. Nearest-point map.
    if (st.MultiPointMode && ws.reg.APCount > 0)
        nearestPointMap(ws, ws.Stack_Image.Picture.width(), ws.Stack_Image.Picture.height());

    // 17. Slices.
    if (auto* sliceSpin = &ws.ui.stack.stackSliceSlider) {
        sliceSpin->MaxValue = slider.Max() + 1;
        sliceSpin->Changed();
    }
    if (st.StackSliceMode) st.StackSliceRecords.assign(static_cast<size_t>(std::max(slider.Max() + 1, 0)), {});
    st.StackSliceIndex = 0;

    // 18. One frame.
    const int shownCount = st.MultiPointMode ? U : L;
    if (!silent && L <= 1 && !ss.SingleFrameSource &&
        CALLMessagedlg(ws, StackingCaption, OneFrameText, mbYes | mbCancel) != mrYes) {
        closeRun(ws, shownCount, resampleText);
        outcome.End = StackingEnd::Refused;
        return outcome;
    }

    // 19. Frame loop.
    const int s = std::clamp((L - 1) / 50, 1, 50);
    if (!silent) ws.host.SetProgress(0, L - 1);
    const auto start = ws.host.Now();
    const bool interlaced = ws.ui.settings.interlaced.Checked();
    const bool columns = ws.ui.settings.Interlacehoriz.Checked();
    // A frame that cannot be read is left out of the stack and excluded, never replaced by
    // the frame loaded before it; the run reports all of them once, at its end.
    std::vector<int> unreadable;
    std::string firstReason;
    auto load = [&](int fr) {
        try {
            LoadFrame(ws, fr);
            return true;
        } catch (const std::exception& e) {   // SourceError, or a size the buffers refuse
            if (unreadable.empty()) firstReason = e.what();
            if (unreadable.empty() || unreadable.back() != fr) unreadable.push_back(fr);
            ws.reg.FrameRecords[static_cast<size_t>(fr)].Excluded = true;
            return false;
        }
    };
    int stackedFrames = 0;
    for (int j = 0; j < L; ++j) {
        const int fr = list[static_cast<size_t>(j)];
        ++st.StackSliceIndex;
        if (j % s == 0) ws.host.ProcessMessages();
        if (ws.CancelRequested) {
            outcome.End = StackingEnd::Cancelled;
            return outcome;
        }
        if (j % s == 0) {
            const long long used =
                std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(ws.host.Now() - start).count());
            const long long left = Round(static_cast<double>(used) / (j + 1) * (L - 1 - j));
            ws.host.SetStatusText(4, "Time used: " + ClockText(used) + " Time left: " + ClockText(left));
        }
        if (!silent) ws.host.SetProgress(j, L - 1);
        const TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(fr)];
        const TAPBlock& shift = interlaced && st.InterlaceField == 0 ? rec.FieldBlock : rec.Blocks[0];
        st.FrameShiftX = shift.ShiftX;
        st.FrameShiftY = shift.ShiftY;
        st.StackFrameIndex = fr;

        ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(fr));
        if (!load(fr)) continue;
        ++stackedFrames;
        ws.host.ProcessMessages();
        if (ws.CancelRequested) {
            outcome.End = StackingEnd::Cancelled;
            return outcome;
        }
        if (!interlaced) {
            StackFrame(ws);
            continue;
        }
        st.InterlaceField = 0;
        interpolateField(ws.Loaded_Image.Picture, 1, columns, ss.FrameWidth, ss.FrameHeight);
        StackFrame(ws);
        st.InterlaceField = 1;
        if (!load(fr)) continue;
        interpolateField(ws.Loaded_Image.Picture, 2, columns, ss.FrameWidth, ss.FrameHeight);
        StackFrame(ws);
    }

    if (!unreadable.empty()) {
        std::string frames;
        for (size_t k = 0; k < unreadable.size() && k < 20; ++k) frames += (k ? ", " : "") + std::to_string(unreadable[k]);
        if (unreadable.size() > 20) frames += ", ...";
        CALLMessagedlg(ws, "Error",
                       std::to_string(unreadable.size()) + " frame(s) could not be read and were left out: " + frames +
                           "\r\n" + firstReason,
                       mbOK);
        if (stackedFrames == 0) {
            outcome.End = StackingEnd::LoadFailed;
            return outcome;
        }
    }

    // 20. Finishing.
    if (!silent) {
        ws.host.SetProgress(std::max(L - 1, 0), L - 1);
        ws.host.ProcessMessages();
    }
    if (ws.CancelRequested) {
        ws.ui.main.Tab_pages.SetEnabled(true);
        ws.ui.pages.TabSheet3.SetEnabled(true);
    }
    StackSizeAfterLoop(ws, resampled, drizzle2, expand);
    finish.Colourstack = ws.ui.source.Colourstack.Checked();
    finish.Histostretch = ws.ui.stack.Histostretch.Checked();
    finish.Silent = silent;
    FinishStack(ws, finish, StackRangeSourceOf(ws));
    ws.regState.AlignBoxLeft = ws.regState.AlignBoxTop = 0;
    if (expand) sizeView(&ws.Process_Image, ws.src.ImageWidth, ws.src.ImageHeight);
    if (auto* box = &ws.ui.settings.ScrollBox_Stack) {
        box->HorzRange = ws.src.ImageWidth;
        box->VertRange = ws.src.ImageHeight;
        if (ws.src.ImageWidth > 817) box->HorzPosition = static_cast<int>(Round(ws.regState.AlignCentreX * V)) - 408;
        if (ws.src.ImageHeight > 640) box->VertPosition = static_cast<int>(Round(ws.regState.AlignCentreY * V)) - 312;
        box->Changed();
    }
    ws.Stack_Image.PictureChanged();
    st.WaveletRecalcOnEnter = true;
    if (ws.ui.pages.Stackgraphs_Panel.Visible()) {
        ws.ui.stack.Showstackgraph.SetChecked(false);
        ws.ui.stack.Showstackgraph.SetChecked(true);
    }
    for (const char* name : {"Scrollbox_Wavelet", "ScrollBox_Final"})
        if (auto* box = f.TryGet<form::ScrollBox>(name)) {
            box->HorzRange = ws.src.ImageWidth;
            box->VertRange = ws.src.ImageHeight;
            box->Changed();
        }
    ws.LayersDirty = true;
    closeRun(ws, shownCount, resampleText);
    outcome.End = StackingEnd::Finished;
    return outcome;
}

void Stacking(Workspace& ws) { StackingRun(ws); }

void CalculateStackSliceClick(Workspace& ws) {
    ws.stack.StackSliceMode = ws.ui.stack.CalculateStackSlice.Checked();
    if (auto* button = &ws.ui.stack.SHowStackSlice; button && ws.stack.StackSliceMode)
        button->SetChecked(true);
}

void ConnectStackingHandlers(Workspace& ws) {
    Workspace* w = &ws;
    ws.StackingHook = [w] { Stacking(*w); };
    if (auto* button = &ws.ui.stack.Stack_Button)
        button->OnClick.connect([w] { Stack_ButtonClick(*w); });
    if (auto* box = &ws.ui.stack.CalculateStackSlice)
        box->OnClick.connect([w] { CalculateStackSliceClick(*w); });
}

}  // namespace orbelune
