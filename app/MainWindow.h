#pragma once
// The main window: the page tabs, the button bar, the status bar with its progress bar
// and three text fields.
#include <QMainWindow>
#include <array>

#include "app/core/MainForm.h"
#include "model/Workspace.h"

class QLabel;
class QProgressBar;
class QTabWidget;

namespace orbelune::qt {

class MainWindow : public QMainWindow, public WindowShell {
public:
    explicit MainWindow(Workspace& ws, QWidget* parent = nullptr);
    // The close request goes through the main form once it exists.
    void SetMainForm(MainForm* mf) { mainForm_ = mf; }

    void SetStatusField(int field, const QString& text);   // field 2..4 (1 is the progress bar)
    void SetProgress(int position, int max);
    QTabWidget* Pages() const { return pages_; }
    QLabel* StatusField(int field) const;
    QProgressBar* ProgressBar() const { return progress_; }

    // WindowShell
    WindowPlacement Placement() override;
    void SetBounds(int left, int top, int width, int height) override;
    void Maximize() override;
    int ScreenWidth() override;
    int ScreenHeight() override;
    int ScreenColourDepth() override;
    void ShowWindow() override;
    void RequestTerminate() override;
    bool StartProgram(const std::filesystem::path& program) override;
    void CloseWindow() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    Workspace& ws_;
    MainForm* mainForm_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::array<QLabel*, 3> fields_{};
};

}  // namespace orbelune::qt
