/*
 * Turns a wavelength into red, green and blue ramps from 0 to 1, then bends each by the power 0.8
 * into a byte.
 */
#include "registration/SpectraLib.h"

#include <cmath>

#include "model/Numeric.h"

namespace orbelune {

uint8_t AdjustChannel(double factor, double value) {
    if (value <= 0) return 0;
    // The product must stay within 1, or the result can pass 255 and not fit the byte.
    return static_cast<uint8_t>(Round(255.0 * std::pow(value * factor, 0.8)));
}

void WavelengthToRGB(uint8_t& r, uint8_t& g, uint8_t& b, double wavelength) {
    const long long n = Trunc(wavelength);
    const double L = wavelength;
    double cr = 0, cg = 0, cb = 0;
    if (n >= 380 && n < 440) { cr = (440.0 - L) / 60.0; cb = 1; }
    else if (n >= 440 && n < 490) { cg = (L - 440.0) / 50.0; cb = 1; }
    else if (n >= 490 && n < 510) { cg = 1; cb = (510.0 - L) / 20.0; }
    else if (n >= 510 && n < 580) { cr = (L - 510.0) / 70.0; cg = 1; }
    else if (n >= 580 && n < 645) { cr = 1; cg = (645.0 - L) / 65.0; }
    else if (n >= 645 && n < 781) { cr = 1; }
    // At 600 nm cr = 1 and cg = 45 / 65, giving 255, 190, 0.
    r = AdjustChannel(1.0, cr);
    g = AdjustChannel(1.0, cg);
    b = AdjustChannel(1.0, cb);
}

}  // namespace orbelune
