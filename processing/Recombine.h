#pragma once
// Recombination of the residual and the six layers with the user's weights, layer-one
// denoising, the mask and deringing (layer 0), and the layer-slider handlers.
#include <array>
#include <string>

#include "model/Plane.h"
#include "model/WaveletState.h"
#include "model/form/Components.h"
#include "processing/WaveletLayers.h"

namespace orbelune {

struct Workspace;

struct RecombineOptions {
    std::array<float, 6> Weights{1, 1, 1, 1, 1, 1};
    std::array<bool, 6> Used{true, true, true, true, true, true};
    bool Denoise = false, Soft = true;
    float Lo = 0, Hi = 0;
    const T2d_Varray* Mask = nullptr;   // image coordinates; nullptr: no mask
    bool Dering = false, Dark = true, Bright = false;
    double TD = 0, TB = 0;              // thresholds of the dark and bright side
};

// Layer one as it enters the sum: soft or hard thresholding in the band lo..hi; 0 stays 0.
float DenoisedLayerOne(float v, float lo, float hi, bool soft);

// The change the layers made to r0, limited where the stack is rough (e above t); the
// divisor is at least 1, so the change is never amplified.
float DeringValue(float r, float r0, double e, double t);

// One channel: out (the layers' coordinates, origin at (ox, oy)) := the recombined value of
// every pixel of `part` (image coordinates). residual is the working plane, stack the stack
// plane that deringing measures.
void RecombineChannel(const T2d_Varray& residual, const std::array<const T2d_Varray*, 6>& layers,
                      const T2d_Varray& stack, T2d_Varray& out, int ox, int oy, const PixelRect& part,
                      const RecombineOptions& o, int threads = 0);

// The weight caption of a layer button: "1.0", "12.5", "-1.5", "10.0", "100.".
std::string LayerWeightCaption(float w);

// The controls of layer n (1..6).
form::TrackBar& LayerSlider(Workspace& ws, int n);
form::CheckBox& ShowLayerSwitch(Workspace& ws, int n);
form::Control& LayerButton(Workspace& ws, int n);

// The weights from the slider positions, and the six button captions.
std::array<float, 6> LayerWeights(Workspace& ws);
void SetLayerButtonCaptions(Workspace& ws);

// The options of channel c as the controls and the stage state set them.
RecombineOptions RecombineOptionsOf(Workspace& ws, int c);

// Recombines the layers `layers` (origin (ox, oy)) over `part` into their layer 0 and
// shows `part` of layer 0 in the processed view and the 48-bit processed image.
void RecombineRegion(Workspace& ws, std::array<T2d_Varray, 21>& layers, int ox, int oy, const PixelRect& part);
void RenderRegion(Workspace& ws, const std::array<T2d_Varray, 21>& layers, int ox, int oy, const PixelRect& part);

// The pixels a render of the current tile writes: the tile less its margin at inner edges.
PixelRect TileRenderRect(const Workspace& ws);

// The render: recombination of the current tile, then the picture.
void Change_Layers(Workspace& ws);
void Layer_Changed(Workspace& ws);
// OnChange of the layer sliders.
void Start_LayerCHange(Workspace& ws);

}  // namespace orbelune
