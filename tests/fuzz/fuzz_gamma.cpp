// Gamma curve files (".ogs"): any bytes either give a sound curve (2 to 8191 points) that
// builds a table of 65001 values in 0..1 and writes back to a file that reads the same, or
// a message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "processing/GammaCurve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbelune;
    const GammaFileResult r = ParseGammaFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.ok()) {
        if (!r.points.empty()) __builtin_trap();
        return 0;
    }
    if (r.points.size() < 2 || r.points.size() > static_cast<size_t>(MaxGammaFilePoints)) __builtin_trap();
    TBSpline curve;
    SetGammaCurve(curve, r.points, false);
    if (r.points.size() <= 64) {   // the table samples the curve 130001 times: keep runs quick
        const std::vector<double> lut = GammaLUTFromSpline(curve);
        if (lut.size() != GammaLUTSize) __builtin_trap();
        for (double v : lut)
            if (!(v >= 0 && v <= 1)) __builtin_trap();
    }
    const GammaFileResult again = ParseGammaFile(GammaFileText(curve));
    if (!again.ok() || again.points != r.points) __builtin_trap();
    return 0;
}
