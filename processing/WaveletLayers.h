#pragma once
// The a trous decomposition: the working planes, one level over a rectangle of the
// working plane, and the six layers of the processing tile.
#include <array>
#include <vector>

#include "model/Plane.h"
#include "model/WorkState.h"
#include "processing/WaveletKernels.h"

namespace orbelune {

struct Workspace;

// A rectangle of image pixels, both corners inclusive.
struct PixelRect {
    int X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;
    int width() const { return X2 - X1 + 1; }
    int height() const { return Y2 - Y1 + 1; }
    bool empty() const { return X2 < X1 || Y2 < Y1; }
};

// The smoothing of one level: the 5 x 5 kernel (only taps above 0 are used) or the
// gaussian row of the level with its half-width; taps spread by step.
struct LevelFilter {
    bool Gaussian = false;
    std::array<float, 25> Kernel{};   // [(dy + 2) * 5 + dx + 2]
    const float* Gauss = nullptr;     // taps -60..60 at Gauss[i + 60]
    int HalfWidth = 0;
    int Step = 1;
    // How far one level reads from a pixel, in pixels.
    int Reach() const;
};

// One level over r of the w x h image: L (r's coordinates) := P - smooth, P := smooth
// inside r. Taps outside the image are dropped; taps outside r read P as it stands.
// Sums in double, stored as Single. The result does not depend on threads.
void WaveletLevel(T2d_Varray& P, T2d_Varray& scratch, T2d_Varray& L, const PixelRect& r, int w, int h,
                  const LevelFilter& f, int threads = 0);

// Which planes the working planes are built from.
struct ShiftedChannelOptions {
    bool Colour = false;           // Colourstack
    bool Luminance = false;        // LRGB2
    bool LuminanceFile = false;    // LumiChannelUse
    bool Red = true, Green = true, Blue = true;   // Showred, Showgreen, Showblue
    IntPoint ShiftR, ShiftB;
    std::array<float, 3> Weights{0.299f, 0.587f, 0.114f};   // LRGBWeights R, G, B
};

// Rebuilds the working planes over r from the stack planes (a shifted red or blue pixel
// whose source lies outside the image becomes 0).
void BuildShiftedChannels(const std::array<T2d_Varray, 4>& stack, const T2d_Varray& aux,
                          std::array<T2d_Varray, 3>& shifted, int w, int h, const PixelRect& r,
                          const ShiftedChannelOptions& o, int threads = 0);

// The channels a decomposition and a recombination process: 1 for grey and luminance
// processing, 0..2 for colour.
std::vector<int> ProcessedChannels(const Workspace& ws);

// The working size: the size stacking set, never beyond the planes.
struct ImageSize {
    int Width = 0, Height = 0;
};
ImageSize WorkingSize(const Workspace& ws);

// The current tile clipped to the image.
PixelRect ClippedTile(const Workspace& ws);

// The filter of level n (1..6) from the controls and kernel tables.
LevelFilter LevelFilterOf(const Workspace& ws, int n);
// The widest reach of the six levels added up: what a tile needs around it so that its
// pixels are those of a whole-image decomposition.
int DecompositionReach(const Workspace& ws);

// Build_ShiftedChannels over the whole image, or over r only.
void Build_ShiftedChannels(Workspace& ws);
void Build_ShiftedChannels(Workspace& ws, const PixelRect& r);

// Level n of the decomposition over the rectangle r into the layer planes `layers`
// (index layer x 3 + channel, r's coordinates).
void DecomposeLevel(Workspace& ws, int n, const PixelRect& r, std::array<T2d_Varray, 21>& layers);

// Level n over the current tile into LayerPlanes, with the step in the switch caption.
void Calc_WaveletLayer(Workspace& ws, int n);

// The layer planes hold at least a tile of edge ProcessingAreaSize (and r).
void EnsureLayerPlanes(std::array<T2d_Varray, 21>& layers, int width, int height);

// The processed view at the working size, showing the unprocessed stack.
void ShowStackInProcessedView(Workspace& ws);

// Recomputes the layers when LayersDirty, then renders (Change_Layers).
void Calc_Waveletlayers(Workspace& ws);

}  // namespace orbelune
