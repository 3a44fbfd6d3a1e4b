// Opening a source through the open dialog, a recent file or a batch argument.
#include <gtest/gtest.h>

#include "model/Helpers.h"
#include "model/TTIFFBitMap.h"
#include "platform/IniFile.h"
#include "sources/OpenSourceFixture.h"
#include "sources/TIFFBMP.h"

using namespace orbelune;
using orbelune::test::OpeningFixture;
using orbelune::test::writeFrame;

namespace {

// The default text tells a key that was never written from one that holds an empty string.
std::string registryValue(Workspace& ws, const std::string& key) {
    return ws.SettingsRegistry->ReadString("Files", key, "<unset>");
}

}  // namespace

// Follows one plain opening through everything it sets: frame order, slider, checklist, batch
// script, registry and captions. Selecting a, b, c gives frames b, c, a, so frame 0 is not the
// file clicked first.
TEST(OpenSource, SeriesFromTheDialogPutsTheFirstSelectedFileLast) {
    OpeningFixture fx;
    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    const auto c = writeFrame(fx.dir, "c.bmp", 30);
    fx.openDialog({a, b, c});

    // A reference, so it shows the state after the opening and not a copy.
    const SourceState& s = fx.ws.src;
    EXPECT_EQ(s.FileList[0], b);
    EXPECT_EQ(s.FileList[1], c);
    EXPECT_EQ(s.FileList[2], a);
    // The slider counts from 0, so three frames end at 2.
    EXPECT_EQ(fx.slider().Max(), 2);
    EXPECT_EQ(fx.slider().Position(), 0);
    EXPECT_EQ(fx.shownValue(), 20) << "frame 0 shown at the end is b";
    EXPECT_EQ(fx.checklist().Items(), (std::vector<std::string>{"b.bmp", "c.bmp", "a.bmp"}));
    EXPECT_EQ(fx.checklist().CheckedList(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fx.ws.reg.FrameRecords.size(), 3u);
    // The script line names a, the first file selected, although a is now the last frame.
    EXPECT_EQ(fx.batchLines(), (std::vector<std::string>{"SELECT " + a}));

    EXPECT_TRUE(s.SourceLoaded);
    EXPECT_TRUE(s.IndexedSource);
    EXPECT_EQ(s.SourceKind, skBMP);
    EXPECT_FALSE(s.SingleFrameSource);
    EXPECT_EQ(fx.ws.WorkStage, 1);
    EXPECT_EQ(fx.ws.MaxTabPage, 0);
    EXPECT_EQ(fx.ws.ProgStatus, 0);
    EXPECT_FALSE(fx.ws.work.FeatureClickBlocked);
    // AviFileName also follows the first file selected, while the caption checked below names the
    // file of frame 0.
    EXPECT_EQ(s.AviFileName, "a.bmp");
    EXPECT_EQ(s.ImageWidth, 8);
    EXPECT_EQ(s.FrameHeight, 6);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 3);
    EXPECT_EQ(fx.ws.ui.stack.StackSlider.Max(), 2);
    EXPECT_EQ(fx.ws.ui.stack.StackSlider.Tag, 2);
    EXPECT_EQ(fx.ws.ui.source.Frames.Caption(), "Frame (1): 1/3");
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing BMP: " + b);
    EXPECT_EQ(registryValue(fx.ws, "Lasttype"), "BMP");
    EXPECT_EQ(registryValue(fx.ws, "Dir"), fx.dir.path().string());
    EXPECT_EQ(fx.ws.currentDir, fx.dir.path());
    EXPECT_TRUE(fx.host.messages.empty()) << "grey frames with colour off ask nothing";
    EXPECT_TRUE(fx.ws.ui.source.MRUlist.Lines().empty()) << "a selection of several files is not a recent file";
}

TEST(OpenSource, FilesOfAnotherKindAreSkippedAndTheRestNumberedWithoutGaps) {
    OpeningFixture fx;
    std::vector<std::string> old;
    // The old frames hold 100 to 103, far from the 10 and 20 of the new ones, so a frame left over
    // from the first source can't pass for a new one.
    for (int i = 0; i < 4; ++i) old.push_back(writeFrame(fx.dir, "old" + std::to_string(i) + ".bmp", 100 + i));
    fx.openDialog(old);
    ASSERT_EQ(fx.slider().Max(), 3);

    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto notes = (fx.dir / "notes.txt").string();
    test::writeFile(notes, {'x'});
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    // The text file lies between the two frames. It must leave no hole in FileList: b becomes
    // frame 0 and a frame 1.
    fx.openDialog({a, notes, b});

    EXPECT_EQ(fx.slider().Max(), 1);
    EXPECT_EQ(fx.ws.src.FileList[0], b);
    EXPECT_EQ(fx.ws.src.FileList[1], a);
    EXPECT_EQ(fx.checklist().Items(), (std::vector<std::string>{"b.bmp", "a.bmp"}));
    for (int p = 0; p <= 1; ++p) {
        // Moving the slider makes the program load the frame, so this tests the files behind the
        // positions and not just their names.
        fx.slider().SetPosition(p);
        EXPECT_EQ(fx.shownValue(), p == 0 ? 20 : 10) << "no frame of the previous source is shown";
    }
}

