#pragma once
// The show controls of the "Align" page's panels ("FFT Graph", "Registration Graph",
// "Frame List") and the release of a panel's control when the panel is closed.
#include <string>

#include "model/Workspace.h"

namespace orbelune {

// The panel floats exactly while the box is ticked, is shown as it says, and comes to
// the front when ticked.
void ShowFFTboxClick(Workspace& ws);
// As ShowFFTboxClick for Registergraph_Panel; ticked, the graph pointer is shown at the
// slider's place.
void ShowgraphboxClick(Workspace& ws);
// A docked frame list floats; it is shown as the box says, and when shown every dropped
// frame is excluded and its entry unticked.
void ShowFramelistClick(Workspace& ws);

// The close event of a panel: its show control is released (unticked). Other names
// (a panel without a control) change nothing.
void PanelClose(Workspace& ws, const std::string& panel);
// The show control of a panel ("" when it has none).
std::string PanelShowControl(const std::string& panel);

void ConnectAlignPanelHandlers(Workspace& ws);

}  // namespace orbelune
