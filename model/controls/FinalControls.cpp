#include "model/controls/FinalControls.h"
#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createFinalControls(Form& f) {
    f.Add<ImageView>("Rotate_Image", "TImage");
}


FinalControls::FinalControls(Form& f)
    : Rotate_Image(f.Get<ImageView>("Rotate_Image")) {}

}  // namespace orbelune::controls
