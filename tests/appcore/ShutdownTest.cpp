/*
 * Checks how the program interrupts or ends its work: cancelling with an optional restart,
 * pausing, the question asked before closing, and the teardown that writes the settings. Tests
 * build an App on temporary directories, then click a button or call the handler directly. Where a
 * question needs a particular answer, it is queued on app.host beforehand, because the handler
 * asks and acts on the answer within one call. Outcomes are read back from workspace flags,
 * recorded messages, the shell's recorded state and the ini file in the work directory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/core/Shutdown.h"
#include "appcore/AppFixture.h"
#include "model/RunGuard.h"
#include "platform/IniFile.h"

using namespace orbelune;
using namespace orbelune::test;

TEST(Cancel, NoWithdrawsAPendingCancelAndYesRaisesIt) {
    // Declared before the app, so the directories are destroyed after it.
    TempDir work, config;
    App app(work.path(), config.path());
    Workspace& ws = *app.ws;
    ws.ui.main.Tab_pages.SetEnabled(false);
    // The flag starts raised and the tabs start disabled, the opposite of what is expected after
    // No, so the checks fail if the click changes nothing.
    ws.CancelRequested = true;
    app.host.answer(mrNo);
    ws.ui.main.CancelButton.Click();
    EXPECT_FALSE(ws.CancelRequested);
    EXPECT_TRUE(ws.ui.main.Tab_pages.Enabled());
    const auto& m = app.host.messages.back().request;
    EXPECT_EQ(m.caption, "Cancelling ...");
    EXPECT_EQ(m.text, "Do you want to cancel ?");
    EXPECT_EQ(m.buttons, mbYesNo);
    EXPECT_TRUE(m.showCheck);
    EXPECT_EQ(m.checkText, "Restart OrbeLune V5 ");

    // No second argument is given here, unlike the restart test, which passes true. The run is
    // cancelled, but no program starts and no settings file appears.
    app.host.answer(mrYes);
    ws.ui.main.CancelButton.Click();
    EXPECT_TRUE(ws.CancelRequested);
    EXPECT_TRUE(app.shell.programsStarted.empty());
    EXPECT_FALSE(std::filesystem::exists(work / "orbelune.ini"));
}

TEST(Cancel, RestartSavesTheSettingsAndStartsTheProgramAgain) {
    TempDir work, config;
    App app(work.path(), config.path(), {}, work / "bin" / "orbelune");
    bool layoutsSaved = false;
    app.mf->ops.SaveLayouts = [&] { layoutsSaved = true; };
    // The value goes into a live control and is looked up later as the text "11", which shows that
    // the restart path writes the current control state to the ini file.
    app.ui().stack.SeamWidths.SetValue(11);
    app.host.answer(mrYes, true);
    Start_Cancel(*app.mf);
    EXPECT_TRUE(app.ws->CancelRequested);
    EXPECT_TRUE(layoutsSaved);
    EXPECT_TRUE(app.shell.terminateRequested);
    ASSERT_EQ(app.shell.programsStarted.size(), 1u);
    EXPECT_EQ(app.shell.programsStarted[0], work / "bin" / "orbelune");
    EXPECT_EQ(IniFile(work / "orbelune.ini").ReadString("Form", "SeamWidths_Value", ""), "11");
}

TEST(Pause, PlainBoxWithoutBeep) {
    TempDir work, config;
    App app(work.path(), config.path());
    // Sounds are switched on so that an empty beep list means the pause box itself is silent, not
    // that sound was off.
    app.ui().main.ProjectSounds.SetChecked(true);
    app.ui().main.PauseButton.Click();
    ASSERT_EQ(app.host.messages.size(), 1u);
    EXPECT_EQ(app.host.messages[0].request.text, "Pausing program, click OK to continue");
    EXPECT_EQ(app.host.messages[0].request.buttons, mbOK);
    EXPECT_TRUE(app.host.beeps.empty());
}

TEST(CloseQuery, MatrixOfSavedStageAndAnswer) {
    enum Answer { None, Yes, YesSaveCancelled, No, Cancel };
    struct Case {
        bool saved;
        int maxTabPage;
        Answer answer;
        bool asked, canClose, saveCalled;
    };
    // The question appears only for an unsaved result at stage 3 or higher: false/2 closes
    // silently, while false/3 asks. Answering Yes is not enough to close, since the result must
    // also be saved afterwards.
    const Case cases[] = {
        {true, 2, None, false, true, false},        {true, 4, None, false, true, false},
        {false, 0, None, false, true, false},       {false, 2, None, false, true, false},
        {false, 3, Yes, true, true, true},          {false, 3, YesSaveCancelled, true, false, true},
        {false, 4, No, true, true, false},          {false, 4, Cancel, true, false, false},
    };
    for (const auto& c : cases) {
        TempDir work, config;
        App app(work.path(), config.path());
        Workspace& ws = *app.ws;
        ws.ResultSaved = c.saved;
        ws.MaxTabPage = c.maxTabPage;
        ws.ui.pages.Stackgraphs_Panel.SetVisible(true);
        bool saveCalled = false;
        app.mf->ops.SaveBMP2buttonClick = [&] {
            saveCalled = true;
            // For YesSaveCancelled the save step runs but leaves the result unsaved, so the close
            // has to be refused even though the answer was Yes.
            ws.ResultSaved = c.answer == Yes;
        };
        if (c.answer == Yes || c.answer == YesSaveCancelled) app.host.answer(mrYes);
        if (c.answer == No) app.host.answer(mrNo);
        if (c.answer == Cancel) app.host.answer(mrCancel);
        const bool canClose = FormCloseQuery(*app.mf);
        // Reads as saved/stage/answer, so "0/3/2" is an unsaved result at stage 3 with
        // YesSaveCancelled.
        const std::string label = std::to_string(c.saved) + "/" + std::to_string(c.maxTabPage) + "/" +
                                  std::to_string(static_cast<int>(c.answer));
        EXPECT_EQ(canClose, c.canClose) << label;
        EXPECT_EQ(!app.host.messages.empty(), c.asked) << label;
        EXPECT_EQ(saveCalled, c.saveCalled) << label;
        // Every close request stops a run, a saved result or not.
        EXPECT_TRUE(ws.CancelRequested) << label;
        EXPECT_FALSE(ws.ui.pages.Stackgraphs_Panel.Visible()) << label;
        if (c.asked) {
            const auto& m = app.host.messages[0].request;
            EXPECT_EQ(m.caption, "Ending OrbeLune");
            EXPECT_EQ(m.text, "You have not saved.\n\rSave before quitting ?");
            EXPECT_EQ(m.buttons, mbYesNoCancel);
        }
    }
}

TEST(CloseQuery, CloseDuringARunWaitsUntilTheRunHasUnwound) {
    for (const bool saved : {true, false}) {
        TempDir work, config;
        App app(work.path(), config.path());
        Workspace& ws = *app.ws;
        ws.ResultSaved = saved;
        ws.MaxTabPage = 4;
        if (!saved) app.host.answer(mrNo);
        {
            // Held by pointer so that the test picks the moment the run ends. While the guard
            // lives the close is refused but remembered, and destroying the guard is what makes
            // the shell close.
            auto run = std::make_unique<RunGuard>(ws);
            EXPECT_FALSE(FormCloseQuery(*app.mf)) << saved;
            EXPECT_TRUE(ws.CancelRequested) << saved;
            EXPECT_FALSE(app.shell.closed);
            // A second close request while the run still unwinds asks nothing more.
            EXPECT_FALSE(FormCloseQuery(*app.mf));
            run.reset();
        }
        EXPECT_TRUE(app.shell.closed) << saved;
        EXPECT_TRUE(FormCloseQuery(*app.mf));
        // Three close queries were made, yet the unsaved case has one message: the answer given
        // during the run still holds afterwards.
        EXPECT_EQ(app.host.messages.size(), saved ? 0u : 1u);
    }
}

TEST(Destroy, LayoutFailureIsReportedAndTheSettingsAreWrittenLast) {
    TempDir work, config;
    App app(work.path(), config.path());
    Workspace& ws = *app.ws;
    // The exception must not escape FormDestroy. It becomes one message, and the images are still
    // cleared and the settings still written.
    app.mf->ops.SaveLayouts = [] { throw std::runtime_error("disk full"); };
    ws.StackImage48.SetSize48(4, 4);
    ws.StackPlanes[0].setSize(3, 3);
    // A non-zero fill makes the later reading of 0 at (1, 1) meaningful.
    ws.StackPlanes[0].fill(5);
    app.ui().stack.Seams.SetChecked(true);
    FormDestroy(*app.mf);
    ASSERT_EQ(app.host.messages.size(), 1u);
    EXPECT_EQ(app.host.messages[0].request.text, "Layout saving failed");
    EXPECT_EQ(ws.StackImage48.Width(), 0);
    EXPECT_EQ(ws.StackPlanes[0].at(1, 1), 0.0f);
    EXPECT_EQ(IniFile(work / "orbelune.ini").ReadString("Form", "Seams_Checked", ""), "True");
}
