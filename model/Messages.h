#pragma once
// The one message box of the program and its neighbours.
#include <string>

#include "model/Host.h"

namespace orbelune {

struct Workspace;

// Shows the message box; returns the modal result (1 OK, 2 Cancel, 5 Ignore, 6 Yes,
// 7 No, 8 All). With showCheck the check box's state is left in ws.MessageDlgCheck.
// Beeps first when "Play sounds" is ticked.
int CALLMessagedlg(Workspace& ws, const std::string& caption, const std::string& text, unsigned buttons,
                   bool showCheck = false, const std::string& checkText = "");

// Size of the file in bytes; on failure shows "Fatal Error: Cannot open <name> (binary)" and returns 0.
int BinaryFileSize(Workspace& ws, const std::string& fileName);

}  // namespace orbelune
