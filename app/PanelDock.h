#pragma once
// A dockable panel of the form as a QDockWidget: shown, floating and titled as its
// control says; the user's docking and undocking set the control; closing the panel
// releases its show control.
#include <QDockWidget>
#include <QRect>

#include "model/Workspace.h"

class QMainWindow;

namespace orbelune::qt {

class PanelDock : public QDockWidget {
    Q_OBJECT

public:
    // area: where the main window docks it. firstFloat: where it floats the first time,
    // from the main window's top-left corner; a negative left or top counts from its right
    // or bottom edge (empty: where Qt puts it).
    PanelDock(Workspace& ws, form::Control& panel, Qt::DockWidgetArea area, QRect firstFloat,
              QWidget* parent = nullptr);
    form::Control& Panel() { return panel_; }
    Qt::DockWidgetArea Area() const { return area_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void refresh();

    Workspace& ws_;
    form::Control& panel_;
    form::Component* showControl_;   // nullptr: the panel has none
    Qt::DockWidgetArea area_;
    QRect firstFloat_;
    bool placed_ = false;
    bool refreshing_ = false;
};

// Docks the panels that the pages built into the main window, each keeping the
// visibility its control gives it.
void AddPanelDocks(QMainWindow* window, QWidget* pages);

}  // namespace orbelune::qt
