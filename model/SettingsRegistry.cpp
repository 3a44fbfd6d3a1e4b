/*
 * Keeps settings as strings in a map keyed by section and key, both upper-cased so that case never
 * matters, and parses integers from them on reading.
 */
#include "model/SettingsRegistry.h"

#include <charconv>

#include "model/Helpers.h"

namespace orbelune {

int SettingsRegistryView::ReadInteger(const std::string& section, const std::string& key, int def) {
    const std::string v = ReadString(section, key, "");
    int out = 0;
    // The whole string must parse: "12" gives 12, while "12px", "+5", " 7", a number too large for
    // int or an empty value gives def.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return (!v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size()) ? out : def;
}

std::string MemorySettingsRegistry::ReadString(const std::string& section, const std::string& key,
                                               const std::string& def) {
    auto it = values.find({UpperCase(section), UpperCase(key)});
    return it == values.end() ? def : it->second;
}

void MemorySettingsRegistry::WriteString(const std::string& section, const std::string& key,
                                         const std::string& value) {
    values[{UpperCase(section), UpperCase(key)}] = value;
}

}  // namespace orbelune
