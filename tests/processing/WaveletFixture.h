#pragma once
// A workspace holding a synthetic stack, as stacking leaves it for the wavelet page.
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "app/core/Assemble.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"
#include "processing/Recombine.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletLayers.h"
#include "registration/StackImage.h"
#include "registration/AlignRun.h"
#include "registration/NeighbourhoodFilters.h"
#include "support/ScriptedHost.h"

namespace orbelune::test {

// A w x h stack: a bright disc with an edge, gradients and noise, values in 0..255.
inline void SyntheticStack(Workspace& ws, int w, int h, bool colour = true, unsigned seed = 3) {
    ws.ui.source.Colourstack.SetChecked(colour);
    ws.src.ImageWidth = w;
    ws.src.ImageHeight = h;
    ws.src.FrameWidth = w;
    ws.src.FrameHeight = h;
    Setup_ImageDatasection(ws, w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - 0.45 * w, dy = y - 0.55 * h;
                const double disc = std::sqrt(dx * dx + dy * dy) < 0.3 * std::min(w, h) ? 150.0 : 0.0;
                const double v = 40 + 30.0 * c + disc + 20 * std::sin(x * 0.13 + c) * std::cos(y * 0.07) + noise(rng);
                ws.StackPlanes[static_cast<size_t>(c)](x, y) = static_cast<float>(std::clamp(v, 0.0, 255.0));
            }
    ws.stack.PlaneMin = 0;
    ws.stack.PlaneMax = 255;
    StackAccumulators acc = StackAccumulatorsOf(ws);
    FillStackImages(acc, colour, StackValueRange{0, 255}, w, h,
                    {ws.Stack_Image.Picture, ws.StackImage48, ws.ProcessedImage48});
    ws.stack.MaxNeighbourDeviation = MaxNeighbourDeviationOf(acc, w, h);
    EnsureLayerPlanes(ws.work.LayerPlanes, ws.work.ProcessingAreaSize + 5, ws.work.ProcessingAreaSize + 5);
    ws.ProgStatus = 4;
    ws.MaxTabPage = 4;
    ws.LayersDirty = true;
}

struct WaveletFixture {
    ScriptedHost host;
    Workspace ws{host};

    // The kernels are built as start-up builds them.
    WaveletFixture() {
        AssembleWorkspace(ws);
        SetGaussian(ws);
        Setwavelet(ws);
    }

    void stack(int w, int h, bool colour = true, unsigned seed = 3) { SyntheticStack(ws, w, h, colour, seed); }

    // One tile over the whole image.
    void wholeImageTile() {
        ws.work.TileOffsetX1 = ws.work.TileOffsetY1 = 0;
        ws.work.TileWidth = ws.src.ImageWidth;
        ws.work.TileHeight = ws.src.ImageHeight;
        EnsureLayerPlanes(ws.work.LayerPlanes, ws.src.ImageWidth + 5, ws.src.ImageHeight + 5);
    }
};

// A 160 x 120 colour stack decomposed and rendered over one tile over the whole image,
// counting the changes of the processed view.
struct RenderedFixture : WaveletFixture {
    int pictures = 0;

    RenderedFixture() {
        stack(160, 120, true);
        wholeImageTile();
        Calc_Waveletlayers(ws);
        ws.Process_Image.Changed.connect([this] { ++pictures; });
    }

    // How often the view changes in one run of f.
    int picturesOf(const std::function<void()>& f) {
        const int before = pictures;
        f();
        return pictures - before;
    }
};

inline bool samePlane(const T2d_Varray& a, const T2d_Varray& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.data(), b.data(), sizeof(float) * static_cast<size_t>(a.width()) * a.height()) == 0;
}

inline bool sameWords(const TTIFFBitMap& a, const TTIFFBitMap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Pixels(), b.Pixels(), sizeof(uint16_t) * 3 * static_cast<size_t>(a.Width()) * a.Height()) == 0;
}

}  // namespace orbelune::test
