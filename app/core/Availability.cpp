/*
 * Ties controls to the operations they need and marks them available or not. Whether an operation
 * is installed is read from its hook at the moment of the call, so ApplyAvailability has to run
 * again after a hook is set.
 */
#include "app/core/Availability.h"

#include "app/core/MainForm.h"

namespace orbelune {

// A std::function converts to true once it holds a target. The entries point at the workspace's
// own controls, so the list must not outlive them.
std::vector<PendingOperation> PendingOperations(const Workspace& ws, const MainFormOperations& ops) {
    const auto& st = ws.ui.stack;
    const auto& src = ws.ui.source;
    const auto& m = ws.ui.main;
    constexpr bool notBuilt = false;   // no hook yet: the operation comes with its own work
    return {
        {"frame derotation", {&st.Derotate, &st.OptimalDerotate}, static_cast<bool>(ws.stack.DerotateFrameHook)},
        {"morphing", {&st.Morph, &st.Morph_method}, static_cast<bool>(ws.stack.WarpBitmapHook)},
        {"project loading", {&m.ProjectLoad, &m.ProjectLoader}, static_cast<bool>(ops.LoadProjectClick)},
        {"project saving", {&m.ProjectSave, &m.ProjectSaver}, notBuilt},
        {"frame list files", {&src.SaveFramelistbutton, &src.Loadframelistbutton, &src.SortFramelistbutton},
         notBuilt},
        {"the RGB measuring area on the view", {&ws.ui.render.SHOW_RGBALIGN_AREA}, notBuilt},
    };
}

void ApplyAvailability(const Workspace& ws, const MainFormOperations& ops) {
    for (const PendingOperation& op : PendingOperations(ws, ops))
        for (form::Component* c : op.controls) c->SetAvailable(op.available);
}

}  // namespace orbelune
