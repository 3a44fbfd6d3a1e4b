/*
 * Splits the picture into six detail layers. Build_ShiftedChannels fills the shifted planes from
 * the stack; each level then smooths those planes in place and stores what the smoothing took away
 * as its layer. The levels must therefore run from 1 to 6 on freshly built planes, since each one
 * starts from the result of the one before. Calc_Waveletlayers drives this while LayersDirty is
 * set and then has Change_Layers recombine. The channels share one scratch plane and run one after
 * another; only the rows within a pass are spread over threads.
 */
#include "processing/WaveletLayers.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "model/Workspace.h"
#include "processing/Recombine.h"
#include "registration/ParallelRows.h"

namespace orbelune {

namespace {

// One row's double accumulators, private to the thread that runs the row.
std::vector<double>& rowAccumulator(int n) {
    // The buffer is reused by every row on the same thread, so the reference holds only until that
    // thread's next call. assign clears the sums left by the row before.
    thread_local std::vector<double> acc;
    acc.assign(static_cast<size_t>(n), 0.0);
    return acc;
}

struct Tap {
    int dx, dy;
    double k;
};

// The taps above 0 in the order of the sum: dx outer, dy inner.
std::vector<Tap> positiveTaps(const std::array<float, 25>& K) {
    std::vector<Tap> taps;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const float k = K[static_cast<size_t>((dy + 2) * 5 + dx + 2)];
            // Taps of 0 or less take no part in the sum, and Reach leaves them out in the same
            // way.
            if (k > 0) taps.push_back({dx, dy, k});
        }
    return taps;
}

// acc[x - x1] += src[x + offset] * k for the x of x1..x2 whose tap lies in 0..w-1.
inline void addTap(double* acc, const float* src, int x1, int x2, int offset, int w, double k) {
    // Limits x once instead of testing each pixel. With w = 100, an offset of -4 starts at x = 4
    // and an offset of 4 ends at x = 95. Taps outside the image are dropped without rescaling the
    // rest, so sums get smaller near the border.
    const int lo = std::max(x1, -offset), hi = std::min(x2, w - 1 - offset);
    for (int x = lo; x <= hi; ++x) acc[x - x1] += static_cast<double>(src[x + offset]) * k;
}

// One level with the 5 x 5 kernel, its taps Step pixels apart. P and scratch are indexed by image
// position, L from the corner of r. Only r is smoothed: the taps also read P around it, where the
// values remain those from before the first level.
void defaultLevel(T2d_Varray& P, T2d_Varray& scratch, T2d_Varray& L, const PixelRect& r, int w, int h,
                  const LevelFilter& f, int threads) {
    const std::vector<Tap> taps = positiveTaps(f.Kernel);
    const int s = f.Step, n = r.width();
    const long long work = static_cast<long long>(n) * r.height() * static_cast<long long>(taps.size() + 1);
    ParallelRows(r.height(), threads, [&](int row) {
        const int y = r.Y1 + row;
        std::vector<double>& acc = rowAccumulator(n);
        for (const Tap& t : taps) {
            const int yy = y + t.dy * s;
            if (yy < 0 || yy >= h) continue;
            addTap(acc.data(), P.row(yy), r.X1, r.X2, t.dx * s, w, t.k);
        }
        const float* p = P.row(y);
        float* out = scratch.row(y);
        float* layer = L.row(row);
        for (int x = r.X1; x <= r.X2; ++x) {
            const double sum = acc[static_cast<size_t>(x - r.X1)];
            out[x] = static_cast<float>(sum);
            layer[x - r.X1] = static_cast<float>(static_cast<double>(p[x]) - sum);
        }
    }, work);
    // Every tap read the plane as it was before this level.
    ParallelRows(r.height(), threads, [&](int row) {
        const int y = r.Y1 + row;
        std::copy(scratch.row(y) + r.X1, scratch.row(y) + r.X2 + 1, P.row(y) + r.X1);
    }, static_cast<long long>(n) * r.height());
}

// One level with the gaussian, done as a row pass into scratch and a column pass back into P. This
// needs 2 * (2 hw + 1) taps a pixel instead of (2 hw + 1) squared. The layer is local to r, as in
// defaultLevel.
void gaussianLevel(T2d_Varray& P, T2d_Varray& scratch, T2d_Varray& L, const PixelRect& r, int w, int h,
                   const LevelFilter& f, int threads) {
    const int s = f.Step, hw = f.HalfWidth, n = r.width();
    // Points at the centre tap, so G[-hw] to G[hw] are valid as long as hw does not exceed
    // GaussTapReach; LevelFilterOf clamps it to that.
    const float* G = f.Gauss + GaussTapReach;
    // The row pass covers every row the column pass reads.
    const int ry1 = std::max(0, r.Y1 - hw * s), ry2 = std::min(h - 1, r.Y2 + hw * s);
    const long long work = static_cast<long long>(n) * (ry2 - ry1 + 1) * (2 * hw + 1);
    ParallelRows(ry2 - ry1 + 1, threads, [&](int row) {
        const int y = ry1 + row;
        std::vector<double>& acc = rowAccumulator(n);
        const float* src = P.row(y);
        for (int i = -hw; i <= hw; ++i) addTap(acc.data(), src, r.X1, r.X2, i * s, w, G[i]);
        float* out = scratch.row(y);
        for (int x = r.X1; x <= r.X2; ++x) out[x] = static_cast<float>(acc[static_cast<size_t>(x - r.X1)]);
    }, work);
    ParallelRows(r.height(), threads, [&](int row) {
        const int y = r.Y1 + row;
        std::vector<double>& acc = rowAccumulator(n);
        for (int i = -hw; i <= hw; ++i) {
            const int yy = y + i * s;
            if (yy < 0 || yy >= h) continue;
            addTap(acc.data(), scratch.row(yy), r.X1, r.X2, 0, w, G[i]);
        }
        float* p = P.row(y);
        float* layer = L.row(row);
        for (int x = r.X1; x <= r.X2; ++x) {
            const double sum = acc[static_cast<size_t>(x - r.X1)];
            layer[x - r.X1] = static_cast<float>(static_cast<double>(p[x]) - sum);
            // P can be replaced right here, because the column pass takes its neighbours from
            // scratch. The layer above needs the old value, so it is written first.
            p[x] = static_cast<float>(sum);
        }
    }, static_cast<long long>(n) * r.height() * (2 * hw + 1));
}

// A shifted source pixel, 0 outside the image.
inline float shiftedAt(const T2d_Varray& plane, int x, int y, IntPoint d, int w, int h) {
    const int sx = x + d.X, sy = y + d.Y;
    return sx >= 0 && sx < w && sy >= 0 && sy < h ? plane(sx, sy) : 0.0f;
}

}  // namespace

