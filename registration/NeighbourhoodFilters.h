#pragma once
// 3 x 3 kernel filter of a frame, the stack-filter presets, and the 5 x 5
// neighbourhood deviation of a stack plane.
#include <array>
#include <cstdint>

#include "model/Bitmap24.h"
#include "model/Plane.h"
#include "model/StackState.h"

namespace orbelune {

struct Workspace;
namespace form {
class SpinEdit;
}

// Divisor, then the nine weights row by row ("Flat" .. "focus").
extern const std::array<TFilterKernel, 10> StackFilterPresets;

// Filters Bitmap in place with Kernel ([0] divisor, [1..9] weights) and stretches the
// interior to the full byte range found on green; the outermost rows and columns keep
// their values. colour: all three channels filtered, else the frame becomes grey
// (the red result in every byte). A divisor of 0 is taken as 1.
void ApplyKernel3x3(const TFilterKernel& Kernel, Bitmap24& Bitmap, bool colour, int threads = 0);

// The nine spin edits Stackfilter11 .. Stackfilter33, row by row.
std::array<form::SpinEdit*, 9> StackFilterSpins(Workspace& ws);
// StackFilterCells := the nine spin edits, row by row.
void ReadStackFilterKernel(Workspace& ws);

// The kernel the stack-filter handlers build from the cells: the weights, and the
// divisor Round(their sum), or 1 for a sum of 0.
TFilterKernel AssembleFilterKernel(const std::array<int32_t, 9>& cells);

// Sum of |v - neighbour| over the 5 x 5 neighbourhood of (X, Y), in doubles; 0 when
// X < 3 or Y < 3. Neighbours outside the plane add nothing.
double NeighbourhoodDeviation(const T2d_Varray& plane, int X, int Y);
// Channel 0..2: StackPlanes[Channel]; 3: the luminance plane AuxPlane.
double NeighbourhoodDeviation(const Workspace& ws, int Channel, int X, int Y);

}  // namespace orbelune
