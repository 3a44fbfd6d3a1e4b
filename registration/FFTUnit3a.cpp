/*
 * Computes two-dimensional FFTs of square power-of-two images in place and derives from them
 * radial spectra, filter masks and spectrum pictures. Each entry point checks the size, fetches a
 * shared read-only plan and runs a row pass and a column pass. A pass copies strips of 16 rows or
 * columns into the thread's scratch block, transforms them there and writes them back. Real input
 * and Hermitian spectra take a shorter route that packs two rows into one complex transform. The
 * functions on FFTState need SetFFTSize first, because it sizes the arrays and fills the radius
 * table and display curve that the later steps read.
 */
#include "registration/FFTUnit3a.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Numeric.h"
#include "registration/SpectraLib.h"

namespace orbelune {

namespace fft {

namespace {

// Transforms run on strips of Lanes rows or columns at once: the strip is copied into a
// scratch block [k][lane] in bit-reversed order of k, every butterfly then works on Lanes
// contiguous values with one twiddle, and the block is copied back.
constexpr int Lanes = 16;
// Smaller transforms run on the calling thread alone; see the if clause in forStrips.
constexpr int ParallelFrom = 256;

// Everything a transform of length n needs besides the data. It is only read once built, so all
// threads can share one.
struct Plan {
    int n = 0, log2n = 0;
    // rev[i] is i with its log2n bits reversed. The longest plan is 512, so the values fit 16
    // bits.
    std::vector<uint16_t> rev;
    // exp(+2 pi i j / L) for j < L / 2, for every length L = 2, 4, ..., n, at offset L / 2 - 1.
    std::vector<float> twRe, twIm;
};

// Builds the tables for n = 2^log2n. With n = 8, index 3 (011) reverses to 6 (110).
Plan makePlan(int log2n) {
    Plan p;
    p.n = 1 << log2n;
    p.log2n = log2n;
    p.rev.resize(p.n);
    for (int i = 0; i < p.n; ++i) {
        int r = 0;
        for (int b = 0; b < log2n; ++b) r |= ((i >> b) & 1) << (log2n - 1 - b);
        p.rev[i] = static_cast<uint16_t>(r);
    }
    // The tables of L = 2, 4, ..., n hold 1 + 2 + ... + n / 2 = n - 1 entries together; for n = 8
    // they start at offsets 0, 1 and 3.
    p.twRe.assign(std::max(1, p.n - 1), 0.0f);
    p.twIm.assign(std::max(1, p.n - 1), 0.0f);
    for (int len = 2; len <= p.n; len *= 2) {
        const int off = len / 2 - 1;
        for (int j = 0; j < len / 2; ++j) {
            // Each angle is computed directly in double and rounded once, so no error builds up
            // along the table as it would in a recurrence.
            const double a = 2.0 * std::numbers::pi * j / len;
            p.twRe[off + j] = static_cast<float>(std::cos(a));
            p.twIm[off + j] = static_cast<float>(std::sin(a));
        }
    }
    return p;
}

// Plans for 2 to 512, built together on the first call; initialisation of a local static is
// thread-safe. The index is log2 n, so n must be a power of two in that range: 64 has 6 trailing
// zeros and picks plans[6]. Entry 0 stays empty.
const Plan& planFor(int n) {
    static const std::array<Plan, 10> plans = [] {
        std::array<Plan, 10> a;
        for (int k = 1; k < 10; ++k) a[k] = makePlan(k);
        return a;
    }();
    return plans[std::countr_zero(static_cast<unsigned>(n))];
}

// Four floats in one register (SSE2 on x86-64, NEON on ARM); the same arithmetic on every
// lane, so the width changes no result.
typedef float V4 __attribute__((vector_size(16)));
// The number of V4 that hold one element k across all 16 lanes. Vector k * VecPerLane + q
// therefore carries lanes 4q to 4q + 3, the indexing used throughout the block code.
constexpr int VecPerLane = Lanes / 4;

// One strip at the largest size: MaxSize elements of 16 lanes, with real and imaginary parts
// apart.
struct alignas(64) Scratch {
    V4 re[MaxSize * VecPerLane];
    V4 im[MaxSize * VecPerLane];
};

// One block for each thread, allocated on first use and kept until the thread ends. It still holds
// the previous strip, so a loader has to write every element that the transform will read.
Scratch& scratch() {
    thread_local std::unique_ptr<Scratch> s;
    if (!s) s = std::make_unique<Scratch>();
    return *s;
}

// Radix-2 decimation in time on bit-reversed input, two stages per pass over the block.
// Inverse selects the conjugate twiddles.
template <bool Inverse>
void transformLanes(V4* __restrict re, V4* __restrict im, const Plan& p) {
    const int n = p.n;
    int h = 1;
    // An odd number of stages gets one radix-2 pass first, which leaves an even number for the
    // radix-4 loop. For n = 512 that is 1 stage plus passes at h = 2, 8, 32 and 128, together 9;
    // for n = 256 the passes run at h = 1, 4, 16 and 64.
    if (p.log2n & 1) {
        for (int g = 0; g < n; g += 2) {
            V4* r0 = re + g * VecPerLane;
            V4* i0 = im + g * VecPerLane;
            V4* r1 = r0 + VecPerLane;
            V4* i1 = i0 + VecPerLane;
            for (int l = 0; l < VecPerLane; ++l) {
                const V4 ar = r0[l], ai = i0[l], br = r1[l], bi = i1[l];
                r0[l] = ar + br;
                i0[l] = ai + bi;
                r1[l] = ar - br;
                i1[l] = ai - bi;
            }
        }
        h = 2;
    } else if (n >= 4) {
        // The first radix-4 pass: every twiddle is 1.
        for (int g = 0; g < n; g += 4) {
            V4* r0 = re + g * VecPerLane;
            V4* i0 = im + g * VecPerLane;
            for (int l = 0; l < VecPerLane; ++l) {
                const V4 x0r = r0[l], x0i = i0[l];
                const V4 x1r = r0[l + VecPerLane], x1i = i0[l + VecPerLane];
                const V4 x2r = r0[l + 2 * VecPerLane], x2i = i0[l + 2 * VecPerLane];
                const V4 x3r = r0[l + 3 * VecPerLane], x3i = i0[l + 3 * VecPerLane];
                const V4 a0r = x0r + x1r, a0i = x0i + x1i;
                const V4 a1r = x0r - x1r, a1i = x0i - x1i;
                const V4 a2r = x2r + x3r, a2i = x2i + x3i;
                const V4 a3r = x2r - x3r, a3i = x2i - x3i;
                // Multiplies a3 by +i forward and by -i inverse. The forward transform thus has
                // the positive exponent, matching the sign of the twiddle tables.
                const V4 v3r = Inverse ? a3i : -a3i;
                const V4 v3i = Inverse ? -a3r : a3r;
                r0[l] = a0r + a2r;
                i0[l] = a0i + a2i;
                r0[l + 2 * VecPerLane] = a0r - a2r;
                i0[l + 2 * VecPerLane] = a0i - a2i;
                r0[l + VecPerLane] = a1r + v3r;
                i0[l + VecPerLane] = a1i + v3i;
                r0[l + 3 * VecPerLane] = a1r - v3r;
                i0[l + 3 * VecPerLane] = a1i - v3i;
            }
        }
        h = 4;
    }
    for (; h < n; h *= 4) {
        // h is the length of the sub-transforms already finished. This pass joins them to length
        // 2h and then 4h, whose twiddles start at L / 2 - 1, that is h - 1 and 2h - 1.
        const float* w1r = p.twRe.data() + (h - 1);
        const float* w1i = p.twIm.data() + (h - 1);
        const float* w2r = p.twRe.data() + (2 * h - 1);
        const float* w2i = p.twIm.data() + (2 * h - 1);
        const int hs = h * VecPerLane;
        for (int g = 0; g < n; g += 4 * h) {
            for (int j = 0; j < h; ++j) {
                const float ar = w1r[j], ai = Inverse ? -w1i[j] : w1i[j];
                const float br = w2r[j], bi = Inverse ? -w2i[j] : w2i[j];
                V4* r0 = re + (g + j) * VecPerLane;
                V4* i0 = im + (g + j) * VecPerLane;
                V4* r1 = r0 + hs;
                V4* i1 = i0 + hs;
                V4* r2 = r1 + hs;
                V4* i2 = i1 + hs;
                V4* r3 = r2 + hs;
                V4* i3 = i2 + hs;
                for (int l = 0; l < VecPerLane; ++l) {
                    // length 2h: (0, 1) and (2, 3) with W_2h^j
                    const V4 x1r = r1[l], x1i = i1[l], x3r = r3[l], x3i = i3[l];
                    const V4 t1r = ar * x1r - ai * x1i;
                    const V4 t1i = ar * x1i + ai * x1r;
                    const V4 t3r = ar * x3r - ai * x3i;
                    const V4 t3i = ar * x3i + ai * x3r;
                    const V4 x0r = r0[l], x0i = i0[l], x2r = r2[l], x2i = i2[l];
                    const V4 a0r = x0r + t1r, a0i = x0i + t1i;
                    const V4 a1r = x0r - t1r, a1i = x0i - t1i;
                    const V4 a2r = x2r + t3r, a2i = x2i + t3i;
                    const V4 a3r = x2r - t3r, a3i = x2i - t3i;
                    // length 4h: (0, 2) with W_4h^j, (1, 3) with W_4h^(j+h) = +-i W_4h^j
                    const V4 u2r = br * a2r - bi * a2i;
                    const V4 u2i = br * a2i + bi * a2r;
                    const V4 u3r = br * a3r - bi * a3i;
                    const V4 u3i = br * a3i + bi * a3r;
                    const V4 v3r = Inverse ? u3i : -u3i;
                    const V4 v3i = Inverse ? -u3r : u3r;
                    r0[l] = a0r + u2r;
                    i0[l] = a0i + u2i;
                    r2[l] = a0r - u2r;
                    i2[l] = a0i - u2i;
                    r1[l] = a1r + v3r;
                    i1[l] = a1i + v3i;
                    r3[l] = a1r - v3r;
                    i3[l] = a1i - v3i;
                }
            }
        }
    }
}

// memcpy permits any alignment, which image rows with a free stride and start column need;
// dereferencing a V4 pointer would require 16-byte alignment.
inline V4 loadV4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeV4(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// 4 x 4 transpose: rows a..d in, columns out.
inline void transpose4(V4& a, V4& b, V4& c, V4& d) {
    // t0 becomes a0 b0 a1 b1 and t2 becomes c0 d0 c1 d1, so the new a is a0 b0 c0 d0. Applying the
    // transpose twice restores the input, so loading and storing share it.
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const V4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Rows y0 .. y0 + Lanes - 1 less offset into the block, element k of row r at [rev k][r].
void loadRowsLess(V4* block, const float* src, int n, std::ptrdiff_t stride, int y0, const Plan& p, float offset) {
    // Full strips go through 4 x 4 transposes. As y0 is a multiple of 16 and n a power of two, the
    // scalar path below serves only n under 16.
    if (n - y0 >= Lanes && n >= 4) {
        for (int k = 0; k < n; k += 4) {
            for (int q = 0; q < VecPerLane; ++q) {
                const float* row = src + (y0 + 4 * q) * stride + k;
                V4 a = loadV4(row) - offset, b = loadV4(row + stride) - offset, c = loadV4(row + 2 * stride) - offset,
                   d = loadV4(row + 3 * stride) - offset;
                transpose4(a, b, c, d);
                // After the transpose, a holds column k of four neighbouring rows, one row in each
                // lane. The bit-reversed place is set here, so the transform needs no reordering
                // pass.
                block[p.rev[k] * VecPerLane + q] = a;
                block[p.rev[k + 1] * VecPerLane + q] = b;
                block[p.rev[k + 2] * VecPerLane + q] = c;
                block[p.rev[k + 3] * VecPerLane + q] = d;
            }
        }
        return;
    }
    float* f = reinterpret_cast<float*>(block);
    // Clears the lanes that have no row, so the transform does not compute on leftovers of an
    // earlier strip.
    std::fill_n(f, n * Lanes, 0.0f);
    const int rows = std::min(Lanes, n - y0);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) f[p.rev[k] * Lanes + r] = src[(y0 + r) * stride + k] - offset;
}

// Has the same signature as loadColumns, so that transformStrip can choose either one through a
// pointer.
void loadRows(V4* block, const float* src, int n, std::ptrdiff_t stride, int y0, const Plan& p) {
    loadRowsLess(block, src, n, stride, y0, p, 0.0f);
}

// Writes the block back to rows. The transform leaves its output in natural order, so k indexes
// the block directly, without rev. The scale is applied on the way out to save a pass over the
// data.
void storeRows(const V4* block, float* dst, int n, std::ptrdiff_t stride, int y0, float scale) {
    if (n - y0 >= Lanes && n >= 4) {
        for (int k = 0; k < n; k += 4) {
            for (int q = 0; q < VecPerLane; ++q) {
                V4 a = block[k * VecPerLane + q] * scale, b = block[(k + 1) * VecPerLane + q] * scale,
                   c = block[(k + 2) * VecPerLane + q] * scale, d = block[(k + 3) * VecPerLane + q] * scale;
                transpose4(a, b, c, d);
                float* row = dst + (y0 + 4 * q) * stride + k;
                storeV4(row, a);
                storeV4(row + stride, b);
                storeV4(row + 2 * stride, c);
                storeV4(row + 3 * stride, d);
            }
        }
        return;
    }
    const float* f = reinterpret_cast<const float*>(block);
    const int rows = std::min(Lanes, n - y0);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) dst[(y0 + r) * stride + k] = f[k * Lanes + r] * scale;
}

// Columns x0 .. x0 + Lanes - 1 into the block, element k of column c at [rev k][c].
void loadColumns(V4* block, const float* src, int n, std::ptrdiff_t stride, int x0, const Plan& p) {
    // Sixteen neighbouring columns already lie side by side in each image row, so the lanes load
    // straight from memory without a transpose.
    if (n - x0 >= Lanes) {
        for (int k = 0; k < n; ++k) {
            const float* row = src + k * stride + x0;
            V4* d = block + p.rev[k] * VecPerLane;
            for (int q = 0; q < VecPerLane; ++q) d[q] = loadV4(row + 4 * q);
        }
        return;
    }
    float* f = reinterpret_cast<float*>(block);
    std::fill_n(f, n * Lanes, 0.0f);
    const int cols = n - x0;
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < cols; ++c) f[p.rev[k] * Lanes + c] = src[k * stride + x0 + c];
}

// Counterpart of loadColumns: reads the block in natural order and, in a narrow last strip, writes
// only the columns that exist.
void storeColumns(const V4* block, float* dst, int n, std::ptrdiff_t stride, int x0, float scale) {
    if (n - x0 >= Lanes) {
        for (int k = 0; k < n; ++k) {
            float* row = dst + k * stride + x0;
            const V4* s = block + k * VecPerLane;
            for (int q = 0; q < VecPerLane; ++q) storeV4(row + 4 * q, s[q] * scale);
        }
        return;
    }
    const float* f = reinterpret_cast<const float*>(block);
    const int cols = n - x0;
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < cols; ++c) dst[k * stride + x0 + c] = f[k * Lanes + c] * scale;
}

enum class Along { X, Y };

// The transform along x of the rows of a strip, or along y of its columns.
template <bool Inverse, Along A>
void transformStrip(float* re, float* im, int n, std::ptrdiff_t stride, int first, const Plan& p) {
    // Both choices are made at compile time, so one body serves rows and columns.
    constexpr auto load = A == Along::X ? &loadRows : &loadColumns;
    constexpr auto store = A == Along::X ? &storeRows : &storeColumns;
    Scratch& s = scratch();
    load(s.re, re, n, stride, first, p);
    load(s.im, im, n, stride, first, p);
    transformLanes<Inverse>(s.re, s.im, p);
    // Each inverse pass divides by n, so the two passes of a 2D inverse divide by n * n and undo
    // the unscaled forward transform. For n = 64 that is 1 / 4096.
    const float scale = Inverse ? 1.0f / static_cast<float>(n) : 1.0f;
    store(s.re, re, n, stride, first, scale);
    store(s.im, im, n, stride, first, scale);
}

#if defined(_OPENMP)
// Four strips a thread at least: a pass is short, and more threads only wait on each other.
int passThreads(int strips, int perThread) { return std::max(1, std::min(strips / perThread, omp_get_max_threads())); }
#endif

// One pass over every row (or column), strip by strip.
// The strips of Lanes columns (first column / Lanes) a pass transforms.
struct Strips {
    // Only the first count entries are valid. An entry t stands for columns t * 16 to t * 16 + 15,
    // and the array has room for every strip of the largest size.
    std::array<int, MaxSize / Lanes> index{};
    int count = 0;
};

// strip(t) for t < count, in parallel for large n; each strip writes only its own cells.
template <class F>
void forStrips(int count, int n, const F& strip, int perThread = 4) {
#if defined(_OPENMP)
#pragma omp parallel for schedule(static) num_threads(passThreads(count, perThread)) if (n >= ParallelFrom)
#endif
    // With OpenMP, a full pass at n = 512 has 32 strips and uses at most 8 threads with perThread
    // = 4. Strips may run in any order, so none may depend on another's output.
    for (int t = 0; t < count; ++t) strip(t);
}

// strips: the strips to transform (all when null).
template <bool Inverse, Along A>
void transformPass(float* re, float* im, int n, std::ptrdiff_t stride, const Plan& p, const Strips* strips = nullptr) {
    // Rounds up, so a size below 16 still gets one partial strip.
    const int count = strips ? strips->count : (n + Lanes - 1) / Lanes;
    forStrips(count, n, [&](int t) {
        transformStrip<Inverse, A>(re, im, n, stride, (strips ? strips->index[static_cast<size_t>(t)] : t) * Lanes, p);
    });
}

// The first `columns` / Lanes strips.
Strips leadingStrips(int columns) {
    // For 40 columns this lists strips 0, 1 and 2, which cover columns 0 to 47.
    Strips s;
    for (s.count = 0; s.count * Lanes < columns; ++s.count) s.index[static_cast<size_t>(s.count)] = s.count;
    return s;
}

// Rows y0 .. y0 + Lanes - 1 (lanes 4q .. 4q + 3 of the block) at columns k .. k + 3: v[j] holds
// column k + j of the four rows.
inline void loadQuad(V4 (&v)[4], const float* src, std::ptrdiff_t stride, int y0, int q, int k) {
    const float* row = src + (y0 + 4 * q) * stride + k;
    v[0] = loadV4(row);
    v[1] = loadV4(row + stride);
    v[2] = loadV4(row + 2 * stride);
    v[3] = loadV4(row + 3 * stride);
    transpose4(v[0], v[1], v[2], v[3]);
}
// The reverse of loadQuad. It transposes v in place, so the caller's four vectors are no longer
// columns afterwards.
inline void storeQuad(V4 (&v)[4], float* dst, std::ptrdiff_t stride, int y0, int q, int k) {
    transpose4(v[0], v[1], v[2], v[3]);
    float* row = dst + (y0 + 4 * q) * stride + k;
    storeV4(row, v[0]);
    storeV4(row + stride, v[1]);
    storeV4(row + 2 * stride, v[2]);
    storeV4(row + 3 * stride, v[3]);
}

// Rows y0 + r (real parts) and y0 + n / 2 + r (imaginary parts) of the real box in one complex
// row transform Z = X + iY; X(k) = (Z(k) + conj Z(n - k)) / 2 and Y(k) = (Z(k) - conj Z(n - k)) / 2i
// go to the rows of (re, im) in columns 0 .. columns - 1.
void forwardRealStrip(const float* in, std::ptrdiff_t inStride, float offset, float* re, float* im, int n,
                      std::ptrdiff_t stride, int columns, int y0, const Plan& p) {
    Scratch& s = scratch();
    const int half = n / 2;
    // Both groups of rows are in the block before anything is stored. y0 stays below n / 2, so the
    // two groups of all strips together cover the box exactly once.
    loadRowsLess(s.re, in, n, inStride, y0, p, offset);
    loadRowsLess(s.im, in + half * inStride, n, inStride, y0, p, offset);
    transformLanes<false>(s.re, s.im, p);
    // Columns from `columns` on are not written. The step of 4 relies on `columns` being a
    // multiple of 4, which checkHalf ensures.
    for (int k = 0; k < columns; k += 4) {
        for (int q = 0; q < VecPerLane; ++q) {
            V4 xr[4], xi[4], yr[4], yi[4];
            for (int j = 0; j < 4; ++j) {
                // b is the mirror column n - k - j, and the mask wraps n back to 0. For n = 64,
                // column 3 pairs with 61 and column 0 with itself, which makes the imaginary parts
                // xi and yi exactly 0 there.
                const int a = (k + j) * VecPerLane + q, b = ((n - k - j) & (n - 1)) * VecPerLane + q;
                const V4 ar = s.re[a], ai = s.im[a], br = s.re[b], bi = s.im[b];
                xr[j] = (ar + br) * 0.5f;
                xi[j] = (ai - bi) * 0.5f;
                yr[j] = (ai + bi) * 0.5f;
                yi[j] = (br - ar) * 0.5f;
            }
            storeQuad(xr, re, stride, y0, q, k);
            storeQuad(xi, im, stride, y0, q, k);
            storeQuad(yr, re + half * stride, stride, y0, q, k);
            storeQuad(yi, im + half * stride, stride, y0, q, k);
        }
    }
}

// Rows y0 + r and y0 + n / 2 + r of a Hermitian spectrum after its column pass, H1 and H2, each
// real after its row transform: one complex transform of H1 + iH2 gives both, the real part the
// first row, the imaginary part the second. Columns 0 .. n / 2 define a row (columns from
// `columns` on are 0; columns 0 and n / 2 are real); the others are their conjugates.
void inverseHermitianStrip(float* re, const float* im, int n, std::ptrdiff_t stride, int columns, int y0,
                           const Plan& p, float* rowMax) {
    Scratch& s = scratch();
    const int half = n / 2, direct = std::min(columns, half);
    // The loop below fills only the given columns and their mirrors. The rest must read as zero
    // rather than as the previous strip.
    std::fill_n(reinterpret_cast<float*>(s.re), n * Lanes, 0.0f);
    std::fill_n(reinterpret_cast<float*>(s.im), n * Lanes, 0.0f);
    for (int k = 0; k < direct; k += 4) {
        for (int q = 0; q < VecPerLane; ++q) {
            V4 r1[4], i1[4], r2[4], i2[4];
            loadQuad(r1, re, stride, y0, q, k);
            loadQuad(i1, im, stride, y0, q, k);
            loadQuad(r2, re + half * stride, stride, y0, q, k);
            loadQuad(i2, im + half * stride, stride, y0, q, k);
            // Column 0 of a row is real in theory, but the column pass leaves rounding residue.
            // Since both rows share one transform, that residue would leak from each row into the
            // other.
            if (k == 0) i1[0] = i2[0] = V4{};
            for (int j = 0; j < 4; ++j) {
                const int a = p.rev[k + j] * VecPerLane + q;
                // H1 + iH2 has real part r1 - i2 and imaginary part i1 + r2. The mirror column
                // takes conj H1 + i conj H2, which gives r1 + i2 and r2 - i1.
                s.re[a] = r1[j] - i2[j];
                s.im[a] = i1[j] + r2[j];
                // Column 0 is its own mirror; going on would read rev[n], one past the end of the
                // table.
                if (k + j == 0) continue;
                const int b = p.rev[n - k - j] * VecPerLane + q;
                s.re[b] = r1[j] + i2[j];
                s.im[b] = r2[j] - i1[j];
            }
        }
    }
    // Column n / 2 is also its own mirror and was left out of the loop above. Only its real parts
    // are taken. For n = 64 and 48 columns, the loop covers 0 to 31 and this block adds column 32.
    if (columns > half) {
        float* fr = reinterpret_cast<float*>(s.re) + p.rev[half] * Lanes;
        float* fi = reinterpret_cast<float*>(s.im) + p.rev[half] * Lanes;
        for (int r = 0; r < Lanes; ++r) {
            fr[r] = re[(y0 + r) * stride + half];
            fi[r] = re[(y0 + half + r) * stride + half];
        }
    }
    transformLanes<true>(s.re, s.im, p);
    const float scale = 1.0f / static_cast<float>(n);
    // Fills all n columns of both rows with real output, overwriting the spectrum in re. im keeps
    // the values of the column pass.
    storeRows(s.re, re, n, stride, y0, scale);
    storeRows(s.im, re + half * stride, n, stride, y0, scale);
    if (!rowMax) return;
    // The largest value stored in each row, found as a scan that replaces on larger values.
    for (int q = 0; q < VecPerLane; ++q) {
        // A row whose values all lie at or below -1e11 would report this start value. A NaN fails
        // the comparison and so never replaces the maximum.
        const V4 from = {-1e11f, -1e11f, -1e11f, -1e11f};
        V4 a = from, b = from;
        for (int k = 0; k < n; ++k) {
            const V4 u = s.re[k * VecPerLane + q] * scale, v = s.im[k * VecPerLane + q] * scale;
            a = u > a ? u : a;
            b = v > b ? v : b;
        }
        for (int l = 0; l < 4; ++l) {
            rowMax[y0 + 4 * q + l] = a[l];
            rowMax[y0 + half + 4 * q + l] = b[l];
        }
    }
}

// The strips that hold a column set in `columns`.
Strips columnStrips(const uint8_t* columns, int n) {
    // One set column brings in its whole strip: with columns 3 and 40 set, strips 0 and 2 are
    // listed and all 32 of their columns get transformed.
    Strips s;
    for (int t = 0; t * Lanes < n; ++t)
        for (int x = t * Lanes; x < std::min(n, (t + 1) * Lanes); ++x)
            if (columns[x]) {
                s.index[static_cast<size_t>(s.count++)] = t;
                break;
            }
    return s;
}

void check(int n) {
    if (!SizeSupported(n)) throw std::invalid_argument("FFT size " + std::to_string(n) + " is not supported");
}

}  // namespace

