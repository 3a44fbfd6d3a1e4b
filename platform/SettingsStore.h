#pragma once
// The settings registry kept in "registry.ini" in the user's configuration folder,
// in place of the registry key "orbelune" of the current user. Every write reaches
// the file at once, as a registry write would.
#include <filesystem>
#include <string>

#include "platform/IniFile.h"
#include "platform/SettingsRegistry.h"

namespace orbelune {

class SettingsStore : public SettingsRegistryView {
public:
    static constexpr const char* FileName = "registry.ini";
    // $XDG_CONFIG_HOME/orbelune, else $HOME/.config/orbelune.
    static std::filesystem::path DefaultFolder();

    // Opens (and on the first write creates) folder / "registry.ini".
    explicit SettingsStore(const std::filesystem::path& folder);

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;

    const std::filesystem::path& File() const { return ini_.FileName(); }
    // False when the last write could not reach the file (the value is kept in memory).
    bool LastWriteStored() const { return lastWriteStored_; }

private:
    IniFile ini_;
    bool lastWriteStored_ = true;
};

}  // namespace orbelune
