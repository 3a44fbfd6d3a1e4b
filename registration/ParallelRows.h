#pragma once
// Runs body(i) for i = 0..n-1 on up to `threads` OpenMP threads. threads 0 takes the
// default, and runs small jobs (work: elements in all) on the calling thread. Callers
// keep every i independent, so the result never depends on the thread count.
#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune {

template <class Body>
void ParallelRows(int n, int threads, Body&& body, long long work = 1LL << 40) {
#ifdef _OPENMP
    int t = threads > 0 ? threads : omp_get_max_threads();
    if (threads <= 0 && work < (1LL << 16)) t = 1;
#pragma omp parallel for schedule(dynamic, 1) num_threads(t) if (t > 1 && n > 1)
    for (int i = 0; i < n; ++i) body(i);
#else
    (void)threads;
    (void)work;
    for (int i = 0; i < n; ++i) body(i);
#endif
}

}  // namespace orbelune
