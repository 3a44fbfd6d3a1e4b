#pragma once
// Shared by the benchmark programs: the best time of a few runs and the thread count.
#include <algorithm>
#include <chrono>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune::bench {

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
