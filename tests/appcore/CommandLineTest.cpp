/*
 * Starts the application with different command lines and checks what each start did. start()
 * fills a work folder, replaces the operations for the update notice, the script run and project
 * loading with recorders, calls FormCreate and returns what it saw as an Outcome. The recorders
 * must be in place before FormCreate, because the command line is acted on inside that call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "appcore/AppFixture.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

// Creates the parent folders first, since an output stream does not and would fail without any
// report.
void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// What a start did with its command line.
struct Outcome {
    std::filesystem::path appDir;
    bool updateNotice = false;
    bool scriptRan = false;
    bool batchModeDuringScript = false;
    std::vector<std::string> scriptLines;
    bool projectLoaded = false;
    bool shownBeforeProject = false;
    bool loadingFlagDuringProject = false;
    std::string projectFile;
    int projectFilter = 0;
    std::vector<std::string> commandLineArgs;
    std::string batchArgument;
    // Starts as true, so a test that expects false passes only when start() has stored the real
    // value.
    bool batchModeAfter = true;
    bool tempOapLeft = true;
};

Outcome start(const TempDir& work, const TempDir& config, std::vector<std::string> args) {
    // The update check is switched on in the settings, so a start without the notice owes that to
    // its arguments.
    writeText(work / "orbelune.ini", "[Form]\nCheckupdates_Checked=True\n");
    std::filesystem::create_directories(work / "cache");
    writeText(work / "cache" / "temp.oap", "x");   // the scratch points file lives in the cache folder
    // The program's path lies in work/bin while the run's current folder is work, which lets the
    // tests tell which of the two became AppDir.
    App app(work.path(), config.path(), std::move(args), work / "bin" / "orbelune");
    Outcome o;
    app.mf->ops.newversion = [&] { o.updateNotice = true; };
    app.mf->ops.batchrunClick = [&] {
        o.scriptRan = true;
        // Read inside the hook, as the flag is clear again by the time FormCreate returns.
        o.batchModeDuringScript = app.ws->BatchModeFlag;
        o.scriptLines = app.ui().main.Batchprocess.Lines();
    };
    // Window state, loading flag and dialog fields are taken at the moment of the call, the only
    // point where the order of showing and loading can be seen.
    app.mf->ops.LoadProjectClick = [&] {
        o.projectLoaded = true;
        o.shownBeforeProject = app.shell.shown;
        o.loadingFlagDuringProject = app.mf->LoadingFromCommandLine;
        o.projectFile = app.ui().settings.OpenDialog2.FileName;
        o.projectFilter = app.ui().settings.OpenDialog2.FilterIndex;
    };
    FormCreate(*app.mf);
    o.appDir = app.ws->AppDir;
    o.commandLineArgs = app.mf->CommandLineArgs;
    o.batchArgument = app.ws->BatchArgument;
    o.batchModeAfter = app.ws->BatchModeFlag;
    o.tempOapLeft = std::filesystem::exists(work / "cache" / "temp.oap");
    EXPECT_FALSE(app.mf->LoadingFromCommandLine);
    return o;
}

}  // namespace

TEST(CommandLine, NoArgumentWorksInTheCurrentFolderWithTheUpdateNotice) {
    TempDir work, config;
    const Outcome o = start(work, config, {});
    EXPECT_EQ(o.appDir, work.path());
    EXPECT_TRUE(o.updateNotice);
    EXPECT_FALSE(o.scriptRan);
    EXPECT_FALSE(o.batchModeAfter);
    EXPECT_TRUE(o.tempOapLeft);
}

// The script's extension counts in any case. Its relative name is still found in the current
// folder, although AppDir becomes the program's folder.
TEST(CommandLine, OneScriptArgumentRunsItFromTheProgramsFolder) {
    TempDir work, config;
    writeText(work / "night.O5B", "SELECT a.avi\r\nALIGN\r\n");
    const Outcome o = start(work, config, {"night.O5B"});
    EXPECT_EQ(o.appDir, work / "bin");
    EXPECT_FALSE(o.updateNotice);
    EXPECT_TRUE(o.scriptRan);
    EXPECT_TRUE(o.batchModeDuringScript);
    EXPECT_EQ(o.scriptLines, (std::vector<std::string>{"SELECT a.avi", "ALIGN"}));
    EXPECT_FALSE(o.batchModeAfter);
    // A script start removes the scratch file, where the start without arguments left it.
    EXPECT_FALSE(o.tempOapLeft);
}

// The second argument keeps AppDir at the current folder, where a script alone would move it to
// the program's folder.
TEST(CommandLine, TwoArgumentsRunTheFirstScriptInTheCurrentFolder) {
    TempDir work, config;
    writeText(work / "night.o5b", "ALIGN\n");
    const Outcome o = start(work, config, {"night.o5b", "other"});
    EXPECT_EQ(o.appDir, work.path());
    EXPECT_TRUE(o.scriptRan);
    EXPECT_FALSE(o.updateNotice);
    // Slot 0 stays empty, so arguments are counted from 1.
    EXPECT_EQ(o.commandLineArgs, (std::vector<std::string>{"", "night.o5b", "other"}));
}

TEST(CommandLine, SixtyArgumentsAreAllKept) {
    TempDir work, config;
    std::vector<std::string> args;
    for (int i = 1; i <= 60; ++i) args.push_back("arg" + std::to_string(i));
    const Outcome o = start(work, config, args);
    // Sixty arguments and the empty slot 0.
    ASSERT_EQ(o.commandLineArgs.size(), 61u);
    EXPECT_EQ(o.commandLineArgs[60], "arg60");
    EXPECT_EQ(o.batchArgument, "arg1");
    EXPECT_FALSE(o.scriptRan);   // not a script: the window starts normally
    EXPECT_EQ(o.appDir, work.path());
}

TEST(CommandLine, MissingScriptRunsNothing) {
    TempDir work, config;
    const Outcome o = start(work, config, {"absent.o5b"});
    EXPECT_FALSE(o.scriptRan);
    EXPECT_FALSE(o.batchModeAfter);
}

TEST(CommandLine, ProjectAndFrameListAreLoadedWithoutADialog) {
    struct Case {
        const char* arg;
        int filter;
    };
    // The extension, in any case, picks the dialog's filter: 1 for .olp and 2 for .ofl.
    for (const Case c : {Case{"M42.OLP", 1}, Case{"list.ofl", 2}}) {
        TempDir work, config;
        const Outcome o = start(work, config, {c.arg});
        EXPECT_TRUE(o.projectLoaded) << c.arg;
        EXPECT_TRUE(o.shownBeforeProject) << c.arg;
        EXPECT_TRUE(o.loadingFlagDuringProject) << c.arg;
        EXPECT_EQ(o.projectFile, c.arg);
        EXPECT_EQ(o.projectFilter, c.filter);
        EXPECT_EQ(o.appDir, work / "bin");
        EXPECT_FALSE(o.scriptRan);
    }
}

TEST(CommandLine, CommandFileReadsFortyNineLinesAndRunsLineOne) {
    TempDir work, config;
    writeText(work / "night.o5b", "ALIGN\n");
    std::string lines = (work / "night.o5b").string() + "\r\n";
    for (int i = 2; i <= 60; ++i) lines += "line" + std::to_string(i) + "\r\n";
    writeText(work / "run.OCO", lines);
    const Outcome o = start(work, config, {"run.OCO"});
    // The file has 60 lines, but reading ends after 49, so with the empty slot 0 there are 50
    // entries and "line50" to "line60" are dropped.
    ASSERT_EQ(o.commandLineArgs.size(), 50u);   // slots 1..49
    EXPECT_EQ(o.commandLineArgs[1], (work / "night.o5b").string());
    EXPECT_EQ(o.commandLineArgs[49], "line49");
    EXPECT_TRUE(o.scriptRan);
    EXPECT_EQ(o.appDir, work / "bin");
}

TEST(CommandLine, CommandFileProblemsStartNormally) {
    {
        TempDir work, config;
        const Outcome o = start(work, config, {"absent.oco"});
        EXPECT_FALSE(o.scriptRan);
        EXPECT_FALSE(o.batchModeAfter);
    }
    {
        TempDir work, config;
        writeText(work / "run.oco", "missing.o5b\n");
        const Outcome o = start(work, config, {"run.oco"});
        // The command file itself was read, so its first line is kept as the argument even though
        // the script it names does not exist.
        EXPECT_EQ(o.batchArgument, "missing.o5b");
        EXPECT_FALSE(o.scriptRan);
    }
}
