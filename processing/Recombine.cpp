/*
 * Adds the weighted detail layers back to the residual and renders the result, as the panel's
 * controls direct. Change_Layers is the whole path for the current tile: it refreshes the
 * captions, lets RecombineRegion write the sums to layer 0 of each processed channel, and then has
 * RenderRegion turn layer 0 into the picture, so the order matters. The plane array holds layer 0
 * in slots 0 to 2 and layer n of channel c in slot n * 3 + c. Residual, stack and mask use image
 * coordinates, while the layer planes start at the tile origin (ox, oy).
 */
#include "processing/Recombine.h"

#include <algorithm>
#include <cstdio>

#include "model/Numeric.h"
#include "model/Workspace.h"
#include "platform/WideVectors.h"
#include "processing/RenderHandlers.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/ParallelRows.h"

namespace orbelune {

float DenoisedLayerOne(float v, float lo, float hi, bool soft) {
    // Without this test a band that does not contain 0 would shift it: with lo = 1 the soft branch
    // would turn 0 into -1.
    if (v == 0) return v;
    // Soft thresholding shrinks what survives towards 0, hard thresholding keeps it unchanged:
    // with the band -2..3, a 5 becomes 2 when soft and stays 5 when hard, and a 1 becomes 0 in
    // both.
    if (soft) {
        if (v <= lo) return v - lo;
        if (v > hi) return v - hi;
        return 0.0f;
    }
    return lo < v && v < hi ? 0.0f : v;
}

float DeringValue(float r, float r0, double e, double t) {
    // The 0.1 keeps the division finite when t is 0. With e = 10 and t = 1 the divisor is 10 / 1.1
    // + 0.001, about 9.09, so a change of 5 shrinks to about 0.55.
    const double divisor = std::max(1.0, e / (0.1 + t) + 0.001);
    return static_cast<float>(static_cast<double>(r0) + (static_cast<double>(r) - r0) / divisor);
}

namespace {

// r := Single(r + weight L), the weight under the mask m when there is one.
ORBELUNE_WIDE_VECTORS void addWeightedLayer(float* r, const float* L, const float* m,
                                                                         double w, int width) {
    // The mask blends between a weight of 1, not 0, and w: where m is 0 the layer is added
    // unchanged, where m is 1 it gets w, and w = 3 with m = 0.5 gives 2.
    if (m) {
        for (int i = 0; i < width; ++i)
            r[i] = static_cast<float>(static_cast<double>(r[i]) + ((w - 1.0) * m[i] + 1.0) * static_cast<double>(L[i]));
        return;
    }
    for (int i = 0; i < width; ++i) r[i] = static_cast<float>(static_cast<double>(r[i]) + w * static_cast<double>(L[i]));
}

}  // namespace

void RecombineChannel(const T2d_Varray& residual, const std::array<const T2d_Varray*, 6>& layers,
                      const T2d_Varray& stack, T2d_Varray& out, int ox, int oy, const PixelRect& part,
                      const RecombineOptions& o, int threads) {
    if (part.empty()) return;
    std::array<double, 6> w{};
    for (int n = 0; n < 6; ++n) w[static_cast<size_t>(n)] = o.Weights[static_cast<size_t>(n)];
    // Layers and out are indexed from the tile origin, so with ox = 100 a part starting at X1 =
    // 110 begins at column 10. Rows are read through raw pointers, so the planes must cover the
    // part.
    const int n0 = part.X1 - ox, width = part.width();
    // Layer by layer over a row: each pixel still adds its layers in order 1..6.
    ParallelRows(part.height(), threads, [&](int row) {
        const int y = part.Y1 + row, ty = y - oy;
        const float* res = residual.row(y) + part.X1;
        const float* m = o.Mask ? o.Mask->row(y) + part.X1 : nullptr;
        float* r = out.row(ty) + n0;
        std::copy(res, res + width, r);
        for (int n = 0; n < 6; ++n) {
            if (!o.Used[static_cast<size_t>(n)]) continue;
            const float* L = layers[static_cast<size_t>(n)]->row(ty) + n0;
            const double wn = w[static_cast<size_t>(n)];
            if (n == 0 && o.Denoise) {
                for (int i = 0; i < width; ++i) {
                    const double weight = m ? (wn - 1.0) * m[i] + 1.0 : wn;
                    const float v = DenoisedLayerOne(L[i], o.Lo, o.Hi, o.Soft);
                    r[i] = static_cast<float>(static_cast<double>(r[i]) + weight * static_cast<double>(v));
                }
            } else {
                addWeightedLayer(r, L, m, wn, width);
            }
        }
        if (!o.Dering) return;
        for (int i = 0; i < width; ++i) {
            const int x = part.X1 + i;
            // DeringValue leaves a pixel on its own side of the residual, so one damped as dark
            // does not enter the bright test as well. The deviation is measured only for pixels
            // the layers changed, as it visits a whole neighbourhood.
            if (o.Dark && r[i] < res[i]) {
                const double e = NeighbourhoodDeviation(stack, x, y);
                if (e > o.TD) r[i] = DeringValue(r[i], res[i], e, o.TD);
            }
            if (o.Bright && r[i] > res[i]) {
                const double e = NeighbourhoodDeviation(stack, x, y);
                if (e > o.TB) r[i] = DeringValue(r[i], res[i], e, o.TB);
            }
        }
    }, static_cast<long long>(part.width()) * part.height() * (o.Dering ? 40 : 8));
}

std::string LayerWeightCaption(float w) {
    char buf[64];
    // The appended ".00" gives a whole number its decimals before the cut: 1 becomes "1.00" and is
    // cut to "1.0", while 12.5 becomes "12.5.00" and is cut to "12.5".
    std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(Round(10.0 * w)) / 10.0);
    const std::string text = std::string(buf) + ".00";
    const size_t k = w >= 0 && w < 10 ? 3 : 4;
    return text.substr(0, k);
}

