/*
 * Runs batch scripts line by line and serves the panel that edits, saves and loads them.
 * RunBatchScript splits a line, picks the function for its word and gets back a Step, whose first
 * result other than Done ends the script with a message. The word functions drive the same
 * controls and operations as the window, then judge success by what these leave behind: a recorded
 * line, a flag or a returned outcome. BatchModeFlag, BatchArgument and CancelRequested in the
 * workspace carry the state between the interpreter and those operations.
 */
#include "app/core/Batch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app/core/FilterFile.h"
#include "app/core/Savers.h"
#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/DoAll.h"
#include "processing/WaveletScheme.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/StackingRuns.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"

namespace orbelune {

namespace fs = std::filesystem;

// "SAVESTACK my file.tif" gives the word "SAVESTACK" and the argument "my file.tif", so file names
// need no quotes. A line that starts with a blank gets an empty word, which the interpreter skips.
BatchLine SplitBatchLine(const std::string& line) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return {line, ""};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

// from_chars takes a minus but no plus, so a plus is stepped over by hand; "+5" gives 5 and "-3"
// gives -3. The extra test refuses "+-3", which would otherwise pass as -3. An empty text or a
// lone sign is refused too.
std::optional<int> BatchNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    const bool plus = first != last && *first == '+';
    if (plus) ++first;
    // A sign, then digits only.
    if (first == last || (plus && *first == '-')) return std::nullopt;
    int value = 0;
    const auto r = std::from_chars(first, last, value);
    // A number beyond int sets ec, and trailing text such as the "a" in "12a" leaves ptr short of
    // the end.
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return value;
}

fs::path BatchPath(const fs::path& folder, const std::string& argument) {
    const fs::path p = PathFromText(argument);
    return p.is_absolute() ? p : folder / p;
}

namespace {

// The extension is compared whole, with its dot, after upper-casing: "out.tif" matches ".TIF", but
// "out.tiff" matches nothing and gives 0. The two save dialogs number their types differently, so
// a TIF is 6 for the stack and 4 for the processed image.
int typeOf(const std::string& name, const std::vector<std::pair<const char*, int>>& table) {
    const std::string ext = UpperCase(fs::path(PathFromText(name)).extension().string());
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return 0;
}

}  // namespace

int StackSaveTypeOf(const std::string& name) {
    return typeOf(name, {{".BMP", 1}, {".JPG", 2}, {".FIT", 4}, {".TIF", 6}, {".PNG", 7}});
}

int WaveletSaveTypeOf(const std::string& name) {
    return typeOf(name, {{".BMP", 1}, {".JPG", 2}, {".FIT", 3}, {".TIF", 4}, {".PNG", 5}});
}

// The entries must be in upper case, since the interpreter upper-cases a line's word before it
// looks here. A word missing from this list is skipped even if ws.batch.Words holds an operation
// for it.
const std::vector<std::string>& InstalledBatchWords() {
    static const std::vector<std::string> words{"CREATEREF", "OPTIMIZE_STACK", "OPTIMIZE", "REALIGN", "SAVEPROJECT"};
    return words;
}

std::vector<std::string> BatchScriptLines(std::string_view text) {
    // CR LF, LF and a lone CR each end a line; a last line needs no end.
    std::vector<std::string> out;
    std::string line;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\r' || c == '\n') {
            out.push_back(std::move(line));
            // A moved-from string has no promised content, so it is cleared before the next line
            // is gathered.
            line.clear();
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
            // "A\r\n\nB" gives "A", "" and "B"; empty lines are kept, so the line numbers in
            // messages match the file.
            if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(std::move(line));
    return out;
}

// Opened in binary so that the splitter sees the line ends as they are in the file. The caller's
// lines are replaced only after the whole file was read.
bool ReadBatchFile(const fs::path& file, std::vector<std::string>& lines) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    lines = BatchScriptLines(text);
    return true;
}

