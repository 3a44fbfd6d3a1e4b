#pragma once
// Typed references to the controls of the "Batch processing" panel and of the wavelet
// scheme and filter files.
#include <utility>
#include <vector>

#include "model/form/Form.h"

namespace orbelune::controls {

struct BatchControls {
    explicit BatchControls(form::Form& f);  // creates the controls in the form

    // The panel, its toolbar item and its buttons.
    form::Control& BatchPanel;
    form::MenuItem& BatchButton;
    form::MenuItem& batchrun;
    form::Control& SpTBXButton3;    // "Copy ->"
    form::Control& SpTBXButton19;   // "Clear"
    form::Control& SpTBXButton20;   // "Clear batch"
    form::Control& SpTBXButton21;   // "Save"
    form::Control& SpTBXButton23;   // "Load"
    form::FileDialog& BatchSave;
    form::FileDialog& BatchLoad;
    // The group "Commands": each appends its word to the script.
    form::Control& BatchSelectButton;
    form::Control& BatchPauseButton;
    form::Control& BatchLoadoapButton;
    form::Control& BatchAlignButton;
    form::Control& BatchLimitButton;
    form::Control& BatchCreaterefButton;
    form::Control& BatchSaveprojectButton;
    form::Control& BatchOptimizeStackButton;
    form::Control& BatchOptimizeButton;
    form::Control& BatchStackButton;
    form::Control& BatchSavestackButton;
    form::Control& BatchLoadwvsButton;
    form::Control& BatchSavewaveletButton;
    form::Control& BatchRealignButton;
    // Wavelet scheme files and the filter file.
    form::Control& SaveSchembutton;
    form::Control& Loadschemebutton;
    form::Control& SaveFilter;
    form::Control& Loadfilter;
    form::FileDialog& SaveDialog5;
    form::FileDialog& OpenDialog3;

    // The command buttons with the line each appends.
    std::vector<std::pair<form::Control*, const char*>> CommandButtons() const;
};

}  // namespace orbelune::controls
