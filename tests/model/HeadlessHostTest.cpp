/*
 * Checks a host that runs without a screen: it answers message boxes by itself, declines input
 * queries and file dialogs unless files were named beforehand, and writes progress, status and
 * notices as lines of text. Each test gives the host its own string stream; where program code or
 * a dialog control is needed, a Workspace is built on that host. Results are read from the host's
 * recorded values and from the stream, where the exact wording and line ends count.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "model/HeadlessHost.h"
#include "model/Messages.h"
#include "model/Workspace.h"

namespace orbelune {
namespace {

TEST(HeadlessHost, AnswersEveryBoxWithItsDefaultButton) {
    struct Case { const char* what; unsigned buttons; int preset; int answer; bool error; };
    // The preset counts only if its button is offered: mbYesNo with mrNo gives mrNo, but with
    // mrCancel it falls back to mrYes. Without a usable preset the answer is OK, else Yes, else
    // No, and mrOk when there is no button at all. A box with OK alone or no button is recorded as
    // a failure; one that offers a choice is not.
    const Case cases[] = {
        {"OK alone", mbOK, mrNone, mrOk, true},
        {"yes or no", mbYesNo, mrNone, mrYes, false},
        {"yes, no or cancel", mbYesNoCancel, mrNone, mrYes, false},
        {"yes or cancel", mbYes | mbCancel, mrNone, mrYes, false},
        {"OK, ignore or all", mbOKIgnoreAll, mrNone, mrOk, false},
        {"no or cancel", mbNo | mbCancel, mrNone, mrNo, false},
        {"the caller's default", mbYesNo, mrNo, mrNo, false},
        {"a default not offered", mbYesNo, mrCancel, mrYes, false},
        {"no button", 0, mrNone, mrOk, true},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        HeadlessHost host(log);
        MessageRequest request{"Caption", "Text", c.buttons, true, "check"};
        request.defaultResult = c.preset;
        const MessageAnswer a = host.MessageBox(request);
        EXPECT_EQ(a.result, c.answer) << c.what;
        EXPECT_FALSE(a.checked) << c.what;
        // Stops here if nothing was recorded, as the next check indexes the first message.
        ASSERT_EQ(host.messages().size(), 1u) << c.what;
        EXPECT_EQ(host.messages()[0].result, c.answer) << c.what;
        EXPECT_EQ(host.failed(), c.error) << c.what;
        EXPECT_EQ(log.str(), "message: Caption: Text\n") << c.what;
    }
}

TEST(HeadlessHost, RecordsFailuresAsValues) {
    std::ostringstream log;
    HeadlessHost host(log);
    Workspace ws(host);
    EXPECT_FALSE(host.failed());
    EXPECT_EQ(host.lastError(), nullptr);
    EXPECT_EQ(CALLMessagedlg(ws, "Colourimage", "process in colour ?", mbYesNo, true, "ask"), mrYes);
    EXPECT_FALSE(ws.MessageDlgCheck);
    EXPECT_FALSE(host.failed()) << "an answered question is no failure";
    CALLMessagedlg(ws, "Missing file", "non existing file :a.bmp", mbOK);
    CALLMessagedlg(ws, "Error", "Cannot open b.bmp", mbOK);
    // lastError() is null while nothing has failed, so the test must stop here before the pointer
    // is followed.
    ASSERT_TRUE(host.failed());
    EXPECT_EQ(host.lastError()->request.caption, "Error");
    EXPECT_EQ(host.lastError()->request.text, "Cannot open b.bmp");
    ASSERT_EQ(host.errors().size(), 2u);
    EXPECT_EQ(host.errors()[0].request.caption, "Missing file");
    // The argument is a message index, not a count of errors: the question is message 0 and the
    // failures are 1 and 2, so starting at 2 leaves one.
    EXPECT_EQ(host.errors(2).size(), 1u) << "the failures since message 2";
    EXPECT_EQ(host.messages().size(), 3u);
    EXPECT_NE(log.str().find("message: Missing file: non existing file :a.bmp\n"), std::string::npos);
}

TEST(HeadlessHost, AsksNothingAndWaitsForNoClick) {
    std::ostringstream log;
    HeadlessHost host(log);
    EXPECT_FALSE(host.DeliversClicks());
    std::string value = "kept";
    // A declined query returns false and leaves the caller's string as it was.
    EXPECT_FALSE(host.InputQuery("Name", "Object name", value));
    EXPECT_EQ(value, "kept");

    Workspace ws(host);
    auto& dialog = ws.ui.source.Addbitmapdialog;
    dialog.FileName = "old.bmp";
    EXPECT_FALSE(host.ExecuteFileDialog(dialog)) << "cancelled";
    EXPECT_EQ(dialog.FileName, "old.bmp");
    // The names are out of alphabetical order on purpose of the check: Files must keep the given
    // order, and FileName takes the first.
    host.selectFiles({"b.bmp", "a.bmp"});
    ASSERT_TRUE(host.ExecuteFileDialog(dialog)) << "the selection named beforehand";
    EXPECT_EQ(dialog.FileName, "b.bmp");
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{"b.bmp", "a.bmp"}));
    EXPECT_FALSE(host.ExecuteFileDialog(dialog)) << "a selection is taken once";
    EXPECT_NE(log.str().find("file dialog cancelled: Addbitmapdialog\n"), std::string::npos);
}

TEST(HeadlessHost, WritesProgressStatusAndNoticesOncePerChange) {
    std::ostringstream log;
    HeadlessHost host(log);
    // 401 calls cover 0 to 100 percent in steps of a quarter, so 101 lines means that calls within
    // the same percent write nothing.
    for (int i = 0; i <= 400; ++i) host.SetProgress(i, 400);
    host.SetStatusText(2, "Processing bitmap: 1");
    host.SetStatusText(2, "Processing bitmap: 1");
    host.SetStatusText(3, "Stacking frames");
    host.SetStatusText(3, "");
    host.ShowInfoPanel(3, "No frames to stack", 5);
    const std::string text = log.str();
    int progressLines = 0;
    // Searching on from at + 1 steps past the match just counted; from at itself the loop would
    // never end.
    for (size_t at = text.find("progress: "); at != std::string::npos; at = text.find("progress: ", at + 1)) ++progressLines;
    EXPECT_EQ(progressLines, 101) << "one line per percent";
    EXPECT_NE(text.find("progress: 100%\n"), std::string::npos);
    // The lines must follow each other directly, which proves that neither the repeated status 2
    // nor the emptied status 3 wrote a line.
    EXPECT_NE(text.find("status 2: Processing bitmap: 1\nstatus 3: Stacking frames\nnotice: No frames to stack\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(host.panels(), std::vector<std::string>{"No frames to stack"});
}

}  // namespace
}  // namespace orbelune
