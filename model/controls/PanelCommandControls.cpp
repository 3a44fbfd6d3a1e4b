/*
 * Creates the frame-number spin and the small panel commands in the form, binding a reference to
 * each.
 */
#include "model/controls/PanelCommandControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// Sliderset starts at 1, the first frame in its count; Align_to_optimize starts checked.
PanelCommandControls::PanelCommandControls(Form& f)
    : Sliderset(spin(f, "Sliderset", 0, 0, 1)),
      Align_to_optimize(check(f, "Align_to_optimize", "Align to Optimize", true)),
      SpTBXItem3(menu(f, "SpTBXItem3", "Reset")),
      SpTBXSpeedButton1(control(f, "SpTBXSpeedButton1", "TSpTBXSpeedButton", "X")) {}

}  // namespace orbelune::controls
