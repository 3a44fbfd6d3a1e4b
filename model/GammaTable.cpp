/*
 * Tabulates a power curve in double precision, its small offset keeping the base above zero at
 * level 0.
 */
#include "model/GammaTable.h"

#include <cmath>

namespace orbelune {

std::vector<double> PowerGammaLUT(float e) {
    std::vector<double> t(GammaLUTSize);
    const double ex = e;
    for (int i = 0; i < GammaLUTSize; ++i) t[i] = std::pow(static_cast<double>(i) / GammaLUTTop + 1e-6, ex);
    return t;
}

}  // namespace orbelune
