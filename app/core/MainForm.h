#pragma once
// The main window's own state and operations without Qt: start-up, settings, shutdown.
// app/ implements WindowShell with the QMainWindow; tests and headless runs use
// HeadlessShell.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/Workspace.h"

namespace orbelune {

// The window's show state (1 normal, 2 minimised, 3 maximised) and its normal bounds.
struct WindowPlacement {
    int ShowCmd = 1;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual WindowPlacement Placement() = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual void Maximize() = 0;
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    virtual int ScreenColourDepth() = 0;
    virtual void ShowWindow() = 0;
    // Asks the application to end once control returns to its message loop.
    virtual void RequestTerminate() = 0;
    virtual bool StartProgram(const std::filesystem::path& program) = 0;
    // Closes the window (a close that waited for a run to unwind).
    virtual void CloseWindow() = 0;
};

// A shell without a window: keeps the placement and records what was asked of it.
class HeadlessShell : public WindowShell {
public:
    WindowPlacement placement{1, 0, 0, 1024, 768};
    int screenWidth = 1920, screenHeight = 1080, colourDepth = 24;
    bool shown = false, maximized = false, terminateRequested = false, closed = false;
    std::vector<std::filesystem::path> programsStarted;

    WindowPlacement Placement() override { return placement; }
    void SetBounds(int left, int top, int width, int height) override {
        placement.Left = left;
        placement.Top = top;
        placement.Right = left + width;
        placement.Bottom = top + height;
    }
    void Maximize() override { maximized = true; placement.ShowCmd = 3; }
    int ScreenWidth() override { return screenWidth; }
    int ScreenHeight() override { return screenHeight; }
    int ScreenColourDepth() override { return colourDepth; }
    void ShowWindow() override { shown = true; }
    void RequestTerminate() override { terminateRequested = true; }
    bool StartProgram(const std::filesystem::path& p) override { programsStarted.push_back(p); return true; }
    void CloseWindow() override { closed = true; }
};

struct StartupOptions {
    std::vector<std::string> arguments;      // the command line without the program's name; any number
    std::filesystem::path currentDir;        // the current folder at start-up
    std::filesystem::path exePath;           // the program's own file
    std::filesystem::path configDir;         // the settings store's folder; empty: the user's XDG folder
};

// Operations of later stages that start-up and shutdown call. Each is installed when
// its stage lands; an unset one does nothing (LoadRawDLL: not available).
struct MainFormOperations {
    std::function<bool()> LoadRawDLL;
    std::function<void()> RegisterImagePlugins;
    std::function<void()> readVideo;
    std::function<void()> SpeedButton1Click;      // the translation key list and template
    std::function<void()> FillLayoutList;
    std::function<void()> LoadRecentFiles;
    std::function<void()> newversion;
    std::function<void()> CreateCurves;
    std::function<void()> SetGaussian;
    std::function<void()> Setwavelet;
    std::function<void(double)> Calc_GammaLUT;
    std::function<void()> Reset_Gamma;
    std::function<void()> LoadProjectClick;
    std::function<void()> batchrunClick;
    std::function<void()> SaveLayouts;            // may throw: "Layout saving failed"
    std::function<void()> SaveBMP2buttonClick;    // the wavelet page's "Save image"
    std::function<void()> StopVideoGraph;
};

class MainForm {
public:
    // Opens the settings store and assembles the workspace's handlers.
    MainForm(Workspace& ws, WindowShell& shell, StartupOptions options);
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    Workspace& ws;
    WindowShell& shell;
    const StartupOptions options;
    MainFormOperations ops;

    // Slot 0 unused; slots 1.. the command-line arguments or the command file's lines.
    std::vector<std::string> CommandLineArgs{""};
    bool LoadingFromCommandLine = false;
    // A script named on the command line was run at start-up.
    bool CommandLineScriptRan = false;
    std::filesystem::path ExeDir, LayoutFile;
    // The placement texts read from "orbelune.ini" before the restore.
    std::string StoredShowCmd = "0", StoredNormPos = "0";
    // A close waits for the running operation to unwind.
    bool CloseAfterRun = false;
    // Start-up steps in the order they ran.
    std::vector<std::string> StepsRun;

    std::filesystem::path FormSettingsFile() const { return ws.AppDir / "orbelune.ini"; }
    // A file name from the command line or a command file: relative names are taken
    // from the current folder.
    std::filesystem::path ArgumentPath(const std::string& text) const;
};

// The main window's creation: the start-up steps in their order.
void FormCreate(MainForm& mf);
// The names of the start-up steps, in order.
const std::vector<std::string>& FormCreateStepNames();
// The start-up tail: runs a batch script named on the command line.
void RunCommandLineBatch(MainForm& mf);

// Whether the command line names a batch script: a first argument ending ".o5b", or a
// single ".oco" command file (whose first line names the script).
bool NamesCommandLineScript(const std::vector<std::string>& arguments);
// The outcome of a start whose command line named a script: 0 when it ran to its end; 2
// when it could not be read, a line stopped it or it waits at a "PAUSE" (the reason, naming
// the line, is written to err).
int CommandLineScriptStatus(const MainForm& mf, std::ostream& err);

}  // namespace orbelune
