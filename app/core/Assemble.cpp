#include "app/core/Assemble.h"

#include "app/core/AlignPanels.h"
#include "app/core/MainForm.h"
#include "app/core/RegistryFiles.h"
#include "app/core/Shutdown.h"
#include "app/core/StageGate.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/Stacking.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"

#include <cstdlib>

namespace orbelune {

namespace {

// The change event of a control of any value kind.
form::Event* changeEvent(form::Component* c) {
    if (auto* x = dynamic_cast<form::CheckBox*>(c)) return &x->OnClick;
    if (auto* x = dynamic_cast<form::MenuItem*>(c)) return &x->OnClick;
    if (auto* x = dynamic_cast<form::SpinEdit*>(c)) return &x->OnChange;
    if (auto* x = dynamic_cast<form::TrackBar*>(c)) return &x->OnChange;
    if (auto* x = dynamic_cast<form::Edit*>(c)) return &x->OnChange;
    if (auto* x = dynamic_cast<form::ItemsControl*>(c)) return &x->OnChange;
    return nullptr;
}

// The write-only "Settings" values: each written when its control changes.
void connectSettingsWriters(Workspace& ws) {
    struct Writer {
        const char* control;
        const char* key;
        bool boolean;
    };
    for (const Writer w : {Writer{"SearchArea", "SearchArea", false}, Writer{"Autoprocessbox", "Autoprocess", true},

                           Writer{"QualityFilter", "QualityFilter", false},
                           Writer{"Misalignwarning", "Misalignwarning", true}}) {
        form::Component* c = ws.form.Find(w.control);
        form::Event* e = changeEvent(c);
        if (!e) continue;
        e->connect([&ws, c, w] {
            const std::string v = c->GetProperty(w.boolean ? "Checked" : "Value").value_or("0");
            if (w.boolean) {
                ws.SettingsRegistry->WriteBool(SettingsSection, w.key, v == "True");
            } else {
                ws.SettingsRegistry->WriteInteger(SettingsSection, w.key,
                                                  static_cast<int>(Round(std::strtod(v.c_str(), nullptr))));
            }
        });
    }
}

}  // namespace

void AssembleWorkspace(Workspace& ws) {
    auto& f = ws.form;
    ws.ui.main.semipaneltimer.OnTimer.connect([&ws] { semipaneltimerTimer(ws); });
    ws.ui.main.ActiveOptions.OnClickCheck.connect([&ws] { ActiveOptionsClick(ws); });
    ws.ui.main.PauseButton.OnClick.connect([&ws] { PauseButtonClick(ws); });
    connectSettingsWriters(ws);
    ConnectOpeningHandlers(ws);
    ConnectBrowserHandlers(ws);
    InstallStageGate(ws);
    ConnectReferenceHandlers(ws);
    ConnectQualityHandlers(ws);
    ConnectAlignHandlers(ws);
    ConnectLimitHandlers(ws);
    ConnectStackingHandlers(ws);
    ConnectAlignPanelHandlers(ws);
}

void AssembleMainForm(MainForm& mf) {
    mf.ws.ui.main.CancelButton.OnClick.connect([&mf] { CancelButtonClick(mf); });
    mf.ws.RunEndedHook = [&mf] { RunEnded(mf); };
    // The recent-files list lives beside the program's other files.
    mf.ops.LoadRecentFiles = [&mf] {
        mf.ws.browse.MRUIniFile = mf.ws.AppDir / "MRU.ini";
        LoadMRUlist(mf.ws);
    };
}

}  // namespace orbelune
