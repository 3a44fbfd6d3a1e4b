#pragma once
// The frame-number spin of the "Align" page (Sliderset, counted from 1), which the
// project loader and the batch word "LIMIT" also drive.

namespace orbelune {

struct Workspace;

// OnChange of Sliderset: a number 1 .. M + 1 shows frame Round(v - 1) (M the last position
// of PreviewSlider); a negative number becomes 0 (the frame stays), one beyond M + 1 becomes
// M + 1, and the spin's change comes here again. Nothing while code places the slider itself
// (UpdateBusy).
void change_sliderset(Workspace& ws);

// Sets the spin without moving the slider: the opening of a source places it apart.
void ShowFrameNumber(Workspace& ws, int number);

void ConnectFrameNumberHandlers(Workspace& ws);

}  // namespace orbelune
