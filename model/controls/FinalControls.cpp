#include "model/controls/FinalControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

FinalControls::FinalControls(Form& f)
    : Rotate_Image(image(f, "Rotate_Image")),
      FinalViewFull(check(f, "FinalViewFull", "Full View")),
      AdvancedHLS(check(f, "AdvancedHLS", "Advanced HSL")) {}

}  // namespace orbelune::controls
