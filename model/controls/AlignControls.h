/*
 * Gives other code direct, typed access to the alignment controls, without a lookup by name. The
 * constructor creates them in the form and binds the references once; they cannot be pointed
 * elsewhere later, and the form must outlive their use.
 */
#pragma once
// Typed references to the controls of the "Align" page.
#include "model/form/Form.h"

namespace orbelune::controls {

// Declaration order is also creation order, whatever order the constructor's list has, so moving a
// member moves its control within the form.
struct AlignControls {
    explicit AlignControls(form::Form& f);  // creates the controls in the form

    form::RadioGroup& FFT_Group;
    form::ImageView& FFT_Image;
    form::SpinEdit& FFTFilterspin;
    form::Control& RecalcFFTbutton;
    form::CheckBox& Blurbox;
    form::SpinEdit& Bias;
    form::CheckBox& Contour;
    form::CheckBox& ShowFFTBox;
    form::ComboBox& QualityMethodCombo;
    form::Control& Currentquality;
    form::Control& Showgraph_QualityBox;
    form::Control& FFTLABELs;
    form::SpinEdit& CentralHVS;
    form::SpinEdit& RxSpinEdit5;
    form::CheckBox& Ninox;
    form::SpinEdit& FOMspin;
    form::SpinEdit& Pix1;
    form::SpinEdit& Pix2;
    form::SpinEdit& Pix3;
    form::Chart& AlignPage_chart;
    form::CheckBox& GravityCentre;
    // Starts disabled, together with LumThreshLabel.
    form::SpinEdit& GravityLo;
    form::Control& LumThreshLabel;
    form::SpinEdit& TrackDetect;
    form::CheckBox& Manualalignbox;
    form::CheckBox& DropFrameChecking;
    form::Control& AlignButton;
    form::Control& QualityMethodlabel;
    form::Control& Lowerqualitylabel;
    form::Control& RectShape2;
    form::ImageView& Zoom_Image;
    form::RadioGroup& Indirect_Alignmethod;
    // Hidden; it has a fourth, empty item that Indirect_Alignmethod lacks.
    form::RadioGroup& Alignmethod;
    form::CheckBox& Multi;
    form::CheckBox& UserSetAPbox;
    form::SpinEdit& Zeropadding;
    form::CheckBox& ManualFFT;
    form::Control& ScanFramesbutton;
    form::MenuItem& PreFilter_Alignpagebutton;
    form::Control& CreateButton;
};

}  // namespace orbelune::controls
