#pragma once
// The frame pre-filters (blur, gradient, gamma, stretch, negative), applied in place to the
// loaded frame before it is aligned or graded, and the 3 x 3 kernel of the filter panel.
#include <array>
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"

namespace orbelune {

struct Workspace;

struct PrefilterSettings {
    bool blur = false;
    int blurRadius = 1;
    bool gradient = false;
    int gradientRadius = 3;   // 1, 2 or 3; another radius leaves the frame alone
    int gradientDivisor = 3;
    bool colour = false;      // the gradient reads the luminance into green first
    bool gamma = false;
    bool stretch = false;
    int stretchLo = 0, stretchHi = 255;
    bool negative = false;

    bool any() const { return blur || gradient || gamma || stretch || negative; }
};

PrefilterSettings ReadPrefilterSettings(const Workspace& ws);

// The circle offsets (dx, dy) of the gradient for radius 1, 2 and 3.
const std::vector<std::array<int, 2>>& GradientCircle(int radius);

// The filters of `s` in their order on `frame`; `work` is scratch of the frame's size.
// gammaLUT has 65001 entries (see model/GammaTable.h).
void ApplyPrefilterChain(Bitmap24& frame, const PrefilterSettings& s, const std::vector<double>& gammaLUT,
                         Bitmap24& work);

// The byte maps of the gamma and the stretch filters.
std::array<uint8_t, 256> GammaPrefilterMap(const std::vector<double>& gammaLUT);
std::array<uint8_t, 256> StretchPrefilterMap(int lo, int hi);

// What the loader calls after each frame: keeps the untouched frame, then filters the
// loaded frame (nothing but the copy while frames are stacked).
void ApplyPrefilters(Workspace& ws);

// Whether a loaded frame is changed by the pre-filters now.
bool PrefiltersChangeFrames(const Workspace& ws);
// Whether the installed pre-filter hook may change a loaded frame: any hook but ours may.
bool PrefilterHookChangesFrames(const Workspace& ws);
// Whether each load sets UntouchedLoaded anew: the pre-filters' own hook runs.
bool PrefilterHookRenewsUntouched(const Workspace& ws);
// Whether the pre-filters can run on frames decoded apart from the workspace (on workers): the
// hook is ours and the filters read nothing of the workspace but their settings.
bool PrefiltersRunApart(const Workspace& ws);

// The filter-panel handlers (check boxes, parameters, kernel, panel buttons); installs
// ApplyPrefilters as the workspace's pre-filter hook.
void ConnectPrefilterHandlers(Workspace& ws);

void UpdatePrefilterCaptions(Workspace& ws);

}  // namespace orbelune
