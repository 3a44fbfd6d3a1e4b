#pragma once
// The operations that later work brings, each with the controls that need it. While an
// operation is not in the build, its controls stay disabled and say so in their hint,
// instead of offering a click that does nothing.
#include <vector>

#include "model/Workspace.h"

namespace orbelune {

struct MainFormOperations;

struct PendingOperation {
    const char* operation;                      // what the controls wait for
    std::vector<form::Component*> controls;
    bool available;                             // the operation is installed
};

std::vector<PendingOperation> PendingOperations(const Workspace& ws, const MainFormOperations& ops);
// Marks the controls of every operation that is not installed as unavailable (and those
// of installed ones as available).
void ApplyAvailability(const Workspace& ws, const MainFormOperations& ops);

}  // namespace orbelune
