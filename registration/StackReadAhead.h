#pragma once
// What the read-ahead of one stacking run leaves for the next run over the same frames (the
// second pass of a sigma-clipped stack): its worker threads, and the buffers of the frames
// it read last, which the next run decodes into instead of fresh memory.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/WorkerPool.h"
#include "sources/FramePrefetch.h"

namespace orbelune {

class StackReadAhead {
public:
    StackReadAhead() = default;
    StackReadAhead(const StackReadAhead&) = delete;
    StackReadAhead& operator=(const StackReadAhead&) = delete;

    // The workers, started with `threads` on first use.
    WorkerPool& Workers(int threads);
    // Keeps the buffers of a frame no longer needed (its other fields are dropped).
    void Keep(DecodedFrame& frame);
    // A decoder that gives a frame without buffers kept ones first, then decodes through
    // `decode`. Safe to call on several workers at once; the result is decode's.
    FramePrefetch::Decoder Reusing(FramePrefetch::Decoder decode);
    size_t KeptFrames();

private:
    std::mutex mutex_;
    std::vector<DecodedFrame> kept_;
    // Declared last: the workers stop before the buffers go.
    std::optional<WorkerPool> workers_;
};

}  // namespace orbelune
