#pragma once
// Paces what a long run shows while it goes: the views and graphs are refreshed about 25
// times a second by the host's clock, never once per frame.
#include <chrono>
#include <optional>

#include "model/Host.h"

namespace orbelune {

class RefreshPacer {
public:
    static constexpr std::chrono::milliseconds Interval{40};

    explicit RefreshPacer(RunHost& host) : host_(host) {}

    // True on the first call and then whenever Interval has passed since the last true.
    bool Due() {
        const auto now = host_.Now();
        if (last_ && now - *last_ < Interval) return false;
        last_ = now;
        return true;
    }

private:
    RunHost& host_;
    std::optional<RunHost::Clock::time_point> last_;
};

}  // namespace orbelune