// A name that doesn't exist must be noticed before anything is reset. The test marks the open
// source as worked on and then tries both ways of opening a file without the dialog.
TEST(OpenSource, MissingFileLeavesTheOpenSourceAndRecordsNothing) {
    OpeningFixture fx;
    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    fx.openDialog({a, b});
    fx.ws.MaxTabPage = 2;   // work done on the source
    fx.ws.WorkStage = 4;
    // An exclusion is the user's own work on the frames, so it shows whether the frame records
    // were rebuilt.
    fx.ws.reg.FrameRecords[1].Excluded = true;
    const auto lines = fx.batchLines();

    const struct { const char* how; std::string name; } cases[] = {
        {"stale recent file", (fx.dir / "gone.bmp").string()},
        {"batch typo", (fx.dir / "a.bpm").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Clearing first lets each case expect exactly one message of its own.
        fx.host.messages.clear();
        if (std::string(c.how) == "batch typo") {
            // Batch mode takes the name from BatchArgument and not from the dialog. The flag is
            // switched off again by hand so that the next case runs as a user's action.
            fx.ws.BatchArgument = c.name;
            fx.ws.BatchModeFlag = true;
            STARTFILESELECTION(fx.ws);
            fx.ws.BatchModeFlag = false;
        } else {
            MRUlistClick(fx.ws, c.name);
        }
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.caption, "Missing file");
        EXPECT_EQ(fx.host.messages[0].request.text, "non existing file :" + c.name);
        // The missing name must not stay behind in the dialog.
        EXPECT_EQ(fx.ws.ui.source.Addbitmapdialog.FileName, "");
        EXPECT_EQ(fx.batchLines(), lines);
        EXPECT_TRUE(fx.ws.src.SourceLoaded);
        EXPECT_EQ(fx.ws.src.FileList[0], b);
        EXPECT_EQ(fx.ws.MaxTabPage, 2);
        EXPECT_EQ(fx.ws.WorkStage, 4);
        EXPECT_TRUE(fx.ws.reg.FrameRecords[1].Excluded);
        EXPECT_FALSE(fx.ws.BatchModeFlag);
    }
}

// A refused kind must leave the open source as it was: the batch script gets no line, and frame 0
// is still b.
TEST(OpenSource, KindsWithoutAReaderAreRefusedBeforeTheReset) {
    OpeningFixture fx;
    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    fx.openDialog({a, b});
    const auto lines = fx.batchLines();
    for (const char* name : {"clip.avi", "list.ofl"}) {
        SCOPED_TRACE(name);
        const auto file = (fx.dir / name).string();
        // The file has to exist, otherwise the message would be about a missing file and not about
        // its kind.
        test::writeFile(file, {'R', 'I', 'F', 'F'});
        fx.host.messages.clear();
        MRUlistClick(fx.ws, file);
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.caption, "Error");
        EXPECT_NE(fx.host.messages[0].request.text.find(file), std::string::npos);
        EXPECT_EQ(fx.batchLines(), lines);
        EXPECT_EQ(fx.ws.src.FileList[0], b);
        EXPECT_EQ(fx.ws.src.SourceKind, skBMP);
    }
    // RAW without the decoder library: the dialog selection ends without a word.
    const auto raw = (fx.dir / "x.nef").string();
    test::writeFile(raw, {'x'});
    fx.host.messages.clear();
    fx.openDialog({raw}, fiRAW);
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_EQ(fx.batchLines(), lines);
    EXPECT_EQ(fx.ws.src.FileList[0], b);
}

