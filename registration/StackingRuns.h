#pragma once
// Starting a stacking run from the "Stack" button or the batch word "STACK": a plain run,
// or the two-pass sigma-clipping stack (statistics, then rejection with the event list).
#include "registration/Stacking.h"

namespace orbelune {

struct Workspace;

inline constexpr const char* SigmaRefusedText = "Drizzling/Resampling cannot be used in combination with sigma-clipping";
inline constexpr const char* SigmaInEffectText = "Two Pass Sigma Stacking is in Effect";

// OnClick of Stack_Button: Start_Stacking, then the task-done notice.
void Stack_ButtonClick(Workspace& ws);
// Records "STACK" (unless muted) and runs the plain or the sigma-clipping stack; the
// outcome is that of the last pass run.
StackingOutcome Start_Stacking(Workspace& ws);
// The two passes. A first pass that does not finish (cancelled, no frames, refused) ends
// the run without the second; the flags are restored on every way out.
StackingOutcome StackStatistical(Workspace& ws);

}  // namespace orbelune
