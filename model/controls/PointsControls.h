#pragma once
// Typed references to the controls of the alignment-point panel: the points table, the
// grid settings, the editing buttons, the shows of zones and sections and the points files.
#include "model/form/Form.h"

namespace orbelune::controls {

struct PointsControls {
    explicit PointsControls(form::Form& f);  // creates the controls in the form

    form::StringGrid& Alignmentpoints_Sgrid;   // "X", "Y", "FFT", "ZP"; row i is point i
    form::Control& Noofalignpoints_Label;
    form::SpinEdit& Matrix_Xvalue;
    form::SpinEdit& Matrix_Yvalue;
    form::RadioGroup& OtherMatrixFFT;
    form::Control& CreateMatrixButton;
    form::CheckBox& ActivateUAbox;
    form::Control& SpTBXButton6;               // "Set_Master  Alignpoint"
    form::Control& SpTBXButton4;               // "Reset Alignpoints "
    form::Control& SpTBXButton5;               // "Reset All to AlignPt1"
    form::Control& SpTBXItem8;                 // "Clear "
    form::Control& DeletePointButton;
    form::CheckBox& Alignmentzones;            // "Show Alignmentzones"
    form::Control& SavePoints;
    form::Control& Loadpoints;
    form::FileDialog& SavePointsDialog;
    form::FileDialog& LoadPointDialog;
    // The estimator (its style and smallest distance are settings: EstimateStyle, MaxDist).
    form::SpinEdit& APThreshold;
    form::Control& Detectionlabel;
    form::SpinEdit& Detectionlimit;            // the level of "Method2"
    form::SpinEdit& APradius;
    form::CheckBox& Zeropadded;                // "Variable sized Alignbox"
    form::Control& NewestimateAlignpoints;     // "Estimate Alignpoints"
};

}  // namespace orbelune::controls