// First the mapping alone, then a batch opening that uses it. The case of the letters makes no
// difference, but the match is exact: "jpg" is known, while "jpeg" and a name without extension
// give 0.
TEST(OpenSource, BatchArgumentKindFollowsItsExtensionInAnyCase) {
    const struct { const char* name; int index; } cases[] = {
        {"M42.AVI", fiVideo}, {"m.mpeg", fiVideo}, {"m.Bmp", fiBMP},   {"m.fts", fiFITS},  {"m.FITS", fiFITS},
        {"m.jpg", fiJPG},     {"m.tiff", fiTIFF},  {"m.png", fiPNG},   {"m.ser", fiSER},   {"m.CR2", fiRAW},
        {"m.dng", fiRAW},     {"m.ofl", fiFrameList}, {"m.jpeg", 0},  {"m", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterIndexOfFile(c.name), c.index) << c.name;

    OpeningFixture fx;
    const auto a = writeFrame(fx.dir, "Moon.BMP", 10);
    writeFrame(fx.dir, "b.bmp", 20);
    // A filter of another kind is set beforehand, so that the check for fiBMP proves the extension
    // has replaced it.
    fx.ws.ui.source.Addbitmapdialog.FilterIndex = fiTIFF;
    fx.ws.BatchArgument = "Moon.BMP";   // relative: in the current folder
    fx.ws.BatchModeFlag = true;
    STARTFILESELECTION(fx.ws);
    fx.ws.BatchModeFlag = false;
    EXPECT_EQ(fx.ws.ui.source.Addbitmapdialog.FilterIndex, fiBMP);
    EXPECT_EQ(fx.ws.src.SourceKind, skBMP);
    EXPECT_TRUE(fx.ws.src.SingleFrameSource) << "a batch argument is one file";
    // The script keeps the argument as it was given, and the recent files hold the full path.
    EXPECT_EQ(fx.batchLines().back(), "SELECT Moon.BMP");
    EXPECT_EQ(fx.ws.ui.source.MRUlist.Lines(), (std::vector<std::string>{a}));
}

TEST(OpenSource, ResetRunsTheAlignMethodHandlerBeforeTheLaterResets) {
    OpeningFixture fx;
    auto& method = fx.ws.ui.align.Indirect_Alignmethod;
    method.SetItems({"Default", "Multi", "None"});
    // The index is set before the handler is connected, so this change is not counted as a click.
    method.SetItemIndex(1);
    auto& optimize = fx.ws.ui.stack.Optimizebutton;
    int clicks = 0;
    bool sourceLoadedInHandler = false;
    method.OnClick.connect([&] {
        ++clicks;
        // Recorded while the handler runs, because the flag is already true again when the opening
        // returns.
        sourceLoadedInHandler = fx.ws.src.SourceLoaded;
        if (method.ItemIndex() == 0) optimize.SetEnabled(true);   // what the one-box method sets up
    });
    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    fx.openDialog({a, b});
    // The second opening finds the index at 0 already. Nothing changes, so the handler stays
    // silent and the count remains 1.
    fx.openDialog({a, b});
    EXPECT_EQ(clicks, 1) << "the handler runs when the index changes, once";
    EXPECT_EQ(method.ItemIndex(), 0);
    EXPECT_FALSE(sourceLoadedInHandler) << "the first opening found no source loaded";
    // The handler has enabled this button during the first opening, so it can only be off here if
    // a later step disabled it.
    EXPECT_FALSE(optimize.Enabled()) << "the reset after initializesettings has the last word";
}

// Each row gives the kind of frames, the two settings before, the user's answer and the settings
// expected after. A question comes only when frames and setting disagree and autodetect is off.
TEST(OpenSource, ColourDecision) {
    // The tick in the question counts only together with yes: "colour, asked, no" answers with the
    // box ticked and autodetect still stays off. In rows without a question the queued answer is
    // not used.
    const struct {
        const char* name;
        bool colourFrames;
        bool colourTicked;
        bool autoDetect;
        int answer;
        bool answerChecked;
        const char* caption;   // "" when nothing is asked
        bool colourAfter;
        bool autoDetectAfter;
    } cases[] = {
        {"colour, asked, yes and remember", true, false, false, mrYes, true, "Colourimage", true, true},
        {"colour, asked, no", true, false, false, mrNo, true, "Colourimage", false, false},
        {"grey with colour on, asked, yes", false, true, false, mrYes, false, "B/W image", false, false},
        {"grey with colour on, asked, no", false, true, false, mrNo, false, "B/W image", true, false},
        {"grey with colour off", false, false, false, mrYes, false, "", false, false},
        {"colour with colour on", true, true, false, mrYes, false, "", true, false},
        {"colour, autodetect", true, false, true, mrNo, false, "", true, true},
        {"grey, autodetect", false, true, true, mrNo, false, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row, since an answer changes settings that would otherwise reach the
        // next row.
        OpeningFixture fx;
        fx.ws.ui.source.Colourstack.SetChecked(c.colourTicked);
        fx.ws.ui.source.AutoDetectColour.SetChecked(c.autoDetect);
        // With colour the value 40 becomes red 40, green 20, blue 215; without it all three are
        // 40.
        const auto a = writeFrame(fx.dir, "a.bmp", 40, c.colourFrames);
        const auto b = writeFrame(fx.dir, "b.bmp", 50, c.colourFrames);
        fx.host.answer(c.answer, c.answerChecked);
        fx.openDialog({a, b});
        // Tests the first character, so an empty caption stands for no question.
        if (*c.caption) {
            ASSERT_EQ(fx.host.messages.size(), 1u);
            const auto& m = fx.host.messages[0].request;
            EXPECT_EQ(m.caption, c.caption);
            EXPECT_EQ(m.text, c.colourFrames ? "Image seems to be in colour, process in colour ?"
                                             : "Image seems to be B/W, process in B/W ?");
            EXPECT_EQ(m.buttons, mbYesNo);
            EXPECT_TRUE(m.showCheck);
            EXPECT_EQ(m.checkText, "Do not ask this again, autodetect colour/B-W ");
        } else {
            EXPECT_TRUE(fx.host.messages.empty());
        }
        EXPECT_EQ(fx.ws.ui.source.Colourstack.Checked(), c.colourAfter);
        EXPECT_EQ(fx.ws.ui.source.AutoDetectColour.Checked(), c.autoDetectAfter);
        // The linked controls are checked only when autodetect or a yes has settled the matter.
        // After a no, or without a question, this test makes no claim about them.
        const bool decided = c.autoDetect || (*c.caption && c.answer == mrYes);
        if (decided) {
            EXPECT_EQ(fx.ws.ui.source.Colourprocess2.Checked(), c.colourAfter);
            EXPECT_EQ(fx.ws.ui.source.LRGB.Enabled(), c.colourAfter);
            EXPECT_EQ(fx.ws.ui.source.LRGB2.Enabled(), c.colourAfter);
        }
    }
}

// One coloured pixel in a grey picture shows whether its place is sampled. The expected results
// fit a step of (size - 1) / 100 in whole numbers that ends before the last column: width 1001
// stops at 990, width 1002 reaches 1000, which makes 101 columns. Where the step would be 0, only
// column or row 0 counts.
TEST(OpenSource, ColourTestSamplesAtMost101By101Pixels) {
    struct Case {
        const char* name;
        int w, h, x, y;   // size, and the one coloured pixel (-1: none)
        bool colour;
    };
    const Case cases[] = {
        {"grey", 300, 300, -1, -1, false},
        {"narrow: only column 0", 50, 50, 1, 0, false},
        {"narrow: column 0 counts", 50, 300, 0, 8, true},
        {"short: only row 0", 300, 60, 0, 3, false},
        {"one pixel wide", 1, 50, 0, 0, false},
        {"width 201: columns up to 190", 201, 201, 190, 0, true},
        {"width 201: column 200 is not sampled", 201, 201, 200, 0, false},
        {"width 1001: every 10th column to 990", 1001, 11, 990, 0, true},
        {"width 1001: column 1000 is not sampled", 1001, 11, 1000, 0, false},
        {"width 1002: column 1000 is sampled", 1002, 11, 1000, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 b = test::frameImage(c.w, c.h, 90, false);
        // A difference of one level is enough to count as colour, so the test allows no tolerance.
        if (c.x >= 0) b.pixel(c.x, c.y)[0] = 91;   // blue differs from red
        EXPECT_EQ(colourimage(b), c.colour);
    }
}

// Sizes above the limit are cut for the work but kept in SourceWidth and SourceHeight. The still
// files and the common end of an opening have separate warnings with different texts.
TEST(OpenSource, TheTwoSizeWarnings) {
    OpeningFixture fx;
    // 7000 x 2 is over the limit in width only and keeps the files small.
    const auto a = writeFrame(fx.dir, "wide1.bmp", 10, false, 7000, 2);
    const auto b = writeFrame(fx.dir, "wide2.bmp", 20, false, 7000, 2);
    fx.openDialog({a, b});
    ASSERT_EQ(fx.host.messages.size(), 1u) << "a still series is warned once";
    EXPECT_EQ(fx.host.messages[0].request.caption, "File warning");
    EXPECT_EQ(fx.host.messages[0].request.text, "AVI or BMP frames too large (max 6216x6216 !!!");
    // Bound to the live state, so the checks after FinishOpening see the new values through it.
    const SourceState& s = fx.ws.src;
    EXPECT_EQ(s.SourceWidth, 7000);
    EXPECT_EQ(s.ImageWidth, 6216);
    EXPECT_EQ(s.FrameWidth, 6216);
    EXPECT_EQ(s.ImageHeight, 2);
    EXPECT_EQ(fx.ws.Loaded_Image.Picture.width(), 6216) << "the reader keeps the working size of the frame";

    // The end of the other openings (video, frame list) checks the size again.
    fx.host.messages.clear();
    fx.ws.src.SourceLoaded = false;
    fx.ws.src.ImageWidth = 300;
    // Now only the height is over the limit. The width of 300 must come through unchanged.
    fx.ws.src.ImageHeight = 7001;
    FinishOpening(fx.ws, "x.avi", false);
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.caption, "File warning");
    EXPECT_EQ(fx.host.messages[0].request.text, "AVI or BMP frame too large !!!!");
    EXPECT_EQ(s.SourceHeight, 7001);
    EXPECT_EQ(s.ImageHeight, 6216);
    EXPECT_EQ(s.FrameHeight, 6216);
    EXPECT_EQ(s.ImageWidth, 300);
}

// The first selected file moves to the end, and then the list is cut to 50001 names.
TEST(OpenSource, FrameOrderAndTheCutAt50001Frames) {
    const auto names = [](size_t n) {
        std::vector<std::string> v;
        for (size_t i = 0; i < n; ++i) v.push_back("f" + std::to_string(i));
        return v;
    };
    EXPECT_EQ(StillFrameOrder(names(3)), (std::vector<std::string>{"f1", "f2", "f0"}));
    EXPECT_EQ(StillFrameOrder(names(1)), (std::vector<std::string>{"f0"}));
    EXPECT_TRUE(StillFrameOrder({}).empty());
    // Exactly at the limit nothing is lost: f1 to f50000 and then f0 make 50001 names.
    const auto exact = StillFrameOrder(names(50001));
    ASSERT_EQ(exact.size(), 50001u);
    EXPECT_EQ(exact.back(), "f0");
    // With 60000 names, f0 stands at the very end and falls to the cut. The 50001 names that
    // remain are f1 to f50001.
    const auto many = StillFrameOrder(names(60000));
    ASSERT_EQ(many.size(), 50001u) << "selected files 1 to 50001";
    EXPECT_EQ(many.front(), "f1");
    EXPECT_EQ(many.back(), "f50001");
}

TEST(OpenSource, RecentFilesList) {
    OpeningFixture fx;
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) files.push_back(writeFrame(fx.dir, "s" + std::to_string(i) + ".bmp", 10 + i));
    // The files are opened one at a time, because a selection of several is not recorded. Twelve
    // openings leave the ten newest, s11 down to s2.
    for (int i = 0; i < 12; ++i) fx.openDialog({files[i]});
    auto& mru = fx.ws.ui.source.MRUlist;
    ASSERT_EQ(mru.Lines().size(), 10u);
    EXPECT_EQ(mru.Lines().front(), files[11]);
    EXPECT_EQ(mru.Lines().back(), files[2]);

    // A recent file opened again moves to the top, once.
    MRUlistClick(fx.ws, files[5]);
    EXPECT_TRUE(fx.ws.src.SingleFrameSource);
    EXPECT_EQ(fx.batchLines().back(), "SELECT " + files[5]);
    ASSERT_EQ(mru.Lines().size(), 10u);
    EXPECT_EQ(mru.Lines()[0], files[5]);
    EXPECT_EQ(mru.Lines()[1], files[11]);
    EXPECT_EQ(std::count(mru.Lines().begin(), mru.Lines().end(), files[5]), 1);

    // "MRU.ini", section "LAST", newest first; read back by the next start.
    IniFile ini(fx.ws.browse.MRUIniFile);
    const auto values = ini.ReadSectionValues("LAST");
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[0].second, files[5]);
    // A second workspace stands for the next start. Its list can only come from the file, since
    // nothing is opened in it.
    OpeningFixture next;
    next.ws.browse.MRUIniFile = fx.ws.browse.MRUIniFile;
    LoadMRUlist(next.ws);
    EXPECT_EQ(next.ws.ui.source.MRUlist.Lines(), mru.Lines());

    // "Wait when loading a single image" makes one file a two-frame series: no recent file then.
    fx.ws.ui.source.SingleImageWait.SetChecked(true);
    fx.openDialog({files[0]});
    EXPECT_FALSE(fx.ws.src.SingleFrameSource);
    EXPECT_EQ(fx.slider().Max(), 1);
    // s0 was opened last but is absent from the top, so the earlier entry s5 still leads.
    EXPECT_EQ(mru.Lines()[0], files[5]);
}

