#include "model/controls/MainControls.h"
#include <utility>

#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createMainControls(Form& f) {
    auto& tabs = f.Add<TabControl>("Tab_pages", "TJvgTabControl");
    tabs.SetItems({"Align", "Optimize", "Stack", "Wavelet", "Final", "About"});
    tabs.TabColours.assign(6, 0);
    tabs.SetItemIndex(0);

    auto& sounds = f.Add<CheckBox>("ProjectSounds", "TSpTBXCheckBox");
    sounds.SetCaption("Play sounds");

    f.Add<Memo>("BatchMemo", "TTntMemo");
    f.Add<Memo>("Batchprocess", "TTntMemo");

    // The button bar.
    f.Add<Control>("CancelButton", "TSpTBXItem").SetCaption("Cancel");
    f.Add<Control>("PauseButton", "TSpTBXItem").SetCaption("Pause");

    // The translucent notices over the page views, hidden at rest, and their one timer.
    for (const char* name : {"IAsemipanel1", "IASemipanel2", "IAsemipanel3", "IAsemipanel4", "IASemipanel5"}) {
        auto& panel = f.Add<Control>(name, "TpsvTransLabel");
        panel.SetVisible(false);
        panel.SetHeight(24);
        panel.SetWidth(200);
    }
    f.control("IAsemipanel3").SetLeft(10);
    f.control("IAsemipanel3").SetTop(10);
    auto& timer = f.Add<Timer>("semipaneltimer", "TTimer");
    timer.Interval = 10000;
    timer.TimerEnabled = false;

    // Language and update notice.
    auto& language = f.Add<ComboBox>("Languagebox", "TSpTBXComboBox");
    language.SetText("Languagebox");
    f.Add<CheckBox>("Autolanguage", "TSpTBXCheckBox").SetCaption("Automatic");
    f.Add<CheckBox>("Checkupdates", "TSpTBXCheckBox").SetCaption("Check for OrbeLune update(internet)");
    // The address of the remote version file is a setting; none is built in.
    auto& version = f.Add<Control>("VersionNo", "TLabel");
    version.SetVisible(false);

    // Sheets that hold the hidden panels and the side page controls.
    for (const char* name : {"HiddenPanelsPage0", "HiddenPanelsPage0a", "HiddenPanelsPage1", "HiddenPanelsPage3",
                             "HiddenPanelsPage4"})
        f.Add<Control>(name, "TSpTBXTabItem");
    for (const char* name : {"Page1TabsLeft", "Page2TabsLeft", "Page3TabsLeft", "Page4Tabsright"}) {
        auto& pages = f.Add<TabControl>(name, "TSpTBXTabControl");
        pages.SetItems({"0", "1"});
    }

    f.Add<Control>("Clipboardfront", "TSpTBXItem").SetVisible(false);

    auto& active = f.Add<CheckListBox>("ActiveOptions", "TCheckListBox");
    active.SetItems({"Darkframe", "Flatfield", "Debayer", "Interlace", "Fit/TIF stretch", "Filtering", "Resample",
                     "Region.O.I."});

    // The toolbar's "Project" menu: all four start disabled.
    for (const auto& [name, caption] : {std::pair{"ProjectLoad", "Load Default"}, std::pair{"ProjectLoader", "Load as"},
                                        std::pair{"ProjectSave", "Save Default"}, std::pair{"ProjectSaver", "Save as"}}) {
        auto& item = f.Add<Control>(name, "TSpTBXItem");
        item.SetCaption(caption);
        item.SetEnabled(false);
    }
}


MainControls::MainControls(Form& f)
    : Tab_pages(f.Get<TabControl>("Tab_pages")),
      ProjectSounds(f.Get<CheckBox>("ProjectSounds")),
      BatchMemo(f.Get<Memo>("BatchMemo")),
      Batchprocess(f.Get<Memo>("Batchprocess")),
      CancelButton(f.Get<Control>("CancelButton")),
      PauseButton(f.Get<Control>("PauseButton")),
      IAsemipanel1(f.Get<Control>("IAsemipanel1")),
      IASemipanel2(f.Get<Control>("IASemipanel2")),
      IAsemipanel3(f.Get<Control>("IAsemipanel3")),
      IAsemipanel4(f.Get<Control>("IAsemipanel4")),
      IASemipanel5(f.Get<Control>("IASemipanel5")),
      semipaneltimer(f.Get<Timer>("semipaneltimer")),
      Languagebox(f.Get<ComboBox>("Languagebox")),
      Autolanguage(f.Get<CheckBox>("Autolanguage")),
      Checkupdates(f.Get<CheckBox>("Checkupdates")),
      VersionNo(f.Get<Control>("VersionNo")),
      HiddenPanelsPage0(f.Get<Control>("HiddenPanelsPage0")),
      HiddenPanelsPage0a(f.Get<Control>("HiddenPanelsPage0a")),
      HiddenPanelsPage1(f.Get<Control>("HiddenPanelsPage1")),
      HiddenPanelsPage3(f.Get<Control>("HiddenPanelsPage3")),
      HiddenPanelsPage4(f.Get<Control>("HiddenPanelsPage4")),
      Page1TabsLeft(f.Get<TabControl>("Page1TabsLeft")),
      Page2TabsLeft(f.Get<TabControl>("Page2TabsLeft")),
      Page3TabsLeft(f.Get<TabControl>("Page3TabsLeft")),
      Page4Tabsright(f.Get<TabControl>("Page4Tabsright")),
      Clipboardfront(f.Get<Control>("Clipboardfront")),
      ActiveOptions(f.Get<CheckListBox>("ActiveOptions")),
      ProjectLoad(f.Get<Control>("ProjectLoad")),
      ProjectLoader(f.Get<Control>("ProjectLoader")),
      ProjectSave(f.Get<Control>("ProjectSave")),
      ProjectSaver(f.Get<Control>("ProjectSaver")) {}

}  // namespace orbelune::controls
