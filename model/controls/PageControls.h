/*
 * Gives other code typed access to the sheets and panels without a lookup by name. The constructor
 * creates the controls in the form it is given and binds a reference member to each, so
 * constructing the struct changes that form.
 */
#pragma once
// Typed references to the controls of the sheets and dockable panels of the page gate.
#include "model/form/Form.h"

namespace orbelune::controls {

// Reference members cannot be rebound, so the struct has no assignment, and a copy refers to the
// same controls. Members are initialised in the order declared here, which is also the order the
// controls are created in.
struct PageControls {
    explicit PageControls(form::Form& f);  // creates the controls in the form

    form::Control& TabSheet1;
    form::Control& TabSheet2;
    form::Control& TabSheet3;
    form::Control& TabSheet4;
    form::Control& TabSheet5;
    form::Control& TabSheet6;
    // Lists the six sheets by control name, with the first one selected at start.
    form::TabControl& PageControl1;
    form::Control& Aligned_Panel;
    form::Control& FFTSPectrum_Panel;
    form::Control& Registergraph_Panel;
    form::Control& MultiAlign_Panel;
    form::Control& Filter_Panel;
    form::Control& Optimizer_Panel;
    form::Control& Movements_panel;
    form::Control& Alignmentpoints_Panel;
    form::Control& StackList_Panel;
    form::Control& Stackgraphs_Panel;
    form::Control& SigmaEvent_Panel;
    form::Control& RGBAlign_Panel;
    form::Control& Compare_Panel;
    form::Control& Layer1Filterpanel;
    form::Control& Zoom_Panel;
    form::Control& Gamma_Panel;
    form::Control& Histogram_Panel;
    form::Control& HistoRGB_Panel;
    form::Control& WaveletFilter_Panel;
    form::Control& WaveletSection_panel;
    form::Control& SpecialHisto_panel;
    form::Control& Linegraphpanel;
    form::Control& Create_Mask_Panel;
    form::Control& StackSlicePanel;
    form::Control& LRGBMix_panel;
    form::Control& HLS_Panel;
    form::Control& ActiveOptions_Panel;
};

}  // namespace orbelune::controls
