#include "registration/StackingRuns.h"

#include <string>

#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "registration/SigmaEvents.h"
#include "registration/StackReadAhead.h"

namespace orbelune {

void Stack_ButtonClick(Workspace& ws) {
    Start_Stacking(ws);
    NotifyTaskDone(ws);
}

StackingOutcome Start_Stacking(Workspace& ws) {
    if (ws.stack.StackingBusy) return {};
    if (!ws.selection.NoRecordFlag) ws.ui.main.BatchMemo.Add("STACK");
    ws.ui.stack.Showstackcount.SetChecked(false);
    ws.ui.stack.SaveButton.SetEnabled(true);
    if (ws.ui.stack.ActiveSigmastack.Checked()) return StackStatistical(ws);
    return StackingRun(ws);
}

namespace {

// Pass 1 gathers the statistics without the stack filter; pass 2 rejects, with the filter
// as the user set it, and records the events when asked.
StackingOutcome twoPasses(Workspace& ws, bool filterWas) {
    // The second pass reads the frames on the first one's workers and into its buffers.
    StackReadAhead kept;
    StackState& st = ws.stack;
    auto& filter = ws.ui.stack.Stackfilterset;
    filter.SetChecked(false);
    st.SigmaSecondPass = false;
    ws.ui.stack.Statistical.SetChecked(true);
    ws.host.SetStatusText(3, "Initial sigma-clipping estimates");
    StackingOutcome outcome = StackingRun(ws, &kept);
    // Limits from a pass that did not finish would reject on partial statistics.
    if (outcome.End != StackingEnd::Finished) return outcome;

    filter.SetChecked(filterWas);
    st.SigmaSecondPass = true;
    const bool record = ws.ui.stack.Recordsigma.Checked();
    if (record) {
        BeginSigmaEvents(ws);
        ws.ui.stack.Sigmalist.Clear();
    }
    ws.host.SetStatusText(3, "Finishing sigma-clipping");
    outcome = StackingRun(ws, &kept);
    if (record) {
        std::string error;
        if (!EndSigmaEvents(ws, &error)) CALLMessagedlg(ws, "Error", error, mbOK);
    }
    st.SigmaSecondPass = false;
    ws.ui.stack.Statistical.SetChecked(false);
    ws.Stack_Image.PictureChanged();
    return outcome;
}

// Whatever ends the passes: the filter as before them, the pass flag down, "S" unticked,
// an open event list written.
void endPasses(Workspace& ws, bool filterWas) {
    ws.ui.stack.Stackfilterset.SetChecked(filterWas);
    ws.stack.SigmaSecondPass = false;
    ws.ui.stack.Statistical.SetChecked(false);
    if (ws.stack.EventIniFile) EndSigmaEvents(ws);
}

}  // namespace

StackingOutcome StackStatistical(Workspace& ws) {
    if (ws.stack.StackingBusy) return {};
    // One run for both passes, so a close waits for the second.
    RunGuard run(ws);
    ws.CancelRequested = false;
    ws.ui.align.RectShape2.SetVisible(false);
    auto& stack = ws.ui.stack;
    if (stack.Resampled.Checked() || stack.Drizzling.Checked()) {
        ShowInfoPanel(ws, 3, SigmaRefusedText, 10);
        for (form::CheckBox* box : {&stack.Drizzling, &stack.Drizzle2, &stack.Resampled}) box->SetChecked(false);
        return {};
    }
    ShowInfoPanel(ws, 3, SigmaInEffectText, 10);

    const bool filterWas = stack.Stackfilterset.Checked();
    StackingOutcome outcome;
    try {
        outcome = twoPasses(ws, filterWas);
    } catch (...) {
        endPasses(ws, filterWas);
        throw;
    }
    endPasses(ws, filterWas);
    return outcome;
}

}  // namespace orbelune
