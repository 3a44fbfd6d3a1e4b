#pragma once
// The gamma table: 65001 output fractions for the input levels 0..65000.
#include <vector>

namespace orbelune {

constexpr int GammaLUTTop = 65000;
constexpr int GammaLUTSize = GammaLUTTop + 1;

// entry i = pow(i / 65000 + 1e-6, e). The exponent is a Single, as the callers hand it over.
std::vector<double> PowerGammaLUT(float e);

// The table until the gamma panel or the pre-filter gamma writes it: exponent 1.
inline std::vector<double> IdentityGammaLUT() { return PowerGammaLUT(1.0f); }

}  // namespace orbelune
