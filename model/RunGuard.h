#pragma once
// Marks a long run (alignment, optimizer, stacking, DO ALL, batch) for its lifetime, so
// a close request during the run can wait until the run has unwound.
#include "model/Workspace.h"

namespace orbelune {

class RunGuard {
public:
    explicit RunGuard(Workspace& ws) : ws_(ws) { ++ws_.work.RunsActive; }
    ~RunGuard() {
        if (--ws_.work.RunsActive == 0 && ws_.RunEndedHook) ws_.RunEndedHook();
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    static bool Active(const Workspace& ws) { return ws.work.RunsActive > 0; }

private:
    Workspace& ws_;
};

}  // namespace orbelune
