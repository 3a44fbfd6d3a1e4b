/*
 * Two small panel commands and their wiring: one ticks the four check boxes that chain the
 * processing steps, the other hides the active-options panel. The connected handlers hold the
 * workspace by reference, so it must outlive its buttons.
 */
#include "app/core/PanelCommands.h"

#include "model/Workspace.h"
#include "sources/FrameNumber.h"

namespace orbelune {

void SpTBXItem3Click(Workspace& ws) {
    auto& c = ws.ui.commands;
    for (form::CheckBox* box : {&c.Align_to_optimize, &ws.ui.stack.Limit_to_optimize, &ws.ui.stack.Optimize_to_stack,
                                &ws.ui.stack.Stack_to_wavelet})
        box->SetChecked(true);
}

void SpTBXSpeedButton1Click(Workspace& ws) { ws.ui.pages.ActiveOptions_Panel.SetVisible(false); }

void ConnectPanelCommandHandlers(Workspace& ws) {
    ConnectFrameNumberHandlers(ws);
    ws.ui.commands.SpTBXItem3.OnClick.connect([&ws] { SpTBXItem3Click(ws); });
    ws.ui.commands.SpTBXSpeedButton1.OnClick.connect([&ws] { SpTBXSpeedButton1Click(ws); });
}

}  // namespace orbelune