namespace {

// BatchModeFlag for one line's operation: set as the line says, clear again on every way out.
class BatchMode {
public:
    BatchMode(Workspace& ws, bool on) : ws_(ws) { ws_.BatchModeFlag = on; }
    // Clears the flag instead of putting an earlier value back, so two of these must not be
    // nested: the inner one would end batch mode for the outer one.
    ~BatchMode() { ws_.BatchModeFlag = false; }
    BatchMode(const BatchMode&) = delete;
    BatchMode& operator=(const BatchMode&) = delete;

private:
    Workspace& ws_;
};

struct Step {
    BatchStep result = BatchStep::Done;
    std::string why;
};

Step done() { return {}; }
Step failed(std::string why) { return {BatchStep::Failed, std::move(why)}; }
Step cancelled(std::string why = "cancelled") { return {BatchStep::Cancelled, std::move(why)}; }

// A cancel that arrived during the operation counts before any other outcome.
Step unlessCancelled(const Workspace& ws, Step s) { return ws.CancelRequested ? cancelled() : s; }

// Whether the operation wrote its file: ResultSaved is set only by a write, so it is
// cleared around the call and put back as it was or as the write left it.
bool wroteResult(Workspace& ws, const std::function<void()>& save) {
    const bool before = ws.ResultSaved;
    ws.ResultSaved = false;
    try {
        save();
    } catch (...) {
        ws.ResultSaved = before;
        throw;
    }
    const bool wrote = ws.ResultSaved;
    ws.ResultSaved = before || wrote;
    return wrote;
}

// An operation that records itself adds a line to BatchMemo, which serves here as proof that it
// went through. The size test comes first: it tells a new line from an old one with the same
// prefix, and keeps back() from being called on an empty list.
bool recordedSince(const Workspace& ws, size_t before, const std::string& prefix) {
    const auto& lines = ws.ui.main.BatchMemo.Lines();
    return lines.size() > before && lines.back().compare(0, prefix.size(), prefix) == 0;
}

// The feature of a one-box alignment taken on the frame it was chosen on, at the place it
// was chosen (the frame's centre when none was yet), as the feature click takes it.
Step takeFeature(Workspace& ws) {
    auto& preview = ws.ui.source.PreviewSlider;
    // The upper bound is raised to at least 0, because std::clamp is undefined when its upper
    // bound lies below the lower one.
    const int frame = std::clamp(ws.regState.AlignImage, 0, std::max(preview.Max(), 0));
    APPoint at = ws.reg.APPositions[1];
    // Both coordinates must be zero or less to count as not chosen. For frames of 640 by 480 the
    // click then goes to (320, 240).
    if (at.X <= 0 && at.Y <= 0) at = {ws.src.ImageWidth / 2, ws.src.ImageHeight / 2};
    if (preview.Position() != frame) preview.SetPosition(frame);
    // Cleared first, so that a true value after the click can only come from this click and not
    // from an earlier feature.
    ws.regState.FeatureSelected = false;
    {
        // The point is in frame coordinates, so the preview counts as unfitted while the point is
        // passed on as a mouse position.
        ScopedFlag unfitted(ws.browse.PreviewFitted, false);
        Loaded_ImageMouseDown(ws, mbLeftButton, false, at.X, at.Y);
    }
    if (!ws.regState.FeatureSelected)
        return failed("the alignment feature at (" + std::to_string(at.X) + ", " + std::to_string(at.Y) +
                      ") cannot be used on these frames");
    return done();
}

// With an argument the source opens in batch mode; without one the user chooses. Success needs
// both a newly recorded SELECT line and a loaded source, since a source from before could still be
// open. A missing result is a cancel when the user was asked and a failure when the script named
// the source.
Step selectWord(Workspace& ws, const std::string& a) {
    const size_t before = ws.ui.main.BatchMemo.Lines().size();
    ws.BatchArgument = a;
    {
        BatchMode mode(ws, !a.empty());
        STARTFILESELECTION(ws);
    }
    if (recordedSince(ws, before, "SELECT ") && ws.src.SourceLoaded) return unlessCancelled(ws, done());
    if (a.empty()) return cancelled("no source was chosen");
    return failed("the source " + a + " was not opened");
}

// The multi-point setting and the align method are changed before loading and stay changed if the
// load fails. A named file is judged by LOADOAP's return value, the dialog by the line it records.
Step loadoapWord(Workspace& ws, const std::string& a) {
    ws.stack.MultiAlignReady = true;
    ws.ui.align.Indirect_Alignmethod.SetItemIndex(1);
    if (!a.empty()) return LOADOAP(ws, a) ? done() : failed("the points file " + a + " was not loaded");
    const size_t before = ws.ui.main.BatchMemo.Lines().size();
    LoadpointsDialog(ws);
    return recordedSince(ws, before, "LOADOAP ") ? done() : cancelled("no points file was chosen");
}

Step alignWord(Workspace& ws) {
    if (!ws.src.SourceLoaded) return failed("no source is open");
    // Method 0 needs its feature taken before the run, and method 1 needs an installed hook.
    // Method 2 is not judged by RankingSorted afterwards; for the others an unsorted ranking means
    // that the alignment did not finish.
    const int method = ws.alignRun.AlignMethodIndex;
    if (method == 1 && !ws.alignRun.SetupReferenceAlignboxes)
        return failed("the multi-point alignment run is not available in this version");
    if (method == 0)
        if (Step s = takeFeature(ws); s.result != BatchStep::Done) return s;
    AlignAll(ws);
    if (ws.CancelRequested) return cancelled();
    if (method != 2 && !ws.reg.RankingSorted) return failed("the alignment did not finish");
    return done();
}

// The number is checked before the source, so a bad number is reported even with nothing open.
// Zero or a negative number stands for the slider's maximum: with a maximum of 999, "0" becomes
// 999.
Step limitWord(Workspace& ws, const std::string& a) {
    const std::optional<int> n = BatchNumber(a);
    if (!n) return failed(a.empty() ? "LIMIT needs a number" : "\"" + a + "\" is not a whole number");
    if (!ws.src.SourceLoaded) return failed("no source is open");
    auto& preview = ws.ui.source.PreviewSlider;
    const int max = preview.Max();
    // The frame-number spin (its handler shows frame n - 1 and keeps it within 0 .. max + 1),
    // then the slider at the spin's number.
    auto& spin = ws.ui.commands.Sliderset;
    spin.SetValue(*n > 0 ? *n : max);
    // The spin's handler leaves the preview one frame lower, so the slider is set again: for 250
    // the handler shows 249 and this line moves it to 250. Swapping the two steps would set the
    // limit at the wrong frame.
    preview.SetPosition(static_cast<int>(Round(spin.Value())));
    ws.browse.LimitApplied = false;
    Setlimit(ws);
    return ws.browse.LimitApplied ? done() : failed("the limit was not set");
}

Step stackWord(Workspace& ws, const std::string& a) {
    int n = 0;
    if (!a.empty()) {
        const std::optional<int> v = BatchNumber(a);
        if (!v) return failed("\"" + a + "\" is not a whole number");
        n = *v;
    }
    // Stacking runs with batch mode off, even when the line has an argument, so no BatchMode
    // object is used here.
    ws.BatchModeFlag = false;
    ws.BatchArgument = a;
    auto& st = ws.ui.stack;
    // Without a number, or with one at or above the slider's maximum, the sliders stay as they are
    // and stacking uses the present setting.
    if (n > 0 && n < st.StackSlider.Max()) {
        // The graph's handler sets the stack sliders up.
        st.Showstackgraph.SetChecked(false);
        // Unticking first makes this a real change even if the graph was already shown, so that
        // its handler runs.
        st.Showstackgraph.SetChecked(true);
        if (ws.reg.APCount < 2) {
            st.StackSlider.SetPosition(n);
        } else {
            // Points count from 1. The point is selected before the slider moves, so that the
            // position goes to that point; with 3 points and "200", the three get 200 in turn.
            for (int k = 1; k <= ws.reg.APCount; ++k) {
                st.Multi_Alignpt_graph.SetValue(k);
                st.Multi_QualSlider.SetPosition(n);
            }
        }
        st.Showstackgraph.SetChecked(false);
    }
    const StackingOutcome out = Start_Stacking(ws);
    // There is no default, so a compiler can warn about a new outcome. NotRun leaves the switch
    // for the message below it.
    switch (out.End) {
        case StackingEnd::Finished: return unlessCancelled(ws, done());
        case StackingEnd::Cancelled: return cancelled();
        case StackingEnd::NoFrames: return failed("no frames to stack");
        case StackingEnd::Refused: return cancelled("the stack of one frame was refused");
        case StackingEnd::LoadFailed: return failed("no chosen frame could be read");
        case StackingEnd::NotRun: break;
    }
    return failed("the stacking run did not start");
}

Step loadwvsWord(Workspace& ws, const std::string& a) {
    BatchMode mode(ws, !a.empty());
    ws.BatchArgument = a;
    // A relative scheme name is looked up beside the program, whereas the save words use the
    // current folder. Without an argument the name is emptied, so no earlier choice is left in the
    // dialog.
    ws.ui.settings.loadwaveletdialog.FileName = a.empty() ? std::string() : BatchPath(ws.AppDir, a).string();
    switch (LoadWscheme(ws)) {
        case BatchStep::Done: return done();
        case BatchStep::Cancelled: return cancelled("no wavelet scheme was chosen");
        case BatchStep::Failed: break;
    }
    return failed("the wavelet scheme " + a + " was not loaded");
}

// A save word: the dialog takes the type the extension picks and the file in the current
// folder (an empty argument shows the dialog); prepare runs first and may end the line.
Step saveWord(Workspace& ws, form::FileDialog& dialog, int type, const std::string& a, const std::string& what,
              const std::function<std::optional<Step>()>& prepare, const std::function<void()>& save) {
    if (type) dialog.FilterIndex = type;
    dialog.FileName = BatchPath(ws.currentDir, a).string();
    ws.BatchArgument = a;
    // Covers both the preparation and the save, so neither runs outside batch mode when the line
    // names a file.
    BatchMode mode(ws, !a.empty());
    if (prepare)
        if (std::optional<Step> s = prepare()) return *s;
    if (wroteResult(ws, save)) return done();
    return a.empty() ? cancelled(what + " was not saved") : failed(what + " was not saved as " + a);
}

Step savestackWord(Workspace& ws, const std::string& a) {
    return saveWord(ws, ws.ui.settings.StackSaveDialog, StackSaveTypeOf(a), a, "the stack", {},
                    [&ws] { SaveStackImage(ws); });
}

Step savewaveletWord(Workspace& ws, const std::string& a) {
    // An empty optional means that the save may go on; a Step ends the line before anything is
    // written. The cancel is tested before DoAllDone, so a cancelled run is not called a failed
    // one.
    const auto doAll = [&ws]() -> std::optional<Step> {
        CALL_DOALL(ws);
        if (ws.CancelRequested) return cancelled();
        if (!ws.wavelet.DoAllDone) return failed("the whole image was not processed");
        return std::nullopt;
    };
    return saveWord(ws, ws.ui.settings.WaveletSave, WaveletSaveTypeOf(a), a, "the processed image", doAll,
                    [&ws] { SaveWaveletImage(ws); });
}

// A word whose operation later work installs.
Step installedWord(Workspace& ws, const std::string& word, const std::string& a) {
    // An entry that holds no function counts as not installed, which also keeps the call below
    // from throwing.
    const auto it = ws.batch.Words.find(word);
    if (it == ws.batch.Words.end() || !it->second) return failed(word + " is not available in this version");
    std::string argument = a;
    bool mode = false;
    // CREATEREF needs a whole number and runs in batch mode. SAVEPROJECT does so only with a name,
    // which is made a full path for the operation, while BatchArgument keeps the text as written.
    // The other words run with batch mode off.
    if (word == "CREATEREF") {
        if (!BatchNumber(a)) return failed(a.empty() ? "CREATEREF needs a number" : "\"" + a + "\" is not a whole number");
        mode = true;
    } else if (word == "SAVEPROJECT") {
        if (!a.empty()) argument = BatchPath(ws.currentDir, a).string();
        mode = !a.empty();
    }
    ws.BatchArgument = a;
    BatchMode batch(ws, mode);
    const BatchStep r = it->second(argument);
    if (r == BatchStep::Done) return unlessCancelled(ws, done());
    return {r, r == BatchStep::Cancelled ? "cancelled" : word + " did not finish"};
}

std::string lineName(int index, const std::string& line) {
    return "line " + std::to_string(index + 1) + " \"" + line + "\"";
}

}  // namespace

