#pragma once
// Frames decoded ahead of their use on worker threads, handed out in a fixed order. At most
// `depth` frames are decoded or held at a time; their buffers are reused from frame to frame.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/WorkerPool.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct PrefetchedFrame {
    int Index = -1;             // the frame
    DecodedFrame Frame;         // as its reader decodes it
    std::exception_ptr Error;   // what the decoding threw, if it did
};

class FramePrefetch {
public:
    // Decodes frame `index` into `out`, reusing its buffers; called on several workers at once.
    using Decoder = std::function<void(int index, DecodedFrame& out)>;

    FramePrefetch(WorkerPool& pool, Decoder decode, std::vector<int> order, int depth);
    // Waits for the decodings in flight.
    ~FramePrefetch();
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;

    // The next frame of the order, once decoded; it stays valid until it is released.
    PrefetchedFrame& Next();
    // The oldest frame taken and not yet released goes back for reuse.
    void Release();
    int Depth() const { return static_cast<int>(slots_.size()); }

private:
    struct Slot {
        PrefetchedFrame frame;
        size_t position = 0;   // the place in the order it holds
        bool ready = false;
    };
    void submit(size_t position);

    WorkerPool& pool_;
    Decoder decode_;
    std::vector<int> order_;
    std::vector<Slot> slots_;
    size_t taken_ = 0, released_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_;
    TaskCounter inFlight_;
};

}  // namespace orbelune
