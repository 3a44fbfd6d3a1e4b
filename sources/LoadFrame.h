#pragma once
#include <cstdint>
#include <string>

namespace orbelune {

struct Workspace;

// Loads frame index of the current source into Loaded_Image (and, through the readers,
// LoadedFrame48 or MonoFramePlane): fetch, channel, colour reconstruction, 24 bits,
// pre-filters, size. A frame that cannot be read throws SourceError.
void LoadFrame(Workspace& ws, int index, uint16_t maxWord = 0);

// LoadFrame for callers that report and go on: a failure is shown in the message box
// ("Error", the reader's text) and false is returned.
bool TryLoadFrame(Workspace& ws, int index);

}  // namespace orbelune