BatchRun RunBatchScript(Workspace& ws) {
    BatchState& state = ws.batch;
    if (state.Running) return {BatchRun::End::Busy, -1, "a batch script is running"};
    auto& runButton = ws.ui.batch.batchrun;
    auto& script = ws.ui.main.Batchprocess;

    int i = 0;
    if (runButton.Caption() == "Continue") {
        i = state.BatchResumeLine;
        state.BatchResumeLine = 0;
        runButton.SetCaption("RUN");
    }
    // The button is shown pressed only while a pause is pending.
    runButton.SetChecked(false);
    ScopedFlag running(state.Running, true);
    RunGuard guard(ws);
    // A press of the button during the run would start a second interpreter inside this one.
    struct Disabled {
        form::MenuItem& b;
        bool was;
        ~Disabled() { b.SetEnabled(was); }
    } disabled{runButton, runButton.Enabled()};
    runButton.SetEnabled(false);
    state.StopMessage.clear();
    // A cancel left over from earlier work would otherwise stop the script at its first line.
    ws.CancelRequested = false;

    BatchRun run;
    while (i < static_cast<int>(script.Lines().size())) {
        // The line is copied because ProcessMessages can run handlers that replace or clear the
        // script. The loop condition reads the size anew for the same reason.
        const std::string line = script.Lines()[static_cast<size_t>(i)];
        script.ItemIndex = i;
        script.Changed();
        ws.host.ProcessMessages();
        const BatchLine parts = SplitBatchLine(line);
        const std::string word = UpperCase(parts.Word);
        const std::string& a = parts.Argument;

        Step s;
        // Tested after the messages were handled, so a cancel pressed between two lines stops the
        // script before the next operation begins.
        if (ws.CancelRequested) {
            s = cancelled();
        } else {
            try {
                if (word == "PAUSE") {
                    // A pause at index 4 stores 5, so the resume does not meet the same PAUSE
                    // again. The break leaves the loop, so the user is notified as at the script's
                    // end.
                    state.BatchResumeLine = i + 1;
                    runButton.SetCaption("Continue");
                    runButton.SetChecked(true);
                    run.Ended = BatchRun::End::Paused;
                    run.Line = i;
                    break;
                }
                if (word == "SELECT") s = selectWord(ws, a);
                else if (word == "LOADOAP") s = loadoapWord(ws, a);
                else if (word == "ALIGN") s = alignWord(ws);
                else if (word == "LIMIT") s = limitWord(ws, a);
                else if (word == "STACK") s = stackWord(ws, a);
                else if (word == "LOADWVS") s = loadwvsWord(ws, a);
                else if (word == "SAVESTACK") s = savestackWord(ws, a);
                else if (word == "SAVEWAVELET") s = savewaveletWord(ws, a);
                else if (std::find(InstalledBatchWords().begin(), InstalledBatchWords().end(), word) !=
                         InstalledBatchWords().end())
                    s = installedWord(ws, word, a);
                // Any other word (an empty line, a misspelt word) is skipped.
            } catch (const std::exception& e) {
                s = failed(e.what());
            }
        }
        if (s.result != BatchStep::Done) {
            run.Ended = BatchRun::End::Stopped;
            run.Line = i;
            run.Message = "Batch stopped at " + lineName(i, line) + ": " + s.why;
            state.StopMessage = run.Message;
            // The request has served its purpose once the script has stopped, and is cleared
            // before the message is shown.
            ws.CancelRequested = false;
            CALLMessagedlg(ws, "Batch", run.Message, mbOK);
            return run;
        }
        ++i;
    }
    NotifyTaskDone(ws);
    return run;
}

