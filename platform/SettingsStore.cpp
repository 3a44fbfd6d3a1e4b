/*
 * Writes change the same IniFile that reads are answered from and then save it, so the two methods
 * agree even after a failed save.
 */
#include "platform/SettingsStore.h"

#include <cstdlib>
#include <system_error>

namespace orbelune {

std::filesystem::path SettingsStore::DefaultFolder() {
    // An empty or relative value counts as unset: with XDG_CONFIG_HOME=conf the choice falls
    // through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "orbelune";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "orbelune";
    return std::filesystem::temp_directory_path() / "orbelune-config";
}

SettingsStore::SettingsStore(const std::filesystem::path& folder) : ini_(folder / FileName) {}

std::string SettingsStore::ReadString(const std::string& section, const std::string& key, const std::string& def) {
    return ini_.ReadString(section, key, def);
}

void SettingsStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    ini_.WriteString(section, key, value);
    std::error_code ec;
    // The folder has to exist before the file is written; ec keeps a failure here from throwing,
    // and the result comes from UpdateFile alone.
    std::filesystem::create_directories(ini_.FileName().parent_path(), ec);
    lastWriteStored_ = ini_.UpdateFile();
}

}  // namespace orbelune
