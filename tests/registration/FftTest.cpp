/*
 * Checks two-dimensional Fourier transforms, their filter mask, radial spectrum and spectrum
 * picture against numpy, hand-worked numbers or the full transform. Data goes into the planes of
 * an FFTState after SetFFTSize has sized them, and the transforms work in place. The forward
 * transform is unscaled and the inverse divides by n^2, so one after the other restores the input.
 * The column variants handle just part of the spectrum and are held against the full transforms.
 * Where results must repeat exactly, the tests compare bytes; elsewhere they allow for rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "registration/FFTUnit3a.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

std::vector<float> randomValues(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    std::vector<float> v(count);
    for (auto& x : v) x = d(gen);
    return v;
}

// No header and no conversion, so numpy.fromfile reads the same bytes. The temporary stream closes
// at the end of the statement, which completes the file before a script starts.
template <class T>
void writeRaw(const std::filesystem::path& p, const std::vector<T>& v) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// A missing or short file gives an empty vector instead of partly filled data, so a caller can
// test the size. Bytes beyond count are ignored.
template <class T>
std::vector<T> readRaw(const std::filesystem::path& p, size_t count) {
    std::vector<T> v(count);
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()), count * sizeof(T));
    if (!in) v.clear();
    return v;
}

// SetFFTSize must have run for the matching n, since the copy length comes from the vectors and
// not from the planes.
void loadState(FFTState& s, const std::vector<float>& re, const std::vector<float>& im) {
    std::memcpy(s.FFTRe.data(), re.data(), re.size() * sizeof(float));
    std::memcpy(s.FFTIm.data(), im.data(), im.size() * sizeof(float));
}

}  // namespace

// numpy is the oracle: forward = N^2 * ifft2 (positive exponent), inverse = fft2 / N^2.
// Arrays are [y][x], the file order of our planes.
TEST(FftTransform, MatchesNumpyForEverySize) {
    test::TempDir dir;
    const std::vector<int> sizes = {32, 64, 128, 256, 512};
    for (int n : sizes) {
        writeRaw(dir / ("re" + std::to_string(n)), randomValues(size_t(n) * n, 10 + n));
        writeRaw(dir / ("im" + std::to_string(n)), randomValues(size_t(n) * n, 20 + n));
    }
    // numpy puts the 1 / n^2 into ifft2, so multiplying by n^2 removes it, and dividing fft2 moves
    // it to the inverse. np.stack writes the real plane before the imaginary one, which is why the
    // C++ side reads the latter from ref[cells + i].
    const auto r = test::runPython(R"(
import sys, numpy as np
d = sys.argv[1]
for n in (32, 64, 128, 256, 512):
    re = np.fromfile(f"{d}/re{n}", np.float32).reshape(n, n).astype(np.float64)
    im = np.fromfile(f"{d}/im{n}", np.float32).reshape(n, n).astype(np.float64)
    z = re + 1j * im
    fwd = np.fft.ifft2(z) * n * n
    inv = np.fft.fft2(z) / (n * n)
    np.stack([fwd.real, fwd.imag]).tofile(f"{d}/fwd{n}")
    np.stack([inv.real, inv.imag]).tofile(f"{d}/inv{n}")
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;

    for (int n : sizes) {
        SCOPED_TRACE(n);
        const size_t cells = size_t(n) * n;
        const auto re = readRaw<float>(dir / ("re" + std::to_string(n)), cells);
        const auto im = readRaw<float>(dir / ("im" + std::to_string(n)), cells);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(inverse ? "inverse" : "forward");
            const auto ref = readRaw<double>(dir / ((inverse ? "inv" : "fwd") + std::to_string(n)), 2 * cells);
            ASSERT_EQ(ref.size(), 2 * cells);
            FFTState s;
            SetFFTSize(s, n);
            loadState(s, re, im);
            if (inverse) FFT2DInverse(s);
            else FFT2DForward(s);
            EXPECT_EQ(s.FFTSize, n);
            double largest = 0, err = 0;
            // The error is measured against the largest magnitude of the spectrum, since a cell
            // near 0 carries rounding from large terms and would give a meaningless ratio of its
            // own.
            for (size_t i = 0; i < cells; ++i) largest = std::max(largest, std::hypot(ref[i], ref[cells + i]));
            for (size_t i = 0; i < cells; ++i)
                err = std::max(err, std::hypot(s.FFTRe.data()[i] - ref[i], s.FFTIm.data()[i] - ref[cells + i]));
            EXPECT_LT(err / largest, 2e-6) << "relative error " << err / largest;
        }
    }
}

TEST(FftTransform, ForwardThenInverseGivesTheInput) {
    for (int n : {32, 128, 512}) {
        FFTState s;
        SetFFTSize(s, n);
        const auto re = randomValues(size_t(n) * n, 3), im = randomValues(size_t(n) * n, 4);
        loadState(s, re, im);
        FFT2DForward(s);
        FFT2DInverse(s);
        float err = 0;
        for (size_t i = 0; i < re.size(); ++i)
            err = std::max({err, std::fabs(s.FFTRe.data()[i] - re[i]), std::fabs(s.FFTIm.data()[i] - im[i])});
        EXPECT_LT(err, 1e-3f) << n;
    }
}

TEST(FftTransform, ConstantBoxHasOnlyTheZeroFrequencyAndAnEmptyRadialSpectrum) {
    FFTState s;
    SetFFTSize(s, 64);
    s.FFTRe.fill(3.0f);
    s.FFTIm.fill(0.0f);
    FFT2DForward(s);
    EXPECT_FLOAT_EQ(s.FFTRe(0, 0), 3.0f * 64 * 64);
    float rest = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (x || y) rest = std::max({rest, std::fabs(s.FFTRe(x, y)), std::fabs(s.FFTIm(x, y))});
    EXPECT_EQ(rest, 0.0f);
    RadialPowerSpectrum(s, 0, 5);
    // The zero frequency has radius 0, and Round(0 - 1) = -1 is no bin, so the one cell with power
    // adds to none of them.
    for (float b : s.RadialSpectrum) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(s.RadialSpectrumMax, 0.0f);
}

TEST(FftTransform, ResultDoesNotDependOnTheThreadCount) {
#ifndef _OPENMP
    GTEST_SKIP() << "built without OpenMP";
#else
    // The thread setting outlives the test, so it is put back at the end. EXPECT checks do not
    // return early, so that line is reached after a mismatch too.
    const int saved = omp_get_max_threads();
    for (int n : {256, 512}) {
        const auto re = randomValues(size_t(n) * n, 7), im = randomValues(size_t(n) * n, 8);
        std::vector<float> out[2][2];
        int k = 0;
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            FFTState s;
            SetFFTSize(s, n);
            loadState(s, re, im);
            FFT2DForward(s);
            FFT2DInverse(s);
            FFT2DForward(s);
            out[k][0].assign(s.FFTRe.data(), s.FFTRe.data() + re.size());
            out[k][1].assign(s.FFTIm.data(), s.FFTIm.data() + re.size());
            ++k;
        }
        // Comparing bytes is stricter than comparing floats: 0 and -0 differ. A sum whose order
        // depended on the threads could round differently and fail here.
        EXPECT_EQ(std::memcmp(out[0][0].data(), out[1][0].data(), re.size() * sizeof(float)), 0) << n;
        EXPECT_EQ(std::memcmp(out[0][1].data(), out[1][1].data(), re.size() * sizeof(float)), 0) << n;
    }
    omp_set_num_threads(saved);
#endif
}

TEST(FftSize, PlanesAndShiftedRadius) {
    for (const int n : {32, 64, 128, 256, 512}) {
        FFTState s;
        SetFFTSize(s, n);
        EXPECT_EQ(s.FFTSize, n);
        for (const T2d_Varray* p : {&s.FFTRe, &s.FFTIm, &s.FFTShiftedRadius}) {
            EXPECT_EQ(p->width(), n);
            EXPECT_EQ(p->height(), n);
        }
        // Index k has frequency k below n / 2 and, in magnitude, n - k from there on. So (n - 1,
        // 0) has radius 1, and (3, n - 4) has sqrt(3^2 + 4^2) = 5.
        EXPECT_FLOAT_EQ(s.FFTShiftedRadius(0, 0), 0.0f);
        EXPECT_FLOAT_EQ(s.FFTShiftedRadius(n - 1, 0), 1.0f);
        EXPECT_FLOAT_EQ(s.FFTShiftedRadius(n / 2, n / 2), static_cast<float>(std::sqrt(2.0) * n / 2));
        EXPECT_FLOAT_EQ(s.FFTShiftedRadius(3, n - 4), 5.0f);
    }
    FFTState s;
    // 48 lies within the tested range but is no power of two; 16 and 1024 are the powers just
    // outside it.
    for (int bad : {16, 48, 1024, 0, -32}) EXPECT_THROW(SetFFTSize(s, bad), std::invalid_argument) << bad;
}

// The mask is numpy's fftshift-free radius map thresholded strictly.
TEST(FftFilterMask, IsTheStrictLowPassDiscInNaturalOrder) {
    test::TempDir dir;
    // fftfreq(n) * n gives the signed frequencies 0 .. n / 2 - 1, -n / 2 .. -1, in the order of
    // the planes. The sizes and radii here must match the list in the loop below.
    const auto r = test::runPython(R"(
import sys, numpy as np
for n, radius in ((128, 10.0), (64, 2.0), (32, 7.5)):
    f = np.fft.fftfreq(n) * n
    r = np.hypot(f[None, :], f[:, None])
    (radius > r).astype(np.uint8).tofile(f"{sys.argv[1]}/mask{n}")
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (auto [n, radius] : {std::pair{128, 10.0}, std::pair{64, 2.0}, std::pair{32, 7.5}}) {
        FFTState s;
        SetFFTSize(s, n);
        BuildFFTFilterMask(s, radius);
        const auto ref = readRaw<uint8_t>(dir / ("mask" + std::to_string(n)), size_t(n) * n);
        ASSERT_FALSE(ref.empty());
        int mismatches = 0, inside = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                mismatches += s.FilterMaskAt(x, y) != ref[size_t(y) * n + x];
                inside += s.FilterMaskAt(x, y);
            }
        EXPECT_EQ(mismatches, 0) << n;
        // Inside radius 2 lie the centre, four cells at distance 1 and four at sqrt(2): 1 + 4 + 4
        // = 9. A comparison with >= would add four more at distance 2.
        if (radius == 2.0) { EXPECT_EQ(inside, 9); }   // distance 2 itself is outside
    }
}

// Bins by Round(r - 1) half to even, 0 <= bin < 255: the radius-0 cell and bin 255 stay out.
TEST(FftRadialSpectrum, BinsMatchAnIndependentComputation) {
    test::TempDir dir;
    const int n = 512;
    FFTState s;
    SetFFTSize(s, n);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> re(size_t(n) * n), im(size_t(n) * n);
    for (size_t i = 0; i < re.size(); ++i) { re[i] = d(gen); im[i] = d(gen) - 0.5f; }
    re[0] = 50.0f;   // the largest cell: it scales the others, yet is not binned
    loadState(s, re, im);
    writeRaw(dir / "re", re);
    writeRaw(dir / "im", im);

    // Each magnitude is divided by 1e-5 plus the largest one, then averaged over its bin. The
    // radius passes through float32 so that one near a bin limit rounds as the float plane does.
    // hv is the weighted form: with central = 5, bin 8 has fr = 8 / 512 x 64 / 5 = 0.2 and weight
    // 2.6 x 0.2192 x exp(-0.26) = 0.439. A central of 0 is replaced by 1, which avoids a division
    // by 0, and bin 0 gets the fixed value 1e-6.
    const auto r = test::runPython(R"(
import sys, numpy as np
d, n = sys.argv[1], 512
re = np.fromfile(f"{d}/re", np.float32).reshape(n, n).astype(np.float64)
im = np.fromfile(f"{d}/im", np.float32).reshape(n, n).astype(np.float64)
m = np.hypot(re, im)
v = np.minimum(1.0, m / (1e-5 + m.max()))
f = np.fft.fftfreq(n) * n
rad = np.hypot(f[None, :], f[:, None]).astype(np.float32).astype(np.float64)
b = np.round(rad - 1).astype(int)
ok = (b >= 0) & (b < 255)
sums = np.bincount(b[ok], weights=v[ok], minlength=256)[:256]
counts = np.bincount(b[ok], minlength=256)[:256]
plain = np.where(counts > 0, sums / np.maximum(counts, 1), 0.0)
for central in (5, 0):
    c = central if central else 1
    i = np.arange(256)
    fr = i / n * 64 / c
    w = 2.6 * (fr + 0.0192) * np.exp(-fr) ** 1.3
    hv = plain * w
    hv[0] = 1e-6
    np.save(f"{d}/hv{central}.npy", hv)
np.save(f"{d}/plain.npy", plain)
for name in ("plain", "hv5", "hv0"):
    np.load(f"{d}/{name}.npy").tofile(f"{d}/{name}")
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;

    // Second argument 0 asks for the plain averages, 1 further down for the weighted ones. Both
    // use the planes loaded above, so this call must leave them unchanged.
    RadialPowerSpectrum(s, 0, 5);
    auto plain = readRaw<double>(dir / "plain", 256);
    ASSERT_EQ(plain.size(), 256u);
    float largest = 0;
    for (int b = 0; b < 256; ++b) {
        EXPECT_NEAR(s.RadialSpectrum[b], plain[b], 1e-6) << b;
        largest = std::max(largest, s.RadialSpectrum[b]);
    }
    // Radii from about 254.5 to 255.5 fall into bin 254, the last one used; radius 256 would give
    // 255.
    EXPECT_EQ(s.RadialSpectrum[255], 0.0f);
    EXPECT_GT(s.RadialSpectrum[254], 0.0f);
    EXPECT_EQ(s.RadialSpectrumMax, largest);

    for (int central : {5, 0}) {
        RadialPowerSpectrum(s, 1, central);
        const auto hv = readRaw<double>(dir / ("hv" + std::to_string(central)), 256);
        ASSERT_EQ(hv.size(), 256u);
        float hvMax = 0;
        for (int b = 0; b < 256; ++b) {
            EXPECT_NEAR(s.RadialSpectrum[b], hv[b], 1e-6 + 1e-5 * std::fabs(hv[b])) << central << " bin " << b;
            if (b > 0) hvMax = std::max(hvMax, s.RadialSpectrum[b]);
        }
        EXPECT_EQ(s.RadialSpectrumMax, hvMax);
    }
}

TEST(FftPicture, CentreShiftColoursThresholdAndContour) {
    FFTState s;
    SetFFTSize(s, 32);
    // The index counts thousandths: 64 is 0.064 on the straight part, 4.5 x 0.064 = 0.288, and 65
    // is 0.065 on the power part.
    EXPECT_NEAR(s.DisplayCurve[64], 4.5 * 0.064, 1e-12);            // below the knee 0.0649
    EXPECT_NEAR(s.DisplayCurve[65], std::pow(0.065 + 1e-6, 0.45), 1e-12);
    s.FFTRe.fill(0.0f);
    s.FFTIm.fill(0.0f);
    s.FFTRe(0, 0) = 10.0f;
    s.FFTIm(0, 0) = 10.0f;

    // One cell holds all the power, so it is the maximum and gets the top level. Cell (0, 0) moves
    // by n / 2 to pixel (16, 16).
    Bitmap24 pic = SpectrumToBitmap(s, s.FFTRe, &s.FFTIm, 1.0f);
    ASSERT_EQ(pic.width(), 32);
    // Channels lie in the order blue, green, red, so index 2 is red.
    const uint8_t* peak = pic.pixel(16, 16);   // zero frequency at the centre
    EXPECT_EQ(peak[2], 255);                    // level 255: the colour of 635 nm
    EXPECT_EQ(peak[1], 57);
    EXPECT_EQ(peak[0], 0);
    EXPECT_EQ(pic.pixel(0, 0)[0] | pic.pixel(0, 0)[1] | pic.pixel(0, 0)[2], 0);

    pic = SpectrumToBitmap(s, s.FFTRe, &s.FFTIm, 0.5f);   // reaching the threshold: pure blue
    EXPECT_EQ(pic.pixel(16, 16)[0], 255);
    EXPECT_EQ(pic.pixel(16, 16)[1] | pic.pixel(16, 16)[2], 0);

    s.SpectrumContour = true;                  // level 255 lies in a contour band
    // Without the imaginary plane the real one still peaks at level 255. The contour is drawn in
    // black.
    pic = SpectrumToBitmap(s, s.FFTRe, nullptr, 1.0f);
    EXPECT_EQ(pic.pixel(16, 16)[0] | pic.pixel(16, 16)[1] | pic.pixel(16, 16)[2], 0);
}

// The transforms for a spectrum used only inside the filter mask compute the columns the mask
// reaches exactly as the full transforms do, for masks that reach a few strips, all of them,
// and columns at the edge of a strip.
TEST(FftTransform, ColumnTransformsMatchTheFullOnesInTheColumnsAsked) {
    for (const int n : {32, 64, 256}) {
        // Radius 1 reaches column 0 alone, 5.5 the frequencies up to 5, 17 all columns at n = 32
        // but not at the larger sizes, and 1000 all cells.
        for (const double radius : {1.0, 5.5, 17.0, 1000.0}) {
            SCOPED_TRACE("n " + std::to_string(n) + " radius " + std::to_string(radius));
            FFTState s;
            SetFFTSize(s, n);
            BuildFFTFilterMask(s, radius);
            std::vector<uint8_t> columns;
            MaskedColumns(s, columns);
            for (int x = 0; x < n; ++x) {
                // Columns of the upper half hold negative frequencies: for n = 32, x = 31 has f =
                // 1. The disc reaches a column exactly when it holds that column's cell in row 0,
                // whose radius is f itself.
                const int f = x < n / 2 ? x : n - x;
                EXPECT_EQ(columns[x] != 0, f < radius) << x;
            }
            const auto re = randomValues(size_t(n) * n, 3), im = randomValues(size_t(n) * n, 4);
            FFTState full = s, part = s;
            loadState(full, re, im);
            loadState(part, re, im);
            FFT2DForward(full);
            fft::Forward2DColumns(part.FFTRe.data(), part.FFTIm.data(), n, n, columns.data());
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (columns[x]) {
                        ASSERT_EQ(std::memcmp(&full.FFTRe(x, y), &part.FFTRe(x, y), sizeof(float)), 0) << x << "," << y;
                        ASSERT_EQ(std::memcmp(&full.FFTIm(x, y), &part.FFTIm(x, y), sizeof(float)), 0) << x << "," << y;
                    }
            // A spectrum that is 0 outside the columns: the same inverse (a zero may differ in sign).
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (!columns[x]) full.FFTRe(x, y) = full.FFTIm(x, y) = 0.0f;
            part = full;
            FFT2DInverse(full);
            fft::Inverse2DColumns(part.FFTRe.data(), part.FFTIm.data(), n, n, columns.data());
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Float comparison takes 0 and -0 as equal; for values other than 0 the byte
                    // comparison below asks for the same bits.
                    ASSERT_EQ(full.FFTRe(x, y), part.FFTRe(x, y)) << x << "," << y;
                    ASSERT_EQ(full.FFTIm(x, y), part.FFTIm(x, y)) << x << "," << y;
                    if (full.FFTRe(x, y) != 0.0f) {
                        ASSERT_EQ(std::memcmp(&full.FFTRe(x, y), &part.FFTRe(x, y), sizeof(float)), 0);
                    }
                }
        }
    }
}

namespace {

// The spectrum of a real box in columns 0 .. columns - 1 against the full transform of the box.
void expectHalfForwardMatches(int n, int columns, float offset) {
    // The reference has the offset subtracted by hand, while ForwardRealColumns takes the raw box
    // and the offset. With a zero imaginary plane the full transform then sees the same real
    // input.
    const auto box = randomValues(size_t(n) * n, 40 + n);
    FFTState full;
    SetFFTSize(full, n);
    std::vector<float> less(box.size()), zero(box.size(), 0.0f);
    for (size_t i = 0; i < box.size(); ++i) less[i] = box[i] - offset;
    loadState(full, less, zero);
    FFT2DForward(full);
    // 7 marks cells that have not been written; the check on the columns past the limit relies on
    // it.
    std::vector<float> re(box.size(), 7.0f), im(box.size(), 7.0f);
    fft::ForwardRealColumns(box.data(), n, offset, re.data(), im.data(), n, n, columns);
    // Rounding grows with the sum of magnitudes, n^2 x 100 at most.
    const float tolerance = 2e-6f * static_cast<float>(n) * static_cast<float>(n) * 100.0f / 64.0f;
    // The tolerance comes to 2e-6 x 1024 x 100 / 64 = 0.0032 for n = 32 and 0.82 for n = 512,
    // where a cell could reach 512^2 x 100 = 2.6e7.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const size_t i = size_t(y) * n + x;
            if (x < columns) {
                ASSERT_NEAR(re[i], full.FFTRe(x, y), tolerance) << x << "," << y;
                ASSERT_NEAR(im[i], full.FFTIm(x, y), tolerance) << x << "," << y;
            } else {
                ASSERT_EQ(re[i], 7.0f) << "left as it was: " << x << "," << y;
                ASSERT_EQ(im[i], 7.0f) << "left as it was: " << x << "," << y;
            }
        }
}

}  // namespace

TEST(FftRealBox, HalfSpectrumMatchesTheFullTransform) {
    struct Case {
        int n, columns;
        float offset;
    };
    const Case cases[] = {{32, 16, 0.0f}, {32, 32, 3.5f}, {64, 48, -20.0f}, {256, 16, 12.25f}, {256, 144, 0.0f},
                          {512, 96, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " columns " + std::to_string(c.columns));
        expectHalfForwardMatches(c.n, c.columns, c.offset);
    }
}

TEST(FftRealBox, RealInverseOfAMaskedHermitianSpectrumMatchesTheFullInverse) {
    struct Case {
        int n;
        double radius;
    };
    // Masks of one column strip, of several, reaching column n / 2, and all cells.
    const Case cases[] = {{32, 1.0}, {32, 5.5}, {32, 17.0}, {64, 5.5}, {64, 17.0}, {64, 1000.0},
                          {256, 1.0}, {256, 17.0}, {256, 1000.0}};
    for (const Case& c : cases) {
        const int n = c.n;
        SCOPED_TRACE("n " + std::to_string(n) + " radius " + std::to_string(c.radius));
        FFTState s;
        SetFFTSize(s, n);
        BuildFFTFilterMask(s, c.radius);
        // The number of leading columns that suffice for a symmetric mask; 0 would mean that the
        // short inverse cannot be used with this one.
        const int columns = fft::HermitianColumns(s.FFTFilterMask.data(), FFTState::MaskStride, n);
        ASSERT_GT(columns, 0);
        // A Hermitian spectrum: that of a real box, inside the mask.
        const auto box = randomValues(size_t(n) * n, 50 + n);
        // A zero imaginary plane makes the input real, so the cell at (-x, -y) is the conjugate of
        // the one at (x, y). The disc contains a cell and its mirror together, so zeroing outside
        // it keeps that property.
        loadState(s, box, std::vector<float>(box.size(), 0.0f));
        FFT2DForward(s);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (!s.FilterMaskAt(x, y)) s.FFTRe(x, y) = s.FFTIm(x, y) = 0.0f;
        FFTState full = s;
        FFT2DInverse(full);
        // Columns from `columns` on hold anything: the inverse reads none of them.
        for (int y = 0; y < n; ++y)
            for (int x = columns; x < n; ++x) s.FFTRe(x, y) = s.FFTIm(x, y) = 1e30f;
        // A 1e30 that entered a sum would push the result far past the tolerance.
        std::vector<float> rowMax(n);
        fft::InverseHermitianColumns(s.FFTRe.data(), s.FFTIm.data(), n, n, columns, rowMax.data());
        float largest = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) largest = std::max(largest, std::fabs(full.FFTRe(x, y)));
        for (int y = 0; y < n; ++y) {
            // Starts below the values that occur here, so the first cell replaces it. The strict >
            // keeps the earlier of two equal values, which settles 0 against -0 for the byte
            // comparison after the loop.
            float most = -1e11f;
            for (int x = 0; x < n; ++x) {
                ASSERT_NEAR(s.FFTRe(x, y), full.FFTRe(x, y), 1e-4f * largest + 1e-3f) << x << "," << y;
                most = s.FFTRe(x, y) > most ? s.FFTRe(x, y) : most;
            }
            ASSERT_EQ(std::memcmp(&rowMax[y], &most, sizeof(float)), 0) << "row " << y;
        }
    }
}

TEST(FftRealBox, HalfColumnsOfSymmetricMasksOnly) {
    struct Case {
        int n;
        double radius;
        int columns;
    };
    // Past the last column set, a multiple of 16, at most n / 2 + 16 (and n).
    const Case cases[] = {{32, 0.5, 16}, {32, 5.0, 16}, {32, 16.5, 32}, {64, 16.0, 16}, {64, 16.5, 32},
                          {256, 40.0, 48}, {256, 1000.0, 144}, {512, 64.5, 80}};
    for (const Case& c : cases) {
        FFTState s;
        SetFFTSize(s, c.n);
        BuildFFTFilterMask(s, c.radius);
        // Columns past n / 2 mirror the lower ones and do not raise the count. Radius 16.0 at n =
        // 64 stops at column 15 and gives 16; 16.5 includes column 16, so 17 columns round up to
        // 32. Radius 1000 at n = 256 ends at column 128, and 129 rounds up to 144.
        EXPECT_EQ(fft::HermitianColumns(s.FFTFilterMask.data(), FFTState::MaskStride, c.n), c.columns)
            << c.n << " " << c.radius;
        // One cell without its mirror: not symmetric.
        s.FFTFilterMask[static_cast<size_t>(3) * FFTState::MaskStride + 5] = 1;
        s.FFTFilterMask[static_cast<size_t>(c.n - 3) * FFTState::MaskStride + (c.n - 5)] = 0;
        EXPECT_EQ(fft::HermitianColumns(s.FFTFilterMask.data(), FFTState::MaskStride, c.n), 0) << c.n;
    }
    std::vector<uint8_t> small(FFTState::MaskStride * 16, 0);
    EXPECT_EQ(fft::HermitianColumns(small.data(), FFTState::MaskStride, 16), 0);
    std::vector<float> re(16 * 16), im(16 * 16);
    // The size is what is refused here, as 16 columns would be a whole strip.
    EXPECT_THROW(fft::ForwardRealColumns(re.data(), 16, 0.0f, re.data(), im.data(), 16, 16, 16), std::invalid_argument);
    std::vector<float> big(64 * 64);
    // Size 64 is accepted elsewhere; 24 columns are no multiple of 16.
    EXPECT_THROW(fft::InverseHermitianColumns(big.data(), big.data(), 64, 64, 24), std::invalid_argument);
}

TEST(FftRealBox, ResultDoesNotDependOnTheThreadCount) {
#ifndef _OPENMP
    GTEST_SKIP() << "built without OpenMP";
#else
    const int saved = omp_get_max_threads();
    for (int n : {256, 512}) {
        const auto box = randomValues(size_t(n) * n, 9);
        std::vector<float> out[2], maxima[2];
        for (int k = 0; k < 2; ++k) {
            omp_set_num_threads(k == 0 ? 1 : 8);
            // Starting from 0 gives the columns past 64 the same content in both runs. The inverse
            // works on a truncated spectrum, so its result is not the box; what counts is that it
            // repeats.
            std::vector<float> re(box.size(), 0.0f), im(box.size(), 0.0f), rowMax(n);
            fft::ForwardRealColumns(box.data(), n, 1.5f, re.data(), im.data(), n, n, 64);
            fft::InverseHermitianColumns(re.data(), im.data(), n, n, 64, rowMax.data());
            out[k] = re;
            maxima[k] = rowMax;
        }
        EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), box.size() * sizeof(float)), 0) << n;
        EXPECT_EQ(std::memcmp(maxima[0].data(), maxima[1].data(), n * sizeof(float)), 0) << n;
    }
    omp_set_num_threads(saved);
#endif
}