// How far from a pixel the level reads, in pixels. A 5 x 5 kernel with weights only on the centre
// and its eight neighbours reaches 1 tap, so 8 pixels at step 8.
int LevelFilter::Reach() const {
    if (Gaussian) return HalfWidth * Step;
    int reach = 0;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            if (Kernel[static_cast<size_t>((dy + 2) * 5 + dx + 2)] > 0)
                reach = std::max({reach, std::abs(dx), std::abs(dy)});
    return reach * Step;
}

// r must lie inside the w x h image, and L must hold at least r.width() x r.height() values.
void WaveletLevel(T2d_Varray& P, T2d_Varray& scratch, T2d_Varray& L, const PixelRect& r, int w, int h,
                  const LevelFilter& f, int threads) {
    if (r.empty()) return;
    if (f.Gaussian) gaussianLevel(P, scratch, L, r, w, h, f, threads);
    else defaultLevel(P, scratch, L, r, w, h, f, threads);
}

// Fills the planes the levels work on, inside the part of r that lies in the image. Without
// colour, or with luminance, only plane 1 is written; with plain colour all three are.
// ProcessedChannels makes the same choice and has to stay in step with this. Green is never
// shifted: red and blue are aligned to it.
void BuildShiftedChannels(const std::array<T2d_Varray, 4>& stack, const T2d_Varray& aux,
                          std::array<T2d_Varray, 3>& shifted, int w, int h, const PixelRect& r,
                          const ShiftedChannelOptions& o, int threads) {
    const PixelRect c{std::max(r.X1, 0), std::max(r.Y1, 0), std::min(r.X2, w - 1), std::min(r.Y2, h - 1)};
    if (c.empty()) return;
    ParallelRows(c.height(), threads, [&](int row) {
        const int y = c.Y1 + row;
        float* g = shifted[1].row(y);
        if (!o.Colour) {
            std::copy(stack[1].row(y) + c.X1, stack[1].row(y) + c.X2 + 1, g + c.X1);
            return;
        }
        if (!o.Luminance) {
            std::copy(stack[1].row(y) + c.X1, stack[1].row(y) + c.X2 + 1, g + c.X1);
            for (int x = c.X1; x <= c.X2; ++x) {
                // With ShiftR.X = 3, column 10 takes red from column 13, and the last three
                // columns become 0.
                shifted[0](x, y) = shiftedAt(stack[0], x, y, o.ShiftR, w, h);
                shifted[2](x, y) = shiftedAt(stack[2], x, y, o.ShiftB, w, h);
            }
            return;
        }
        if (o.LuminanceFile) {
            std::copy(aux.row(y) + c.X1, aux.row(y) + c.X2 + 1, g + c.X1);
            return;
        }
        for (int x = c.X1; x <= c.X2; ++x) {
            // Builds the luminance from the channels switched on. The weights are not rescaled
            // when one is off, so the result gets darker, and with all three off it is 0.
            float v = o.Green ? o.Weights[1] * stack[1](x, y) : 0.0f;
            if (o.Red) v += o.Weights[0] * shiftedAt(stack[0], x, y, o.ShiftR, w, h);
            if (o.Blue) v += o.Weights[2] * shiftedAt(stack[2], x, y, o.ShiftB, w, h);
            g[x] = v;
        }
    }, static_cast<long long>(c.width()) * c.height() * 3);
}

