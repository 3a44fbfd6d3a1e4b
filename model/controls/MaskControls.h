#pragma once
// Typed references to the controls of the mask panel: the histogram of the mask source, the
// clip levels, what the view shows, and the mask pictures loaded and saved.
#include "model/form/Form.h"

namespace orbelune::controls {

struct MaskControls {
    explicit MaskControls(form::Form& f);  // creates the controls in the form

    form::Control& CreateHisto;       // "Initialize"
    form::Control& Masking;           // "Show Mask"
    form::Chart& Chart3;              // Series13: 256 bars of the mask source
    form::RangeSlider& ClipSlider;    // mirrors LoClip and HiClip
    form::CheckBox& LogMaskGraph;
    form::RadioGroup& MaskMethod;     // "Show": the mask, or the masked render
    form::Control& SpTBXButton22;     // "Toggle"
    form::MenuItem& MaskUsed;         // "Use Mask"
    form::CheckBox& ShowMask;         // "Active": the mask is painted over the view
    form::Control& SpTBXItem2;        // "Reset"
    form::Control& LoadMask;
    form::MenuItem& UseLoadedMask;    // "Use Loaded": the plane holds the loaded picture
    form::Control& SaveMask;
    form::ImageView& Mask_Image;      // the loaded or last saved mask picture
};

}  // namespace orbelune::controls
