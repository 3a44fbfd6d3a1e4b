#include "registration/StackOptions.h"

#include <algorithm>
#include <string>

#include "model/Messages.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "model/form/ControlAccess.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

// Items of ActiveOptions.
constexpr int aoFiltering = 5, aoResample = 6, aoRegion = 7;

constexpr const char* FilterSpinNames[9] = {"Stackfilter11", "Stackfilter12", "Stackfilter13",
                                            "Stackfilter21", "Stackfilter22", "Stackfilter23",
                                            "Stackfilter31", "Stackfilter32", "Stackfilter33"};

void setActiveOption(Workspace& ws, int item, bool on) {
    if (auto* list = &ws.ui.main.ActiveOptions)
        list->SetChecked(static_cast<size_t>(item), on);
}

void setActiveOptionText(Workspace& ws, int item, const std::string& text) {
    auto* list = &ws.ui.main.ActiveOptions;
    if (item < 0) return;
    list->SetItem(static_cast<size_t>(item), text);
    list->Changed();
}

void setMenuChecked(Workspace& ws, const char* name, bool on) {
    if (auto* item = ws.form.TryGet<form::MenuItem>(name)) item->SetChecked(on);
}

void uncheckAndDisableFast(Workspace& ws) {
    ws.ui.stack.FastStack.SetChecked(false);
    ws.ui.stack.FastStack.SetEnabled(false);
}

void assembleKernel(Workspace& ws) {
    ReadStackFilterKernel(ws);
    ws.stack.FilterKernel = AssembleFilterKernel(ws.stack.StackFilterCells);
}

float clampedFactor(double v) { return static_cast<float>(std::clamp(v, 1.0, 4.0)); }

}  // namespace

bool SourceDeeperThan8Bits(const Workspace& ws) {
    const SourceState& s = ws.src;
    if (s.SourceIsFIT || s.SourceIsTIF || s.SourceIsSER || s.SourceIsRAW) return true;
    if (s.SourceKind == skFITS || s.SourceKind == skTIFF || s.SourceKind == skSER || s.SourceKind == skRAW) return true;
    if ((s.SourceIsPNG || s.SourceKind == skPNG) && s.Frame16Bit) return true;
    if (s.SourceKind == skVideo && (s.Frame16Bit || ws.stack.SourceDetails.IsHiAVI)) return true;
    return false;
}

void ResampleDrizzlegroupClick(Workspace& ws) {
    auto& group = ws.ui.stack.ResampleDrizzlegroup;
    const int item = group.ItemIndex();
    setMenuChecked(ws, "DrizzleResampleActive", item != 0);
    setActiveOption(ws, aoResample, item != 0);

    if (item == 0) {
        ws.ui.stack.Resampled.SetChecked(false);
        ws.ui.stack.Drizzling.SetChecked(false);
        ws.ui.stack.FastStack.SetEnabled(true);
    } else if (item == 2) {
        ws.ui.stack.Drizzling.SetChecked(true);
        setActiveOptionText(ws, aoResample, "Drizzle");
        ws.ui.stack.ResampleSpin.SetValue(2.0);
        ResampleSpinChange(ws);   // also when the spin already showed 2.0
        uncheckAndDisableFast(ws);
        ws.ui.stack.RestartAlign.SetVisible(true);
        ws.ui.stack.Drizzle2.SetChecked(ws.ui.stack.Drizzling.Checked());
        ws.ui.stack.Resampled.SetChecked(false);
    } else if (item == 1) {
        if (SourceDeeperThan8Bits(ws)) {
            CALLMessagedlg(ws, ResampleRefusedCaption, ResampleRefusedText, mbOK);
            group.SetItemIndex(0);
        } else {
            ws.ui.stack.Resampled.SetChecked(true);
            uncheckAndDisableFast(ws);
            ResampledClick(ws);
        }
        setActiveOptionText(ws, aoResample, "Resample");
    }
}

void ResampledClick(Workspace& ws) {
    const bool on = ws.ui.stack.Resampled.Checked();
    for (const char* name : {"ResampleMethod", "Resamplemethodlabel", "Resamplefactorlabel"})
        ctl::setVisible(ws, name, on);
    if (on) ws.ui.stack.Drizzling.SetChecked(false);
    ws.ui.stack.Drizzle2.SetChecked(ws.ui.stack.Drizzling.Checked());
    if (on) {
        ws.ui.stack.RestartAlign.SetVisible(false);
        ws.ui.stack.Expandstack.SetChecked(false);
    } else {
        ws.ui.stack.RestartAlign.SetVisible(true);
    }
    ws.ui.stack.ResampleSpin.SetVisible(on);
    ws.stack.ResampleFactor = clampedFactor(ws.ui.stack.ResampleSpin.Value());
}

void ResampleSpinChange(Workspace& ws) {
    const double v = ws.ui.stack.ResampleSpin.Value();
    ws.stack.ResampleFactor = clampedFactor(v);
    if (auto* drizzle = &ws.ui.stack.Drizzlefact) drizzle->SetValue(v);
}

void DrizzlingClick(Workspace& ws) {
    const bool on = ws.ui.stack.Drizzling.Checked();
    ws.ui.stack.Drizzle2.SetChecked(on);
    if (on) ws.ui.stack.Resampled.SetChecked(false);
}

