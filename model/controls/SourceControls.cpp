#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createSourceControls(Form& f) {
    f.Add<ImageView>("Loaded_Image", "TImage");

    auto& preview = f.Add<TrackBar>("PreviewSlider", "TTrackBar");
    preview.SetRange(0, 0);
    auto& align = f.Add<TrackBar>("AlignSlider", "TTrackBar");
    align.SetRange(0, 0);

    auto& colour = f.Add<CheckBox>("Colourstack", "TSpTBXCheckBox");
    colour.SetCaption("Colour");
    auto& debayer = f.Add<CheckBox>("Avidebay", "TSpTBXCheckBox");
    debayer.SetCaption("Use Debayer");

    auto& open = f.Add<FileDialog>("Addbitmapdialog", "TOpenDialog");
    open.MultiSelect = true;
}

}  // namespace orbelune::controls