// One still image skips the alignment steps and goes to stacking by itself. The hook replaces that
// run, and the test checks the stage before it, the page shown after it and the values prepared
// for it.
TEST(OpenSource, SingleStillImage) {
    OpeningFixture fx;
    int stackings = 0, stageAtStacking = 0;
    fx.ws.StackingHook = [&] {
        ++stackings;
        // The stage is stored during the call, because it moves on from 5 to 7 before the opening
        // returns.
        stageAtStacking = fx.ws.WorkStage;
        fx.ws.MaxTabPage = 4;   // as a stacking run leaves it
    };
    const auto a = writeFrame(fx.dir, "moon.bmp", 60, true, 10, 8);
    fx.openDialog({a});
    const SourceState& s = fx.ws.src;
    EXPECT_TRUE(s.SingleFrameSource);
    EXPECT_TRUE(s.SingleImageOpened);
    EXPECT_EQ(stageAtStacking, 5);
    EXPECT_EQ(fx.ws.WorkStage, 7) << "the stage gate entered the wavelet page";
    // There is one file, and still the slider ends at 1, the same range as a series of two.
    EXPECT_EQ(fx.slider().Max(), 1);
    EXPECT_EQ(stackings, 1);
    EXPECT_EQ(fx.ws.ui.main.Tab_pages.ItemIndex(), 3);
    EXPECT_TRUE(fx.host.messages.empty()) << "no colour question for a single image";
    EXPECT_TRUE(fx.ws.ui.source.Colourstack.Checked()) << "colour found: processed in colour";
    // The single frame gets the entry at index 1 with full quality, so the ranking names it
    // without an analysis having been run.
    EXPECT_EQ(fx.ws.reg.Ranking[1].Frame, 0);
    EXPECT_FLOAT_EQ(fx.ws.reg.Ranking[1].Quality, 1.0f);
    // The centre is half the frame size: 10 x 8 gives 5 and 4.
    EXPECT_EQ(fx.ws.regState.AlignCentreX, 5);
    EXPECT_EQ(fx.ws.regState.AlignCentreY, 4);
    EXPECT_EQ(fx.ws.DatasectionWidth, 10);
}

