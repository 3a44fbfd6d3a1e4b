#pragma once
// The alignment-point panel of the "Align" page: the points table, the grid settings and
// editing buttons, the user box, zones and sections, and the points files.
#include <QTableWidget>

#include "model/Workspace.h"

namespace orbelune::qt {

class PanelDock;

// The points table: shows the grid's cells; a click selects the row, Delete deletes it.
class PointsTable : public QTableWidget {
public:
    PointsTable(Workspace& ws, form::StringGrid& grid, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void refresh();
    Workspace& ws_;
    form::StringGrid& grid_;
};

PanelDock* BuildPointsDock(Workspace& ws, QWidget* page);

}  // namespace orbelune::qt
