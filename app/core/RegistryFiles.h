#pragma once
// The registry section "Files": last folders and last file types of the file dialogs.
#include <string>

namespace orbelune {

struct Workspace;

constexpr const char* FilesSection = "Files";
constexpr const char* SettingsSection = "Settings";

// The dialogs whose filter index follows a stored type; each has its own map.
enum class TypeDialog { Source, StackSave, WaveletSave, DarkFlat, Reference, ResizeSave, MaskSave, MaskLoad };

// The filter index for a stored type ("none" included where listed); 0 for a type the
// dialog does not list (its filter index then stays as it is).
int FilterIndexForType(TypeDialog dialog, const std::string& type);

// Start-up: reads every key of "Files" with its unset marker, writes the defaults that
// are missing (they apply from the next start on) and presets the dialogs.
void ReadFilesSection(Workspace& ws);

}  // namespace orbelune
