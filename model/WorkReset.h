#pragma once
// The work reset before a new source and the working buffers of the image size.
namespace orbelune {

struct Workspace;

// Resets flags, the stage gate, colour and shift settings, the alignment box and the
// frame tables (101 entries; entries 0..99 reset, entry 100 as it was).
void initializesettings(Workspace& ws);

// (Re)allocates the working planes at (w + 10) x (h + 10) and the 48-bit result buffers
// at (w + 1) x (h + 1), zero-filled, and places the processing tile. Does nothing at all
// when (w, h) is the size of the last call.
void Setup_ImageDatasection(Workspace& ws, int w, int h);

// Sets every element of the working planes to 0.
void Clear_ImageDatasection(Workspace& ws);

// SetFFTSize with N = 2^(FFT_Group item + 5), never above 512 (item 0 when none is chosen).
// Returns N.
int SetFFTSizeFromGroup(Workspace& ws, bool cutTo512 = true);

}  // namespace orbelune
