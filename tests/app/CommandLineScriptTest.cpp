#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/MainForm.h"
#include "appcore/AppFixture.h"
#include "support/BatchScene.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace fs = std::filesystem;

namespace {

const char* const SharpScheme =
    "[scheme]\nitemindex=0\ninitial=1\nstep=0\n[method]\nitemindex=0\n[checkbox]\nlayer1=1\nlayer2=1\nlayer3=1\n"
    "[slider]\nlayer1=30\nlayer2=25\nlayer3=20\n";

// root/bin holds the program and its scheme preset, root/data the capture and the script.
struct Night {
    fs::path root, bin, data, script;
    Night(const fs::path& r, const std::vector<std::string>& tail) : root(r), bin(r / "bin"), data(r / "data") {
        fs::create_directories(bin);
        fs::create_directories(data);
        BatchScene().writeSer(data / "scene.ser");
        std::ofstream(bin / "sharp.owv", std::ios::binary) << SharpScheme;
        script = data / "night.o5b";
        std::ofstream out(script, std::ios::binary);
        out << "SELECT " << (data / "scene.ser").string() << "\r\n";
        for (const std::string& line : tail) out << line << "\r\n";
    }
};

// Starts the program itself, without a display, on the script.
CommandResult startProgram(const Night& n) {
    const fs::path program = n.bin / "orbelune";
    fs::copy_file(ORBELUNE_BINARY, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all);
    const std::string env = "env QT_QPA_PLATFORM=offscreen HOME=" + shellQuote(n.root.string()) +
                            " XDG_CONFIG_HOME=" + shellQuote((n.root / "config").string()) +
                            " XDG_CACHE_HOME=" + shellQuote((n.root / "cache").string());
    return runCommand("cd " + shellQuote(n.data.string()) + " && " + env + " " + shellQuote(program.string()) + " " +
                          shellQuote(n.script.string()),
                      true);
}

const std::vector<std::string> Chain{"ALIGN",   "LIMIT 7",   "STACK", "SAVESTACK Stack.tif", "LOADWVS sharp.owv",
                                     "SAVEWAVELET Processed.png"};

}  // namespace

// `orbelune night.o5b` without a display runs the script before anything else, writes the
// files a start-up in the test's own process writes, and ends with status 0.
TEST(CommandLineScript, TheProgramWritesWhatTheInterpreterWrites) {
    TempDir dir;
    const Night program(dir / "program", Chain);
    const CommandResult r = startProgram(program);
    ASSERT_EQ(r.status, 0) << r.output;

    const Night inProcess(dir / "process", Chain);
    {
        App app(inProcess.data, dir / "process" / "config", {inProcess.script.string()}, inProcess.bin / "orbelune");
        FormCreate(*app.mf);
        EXPECT_TRUE(app.mf->CommandLineScriptRan);
        EXPECT_TRUE(app.ws->batch.StopMessage.empty()) << app.ws->batch.StopMessage;
    }
    for (const char* name : {"Stack.tif", "Processed.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(program.data / name));
        ASSERT_TRUE(fs::exists(inProcess.data / name));
        EXPECT_EQ(readFile(program.data / name), readFile(inProcess.data / name));
    }
}

// A line that fails ends the program with status 2 and the line on standard error; a
// script that cannot be read, or that waits at a pause, ends it with status 2 too.
TEST(CommandLineScript, AFailedLineGivesStatusTwoNamingTheLine) {
    TempDir dir;
    {
        const Night n(dir / "missing", {"SELECT no such.ser", "ALIGN", "STACK", "SAVESTACK Stack.tif"});
        const CommandResult r = startProgram(n);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("line 2 \"SELECT no such.ser\""), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(n.data / "Stack.tif"));
    }
    {
        const Night n(dir / "paused", {"ALIGN", "PAUSE", "STACK"});
        const CommandResult r = startProgram(n);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("paused at line 3"), std::string::npos) << r.output;
    }
    {
        Night n(dir / "unread", {});
        n.script = n.data / "absent.o5b";
        const CommandResult r = startProgram(n);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("cannot be read"), std::string::npos) << r.output;
    }
}