form::TrackBar& LayerSlider(Workspace& ws, int n) {
    auto& s = ws.ui.settings;
    form::TrackBar* sliders[] = {&s.Layer1Slider, &s.Layer2slider, &s.Layer3slider,
                                 &s.layer4slider, &s.Layer5slider, &s.Layer6slider};
    return *sliders[n - 1];
}

form::CheckBox& ShowLayerSwitch(Workspace& ws, int n) {
    auto& s = ws.ui.settings;
    form::CheckBox* switches[] = {&s.ShowLayer1, &s.Showlayer2, &s.Showlayer3,
                                  &s.Showlayer4, &s.Showlayer5, &s.Showlayer6};
    return *switches[n - 1];
}

form::Control& LayerButton(Workspace& ws, int n) {
    auto& v = ws.ui.wavelet;
    form::Control* buttons[] = {&v.Layer1button, &v.Layer2button, &v.Layer3button,
                                &v.Layer4button, &v.layer5button, &v.layer6button};
    return *buttons[n - 1];
}

std::array<float, 6> LayerWeights(Workspace& ws) {
    std::array<float, 6> w{};
    for (int n = 1; n <= 6; ++n) w[static_cast<size_t>(n - 1)] = static_cast<float>(LayerSlider(ws, n).Position()) / 10.0f;
    return w;
}

void SetLayerButtonCaptions(Workspace& ws) {
    const std::array<float, 6> w = LayerWeights(ws);
    for (int n = 1; n <= 6; ++n) LayerButton(ws, n).SetCaption(LayerWeightCaption(w[static_cast<size_t>(n - 1)]));
}

namespace {

// Threshold of a deringing side: (Max - Position) / 10 percent of the largest deviation.
double sideThreshold(const form::TrackBar& t) { return (t.Max() - t.Position()) / 10.0; }

// The captions that the render sets before any pixel work.
void setPanelCaptions(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    // While deringing is off the side captions keep their last text. With a slider maximum of 300
    // the number shown equals the position: at 250 the threshold is 5, and 300 - 10 * 5 = 250.
    if (v.DeringingThreshold.Checked()) {
        const auto side = [](form::CheckBox& box, const form::TrackBar& t, const char* name) {
            box.SetCaption(box.Checked() ? std::string(name) + ": " + std::to_string(Round(300 - 10 * sideThreshold(t)))
                                         : std::string(name));
        };
        side(v.Dark_side, v.Waveletthresh, "Dark side");
        side(v.Bright_side, v.WaveletthreshBright, "Bright side");
    }
    v.Denoisethreshold.SetCaption(v.Denoisethreshold.Checked()
                                      ? "De-noising: " + std::to_string(v.NoiseTrackbar.Position())
                                      : std::string("De-noising"));
}

bool tileCoversImage(const Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    return ws.work.TileWidth >= size.Width && ws.work.TileHeight >= size.Height;
}

}  // namespace

RecombineOptions RecombineOptionsOf(Workspace& ws, int c) {
    auto& v = ws.ui.wavelet;
    RecombineOptions o;
    o.Weights = LayerWeights(ws);
    for (int n = 1; n <= 6; ++n) o.Used[static_cast<size_t>(n - 1)] = ShowLayerSwitch(ws, n).Checked();
    o.Denoise = v.Denoisethreshold.Checked();
    o.Soft = v.Softthresh.Checked();
    o.Lo = ws.wavelet.DenoiseThresholds[static_cast<size_t>(c)].Lo;
    o.Hi = ws.wavelet.DenoiseThresholds[static_cast<size_t>(c)].Hi;
    o.Dering = v.DeringingThreshold.Checked();
    o.Dark = v.Dark_side.Checked();
    o.Bright = v.Bright_side.Checked();
    const double deviation = ws.stack.MaxNeighbourDeviation;
    // The slider runs backwards: moving it up lowers the threshold and damps more pixels. With Max
    // 300 and position 250 the share is 5 percent, so a deviation of 400 gives a threshold of 20.
    o.TD = sideThreshold(v.Waveletthresh) * deviation / 100.0;
    o.TB = sideThreshold(v.WaveletthreshBright) * deviation / 100.0;
    const ImageSize size = WorkingSize(ws);
    // RecombineChannel reads mask rows without checking their length, so a mask smaller than the
    // working image is left out and the weights then apply in full.
    if (ws.wavelet.MaskInUse && ws.MaskPlane.width() >= size.Width && ws.MaskPlane.height() >= size.Height)
        o.Mask = &ws.MaskPlane;
    return o;
}

