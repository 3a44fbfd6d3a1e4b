#pragma once
// Typed references to the controls of the image-info panel and the save options.
#include "model/form/Form.h"

namespace orbelune::controls {

struct ImageInfoControls {
    explicit ImageInfoControls(form::Form& f);  // creates the controls in the form

    form::CheckBox& Savesubcontrol;
    form::Edit& Subdirname;
    form::CheckBox& StampImage;
    form::CheckBox& ActiveImageinfo;
    form::CheckBox& ShowWaveletscheme;
    form::CheckBox& Showstacksize;
    form::CheckBox& Showwaveletvalues;
    form::CheckBox& Showcontrastbrightness;
    form::CheckBox& Showgamma;
    form::CheckBox& ShowMaskInfo;
    form::Memo& Memo3;
    form::Control& VersionLabel;
    // The mask settings the result name reads.
    form::RadioGroup& Mask_mode;
    form::SpinEdit& LoClip;
    form::SpinEdit& HiClip;
    form::SpinEdit& FeatherClip;
    // "Imageinfo": opens and closes ImageInfo_Panel.
    form::Control& ImageInfoMenu;
};

}  // namespace orbelune::controls