// The channels that get layers: three for plain colour, otherwise just plane 1, which holds the
// mono or luminance picture.
std::vector<int> ProcessedChannels(const Workspace& ws) {
    if (ws.ui.source.Colourstack.Checked() && !ws.ui.source.LRGB2.Checked()) return {0, 1, 2};
    return {1};
}

// The largest size that fits the source and all the planes listed, each counted 10 columns and
// rows smaller than it is. A plane 650 wide allows 640. Planes not yet allocated would give a
// negative size, which becomes 0.
ImageSize WorkingSize(const Workspace& ws) {
    int w = ws.src.ImageWidth, h = ws.src.ImageHeight;
    for (const T2d_Varray* p : {&ws.StackPlanes[0], &ws.StackPlanes[1], &ws.StackPlanes[2], &ws.ShiftedPlanes[0],
                                &ws.ShiftedPlanes[1], &ws.ShiftedPlanes[2], &ws.work.ScratchPlane}) {
        w = std::min(w, p->width() - 10);
        h = std::min(h, p->height() - 10);
    }
    return {std::max(w, 0), std::max(h, 0)};
}

// The processing tile in image coordinates, cut to the working size. Its corner is the origin of
// the layer planes.
PixelRect ClippedTile(const Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    const auto& t = ws.work;
    PixelRect r{t.TileOffsetX1, t.TileOffsetY1, t.TileOffsetX1 + t.TileWidth - 1, t.TileOffsetY1 + t.TileHeight - 1};
    r.X1 = std::max(r.X1, 0);
    r.Y1 = std::max(r.Y1, 0);
    r.X2 = std::min(r.X2, size.Width - 1);
    r.Y2 = std::min(r.Y2, size.Height - 1);
    return r;
}

// Gathers the settings of level n (1..6) as the controls stand now. Gauss points into the
// workspace's tables, so the result must not outlive them.
LevelFilter LevelFilterOf(const Workspace& ws, int n) {
    LevelFilter f;
    f.Gaussian = ws.ui.wavelet.ConvolveMethod.ItemIndex() == 1;
    f.Kernel = ws.work.WaveletKernel;
    f.Gauss = ws.wavelet.GaussLayerKernels[static_cast<size_t>(n - 1)].data();
    f.HalfWidth = std::clamp(ws.wavelet.GaussHalfWidths[static_cast<size_t>(n - 1)], 0, GaussTapReach);
    const auto scheme = ws.ui.wavelet.Waveletscheme.ItemIndex() == 0 ? WaveletScheme::Dyadic : WaveletScheme::Linear;
    f.Step = WaveletStep(scheme, ws.ui.settings.LevelStep.Value(), ws.ui.settings.Multiplicant.Value(), n);
    return f;
}

// The reaches add up because each level reads pixels the level before has already smoothed. Dyadic
// steps with a kernel reaching 1 tap give 1 + 2 + 4 + 8 + 16 + 32 = 63 pixels.
int DecompositionReach(const Workspace& ws) {
    int reach = 0;
    for (int n = 1; n <= 6; ++n) reach += LevelFilterOf(ws, n).Reach();
    return reach;
}

void Build_ShiftedChannels(Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    Build_ShiftedChannels(ws, PixelRect{0, 0, size.Width - 1, size.Height - 1});
}

// Restarts the decomposition inside r, replacing what earlier levels left in the shifted planes
// there.
void Build_ShiftedChannels(Workspace& ws, const PixelRect& r) {
    const ImageSize size = WorkingSize(ws);
    ShiftedChannelOptions o;
    o.Colour = ws.ui.source.Colourstack.Checked();
    o.Luminance = ws.ui.source.LRGB2.Checked();
    o.LuminanceFile = ws.ui.stack.LumiChannelUse.Checked();
    o.Red = ws.ui.wavelet.Showred.Checked();
    o.Green = ws.ui.wavelet.Showgreen.Checked();
    o.Blue = ws.ui.wavelet.Showblue.Checked();
    o.ShiftR = ws.work.RGBShiftR;
    o.ShiftB = ws.work.RGBShiftB;
    o.Weights = ws.stack.SourceDetails.LRGBWeights;
    BuildShiftedChannels(ws.StackPlanes, ws.AuxPlane, ws.ShiftedPlanes, size.Width, size.Height, r, o,
                         ws.wavelet.Threads);
}

