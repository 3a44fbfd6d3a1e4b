#include "model/controls/WaveletControls.h"
#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createWaveletControls(Form& f) {
    f.Add<ImageView>("Process_Image", "TImage");
}


WaveletControls::WaveletControls(Form& f)
    : Process_Image(f.Get<ImageView>("Process_Image")) {}

}  // namespace orbelune::controls
