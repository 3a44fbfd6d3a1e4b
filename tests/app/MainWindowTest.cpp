/*
 * Builds the main window over a workspace whose host is scripted, then checks that window and
 * model stay in step. Model controls are matched to widgets by object name, so a test can change
 * the model and read the widget, or trigger a widget action and read the model. Tests that need
 * the form's behaviour use a fixture joining window, form and temporary folders; the others build
 * only host, workspace and window. In each case the application object has to exist before the
 * first widget is made.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/QtApp.h"
#include "app/core/Assemble.h"
#include "model/Messages.h"
#include "model/RunGuard.h"
#include "sources/DarkFlat.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

// Working and settings folders are kept apart, so a test can tell which of them a start-up file
// lands in. The executable path is only a name inside the working folder; no such file is created
// here.
StartupOptions startupIn(const test::TempDir& work, const test::TempDir& config) {
    StartupOptions o;
    o.currentDir = work.path();
    o.exePath = work / "orbelune";
    o.configDir = config.path();
    return o;
}

// The main window and its form over temporary working and settings folders.
struct FormedWindow {
    // Member order matters here. The comma expression creates the QApplication before w, since Qt
    // allows no widget without one. Then ws takes host, w takes ws, and mf takes all three of ws,
    // w and o. Destruction runs in reverse, so the form goes before the window and workspace it
    // refers to.
    bool app = (test::qtApp(), true);
    test::TempDir work, config;
    ScriptedHost host;
    Workspace ws{host};
    MainWindow w{ws};
    StartupOptions o = startupIn(work, config);
    MainForm mf{ws, w, o};
    FormedWindow() { w.SetMainForm(&mf); }
};

}  // namespace

TEST(MainWindow, SixPagesStatusBarAndButtonBar) {
    test::qtApp();
    ScriptedHost host;
    Workspace ws(host);
    MainWindow w(ws);
    EXPECT_EQ(w.windowTitle(), "OrbeLune V5 Beta");
    ASSERT_EQ(w.Pages()->count(), 6);
    // The order counts as well as the names, because pages are selected by index: 3 is "Wavelet"
    // and 5 is "About".
    const QStringList expected = {"Align", "Optimize", "Stack", "Wavelet", "Final", "About"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.Pages()->tabText(i), expected[i]);
    auto* progress = w.statusBar()->findChild<QProgressBar*>("StatusBar_ProgressBar");
    ASSERT_NE(progress, nullptr);
    for (int i = 2; i <= 4; ++i) ASSERT_NE(w.StatusField(i), nullptr);
    EXPECT_EQ(w.StatusField(1), nullptr) << "field 1 is the progress bar";
    w.SetStatusField(3, "Setup new Image datasection");
    EXPECT_EQ(w.StatusField(3)->text(), "Setup new Image datasection");
    w.SetProgress(30, 60);
    EXPECT_EQ(progress->value(), 30);
    EXPECT_EQ(progress->maximum(), 60);
    QStringList buttons;
    for (auto* b : w.findChildren<QToolButton*>()) buttons << b->text();
    EXPECT_TRUE(buttons.contains("Cancel"));
    EXPECT_TRUE(buttons.contains("Pause"));
    // One info panel over the view of each work page, hidden at rest.
    const auto& m = ws.ui.main;
    for (const form::Control* panel :
         {&m.IAsemipanel1, &m.IASemipanel2, &m.IAsemipanel3, &m.IAsemipanel4, &m.IASemipanel5}) {
        auto* label = w.findChild<QLabel*>(QString::fromStdString(panel->Name));
        ASSERT_NE(label, nullptr) << panel->Name;
        // isHidden() is used because this window is never shown: isVisible() would be false for
        // every child, whatever its own state.
        EXPECT_TRUE(label->isHidden());
    }
}

TEST(MainWindow, HeadlessStartDrivesTheWindow) {
    FormedWindow f;
    Workspace& ws = f.ws;
    MainWindow& w = f.w;
    const test::TempDir& work = f.work;
    FormCreate(f.mf);
    EXPECT_EQ(w.Pages()->currentIndex(), 0);
    // Index 5 is the "About" tab, whose colour is carried as tab data.
    EXPECT_EQ(w.Pages()->tabBar()->tabData(5).value<QColor>(), QColor(0xC0, 0xDC, 0xC0));
    const WindowPlacement p = w.Placement();
    EXPECT_EQ(p.ShowCmd, 1);
    EXPECT_EQ(p.Right - p.Left, 1024);
    EXPECT_TRUE(std::filesystem::exists(work / "orbelune.ini"));
    // An info panel shown through the model appears over its view.
    ShowInfoPanel(ws, 4, "Processing", 5);
    auto* label = w.findChild<QLabel*>(QString::fromStdString(ws.ui.main.IAsemipanel4.Name));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "Processing");
    // Eight pixels for each of the ten characters of "Processing" plus 20 gives 100.
    EXPECT_EQ(label->width(), 8 * 10 + 20);
    auto* timer = w.findChild<QTimer*>(QString::fromStdString(ws.ui.main.semipaneltimer.Name));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // The 5 passed to ShowInfoPanel is in seconds, the timer's interval in milliseconds.
    EXPECT_EQ(timer->interval(), 5000);
    // Calling the timer's handler directly spares the test the five-second wait. It must both hide
    // the panel and stop the timer.
    semipaneltimerTimer(ws);
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(timer->isActive());
}

TEST(MainWindow, CloseDuringARunWaitsForTheRunToUnwind) {
    FormedWindow f;
    Workspace& ws = f.ws;
    MainWindow& w = f.w;
    ScriptedHost& host = f.host;
    w.show();
    ws.ResultSaved = true;
    {
        // While the guard lives a run counts as active: close() is refused but leaves a cancel
        // request. The events processed inside the scope show that the window does not close
        // early.
        RunGuard run(ws);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(ws.CancelRequested);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
    }
    // close() is not called again. Once the guard has gone, processing events is enough to carry
    // out the earlier request.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(host.messages.empty());
}

TEST(MainWindow, FlatDarkReferenceMenuRunsItsItems) {
    test::qtApp();
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    MainWindow w(ws);
    auto* button = w.findChild<QToolButton*>("FlatDarkReferenceMenu");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Flat/Dark/Reference");
    ASSERT_NE(button->menu(), nullptr);
    const auto action = [&](const char* name) { return button->menu()->findChild<QAction*>(name); };
    for (const char* name : {"LoadDarkframe1", "UseDarkframe", "Rawdark", "CreateDarkframe1", "LoadFlatfield1",
                             "UseFlatfield", "CreateFlatfield1", "LoadReference", "UseReference"})
        ASSERT_NE(action(name), nullptr) << name;
    EXPECT_EQ(action("Rawdark")->text(), "Use Raw-Darkframe");
    EXPECT_EQ(action("LoadReference")->text(), "Load Referenceframe");
    EXPECT_FALSE(action("UseDarkframe")->isEnabled());   // until a dark is loaded

    // "Load Darkframe" opens the dark dialog with its filter.
    action("LoadDarkframe1")->trigger();
    ASSERT_EQ(host.fileDialogsShown.size(), 1u);
    EXPECT_EQ(host.fileDialogsShown[0], "OpenDialog");
    EXPECT_EQ(ws.ui.settings.OpenDialog.Filter, DarkFlatFilter);

    // The raw dark toggles itself and the plain dark follows it; both show in the menu.
    ws.ui.source.Rawdark.SetEnabled(true);
    ws.ui.settings.UseDarkframe.SetEnabled(true);
    ws.ui.settings.UseDarkframe.SetChecked(true);
    action("Rawdark")->trigger();
    EXPECT_TRUE(ws.ui.source.Rawdark.Checked());
    EXPECT_TRUE(action("Rawdark")->isChecked());
    EXPECT_FALSE(ws.ui.settings.UseDarkframe.Checked());
    EXPECT_FALSE(action("UseDarkframe")->isChecked());
    // The exclusion is checked in the other direction too: choosing the plain dark clears the raw
    // one.
    action("UseDarkframe")->trigger();
    EXPECT_TRUE(ws.ui.settings.UseDarkframe.Checked());
    EXPECT_FALSE(ws.ui.source.Rawdark.Checked());
    EXPECT_TRUE(button->isChecked());   // the submenu's tick: a dark is in use

    // "Use Debayer" and its pattern stand on the align page.
    auto* debayer = w.findChild<QCheckBox*>("Avidebay");
    ASSERT_NE(debayer, nullptr);
    EXPECT_EQ(debayer->text(), "Use Debayer");
    EXPECT_NE(w.findChild<QWidget*>("debayergroupBox"), nullptr);
}
