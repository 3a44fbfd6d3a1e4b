#pragma once
// Typed references to the controls of the "Final" page.
#include "model/form/Form.h"

namespace orbelune::controls {

struct FinalControls {
    explicit FinalControls(form::Form& f);  // creates the controls in the form

    form::ImageView& Rotate_Image;
    form::CheckBox& FinalViewFull;
    form::CheckBox& AdvancedHLS;
    // Rotation: the angle in degrees, the list of steps of 15, the dial in tenths of a degree.
    form::SpinEdit& RxSpinEdit4;
    form::ComboBox& ComboBox2;
    form::TrackBar& JvDialButton1;
    form::Control& degx10label;
    form::CheckBox& FlipX;
    form::CheckBox& FlipY;
    // Hue, saturation and lightness offsets with their captions.
    form::TrackBar& HueSlider;
    form::TrackBar& SaturationSlider;
    form::TrackBar& Lightnessslider;
    form::Control& Huelabel;
    form::Control& Saturationlabel;
    form::Control& Lightnesslabel;
    form::ImageView& HueHistoImage;
    // The per-hue curves of the "Advanced HSL" panel: the hue spectrum, the three graphs
    // (360 x 100) and the reset.
    form::ImageView& Hueview;
    form::ImageView& Huegraph;
    form::ImageView& Saturationgraph;
    form::ImageView& Lightnessgraph;
    form::Control& resethslbutton;
    // Saving and copying the final image, the pick of the rotation centre and the read-out
    // of the pointer over the final view.
    form::Control& savefinalbutton;
    form::Control& clipboardbutton;
    form::Control& RxSpeedButton1;
    form::Control& Croppedarea;
};

}  // namespace orbelune::controls