// n & (n - 1) clears the lowest set bit, so it is 0 only for a power of two: 64 & 63 = 0, but 96 &
// 95 = 64.
bool SizeSupported(int n) { return n >= MinSize && n <= MaxSize && (n & (n - 1)) == 0; }

// Transforms re and im in place without scaling. The stride is the distance between rows in
// floats, not bytes.
void Forward2D(float* re, float* im, int n, std::ptrdiff_t stride) {
    check(n);
    const Plan& p = planFor(n);
    transformPass<false, Along::X>(re, im, n, stride, p);
    transformPass<false, Along::Y>(re, im, n, stride, p);
}

// Inverse of Forward2D, scaling included. Columns go first here, the order that the partial
// variant below depends on.
void Inverse2D(float* re, float* im, int n, std::ptrdiff_t stride) {
    check(n);
    const Plan& p = planFor(n);
    transformPass<true, Along::Y>(re, im, n, stride, p);
    transformPass<true, Along::X>(re, im, n, stride, p);
}

// Only strips containing a marked column end up as spectrum. The other columns stop after the row
// pass and hold intermediate values that must not be read as frequencies.
void Forward2DColumns(float* re, float* im, int n, std::ptrdiff_t stride, const uint8_t* columns) {
    check(n);
    const Plan& p = planFor(n);
    const Strips strips = columnStrips(columns, n);
    transformPass<false, Along::X>(re, im, n, stride, p);
    transformPass<false, Along::Y>(re, im, n, stride, p, &strips);
}

