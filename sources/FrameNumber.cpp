/*
 * Ties the frame-number spin, which counts from 1, to PreviewSlider, which counts from 0.
 * UpdateBusy is raised while code sets the spin, so the change this fires does not travel on to
 * the slider.
 */
#include "sources/FrameNumber.h"

#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"

namespace orbelune {

void change_sliderset(Workspace& ws) {
    if (ws.browse.UpdateBusy) return;
    auto& spin = ws.ui.commands.Sliderset;
    auto& preview = ws.ui.source.PreviewSlider;
    const double v = spin.Value();
    const int last = preview.Max();
    if (v > 0 && v <= last + 1) {
        preview.SetPosition(static_cast<int>(Round(v - 1)));
        return;
    }
    // Zero matches no branch, so the spin may rest at 0 with the slider unmoved.
    if (v < 0) spin.SetValue(0);
    else if (v > last + 1) spin.SetValue(last + 1);
}

void ShowFrameNumber(Workspace& ws, int number) {
    ScopedFlag quiet(ws.browse.UpdateBusy, true);
    ws.ui.commands.Sliderset.SetValue(number);
}

void ConnectFrameNumberHandlers(Workspace& ws) {
    ws.ui.commands.Sliderset.OnChange.connect([&ws] { change_sliderset(ws); });
}

}  // namespace orbelune