void RecombineRegion(Workspace& ws, std::array<T2d_Varray, 21>& layers, int ox, int oy, const PixelRect& part) {
    if (part.empty()) return;
    // The size needed runs from the tile origin to the end of the part: ox = 100 and X2 = 299 need
    // a width of 200. Layer 0 grows to it but does not shrink.
    const int w = part.X2 - ox + 1, h = part.Y2 - oy + 1;
    for (int c : ProcessedChannels(ws)) {
        if (T2d_Varray& l = layers[static_cast<size_t>(c)]; l.width() < w || l.height() < h)
            l.setSize(std::max(l.width(), w), std::max(l.height(), h));
        std::array<const T2d_Varray*, 6> detail{};
        for (int n = 1; n <= 6; ++n) detail[static_cast<size_t>(n - 1)] = &layers[static_cast<size_t>(n * 3 + c)];
        RecombineChannel(ws.ShiftedPlanes[static_cast<size_t>(c)], detail, ws.StackPlanes[static_cast<size_t>(c)],
                         layers[static_cast<size_t>(c)], ox, oy, part, RecombineOptionsOf(ws, c), ws.wavelet.Threads);
    }
}

void RenderRegion(Workspace& ws, const std::array<T2d_Varray, 21>& layers, int ox, int oy, const PixelRect& part) {
    const ImageSize size = WorkingSize(ws);
    Bitmap24& view = ws.Process_Image.Picture;
    if (view.width() != size.Width || view.height() != size.Height) view.setSize(size.Width, size.Height);
    TTIFFBitMap& words = ws.ProcessedImage48;
    if (words.Width() < size.Width || words.Height() < size.Height) words.SetSize48(size.Width + 1, size.Height + 1);
    RenderHistograms& h = ws.wavelet.RenderHistograms;
    // Cleared before the empty test, so an empty part leaves zeroed histograms instead of those of
    // the previous render.
    for (auto& a : h) std::fill(a.begin(), a.begin() + 257, 0);
    if (part.empty()) return;
    RenderInput in;
    for (size_t c = 0; c < 3; ++c) in.Layer0[c] = &layers[c];
    in.OX = ox;
    in.OY = oy;
    in.Stack = &ws.StackPlanes;
    in.ImageWidth = size.Width;
    in.ImageHeight = size.Height;
    RenderPixels(in, RenderOptionsOf(ws), part, view, words, h, ws.wavelet.Threads);
}

PixelRect TileRenderRect(const Workspace& ws) {
    const ImageSize size = WorkingSize(ws);
    return RenderRect(ClippedTile(ws), size.Width, size.Height, ws.ui.settings.LevelStep.Value(),
                      ws.ui.settings.Multiplicant.Value());
}

void Change_Layers(Workspace& ws) {
    // A read-out whose text changes renders once more from inside; that render settles it.
    if (ws.wavelet.RenderDepth > 4) return;
    ++ws.wavelet.RenderDepth;
    // Lowers the depth on every way out, including the early return below; a missed decrement
    // would in time block all rendering.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{ws.wavelet.RenderDepth};
    setPanelCaptions(ws);
    SetLayerButtonCaptions(ws);
    SetRenderReadouts(ws);
    const PixelRect tile = ClippedTile(ws);
    auto& layers = ws.work.LayerPlanes;
    // Before the first decomposition the layer planes may not hold the tile: nothing to show.
    const bool covered = std::all_of(layers.begin() + 3, layers.end(), [&](const T2d_Varray& l) {
        return l.width() >= tile.width() && l.height() >= tile.height();
    });
    // The captions are already up to date here, but the picture and DoAllDone stay as they were.
    // Layer 0 is not part of the check, because RecombineRegion enlarges it as needed.
    if (tile.empty() || !covered) return;
    RecombineRegion(ws, layers, tile.X1, tile.Y1, tile);
    FixStretchRange(ws);
    RenderRegion(ws, layers, tile.X1, tile.Y1, TileRenderRect(ws));
    // Outside DO ALL only a tile over the whole image leaves the whole image rendered.
    if (!ws.wavelet.DoAllRunning) ws.wavelet.DoAllDone = tileCoversImage(ws);
    ws.Process_Image.PictureChanged();
    DrawRenderHistograms(ws);
    SetProcessedPointMarks(ws);
    FeedRenderViews(ws);
}

void Layer_Changed(Workspace& ws) { Change_Layers(ws); }

void Start_LayerCHange(Workspace& ws) {
    ws.host.SetStatusText(3, "layer setting changed");
    SetLayerButtonCaptions(ws);
    // With AutoProcessFlag down a slider move updates the captions but does not render.
    if (ws.work.AutoProcessFlag) Change_Layers(ws);
    ws.wavelet.DoAllDone = tileCoversImage(ws);
}

}  // namespace orbelune
