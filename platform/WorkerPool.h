#pragma once
// A fixed set of worker threads that run queued tasks, oldest first. A task's own parallel
// loops (OpenMP) run on its worker alone, so the workers never wait on each other.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orbelune {

class WorkerPool {
public:
    // threads <= 0: DefaultWorkers().
    explicit WorkerPool(int threads = 0);
    // Runs what is queued, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // A task must not throw: whatever it can fail with, it keeps for its caller.
    void Submit(std::function<void()> task);
    int Threads() const { return static_cast<int>(threads_.size()); }

    // The threads a run may use beside the calling one: the OpenMP thread count less one,
    // at least one (the calling thread's count, so a test that sets it sets this too).
    static int DefaultWorkers();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// While it lives, the calling thread's parallel loops (OpenMP) run on at most `threads`
// threads: for a thread that keeps workers busy and must not compete with them.
class KernelThreads {
public:
    explicit KernelThreads(int threads);
    ~KernelThreads();
    KernelThreads(const KernelThreads&) = delete;
    KernelThreads& operator=(const KernelThreads&) = delete;

private:
    int saved_ = 1;
};

// A loop shared by the calling thread and helpers of its own that join as they start: the
// caller takes items too and waits only for the items under way, never for a helper that
// has not started (a thread the system has not yet run holds nothing back).
class HelpedLoop {
public:
    explicit HelpedLoop(int helpers);
    // body(i, participant) for i = 0..n - 1; participant 0 is the caller, 1..Helpers() a
    // helper, and no two bodies run at once with the same participant. Rethrows the first
    // failure once every item has ended.
    void Run(int n, const std::function<void(int, int)>& body);
    int Helpers() const { return pool_.Threads(); }

private:
    WorkerPool pool_;
};

// Counts tasks in flight and waits for them: Wait() returns when every Add() has its Done().
class TaskCounter {
public:
    void Add();
    void Done();
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int pending_ = 0;
};

}  // namespace orbelune