TEST(OpenSource, ScratchFilesAndAlignmentPointFiles) {
    OpeningFixture fx;
    const auto a = writeFrame(fx.dir, "m42.bmp", 10);
    const auto b = writeFrame(fx.dir, "m42b.bmp", 20);
    // Two names begin with that of the first selected file in either case of letters, and two
    // don't. The name of frame 0, m42b, would match none of them.
    for (const char* name : {"temp.oap", "M42_points.oap", "m42_1.oap", "other.oap"}) test::writeFile(fx.dir / name, {'x'});
    // The same name also lies in the cache folder. Only this one may be deleted.
    test::writeFile(fx.ws.cacheDir / "temp.oap", {'x'});
    fx.openDialog({a, b});
    EXPECT_TRUE(std::filesystem::exists(fx.dir / "temp.oap")) << "the user's folder is not touched";
    EXPECT_FALSE(std::filesystem::exists(fx.ws.cacheDir / "temp.oap"));
    // The order expected is by byte value, where a capital M comes before a small m. Without
    // regard to case, m42_1.oap would come first.
    EXPECT_EQ(fx.ws.ui.source.OAPlist.Items(), (std::vector<std::string>{"M42_points.oap", "m42_1.oap"}));
    EXPECT_EQ(fx.ws.ui.source.Alignpointfiles.Caption(), "Alignpointfiles:2");
}

