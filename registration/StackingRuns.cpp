#include "registration/StackingRuns.h"

#include <string>

#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "registration/SigmaEvents.h"
#include "model/form/ControlAccess.h"

namespace orbelune {

void Stack_ButtonClick(Workspace& ws) {
    Start_Stacking(ws);
    NotifyTaskDone(ws);
}

StackingOutcome Start_Stacking(Workspace& ws) {
    if (ws.stack.StackingBusy) return {};
    if (!ws.selection.NoRecordFlag) ws.ui.main.BatchMemo.Add("STACK");
    if (auto* view = &ws.ui.stack.Showstackcount) view->SetChecked(false);
    ws.ui.stack.SaveButton.SetEnabled(true);
    if (ws.ui.stack.ActiveSigmastack.Checked()) return StackStatistical(ws);
    return StackingRun(ws);
}

StackingOutcome StackStatistical(Workspace& ws) {
    StackState& st = ws.stack;
    if (st.StackingBusy) return {};
    // One run for both passes, so a close waits for the second.
    RunGuard run(ws);
    ws.CancelRequested = false;
    ws.ui.align.RectShape2.SetVisible(false);
    if (ws.ui.stack.Resampled.Checked() || ws.ui.stack.Drizzling.Checked()) {
        ShowInfoPanel(ws, 3, SigmaRefusedText, 10);
        for (const char* name : {"Drizzling", "Drizzle2", "Resampled"}) ctl::setChecked(ws, name, false);
        return {};
    }
    ShowInfoPanel(ws, 3, SigmaInEffectText, 10);

    auto* filter = &ws.ui.stack.Stackfilterset;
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
            ws.ui.stack.Statistical.SetChecked(false);
            if (ws.stack.EventIniFile) EndSigmaEvents(ws);
        }
    } restore{ws, filter, filterWas};

    // Pass 1: statistics, without the stack filter.
    if (filter) filter->SetChecked(false);
    st.SigmaSecondPass = false;
    ws.ui.stack.Statistical.SetChecked(true);
    ws.host.SetStatusText(3, "Initial sigma-clipping estimates");
    StackingOutcome outcome = StackingRun(ws);
    // Limits from a pass that did not finish would reject on partial statistics.
    if (outcome.End != StackingEnd::Finished) return outcome;

    // Pass 2: rejection, with the filter as the user set it.
    if (filter) filter->SetChecked(filterWas);
    st.SigmaSecondPass = true;
    const bool record = ws.ui.stack.Recordsigma.Checked();
    if (record) {
        BeginSigmaEvents(ws);
        if (auto* list = &ws.ui.stack.Sigmalist) list->Clear();
    }
    ws.host.SetStatusText(3, "Finishing sigma-clipping");
    outcome = StackingRun(ws);
    if (record) {
        std::string error;
        if (!EndSigmaEvents(ws, &error)) CALLMessagedlg(ws, "Error", error, mbOK);
    }
    st.SigmaSecondPass = false;
    ws.ui.stack.Statistical.SetChecked(false);
    ws.Stack_Image.PictureChanged();
    return outcome;
}

}  // namespace orbelune
