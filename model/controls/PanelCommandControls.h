#pragma once
// Typed references to the frame-number spin and the small commands of the panels.
#include "model/form/Form.h"

namespace orbelune::controls {

struct PanelCommandControls {
    explicit PanelCommandControls(form::Form& f);  // creates the controls in the form

    // The number of the frame shown, counted from 1 (PreviewSlider counts from 0).
    form::SpinEdit& Sliderset;
    // The panel "Auto-processing": the chain's first check box (the others, Limit_to_optimize,
    // Optimize_to_stack and Stack_to_wavelet, are on the optimize page) and "Reset".
    form::CheckBox& Align_to_optimize;
    form::MenuItem& SpTBXItem3;
    // The close button of the active-options panel.
    form::Control& SpTBXSpeedButton1;
};

}  // namespace orbelune::controls
