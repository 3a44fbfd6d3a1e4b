/*
 * Tasks pass through one mutex-guarded queue, from Submit to the workers that sleep on wake_.
 * HelpedLoop builds on that pool: caller and helpers draw item numbers from a shared atomic
 * counter until none is left. KernelThreads and TaskCounter stand apart from the queue and serve
 * the threads that feed it.
 */
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <memory>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune {

WorkerPool::WorkerPool(int threads) {
    const int n = threads > 0 ? threads : DefaultWorkers();
    threads_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker between its test and its sleep cannot miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

int WorkerPool::DefaultWorkers() {
#ifdef _OPENMP
    return std::max(1, omp_get_max_threads() - 1);
#else
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
#endif
}

void WorkerPool::work() {
#ifdef _OPENMP
    // OpenMP keeps this setting per thread, so each worker has to make it itself.
    omp_set_num_threads(1);
#endif
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping_ is set; tasks still queued at shutdown are run
            // first.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run unlocked, so other workers can take tasks and this one may Submit more.
        task();
    }
}

KernelThreads::KernelThreads(int threads) {
#ifdef _OPENMP
    saved_ = omp_get_max_threads();
    // Lowers the count but never raises it: with 8 saved, 12 gives 8 and 0 gives 1.
    omp_set_num_threads(std::clamp(threads, 1, saved_));
#else
    (void)threads;
#endif
}

KernelThreads::~KernelThreads() {
#ifdef _OPENMP
    omp_set_num_threads(saved_);
#endif
}

HelpedLoop::HelpedLoop(int helpers) : pool_(std::max(helpers, 1)) {}

void HelpedLoop::Run(int n, const std::function<void(int, int)>& body) {
    if (n <= 0) return;
    // Kept alive by the helpers that start late: they find no item left and leave.
    struct Shared {
        const std::function<void(int, int)>* body = nullptr;
        int n = 0;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable ended;
        int done = 0;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    shared->body = &body;
    shared->n = n;
    auto work = [](Shared& s, int participant) {
        for (int i; (i = s.next.fetch_add(1)) < s.n;) {
            std::exception_ptr failure;
            try {
                (*s.body)(i, participant);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(s.mutex);
            if (failure && !s.failure) s.failure = failure;
            // Failed items count too, otherwise the wait in Run would never end.
            if (++s.done == s.n) s.ended.notify_all();
        }
    };
    // The caller takes a share itself: 3 items need at most 2 helpers.
    const int helpers = std::min(pool_.Threads(), n - 1);
    // A helper starting after Run has returned draws a number of at least n, so it never follows
    // the body pointer, which is dangling by then.
    for (int h = 1; h <= helpers; ++h) pool_.Submit([shared, h, work] { work(*shared, h); });
    work(*shared, 0);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->ended.wait(lock, [&] { return shared->done == n; });
    if (shared->failure) std::rethrow_exception(shared->failure);
}

// Call it before handing the task over; counted inside the task, Wait could see 0 too early.
void TaskCounter::Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
}

void TaskCounter::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
}

void TaskCounter::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace orbelune
