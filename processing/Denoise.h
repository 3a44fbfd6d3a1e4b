#pragma once
// Layer-one denoising: the statistics of layer one, the band, the panel's handlers.
#include <cstdint>
#include <vector>

#include "model/Plane.h"

namespace orbelune {

struct Workspace;

// Range and histogram of the w x h values of L at (0, 0): bin = (Max - Min) / 10000 as a
// Single (0.001 for counting when not above 0), value v in bin Round((v - Min) / bin).
struct Layer1Stats {
    float Min = 1e10f, Max = -1e10f;
    std::vector<int32_t> Histogram;
};
Layer1Stats Layer1Statistics(const T2d_Varray& L, int w, int h);

// The half-width k in bins of the band around the first peak that holds more than
// trunc(percent) % of the values (at most the whole histogram).
int BandHalfWidth(const std::vector<int32_t>& histogram, double percent);

// The layer-one statistics of the current tile (clipped to the image).
void calcstatslayer1(Workspace& ws);
// The band of every channel from RxSpinEdit6, then the render.
void RxSpinEdit6Change(Workspace& ws);
void DenoiseLayer1Click(Workspace& ws);
void DenoisethresholdClick(Workspace& ws);
void NoiseTrackbarMouseUp(Workspace& ws);
// A right press with no key held: position 0.
void NoiseTrackbarMouseDown(Workspace& ws, int button, unsigned shift);

}  // namespace orbelune
