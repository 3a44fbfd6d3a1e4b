/*
 * Stops a run by raising CancelRequested, a flag left for the running operation to notice, and
 * closes the program around that. A close request during an active run is refused and remembered
 * in CloseAfterRun; RunEnded then asks the shell to close again, and the second pass through
 * FormCloseQuery skips the questions and agrees once RunGuard reports no run. FormDestroy releases
 * the work data after that.
 */
#include "app/core/Shutdown.h"

#include <exception>

#include "app/core/FormStorage.h"
#include "app/core/MainForm.h"
#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/WorkReset.h"

namespace orbelune {

void Start_Cancel(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.CancelRequested = false;
    const int answer = CALLMessagedlg(ws, "Cancelling ...", "Do you want to cancel ?", mbYesNo, true,
                                      "Restart OrbeLune V5 ");
    if (answer == mrYes) {
        ws.CancelRequested = true;
        ws.ui.main.Page2TabsLeft.SetEnabled(true);
        // MessageDlgCheck holds the tick of the dialog's extra box. Settings and layouts are saved
        // before the new instance starts, so it reads the current ones.
        if (ws.MessageDlgCheck) {
            SaveFormSettings(mf);
            if (mf.ops.SaveLayouts) mf.ops.SaveLayouts();
            const auto program = mf.options.exePath;
            mf.shell.RequestTerminate();
            ws.host.ProcessMessages();
            mf.shell.StartProgram(program);
        }
    }
    ws.Loaded_Image.Changed();
    ws.ui.main.Tab_pages.SetEnabled(true);
}

void PauseButtonClick(Workspace& ws) { PlainMessage(ws, "Pausing program, click OK to continue"); }

bool FormCloseQuery(MainForm& mf) {
    Workspace& ws = mf.ws;
    if (mf.CloseAfterRun) {
        // Asked already; the window goes once the run has unwound.
        ws.CancelRequested = true;
        return !RunGuard::Active(ws);
    }
    ws.ui.pages.Stackgraphs_Panel.SetVisible(false);
    bool canClose = true;
    // Above 2 the wavelet page has been reached, so there is a result that could be lost.
    if (!ws.ResultSaved && ws.MaxTabPage > 2) {
        const int answer = CALLMessagedlg(ws, "Ending OrbeLune", "You have not saved.\n\rSave before quitting ?",
                                          mbYesNoCancel);
        if (answer == mrCancel) {
            canClose = false;
        } else if (answer == mrYes) {
            if (mf.ops.SaveBMP2buttonClick) mf.ops.SaveBMP2buttonClick();
            canClose = ws.ResultSaved;   // a save dialog left without saving keeps the window
        }
    }
    // Every close request stops a run in progress, a saved result or not.
    ws.CancelRequested = true;
    if (canClose && RunGuard::Active(ws)) {
        mf.CloseAfterRun = true;
        return false;
    }
    return canClose;
}

void RunEnded(MainForm& mf) {
    if (mf.CloseAfterRun) mf.shell.CloseWindow();
}

void FormDestroy(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.ui.pages.Stackgraphs_Panel.SetVisible(false);
    // A failed layout save is reported and swallowed, so the releases and the settings save below
    // still run.
    try {
        if (mf.ops.SaveLayouts) mf.ops.SaveLayouts();
    } catch (const std::exception&) {
        PlainMessage(ws, "Layout saving failed");
    }
    Clear_ImageDatasection(ws);
    if (mf.ops.StopVideoGraph) mf.ops.StopVideoGraph();
    ws.src.SerStream.reset();
    ws.LoadedFrame48.Release();
    ws.ProcessedImage48.Release();
    ws.StackImage48.Release();
    SaveFormSettings(mf);
}

}  // namespace orbelune
