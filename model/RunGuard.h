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

// Holds a check box at a value for a scope; when that changed it, the box is set back on the
// way out. Each change fires the box's click handler, as the user's would. Restore sets it
// back at once, so that an error of the handler reaches the caller; leaving on an error,
// the handler's own error is dropped and the first one goes on.
class ScopedCheck {
public:
    ScopedCheck(form::CheckBox& box, bool value) : box_(box), old_(box.Checked()), changed_(old_ != value) {
        box_.SetChecked(value);
    }
    ~ScopedCheck() {
        try {
            Restore();
        } catch (...) {
        }
    }
    ScopedCheck(const ScopedCheck&) = delete;
    ScopedCheck& operator=(const ScopedCheck&) = delete;

    void Restore() {
        if (!changed_) return;
        changed_ = false;
        box_.SetChecked(old_);
    }

private:
    form::CheckBox& box_;
    bool old_;
    bool changed_;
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
