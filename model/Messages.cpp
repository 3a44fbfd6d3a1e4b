/*
 * Tells the user things through modal boxes, which return an answer, and info panels, which do not
 * hold up the run. Timed panels share one timer: showing one stores its number and due time in the
 * workspace, and the timer's event hides the stored panel. CheckInfoPanelTimer compares that due
 * time with the host's clock, so it has to be called repeatedly while a run goes on.
 */
#include "model/Messages.h"

#include <chrono>
#include <fstream>

#include "model/Helpers.h"
#include "model/Workspace.h"

namespace orbelune {

namespace {

bool soundsOn(const Workspace& ws) { return ws.ui.main.ProjectSounds.Checked(); }

// Characters of a UTF-8 text.
int characters(const std::string& s) {
    int n = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte letter counts
    // once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

int CALLMessagedlg(Workspace& ws, const std::string& caption, const std::string& text, unsigned buttons,
                   bool showCheck, const std::string& checkText) {
    if (soundsOn(ws)) ws.host.Beep(BeepMessageBox);
    ws.MessageDlgCheck = showCheck;
    ws.work.MessageDlgCheckText = checkText;
    const MessageRequest req{caption, text, buttons, showCheck, checkText};
    const MessageAnswer a = ws.host.MessageBox(req);
    // A host's checked value is ignored when no check box was asked for.
    ws.MessageDlgCheck = showCheck && a.checked;
    return a.result;
}

void PlainMessage(Workspace& ws, const std::string& text) {
    ws.host.MessageBox(MessageRequest{ApplicationTitle, text, mbOK, false, ""});
}

int BinaryFileSize(Workspace& ws, const std::string& fileName) {
    // Opening with ate puts the position at the end, so tellg below gives the size without reading
    // the file.
    std::ifstream in(PathFromText(fileName), std::ios::binary | std::ios::ate);
    if (!in) {
        CALLMessagedlg(ws, "Error", "Fatal Error: Cannot open " + fileName + " (binary)", mbOK);
        return 0;
    }
    return static_cast<int>(in.tellg());
}

form::Control* InfoPanel(Workspace& ws, int panel) {
    auto& m = ws.ui.main;
    switch (panel) {
        case 1: return &m.IAsemipanel1;
        case 2: return &m.IASemipanel2;
        case 3: return &m.IAsemipanel3;
        case 4: return &m.IAsemipanel4;
        case 5: return &m.IASemipanel5;
        default: return nullptr;
    }
}

void ShowInfoPanel(Workspace& ws, int panel, const std::string& text, int seconds) {
    if (panel == 1 || panel == 3 || panel == 4 || panel == 5) {
        form::Control& p = *InfoPanel(ws, panel);
        // Panel 3 keeps its place; the others move to the top left corner.
        if (panel != 3) {
            p.SetLeft(0);
            p.SetTop(0);
        }
        // The width is estimated from the character count: 10 characters give 8 * 10 + 20 = 100.
        p.SetWidth(8 * characters(text) + 20);
        p.SetCaption(text);
        p.SetVisible(true);
        p.Changed();   // the placement changed even when caption and visibility did not
    }
    ws.host.ShowInfoPanel(panel, text, seconds);
    // With 0 seconds the timer is left alone, so one armed earlier still runs for the panel it was
    // armed for.
    if (seconds > 0) {
        auto& timer = ws.ui.main.semipaneltimer;
        timer.Interval = seconds * 1000;
        ws.work.InfoPanelToHide = panel;
        ws.work.InfoPanelDue = ws.host.Now() + std::chrono::milliseconds(timer.Interval);
        timer.TimerEnabled = true;
        timer.Changed();   // a bound timer starts again with the new interval
    }
}

void semipaneltimerTimer(Workspace& ws) {
    auto& timer = ws.ui.main.semipaneltimer;
    // Switched off first, so that CheckInfoPanelTimer does not fire again for the same notice.
    timer.TimerEnabled = false;
    timer.Changed();
    // The number is 0 when nothing is armed, for which InfoPanel returns null and nothing is
    // hidden.
    if (form::Control* panel = InfoPanel(ws, ws.work.InfoPanelToHide)) panel->SetVisible(false);
    ws.work.InfoPanelToHide = 0;
}

void CheckInfoPanelTimer(Workspace& ws) {
    auto& timer = ws.ui.main.semipaneltimer;
    // TimerEnabled has to be tested as well, because InfoPanelDue keeps its old time after the
    // event.
    if (timer.TimerEnabled && ws.host.Now() >= ws.work.InfoPanelDue) timer.OnTimer();
}

void NotifyTaskDone(Workspace& ws) {
    if (!ws.host.WindowInFront()) {
        ws.host.FlashWindow(5);
        // Remembers the flash, so that a later call with the window in front stops it once and
        // clears the flag.
        ws.work.TaskbarFlashing = true;
    } else if (ws.work.TaskbarFlashing) {
        ws.host.FlashWindow(0);
        ws.work.TaskbarFlashing = false;
    }
    if (soundsOn(ws)) ws.host.Beep(BeepTaskDone);
}

void ActiveOptionsClick(Workspace& ws) { PlainMessage(ws, "This is only a display of the active options"); }

}  // namespace orbelune
