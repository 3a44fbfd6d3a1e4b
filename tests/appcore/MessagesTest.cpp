/*
 * Drives the message box, the timed notice panels and the task-done signal against a scripted
 * host, which hands back queued answers and records boxes, beeps, flashes and status texts. Time
 * is a value held by that host: a test moves it and then runs the panel timer check itself, so
 * nothing waits in real time. The notice panels share one timer and one field that names the panel
 * to hide, and most of the panel tests turn on who owns that pair.
 */
#include <gtest/gtest.h>

#include "app/core/Assemble.h"
#include "model/Messages.h"
#include "support/ScriptedHost.h"

using namespace orbelune;
using namespace std::chrono_literals;

namespace {

struct Assembled {
    ScriptedHost host;
    Workspace ws{host};
    Assembled() {
        // The clock must hold a value before advance() runs, because advance() dereferences it and
        // adds to it. Starting from a fixed point makes the deadlines in these tests exact.
        host.clock = Host::Clock::time_point{} + 1000s;
        AssembleWorkspace(ws);
    }
    form::Control& panel(int n) { return *InfoPanel(ws, n); }
    // Moves the clock first and then runs the check that hides a panel whose time is up. In the
    // other order the check would still see the old time, and a panel due exactly now would stay
    // visible.
    void advance(std::chrono::milliseconds d) {
        *host.clock += d;
        CheckInfoPanelTimer(ws);
    }
};

}  // namespace

TEST(MessageBox, ReturnsTheModalResultAndTheCheckBoxState) {
    struct Case {
        unsigned buttons;
        int answer;
        bool showCheck, ticked;
        int expected;
        bool check;
    };
    // The expected results are plain numbers rather than the mr names, so the table also pins the
    // values of those constants: Yes is 6, No is 7, Ignore is 5, All is 8.
    const Case cases[] = {
        {mbOK, mrOk, false, false, 1, false},
        {mbYesNo, mrYes, false, false, 6, false},
        {mbYesNo, mrNo, false, false, 7, false},
        {mbYesNoCancel, mrCancel, false, false, 2, false},
        {mbOKIgnoreAll, mrIgnore, true, true, 5, true},
        {mbOKIgnoreAll, mrAll, true, false, 8, false},
        {mbYes | mbCancel, mrYes, true, true, 6, true},
        {mbYesNo, mrNo, false, true, 7, false},   // no check box: its state cannot be ticked
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        Workspace ws(host);
        // Starting from true makes the rows that expect false meaningful: the call has to
        // overwrite the old state, also when the box shows no check box.
        ws.MessageDlgCheck = true;   // left over from an earlier box
        host.answer(c.answer, c.ticked);
        EXPECT_EQ(CALLMessagedlg(ws, "Caption", "Text", c.buttons, c.showCheck, "Do not show this message again"),
                  c.expected);
        EXPECT_EQ(ws.MessageDlgCheck, c.check) << c.expected;
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].request.buttons, c.buttons);
        EXPECT_EQ(host.messages[0].request.showCheck, c.showCheck);
        EXPECT_EQ(host.messages[0].request.checkText, "Do not show this message again");
        EXPECT_TRUE(host.beeps.empty());
    }
}

TEST(MessageBox, BeepsOnlyWithPlaySounds) {
    ScriptedHost host;
    Workspace ws(host);
    ws.ui.main.ProjectSounds.SetChecked(true);
    CALLMessagedlg(ws, "c", "t", mbOK);
    NotifyTaskDone(ws);
    // The order matters: 0x20 comes from the message box, 0x30 from the task-done signal after it.
    EXPECT_EQ(host.beeps, (std::vector<unsigned>{0x20, 0x30}));
    ws.ui.main.ProjectSounds.SetChecked(false);
    CALLMessagedlg(ws, "c", "t", mbOK);
    NotifyTaskDone(ws);
    PlainMessage(ws, "Pausing program, click OK to continue");
    EXPECT_EQ(host.beeps.size(), 2u);
}

TEST(InfoPanel, WidthAndPlacementPerPanel) {
    Assembled a;
    // Positions away from zero make a move visible. Panels 1, 4 and 5 go to the corner when shown,
    // while panel 3 must keep 33 and 44.
    for (int n : {1, 3, 4, 5}) {
        a.panel(n).SetLeft(33);
        a.panel(n).SetTop(44);
    }
    const std::string forty(40, 'x');
    for (int n : {1, 3, 4, 5}) {
        ShowInfoPanel(a.ws, n, forty, 0);
        EXPECT_TRUE(a.panel(n).Visible()) << n;
        EXPECT_EQ(a.panel(n).Caption(), forty);
        EXPECT_EQ(a.panel(n).Width(), 340) << n;
        EXPECT_EQ(a.panel(n).Left(), n == 3 ? 33 : 0) << n;
        EXPECT_EQ(a.panel(n).Top(), n == 3 ? 44 : 0) << n;
    }
    ShowInfoPanel(a.ws, 1, "Ä°", 0);   // characters, not bytes
    // Both widths fit 8 per character plus 20: 40 characters give 340 and 2 give 36. Counting the
    // four UTF-8 bytes instead would give 52.
    EXPECT_EQ(a.panel(1).Width(), 36);
    // Panel 2 shows nothing but still arms the timer for itself.
    ShowInfoPanel(a.ws, 2, "hidden", 5);
    EXPECT_FALSE(a.panel(2).Visible());
    EXPECT_EQ(a.ws.work.InfoPanelToHide, 2);
    EXPECT_TRUE(a.ws.ui.main.semipaneltimer.TimerEnabled);
    EXPECT_EQ(a.ws.ui.main.semipaneltimer.Interval, 5000);
}

