/*
 * Parses INI text into an ordered list of sections with their entries, answers typed reads and
 * writes on it, and turns it back into text. Names pass through clean before they are stored or
 * looked up, so a lookup meets the same trimmed and cut form that was stored. The typed readers
 * and writers all go through ReadString and WriteString, and values are held as text. Writes
 * change memory only; nothing reaches the disk until UpdateFile or SaveAs is called.
 */
#include "platform/IniFile.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orbelune {

namespace {

// Compares byte by byte, so in the default C locale only ASCII letters match across case; bytes of
// multi-byte UTF-8 characters must be equal.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// One line of the file: no line breaks, at most MaxLength bytes.
std::string clean(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    // Trimming first keeps leading blanks from using up the length limit; trimming again removes a
    // blank that the cut may have left at the end.
    return std::string(trim(CutUtf8(std::string(trim(out)), IniFile::MaxLength)));
}

}  // namespace

std::string CutUtf8(std::string s, size_t n) {
    if (s.size() <= n) return s;
    // s[end] is the first byte dropped, and it exists because the text is longer than n. With n =
    // 255 and a three-byte character starting at 254, s[255] is a continuation byte, end steps
    // back to 254 and the whole character goes.
    size_t end = n;
    // Step back over the continuation bytes of one sequence (at most three) so it is not split.
    while (end > 0 && n - end < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = n;   // not UTF-8: cut where asked
    s.resize(end);
    return s;
}

// The load result is dropped, but the name is kept, so UpdateFile can create a file that was
// missing. Load gets fileName_ because file has been moved from.
IniFile::IniFile(std::filesystem::path file) : fileName_(std::move(file)) { Load(fileName_); }

bool IniFile::Load(const std::filesystem::path& file) {
    // Cleared before the file is opened, so a failed load leaves the INI empty rather than with
    // its old contents.
    sections_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    LoadFromText(ss.str());
    return true;
}

void IniFile::LoadFromText(std::string_view text) {
    sections_.clear();
    // Points into sections_, so it must be set again after every push_back, which may move the
    // elements.
    Section* current = nullptr;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        while (t.substr(0, 3) == "\xEF\xBB\xBF") t = trim(t.substr(3));   // byte-order marks
        if (t.empty()) continue;
        // The name runs to the last ']' and what follows is dropped: "[a]b]" gives "a]b". A header
        // seen before continues the earlier section, so section names stay unique. A '[' without
        // any ']' is handled as an ordinary line below.
        if (t.front() == '[' && t.find(']') != std::string_view::npos) {
            const std::string name = clean(t.substr(1, t.rfind(']') - 1));
            current = findSection(name);
            if (!current) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        // Entries ahead of the first header go into an unnamed section, which is therefore the
        // first in the list.
        if (!current) {
            sections_.push_back({"", {}});
            current = &sections_.back();
        }
        const size_t eq = t.find('=');
        // Comments and lines without a key are kept as raw entries, so saving writes them back in
        // place.
        if (t.front() == ';' || t.front() == '#' || eq == std::string_view::npos || eq == 0) {
            current->entries.push_back({std::string(t), "", true});
            continue;
        }
        const std::string key = clean(t.substr(0, eq));
        if (key.empty()) {
            current->entries.push_back({std::string(t), "", true});
            continue;
        }
        if (findEntry(*current, key)) continue;   // the first of repeated keys holds
        // Only the first '=' separates, so "a=b=c" stores the value "b=c".
        current->entries.push_back({key, clean(t.substr(eq + 1)), false});
    }
}

std::string IniFile::ToText() const {
    std::string out;
    bool first = true;
    for (const auto& s : sections_) {
        if (s.name.empty() && s.entries.empty()) continue;
        // The blank line between sections is skipped on loading, so repeated saves don't pile up
        // blank lines.
        if (!first) out += "\r\n";
        first = false;
        // A leading unnamed section needs no header. Anywhere else it is written as "[]", or its
        // entries would be read back into the section before it.
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries) out += e.raw ? e.key + "\r\n" : e.key + "=" + e.value + "\r\n";
    }
    return out;
}

