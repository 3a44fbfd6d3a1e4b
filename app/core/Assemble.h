#pragma once
#include "model/Workspace.h"

namespace orbelune {

// Connects every control's handler to its operation: the one place where the window,
// the headless runner and the tests get the same chain of handlers.
void AssembleWorkspace(Workspace& ws);

}  // namespace orbelune
