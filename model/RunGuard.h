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

// A long run of the window (alignment, stacking, optimizer): it marks the run active
// (RunGuard), holds the run's flag and disables the stage tabs for its lifetime. On every
// way out the flag and the tabs' state go back to what they were, and so does ProgStatus
// unless the run reached its end (Finish) and set the stage it leaves.
class RunScope {
public:
    RunScope(Workspace& ws, bool& runFlag)
        : ws_(ws), guard_(ws), flag_(runFlag, true), status_(ws.ProgStatus),
          tabsEnabled_(ws.ui.main.Tab_pages.Enabled()) {
        ws.ui.main.Tab_pages.SetEnabled(false);
    }
    ~RunScope() {
        if (!finished_) ws_.ProgStatus = status_;
        ws_.ui.main.Tab_pages.SetEnabled(tabsEnabled_);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // The run ended as it should: the ProgStatus it set stays.
    void Finish() { finished_ = true; }

private:
    Workspace& ws_;
    RunGuard guard_;
    ScopedFlag flag_;
    int status_;
    bool tabsEnabled_;
    bool finished_ = false;
};

}  // namespace orbelune
