// INI text of settings, project and scheme files: parsing, lookups and writing back
// must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::IniFile ini;
    ini.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& section : ini.ReadSections())
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            if (key.size() > orbelune::IniFile::MaxLength || value.size() > orbelune::IniFile::MaxLength) __builtin_trap();
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadFloat(section, key, 0);
        }
    // What we write reads back to the same sections and values.
    orbelune::IniFile again;
    again.LoadFromText(ini.ToText());
    if (again.ReadSections() != ini.ReadSections()) __builtin_trap();
    for (const auto& section : ini.ReadSections())
        if (again.ReadSectionValues(section) != ini.ReadSectionValues(section)) __builtin_trap();
    return 0;
}
