/*
 * Decodes frames on pool workers into a ring of slots and hands them out in the given order. The
 * constructor fills the ring, Next waits for the slot of the next position, and Release reuses the
 * oldest slot for a later one. The mutex covers only a slot's ready and position; taken_ and
 * released_ are unguarded, so Next and Release belong on one thread.
 */
#include "sources/FramePrefetch.h"

#include <algorithm>
#include <stdexcept>

namespace orbelune {

FramePrefetch::FramePrefetch(WorkerPool& pool, Decoder decode, std::vector<int> order, int depth)
    : pool_(pool), decode_(std::move(decode)), order_(std::move(order)),
      slots_(static_cast<size_t>(std::max(depth, 1))) {
    for (size_t k = 0; k < std::min(order_.size(), slots_.size()); ++k) submit(k);
}

FramePrefetch::~FramePrefetch() { inFlight_.Wait(); }

void FramePrefetch::submit(size_t position) {
    Slot& slot = slots_[position % slots_.size()];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        slot.position = position;
    }
    inFlight_.Add();
    pool_.Submit([this, &slot, position] {
        PrefetchedFrame& f = slot.frame;
        f.Index = order_[position];
        f.Error = nullptr;
        // A failure travels to the taker in Error instead of escaping on the worker.
        try {
            decode_(f.Index, f.Frame);
        } catch (...) {
            f.Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ready = true;
        }
        ready_.notify_all();
        inFlight_.Done();
    });
}

PrefetchedFrame& FramePrefetch::Next() {
    if (taken_ >= order_.size()) throw std::out_of_range("no frame left to take");
    if (taken_ - released_ >= slots_.size()) throw std::logic_error("every frame buffer is held");
    const size_t position = taken_++;
    Slot& slot = slots_[position % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return slot.ready && slot.position == position; });
    return slot.frame;
}

void FramePrefetch::Release() {
    if (released_ >= taken_) throw std::logic_error("no frame taken to release");
    const size_t position = released_++;
    // With 3 slots, releasing position 0 submits position 3, which maps to slot 0 again.
    if (position + slots_.size() < order_.size()) submit(position + slots_.size());
}

}  // namespace orbelune
