// Wavelet scheme (".owv") and filter (".olf") files: any text reads to a scheme that writes
// and reads back the same, and gives the filter spins whole numbers or leaves them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/FilterFile.h"
#include "model/Workspace.h"
#include "platform/IniFile.h"
#include "processing/WaveletScheme.h"
#include "support/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbelune;
    IniFile ini;
    ini.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    const SchemeSettings s = ReadWaveletScheme(ini);
    if (!std::isfinite(s.Step) || (s.Scheme != 0 && s.Scheme != 1) || (s.Method != 0 && s.Method != 1))
        __builtin_trap();
    IniFile out;
    WriteWaveletScheme(out, s);
    IniFile back;
    back.LoadFromText(out.ToText());
    const SchemeSettings t = ReadWaveletScheme(back);
    if (t.Scheme != s.Scheme || t.Method != s.Method || t.Layers != s.Layers || t.Initial != s.Initial ||
        t.Step != s.Step || t.Sliders != s.Sliders || t.Gauss != s.Gauss)
        __builtin_trap();

    static ScriptedHost host;
    static Workspace ws(host);
    RestoreFilterValues(ws, ini);
    for (const std::string& p : FilterFileProperties()) {
        const auto* spin = dynamic_cast<const form::SpinEdit*>(ws.form.Find(p.substr(0, 8)));
        if (!spin || !std::isfinite(spin->Value())) __builtin_trap();
    }
    return 0;
}
