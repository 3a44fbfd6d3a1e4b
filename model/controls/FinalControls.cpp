#include "model/controls/FinalControls.h"
#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createFinalControls(Form& f) {
    f.Add<ImageView>("Rotate_Image", "TImage");

    auto& full = f.Add<CheckBox>("FinalViewFull", "TSpTBXCheckBox");
    full.SetCaption("Full View");
    auto& hls = f.Add<CheckBox>("AdvancedHLS", "TSpTBXCheckBox");
    hls.SetCaption("Advanced HSL");
}


FinalControls::FinalControls(Form& f)
    : Rotate_Image(f.Get<ImageView>("Rotate_Image")),
      FinalViewFull(f.Get<CheckBox>("FinalViewFull")),
      AdvancedHLS(f.Get<CheckBox>("AdvancedHLS")) {}

}  // namespace orbelune::controls
