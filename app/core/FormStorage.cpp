/*
 * Turns control properties into INI text and back. A name such as "Component.Property" is split at
 * its dot, looked up in the form and stored under "Component_Property". SaveFormSettings gathers
 * the window placement and the values of StoredProperties in an IniFile and writes it to disk
 * last, with UpdateFile. RestoreFormSettings goes the other way through RestoreFormSettingsFrom
 * and RestoreStoredValues. One list drives both directions, so a name added to it is saved and
 * restored alike.
 */
#include "app/core/FormStorage.h"

#include <charconv>

#include "app/core/MainForm.h"
#include "model/Helpers.h"

namespace orbelune {

namespace {

struct Split {
    std::string component, property;
};

// Cuts at the first dot: "LevelStep.Value" gives "LevelStep" and "Value". A name without a dot
// becomes the component, with an empty property.
Split split(const std::string& s) {
    const size_t dot = s.find('.');
    if (dot == std::string::npos) return {s, ""};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

// Settings of the program rather than of the work.
bool programSetting(const std::string& prop) {
    for (const char* p : {"VersionNo.Caption", "Languagebox.Text", "Autolanguage.Checked"})
        if (EqualsNoCase(prop, p)) return true;
    return false;
}

// Drops spaces and control characters at both ends. The cast to unsigned char keeps bytes from
// 0x80 up, such as UTF-8 letters, from counting as negative and being cut off.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

// Built once, on the first call. The order is also the order in which a restore applies the
// values: Processarea.Text is set before Processarea.ItemIndex, so the index has the last word.
const std::vector<std::string>& StoredProperties() {
    static const std::vector<std::string> props = {
        "LevelStep.Value", "Multiplicant.Value", "CopyConvolveMethod.ItemIndex", "CopyAlignmethods.ItemIndex",
        "AutoProcess.Checked", "Holdprocesarea.Checked", "Trackobject.Checked", "predicttrack.Checked",
        "Misalignwarning.Checked", "Ignoredefault.Checked", "Autolanguage.Checked", "Processarea.Text",
        "Compresfactor.Value", "HoldWavelets.Checked", "HoldContrastBrightness.Checked", "OptimizeQualitySpin.Value",
        "Colourstack.Checked", "AutoDetectColour.Checked", "Warnings.Checked", "CreateRefMessage.Checked",
        "Fittifstretch.ItemIndex", "Autofilter.Checked", "QualityFilter.Value", "QualFilterDX.Value",
        "FastOptim.Checked", "Optimizegraph.Checked", "Formmessage.Checked", "Checkupdates.Checked",
        "Languagebox.Text", "VersionNo.Caption", "ResampleSpin.Value", "FastStack.Checked", "PreviewFull.Checked",
        "ShowGraphbox.Checked", "ProcessViewfull.Checked", "Autoprocessbox.Alignment", "Autoprocessbox.Checked",
        "Multipoint_Elasticity.Value", "Seams.Checked", "SeamWidths.Value", "Refframes.Value", "SearchArea.Value",
        "UserAPBoxsize.Value", "Processarea.ItemIndex", "Differencemethodbox.ItemIndex", "ShowFramelist.Checked",
        "Previewzoom.Checked", "MultipleAVIsortontime.Checked", "EstimateStyle.ItemIndex",
        "MatrixEdgesetting.Value", "MaxDist.Value", "debayergroup.ItemIndex", "Optimizerstyle.ItemIndex",
        "CopyFFT_Group.ItemIndex", "CopyResize.ItemIndex", "ShowStacking.Checked", "Videomode.ItemIndex",
        "AviSizeMode.ItemIndex", "Pixfrac.Value", "NewIntensBalance.Checked", "ProjectSounds.Checked",
        "CamWhitebalance.Checked"};
    return props;
}

std::string StorageKey(const std::string& componentDotProperty) {
    const Split s = split(componentDotProperty);
    return s.component + "_" + s.property;
}

std::optional<std::string> StoredValue(const form::Form& f, const std::string& componentDotProperty) {
    const Split s = split(componentDotProperty);
    const form::Component* c = f.Find(s.component);
    if (!c) return std::nullopt;
    // The shortest text that reads back to the same double, always with '.'.
    if (auto* spin = dynamic_cast<const form::SpinEdit*>(c); spin && spin->IsFloat && EqualsNoCase(s.property, "Value")) {
        char buf[64];
        // to_chars ignores the locale and writes no terminating zero, so the string is built from
        // the end pointer it returns. The shortest form of a double fits well within 64
        // characters.
        const auto r = std::to_chars(buf, buf + sizeof buf, spin->Value());
        return std::string(buf, r.ptr);
    }
    auto v = c->GetProperty(s.property);
    if (v) *v = trimmed(*v);
    return v;
}

// A name whose control or property is not found is skipped and gets no key, rather than an empty
// one.
void WriteStoredValues(const form::Form& f, IniFile& ini, const std::string& section,
                       const std::vector<std::string>& props) {
    for (const auto& p : props)
        if (auto v = StoredValue(f, p)) ini.WriteString(section, StorageKey(p), *v);
}

int RestoreStoredValues(const form::Form& f, const IniFile& ini, const std::string& section,
                        const std::vector<std::string>& props, FormValueSource source) {
    int applied = 0;
    for (const auto& p : props) {
        if (source == FormValueSource::WorkFile && programSetting(p)) continue;
        const std::string key = StorageKey(p);
        // Tested first so that a missing key leaves the control alone, while a key that is present
        // but empty is still offered to SetProperty as empty text.
        if (!ini.ValueExists(section, key)) continue;
        const Split s = split(p);
        form::Component* c = f.Find(s.component);
        if (!c) continue;
        // Only values that SetProperty accepts are counted, so the result can be smaller than the
        // number of keys found.
        if (c->SetProperty(s.property, trimmed(ini.ReadString(section, key, "")))) ++applied;
    }
    return applied;
}

bool SaveFormSettings(MainForm& mf) {
    IniFile ini(mf.FormSettingsFile());
    const WindowPlacement pl = mf.shell.Placement();
    ini.WriteInteger(FormSection, "ShowCmd", pl.ShowCmd);
    // The bounds are joined as left, top, right, bottom: a window at 0, 0 of 1024 x 768 is stored
    // as "0,0,1024,768".
    ini.WriteString(FormSection, "NormPos",
                    std::to_string(pl.Left) + "," + std::to_string(pl.Top) + "," + std::to_string(pl.Right) + "," +
                        std::to_string(pl.Bottom));
    WriteStoredValues(mf.ws.form, ini, FormSection, StoredProperties());
    return ini.UpdateFile();
}

void RestoreFormSettings(MainForm& mf) {
    RestoreFormSettingsFrom(mf, mf.FormSettingsFile(), FormValueSource::SettingsFile);
}

void RestoreFormSettingsFrom(MainForm& mf, const std::filesystem::path& file, FormValueSource source) {
    IniFile ini;
    // A file that cannot be loaded ends the restore quietly, with every control left as it was.
    if (!ini.Load(file)) return;
    RestoreStoredValues(mf.ws.form, ini, FormSection, StoredProperties(), source);
}

}  // namespace orbelune