// The optimizer's timer event counts the point flow's time left down, and only while it runs.
TEST(OptimizerTimer, CountsTheTimeLeftDown) {
    Assembled a;
    a.ws.alignRun.TimeLeftMs = 12000;
    a.ws.ui.stack.Timer1.OnTimer();
    EXPECT_EQ(a.host.statusText.count(4), 0u);
    a.ws.alignRun.TimeLeftRunning = true;
    a.ws.ui.stack.Timer1.OnTimer();
    // One tick takes 5 seconds off: 12000 ms becomes 7000 ms. The tick before it, with the
    // countdown stopped, must have taken nothing, or 2 seconds would be left here.
    EXPECT_EQ(a.host.statusText[4], "Time left: 00:00:07");
}

TEST(InfoPanel, NumbersAreThoseOfThePanels) {
    ScriptedHost host;
    Workspace ws(host);
    const char* names[] = {nullptr, "IAsemipanel1", "IASemipanel2", "IAsemipanel3", "IAsemipanel4", "IASemipanel5",
                           nullptr};
    // Numbers 0 and 6 lie just outside the panels 1 to 5 and must give null.
    for (int n = 0; n <= 6; ++n) EXPECT_EQ(InfoPanel(ws, n), names[n] ? ws.form.Find(names[n]) : nullptr) << n;
}

TEST(InfoPanel, OneSharedTimer) {
    {
        // A notice of 10 seconds hides after 10 seconds, not before.
        Assembled a;
        ShowInfoPanel(a.ws, 5, "Click to Set Center of Rotation", 10);
        a.advance(9999ms);
        EXPECT_TRUE(a.panel(5).Visible());
        a.advance(1ms);
        EXPECT_FALSE(a.panel(5).Visible());
        EXPECT_EQ(a.ws.work.InfoPanelToHide, 0);
        EXPECT_FALSE(a.ws.ui.main.semipaneltimer.TimerEnabled);
    }
    {
        // A later timed notice takes the timer over: the first panel then stays.
        Assembled a;
        ShowInfoPanel(a.ws, 1, "first", 10);
        a.advance(2s);
        ShowInfoPanel(a.ws, 4, "second", 3);
        // The clock is now at 5 seconds, which is when panel 4 is due. Panel 1 would have been due
        // at 10, so the further 30 seconds show that its own deadline is gone.
        a.advance(3s);
        EXPECT_FALSE(a.panel(4).Visible());
        EXPECT_TRUE(a.panel(1).Visible());
        a.advance(30s);
        EXPECT_TRUE(a.panel(1).Visible());
    }
    {
        // A notice without a time leaves the running timer alone.
        Assembled a;
        ShowInfoPanel(a.ws, 3, "timed", 4);
        a.advance(1s);
        ShowInfoPanel(a.ws, 1, "stays", 0);
        EXPECT_EQ(a.ws.work.InfoPanelToHide, 3);
        a.advance(3s);
        EXPECT_FALSE(a.panel(3).Visible());
        EXPECT_TRUE(a.panel(1).Visible());
    }
}

TEST(NotifyTaskDone, FlashesOnlyBehindOtherWindows) {
    ScriptedHost host;
    Workspace ws(host);
    host.inFront = true;
    NotifyTaskDone(ws);
    // The value -1 means no flash call was made, unlike 0, which is a request to stop. In front
    // and with no flash pending, the signal asks for neither.
    EXPECT_EQ(host.flashCount, -1);   // nothing asked
    host.inFront = false;
    NotifyTaskDone(ws);
    EXPECT_EQ(host.flashCount, 5);
    EXPECT_TRUE(ws.work.TaskbarFlashing);
    host.inFront = true;
    NotifyTaskDone(ws);
    EXPECT_EQ(host.flashCount, 0);   // the earlier flash stops
    EXPECT_FALSE(ws.work.TaskbarFlashing);
}

TEST(ActiveOptions, ClickShowsThePlainNotice) {
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    ws.ui.main.ActiveOptions.OnClickCheck();
    ASSERT_NE(host.lastMessage(), nullptr);
    EXPECT_EQ(host.lastMessage()->request.text, "This is only a display of the active options");
    EXPECT_EQ(host.lastMessage()->request.buttons, mbOK);
}
