#pragma once
#include "model/Workspace.h"

namespace orbelune {

class MainForm;

// Connects every control's handler to its operation: the one place where the window,
// the benchmarks, batch runs and the tests get the same chain of handlers.
void AssembleWorkspace(Workspace& ws);

// The handlers that need the main window's own state (cancel with restart, the deferred
// close). MainForm's constructor calls both.
void AssembleMainForm(MainForm& mf);

}  // namespace orbelune
