/*
 * Builds the top-level window around the workspace's controls and carries out the WindowShell
 * calls on it. The constructor makes the pages first, then collects the docks from them, and adds
 * the status bar last. Closing ends in closeEvent, which asks the main form once SetMainForm has
 * supplied one; until then the window closes unasked.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/BatchPanel.h"
#include "app/Binding.h"
#include "app/DarkFlatMenu.h"
#include "app/PanelDock.h"
#include "app/core/Shutdown.h"
#include "app/pages/Pages.h"
#include "model/Messages.h"

namespace orbelune::qt {

MainWindow::MainWindow(Workspace& ws, QWidget* parent) : QMainWindow(parent), ws_(ws) {
    setObjectName("mainform");
    setWindowTitle(ApplicationTitle);
    resize(1024, 768);

    auto* bar = addToolBar("Buttons");
    bar->setObjectName("ButtonBar");
    bar->setMovable(false);
    for (form::Control* c : {&ws.ui.main.CancelButton, &ws.ui.main.PauseButton}) {
        auto* b = new QToolButton(bar);
        Bind(b, *c);
        bar->addWidget(b);
    }
    bar->addWidget(MakeFlatDarkReferenceMenu(ws, bar));
    Bind(bar->addAction(QString()), ws.ui.batch.BatchButton);

    pages_ = MakePageTabs(this);
    using Builder = QWidget* (*)(Workspace&, QWidget*);
    // The order is tied to Tab_pages: builder i gets caption i, so a page added or moved here
    // needs the same change in Items().
    const Builder builders[] = {BuildAlignPage, BuildOptimizePage, BuildStackPage,
                                BuildWaveletPage, BuildFinalPage,   BuildAboutPage};
    auto& tabs = ws.ui.main.Tab_pages;
    for (size_t i = 0; i < std::size(builders); ++i)
        pages_->addTab(builders[i](ws, pages_), QString::fromStdString(tabs.Items()[i]));
    Bind(pages_, tabs);
    setCentralWidget(pages_);
    // Looks for docks among the descendants of pages_, so it has to run after the builders have
    // made them.
    AddPanelDocks(this, pages_);
    AddBatchPanel(ws, this);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("StatusBar_ProgressBar");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFixedWidth(200);
    statusBar()->addWidget(progress_);
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i] = new QLabel(this);
        // Index 0 is named StatusField2 and index 2 StatusField4, the same numbers StatusField()
        // takes.
        fields_[i]->setObjectName(QString("StatusField%1").arg(i + 2));
        fields_[i]->setMinimumWidth(i == 2 ? 300 : 120);
        statusBar()->addWidget(fields_[i], i == 2 ? 1 : 0);
    }

    auto* timer = new QTimer(this);
    Bind(timer, ws.ui.main.semipaneltimer);
}

QLabel* MainWindow::StatusField(int field) const {
    // Field 3 gives fields_[1]; a number outside 2..4 gives null, which SetStatusField ignores.
    return field >= 2 && field <= 4 ? fields_[static_cast<size_t>(field - 2)] : nullptr;
}

void MainWindow::SetStatusField(int field, const QString& text) {
    if (QLabel* l = StatusField(field)) l->setText(text);
}

void MainWindow::SetProgress(int position, int max) {
    // Qt shows a busy indicator for a range of 0 to 0, so the maximum is at least 1: position 5
    // with max 0 becomes 1 of 1.
    progress_->setRange(0, std::max(max, 1));
    progress_->setValue(std::clamp(position, 0, std::max(max, 1)));
}

WindowPlacement MainWindow::Placement() {
    WindowPlacement p;
    p.ShowCmd = isMaximized() ? 3 : isMinimized() ? 2 : 1;
    // The normal geometry is the restored rectangle, kept even while the window is maximized.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.Left = r.x();
    p.Top = r.y();
    // Exclusive edge: x 100 and width 800 give 900, where QRect::right() would give 899.
    p.Right = r.x() + r.width();
    p.Bottom = r.y() + r.height();
    return p;
}

void MainWindow::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, std::max(width, 1), std::max(height, 1));
}

void MainWindow::Maximize() { setWindowState(windowState() | Qt::WindowMaximized); }

int MainWindow::ScreenWidth() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

int MainWindow::ScreenHeight() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

int MainWindow::ScreenColourDepth() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->depth() : 24;
}

void MainWindow::ShowWindow() {
    show();
    raise();
}

void MainWindow::RequestTerminate() { QCoreApplication::quit(); }

bool MainWindow::StartProgram(const std::filesystem::path& program) {
    return QProcess::startDetached(QString::fromStdString(program.string()), {});
}

// Deferred to the event loop, so the caller returns before closeEvent runs.
void MainWindow::CloseWindow() { QTimer::singleShot(0, this, &QWidget::close); }

void MainWindow::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps the window open when the form refuses.
    if (!mainForm_ || FormCloseQuery(*mainForm_)) e->accept();
    else e->ignore();
}

}  // namespace orbelune::qt