void batchrunClick(Workspace& ws) { RunBatchScript(ws); }

// Replaces the script with the recorded lines; lines already in it are lost.
void CopyRecordedClick(Workspace& ws) { ws.ui.main.Batchprocess.SetLines(ws.ui.main.BatchMemo.Lines()); }

void SaveBatchClick(Workspace& ws) {
    auto& dialog = ws.ui.batch.BatchSave;
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    fs::path file = BatchPath(ws.currentDir, dialog.FileName);
    if (file.extension().empty()) file += "." + dialog.DefaultExt;
    std::string text;
    for (const std::string& line : ws.ui.main.Batchprocess.Lines()) text += line + "\r\n";
    // Written beside and renamed, so a failed write leaves an old script whole.
    fs::path temp = file;
    // The temporary file stands in the same folder, so the rename does not have to cross to
    // another volume.
    temp += ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test, because buffered text may fail to reach the disk only at this
        // point.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            CALLMessagedlg(ws, "Error", "Cannot write the batch file " + file.string(), mbOK);
            return;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        CALLMessagedlg(ws, "Error", "Cannot write the batch file " + file.string(), mbOK);
    }
}

void LoadBatchClick(Workspace& ws) {
    auto& dialog = ws.ui.batch.BatchLoad;
    if (!ws.host.ExecuteFileDialog(dialog)) return;
    const fs::path file = BatchPath(ws.currentDir, dialog.FileName);
    std::vector<std::string> lines;
    if (!ReadBatchFile(file, lines)) {
        CALLMessagedlg(ws, "Missing file", "non existing file :" + file.string(), mbOK);
        return;
    }
    ws.ui.main.Batchprocess.SetLines(std::move(lines));
}

