/*
 * Builds the batch panel with its buttons, and the buttons and dialogs for the batch, scheme and
 * filter files. The constructor creates the controls in the form and keeps references to them.
 * CommandButtons then pairs each command button with its script text, so a caller can connect them
 * all in one loop. The captions play no part in the script.
 */
#include "model/controls/BatchControls.h"

#include <string>

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// File dialog filters hold a description and a pattern, parted by a bar. Only BatchSave uses this
// one: BatchLoad spells out its own text, so a new extension has to be changed in both places.
constexpr const char* BatchFilter = "Orbelune 5 batchfile |*.o5b";
// Shared by SaveDialog5 and OpenDialog3, so saving and loading offer the same files.
constexpr const char* FilterFileFilter = "Orbelune Filter|*.olf";

// Fixes the control class, so the list below needs only a name and a caption.
Control& button(Form& f, const std::string& name, const std::string& caption) {
    return control(f, name, "TSpTBXButton", caption);
}

}  // namespace

// The last argument of fileDialog is true for the two save dialogs and false for the two load
// dialogs. The panel itself starts hidden.
BatchControls::BatchControls(Form& f)
    : BatchPanel(control(f, "BatchPanel", "TSpTBXDockablePanel", "Batch processing", false)),
      BatchButton(menu(f, "BatchButton", "Batch")),
      batchrun(menu(f, "batchrun", "Run", "TSpTBXButton")),
      SpTBXButton3(button(f, "SpTBXButton3", "Copy ->")),
      SpTBXButton19(button(f, "SpTBXButton19", "Clear")),
      SpTBXButton20(button(f, "SpTBXButton20", "Clear batch")),
      SpTBXButton21(button(f, "SpTBXButton21", "Save")),
      SpTBXButton23(button(f, "SpTBXButton23", "Load")),
      BatchSave(fileDialog(f, "BatchSave", BatchFilter, "o5b", true)),
      BatchLoad(fileDialog(f, "BatchLoad", "Orbelune 5 batchfile | *.o5b", "o5b", false)),
      BatchSelectButton(button(f, "BatchSelectButton", "SELECT")),
      BatchPauseButton(button(f, "BatchPauseButton", "PAUSE")),
      BatchLoadoapButton(button(f, "BatchLoadoapButton", "LOADOAP")),
      BatchAlignButton(button(f, "BatchAlignButton", "ALIGN")),
      BatchLimitButton(button(f, "BatchLimitButton", "LIMIT")),
      BatchCreaterefButton(button(f, "BatchCreaterefButton", "CREATEREF")),
      BatchSaveprojectButton(button(f, "BatchSaveprojectButton", "SAVEPROJECT")),
      BatchOptimizeStackButton(button(f, "BatchOptimizeStackButton", "OPTIMIZE/STACK")),
      BatchOptimizeButton(button(f, "BatchOptimizeButton", "OPTIMIZE")),
      BatchStackButton(button(f, "BatchStackButton", "STACK")),
      BatchSavestackButton(button(f, "BatchSavestackButton", "SAVESTACK")),
      BatchLoadwvsButton(button(f, "BatchLoadwvsButton", "LOADWVS")),
      BatchSavewaveletButton(button(f, "BatchSavewaveletButton", "SAVEWAVELET")),
      BatchRealignButton(button(f, "BatchRealignButton", "REALIGN")),
      SaveSchembutton(button(f, "SaveSchembutton", "Save Scheme")),
      Loadschemebutton(button(f, "Loadschemebutton", "Load Scheme")),
      SaveFilter(button(f, "SaveFilter", "Save")),
      Loadfilter(button(f, "Loadfilter", "Load")),
      SaveDialog5(fileDialog(f, "SaveDialog5", FilterFileFilter, "olf", true)),
      OpenDialog3(fileDialog(f, "OpenDialog3", FilterFileFilter, "olf", false)) {
    BatchPanel.SetHeight(400);
}

// The method is const yet hands out pointers to changeable controls, because constness does not
// reach through reference members. The texts are literals and stay valid for the whole run.
std::vector<std::pair<Control*, const char*>> BatchControls::CommandButtons() const {
    // The text cannot be derived from the caption: the button "OPTIMIZE/STACK" gives
    // "OPTIMIZE_STACK". Some words end in a space, which keeps anything added after them apart, so
    // do not trim them. A new command button needs an entry here as well as in the constructor.
    return {{&BatchSelectButton, "SELECT "},      {&BatchPauseButton, "PAUSE "},
            {&BatchLoadoapButton, "LOADOAP "},    {&BatchAlignButton, "ALIGN"},
            {&BatchLimitButton, "LIMIT"},         {&BatchCreaterefButton, "CREATEREF"},
            {&BatchSaveprojectButton, "SAVEPROJECT"}, {&BatchOptimizeStackButton, "OPTIMIZE_STACK"},
            {&BatchOptimizeButton, "OPTIMIZE "},  {&BatchStackButton, "STACK"},
            {&BatchSavestackButton, "SAVESTACK "}, {&BatchLoadwvsButton, "LOADWVS "},
            {&BatchSavewaveletButton, "SAVEWAVELET "}, {&BatchRealignButton, "REALIGN"}};
}

}  // namespace orbelune::controls
