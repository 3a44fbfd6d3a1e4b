/*
 * Supplies the integer parsing shared by every settings view and a view held in a map. Reads and
 * writes upper-case both names before touching the map, so "Video" and "VIDEO" reach the same
 * entry.
 */
#include "platform/SettingsRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orbelune {

namespace {

// Registry names compare without regard to ASCII case.
std::string upperCase(std::string s) {
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

int SettingsRegistryView::ReadInteger(const std::string& section, const std::string& key, int def) {
    const std::string v = ReadString(section, key, "");
    int out = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    // The number must fill the whole text, so "12 ", "+5" and out-of-range values give the
    // default.
    return (!v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size()) ? out : def;
}

std::string MemorySettingsRegistry::ReadString(const std::string& section, const std::string& key,
                                               const std::string& def) {
    auto it = values.find({upperCase(section), upperCase(key)});
    return it == values.end() ? def : it->second;
}

void MemorySettingsRegistry::WriteString(const std::string& section, const std::string& key,
                                         const std::string& value) {
    values[{upperCase(section), upperCase(key)}] = value;
}

}  // namespace orbelune
