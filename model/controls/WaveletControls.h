#pragma once
// Typed references to the controls of the "Wavelet" page.
#include "model/form/Form.h"

namespace orbelune::controls {

struct WaveletControls {
    explicit WaveletControls(form::Form& f);  // creates the controls in the form

    form::ImageView& Process_Image;
    form::RadioGroup& ConvolveMethod;
    form::Control& SaveBMP2Button;
    form::Control& Continuebutton;
    form::Control& StackSliceLabel;
    form::MenuItem& ZoomWaveletbutton;
    form::MenuItem& RGBAlignButton;
    form::MenuItem& Showcomparingpanel;
    form::MenuItem& Denoiselayer1;
    form::MenuItem& Gammaspeedbutton;
    form::MenuItem& Histogramspeedbutton;
    form::MenuItem& RGBbalancespeedbutton;
    form::MenuItem& Waveletfilterspeedbutton;
    form::MenuItem& CreateMask;
    form::MenuItem& LRGBMixing;
};

}  // namespace orbelune::controls
