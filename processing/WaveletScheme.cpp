/*
 * Carries the wavelet settings between the controls, a SchemeSettings value and an ini file.
 * Saving goes from SchemeOfControls to WriteWaveletScheme; loading goes from readSchemeFile to
 * ApplyWaveletScheme, which ends by having the layers recomputed. Both loading paths fill a local
 * SchemeSettings first, so a file that cannot be read leaves the controls alone. The arrays of
 * keys, controls and settings share one index, with 0 standing for layer 1.
 */
#include "processing/WaveletScheme.h"

#include <cmath>
#include <system_error>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "platform/IniFile.h"
#include "processing/WaveletLayers.h"

namespace orbelune {

namespace fs = std::filesystem;

namespace {

// The same six names serve the sections checkbox, slider and Gauss. A changed name would make
// existing files fall back to the defaults for that layer.
const char* const LayerKeys[6] = {"layer1", "layer2", "layer3", "layer4", "layer5", "layer6"};

std::array<form::CheckBox*, 6> layerBoxes(const Workspace& ws) {
    auto& s = ws.ui.settings;
    return {&s.ShowLayer1, &s.Showlayer2, &s.Showlayer3, &s.Showlayer4, &s.Showlayer5, &s.Showlayer6};
}
std::array<form::TrackBar*, 6> layerSliders(const Workspace& ws) {
    auto& s = ws.ui.settings;
    return {&s.Layer1Slider, &s.Layer2slider, &s.Layer3slider, &s.layer4slider, &s.Layer5slider, &s.Layer6slider};
}
std::array<form::SpinEdit*, 6> gaussSpins(const Workspace& ws) {
    auto& v = ws.ui.wavelet;
    return {&v.Gausslayer1, &v.Gausslayer2, &v.Gausslayer3, &v.Gausslayer4, &v.Gausslayer5, &v.Gausslayer6};
}

// An item of a two-item group: anything else gives the default item 0.
int itemOf(const IniFile& ini, const char* section) {
    const int i = ini.ReadInteger(section, "itemindex", 0);
    // ApplyWaveletScheme hands the item to the control unchecked, so the range is enforced here: a
    // stored 2 or -1 becomes 0.
    return i == 0 || i == 1 ? i : 0;
}

// The file a scheme dialog's name stands for: relative names are in AppDir.
fs::path schemePath(const Workspace& ws, const std::string& name) {
    const fs::path p(name);
    return p.is_absolute() ? p : ws.AppDir / p;
}

// Both scheme dialogs open in AppDir on scheme files.
void schemeDialog(const Workspace& ws, form::FileDialog& dialog) {
    dialog.Filter = "OrbeLune Wavelet settings|*.owv";
    dialog.DefaultExt = "owv";
    dialog.InitialDir = ws.AppDir.string();
}

// Reads a whole scheme file; false (told) when it is missing or cannot be read.
bool readSchemeFile(Workspace& ws, const fs::path& file, SchemeSettings& out) {
    std::error_code ec;
    IniFile ini;
    // With an error_code the test does not throw; a folder, or a path that cannot be examined, is
    // told as missing too.
    if (!fs::is_regular_file(file, ec)) {
        CALLMessagedlg(ws, "Missing file", "non existing file :" + file.string(), mbOK);
        return false;
    }
    if (!ini.Load(file)) {
        CALLMessagedlg(ws, "Error", "Cannot read the wavelet scheme " + file.string(), mbOK);
        return false;
    }
    // Assigned only after a successful load, so the caller's value is untouched whenever false is
    // returned.
    out = ReadWaveletScheme(ini);
    return true;
}

}  // namespace

void WriteWaveletScheme(IniFile& ini, const SchemeSettings& s) {
    ini.WriteInteger("scheme", "itemindex", s.Scheme);
    ini.WriteInteger("method", "itemindex", s.Method);
    for (int k = 0; k < 6; ++k) ini.WriteBool("checkbox", LayerKeys[k], s.Layers[k]);
    ini.WriteInteger("scheme", "initial", s.Initial);
    // A Step of 1.7 is written twice, as 2 here and unrounded under ExactStepKey; the 2 counts
    // only when the exact key gives no finite number.
    ini.WriteInteger("scheme", "step", static_cast<int>(Round(s.Step)));
    ini.WriteFloat("scheme", ExactStepKey, s.Step);
    for (int k = 0; k < 6; ++k) ini.WriteInteger("slider", LayerKeys[k], s.Sliders[k]);
    for (int k = 0; k < 6; ++k) ini.WriteInteger("Gauss", LayerKeys[k], s.Gauss[k]);
}

SchemeSettings ReadWaveletScheme(const IniFile& ini) {
    SchemeSettings s;
    s.Scheme = itemOf(ini, "scheme");
    s.Method = itemOf(ini, "method");
    for (int k = 0; k < 6; ++k) s.Layers[k] = ini.ReadBool("checkbox", LayerKeys[k], false);
    s.Initial = ini.ReadInteger("scheme", "initial", 1);
    s.Step = ini.ReadInteger("scheme", "step", 0);
    // The exact increment, when present and a finite number.
    const double exact = ini.ReadFloat("scheme", ExactStepKey, NAN);
    // The NAN default tells a missing key from a stored 0; in that case Step keeps the whole
    // number read before.
    if (std::isfinite(exact)) s.Step = exact;
    for (int k = 0; k < 6; ++k) s.Sliders[k] = ini.ReadInteger("slider", LayerKeys[k], 10);
    for (int k = 0; k < 6; ++k) s.Gauss[k] = ini.ReadInteger("Gauss", LayerKeys[k], 10);
    return s;
}

SchemeSettings SchemeOfControls(const Workspace& ws) {
    SchemeSettings s;
    s.Scheme = ws.ui.wavelet.Waveletscheme.ItemIndex();
    s.Method = ws.ui.wavelet.ConvolveMethod.ItemIndex();
    const auto boxes = layerBoxes(ws);
    const auto sliders = layerSliders(ws);
    const auto gauss = gaussSpins(ws);
    for (int k = 0; k < 6; ++k) {
        s.Layers[k] = boxes[k]->Checked();
        s.Sliders[k] = sliders[k]->Position();
        // Hundredths as a whole number: a width of 0.254 becomes 25 and comes back as 0.25.
        s.Gauss[k] = static_cast<int>(Round(100 * gauss[k]->Value()));
    }
    s.Initial = static_cast<int>(Round(ws.ui.settings.LevelStep.Value()));
    s.Step = ws.ui.settings.Multiplicant.Value();
    return s;
}

void ApplyWaveletScheme(Workspace& ws, const SchemeSettings& s) {
    {
        // The controls' handlers do not recompute the layers once per control.
        ScopedFlag lock(ws.wavelet.WaveletCalcLock, true);
        ws.ui.wavelet.Waveletscheme.SetItemIndex(s.Scheme);
        ws.ui.wavelet.ConvolveMethod.SetItemIndex(s.Method);
        const auto boxes = layerBoxes(ws);
        for (int k = 0; k < 6; ++k) boxes[k]->SetChecked(s.Layers[k]);
        ws.ui.settings.LevelStep.SetValue(s.Initial);
        ws.ui.settings.Multiplicant.SetValue(s.Step);
        const auto sliders = layerSliders(ws);
        for (int k = 0; k < 6; ++k) sliders[k]->SetPosition(s.Sliders[k]);
        const auto gauss = gaussSpins(ws);
        // The divisor must stay a floating-point number: in whole numbers 25 / 100 would set a
        // width of 0.
        for (int k = 0; k < 6; ++k) gauss[k]->SetValue(s.Gauss[k] / 100.0);
    }
    // Stands outside the block so that the lock has ended before the one recomputation starts.
    Calc_Waveletlayers(ws);
}

void saveschembuttonClick(Workspace& ws) {
    auto& dialog = ws.ui.settings.savewaveletdialog;
    schemeDialog(ws, dialog);
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    const fs::path file = schemePath(ws, dialog.FileName);
    std::error_code ec;
    // A file that cannot be looked up counts as absent and brings no question; any answer but
    // mrYes leaves without writing.
    if (fs::exists(file, ec) &&
        CALLMessagedlg(ws, "File exists", " overwrite existing waveletsettings ?", mbYesNo) != mrYes)
        return;
    IniFile ini;
    WriteWaveletScheme(ini, SchemeOfControls(ws));
    // The write goes through a temporary file, so a failed one leaves the old file whole.
    if (!ini.SaveAs(file)) CALLMessagedlg(ws, "Error", "Cannot write the wavelet scheme " + file.string(), mbOK);
}

BatchStep LoadWscheme(Workspace& ws) {
    auto& dialog = ws.ui.settings.loadwaveletdialog;
    schemeDialog(ws, dialog);
    if (!ws.BatchModeFlag) {
        // Only the interactive path clears the name. In batch mode FileName is the input and must
        // be set before the call.
        dialog.FileName.clear();
        if (!ws.host.ExecuteFileDialog(dialog)) return BatchStep::Cancelled;
    }
    const fs::path file = schemePath(ws, dialog.FileName);
    SchemeSettings s;
    // An empty name is caught first, without a message, because schemePath would turn it into
    // AppDir itself.
    if (dialog.FileName.empty() || !readSchemeFile(ws, file, s)) return BatchStep::Failed;
    // Reached only once the file has been read, so a failed load records nothing. The folder is
    // dropped: /a/b/x.owv is recorded as x.owv.
    ws.ui.main.BatchMemo.Add("LOADWVS " + file.filename().string());
    ApplyWaveletScheme(ws, s);
    return BatchStep::Done;
}

void WaveletChoiceChange(Workspace& ws) {
    const auto& choice = ws.ui.settings.WaveletChoice;
    // With no entry selected there is no preset to look up, and going on could report a missing
    // file.
    if (choice.ItemIndex() < 0) return;
    const std::string name = choice.Text();
    SchemeSettings s;
    if (readSchemeFile(ws, ws.AppDir / name, s)) ApplyWaveletScheme(ws, s);
}

// The handlers hold ws by reference, so it must outlive their connections. The button drops the
// BatchStep of LoadWscheme; the user learns of an unreadable file from its message.
void ConnectSchemeHandlers(Workspace& ws) {
    auto& b = ws.ui.batch;
    b.SaveSchembutton.OnClick.connect([&ws] { saveschembuttonClick(ws); });
    b.Loadschemebutton.OnClick.connect([&ws] { LoadWscheme(ws); });
    ws.ui.settings.WaveletChoice.OnChange.connect([&ws] { WaveletChoiceChange(ws); });
}

}  // namespace orbelune
