/*
 * Groups typed references to the controls of the wavelet page: its picture and buttons, the filter
 * grid and gaussian, the layer settings, the denoise and dering panel and the channel boxes. Code
 * that works with the page reads settings and changes controls through these members, and the
 * struct keeps no copy of a value.
 */
#pragma once
// Typed references to the controls of the "Wavelet" page.
#include "model/form/Form.h"

namespace orbelune::controls {

// As the members are references, the form must outlive this struct, and it can be copied but not
// assigned to. A copy refers to the same controls.
struct WaveletControls {
    // A reference member has to be bound in the constructor's initialiser list; it can't be filled
    // in afterwards.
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
    // The wavelet filter panel: the 5 x 5 grid (Filter22 is a stored control) and the gaussian.
    form::SpinEdit& Filter00;
    // The two digits are the place in the grid, each from 0 to 4. The centre, 22, is not among
    // these members, so a loop over the 25 coefficients has to fetch that one separately.
    form::SpinEdit& Filter01;
    form::SpinEdit& Filter02;
    form::SpinEdit& Filter03;
    form::SpinEdit& Filter04;
    form::SpinEdit& Filter10;
    form::SpinEdit& Filter11;
    form::SpinEdit& Filter12;
    form::SpinEdit& Filter13;
    form::SpinEdit& Filter14;
    form::SpinEdit& Filter20;
    form::SpinEdit& Filter21;
    form::SpinEdit& Filter23;
    form::SpinEdit& Filter24;
    form::SpinEdit& Filter30;
    form::SpinEdit& Filter31;
    form::SpinEdit& Filter32;
    form::SpinEdit& Filter33;
    form::SpinEdit& Filter34;
    form::SpinEdit& Filter40;
    form::SpinEdit& Filter41;
    form::SpinEdit& Filter42;
    form::SpinEdit& Filter43;
    form::SpinEdit& Filter44;
    form::Control& Setwaveletbutton;
    form::Control& ResetWaveletbutton;
    form::Control& CentreWavelet;
    form::SpinEdit& Gauss;
    form::SpinEdit& Gaussstart;
    form::SpinEdit& Gaussstep;
    form::Control& Setfilterlayers;
    form::Control& Gaussian;
    form::Control& CentreGaussian;
    // The wavelet settings panel.
    form::RadioGroup& Waveletscheme;
    form::SpinEdit& Gausslayer1;
    form::SpinEdit& Gausslayer2;
    form::SpinEdit& Gausslayer3;
    form::SpinEdit& Gausslayer4;
    form::SpinEdit& Gausslayer5;
    form::SpinEdit& Gausslayer6;
    form::Control& Layer1button;
    form::Control& Layer2button;
    form::Control& Layer3button;
    form::Control& Layer4button;
    // This name and the next begin with a small letter, unlike Layer1button to Layer4button, and
    // C++ tells the two spellings apart.
    form::Control& layer5button;
    form::Control& layer6button;
    form::Control& DoAll;
    // The "Layer 1 Denoise" panel: denoising and deringing.
    form::CheckBox& Denoisethreshold;
    form::TrackBar& NoiseTrackbar;
    form::SpinEdit& RxSpinEdit6;
    form::CheckBox& Softthresh;
    form::SpinEdit& Layer1LOFilter;
    form::SpinEdit& Layer1HIfilter;
    form::CheckBox& DeringingThreshold;
    form::CheckBox& Dark_side;
    form::TrackBar& Waveletthresh;
    form::CheckBox& Bright_side;
    form::TrackBar& WaveletthreshBright;
    // The channels that enter the luminance and the picture.
    form::CheckBox& Showred;
    form::CheckBox& Showgreen;
    form::CheckBox& Showblue;
};

}  // namespace orbelune::controls