// Strips without a marked column skip the column pass, which is right only if they are all zero,
// since zeros transform to zeros. The caller must clear the unmarked columns first. The row pass
// then has to cover every row.
void Inverse2DColumns(float* re, float* im, int n, std::ptrdiff_t stride, const uint8_t* columns) {
    check(n);
    const Plan& p = planFor(n);
    const Strips strips = columnStrips(columns, n);
    transformPass<true, Along::Y>(re, im, n, stride, p, &strips);
    transformPass<true, Along::X>(re, im, n, stride, p);
}

namespace {

// n of at least 32 makes half the rows at least one full strip, and whole strips of columns let
// the row steps and the column pass agree on what they touch.
void checkHalf(int n, int columns) {
    check(n);
    if (n < 2 * Lanes || columns <= 0 || columns > n || columns % Lanes != 0)
        throw std::invalid_argument("FFT of a real box: " + std::to_string(columns) + " columns of size " +
                                    std::to_string(n) + " are not supported");
}

}  // namespace

// Forward transform of a real box with offset subtracted from every value. Only the first columns
// of the spectrum are produced; for real input the rest follow from F(n - x, n - y) = conj F(x,
// y).
void ForwardRealColumns(const float* in, std::ptrdiff_t inStride, float offset, float* re, float* im, int n,
                        std::ptrdiff_t stride, int columns) {
    checkHalf(n, columns);
    const Plan& p = planFor(n);
    // A strip of two real rows a lane costs what a complex strip does: two strips a thread.
    forStrips(n / 2 / Lanes, n, [&](int t) {
        forwardRealStrip(in, inStride, offset, re, im, n, stride, columns, t * Lanes, p);
    }, 2);
    const Strips strips = leadingStrips(columns);
    transformPass<false, Along::Y>(re, im, n, stride, p, &strips);
}

