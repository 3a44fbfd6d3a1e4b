#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createStackControls(Form& f) {
    f.Add<ImageView>("Stack_Image", "TImage");
    auto& slider = f.Add<TrackBar>("StackSlider", "TTrackBar");
    slider.SetRange(0, 0);
}

}  // namespace orbelune::controls
