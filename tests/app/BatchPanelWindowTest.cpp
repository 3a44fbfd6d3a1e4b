/*
 * Clicks the batch panel's real widgets in a main window built on a scripted host, then checks the
 * script text, the state of the run action and the messages the host received. The workspace is
 * assembled before the window is built on it. The steps build on each other: the script put
 * together by the buttons is the one that is run.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/QtApp.h"
#include "app/core/Assemble.h"
#include "support/ScriptedHost.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

// A button carries its control's name as object name; the result is null when no push button has
// it.
QPushButton* buttonNamed(QWidget& w, const form::Control& c) {
    return w.findChild<QPushButton*>(QString::fromStdString(c.Name));
}

}  // namespace

// The panel in the window: the toolbar's "Batch" shows it; the command buttons append to
// the script; "Copy ->" replays the recording; "Run" runs the script from the window and is
// released again afterwards.
TEST(BatchPanelWindow, ButtonsDriveTheMemosAndRun) {
    test::qtApp();
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    MainWindow w(ws);
    auto* dock = w.findChild<QDockWidget*>("BatchPanel");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isHidden());
    EXPECT_EQ(dock->windowTitle(), "Batch processing");
    QAction* batch = w.findChild<QAction*>("BatchButton");
    ASSERT_NE(batch, nullptr);
    batch->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(dock->isFloating());

    auto& b = ws.ui.batch;
    for (const auto& [control, line] : b.CommandButtons()) ASSERT_NE(buttonNamed(w, *control), nullptr) << control->Name;
    ws.ui.main.BatchMemo.SetLines({"FROBNICATE", "ALIGNX"});
    buttonNamed(w, b.SpTBXButton3)->click();
    buttonNamed(w, b.BatchPauseButton)->click();
    auto* script = w.findChild<QPlainTextEdit*>("Batchprocess");
    ASSERT_NE(script, nullptr);
    // Position 0 means the script starts with the two recorded lines, followed by the pause; what
    // comes after "PAUSE " is left open.
    EXPECT_EQ(script->toPlainText().toStdString().find("FROBNICATE\nALIGNX\nPAUSE "), 0u)
        << script->toPlainText().toStdString();

    QAction* run = w.findChild<QAction*>("batchrun");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), "Run");
    // The run halts at the pause with the action still enabled, so the same action resumes it.
    run->trigger();
    EXPECT_EQ(run->text(), "Continue");
    EXPECT_TRUE(run->isChecked());
    EXPECT_TRUE(run->isEnabled());
    run->trigger();
    EXPECT_EQ(run->text(), "RUN");
    EXPECT_FALSE(run->isChecked());
    EXPECT_TRUE(host.messages.empty());
}
