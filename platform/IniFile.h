#pragma once
// INI text held whole in memory: section and key names compare without regard to
// case, sections and keys keep their order, names and values are at most 255 bytes.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbelune {

class IniFile {
public:
    static constexpr size_t MaxLength = 255;

    IniFile() = default;
    // Reads the whole file; a missing or unreadable file gives an empty INI.
    explicit IniFile(std::filesystem::path file);

    const std::filesystem::path& FileName() const { return fileName_; }
    void SetFileName(std::filesystem::path file) { fileName_ = std::move(file); }
    // Replaces the contents with those of the file; false when it cannot be read.
    bool Load(const std::filesystem::path& file);
    void LoadFromText(std::string_view text);
    std::string ToText() const;
    // Writes the whole INI to FileName (through a temporary file and a rename, so a
    // failed write leaves the old file whole); false on failure.
    bool UpdateFile() const;
    bool SaveAs(const std::filesystem::path& file) const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Decimal integers; text that is not one gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // Written as "1" and "0"; read as any integer (non-zero is true) or "True"/"False".
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // Written with '.'; read with '.' or ','.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    void WriteFloat(const std::string& section, const std::string& key, double value);

    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;   // the key names
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);
    void Clear() { sections_.clear(); }

private:
    struct Entry {
        std::string key, value;
        bool raw = false;          // a comment or other line kept as it stands
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* findSection(const std::string& name);
    const Section* findSection(const std::string& name) const;
    static const Entry* findEntry(const Section& s, const std::string& key);

    std::filesystem::path fileName_;
    std::vector<Section> sections_;
};

// Cuts a text to at most n bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string s, size_t n);

}  // namespace orbelune
