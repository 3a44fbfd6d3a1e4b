#pragma once
// Stored control values in INI text ("[Form]", keys "Component_Property"): the settings
// file "orbelune.ini" and the Form sections of project and filter files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/form/Form.h"
#include "platform/IniFile.h"

namespace orbelune {

class MainForm;

constexpr const char* FormSection = "Form";

// The 62 stored properties of "orbelune.ini" in their stored order ("Component.Property").
const std::vector<std::string>& StoredProperties();
// "Component.Property" -> "Component_Property".
std::string StorageKey(const std::string& componentDotProperty);

// The program's own settings (the update notice's address, the start-up language) are
// taken only from the settings file, never from a project or filter file.
enum class FormValueSource { SettingsFile, WorkFile };

// The value as stored: floats with '.', Booleans "True"/"False", enumerations by name.
std::optional<std::string> StoredValue(const form::Form& f, const std::string& componentDotProperty);
void WriteStoredValues(const form::Form& f, IniFile& ini, const std::string& section,
                       const std::vector<std::string>& props);
// A missing key, control or unfit value keeps the current value. Returns the number of
// values applied.
int RestoreStoredValues(const form::Form& f, const IniFile& ini, const std::string& section,
                        const std::vector<std::string>& props, FormValueSource source);

// "orbelune.ini" in AppDir: the placement ("ShowCmd", "NormPos") and the 62 values.
// The placement itself is applied by start-up (it checks it against the screen).
bool SaveFormSettings(MainForm& mf);
void RestoreFormSettings(MainForm& mf);
// The stored values of another file written in the same layout (a project's "Form" section).
void RestoreFormSettingsFrom(MainForm& mf, const std::filesystem::path& file, FormValueSource source);

}  // namespace orbelune
