#pragma once
// The FFT unit: square complex transforms of N x N cells (N a power of two, 32 to 512),
// the radial power spectrum of the transformed box and the false-colour spectrum picture.
//
// The transform: forward = exp(+2 pi i jk / N) along x (each row) then along y (each
// column), unscaled; inverse = exp(-2 pi i jk / N) along y then along x, each pass times
// 1 / N. In numpy terms: forward = N^2 * ifft2, inverse = fft2 / N^2.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/AlignState.h"
#include "model/Bitmap24.h"
#include "model/Plane.h"

namespace orbelune {

namespace fft {

constexpr int MinSize = 2;
constexpr int MaxSize = 512;
bool SizeSupported(int n);

// In place on n x n cells; cell (x, y) at re[y * stride + x]. Row and column passes run in
// parallel for large n; the result does not depend on the number of threads.
void Forward2D(float* re, float* im, int n, std::ptrdiff_t stride);
void Inverse2D(float* re, float* im, int n, std::ptrdiff_t stride);

// For a spectrum used only in the columns with `columns[x]` set (n flags): Forward2D whose
// column pass leaves out the strips of columns none of which is set (they keep the row pass's
// values), and Inverse2D of a spectrum that is 0 outside those columns (their column pass gives
// 0 and is left out). The columns that are computed are computed as by the full transforms.
void Forward2DColumns(float* re, float* im, int n, std::ptrdiff_t stride, const uint8_t* columns);
void Inverse2DColumns(float* re, float* im, int n, std::ptrdiff_t stride, const uint8_t* columns);

// The spectrum of a real box is Hermitian (cell (n - x, n - y) the conjugate of (x, y)), so its
// columns 0 .. n / 2 hold all of it; two rows share one complex row transform.
// ForwardRealColumns: the forward transform of the real n x n box `in` less `offset` into
// columns 0 .. columns - 1 of (re, im); the other columns are left as they were.
// InverseHermitianColumns: the real inverse of a Hermitian spectrum given in columns
// 0 .. columns - 1 of (re, im) and 0 from column `columns` to n / 2, into re (im is scratch).
// rowMax (n values, when given): the largest value of each row of the result, as a scan from
// -1e11 that replaces on larger values finds it.
// Both as the full transforms up to rounding. columns: a multiple of 16, at most n; n >= 32.
void ForwardRealColumns(const float* in, std::ptrdiff_t inStride, float offset, float* re, float* im, int n,
                        std::ptrdiff_t stride, int columns);
void InverseHermitianColumns(float* re, float* im, int n, std::ptrdiff_t stride, int columns,
                             float* rowMax = nullptr);

// For a mask that is symmetric about the origin (cell (n - x, n - y) as (x, y)): the columns the
// two transforms above need, a multiple of 16 past the last set column up to n / 2. 0 for
// another mask or a size below 32.
int HermitianColumns(const uint8_t* mask, std::ptrdiff_t maskStride, int n);

}  // namespace fft

// Sets the size and rebuilds the tables (shifted radius, display curve); sizes FFTRe and
// FFTIm to n x n (the filter mask keeps its cells). Throws std::invalid_argument for a size
// other than a power of two from 32 to 512.
void SetFFTSize(FFTState& s, int n);

void FFT2DForward(FFTState& s);
// The columns of the N x N cells where the filter mask holds a cell, as N flags.
void MaskedColumns(const FFTState& s, std::vector<uint8_t>& columns);
// FFTRe := box - mean and FFTIm := 0 over the N x N cells: a box ready for the forward transform.
void LoadBoxLessMean(FFTState& s, const T2d_Varray& box, float mean);
void FFT2DInverse(FFTState& s);

// Mean normalised magnitude per radius bin of FFTRe/FFTIm; mode 1 adds the human-visual
// weighting centred on `central`.
void RadialPowerSpectrum(FFTState& s, int mode, int central);

void MakeDisplayCurve(FFTState& s, double slope, double exponent);
// The spectrum (or correlation surface) as an N x N picture, zero at the centre; with no
// imaginary matrix the magnitude is |re|.
Bitmap24 SpectrumToBitmap(const FFTState& s, const T2d_Varray& re, const T2d_Varray* im, float threshold);

// The low-pass disc over the N x N cells: 1 where radius > FFTShiftedRadius (strictly), else 0.
void BuildFFTFilterMask(FFTState& s, double radius);

}  // namespace orbelune
