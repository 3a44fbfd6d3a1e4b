#pragma once
// Ending things: a run on "Cancel", the program on close, the program with a restart;
// and "Pause".
namespace orbelune {

class MainForm;
struct Workspace;

// "Cancel" of the button bar: asks, and on Yes raises CancelRequested (and restarts the
// program when "Restart OrbeLune V5 " was ticked). "No" withdraws a pending cancel.
void Start_Cancel(MainForm& mf);
inline void CancelButtonClick(MainForm& mf) { Start_Cancel(mf); }

// "Pause": a plain box that holds the running operation until it is closed.
void PauseButtonClick(Workspace& ws);

// The close request: true when the window may close now. Every close request raises
// CancelRequested; while a run is active the close waits until the run has unwound
// (the shell is then asked to close).
bool FormCloseQuery(MainForm& mf);

// The run that a close waited for has unwound.
void RunEnded(MainForm& mf);

// The window goes: layouts, working planes, buffers, then "orbelune.ini" last.
void FormDestroy(MainForm& mf);

}  // namespace orbelune
