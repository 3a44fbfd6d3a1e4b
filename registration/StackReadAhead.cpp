/*
 * Passes decoded-frame buffers from one stacking run to the next: Keep puts a finished frame's
 * pictures on a list under the mutex, and the decoder made by Reusing takes the newest set before
 * it decodes.
 */
#include "registration/StackReadAhead.h"

#include <utility>

namespace orbelune {

WorkerPool& StackReadAhead::Workers(int threads) {
    // A later call with another `threads` still gets the first pool.
    if (!workers_) workers_.emplace(threads);
    return *workers_;
}

void StackReadAhead::Keep(DecodedFrame& frame) {
    // Swapped, so the frame is left empty, never half moved.
    DecodedFrame buffers;
    std::swap(buffers.Picture, frame.Picture);
    std::swap(buffers.Mono, frame.Mono);
    std::swap(buffers.Deep, frame.Deep);
    const std::lock_guard lock(mutex_);
    kept_.push_back(std::move(buffers));
}

// The decoder captures `this`, so it must not outlive this object.
FramePrefetch::Decoder StackReadAhead::Reusing(FramePrefetch::Decoder decode) {
    return [this, decode = std::move(decode)](int index, DecodedFrame& out) {
        if (out.Picture.empty() && out.Mono.width() == 0) {
            const std::lock_guard lock(mutex_);
            if (!kept_.empty()) {
                DecodedFrame& k = kept_.back();
                std::swap(out.Picture, k.Picture);
                std::swap(out.Mono, k.Mono);
                std::swap(out.Deep, k.Deep);
                kept_.pop_back();
            }
        }
        // Runs after the lock is released, so workers decode in parallel.
        decode(index, out);
    };
}

size_t StackReadAhead::KeptFrames() {
    const std::lock_guard lock(mutex_);
    return kept_.size();
}

}  // namespace orbelune