// Inverse for a spectrum with Hermitian symmetry, leaving the real image in re and using im as
// work space. The column pass must finish first, because only then is each row Hermitian on its
// own. rowMax may be null; otherwise it needs n entries.
void InverseHermitianColumns(float* re, float* im, int n, std::ptrdiff_t stride, int columns, float* rowMax) {
    checkHalf(n, columns);
    const Plan& p = planFor(n);
    const Strips strips = leadingStrips(columns);
    transformPass<true, Along::Y>(re, im, n, stride, p, &strips);
    forStrips(n / 2 / Lanes, n, [&](int t) { inverseHermitianStrip(re, im, n, stride, columns, t * Lanes, p, rowMax); }, 2);
}

// Tells how many leading columns the real-box transforms need for this mask. It returns 0 when the
// size is too small for them or the mask is not symmetric about the origin, so the caller needs
// the full transform then.
int HermitianColumns(const uint8_t* mask, std::ptrdiff_t maskStride, int n) {
    if (!SizeSupported(n) || n < 2 * Lanes) return 0;
    int last = -1;
    for (int y = 0; y < n; ++y) {
        const uint8_t* m = mask + y * maskStride;
        const uint8_t* mirror = mask + ((n - y) & (n - 1)) * maskStride;
        // Column 0 mirrors to itself, since n - 0 would lie outside the row. Bytes are compared
        // exactly, so two different nonzero values also count as asymmetric.
        uint8_t differs = m[0] ^ mirror[0];
        for (int x = 1; x < n; ++x) differs |= m[x] ^ mirror[n - x];
        if (differs) return 0;
        // Columns past n / 2 are mirrors and need no look. The scan stops at the furthest column
        // found so far, as nearer ones cannot change the result.
        for (int x = n / 2; x > last; --x)
            if (m[x]) {
                last = x;
                break;
            }
    }
    // Rounds up to whole strips: last = 20 gives 32, last = 32 gives 48, and an empty mask with
    // last = -1 still gives 16.
    return std::max(Lanes, (last + Lanes) / Lanes * Lanes);
}

}  // namespace fft

