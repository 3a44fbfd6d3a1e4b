#pragma once
// The page gate: which of the page tabs "Align" .. "About" the work has reached, and the
// panels each page shows.
#include <cstdint>
#include <functional>

#include "model/Workspace.h"

namespace orbelune {

// Tab colours (0xRRGGBB): the selected tab, a reachable tab, a tab beyond the gate.
constexpr uint32_t TabSelectedColour = 0xA6CAF0;    // 166, 202, 240
constexpr uint32_t TabReachableColour = 0xC0DCC0;   // 192, 220, 192
constexpr uint32_t TabGatedColour = 0xC0C0C0;       // 192, 192, 192

// Steps of the processing pages that entering them runs; unset ones are passed over.
struct StageGateOperations {
    std::function<void()> Calc_Waveletlayers;
    std::function<void()> Update_FinalBitmap;
};

// Applies the gate to the selected tab of Tab_pages (MaxTabPage, SingleFrameSource) and
// arranges the panels of the page shown.
void Change_TabPages(Workspace& ws, const StageGateOperations& ops = {});
// OnChange of Tab_pages.
void Tab_pagesChange(Workspace& ws);

// Places the processed view's scroll box beside the wavelet settings panel when it is docked.
void PlaceWaveletSectionPanel(Workspace& ws);

// Installs the gate as ws.ChangeTabPagesHook and connects Tab_pages to it.
void InstallStageGate(Workspace& ws, StageGateOperations ops = {});

}  // namespace orbelune
