#pragma once
// Typed references to the controls of the resize panel and of the crop on the "Final" page.
#include "model/form/Form.h"

namespace orbelune::controls {

struct ResizeControls {
    explicit ResizeControls(form::Form& f);  // creates the controls in the form

    // The crop: the switch and the four spins (left, right, top, bottom) shown while it is on.
    form::CheckBox& Cropping;
    form::SpinEdit& FinalCropXlo;
    form::SpinEdit& FinalCropXhi;
    form::SpinEdit& FinalCropYlo;
    form::SpinEdit& FinalCropYhi;
    // "Resize" on the "Final" page opens the panel.
    form::Control& Shrink;
    // The panel: ratio (its kept copy is the stored CopyResize), filter, mirrors, the
    // explicit size, the picture.
    form::RadioGroup& ResizeImage_group;
    form::RadioGroup& ResizeFilters;
    form::CheckBox& ResizeFlipx;
    form::CheckBox& ResizeFlipy;
    form::SpinEdit& ImageSizeX;
    form::SpinEdit& ImageSizey;
    form::Control& Imagesize;
    form::Control& Saveshrink;
    form::Control& Shrinktooriginal;
    form::Control& SpTBXButton24;
    form::ImageView& ResizeImage;
};

}  // namespace orbelune::controls
