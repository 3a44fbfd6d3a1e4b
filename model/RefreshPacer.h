#pragma once
// Paces what a long run shows while it goes: the views and graphs are refreshed about 25
// times a second by the host's clock, never once per frame.
#include <chrono>

#include "model/Host.h"

namespace orbelune {

class RefreshPacer {
public:
    static constexpr std::chrono::milliseconds Interval{40};

    explicit RefreshPacer(RunHost& host) : host_(host) {}

    // True on the first call and then whenever Interval has passed since the last true.
    bool Due() {
        const auto now = host_.Now();
        if (started_ && now - last_ < Interval) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    RunHost& host_;
    // Not an optional: GCC 12 takes an inlined optional time point for uninitialised.
    bool started_ = false;
    RunHost::Clock::time_point last_{};
};

}  // namespace orbelune
