/*
 * Wires a workspace together by storing small lambdas in control events, in hooks that lower
 * layers call, and in the table of batch words. The lambdas hold a reference to the workspace or
 * the main form, not a copy, so that object must stay at its address for as long as an event or
 * hook can fire. AssembleWorkspace needs nothing but the workspace, while AssembleMainForm adds
 * the operations that go through MainForm. A control event then runs a free function on the shared
 * workspace, and a batch line reaches the optimizer through ws.batch.Words.
 */
#include "app/core/Assemble.h"

#include "app/core/AlignPanels.h"
#include "app/core/Batch.h"
#include "app/core/MainForm.h"
#include "app/core/PanelCommands.h"
#include "app/core/RegistryFiles.h"
#include "app/core/Savers.h"
#include "app/core/Shutdown.h"
#include "app/core/StageGate.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "processing/FinalHandlers.h"
#include "processing/HSLCurves.h"
#include "processing/MaskHandlers.h"
#include "processing/ReferenceMaker.h"
#include "processing/RenderHandlers.h"
#include "processing/Resize.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletLayers.h"
#include "registration/AlignFrame.h"
#include "registration/AlignPointsOps.h"
#include "registration/PointRun.h"
#include "registration/AlignRun.h"
#include "registration/OptimizerRuns.h"
#include "registration/Limits.h"
#include "registration/Prefilters.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "registration/StackFrame.h"
#include "registration/Stacking.h"
#include "sources/DarkFlat.h"
#include "sources/Debayer.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace {

// The write-only "Settings" values: each written when its control changes.
void connectSettingsWriters(Workspace& ws) {
    // The inner handler keeps the control by reference and the key as a bare pointer, so the key
    // must outlive the connection; the string literals passed below do. The spin's value is
    // rounded before the cast, because a cast alone would cut the fraction off.
    const auto writeInteger = [&ws](form::SpinEdit& spin, const char* key) {
        spin.OnChange.connect([&ws, &spin, key] {
            ws.SettingsRegistry->WriteInteger(SettingsSection, key, static_cast<int>(Round(spin.Value())));
        });
    };
    const auto writeBool = [&ws](form::CheckBox& box, const char* key) {
        box.OnClick.connect([&ws, &box, key] { ws.SettingsRegistry->WriteBool(SettingsSection, key, box.Checked()); });
    };
    auto& settings = ws.ui.settings;
    writeInteger(settings.SearchArea, "SearchArea");
    writeBool(settings.Autoprocessbox, "Autoprocess");
    writeInteger(settings.QualityFilter, "QualityFilter");
    writeBool(settings.Misalignwarning, "Misalignwarning");
}

// The batch words of the optimizer and the reference maker. Each needs aligned frames; a
// cancel ends the script as cancelled.
void installOptimizerWords(Workspace& ws) {
    // Turns a plain operation into a batch word that ignores its argument. Without a sorted
    // ranking the operation is not called and the line fails. Otherwise the operation returns
    // nothing, so the cancel flag is the one outcome read here.
    const auto word = [&ws](void (*op)(Workspace&)) {
        return [&ws, op](const std::string&) {
            if (!ws.reg.RankingSorted) return BatchStep::Failed;
            op(ws);
            return ws.CancelRequested ? BatchStep::Cancelled : BatchStep::Done;
        };
    };
    auto& words = ws.batch.Words;
    words["OPTIMIZE"] = word(Call_optimize);
    words["OPTIMIZE_STACK"] = word(CALL_OPTIMIZE_STACK);
    // Does not go through the wrapper above: the restart runs without the ranking test, and
    // success is read afterwards from ProcessedReferenceActive. The cancel is tested first, so a
    // cancelled run is not reported as failed.
    words["REALIGN"] = [&ws](const std::string&) {
        Restart_Optimizer(ws);
        if (ws.CancelRequested) return BatchStep::Cancelled;
        return ws.alignRun.ProcessedReferenceActive ? BatchStep::Done : BatchStep::Failed;
    };
    // The interpreter has checked the number and set the batch mode, so the maker does not
    // wait for "Continue".
    words["CREATEREF"] = [&ws, make = word(Make_Reference)](const std::string& n) {
        // The count goes into the spin because Make_Reference takes no number. With "20" Refframes
        // becomes 20 before the maker runs; text that is no number leaves the spin as it was. The
        // spin is set even when the ranking test in make then fails the line.
        if (const std::optional<int> count = BatchNumber(n)) ws.ui.settings.Refframes.SetValue(*count);
        return make(n);
    };
}

}  // namespace