// Prepares the state for boxes of n x n. An unsupported size throws before anything in the state
// has changed.
void SetFFTSize(FFTState& s, int n) {
    if (n < 32 || n > 512 || (n & (n - 1)) != 0)
        throw std::invalid_argument("FFT size " + std::to_string(n) + " is not supported");
    s.FFTSize = n;
    if (s.FFTRe.width() != n || s.FFTRe.height() != n) {
        s.FFTRe.setSize(n, n);
        s.FFTIm.setSize(n, n);
    }
    s.FFTShiftedRadius.setSize(n, n);
    for (int b = 0; b < n; ++b) {
        // Indices from n / 2 on stand for negative frequencies: for n = 64, 31 stays 31, 32
        // becomes -32 and 63 becomes -1. The table thus has radius 0 at (0, 0), the same layout as
        // the spectrum.
        const int fb = b < n / 2 ? b : b - n;
        for (int a = 0; a < n; ++a) {
            const int fa = a < n / 2 ? a : a - n;
            s.FFTShiftedRadius(a, b) = static_cast<float>(std::sqrt(static_cast<double>(fa * fa + fb * fb)));
        }
    }
    MakeDisplayCurve(s, 4.5, 0.45);
}

// Copies the top left n x n cells of box, which must be at least that large. The imaginary part
// has to be cleared because the in-place transform leaves its last result there.
void LoadBoxLessMean(FFTState& s, const T2d_Varray& box, float mean) {
    const int n = s.FFTSize;
    for (int y = 0; y < n; ++y) {
        const float* b = box.row(y);
        float* re = s.FFTRe.row(y);
        float* im = s.FFTIm.row(y);
        for (int x = 0; x < n; ++x) {
            re[x] = b[x] - mean;
            im[x] = 0.0f;
        }
    }
}

