#pragma once
// The operations of the render panels: the gamma panel and editor, contrast and brightness,
// the histogram stretch, colour balance and RGB shift, the colour mixer; and the render steps
// of Change_Layers around the pixel kernel.
#include <array>
#include <vector>

#include "model/Plane.h"
#include "model/WorkState.h"
#include "model/form/Components.h"
#include "processing/Render.h"

namespace orbelune {

struct Workspace;

// The render's options and inputs as the controls and the stage state set them.
RenderOptions RenderOptionsOf(Workspace& ws);
RenderMode RenderModeOf(const Workspace& ws);

// Steps of Change_Layers: the read-outs (before the pixels) and, after them, the histogram
// graphs and the automatic balance (only while a histogram panel is shown).
void SetRenderReadouts(Workspace& ws);
void FixStretchRange(Workspace& ws);
void DrawRenderHistograms(Workspace& ws);
// The alignment points over the processed view (ws.wavelet.PointMarks): the points ticked in
// the point list, or the alignment box without points, while Showalignpoints is down and no
// region of interest is set; none otherwise.
void SetProcessedPointMarks(Workspace& ws);
// The same marks over the shown mask, at the stack positions moved by the stack margin: a
// circle of radius 3, the point's whole box size, the stack count above the box's top left
// and the number at its left; every ticked point in green. None while Showalignpoints is up.
void SetMaskPointMarks(Workspace& ws);
// "Show Alignpoints": toggles; renders when down; then recomputes the layers, which renders
// with or without the points.
void ShowalignpointsClick(Workspace& ws);
// The views a render feeds at its end (resize panel, zoom window, compare panel), each
// while it is shown, and the result name once the image information was opened.
void FeedRenderViews(Workspace& ws);

// Gamma (the table is RegistrationState::GammaLUT).
void Calc_GammaLUT(Workspace& ws, float e);
void Gamma1spinChange(Workspace& ws);
void BuildGammaLUTFromSpline(Workspace& ws);
void Reset_Gamma(Workspace& ws);
void LinearSplineClick(Workspace& ws);
// The editor, in graph pixels; buttons as mbLeftButton/mbRightButton, shift as ssCtrl...
void GammaSplineGraphMouseDown(Workspace& ws, int button, unsigned shift, int X, int Y);
void GammaSplineGraphMouseMove(Workspace& ws, bool leftOnly, double X, double Y);
void GammaSplineGraphMouseUp(Workspace& ws);
void SaveGammaCurveClick(Workspace& ws);
void LoadGammaCurveClick(Workspace& ws);

// Contrast and brightness.
void ContrastSliderChange(Workspace& ws);
void ContrastSliderMouseUp(Workspace& ws);
void ContrastSliderMouseDown(Workspace& ws, bool brightness, int button, unsigned shift);
void ContrastSliderKeyDown(Workspace& ws, bool brightness, int key, unsigned shift);
void ContrastlevelChange(Workspace& ws);
void BrightnesslevelChange(Workspace& ws);

// The stretch (thumb p of 0..1024 stands for base min + p / 1024 of the base range).
void mkRangeSlider1BeforeChange(Workspace& ws);
void mkRangeSlider1Change(Workspace& ws);
void LovalSpinChange(Workspace& ws, bool focused);
void HivalspinChange(Workspace& ws, bool focused);
void BitBtn3Click(Workspace& ws);
void Button1Click(Workspace& ws);

// "Automatic": a render on every slider move while ticked, else the "Process" button.
void AutoprocessboxClick(Workspace& ws);
// The layers' "Reset": step 1, multiplicant 0, the six layer weights 1.0, layers recomputed.
void ResetButtonClick(Workspace& ws);
// The "Layer 1 Denoise" panel's "Reset ": the noise and de-ringing thresholds 0, a render.
void SpTBXItem4Click(Workspace& ws);

// Colour balance and RGB shift.
void BalanceChange(Workspace& ws, int c);
void OffsetSliderMouseUp(Workspace& ws);
void AutobalancebuttonClick(Workspace& ws);
void resethisto1buttonClick(Workspace& ws);
void ShiftSpinChange(Workspace& ws);
// Alt + left on the processed view at image pixel (X, Y): the balance that makes red and
// blue equal to green there, from the working planes; then a render.
void NeutralPointClick(Workspace& ws, int X, int Y);

// The measuring area of the RGB shift: centre and half-sizes (the display caps hx at 128).
struct RGBShiftArea {
    int cx = 0, cy = 0, hx = 0, hy = 0;
};
RGBShiftArea RGBShiftAreaOf(const Workspace& ws, bool display);
// The shift (dx, dy) of C against G by least squares over 61 x 61 shifts: C is sampled at
// (x + dx, y + dy); ties go to (0, 0), then to the first in scan order (dx outer).
IntPoint EstimateChannelShift(const T2d_Varray& G, const T2d_Varray& C, int imageWidth, int imageHeight,
                              const RGBShiftArea& area);
void RGBShifterClick(Workspace& ws);

// The colour mixer: weights from the sliders of the ticked channels.
void LRGBSliderMouseUp(Workspace& ws);
// The luminance formula a R + b G + c B of the "Set Luminance" spins: value + 1e-6 each.
void LuminanceFormulaChange(Workspace& ws, int c);
std::array<float, 3> MixerWeights(const std::array<int, 3>& positions, const std::array<bool, 3>& ticked);

// The LRGB switches. The twins LRGB (colour panel) and LRGB2 (wavelet page), and Redshow
// (colour panel) and Showred (mixer), are one value: each follows the other, and a tick
// renders once, through the handler of LRGB2 or Showred.
void LRGB2Click(Workspace& ws);
void LRGB1Click(Workspace& ws);
void CreateLuminanceClick(Workspace& ws);
void LumiChannelUseClick(Workspace& ws);
void Colourprocess2Click(Workspace& ws);
// The colour mixer's speed button: show or hide the panel (floating when shown), sliders enabled.
void LRGBMixingClick(Workspace& ws);

// The speed buttons of the render panels: toggle the button, show or hide its panel, render
// (so that a shown histogram panel draws at once).
void ShowRenderPanelClick(Workspace& ws, form::MenuItem& button, form::Control& panel);

void ConnectRenderHandlers(Workspace& ws);

}  // namespace orbelune
