#pragma once
// Wavelet scheme files (".owv"): the step scheme, the filter kind, the six layer boxes,
// the step start and increment, the layer weights and gaussian widths; the "Save Scheme"
// and "Load Scheme" buttons, the batch "LOADWVS" and the preset list.
#include <array>
#include <filesystem>
#include <string>

#include "model/BatchState.h"

namespace orbelune {

class IniFile;
struct Workspace;

struct SchemeSettings {
    int Scheme = 0;                       // item of Waveletscheme
    int Method = 0;                       // item of ConvolveMethod
    std::array<bool, 6> Layers{};         // ShowLayer1 .. Showlayer6
    int Initial = 1;                      // LevelStep
    double Step = 0;                      // Multiplicant
    std::array<int, 6> Sliders{10, 10, 10, 10, 10, 10};
    std::array<int, 6> Gauss{10, 10, 10, 10, 10, 10};   // 100 x the gaussian width, rounded
};

// The exact increment beside the rounded "step" key; a reader prefers it.
inline constexpr const char* ExactStepKey = "stepvalue";

// The keys in their written order: [scheme] itemindex, [method] itemindex, [checkbox]
// layer1..6, [scheme] initial, step and the exact step, [slider] layer1..6, [Gauss] layer1..6.
void WriteWaveletScheme(IniFile& ini, const SchemeSettings& s);
// A missing key gives its default (0, 0, unchecked, 1, 0, 10, 10).
SchemeSettings ReadWaveletScheme(const IniFile& ini);

// The scheme of the controls, and the controls set from a scheme (the layers recomputed
// once, after every control is set).
SchemeSettings SchemeOfControls(const Workspace& ws);
void ApplyWaveletScheme(Workspace& ws, const SchemeSettings& s);

// "Save Scheme": the dialog in AppDir, the overwrite question, the file.
void saveschembuttonClick(Workspace& ws);
// "Load Scheme" and the batch "LOADWVS": the dialog, or in batch mode the file name preset
// in loadwaveletdialog (relative names are in AppDir). A missing or unreadable file is told
// and changes nothing. Records "LOADWVS " + the file name.
BatchStep LoadWscheme(Workspace& ws);
// OnChange of WaveletChoice: the preset of that name in AppDir, without dialog or record.
void WaveletChoiceChange(Workspace& ws);

void ConnectSchemeHandlers(Workspace& ws);

}  // namespace orbelune