TEST(OpenSource, StretchQuestionOfATiffSeries) {
    OpeningFixture fx;
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        TTIFFBitMap bm;
        bm.SetSize(6, 4);
        // The picture carries 8-bit pixels and 16-bit words side by side. The words run from 1000
        // in the first file and from 2000 in the second, plus the column.
        bm.Bitmap = test::frameImage(6, 4, static_cast<uint8_t>(30 + i), false);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) bm.Word(x, y, c) = static_cast<uint16_t>(1000 * (i + 1) + x);
        files.push_back((fx.dir / ("t" + std::to_string(i) + ".tif")).string());
        SaveToFile(bm, files.back(), 48);
    }
    fx.host.answer(mrYes, true);
    fx.openDialog(files, fiTIFF);
    // At least one message, as the test fixes only the first question and not whether others
    // follow.
    ASSERT_GE(fx.host.messages.size(), 1u);
    const auto& m = fx.host.messages[0].request;
    EXPECT_EQ(m.caption, "Tiff format");
    EXPECT_EQ(m.text, "Stretch intensity-levels ");
    EXPECT_EQ(m.checkText, "Make my choice the default for TIF/FITS");
    EXPECT_EQ(fx.ws.ui.source.Fittifstretch.ItemIndex(), 1) << "the choice is stored";
    EXPECT_TRUE(fx.ws.src.TifStretchFlag);
    EXPECT_TRUE(fx.ws.src.FitStretch) << "storing the choice sets every stretch flag";
    EXPECT_EQ(fx.ws.src.SourceKind, skTIFF);
    EXPECT_EQ(registryValue(fx.ws, "Lasttype"), "TIF");
    EXPECT_EQ(fx.ws.src.ImageWidth, 6);
    // The second file is frame 0, because the first one selected goes to the end.
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing TIF: " + files[1]);

    // With the stored choice "No" nothing is asked.
    fx.host.messages.clear();
    // Index 2 is the stored "No", and index 1 above was the stored "Yes".
    fx.ws.ui.source.Fittifstretch.SetItemIndex(2);
    fx.openDialog(files, fiTIFF);
    EXPECT_TRUE(fx.host.messages.empty());
    EXPECT_FALSE(fx.ws.src.TifStretchFlag);
}

