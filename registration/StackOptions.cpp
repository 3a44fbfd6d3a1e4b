/*
 * Keeps the stacking options consistent with one another when the user clicks or changes them.
 * ConnectStackOptionHandlers binds the handlers to their controls; from then on each handler reads
 * its control, clears or disables options that cannot go with it, and updates the ActiveOptions
 * list where the option has an entry there. Two results go beyond the controls, into the stack
 * state: the resample factor and the assembled filter kernel.
 */
#include "registration/StackOptions.h"

#include <algorithm>
#include <string>

#include "model/Messages.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

// Items of ActiveOptions.
constexpr int aoFiltering = 5, aoResample = 6, aoRegion = 7;

void setActiveOption(Workspace& ws, int item, bool on) { ws.ui.main.ActiveOptions.SetChecked(static_cast<size_t>(item), on); }

void setActiveOptionText(Workspace& ws, int item, const std::string& text) {
    auto& list = ws.ui.main.ActiveOptions;
    list.SetItem(static_cast<size_t>(item), text);
    list.Changed();
}

// Clearing alone would let the user tick it again, so the box is disabled too. Choosing item 0 of
// the resample group enables it again but does not restore the tick.
void uncheckAndDisableFast(Workspace& ws) {
    ws.ui.stack.FastStack.SetChecked(false);
    ws.ui.stack.FastStack.SetEnabled(false);
}

void assembleKernel(Workspace& ws) {
    // The cells must be read first, since the kernel is put together from StackFilterCells and
    // would otherwise reflect earlier settings.
    ReadStackFilterKernel(ws);
    ws.stack.FilterKernel = AssembleFilterKernel(ws.stack.StackFilterCells);
}

// A value of 0.5 becomes 1 and 6 becomes 4, so a factor stored from here never shrinks the frame.
float clampedFactor(double v) { return static_cast<float>(std::clamp(v, 1.0, 4.0)); }

}  // namespace

bool SourceDeeperThan8Bits(const Workspace& ws) {
    const SourceState& s = ws.src;
    // These kinds count as deep whatever their real sample size, so an 8-bit SER is included; PNG
    // and video must show their depth through a flag. Either the source flag or SourceKind is
    // enough.
    if (s.SourceIsFIT || s.SourceIsTIF || s.SourceIsSER || s.SourceIsRAW) return true;
    if (s.SourceKind == skFITS || s.SourceKind == skTIFF || s.SourceKind == skSER || s.SourceKind == skRAW) return true;
    if ((s.SourceIsPNG || s.SourceKind == skPNG) && s.Frame16Bit) return true;
    if (s.SourceKind == skVideo && (s.Frame16Bit || ws.stack.SourceDetails.IsHiAVI)) return true;
    return false;
}

