#include "registration/StackingRuns.h"

#include <string>

#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "registration/SigmaEvents.h"
#include "sources/ControlAccess.h"

namespace orbelune {

void Stack_ButtonClick(Workspace& ws) {
    Start_Stacking(ws);
    NotifyTaskDone(ws);
}

StackingOutcome Start_Stacking(Workspace& ws) {
    if (ws.stack.StackingBusy) return {};
    if (!ws.selection.NoRecordFlag) ws.form.memo("BatchMemo").Add("STACK");
    if (auto* view = ws.form.TryGet<form::MenuItem>("Showstackcount")) view->SetChecked(false);
    ctl::setEnabled(ws, "SaveButton", true);
    if (ctl::checked(ws, "ActiveSigmastack")) return StackStatistical(ws);
    return StackingRun(ws);
}

StackingOutcome StackStatistical(Workspace& ws) {
    StackState& st = ws.stack;
    if (st.StackingBusy) return {};
    // One run for both passes, so a close waits for the second.
    RunGuard run(ws);
    ws.CancelRequested = false;
    ctl::setVisible(ws, "RectShape2", false);
    if (ctl::checked(ws, "Resampled") || ctl::checked(ws, "Drizzling")) {
        ShowInfoPanel(ws, 3, SigmaRefusedText, 10);
        for (const char* name : {"Drizzling", "Drizzle2", "Resampled"}) ctl::setChecked(ws, name, false);
        return {};
    }
    ShowInfoPanel(ws, 3, SigmaInEffectText, 10);

    auto* filter = ws.form.TryGet<form::MenuItem>("Stackfilterset");
    const bool filterWas = filter && filter->Checked();
    // Whatever ends the run, the filter, the pass flag and "S" are as before it, and an
    // open event list is written.
    struct Restore {
        Workspace& ws;
        form::MenuItem* filter;
        bool filterWas;
        ~Restore() {
            if (filter) filter->SetChecked(filterWas);
            ws.stack.SigmaSecondPass = false;
            ctl::setChecked(ws, "Statistical", false);
            if (ws.stack.EventIniFile) EndSigmaEvents(ws);
        }
    } restore{ws, filter, filterWas};

    // Pass 1: statistics, without the stack filter.
    if (filter) filter->SetChecked(false);
    st.SigmaSecondPass = false;
    ctl::setChecked(ws, "Statistical", true);
    ws.host.SetStatusText(3, "Initial sigma-clipping estimates");
    StackingOutcome outcome = StackingRun(ws);
    // Limits from a pass that did not finish would reject on partial statistics.
    if (outcome.End != StackingEnd::Finished) return outcome;

    // Pass 2: rejection, with the filter as the user set it.
    if (filter) filter->SetChecked(filterWas);
    st.SigmaSecondPass = true;
    const bool record = ctl::checked(ws, "Recordsigma");
    if (record) {
        BeginSigmaEvents(ws);
        if (auto* list = ws.form.TryGet<form::Memo>("Sigmalist")) list->Clear();
    }
    ws.host.SetStatusText(3, "Finishing sigma-clipping");
    outcome = StackingRun(ws);
    if (record) {
        std::string error;
        if (!EndSigmaEvents(ws, &error)) CALLMessagedlg(ws, "Error", error, mbOK);
    }
    st.SigmaSecondPass = false;
    ctl::setChecked(ws, "Statistical", false);
    ws.Stack_Image.PictureChanged();
    return outcome;
}

}  // namespace orbelune
