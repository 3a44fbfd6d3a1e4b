#pragma once
// Spectral colours: the 24-bit colour of a wavelength of visible light, violet at 380 nm to
// red at 780 nm, black outside.
#include <cstdint>

namespace orbelune {

// 0 when value <= 0, else Round(255 x (value x factor)^0.8).
uint8_t AdjustChannel(double factor, double value);

// The whole part of the wavelength (nm) picks the band, the exact value the ramp inside it.
void WavelengthToRGB(uint8_t& r, uint8_t& g, uint8_t& b, double wavelength);

}  // namespace orbelune