// The array width serves as stride, so rows must be stored without gaps.
void FFT2DForward(FFTState& s) {
    fft::Forward2D(s.FFTRe.data(), s.FFTIm.data(), s.FFTSize, s.FFTRe.width());
}

// Marks each column in which any mask row is set, in the form the column variants of the transform
// take. Mask rows lie MaskStride apart whatever the current size.
void MaskedColumns(const FFTState& s, std::vector<uint8_t>& columns) {
    const int n = s.FFTSize;
    columns.assign(static_cast<size_t>(std::max(n, 0)), 0);
    for (int y = 0; y < n; ++y) {
        const uint8_t* m = s.FFTFilterMask.data() + static_cast<size_t>(y) * FFTState::MaskStride;
        for (int x = 0; x < n; ++x) columns[static_cast<size_t>(x)] |= m[x];
    }
}

void FFT2DInverse(FFTState& s) {
    fft::Inverse2D(s.FFTRe.data(), s.FFTIm.data(), s.FFTSize, s.FFTRe.width());
}

// Averages the magnitude, not its square, over rings around the zero frequency, as a fraction of
// the largest magnitude. Mode 1 then weights the rings by a curve whose position follows central.
void RadialPowerSpectrum(FFTState& s, int mode, int central) {
    const int n = s.FFTSize;
    std::array<double, 256> sum{};
    std::array<int, 256> count{};

    float largest = -1e11f;
    for (int y = 0; y < n; ++y) {
        const float* re = s.FFTRe.row(y);
        const float* im = s.FFTIm.row(y);
        for (int x = 0; x < n; ++x) {
            const float m = std::sqrt(re[x] * re[x] + im[x] * im[x]);
            if (m > largest) largest = m;
        }
    }
    // The small term keeps the division defined for an all-zero spectrum. The zero frequency
    // counts towards largest although no bin takes it, so a mean left in the box lowers the whole
    // curve.
    const double scale = 1e-5 + static_cast<double>(largest);
    for (int y = 0; y < n; ++y) {
        const float* re = s.FFTRe.row(y);
        const float* im = s.FFTIm.row(y);
        const float* radius = s.FFTShiftedRadius.row(y);
        for (int x = 0; x < n; ++x) {
            // Radius 1 falls in bin 0, and the zero frequency gives -1 and is skipped. At n = 512
            // the corners reach radius 362; whatever would land in bin 255 or above is dropped.
            const long long bin = Round(static_cast<double>(radius[x]) - 1.0);
            if (bin < 0 || bin >= 255) continue;
            const float m = std::sqrt(re[x] * re[x] + im[x] * im[x]);
            const double v = std::min(1.0, static_cast<double>(m) / scale);
            sum[bin] += v;
            ++count[bin];
        }
    }
    s.RadialSpectrumMax = 0;
    for (int b = 0; b < 256; ++b) {
        // Rings without cells read 0. For n = 64 the largest radius is about 45.25, so bins from
        // 45 on are empty.
        s.RadialSpectrum[b] = count[b] > 0 ? static_cast<float>(sum[b] / count[b]) : 0.0f;
        if (s.RadialSpectrum[b] > s.RadialSpectrumMax) s.RadialSpectrumMax = s.RadialSpectrum[b];
    }

    if (mode == 1) {
        // Bin 0 gets a tiny fixed value and stays out of the new maximum, which must be found
        // again because the weights change every other bin.
        s.RadialSpectrum[0] = 1e-6f;
        s.RadialSpectrumMax = 0;
        const double c = central == 0 ? 1.0 : static_cast<double>(central);
        for (int i = 1; i < 256; ++i) {
            // For n = 64 and central = 4, bin 8 gives f = 2 and a weight of about 0.39. The weight
            // peaks near f = 0.75, here bin 3, so a larger central moves the peak outwards.
            const double f = static_cast<double>(i) / n * 64.0 / c;
            const double w = 2.6 * (f + 0.0192) * std::pow(std::exp(-f), 1.3);
            s.RadialSpectrum[i] = static_cast<float>(s.RadialSpectrum[i] * w);
            if (s.RadialSpectrum[i] > s.RadialSpectrumMax) s.RadialSpectrumMax = s.RadialSpectrum[i];
        }
    }
}

