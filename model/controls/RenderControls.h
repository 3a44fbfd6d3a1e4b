#pragma once
// Typed references to the controls of the render panels of the "Wavelet" page: contrast and
// brightness, the gamma panel, the histogram and stretch, colour balance, RGB alignment and
// the colour mixer.
#include "model/form/Form.h"

namespace orbelune::controls {

struct RenderControls {
    explicit RenderControls(form::Form& f);  // creates the controls in the form

    form::SpinEdit& Contrastlevel;
    form::SpinEdit& Brightnesslevel;
    form::Control& SpTBXItem15;
    form::ImageView& GammaSplineGraph;
    form::CheckBox& Linearspline;
    form::Control& Gammainstruction;
    form::CheckBox& GammaMasked;
    form::Control& SpTBXItem18;
    form::Control& SpTBXItem19;
    form::Control& SpTBXItem20;
    form::FileDialog& GammaSave;
    form::FileDialog& GammaLoad;
    form::Chart& Chart4;
    form::RangeSlider& mkRangeSlider1;
    form::Control& Loline;
    form::Control& Hiline;
    form::SpinEdit& LovalSpin;
    form::SpinEdit& Hivalspin;
    form::Control& stretchbutton;
    form::Control& Button1;
    form::Control& SpTBXItem14;
    form::SpinEdit& HistoSmoother;
    form::CheckBox& Showpeak;
    form::CheckBox& Log;
    form::Chart& Chart1;
    form::CheckBox& Autobalance;
    form::Control& Autobalancebutton;
    form::Control& resethisto1button;
    form::CheckBox& Redshow;
    form::CheckBox& Greenshow;
    form::CheckBox& Blueshow;
    form::Control& RGBshifter;
    form::CheckBox& SHOW_RGBALIGN_AREA;
    form::Control& upl;
    form::Control& dnl;
    form::Control& ltl;
    form::Control& rtl;
    form::Control& upr;
    form::Control& dnr;
    form::Control& ltr;
    form::Control& rtr;
    form::Control& SpTBXItem17;
    form::CheckBox& CreateBW;
    form::Control& SpTBXItem7;
    form::Control& Luminanceformula;
    form::SpinEdit& RxSpinEdit1;
    form::SpinEdit& RxSpinEdit2;
    form::SpinEdit& RxSpinEdit3;
    form::Control& SpTBXItem22;
    form::Control& ResetButton;
    form::Control& SpTBXItem4;
};

}  // namespace orbelune::controls
