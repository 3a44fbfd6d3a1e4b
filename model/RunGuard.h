#pragma once
// Scope guards of the run and busy flags.
//
// RunGuard marks a long run (alignment, optimizer, stacking, DO ALL, batch) for its lifetime, so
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

// Holds a flag (a busy flag, a run flag) at a value for a scope and restores it, however
// the scope ends.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag, bool value = true) : flag_(flag), old_(flag) { flag_ = value; }
    ~ScopedFlag() { flag_ = old_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace orbelune