void BatchButtonClick(Workspace& ws) {
    auto& panel = ws.ui.batch.BatchPanel;
    // Pressing the item again hides the panel. A height below 400 is raised to 400, while a larger
    // one is kept.
    panel.Floating = true;
    panel.SetVisible(!panel.Visible());
    if (panel.Height() < 400) panel.SetHeight(400);
}

void ConnectBatchHandlers(Workspace& ws) {
    auto& b = ws.ui.batch;
    auto& m = ws.ui.main;
    b.batchrun.OnClick.connect([&ws] { batchrunClick(ws); });
    b.BatchButton.OnClick.connect([&ws] { BatchButtonClick(ws); });
    b.SpTBXButton3.OnClick.connect([&ws] { CopyRecordedClick(ws); });
    b.SpTBXButton19.OnClick.connect([&m] { m.BatchMemo.Clear(); });
    b.SpTBXButton20.OnClick.connect([&m] { m.Batchprocess.Clear(); });
    b.SpTBXButton21.OnClick.connect([&ws] { SaveBatchClick(ws); });
    b.SpTBXButton23.OnClick.connect([&ws] { LoadBatchClick(ws); });
    // The text is copied into the handler, so it does not depend on the list that CommandButtons
    // returned. A click appends the line to the script.
    for (const auto& [button, text] : b.CommandButtons())
        button->OnClick.connect([&m, line = std::string(text)] { m.Batchprocess.Add(line); });
    ConnectSchemeHandlers(ws);
    ConnectFilterFileHandlers(ws);
}

}  // namespace orbelune