// Fills a brightness curve of 1001 steps over 0 to 1: a straight line for dark values, then a
// power law.
void MakeDisplayCurve(FFTState& s, double slope, double exponent) {
    // An exponent of exactly 1 would divide by zero in the next line.
    if (exponent == 1.0) exponent = 0.999999;
    // The point where slope * x equals x^exponent, so the two parts join without a jump. Slope 4.5
    // and exponent 0.45 give a knee near 0.065, where both are about 0.29.
    const double knee = std::pow(slope, 1.0 / (exponent - 1.0));
    for (int i = 0; i <= 1000; ++i) {
        const double x = i / 1000.0;
        s.DisplayCurve[i] = x < knee ? slope * x : std::pow(x + 1e-6, exponent);
    }
}

// Draws the spectrum with the zero frequency in the middle, scaled to its largest magnitude. With
// im null, the absolute value of re is drawn instead.
Bitmap24 SpectrumToBitmap(const FFTState& s, const T2d_Varray& re, const T2d_Varray* im, float threshold) {
    const int n = s.FFTSize;
    auto magnitude = [&](int x, int y) -> float {
        if (!im) return std::fabs(re(x, y));
        const float a = re(x, y), b = (*im)(x, y);
        return std::sqrt(a * a + b * b);
    };
    float largest = -1e11f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) largest = std::max(largest, magnitude(x, y));
    const double scale = 1.0 / (1e-5 + static_cast<double>(largest));

    Bitmap24 out(n, n);
    for (int y = 0; y < n; ++y) {
        // Swaps the halves: for n = 64, pixel row 0 shows spectrum row 32 and pixel row 32 shows
        // row 0.
        const int cy = (n / 2 + y) % n;
        for (int x = 0; x < n; ++x) {
            const int cx = (n / 2 + x) % n;
            const double v = std::min(1.0, magnitude(cx, cy) * scale);
            // v lies between 0 and 1, so the index stays within the 1001 entries of the curve.
            const int level = static_cast<int>(Round(255.0 * s.DisplayCurve[Round(1000.0 * v)]));
            uint8_t r, g, b;
            // Levels up to 150 are grey; 151 to 255 map to wavelengths 531 to 635.
            if (level > 150) WavelengthToRGB(r, g, b, level + 380.0);
            else r = g = b = static_cast<uint8_t>(level);
            if (s.SpectrumContour && (level - 5) % 50 < 15) WavelengthToRGB(r, g, b, 350.0);
            // Comes last so that it overrides grey, colour and contour. As v never exceeds 1, a
            // threshold above 1 turns the marking off.
            if (v >= threshold) { r = 0; g = 0; b = static_cast<uint8_t>(level); }
            out.setPixel(x, y, r, g, b);
        }
    }
    return out;
}

// Sets the mask to 1 strictly inside radius and 0 elsewhere, in the unshifted layout of the
// spectrum; radius 0 clears even the zero frequency. The disc is symmetric about the origin, so
// HermitianColumns accepts it: n = 64 with radius 10 reaches column 9 and needs 16 columns.
void BuildFFTFilterMask(FFTState& s, double radius) {
    const int n = s.FFTSize;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            s.FFTFilterMask[static_cast<size_t>(y) * FFTState::MaskStride + x] = radius > s.FFTShiftedRadius(x, y) ? 1 : 0;
}

}  // namespace orbelune