bool IniFile::SaveAs(const std::filesystem::path& file) const {
    if (file.empty()) return false;
    std::error_code ec;
    auto tmp = file;
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the old file in one step.
    tmp += ".tmp~";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string text = ToText();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered bytes out now, so that a write error shows in the check below, before
        // the old file is replaced.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

// Fails when no file name was set, because SaveAs refuses an empty path.
bool IniFile::UpdateFile() const { return SaveAs(fileName_); }

// Expects a cleaned name. The pointer holds only until sections_ is next changed.
IniFile::Section* IniFile::findSection(const std::string& name) {
    for (auto& s : sections_)
        if (sameName(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const std::string& name) const {
    for (const auto& s : sections_)
        if (sameName(s.name, name)) return &s;
    return nullptr;
}

// Raw lines keep their text in key, so they are skipped here and can't be mistaken for a real key.
const IniFile::Entry* IniFile::findEntry(const Section& s, const std::string& key) {
    for (const auto& e : s.entries)
        if (!e.raw && sameName(e.key, key)) return &e;
    return nullptr;
}

bool IniFile::SectionExists(const std::string& section) const { return findSection(clean(section)) != nullptr; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    const Section* s = findSection(clean(section));
    return s && findEntry(*s, clean(key));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    const Section* s = findSection(clean(section));
    if (!s) return def;
    const Entry* e = findEntry(*s, clean(key));
    // A key that is present with an empty value gives the empty text, not the default.
    return e ? e->value : def;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string sec = clean(section), k = clean(key);
    if (k.empty()) return;
    Section* s = findSection(sec);
    if (!s) {
        sections_.push_back({sec, {}});
        s = &sections_.back();
    }
    // The cast is sound because s points to a non-const section; findEntry only adds the const.
    // Overwriting in place keeps the key's position and spelling.
    if (auto* e = const_cast<Entry*>(findEntry(*s, k))) {
        e->value = clean(value);
        return;
    }
    s->entries.push_back({k, clean(value), false});
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    const std::string v = ReadString(section, key, "");
    int out = 0;
    const char* b = v.data();
    const char* e = v.data() + v.size();
    // from_chars takes a '-' but no '+', so a leading plus is stepped over.
    if (b != e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, out);
    // The whole text must be a number that fits: "12x", an empty value and "2147483648" for a
    // 32-bit int all give the default.
    return (r.ec == std::errc() && r.ptr == e && b != e) ? out : def;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    const std::string v = ReadString(section, key, "");
    if (sameName(v, "true")) return true;
    if (sameName(v, "false")) return false;
    // The default travels through ReadInteger as 1 or 0, so a missing key or a text such as "yes"
    // ends up as def.
    const int sentinel = def ? 1 : 0;
    return ReadInteger(section, key, sentinel) != 0;
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
    std::string v = ReadString(section, key, "");
    // from_chars knows only '.', whatever the locale. "1,5" reads as 1.5, while "1,234.5" becomes
    // "1.234.5", is not used up whole and gives the default.
    for (auto& c : v)
        if (c == ',') c = '.';
    double out = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return (r.ec == std::errc() && r.ptr == v.data() + v.size() && !v.empty()) ? out : def;
}

void IniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    char buf[64];
    // Gives the shortest text that reads back as the same double, which fits well within 64 bytes.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    WriteString(section, key, std::string(buf, r.ptr));
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& s : sections_)
        if (!s.name.empty()) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    if (const Section* s = findSection(clean(section)))
        for (const auto& e : s->entries)
            if (!e.raw) out.push_back(e.key);
    return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = findSection(clean(section)))
        for (const auto& e : s->entries)
            if (!e.raw) out.emplace_back(e.key, e.value);
    return out;
}

void IniFile::EraseSection(const std::string& section) {
    const std::string sec = clean(section);
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (sameName(it->name, sec)) {
            // Erasing invalidates the iterator, so the loop ends here; names are unique, so no
            // second match is left. Comment lines inside the section go with it.
            sections_.erase(it);
            return;
        }
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    Section* s = findSection(clean(section));
    if (!s) return;
    const std::string k = clean(key);
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (!it->raw && sameName(it->key, k)) {
            // The section stays even when this was its last entry, and its header is still
            // written.
            s->entries.erase(it);
            return;
        }
}

}  // namespace orbelune
