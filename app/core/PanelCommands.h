#pragma once
// Small commands of the main window's panels: "Reset" of the auto-processing chain and the
// close button of the active-options panel; with the frame-number spin's handler.

namespace orbelune {

struct Workspace;

// "Reset" (SpTBXItem3): every step of the auto-processing chain goes on by itself again.
void SpTBXItem3Click(Workspace& ws);
// "X" (SpTBXSpeedButton1): hides the active-options panel until the next page change.
void SpTBXSpeedButton1Click(Workspace& ws);

void ConnectPanelCommandHandlers(Workspace& ws);

}  // namespace orbelune
