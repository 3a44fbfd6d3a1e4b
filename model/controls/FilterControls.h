#pragma once
// Typed references to the controls of the pre-filter panel ("Active Filters"), reached from
// the "Align" and "Optimize" pages.
#include "model/form/Form.h"

namespace orbelune::controls {

struct FilterControls {
    explicit FilterControls(form::Form& f);  // creates the controls in the form

    form::CheckBox& PreBlur;
    form::SpinEdit& BlurSpin;
    form::CheckBox& PreGradient;
    form::SpinEdit& Gradientmeth;
    form::SpinEdit& GradientSpin;
    form::CheckBox& Pregamma;
    form::SpinEdit& Previewgamma;
    form::CheckBox& PreStretch;
    form::SpinEdit& StretchLo;
    form::SpinEdit& Stretchhi;
    form::CheckBox& negative;
    // The 3 x 3 kernel, row by row.
    form::SpinEdit& Prefilter11;
    form::SpinEdit& Prefilter12;
    form::SpinEdit& prefilter13;
    form::SpinEdit& prefilter21;
    form::SpinEdit& prefilter22;
    form::SpinEdit& prefilter23;
    form::SpinEdit& prefilter31;
    form::SpinEdit& prefilter32;
    form::SpinEdit& prefilter33;
    form::Control& SpTBXItem16;   // "Set"
    form::Control& SpTBXItem6;    // "Reset"
    form::MenuItem& Prefilter_Optimizepagebutton;
};

}  // namespace orbelune::controls
