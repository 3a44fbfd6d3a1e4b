#pragma once
// The one message box of the program and its neighbours: the info panels over the
// page views and the notice at the end of a run.
#include <string>

#include "model/Host.h"

namespace orbelune {

struct Workspace;
namespace form {
class Control;
}

// Beeps of the message box and of a run's end (sounded only with "Play sounds").
constexpr unsigned BeepMessageBox = 0x20;
constexpr unsigned BeepTaskDone = 0x30;

// Shows the message box; returns the modal result (1 OK, 2 Cancel, 5 Ignore, 6 Yes,
// 7 No, 8 All). ws.MessageDlgCheck is showCheck while the box is open and the check
// box's state after it closed (false without a check box).
int CALLMessagedlg(Workspace& ws, const std::string& caption, const std::string& text, unsigned buttons,
                   bool showCheck = false, const std::string& checkText = "");

// The box every Windows program has: no beep, no check box, the program's title as caption.
void PlainMessage(Workspace& ws, const std::string& text);
inline constexpr const char* ApplicationTitle = "OrbeLune V5 Beta";

// Size of the file in bytes; on failure shows "Fatal Error: Cannot open <name> (binary)" and returns 0.
int BinaryFileSize(Workspace& ws, const std::string& fileName);

// The info panel 1..5 (null for other numbers).
form::Control* InfoPanel(Workspace& ws, int panel);
// Panel 1 ("Align" view), 3 (stack view), 4 (wavelet view) or 5 (final view) shows the
// text for the given seconds (0: until something hides it). Every timed notice takes
// over the one shared timer, panel 2 included (which shows nothing).
void ShowInfoPanel(Workspace& ws, int panel, const std::string& text, int seconds);
// The timer's event: hides the panel the timer was armed for.
void semipaneltimerTimer(Workspace& ws);
// Fires the info-panel timer when its time has come by the host's clock.
void CheckInfoPanelTimer(Workspace& ws);

// A run started by a button has ended: flash the taskbar when the window is not in
// front (or stop an earlier flash), beep with "Play sounds".
void NotifyTaskDone(Workspace& ws);

// Click on the read-only list of the active options.
void ActiveOptionsClick(Workspace& ws);

}  // namespace orbelune
