/*
 * Builds the pre-filter panel: tick boxes for the filters, the spins that hold their parameters,
 * and the nine kernel cells. The parameter spins go through one local helper, so they share the
 * same start state. The boxes and spins are not linked here; enabling a spin when its box is
 * ticked is left to handlers.
 */
#include "model/controls/FilterControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// A parameter spin: enabled only while its filter is ticked, so it starts disabled.
SpinEdit& parameter(Form& f, const std::string& name, double mn, double mx, double value, double step,
                    const std::string& caption = "", bool isFloat = false, int decimals = 0) {
    // Works from the inside out: barSpin creates the spin, disabled switches it off and stepped
    // sets its increment, each passing on the same control.
    return stepped(disabled(barSpin(f, name, mn, mx, value, isFloat, decimals, caption)), step);
}

}  // namespace

// Previewgamma passes an empty caption only to reach the later arguments; its three decimals are
// needed to show the minimum of 0.001. StretchLo and Stretchhi start at 0 and 255, the ends of
// their range.
FilterControls::FilterControls(Form& f)
    : PreBlur(check(f, "PreBlur", "Blur")),
      BlurSpin(parameter(f, "BlurSpin", 1, 255, 1, 1, "Gaussian Blur Radius")),
      PreGradient(check(f, "PreGradient", "Gradient")),
      Gradientmeth(parameter(f, "Gradientmeth", 1, 3, 3, 1, "Gradient Radius")),
      GradientSpin(parameter(f, "GradientSpin", 1, 255, 3, 1, "Gradient Dividor")),
      Pregamma(check(f, "Pregamma", "Gamma")),
      Previewgamma(parameter(f, "Previewgamma", 0.001, 3.0, 1.0, 0.1, "", true, 3)),
      PreStretch(check(f, "PreStretch", "Stretch")),
      StretchLo(parameter(f, "StretchLo", 0, 255, 0, 10)),
      Stretchhi(parameter(f, "Stretchhi", 0, 255, 255, 10)),
      negative(check(f, "negative", "Negative")),
      Prefilter11(barSpin(f, "Prefilter11", 0, 0, 1)),
      Prefilter12(barSpin(f, "Prefilter12", 0, 0, 1)),
      prefilter13(barSpin(f, "prefilter13", 0, 0, 1)),
      prefilter21(barSpin(f, "prefilter21", 0, 0, 1)),
      prefilter22(barSpin(f, "prefilter22", 0, 0, 1)),
      prefilter23(barSpin(f, "prefilter23", 0, 0, 1)),
      prefilter31(barSpin(f, "prefilter31", 0, 0, 1)),
      prefilter32(barSpin(f, "prefilter32", 0, 0, 1)),
      prefilter33(barSpin(f, "prefilter33", 0, 0, 1)),
      SpTBXItem16(control(f, "SpTBXItem16", "TSpTBXItem", "Set")),
      SpTBXItem6(control(f, "SpTBXItem6", "TSpTBXItem", "Reset")),
      Prefilter_Optimizepagebutton(speed(f, "Prefilter_Optimizepagebutton", "Prefilter")) {}

}  // namespace orbelune::controls
