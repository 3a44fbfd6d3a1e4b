#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createMainControls(Form& f) {
    auto& tabs = f.Add<TabControl>("Tab_pages", "TJvgTabControl");
    tabs.SetItems({"Align", "Optimize", "Stack", "Wavelet", "Final", "About"});
    tabs.SetItemIndex(0);

    auto& sounds = f.Add<CheckBox>("ProjectSounds", "TSpTBXCheckBox");
    sounds.SetCaption("Play sounds");

    f.Add<Memo>("BatchMemo", "TTntMemo");
    f.Add<Memo>("Batchprocess", "TTntMemo");
}

}  // namespace orbelune::controls