TEST(OpenSource, VideoPathAndSeveralAviFiles) {
    // In modes 0 and 1 the classic path ends just below a limit: 2^31 - 1 and 2^30 - 1 bytes are
    // already too many. Mode 2 keeps even 2^40 bytes on it, and mode 3 refuses it for 10 bytes.
    const struct { int mode; int64_t size; bool classic; } cases[] = {
        {1, 1073741822, true},  {1, 1073741823, false}, {0, 2147483646, true}, {0, 2147483647, false},
        {2, 1LL << 40, true},   {3, 10, false},
    };
    for (const auto& c : cases) EXPECT_EQ(UseClassicAviPath(c.mode, c.size), c.classic) << c.mode << " " << c.size;

    // The files count from index 1, so entry 0 stays blank and the number passed below is 2.
    std::vector<TAviFileEntry> files(102);
    files[1] = {"b.avi", 2.0, 100, 0, 0};
    files[2] = {"a.avi", 5.0, 200, 0, 0};
    auto byName = files;
    SortAviFiles(byName, 2, false);
    // Numbering follows the order in the array, so it has to come after sorting. a.avi has 200
    // frames and takes 0 to 199, and b.avi with 100 takes 200 to 299.
    NumberAviFiles(byName, 2);
    EXPECT_EQ(byName[1].Name, "a.avi");
    EXPECT_EQ(byName[1].LastFrame, 199);
    EXPECT_EQ(byName[2].FirstFrame, 200);
    EXPECT_EQ(byName[2].LastFrame, 299);
    auto byDate = files;
    // By date b.avi comes first, as 2.0 is before 5.0. It takes 0 to 99 and a.avi starts at 100.
    SortAviFiles(byDate, 2, true);
    NumberAviFiles(byDate, 2);
    EXPECT_EQ(byDate[1].Name, "b.avi");
    EXPECT_EQ(byDate[1].LastFrame, 99);
    EXPECT_EQ(byDate[2].FirstFrame, 100);
}

TEST(OpenSource, DialogControls) {
    OpeningFixture fx;
    const auto& d = fx.ws.ui.source.Addbitmapdialog;
    // Labels and patterns alternate between the bars. FilterIndex takes the fi values in these
    // tests, so moving a pair would change the kind that an index stands for.
    EXPECT_EQ(d.Filter,
              "Video and Mpeg (*.avi *.mpg *.mpeg)|*.avi; *.mpeg; *.mpg|Still frame(s) (*.bmp)|*.bmp|Fit frame(s) "
              "(*.fit)|*.fit; *.fits;*.fts|Still frame(s) (*.jpg)|*.jpg|Tiff frame(s)(*.tif)|*.tif; *.tiff|Png "
              "frame(s)(*.png)|*.png|LuCam recorder SER (*.ser)|*.ser|RAW (*.crw *.nef *.cr2 *.mrw *.dng "
              "*.arw)|*.nef;*.crw;*.cr2;*.mrw;*.dng;*.arw;|OrbeLune Framelist|*.ofl");
    EXPECT_TRUE(d.MultiSelect);
    EXPECT_EQ(d.DefaultExt, "avi");
    EXPECT_EQ(fx.ws.ui.source.AviSizeMode.ItemIndex(), 1);
    EXPECT_EQ(fx.ws.ui.source.AviSizeMode.Caption(), "Use  Extended mode for");
    // Changing the list here must also update the caption on the settings page. Off and On agree
    // with UseClassicAviPath, where mode 2 stays classic at any size tested and mode 3 does not.
    fx.ws.ui.source.AviSizeMode.SetItemIndex(2);
    EXPECT_EQ(fx.ws.ui.settings.Videomode.Caption(), "Extended Mode:Off");
    fx.ws.ui.source.AviSizeMode.SetItemIndex(3);
    EXPECT_EQ(fx.ws.ui.settings.Videomode.Caption(), "Extended Mode:On");

    // The "Select" button opens the dialog; cancelling changes nothing.
    fx.host.cancelFile();
    fx.ws.ui.source.SelectButton.Click();
    EXPECT_EQ(fx.host.fileDialogsShown, (std::vector<std::string>{"Addbitmapdialog"}));
    EXPECT_FALSE(fx.ws.src.SourceLoaded);
    EXPECT_TRUE(fx.batchLines().empty());
}

