#pragma once
// Shared by the benchmark programs: the best time of a few runs, the thread count and a
// processed image of random words.
#include <algorithm>
#include <chrono>
#include <random>

#include "model/TTIFFBitMap.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune::bench {

// A W x H processed image as the render leaves it (one pixel wider and taller), random words.
inline TTIFFBitMap RandomProcessedWords(int W, int H, unsigned seed = 4) {
    TTIFFBitMap words;
    words.SetSize48(W + 1, H + 1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 65535);
    for (int y = 0; y <= H; ++y)
        for (int i = 0; i < 3 * (W + 1); ++i) words.RowPointer(y)[i] = static_cast<uint16_t>(u(rng));
    return words;
}

// The shortest of `runs` runs of f, in seconds.
template <class F>
double BestSeconds(int runs, F&& f) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return b;
}

// Calls of f per second: the best of five runs of about 0.3 s each, after one call to warm up
// (the machine may be shared).
template <class F>
double CallsPerSecond(F&& f) {
    f();
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            f();
            ++n;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < 0.3);
        best = std::max(best, n / elapsed);
    }
    return best;
}

// The threads an OpenMP loop runs on by default (1 without OpenMP).
inline int Threads() {
#ifdef _OPENMP
    return omp_get_max_threads();
#else
    return 1;
#endif
}

}  // namespace orbelune::bench
