#pragma once
// The handlers of the wavelet page: kernels and steps, layer switches, sliders and
// previews, the deringing controls, and their connection.
#include <array>

namespace orbelune {

struct Workspace;

// The 25 grid spins Filter00 .. Filter44 at [Y * 5 + X] (X the first digit).
std::array<int, 25> KernelGrid(Workspace& ws);

void Setwavelet(Workspace& ws);
void REsetwaveletbuttonClick(Workspace& ws);
void Filter22Change(Workspace& ws);
void SetGaussian(Workspace& ws);
void SetFilterlayersClick(Workspace& ws);
void Gausslayer1Change(Workspace& ws);
void ConvolvemethodClick(Workspace& ws);
void WaveletschemeClick(Workspace& ws);
void LevelStepChange(Workspace& ws);
void SetLayerStepCaptions(Workspace& ws);

void ShowLayerClick(Workspace& ws, int n);
// Layer slider n: a right press with no key held resets the weight to 1.0.
void LayerSliderMouseDown(Workspace& ws, int n, int button, unsigned shift);
void Layer1SliderMouseUp(Workspace& ws);
void LayerButtonMouseDown(Workspace& ws, int n);
void LayerButtonMouseUp(Workspace& ws);

void Save_ProcessView(Workspace& ws);
void Restore_ProcessView(Workspace& ws);
void Show_LayerPreview(Workspace& ws, int n);

// The deringing trackbars: the arrow keys (37, 39) step by one; key-up and mouse-up render
// when their side takes effect; a right press with no key held sets 0.
void WaveletthreshKeyDown(Workspace& ws, bool bright, int key);
void WaveletthreshRelease(Workspace& ws, bool bright);
void WaveletthreshMouseDown(Workspace& ws, bool bright, int button, unsigned shift);

// CalculateWaveletLayers: the "Process" button.
void CalculateWaveletLayers(Workspace& ws);

void ConnectWaveletHandlers(Workspace& ws);

}  // namespace orbelune