void Drizzle2Click(Workspace& ws) {
    const bool on = ws.ui.stack.Drizzle2.Checked();
    ws.ui.stack.Drizzling.SetChecked(on);
    setActiveOptionText(ws, aoResample, "Drizzle");
    if (on) ws.ui.stack.Resampled.SetChecked(false);
    const bool drizzling = ws.ui.stack.Drizzling.Checked();
    setActiveOption(ws, aoResample, drizzling);
    setMenuChecked(ws, "DrizzleActive", drizzling);
}

void FastStackClick(Workspace&) {}

void ColourstackClick(Workspace& ws) {
    const bool on = ws.ui.source.Colourstack.Checked();
    if (ws.SettingsRegistry) ws.SettingsRegistry->WriteBool("Settings", "usecolour", on);
    ws.ui.source.Colourprocess2.SetEnabled(false);
    ws.ui.source.Colourprocess2.SetChecked(on);
    ws.ui.source.LRGB.SetEnabled(on);
    ws.ui.source.LRGB2.SetEnabled(on);
    if (!on) ws.ui.source.LRGB.SetChecked(false);
    ws.ui.source.Colourprocess2.SetEnabled(true);
    ws.ui.settings.RedSlider.SetEnabled(on);
    ws.ui.settings.blueslider.SetEnabled(on);
}

void ActiveSigmastackClick(Workspace& ws) {
    if (auto* item = &ws.ui.stack.ActiveSigmastack) item->SetChecked(!item->Checked());
}

void CutSigmahidownClick(Workspace& ws) {
    for (const char* name : {"sigmahi", "Sigmalo", "RejectMax"}) ctl::setChecked(ws, name, false);
}

void OptimalDerotateClick(Workspace& ws) { ws.ui.stack.Morph.SetEnabled(!ws.ui.stack.OptimalDerotate.Checked()); }

void MorphClick(Workspace& ws) { ws.ui.stack.OptimalDerotate.SetEnabled(!ws.ui.stack.Morph.Checked()); }

void SetRegionofinterestButtonClick(Workspace& ws) {
    auto* item = &ws.ui.stack.SetRegionofInterestButton;
    if (!item) return;
    item->SetChecked(!item->Checked());
    ChangePreviewSlider(ws);
    setActiveOption(ws, aoRegion, item->Checked());
    if (item->Checked()) {
        ws.browse.ROISelecting = true;
        ShowInfoPanel(ws, 1, "Set Region of interest. Draw Rectangle", 10);
    }
}

void StackfiltermethodChange(Workspace& ws) {
    const int item = ws.ui.stack.Stackfiltermethod.ItemIndex();
    if (item >= 0 && item < static_cast<int>(StackFilterPresets.size()))
        for (size_t i = 0; i < 9; ++i)
            if (auto* spin = ws.form.TryGet<form::SpinEdit>(FilterSpinNames[i]))
                spin->SetValue(StackFilterPresets[static_cast<size_t>(item)][i + 1]);
    assembleKernel(ws);
}

void StackfiltersetClick(Workspace& ws) {
    if (auto* item = &ws.ui.stack.Stackfilterset) {
        item->SetChecked(!item->Checked());
        setActiveOption(ws, aoFiltering, item->Checked());
    }
    assembleKernel(ws);
}

void SpTBXItem23Click(Workspace& ws) { assembleKernel(ws); }

void SpTBXItem9Click(Workspace& ws) {
    for (const char* name : FilterSpinNames)
        if (auto* spin = ws.form.TryGet<form::SpinEdit>(name)) spin->SetValue(1);
    assembleKernel(ws);
}

void ConnectStackOptionHandlers(Workspace& ws) {
    Workspace* w = &ws;
    form::Form& f = ws.form;
    const auto onCheck = [&f, w](const char* name, void (*handler)(Workspace&)) {
        if (auto* c = f.TryGet<form::CheckBox>(name)) c->OnClick.connect([w, handler] { handler(*w); });
    };
    const auto onMenu = [&f, w](const char* name, void (*handler)(Workspace&)) {
        if (auto* m = f.TryGet<form::MenuItem>(name)) m->OnClick.connect([w, handler] { handler(*w); });
    };
    const auto onButton = [&f, w](const char* name, void (*handler)(Workspace&)) {
        if (auto* c = f.TryGet<form::Control>(name)) c->OnClick.connect([w, handler] { handler(*w); });
    };
    ws.ui.stack.ResampleDrizzlegroup.OnClick.connect([w] { ResampleDrizzlegroupClick(*w); });
    ws.ui.stack.ResampleSpin.OnChange.connect([w] { ResampleSpinChange(*w); });
    ws.ui.stack.Stackfiltermethod.OnChange.connect([w] { StackfiltermethodChange(*w); });
    onCheck("Resampled", ResampledClick);
    onCheck("Drizzling", DrizzlingClick);
    onCheck("Drizzle2", Drizzle2Click);
    onCheck("FastStack", FastStackClick);
    onCheck("Colourstack", ColourstackClick);
    onCheck("CutSigmahidown", CutSigmahidownClick);
    onCheck("OptimalDerotate", OptimalDerotateClick);
    for (const char* name : {"Morph", "SwapRedBlue", "CamWhitebalance"}) onCheck(name, MorphClick);
    onMenu("ActiveSigmastack", ActiveSigmastackClick);
    onMenu("SetRegionofInterestButton", SetRegionofinterestButtonClick);
    onMenu("Stackfilterset", StackfiltersetClick);
    onButton("SpTBXItem23", SpTBXItem23Click);
    onButton("SpTBXItem9", SpTBXItem9Click);
}

}  // namespace orbelune
