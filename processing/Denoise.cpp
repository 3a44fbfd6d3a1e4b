/*
 * Derives, for three channels, a band symmetric about zero from the histogram of layer-one values,
 * and has the layers rendered with it. calcstatslayer1 stores range and counts in ws.wavelet, and
 * RxSpinEdit6Change reads them back, so the statistics must be taken before the band can describe
 * the current tile. The trackbar only hands its position to the spin edit, or starts the band step
 * itself when the value is unchanged.
 */
#include "processing/Denoise.h"

#include <algorithm>
#include <cmath>

#include "model/Host.h"
#include "registration/AlignRun.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/Recombine.h"
#include "processing/WaveletLayers.h"

namespace orbelune {

Layer1Stats Layer1Statistics(const T2d_Varray& L, int w, int h) {
    Layer1Stats s;
    s.Histogram.assign(Layer1Bins, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s.Min = std::min(s.Min, L(x, y));
            s.Max = std::max(s.Max, L(x, y));
        }
    float bin = (s.Max - s.Min) / 10000.0f;
    // A flat plane gives a width of 0, and an empty area a negative one because Min and Max keep
    // their start values; neither may reach the division below.
    if (!(bin > 0)) bin = 0.001f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long long k = Round((static_cast<double>(L(x, y)) - s.Min) / bin);
            // With values from 0 to 5 a bin is 0.0005 wide, so 1 counts in bin 2000. The clamp
            // keeps the rounded index inside the histogram.
            ++s.Histogram[static_cast<size_t>(std::clamp(k, 0LL, static_cast<long long>(Layer1Bins - 1)))];
        }
    return s;
}

int BandHalfWidth(const std::vector<int32_t>& histogram, double percent) {
    const int bins = static_cast<int>(histogram.size());
    if (bins == 0) return 0;
    long long total = 0;
    for (int32_t c : histogram) total += c;
    const int p = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const double target = static_cast<double>(Trunc(percent)) * static_cast<double>(total) / 100.0;
    // Bins outside the histogram count as 0, so the band can go on growing on one side after the
    // other has run out.
    const auto count = [&](int i) -> long long { return i >= 0 && i < bins ? histogram[static_cast<size_t>(i)] : 0; };
    long long sum = count(p);
    int k = 0;
    // The test is strict and comes after the first step, so k is at least 1. For counts 1, 2, 10,
    // 4, 3 and 80 percent the target is 16: k = 1 reaches exactly 16 and goes on, k = 2 reaches 20
    // and stops.
    do {
        ++k;
        sum += count(p + k) + count(p - k);
    } while (!(static_cast<double>(sum) > target) && (p - k > 0 || p + k < bins - 1));
    return k;
}

void calcstatslayer1(Workspace& ws) {
    const ScopedFlag lock(ws.wavelet.WaveletCalcLock);
    // The tile's own extent: past the image the planes hold nothing of this tile.
    const PixelRect tile = ClippedTile(ws);
    const int w = std::max(tile.width(), 0), h = std::max(tile.height(), 0);
    for (int c = 0; c < 3; ++c) {
        // Planes 3 to 5 hold layer one, one plane per channel.
        const T2d_Varray& L = ws.work.LayerPlanes[static_cast<size_t>(3 + c)];
        Layer1Stats s = Layer1Statistics(L, std::min(w, L.width()), std::min(h, L.height()));
        auto& t = ws.wavelet.DenoiseThresholds[static_cast<size_t>(c)];
        t.Min = s.Min;
        t.Max = s.Max;
        ws.wavelet.Layer1Histogram[static_cast<size_t>(c)] = std::move(s.Histogram);
    }
}

void RxSpinEdit6Change(Workspace& ws) {
    const double percent = ws.ui.wavelet.RxSpinEdit6.Value();
    for (int c = 0; c < 3; ++c) {
        auto& t = ws.wavelet.DenoiseThresholds[static_cast<size_t>(c)];
        // There is no fallback width here: a flat channel gets a bin of 0 and so a band of no
        // width.
        const float bin = (t.Max - t.Min) / 10000.0f;
        const int k = BandHalfWidth(ws.wavelet.Layer1Histogram[static_cast<size_t>(c)], percent);
        t.Lo = -static_cast<float>(k) * bin;
        t.Hi = static_cast<float>(k) * bin;
    }
    Change_Layers(ws);
}

void DenoiseLayer1Click(Workspace& ws) {
    auto& button = ws.ui.wavelet.Denoiselayer1;
    auto& panel = ws.ui.pages.Layer1Filterpanel;
    button.SetChecked(!button.Checked());
    panel.Floating = true;
    panel.SetVisible(button.Checked());
    {
        // The inner scope ends the lock before Change_Layers, so the render does not run under it.
        const ScopedFlag lock(ws.wavelet.WaveletCalcLock);
        calcstatslayer1(ws);
    }
    Change_Layers(ws);
}

void DenoisethresholdClick(Workspace& ws) {
    RxSpinEdit6Change(ws);
    Change_Layers(ws);
}

void NoiseTrackbarMouseUp(Workspace& ws) {
    auto& spin = ws.ui.wavelet.RxSpinEdit6;
    // The trackbar counts tenths: position 35 sets 3.5, which BandHalfWidth then truncates to 3
    // percent.
    const double v = ws.ui.wavelet.NoiseTrackbar.Position() / 10.0;
    // Setting an equal value fires nothing: the band is derived all the same.
    if (spin.Value() == v) RxSpinEdit6Change(ws);
    else spin.SetValue(v);
}

void NoiseTrackbarMouseDown(Workspace& ws, int button, unsigned shift) {
    if (button == mbRightButton && shift == 0) ws.ui.wavelet.NoiseTrackbar.SetPosition(0);
}

}  // namespace orbelune
