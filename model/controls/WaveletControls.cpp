#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createWaveletControls(Form& f) {
    f.Add<ImageView>("Process_Image", "TImage");
}

}  // namespace orbelune::controls
