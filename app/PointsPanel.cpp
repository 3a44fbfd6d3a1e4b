/*
 * Builds the dock for the alignment points and keeps its table in step with a form grid. Input
 * goes to the grid first: a click or Delete writes Row, and for Delete also LastKey, then runs the
 * grid's own handler through RunGuarded. Changes come back the other way, through FollowControl
 * and refresh. The widgets and handlers keep references into the workspace, so it must outlive the
 * dock.
 */
#include "app/PointsPanel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "app/PanelDock.h"
#include "registration/AlignPointsOps.h"

namespace orbelune::qt {

namespace {
// The grid's LastKey takes this number; Qt::Key_Delete has a different value and cannot stand in
// for it.
constexpr int KeyDelete = 46;
}

PointsTable::PointsTable(Workspace& ws, form::StringGrid& grid, QWidget* parent)
    : QTableWidget(parent), ws_(ws), grid_(grid) {
    setObjectName(QString::fromStdString(grid.Name));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    FollowControl(grid, this, [](PointsTable* t) { t->refresh(); });
    // cellClicked comes from the mouse alone, so the selectRow in refresh does not run OnClick
    // again.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        grid_.Row = row;
        RunGuarded(ws_, [this] { grid_.OnClick(); });
    });
}

void PointsTable::refresh() {
    setColumnCount(grid_.ColCount);
    setRowCount(grid_.RowCount);
    // Both bounds count: with RowCount 5 and three rows in Cells, rows 0 to 2 are written. A cell
    // that already has an item gets new text instead of a new item.
    for (int r = 0; r < grid_.RowCount && r < static_cast<int>(grid_.Cells.size()); ++r)
        for (int c = 0; c < grid_.ColCount && c < static_cast<int>(grid_.Cells[static_cast<size_t>(r)].size()); ++c) {
            const QString text = QString::fromStdString(grid_.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
            if (QTableWidgetItem* it = item(r, c)) it->setText(text);
            else setItem(r, c, new QTableWidgetItem(text));
        }
    // Row 0, or a row past the end, leaves the table's selection as it stands.
    if (grid_.Row > 0 && grid_.Row < rowCount()) selectRow(grid_.Row);
}

void PointsTable::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        // The arrow keys move the current row without a click, so Row is brought up to date here.
        // Row and LastKey must both be set before OnKeyDown, which takes no arguments.
        grid_.Row = currentRow();
        grid_.LastKey = KeyDelete;
        RunGuarded(ws_, [this] { grid_.OnKeyDown(); });
        return;
    }
    QTableWidget::keyPressEvent(e);
}

PanelDock* BuildPointsDock(Workspace& ws, QWidget* page) {
    auto& pc = ws.ui.points;
    // Floats first 2 pixels right of and 90 below the main window's top-left corner, 260 wide and
    // 600 high.
    auto* dock = new PanelDock(ws, ws.ui.pages.MultiAlign_Panel, Qt::LeftDockWidgetArea, QRect(2, 90, 260, 600), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    AddWidgets(layout, body, {&pc.Noofalignpoints_Label});
    auto* table = new PointsTable(ws, pc.Alignmentpoints_Sgrid, body);
    table->setMinimumHeight(160);
    // Stretch 1 gives the table the dock's spare height; the rows around it have no stretch.
    layout->addWidget(table, 1);
    auto* edit = new QHBoxLayout;
    for (form::Control* c : {&pc.SpTBXButton6, &pc.DeletePointButton, &pc.SpTBXItem8}) edit->addWidget(MakeRunButton(ws, *c, body));
    layout->addLayout(edit);
    auto* matrix = new QHBoxLayout;
    AddWidgets(matrix, body, {&pc.Matrix_Xvalue, &pc.Matrix_Yvalue, &ws.ui.settings.MatrixEdgesetting});
    layout->addLayout(matrix);
    AddWidgets(layout, body, {&pc.OtherMatrixFFT});
    layout->addWidget(MakeRunButton(ws, pc.CreateMatrixButton, body));
    AddWidgets(layout, body, {&ws.ui.settings.EstimateStyle});
    auto* estimator = new QHBoxLayout;
    AddWidgets(estimator, body, {&pc.APThreshold, &pc.Detectionlabel, &pc.Detectionlimit, &pc.APradius, &ws.ui.settings.MaxDist});
    layout->addLayout(estimator);
    AddWidgets(layout, body, {&pc.Zeropadded});
    QPushButton* estimate = MakeRunButton(ws, pc.NewestimateAlignpoints, body);
    // Qt emits pressed before clicked, so this handler runs ahead of whatever is connected to the
    // button's click. The button is also the context object, which ends the connection with it.
    QObject::connect(estimate, &QPushButton::pressed, estimate,
                     [&ws] { RunGuarded(ws, [&ws] { NewestimateAlignpointsMouseDown(ws); }); });
    layout->addWidget(estimate);
    auto* user = new QHBoxLayout;
    AddWidgets(user, body, {&ws.ui.align.UserSetAPbox, &ws.ui.settings.UserAPBoxsize, &pc.ActivateUAbox});
    layout->addLayout(user);
    AddWidgets(layout, body, {&ws.ui.stack.MultiAlign, &pc.Alignmentzones, &ws.ui.stack.Alignmentpoints});
    auto* reset = new QHBoxLayout;
    for (form::Control* c : {&pc.SpTBXButton4, &pc.SpTBXButton5}) reset->addWidget(MakeRunButton(ws, *c, body));
    layout->addLayout(reset);
    auto* files = new QHBoxLayout;
    for (form::Control* c : {&pc.SavePoints, &pc.Loadpoints}) files->addWidget(MakeRunButton(ws, *c, body));
    layout->addLayout(files);
    AddWidgets(layout, body, {&ws.ui.source.Alignpointfiles, &ws.ui.source.OAPlist});
    // The body gets its layout before this call, as Qt requires for a dock's widget to show.
    dock->setWidget(body);
    return dock;
}

}  // namespace orbelune::qt
