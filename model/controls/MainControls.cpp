#include "model/controls/MainControls.h"

#include <string>

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// The translucent notices over the page views, hidden at rest.
Control& notice(Form& f, const std::string& name) {
    auto& panel = control(f, name, "TpsvTransLabel", "", false);
    panel.SetHeight(24);
    panel.SetWidth(200);
    return panel;
}

}  // namespace

MainControls::MainControls(Form& f)
    : Tab_pages(tabs(f, "Tab_pages", "TJvgTabControl", {"Align", "Optimize", "Stack", "Wavelet", "Final", "About"}, 0)),
      ProjectSounds(check(f, "ProjectSounds", "Play sounds")),
      BatchMemo(memo(f, "BatchMemo", "TTntMemo")),
      Batchprocess(memo(f, "Batchprocess", "TTntMemo")),
      // The button bar.
      CancelButton(control(f, "CancelButton", "TSpTBXItem", "Cancel")),
      PauseButton(control(f, "PauseButton", "TSpTBXItem", "Pause")),
      // The notices and their one timer.
      IAsemipanel1(notice(f, "IAsemipanel1")),
      IASemipanel2(notice(f, "IASemipanel2")),
      IAsemipanel3(notice(f, "IAsemipanel3")),
      IAsemipanel4(notice(f, "IAsemipanel4")),
      IASemipanel5(notice(f, "IASemipanel5")),
      semipaneltimer(f.Add<Timer>("semipaneltimer", "TTimer")),
      // Language and update notice.
      Languagebox(namedCombo(f, "Languagebox", {}, "TSpTBXComboBox")),
      Autolanguage(check(f, "Autolanguage", "Automatic")),
      Checkupdates(check(f, "Checkupdates", "Check for OrbeLune update(internet)")),
      // The address of the remote version file is a setting; none is built in.
      VersionNo(control(f, "VersionNo", "TLabel", "", false)),
      // Sheets that hold the hidden panels and the side page controls.
      HiddenPanelsPage0(control(f, "HiddenPanelsPage0", "TSpTBXTabItem")),
      HiddenPanelsPage0a(control(f, "HiddenPanelsPage0a", "TSpTBXTabItem")),
      HiddenPanelsPage1(control(f, "HiddenPanelsPage1", "TSpTBXTabItem")),
      HiddenPanelsPage3(control(f, "HiddenPanelsPage3", "TSpTBXTabItem")),
      HiddenPanelsPage4(control(f, "HiddenPanelsPage4", "TSpTBXTabItem")),
      Page1TabsLeft(tabs(f, "Page1TabsLeft", "TSpTBXTabControl", {"0", "1"})),
      Page2TabsLeft(tabs(f, "Page2TabsLeft", "TSpTBXTabControl", {"0", "1"})),
      Page3TabsLeft(tabs(f, "Page3TabsLeft", "TSpTBXTabControl", {"0", "1"})),
      Page4Tabsright(tabs(f, "Page4Tabsright", "TSpTBXTabControl", {"0", "1"})),
      Clipboardfront(control(f, "Clipboardfront", "TSpTBXItem", "", false)),
      ActiveOptions(checkList(f, "ActiveOptions", {"Darkframe", "Flatfield", "Debayer", "Interlace", "Fit/TIF stretch",
                                                   "Filtering", "Resample", "Region.O.I."})),
      // The toolbar's "Project" menu: all four start disabled.
      ProjectLoad(disabled(control(f, "ProjectLoad", "TSpTBXItem", "Load Default"))),
      ProjectLoader(disabled(control(f, "ProjectLoader", "TSpTBXItem", "Load as"))),
      ProjectSave(disabled(control(f, "ProjectSave", "TSpTBXItem", "Save Default"))),
      ProjectSaver(disabled(control(f, "ProjectSaver", "TSpTBXItem", "Save as"))) {
    Tab_pages.TabColours.assign(6, 0);
    IAsemipanel3.SetLeft(10);
    IAsemipanel3.SetTop(10);
    semipaneltimer.Interval = 10000;
    semipaneltimer.TimerEnabled = false;
}

}  // namespace orbelune::controls
