#pragma once
// The "Batch processing" panel: the recorded lines, the script, the command buttons,
// Save, Load, "Copy ->", the clears and "Run" / "Continue".
#include "model/Workspace.h"

class QMainWindow;

namespace orbelune::qt {

class PanelDock;

// Docks the panel into the window (hidden until the toolbar's "Batch" shows it).
PanelDock* AddBatchPanel(Workspace& ws, QMainWindow* window);

}  // namespace orbelune::qt
