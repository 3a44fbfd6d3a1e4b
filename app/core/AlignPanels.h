#pragma once
// The show controls of the "Align" page's panels ("FFT Graph", "Registration Graph",
// "Frame List") and the release of a panel's control when the panel is closed.
#include <vector>

#include "model/Workspace.h"

namespace orbelune {

// The control that shows a panel: a check box, or a button with a down state.
class PanelSwitch {
public:
    PanelSwitch(form::CheckBox& box) : control_(box), box_(&box) {}
    PanelSwitch(form::MenuItem& button) : control_(button), button_(&button) {}
    form::Component& Control() const { return control_; }
    bool Checked() const { return box_ ? box_->Checked() : button_->Checked(); }
    // A check box fires its click handler; a button does not (the form's rule).
    void SetChecked(bool on) const {
        if (box_) box_->SetChecked(on);
        else button_->SetChecked(on);
    }

private:
    form::Component& control_;
    form::CheckBox* box_ = nullptr;
    form::MenuItem* button_ = nullptr;
};

struct PanelShow {
    form::Control& panel;
    PanelSwitch control;
};

// Docks (false) or floats (true) the panel; a change refreshes its dock.
void SetPanelFloating(form::Control& panel, bool floating);

// The panels whose close event releases a control, with that control.
std::vector<PanelShow> PanelShowControls(Workspace& ws);
// The show control of a panel (nullptr when it has none).
form::Component* PanelShowControl(Workspace& ws, const form::Control& panel);

// The panel floats exactly while the box is ticked, is shown as it says, and comes to
// the front when ticked.
void ShowFFTboxClick(Workspace& ws);
// As ShowFFTboxClick for Registergraph_Panel; ticked, the graph pointer is shown at the
// slider's place.
void ShowgraphboxClick(Workspace& ws);
// A docked frame list floats; it is shown as the box says, and when shown every dropped
// frame is excluded and its entry unticked.
void ShowFramelistClick(Workspace& ws);

// The close event of a panel: its show control is released (unticked). A panel without
// a control changes nothing else.
void PanelClose(Workspace& ws, form::Control& panel);

void ConnectAlignPanelHandlers(Workspace& ws);

}  // namespace orbelune
