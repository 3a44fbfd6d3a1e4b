#pragma once
// The planes a stacking run adds every frame into and the finishing stage normalises.
#include <array>

#include "model/Plane.h"

namespace orbelune {

struct Workspace;

struct StackAccumulators {
    std::array<T2d_Varray, 4>& Planes;   // red, green, blue sums (the fourth is not stacked into)
    T2d_Varray& Weight;                  // the weight each pixel received
    T2d_Varray& Aux;                     // luminance frames
    T2d_Varray& Sigma;                   // standard deviation after a statistics pass
    std::array<T2d_Varray, 3>& Shifted;  // statistics pass: mean, maximum, squared deviations;
                                         // rejection pass: the lower and upper limits
};

// The Workspace's planes.
StackAccumulators StackAccumulatorsOf(Workspace& ws);

}  // namespace orbelune
