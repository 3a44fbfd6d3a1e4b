#pragma once
// The settings registry as an INI-style view: a section is a subkey, a key a named
// string value; names compare without regard to case. Integers are decimal text,
// Booleans "0" and "1". SettingsStore keeps it in a file; tests and headless runs may
// keep it in memory.
#include <map>
#include <string>
#include <utility>

namespace orbelune {

class SettingsRegistryView {
public:
    virtual ~SettingsRegistryView() = default;
    virtual std::string ReadString(const std::string& section, const std::string& key, const std::string& def) = 0;
    virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;

    int ReadInteger(const std::string& section, const std::string& key, int def);
    void WriteInteger(const std::string& section, const std::string& key, int value) {
        WriteString(section, key, std::to_string(value));
    }
    bool ReadBool(const std::string& section, const std::string& key, bool def) {
        return ReadInteger(section, key, def ? 1 : 0) != 0;
    }
    void WriteBool(const std::string& section, const std::string& key, bool value) {
        WriteString(section, key, value ? "1" : "0");
    }
};

class MemorySettingsRegistry : public SettingsRegistryView {
public:
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    // Every value written, by (upper-cased section, upper-cased key).
    std::map<std::pair<std::string, std::string>, std::string> values;
};

}  // namespace orbelune
