#pragma once
// Batch scripts: the interpreter of the "Batch processing" panel and of a script named on
// the command line, and the panel's buttons.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BatchState.h"

namespace orbelune {

struct Workspace;

// A line splits at its first blank: the word before it (the whole line without one) and
// the argument after it, as written (a second blank belongs to the argument).
struct BatchLine {
    std::string Word, Argument;
};
BatchLine SplitBatchLine(const std::string& line);

// A whole decimal number: an optional sign and digits, nothing else, within int.
std::optional<int> BatchNumber(const std::string& text);

// The file an argument names: an absolute one as it is, a relative one in folder.
std::filesystem::path BatchPath(const std::filesystem::path& folder, const std::string& argument);

// The file type of the save dialogs that the extension picks (upper or lower case);
// 0 keeps the chosen type.
int StackSaveTypeOf(const std::string& name);     // ".BMP" 1, ".JPG" 2, ".FIT" 4, ".TIF" 6, ".PNG" 7
int WaveletSaveTypeOf(const std::string& name);   // ".BMP" 1, ".JPG" 2, ".FIT" 3, ".TIF" 4, ".PNG" 5

// The words of later work that the interpreter recognises; each stops the script until its
// operation is installed in ws.batch.Words.
const std::vector<std::string>& InstalledBatchWords();

struct BatchRun {
    enum class End { Finished, Paused, Stopped, Busy };
    End Ended = End::Finished;
    int Line = -1;              // the line it stopped or paused at (from 0)
    std::string Message;        // why it stopped, naming the line
};

// The interpreter: from line 0, or after the pending pause when the run button shows
// "Continue". A line whose operation fails or is cancelled, or whose number is not a whole
// number, stops the script there with a message naming it; "done" is told only when the
// script reached its end or a "PAUSE".
BatchRun RunBatchScript(Workspace& ws);
// OnClick of batchrun ("Run" / "Continue").
void batchrunClick(Workspace& ws);

// The panel's buttons.
void CopyRecordedClick(Workspace& ws);     // "Copy ->"
void SaveBatchClick(Workspace& ws);        // "Save"
void LoadBatchClick(Workspace& ws);        // "Load"
void BatchButtonClick(Workspace& ws);      // the toolbar item "Batch"

// The lines of a script's text: CR LF, LF or a lone CR end a line.
std::vector<std::string> BatchScriptLines(std::string_view text);
// Reads a script file: one line a line, any line end; false when it cannot be read.
bool ReadBatchFile(const std::filesystem::path& file, std::vector<std::string>& lines);

void ConnectBatchHandlers(Workspace& ws);

}  // namespace orbelune