// Planes only grow, and a dimension that is already large enough is kept.
void EnsureLayerPlanes(std::array<T2d_Varray, 21>& layers, int width, int height) {
    for (auto& l : layers)
        if (l.width() < width || l.height() < height) l.setSize(std::max(l.width(), width), std::max(l.height(), height));
}

// Runs level n for each processed channel, reading and overwriting its shifted plane. Level n - 1
// must have run on the same rectangle before. Planes start at n * 3, so for levels 1 to 6 indexes
// 3 to 20 are used.
void DecomposeLevel(Workspace& ws, int n, const PixelRect& r, std::array<T2d_Varray, 21>& layers) {
    const ImageSize size = WorkingSize(ws);
    if (r.empty()) return;
    const LevelFilter f = LevelFilterOf(ws, n);
    for (int c : ProcessedChannels(ws))
        if (T2d_Varray& l = layers[static_cast<size_t>(n * 3 + c)]; l.width() < r.width() || l.height() < r.height())
            l.setSize(std::max(l.width(), r.width()), std::max(l.height(), r.height()));
    for (int c : ProcessedChannels(ws))
        WaveletLevel(ws.ShiftedPlanes[static_cast<size_t>(c)], ws.work.ScratchPlane,
                     layers[static_cast<size_t>(n * 3 + c)], r, size.Width, size.Height, f, ws.wavelet.Threads);
}

void Calc_WaveletLayer(Workspace& ws, int n) {
    const LevelFilter f = LevelFilterOf(ws, n);
    ShowLayerSwitch(ws, n).SetCaption(std::to_string(n) + " : " + std::to_string(f.Step));
    EnsureLayerPlanes(ws.work.LayerPlanes, ws.work.ProcessingAreaSize + 5, ws.work.ProcessingAreaSize + 5);
    DecomposeLevel(ws, n, ClippedTile(ws), ws.work.LayerPlanes);
}

// Puts the plain stack back into the process picture, over any earlier result or preview, before
// the layers are recombined. Only the area common to both pictures is copied, at 3 bytes a pixel.
void ShowStackInProcessedView(Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    Bitmap24& view = ws.Process_Image.Picture;
    if (view.width() != size.Width || view.height() != size.Height) view.setSize(size.Width, size.Height);
    const Bitmap24& stack = ws.Stack_Image.Picture;
    const int cw = std::min(view.width(), stack.width()), ch = std::min(view.height(), stack.height());
    for (int y = 0; y < ch; ++y) std::copy(stack.row(y), stack.row(y) + 3 * cw, view.row(y));
}

// The common end of the kernel, step and switch handlers. When it returns early, LayersDirty stays
// as it is, so a pending change is still computed by a later call.
void Calc_Waveletlayers(Workspace& ws) {
    // Nothing to do before there is a stack (start-up builds the kernels this way).
    if (ws.wavelet.WaveletCalcLock || ws.Stack_Image.Picture.empty()) return;
    ws.browse.WaveletRecalcOnTab = false;
    ws.stack.WaveletRecalcOnEnter = false;
    ws.ui.wavelet.SaveBMP2Button.SetEnabled(true);

    // The working size is the one stacking set: the resample spin may have moved since.
    ShowStackInProcessedView(ws);
    if (ws.PlaceWaveletSectionPanelHook) ws.PlaceWaveletSectionPanelHook();

    // The levels have smoothed the shifted planes in place, so these are rebuilt before level 1;
    // otherwise the new layers would come from an already blurred picture.
    if (ws.LayersDirty) {
        Build_ShiftedChannels(ws);
        for (int n = 1; n <= 6; ++n) {
            ws.host.SetStatusText(3, "Calculating Layer " + std::to_string(n));
            Calc_WaveletLayer(ws, n);
        }
        ws.LayersDirty = false;
    }
    ws.host.SetStatusText(3, "Calculating wavelets done");
    // Runs even when the layers were up to date, because ShowStackInProcessedView has just
    // replaced the processed picture with the plain stack.
    Change_Layers(ws);
    if (ws.ShowMemoryUsedHook) ws.ShowMemoryUsedHook();
}

}  // namespace orbelune
