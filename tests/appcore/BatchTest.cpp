/*
 * Drives the batch script interpreter, from splitting a single line up to an unattended chain on a
 * synthetic scene. BatchFixture assembles a workspace on a scripted host and puts the scene and a
 * scheme file into a temporary folder; its run() fills the Batchprocess memo and calls
 * RunBatchScript. The tests then compare the returned BatchRun, the lines recorded in BatchMemo,
 * the state of the controls and the files on disk. Runs on one fixture share source, alignment,
 * images and host counters, so a second run starts from what the first one left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "app/core/Batch.h"
#include "model/Workspace.h"
#include "processing/WaveletHandlers.h"
#include "sources/OpenSource.h"
#include "support/BatchScene.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the caller goes on. Binary mode keeps "\r\n" and a lone "\r" as written, which the line end test
// depends on.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A scheme with the first three layers on and stronger weights.
const char* const SharpScheme =
    "[scheme]\nitemindex=0\ninitial=1\nstep=0\n[method]\nitemindex=0\n[checkbox]\nlayer1=1\nlayer2=1\nlayer3=1\n"
    "layer4=0\nlayer5=0\nlayer6=0\n[slider]\nlayer1=30\nlayer2=25\nlayer3=20\nlayer4=10\nlayer5=10\nlayer6=10\n"
    "[Gauss]\nlayer1=10\nlayer2=10\nlayer3=10\nlayer4=10\nlayer5=10\nlayer6=10\n";

// A workspace assembled as the window assembles it, working in a folder of its own, with
// the scene as a SER file and as a TIFF series in it.
struct BatchFixture {
    // Declared ahead of ws, which takes a reference to it on construction: members are built in
    // this order and destroyed in reverse, so the host outlives the workspace.
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    BatchScene scene;

    BatchFixture() {
        // The current folder and AppDir both point at this fixture's own directory, so relative
        // names in a script resolve there and no file is shared with another fixture. Selecting
        // the series later moves the current folder on.
        UseFolder(ws, dir.path());
        ws.AppDir = dir.path();
        AssembleWorkspace(ws);
        SetGaussian(ws);
        Setwavelet(ws);
        host.inFront = false;   // the done notice flashes the taskbar
        scene.writeSer(dir / "scene.ser");
        scene.writeTiffSeries(dir / "series", "f");
        writeText(dir / "sharp.owv", SharpScheme);
    }
    // Replaces the whole memo before the run. Calling it again on the same fixture keeps the
    // opened source and its alignment, which the REALIGN checks rely on.
    BatchRun run(std::vector<std::string> lines) {
        ws.ui.main.Batchprocess.SetLines(std::move(lines));
        return RunBatchScript(ws);
    }
    const std::vector<std::string>& recorded() const { return ws.ui.main.BatchMemo.Lines(); }
    // The tests take a flash count of exactly 5 as the done notice. It appears after a finished or
    // paused run and is absent after one that stopped on a failure, so it also tells the two
    // apart.
    bool notifiedDone() const { return host.flashCount == 5; }
};

// Takes channel 1 of the stacked picture row by row, in the layout gradientEnergy() reads: pixel
// (3, 2) lands at index 2 * W + 3. The loops run over the scene's size, not the bitmap's, so a
// stack must exist and be at least W by H.
std::vector<double> stackGreen(const Workspace& ws) {
    const Bitmap24& b = ws.Stack_Image.Picture;
    std::vector<double> g(static_cast<size_t>(BatchScene::W) * BatchScene::H);
    for (int y = 0; y < BatchScene::H; ++y)
        for (int x = 0; x < BatchScene::W; ++x) g[static_cast<size_t>(y) * BatchScene::W + x] = b.pixel(x, y)[1];
    return g;
}

}  // namespace

// Checks the parsing helpers without a workspace, so a wrong split or number shows up here by
// itself and not as a failed run further down.
TEST(BatchLines, SplitNumbersPathsAndSaveTypes) {
    struct Split {
        const char* line;
        const char* word;
        const char* argument;
    };
    // A line is cut at its first blank only. "LIMIT  5" with two blanks therefore has the argument
    // " 5", which BatchNumber refuses below, and a leading blank gives an empty word, which is why
    // a run skips " ALIGN".
    for (const Split& c : {Split{"ALIGN", "ALIGN", ""}, Split{"SELECT a b.ser", "SELECT", "a b.ser"},
                           Split{" ALIGN", "", "ALIGN"}, Split{"LIMIT  5", "LIMIT", " 5"}, Split{"", "", ""},
                           Split{"SAVESTACK Jup.tif", "SAVESTACK", "Jup.tif"}}) {
        const BatchLine l = SplitBatchLine(c.line);
        EXPECT_EQ(l.Word, c.word) << c.line;
        EXPECT_EQ(l.Argument, c.argument) << c.line;
    }
    struct Number {
        const char* text;
        std::optional<int> value;
    };
    // The whole text has to be one int with at most one sign. Trailing text, a leading blank, a
    // bare "-" and a value beyond the range of int, such as 99999999999, give nullopt, so a
    // missing number stays distinct from 0.
    for (const Number& c : {Number{"5", 5}, Number{"-5", -5}, Number{"+5", 5}, Number{"0", 0}, Number{"", std::nullopt},
                            Number{"5x", std::nullopt}, Number{" 5", std::nullopt}, Number{"+-5", std::nullopt},
                            Number{"2.5", std::nullopt}, Number{"99999999999", std::nullopt}, Number{"-", std::nullopt}})
        EXPECT_EQ(BatchNumber(c.text), c.value) << c.text;

    // An absolute name is used as it is and a relative one is joined to the working folder, the
    // same rule as the "/" operator of std::filesystem::path.
    EXPECT_EQ(BatchPath("/work/night", "/data/Jup.ser"), fs::path("/data/Jup.ser"));
    EXPECT_EQ(BatchPath("/work/night", "sub/Jup.ser"), fs::path("/work/night/sub/Jup.ser"));

    struct Type {
        const char* name;
        int stack, wavelet;
    };
    // The two kinds of result number their types differently: .fit is 4 for a stack but 3 for a
    // processed image. Letters count in any case, and 0 means no known type. The extension comes
    // from the file name alone, so the folder in "/a.tif/x" gives none.
    for (const Type& c : {Type{"x.bmp", 1, 1}, Type{"x.JPG", 2, 2}, Type{"x.fit", 4, 3}, Type{"x.Tif", 6, 4},
                          Type{"x.png", 7, 5}, Type{"x.gif", 0, 0}, Type{"x", 0, 0}, Type{"/a.tif/x", 0, 0}}) {
        EXPECT_EQ(StackSaveTypeOf(c.name), c.stack) << c.name;
        EXPECT_EQ(WaveletSaveTypeOf(c.name), c.wavelet) << c.name;
    }
}

TEST(BatchLines, ScriptFilesReadWithAnyLineEnd) {
    TempDir dir;
    // One text with all three line ends. "\r\n" has to count as a single end, or an empty line
    // would follow the first word, and the last line needs no end at all.
    writeText(dir / "a.o5b", "SELECT x.ser\r\nALIGN\nLIMIT 5\rSTACK");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadBatchFile(dir / "a.o5b", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"SELECT x.ser", "ALIGN", "LIMIT 5", "STACK"}));
    EXPECT_FALSE(ReadBatchFile(dir / "missing.o5b", lines));
    // A folder is refused like a missing file. On some platforms a stream opens on a folder
    // without an error, so a successful open alone would not be enough.
    EXPECT_FALSE(ReadBatchFile(dir.path(), lines));
}

// A name pattern of a SELECT line: "*" and "?" in the file name, letters in any case, the
// matches in name order.
TEST(BatchLines, NamePatternsSelectTheMatchingFilesInNameOrder) {
    TempDir dir;
    // F05.TIF shows that case is ignored in matching but not in sorting, where "F" comes before
    // "f". f00.tif.bak shows that a pattern has to match up to the end of the name.
    for (const char* name : {"f00.tif", "f10.tif", "F05.TIF", "g00.tif", "f00.tif.bak", "f20.png"})
        writeText(dir / name, "x");
    fs::create_directories(dir / "f30.tif");   // a folder is no frame
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // "f?0.TIF" takes f00.tif and f10.tif, leaves out F05.TIF because its third character is 5,
    // and would fit f30.tif too if that were not a folder. A name without "*" or "?" is no pattern
    // and yields nothing, even though f00.tif exists.
    for (const Case& c : {Case{"f*.tif", {"F05.TIF", "f00.tif", "f10.tif"}}, Case{"f?0.TIF", {"f00.tif", "f10.tif"}},
                          Case{"*.bak", {"f00.tif.bak"}}, Case{"*", {"F05.TIF", "f00.tif", "f00.tif.bak", "f10.tif", "f20.png", "g00.tif"}},
                          Case{"x*.tif", {}}, Case{"f00.tif", {}}}) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> names;
        for (const std::string& f : FilesMatching(dir / c.pattern)) names.push_back(fs::path(f).filename().string());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(IsNamePattern(c.pattern), std::string(c.pattern).find_first_of("*?") != std::string::npos);
    }
    EXPECT_FALSE(IsNamePattern("/data/a*b/x.ser"));   // only the file name counts
}

// The whole chain, unattended, on a SER file and on a TIFF series: the files are written,
// pass the independent checkers and the stack is sharper than the frames' plain mean.
TEST(BatchRun, SelectAlignLimitStackSaveLoadSchemeSaveProcessed) {
    struct Source {
        const char* select;   // relative to the working folder
        const char* recorded;
    };
    for (const Source& src : {Source{"scene.ser", nullptr}, Source{"series/f*.tif", "series/f*.tif"}}) {
        SCOPED_TRACE(src.select);
        BatchFixture fx;
        // A null `recorded` turns the name into an absolute path, so the SER pass covers an
        // absolute SELECT and the series pass a relative pattern.
        const std::string select = src.recorded ? src.select : (fx.dir / src.select).string();
        // The lower-case "align" is accepted and comes back as "ALIGN" in the recording checked
        // below.
        const BatchRun r = fx.run({"SELECT " + select, "align", "LIMIT 7", "STACK", "SAVESTACK Stack.tif",
                                   "LOADWVS sharp.owv", "SAVEWAVELET Processed.png"});
        ASSERT_EQ(r.Ended, BatchRun::End::Finished) << r.Message;
        EXPECT_TRUE(fx.ws.batch.StopMessage.empty());
        EXPECT_TRUE(fx.notifiedDone());
        EXPECT_FALSE(fx.ws.BatchModeFlag);
        // Positions count from 0, so 9 is the last of the scene's ten frames.
        EXPECT_EQ(fx.ws.ui.source.PreviewSlider.Max(), 9);
        // Layer 3 ticked and slider 1 at 30 are values from sharp.owv, so they show that LOADWVS
        // took effect on the controls.
        EXPECT_TRUE(fx.ws.ui.settings.Showlayer3.Checked());
        EXPECT_EQ(fx.ws.ui.settings.Layer1Slider.Position(), 30);

        // The arguments keep their case; the replayed chain records itself again.
        const std::vector<std::string> expected{"SELECT " + select, "ALIGN", "LIMIT 7", "STACK", "SAVESTACK Stack.tif",
                                                "LOADWVS sharp.owv", "SAVEWAVELET Processed.png"};
        EXPECT_EQ(fx.recorded(), expected);
        // Opening a source makes its folder the current one, where the results go.
        const fs::path folder = src.recorded ? fx.dir / "series" : fx.dir.path();
        const fs::path tif = folder / "Stack.tif", png = folder / "Processed.png";
        ASSERT_TRUE(fs::exists(tif));
        ASSERT_TRUE(fs::exists(png));
        // The outside checkers are optional: where one is not installed its block is left out and
        // the test goes on with the rest.
        if (toolAvailable("tiffinfo")) {
            const CommandResult info = runCommand("tiffinfo " + shellQuote(tif.string()), true);
            EXPECT_EQ(info.status, 0) << info.output;
            EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;
            EXPECT_NE(info.output.find("Image Width: 256 Image Length: 224"), std::string::npos) << info.output;
        }
        if (toolAvailable("pngcheck")) {
            const CommandResult check = runCommand("pngcheck " + shellQuote(png.string()), true);
            EXPECT_EQ(check.status, 0) << check.output;
        }

        // Averaging frames without alignment smears the detail by their shifts and leaves weak
        // gradients. A stack with more than three times that gradient energy shows that the frames
        // were really brought into register. The values come from Stack_Image, not from the
        // processed image.
        const double sharp = BatchScene::gradientEnergy(stackGreen(fx.ws));
        const double blurred = BatchScene::gradientEnergy(fx.scene.unalignedMean());
        EXPECT_GT(sharp, 3.0 * blurred) << sharp << " vs " << blurred;
    }
}

// The optimizer's words as the assembly installs them: before an alignment they stop the
// script at their line; after one, optimize-and-stack records itself once and its stack is
// saved; a realign takes the processed image, and without one stops the script.
TEST(BatchRun, OptimizerWordsRunTheOptimizer) {
    {
        BatchFixture fx;
        const BatchRun r = fx.run({"SELECT " + (fx.dir / "scene.ser").string(), "OPTIMIZE", "STACK"});
        EXPECT_EQ(r.Ended, BatchRun::End::Stopped);
        // Line counts from 0: SELECT is 0 and OPTIMIZE is 1, so the STACK behind it is not
        // reached.
        EXPECT_EQ(r.Line, 1);
        EXPECT_NE(r.Message.find("OPTIMIZE"), std::string::npos) << r.Message;
    }
    BatchFixture fx;
    const BatchRun r = fx.run({"SELECT " + (fx.dir / "scene.ser").string(), "ALIGN", "LIMIT 7", "OPTIMIZE_STACK",
                               "SAVESTACK Optimized.tif"});
    ASSERT_EQ(r.Ended, BatchRun::End::Finished) << r.Message;
    // Shows that the optimizer made at least one pass; a plain stack could also finish and leave
    // the file checked next.
    EXPECT_GT(fx.ws.alignRun.OptimizerPassCount, 0);
    EXPECT_TRUE(fs::exists(fx.dir / "Optimized.tif"));
    const auto& lines = fx.recorded();
    // The combined word stacks as part of its work, yet no STACK line of its own may appear: a
    // replay of the recording would then stack a second time.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OPTIMIZE_STACK"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STACK"), 0);

    // "Stack to Wavelet" went on to the processed image, which a realign takes as the new
    // reference; without one it stops.
    ASSERT_FALSE(fx.ws.Process_Image.Picture.empty());
    // Ticked beforehand, so that finding it cleared after the run is the work of REALIGN.
    fx.ws.ui.stack.Showalignpoints.SetChecked(true);
    const BatchRun again = fx.run({"REALIGN"});
    EXPECT_FALSE(fx.ws.ui.stack.Showalignpoints.Checked());
    EXPECT_EQ(again.Ended, BatchRun::End::Finished) << again.Message;
    EXPECT_TRUE(fx.ws.alignRun.ProcessedReferenceActive);
    // Only the processed image is taken away; the source and the alignment stay as the earlier
    // runs left them.
    fx.ws.Process_Image.Picture = Bitmap24();
    EXPECT_EQ(fx.run({"REALIGN"}).Ended, BatchRun::End::Stopped);
}

// The edge cases of the script words, each on the scene opened and aligned by the script.
TEST(BatchRun, EdgeCasesAndStopOnFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // after "SELECT scene.ser" and "ALIGN"
        BatchRun::End end;
        // An index into the whole script, with SELECT at 0 and ALIGN at 1, so a case's own first
        // line is 2.
        int stopLine;                     // -1: none
        // Compared with just the end of the recording, as the two leading words record themselves
        // first.
        std::vector<std::string> recordedTail;
        // Either function may be empty. `before` gets the fixture ahead of the run, `check` after
        // the checks common to all cases.
        std::function<void(BatchFixture&)> before;
        std::function<void(BatchFixture&)> check;
    };
    // LIMIT records the position it really set: 0, -5 and 50 all become 9. A refused argument
    // records nothing, so the tail is still the word before it. STACK is recorded without its
    // number, and SAVESTACK is recorded with the bare file name, even when the write then fails.
    const std::vector<Case> cases{
        {"LIMIT 0 limits at the last frame", {"LIMIT 0"}, BatchRun::End::Finished, -1, {"LIMIT 9"}, {}, {}},
        {"LIMIT -5 limits at the last frame", {"LIMIT -5"}, BatchRun::End::Finished, -1, {"LIMIT 9"}, {}, {}},
        {"LIMIT beyond the frames limits at the last", {"LIMIT 50"}, BatchRun::End::Finished, -1, {"LIMIT 9"}, {}, {}},
        {"LIMIT n keeps position n", {"LIMIT 4"}, BatchRun::End::Finished, -1, {"LIMIT 4"}, {},
         [](BatchFixture& fx) { EXPECT_EQ(fx.ws.ui.commands.Sliderset.Value(), 4); }},
        {"LIMIT without a number stops there", {"LIMIT", "STACK"}, BatchRun::End::Stopped, 2, {"ALIGN"}, {}, {}},
        {"LIMIT with text stops there", {"LIMIT five", "STACK"}, BatchRun::End::Stopped, 2, {"ALIGN"}, {}, {}},
        {"STACK with text stops there", {"LIMIT 9", "STACK 5a"}, BatchRun::End::Stopped, 3, {"LIMIT 9"}, {}, {}},
        {"STACK beyond the maximum keeps the slider",
         {"LIMIT 9", "STACK 50"},
         BatchRun::End::Finished,
         -1,
         {"LIMIT 9", "STACK"},
         {},
         [](BatchFixture& fx) { EXPECT_EQ(fx.ws.ui.stack.StackSlider.Position(), 9); }},
        {"STACK n below the maximum moves the slider",
         {"LIMIT 9", "STACK 5"},
         BatchRun::End::Finished,
         -1,
         {"LIMIT 9", "STACK"},
         {},
         [](BatchFixture& fx) {
             // After LIMIT 9 a count of 5 is in range and moves the slider, where the 50 of the
             // case before left it at 9.
             EXPECT_EQ(fx.ws.ui.stack.StackSlider.Position(), 5);
             EXPECT_FALSE(fx.ws.ui.stack.Showstackgraph.Checked());
         }},
        {"SAVESTACK of another extension keeps the chosen type",
         {"LIMIT 9", "STACK", "SAVESTACK Moon.gif"},
         BatchRun::End::Finished,
         -1,
         {"STACK", "SAVESTACK Moon.png"},
         [](BatchFixture& fx) { fx.ws.ui.settings.StackSaveDialog.FilterIndex = 7; },
         [](BatchFixture& fx) {
             // Type 7 is png for a stack. As .gif is no known type, the chosen one stays and
             // decides the extension, so Moon.gif is both written and recorded as Moon.png.
             EXPECT_EQ(fx.ws.ui.settings.StackSaveDialog.FilterIndex, 7);
             EXPECT_TRUE(fs::exists(fx.dir / "Moon.png"));
         }},
        {"an absolute SAVESTACK name is used as it is",
         {"LIMIT 9", "STACK", "SAVESTACK @/out/Moon.tif"},
         BatchRun::End::Finished,
         -1,
         {"SAVESTACK Moon.tif"},
         [](BatchFixture& fx) { fs::create_directories(fx.dir / "out"); },
         [](BatchFixture& fx) { EXPECT_TRUE(fs::exists(fx.dir / "out" / "Moon.tif")); }},
        {"a failed SELECT stops before the old source is stacked and saved",
         {"SELECT missing.ser", "ALIGN", "STACK", "SAVESTACK out.tif"},
         BatchRun::End::Stopped,
         2,
         {"ALIGN"},
         {},
         [](BatchFixture& fx) {
             // The first source is still loaded after the failed SELECT. If the script went on, it
             // would stack that old source and save it under the name meant for the new one.
             EXPECT_FALSE(fs::exists(fx.dir / "out.tif"));
             EXPECT_TRUE(fx.ws.src.SourceLoaded);
             EXPECT_TRUE(fx.host.shownText("SELECT missing.ser"));
         }},
        {"a missing scheme stops the script", {"LOADWVS none.owv", "LIMIT 3"}, BatchRun::End::Stopped, 2, {"ALIGN"}, {},
         [](BatchFixture& fx) { EXPECT_TRUE(fx.host.shownText("none.owv")); }},
        {"a SAVESTACK that cannot write stops",
         {"LIMIT 9", "STACK", "SAVESTACK no folder/x.tif", "LIMIT 3"},
         BatchRun::End::Stopped,
         4,
         {"SAVESTACK x.tif"},
         {},
         [](BatchFixture& fx) { EXPECT_FALSE(fs::exists(fx.dir / "no folder" / "x.tif")); }},
        {"a word of later work stops with a clear message",
         {"SAVEPROJECT night.ol5", "LIMIT 3"},
         BatchRun::End::Stopped,
         2,
         {"ALIGN"},
         {},
         [](BatchFixture& fx) { EXPECT_TRUE(fx.host.shownText("SAVEPROJECT is not available")); }},
        {"unknown words and empty lines are skipped, words in any case",
         {"", "FROBNICATE x", " ALIGN", "Limit 3"},
         BatchRun::End::Finished,
         -1,
         {"ALIGN", "LIMIT 3"},
         {},
         {}},
        {"PAUSE ends the run with Continue pending",
         {"LIMIT 9", "PAUSE ", "STACK"},
         BatchRun::End::Paused,
         -1,
         {"LIMIT 9"},
         {},
         [](BatchFixture& fx) {
             EXPECT_EQ(fx.ws.ui.batch.batchrun.Caption(), "Continue");
             EXPECT_TRUE(fx.ws.ui.batch.batchrun.Checked());
             // The script is SELECT, ALIGN, LIMIT 9, PAUSE, STACK, so PAUSE has index 3 and the
             // run goes on at 4.
             EXPECT_EQ(fx.ws.batch.BatchResumeLine, 4);
             EXPECT_TRUE(fx.notifiedDone());
             // Edited meanwhile: the index is kept, not the text.
             fx.ws.ui.main.Batchprocess.SetLines({"X", "X", "X", "X", "LIMIT 2"});
             // Overwrites the 5 left by the pause, so the last check of this case proves a second
             // notice and does not see the first one again.
             fx.host.flashCount = -1;
             fx.ws.ui.batch.batchrun.Click();
             EXPECT_EQ(fx.recorded().back(), "LIMIT 2");
             // The finished run puts the button back to its starting state and the resume index to
             // 0, so the pause leaves no trace for a later run.
             EXPECT_EQ(fx.ws.ui.batch.batchrun.Caption(), "RUN");
             EXPECT_FALSE(fx.ws.ui.batch.batchrun.Checked());
             EXPECT_EQ(fx.ws.batch.BatchResumeLine, 0);
             EXPECT_TRUE(fx.notifiedDone());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps recordings, slider positions and saved files of one
        // case out of the next.
        BatchFixture fx;
        if (c.before) c.before(fx);
        std::vector<std::string> lines{"SELECT scene.ser", "ALIGN"};
        for (std::string l : c.lines) {
            // The fixture's folder is not known when the table is built, so "@" marks its place:
            // "SAVESTACK @/out/Moon.tif" becomes an absolute name inside it. Only the first "@" of
            // a line is replaced.
            if (const size_t at = l.find('@'); at != std::string::npos) l.replace(at, 1, fx.dir.path().string());
            lines.push_back(l);
        }
        const BatchRun r = fx.run(lines);
        EXPECT_EQ(r.Ended, c.end) << r.Message;
        // These three hold however the run ended, by finishing, stopping or pausing. A flag left
        // set or a button left disabled would stand in the way of the next start.
        EXPECT_FALSE(fx.ws.BatchModeFlag);
        EXPECT_FALSE(fx.ws.batch.Running);
        EXPECT_TRUE(fx.ws.ui.batch.batchrun.Enabled());
        if (c.stopLine >= 0) {
            EXPECT_EQ(r.Line, c.stopLine);
            const std::string named = "line " + std::to_string(c.stopLine + 1) + " \"" + lines[c.stopLine] + "\"";
            EXPECT_NE(r.Message.find(named), std::string::npos) << r.Message;
            EXPECT_EQ(fx.ws.batch.StopMessage, r.Message);
            EXPECT_TRUE(fx.host.shownText(named));
            EXPECT_FALSE(fx.notifiedDone());
        } else if (c.end == BatchRun::End::Finished) {
            EXPECT_TRUE(fx.notifiedDone());
        }
        const auto& rec = fx.recorded();
        // An ASSERT because the range below would start before the first recorded line if the
        // recording were shorter than the tail. A failure here ends the test with its remaining
        // cases.
        ASSERT_GE(rec.size(), c.recordedTail.size());
        EXPECT_EQ(std::vector<std::string>(rec.end() - static_cast<long>(c.recordedTail.size()), rec.end()),
                  c.recordedTail);
        if (c.check) c.check(fx);
    }
}

// Installed words get their argument, BatchModeFlag as the word sets it, and cannot start
// a second interpreter; the flag is clear again after the line.
TEST(BatchRun, InstalledWordsAndNoNestedRun) {
    BatchFixture fx;
    std::vector<std::string> seen;
    int nested = 0;
    // The word gets its file name already joined to the working folder, and an empty argument when
    // the line has none. BatchModeFlag is set only in the first case; the note added to `seen`
    // keeps both facts for the comparison below.
    fx.ws.batch.Words["SAVEPROJECT"] = [&](const std::string& a) {
        seen.push_back(a + (fx.ws.BatchModeFlag ? " batch" : " asks"));
        return BatchStep::Done;
    };
    // Called while the outer script is running, the moment at which a second start has to be
    // refused. RunBatchScript answers Busy, and the click on the disabled button has no effect. A
    // nested run that did start would reach this same word again and never come to an end.
    fx.ws.batch.Words["OPTIMIZE"] = [&](const std::string&) {
        EXPECT_FALSE(fx.ws.ui.batch.batchrun.Enabled());
        const BatchRun inner = RunBatchScript(fx.ws);
        if (inner.Ended == BatchRun::End::Busy) ++nested;
        fx.ws.ui.batch.batchrun.Click();
        return BatchStep::Done;
    };
    fx.ws.batch.Words["REALIGN"] = [&](const std::string&) { return BatchStep::Cancelled; };
    const BatchRun r = fx.run({"SAVEPROJECT night.O5P", "SAVEPROJECT", "OPTIMIZE", "REALIGN", "SAVEPROJECT late"});
    EXPECT_EQ(r.Ended, BatchRun::End::Stopped);
    // Index 3 is REALIGN, whose Cancelled result ends the run as Stopped. "SAVEPROJECT late" is
    // not reached, so `seen` holds two entries.
    EXPECT_EQ(r.Line, 3);
    EXPECT_NE(r.Message.find("cancelled"), std::string::npos) << r.Message;
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{(fx.dir / "night.O5P").string() + " batch", " asks"}));
    EXPECT_FALSE(fx.ws.BatchModeFlag);

    // CREATEREF reads its number strictly before its operation runs.
    int made = 0;
    fx.ws.batch.Words["CREATEREF"] = [&](const std::string&) { ++made; return BatchStep::Done; };
    EXPECT_EQ(fx.run({"CREATEREF"}).Ended, BatchRun::End::Stopped);
    EXPECT_EQ(fx.run({"CREATEREF 5"}).Ended, BatchRun::End::Finished);
    // Two runs but one call: the line without a number stopped before the word was reached.
    EXPECT_EQ(made, 1);
}

// The panel: "Copy ->" replays the recording, the command buttons append their words, Save
// and Load keep the lines.
TEST(BatchPanel, CopySaveLoadClearsAndCommandButtons) {
    BatchFixture fx;
    auto& b = fx.ws.ui.batch;
    auto& m = fx.ws.ui.main;
    m.BatchMemo.SetLines({"SELECT a.ser", "ALIGN"});
    m.Batchprocess.SetLines({"old"});
    b.SpTBXButton3.Click();
    EXPECT_EQ(m.Batchprocess.Lines(), m.BatchMemo.Lines());
    b.BatchLimitButton.Click();
    b.BatchSavestackButton.Click();
    b.BatchOptimizeStackButton.Click();
    // The buttons append to the copied lines. SAVESTACK ends in a blank, the separator before a
    // file name still to be typed.
    EXPECT_EQ(m.Batchprocess.Lines(),
              (std::vector<std::string>{"SELECT a.ser", "ALIGN", "LIMIT", "SAVESTACK ", "OPTIMIZE_STACK"}));

    // The answer has to be waiting before the click that opens the dialog. It has no extension,
    // and the save adds ".o5b".
    fx.host.answerFile((fx.dir / "night").string());
    b.SpTBXButton21.Click();
    ASSERT_TRUE(fs::exists(fx.dir / "night.o5b"));
    // 46 characters of text, the blank after SAVESTACK among them, and five line ends of two
    // characters make 56, so the last line is ended too.
    EXPECT_EQ(readFile(fx.dir / "night.o5b").size(),
              std::string("SELECT a.ser\r\nALIGN\r\nLIMIT\r\nSAVESTACK \r\nOPTIMIZE_STACK\r\n").size());
    b.SpTBXButton20.Click();
    EXPECT_TRUE(m.Batchprocess.Lines().empty());
    fx.host.answerFile((fx.dir / "night.o5b").string());
    b.SpTBXButton23.Click();
    EXPECT_EQ(m.Batchprocess.Lines().size(), 5u);
    EXPECT_EQ(m.Batchprocess.Lines()[3], "SAVESTACK ");
    fx.host.answerFile((fx.dir / "none.o5b").string());
    b.SpTBXButton23.Click();
    // A load that fails names the file and leaves the five lines in place.
    EXPECT_EQ(m.Batchprocess.Lines().size(), 5u);
    EXPECT_TRUE(fx.host.shownText("none.o5b"));
    b.SpTBXButton19.Click();
    EXPECT_TRUE(m.BatchMemo.Lines().empty());

    // Set well below 400, so the height found afterwards comes from opening the panel. The button
    // toggles: its second click hides the panel again.
    b.BatchPanel.SetHeight(100);
    b.BatchButton.Click();
    EXPECT_TRUE(b.BatchPanel.Visible());
    EXPECT_TRUE(b.BatchPanel.Floating);
    EXPECT_EQ(b.BatchPanel.Height(), 400);
    b.BatchButton.Click();
    EXPECT_FALSE(b.BatchPanel.Visible());
}
