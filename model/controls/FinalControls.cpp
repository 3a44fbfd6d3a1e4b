#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createFinalControls(Form& f) {
    f.Add<ImageView>("Rotate_Image", "TImage");
}

}  // namespace orbelune::controls
