#pragma once
// Typed references to the controls of the "Final" page.
#include "model/form/Form.h"

namespace orbelune::controls {

struct FinalControls {
    explicit FinalControls(form::Form& f);  // creates the controls in the form

    form::ImageView& Rotate_Image;
    form::CheckBox& FinalViewFull;
    form::CheckBox& AdvancedHLS;
};

}  // namespace orbelune::controls
