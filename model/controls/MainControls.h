/*
 * Gives other code typed access to the window-wide controls. The constructor creates them in the
 * form and binds each reference once, in declaration order.
 */
#pragma once
// Typed references to the controls of the window, tabs, status bar, batch, message-box options.
#include "model/form/Form.h"

namespace orbelune::controls {

struct MainControls {
    explicit MainControls(form::Form& f);  // creates the controls in the form

    // Six tabs, starting on "Align". TabColours is filled with six entries, one for each tab, so a
    // new tab needs one more.
    form::TabControl& Tab_pages;
    form::CheckBox& ProjectSounds;
    form::Memo& BatchMemo;
    form::Memo& Batchprocess;
    form::Control& CancelButton;
    form::Control& PauseButton;
    form::Control& IAsemipanel1;
    form::Control& IASemipanel2;
    form::Control& IAsemipanel3;
    form::Control& IAsemipanel4;
    form::Control& IASemipanel5;
    // One timer serves all five notices; it starts switched off with an interval of 10000.
    form::Timer& semipaneltimer;
    form::ComboBox& Languagebox;
    form::CheckBox& Autolanguage;
    form::CheckBox& Checkupdates;
    form::Control& VersionNo;
    form::Control& HiddenPanelsPage0;
    form::Control& HiddenPanelsPage0a;
    form::Control& HiddenPanelsPage1;
    form::Control& HiddenPanelsPage3;
    form::Control& HiddenPanelsPage4;
    form::TabControl& Page1TabsLeft;
    form::TabControl& Page2TabsLeft;
    form::TabControl& Page3TabsLeft;
    form::TabControl& Page4Tabsright;
    form::Control& Clipboardfront;
    // Holds eight items; code that uses positions depends on their order.
    form::CheckListBox& ActiveOptions;
    form::Control& ProjectLoad;
    form::Control& ProjectLoader;
    form::Control& ProjectSave;
    form::Control& ProjectSaver;
};

}  // namespace orbelune::controls
