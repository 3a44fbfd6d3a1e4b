#pragma once
// The mask panel's operations: the histogram of the mask source, building, showing,
// loading and saving the mask plane, and whether the recombination uses it.
#include <string>

namespace orbelune {

struct Workspace;

// "Mask_Cl-" or "Mask_Gr-", then L, H and F with the clip spins as whole numbers.
std::string MaskSettingsTag(const Workspace& ws);

// The mask is applied while CreateMask and MaskUsed are both down.
void UpdateMaskInUse(Workspace& ws);

void CreateMaskClick(Workspace& ws);
void Create_Mask_PanelClose(Workspace& ws);
void CreateHistoClick(Workspace& ws);     // "Initialize"
void MaskingClick(Workspace& ws);         // "Show Mask": builds the mask
void ShowMaskClick(Workspace& ws);        // toggles the mask painted over the processed view
void ClipChange(Workspace& ws);           // LoClip, HiClip, FeatherClip
void ClipSliderChange(Workspace& ws);
void Mask_modeChange(Workspace& ws);
void MaskMethodClick(Workspace& ws);
void SpTBXButton22Click(Workspace& ws);   // "Toggle"
void MaskUsedClick(Workspace& ws);
void LogMaskGraphClick(Workspace& ws);
void SpTBXItem2Click(Workspace& ws);      // "Reset"
void LoadMaskClick(Workspace& ws);
void UseLoadedMaskClick(Workspace& ws);
void SaveMaskClick(Workspace& ws);

void ConnectMaskHandlers(Workspace& ws);

}  // namespace orbelune