TEST(OpenSource, SerVideoIsOpenedBeforeItsFirstFrameIsRead) {
    OpeningFixture fx;
    // A SER header is 178 bytes long. Fields not set below stay zero, and the frames are appended
    // straight after it.
    std::vector<unsigned char> ser(178, 0);
    const char id[] = "LUCAM-RECORDER";
    // Copies the 14 letters without the zero that ends the C string.
    std::copy(id, id + 14, ser.begin());
    // Writes four bytes, lowest first: put(26, 4) stores 04 00 00 00.
    auto put = [&ser](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) ser[at + i] = (v >> (8 * i)) & 0xFF; };
    put(26, 4);    // width
    put(30, 3);    // height
    put(34, 8);    // bits
    put(38, 3);    // frames
    // Frame f is black but for a bright pixel at column f of the top row.
    for (int f = 0; f < 3; ++f) {
        // 4 x 3 pixels at 8 bits make 12 bytes, so frame f starts at 178 + 12 * f.
        std::vector<unsigned char> frame(12, 0);
        frame[f] = 255;
        ser.insert(ser.end(), frame.begin(), frame.end());
    }
    // Returns the column of the brightest pixel in the top row, which here is also the frame
    // number. A row that is all black gives -1, because a value has to exceed 0 to count.
    const auto brightColumn = [&fx] {
        int best = -1, value = 0;
        for (int x = 0; x < 4; ++x)
            if (fx.ws.Loaded_Image.Picture.pixel(x, 0)[2] > value) best = x, value = fx.ws.Loaded_Image.Picture.pixel(x, 0)[2];
        return best;
    };
    const auto file = (fx.dir / "jup.ser").string();
    test::writeFile(file, ser);

    fx.openDialog({file}, fiSER);
    const SourceState& s = fx.ws.src;
    EXPECT_TRUE(s.SourceIsSER);
    EXPECT_EQ(s.SourceKind, skSER);
    EXPECT_FALSE(s.SingleFrameSource) << "one SER file is a series";
    EXPECT_EQ(fx.slider().Max(), 2);
    EXPECT_EQ(s.FileList[2], "Frame 2");
    EXPECT_EQ(fx.checklist().Items(), (std::vector<std::string>{"Frame 0", "Frame 1", "Frame 2"}));
    EXPECT_EQ(brightColumn(), 0);
    EXPECT_EQ(s.ImageWidth, 4);
    EXPECT_EQ(s.SerFileName, "jup.ser") << "the name without folder";
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing SER: jup.ser 0");
    // Goes through every caption set so far and not just the last, so a folder shown for a moment
    // during the opening is found too.
    for (const auto& caption : fx.host.captions)
        EXPECT_EQ(caption.find(fx.dir.path().string()), std::string::npos) << caption;
    EXPECT_EQ(registryValue(fx.ws, "Lasttype"), "SER");
    EXPECT_FALSE(fx.ws.ui.source.SaveFramelistbutton.Visible());
    // Moving the slider reads from the video already open, and both the picture and the number in
    // the caption must follow.
    fx.slider().SetPosition(2);
    EXPECT_EQ(brightColumn(), 2);
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing SER: jup.ser 2");
    // The file is recorded although it counts as a series: one selected file was opened, whatever
    // its number of frames.
    EXPECT_EQ(fx.ws.ui.source.MRUlist.Lines(), (std::vector<std::string>{file}));
}