void ResampleDrizzlegroupClick(Workspace& ws) {
    auto& group = ws.ui.stack.ResampleDrizzlegroup;
    const int item = group.ItemIndex();
    // Item 0 is neither method, 1 is resampling and 2 is drizzling.
    ws.ui.stack.DrizzleResampleActive.SetChecked(item != 0);
    setActiveOption(ws, aoResample, item != 0);

    if (item == 0) {
        ws.ui.stack.Resampled.SetChecked(false);
        ws.ui.stack.Drizzling.SetChecked(false);
        ws.ui.stack.FastStack.SetEnabled(true);
    } else if (item == 2) {
        ws.ui.stack.Drizzling.SetChecked(true);
        setActiveOptionText(ws, aoResample, "Drizzle");
        // Through ResampleSpinChange this sets both ResampleFactor and the drizzle factor to 2.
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
    ws.ui.stack.ResampleMethod.SetVisible(on);
    ws.ui.stack.Resamplemethodlabel.SetVisible(on);
    ws.ui.stack.Resamplefactorlabel.SetVisible(on);
    // Must come before the next line: Drizzle2 copies Drizzling, so clearing Drizzling first
    // switches both off.
    if (on) ws.ui.stack.Drizzling.SetChecked(false);
    ws.ui.stack.Drizzle2.SetChecked(ws.ui.stack.Drizzling.Checked());
    if (on) {
        ws.ui.stack.RestartAlign.SetVisible(false);
        // An expanded size would replace the resampled one in StackSizeAfterLoop.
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
    // The drizzle control gets the value as entered, while the stored factor is limited: 5.0 is
    // passed on here as 5.0 but stored as 4.
    ws.ui.stack.Drizzlefact.SetValue(v);
}

void DrizzlingClick(Workspace& ws) {
    const bool on = ws.ui.stack.Drizzling.Checked();
    // Drizzle2 and Drizzling stand for the same option, and each one's handler copies its state to
    // the other.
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
    ws.ui.stack.DrizzleActive.SetChecked(drizzling);
}

void FastStackClick(Workspace&) {}

void ColourstackClick(Workspace& ws) {
    const bool on = ws.ui.source.Colourstack.Checked();
    // The settings store may be absent; the choice then holds for this session only.
    if (ws.SettingsRegistry) ws.SettingsRegistry->WriteBool("Settings", "usecolour", on);
    ws.ui.source.Colourprocess2.SetEnabled(false);
    ws.ui.source.Colourprocess2.SetChecked(on);
    ws.ui.source.LRGB.SetEnabled(on);
    ws.ui.source.LRGB2.SetEnabled(on);
    // LRGB2 is only disabled and keeps its tick, which has no effect on a grey stack because
    // StackDataRange looks at it only for colour.
    if (!on) ws.ui.source.LRGB.SetChecked(false);
    ws.ui.source.Colourprocess2.SetEnabled(true);
    ws.ui.settings.RedSlider.SetEnabled(on);
    ws.ui.settings.blueslider.SetEnabled(on);
}

void ActiveSigmastackClick(Workspace& ws) {
    auto& item = ws.ui.stack.ActiveSigmastack;
    item.SetChecked(!item.Checked());
}

void CutSigmahidownClick(Workspace& ws) {
    // CutSigmahidown replaces both limits in NormaliseStack, so these three would have no effect
    // beside it. They are cleared on every click, so unticking the box does not bring them back.
    for (form::CheckBox* box : {&ws.ui.stack.sigmahi, &ws.ui.stack.Sigmalo, &ws.ui.stack.RejectMax})
        box->SetChecked(false);
}

// Works as a pair with MorphClick: a ticked option disables the other, so a user cannot tick both.
void OptimalDerotateClick(Workspace& ws) { ws.ui.stack.Morph.SetEnabled(!ws.ui.stack.OptimalDerotate.Checked()); }

void MorphClick(Workspace& ws) { ws.ui.stack.OptimalDerotate.SetEnabled(!ws.ui.stack.Morph.Checked()); }

void SetRegionofinterestButtonClick(Workspace& ws) {
    auto& item = ws.ui.stack.SetRegionofInterestButton;
    // The mark is flipped by the handler itself, and the steps below read the new state.
    item.SetChecked(!item.Checked());
    ChangePreviewSlider(ws);
    setActiveOption(ws, aoRegion, item.Checked());
    if (item.Checked()) {
        ws.browse.ROISelecting = true;
        ShowInfoPanel(ws, 1, "Set Region of interest. Draw Rectangle", 10);
    }
}

void StackfiltermethodChange(Workspace& ws) {
    const int item = ws.ui.stack.Stackfiltermethod.ItemIndex();
    if (item >= 0 && item < static_cast<int>(StackFilterPresets.size())) {
        const auto spins = StackFilterSpins(ws);
        // The first entry of a preset row is not a spin value, hence i + 1: spin 0 takes entry 1.
        // With no valid preset selected the spins stay as they are, and the kernel is still
        // assembled from them.
        for (size_t i = 0; i < spins.size(); ++i) spins[i]->SetValue(StackFilterPresets[static_cast<size_t>(item)][i + 1]);
    }
    assembleKernel(ws);
}

void StackfiltersetClick(Workspace& ws) {
    auto& item = ws.ui.stack.Stackfilterset;
    item.SetChecked(!item.Checked());
    setActiveOption(ws, aoFiltering, item.Checked());
    // Assembled whether the filter was switched on or off, so the kernel matches the spins in
    // either state.
    assembleKernel(ws);
}

void SpTBXItem23Click(Workspace& ws) { assembleKernel(ws); }

void SpTBXItem9Click(Workspace& ws) {
    // Gives every cell the same weight.
    for (form::SpinEdit* spin : StackFilterSpins(ws)) spin->SetValue(1);
    assembleKernel(ws);
}

void ConnectStackOptionHandlers(Workspace& ws) {
    // The handlers keep this pointer, so the workspace must stay at the same address for as long
    // as its controls can fire.
    Workspace* w = &ws;
    auto& stack = ws.ui.stack;
    const auto on = [w](auto& control, void (*handler)(Workspace&)) {
        control.OnClick.connect([w, handler] { handler(*w); });
    };
    stack.ResampleDrizzlegroup.OnClick.connect([w] { ResampleDrizzlegroupClick(*w); });
    stack.ResampleSpin.OnChange.connect([w] { ResampleSpinChange(*w); });
    stack.Stackfiltermethod.OnChange.connect([w] { StackfiltermethodChange(*w); });
    on(stack.Resampled, ResampledClick);
    on(stack.Drizzling, DrizzlingClick);
    on(stack.Drizzle2, Drizzle2Click);
    on(stack.FastStack, FastStackClick);
    on(ws.ui.source.Colourstack, ColourstackClick);
    on(stack.CutSigmahidown, CutSigmahidownClick);
    on(stack.OptimalDerotate, OptimalDerotateClick);
    on(stack.Morph, MorphClick);
    on(stack.SwapRedBlue, MorphClick);
    on(ws.ui.settings.CamWhitebalance, MorphClick);
    on(stack.ActiveSigmastack, ActiveSigmastackClick);
    on(stack.SetRegionofInterestButton, SetRegionofinterestButtonClick);
    on(stack.Stackfilterset, StackfiltersetClick);
    on(stack.SpTBXItem23, SpTBXItem23Click);
    on(stack.SpTBXItem9, SpTBXItem9Click);
}

}  // namespace orbelune