void AssembleWorkspace(Workspace& ws) {
    ws.ui.main.semipaneltimer.OnTimer.connect([&ws] { semipaneltimerTimer(ws); });
    ws.ui.stack.Timer1.OnTimer.connect([&ws] { Timer1Timer(ws); });
    ws.ui.main.ActiveOptions.OnClickCheck.connect([&ws] { ActiveOptionsClick(ws); });
    ws.ui.main.PauseButton.OnClick.connect([&ws] { PauseButtonClick(ws); });
    connectSettingsWriters(ws);
    ConnectOpeningHandlers(ws);
    ConnectBrowserHandlers(ws);
    ConnectVideoHandlers(ws);
    // These hooks let code that knows just the workspace call the frame operations without
    // including their headers.
    ws.AlignFrameHook = [&ws] { AlignFrame(ws); };
    ws.StackFrameHook = [&ws] { StackFrame(ws); };
    ConnectDebayerHandlers(ws);
    ConnectDarkFlatHandlers(ws);
    // The gate's operations are filled in before the struct is moved into InstallStageGate; the
    // local one must not be used after that.
    StageGateOperations gate;
    gate.Calc_Waveletlayers = [&ws] { Calc_Waveletlayers(ws); };
    gate.Update_FinalBitmap = [&ws] { Update_FinalBitmap(ws); };
    InstallStageGate(ws, std::move(gate));
    ws.PlaceWaveletSectionPanelHook = [&ws] { PlaceWaveletSectionPanel(ws); };
    ConnectReferenceHandlers(ws);
    ConnectQualityHandlers(ws);
    ConnectPrefilterHandlers(ws);
    ConnectAlignHandlers(ws);
    ConnectPointHandlers(ws);
    ConnectPointRunHandlers(ws);
    ConnectLimitHandlers(ws);
    ConnectStackingHandlers(ws);
    ConnectOptimizerHandlers(ws);
    // Installs OPTIMIZE, OPTIMIZE_STACK, REALIGN and CREATEREF. A recognised word that has no
    // entry in the table, or an empty one, stops a script as not available.
    installOptimizerWords(ws);
    ConnectAlignPanelHandlers(ws);
    ConnectWaveletHandlers(ws);
    ConnectRenderHandlers(ws);
    ConnectMaskHandlers(ws);
    ConnectFinalHandlers(ws);
    ConnectHSLHandlers(ws);
    ConnectResizeHandlers(ws);
    ConnectSaveHandlers(ws);
    ConnectBatchHandlers(ws);
    ConnectPanelCommandHandlers(ws);
}

// Replaces hooks and fills mf.ops, which the form calls without knowing the operations behind
// them. The lambdas that need just the workspace bind mf.ws directly; cancel and the end of a run
// need the whole form.
void AssembleMainForm(MainForm& mf) {
    mf.ws.ui.main.CancelButton.OnClick.connect([&mf] { CancelButtonClick(mf); });
    mf.ws.RunEndedHook = [&mf] { RunEnded(mf); };
    mf.ops.SetGaussian = [&ws = mf.ws] { SetGaussian(ws); };
    mf.ops.Setwavelet = [&ws = mf.ws] { Setwavelet(ws); };
    mf.ops.Calc_GammaLUT = [&ws = mf.ws](double e) { Calc_GammaLUT(ws, static_cast<float>(e)); };
    mf.ops.Reset_Gamma = [&ws = mf.ws] { Reset_Gamma(ws); };
    mf.ops.CreateCurves = [&ws = mf.ws] { CreateHSLCurves(ws); };
    mf.ops.SaveBMP2buttonClick = [&ws = mf.ws] { SaveBMP2buttonClick(ws); };
    mf.ops.batchrunClick = [&ws = mf.ws] { batchrunClick(ws); };
    // The recent-files list lives beside the program's other files.
    mf.ops.LoadRecentFiles = [&mf] {
        // The path is built when the list is loaded, not here, so AppDir may still be set after
        // assembly. It must be in place before LoadMRUlist runs.
        mf.ws.browse.MRUIniFile = mf.ws.AppDir / "MRU.ini";
        LoadMRUlist(mf.ws);
    };
}

}  // namespace orbelune
