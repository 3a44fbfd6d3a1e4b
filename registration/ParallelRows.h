#pragma once
// Runs body(i) for i = 0..n-1 on `threads` OpenMP threads. threads 0: as many as the
// work (elements in all) keeps busy, one per 2^17 elements, at most the OpenMP default;
// small jobs stay on the calling thread. Callers keep every i independent, so the result
// never depends on the thread count.
#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune {

template <class Body>
void ParallelRows(int n, int threads, Body&& body, long long work = 1LL << 40) {
#ifdef _OPENMP
    int t = threads;
    if (t <= 0) {
        const long long wanted = work >> 17;
        t = wanted < 1 ? 1 : wanted < omp_get_max_threads() ? static_cast<int>(wanted) : omp_get_max_threads();
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(t) if (t > 1 && n > 1)
    for (int i = 0; i < n; ++i) body(i);
#else
    (void)threads;
    (void)work;
    for (int i = 0; i < n; ++i) body(i);
#endif
}

}  // namespace orbelune
