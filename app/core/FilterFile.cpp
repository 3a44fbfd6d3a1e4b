/*
 * Saves the filter controls' values to an ini file and restores them from one. Both directions go
 * through the form storage with one shared list of properties, so a file holds those values and no
 * other settings. The click handlers set up the dialog, resolve the path, then write or read;
 * after a success they also refresh a copy in the program's folder.
 */
#include "app/core/FilterFile.h"

#include <filesystem>
#include <system_error>

#include "app/core/FormStorage.h"
#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Workspace.h"
#include "platform/IniFile.h"

namespace orbelune {

namespace fs = std::filesystem;

// Built once, on the first call: 25 names from "Filter00.Value" to "Filter44.Value", with
// "Filter42.Value" last. A control left out of this list is neither saved nor restored.
const std::vector<std::string>& FilterFileProperties() {
    static const std::vector<std::string> props = [] {
        std::vector<std::string> p;
        for (const char* xy : {"00", "01", "02", "03", "04", "10", "11", "12", "13", "14", "20", "21", "22", "23", "24",
                               "30", "31", "32", "33", "34", "40", "41", "43", "44", "42"})
            p.push_back(std::string("Filter") + xy + ".Value");
        return p;
    }();
    return props;
}

void WriteFilterValues(const Workspace& ws, IniFile& ini) {
    WriteStoredValues(ws.form, ini, FormSection, FilterFileProperties());
}

// Keys are matched without regard to case and rewritten to the storage key, so the restore has one
// section and one key style to read. Unknown keys are dropped. LoadFilterClick takes a result of 0
// as a file without filter values.
int RestoreFilterValues(Workspace& ws, const IniFile& ini) {
    // The values gathered from every section into one, in either key style.
    IniFile found;
    for (const std::string& section : ini.ReadSections())
        for (const auto& [key, value] : ini.ReadSectionValues(section))
            for (const std::string& p : FilterFileProperties())
                if (EqualsNoCase(key, StorageKey(p)) || EqualsNoCase(key, p))
                    found.WriteString(FormSection, StorageKey(p), value);
    return RestoreStoredValues(ws.form, found, FormSection, FilterFileProperties(), FormValueSource::WorkFile);
}

namespace {

void filterDialog(const Workspace& ws, form::FileDialog& dialog) {
    dialog.Filter = "Orbelune Filter|*.olf";
    dialog.DefaultExt = "olf";
    dialog.InitialDir = ws.AppDir.string();
}

// A relative name belongs to the program's folder, not to the current folder that batch scripts
// use.
fs::path chosenFile(const Workspace& ws, const form::FileDialog& dialog) {
    const fs::path p = PathFromText(dialog.FileName);
    return p.is_absolute() ? p : ws.AppDir / p;
}

// The copy beside the program's files; nothing reads it.
void keepCopy(const Workspace& ws) {
    IniFile copy;
    WriteFilterValues(ws, copy);
    copy.SaveAs(ws.AppDir / "savefilter.ini");
}

}  // namespace

void SaveFilterClick(Workspace& ws) {
    auto& dialog = ws.ui.batch.SaveDialog5;
    filterDialog(ws, dialog);
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    const fs::path file = chosenFile(ws, dialog);
    std::error_code ec;
    // Any answer but yes leaves the existing file and the copy untouched.
    if (fs::exists(file, ec) &&
        CALLMessagedlg(ws, "File exists", " Overwrite existing projectfile ?", mbYesNo) != mrYes)
        return;
    // A new file of this save's values only; written through a rename, so a failed write
    // leaves the old file whole.
    IniFile ini;
    WriteFilterValues(ws, ini);
    if (!ini.SaveAs(file)) {
        CALLMessagedlg(ws, "Error", "Cannot write the filter file " + file.string(), mbOK);
        return;
    }
    keepCopy(ws);
}

void LoadFilterClick(Workspace& ws) {
    auto& dialog = ws.ui.batch.OpenDialog3;
    filterDialog(ws, dialog);
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    const fs::path file = chosenFile(ws, dialog);
    IniFile ini;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !ini.Load(file)) {
        CALLMessagedlg(ws, "Missing file", "non existing file :" + file.string(), mbOK);
        return;
    }
    // Tested before the copy is made, so a file without filter values does not replace it. The
    // copy is written from the form, and so holds the values now in force.
    if (RestoreFilterValues(ws, ini) == 0) {
        CALLMessagedlg(ws, "Error", "No filter values in " + file.string(), mbOK);
        return;
    }
    keepCopy(ws);
}

void ConnectFilterFileHandlers(Workspace& ws) {
    ws.ui.batch.SaveFilter.OnClick.connect([&ws] { SaveFilterClick(ws); });
    ws.ui.batch.Loadfilter.OnClick.connect([&ws] { LoadFilterClick(ws); });
}

}  // namespace orbelune
