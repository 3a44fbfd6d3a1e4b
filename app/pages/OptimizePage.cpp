#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ChartView.h"
#include "app/ControlWidgets.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "app/pages/Pages.h"

namespace orbelune::qt {

namespace {

// The optimizer panel: the chart of quality and difference of the ranked frames, with the
// range and the movement sums under it.
void optimizerDock(Workspace& ws, QWidget* page) {
    auto& st = ws.ui.stack;
    auto* dock = new PanelDock(ws, ws.ui.pages.Optimizer_Panel, Qt::RightDockWidgetArea, QRect(280, -450, 640, 330),
                               page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    auto* chart = new ChartView(st.Optimizer_chart, body);
    chart->setMinimumSize(360, 220);
    chart->SetPointer(st.Showgraph2pointer, 5, 0);   // the run's progress
    layout->addWidget(chart, 1);
    auto* sums = new QHBoxLayout;
    AddWidgets(sums, body, {&st.Xmove, &st.Ymove});
    layout->addLayout(sums);
    dock->setWidget(body);
    Bind(new QTimer(dock), st.Timer1);
}

// The sub-pixel panel: the "Apoint" spin over the scatter plot of the chosen block's offsets.
void subPixelDock(Workspace& ws, QWidget* page) {
    auto& st = ws.ui.stack;
    auto* dock = new PanelDock(ws, st.SubPixel_Panel, Qt::RightDockWidgetArea, QRect(-260, 120, 220, 260), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    AddWidgets(layout, body, {&st.SpTBXSpinEditItem1});
    auto* plot = new ImageView(ws, st.SubPixImage, body);
    plot->SetStretched(QSize(200, 200));
    layout->addWidget(plot);
    dock->setWidget(body);
    // It has no show control: the window's panel menu opens and closes it.
    QObject::connect(dock->toggleViewAction(), &QAction::triggered, dock,
                     [&panel = st.SubPixel_Panel](bool shown) { panel.SetVisible(shown); });
}

// The movements panel: each optimised frame's shift as a red pixel.
void movementsDock(Workspace& ws, QWidget* page) {
    auto* dock = new PanelDock(ws, ws.ui.pages.Movements_panel, Qt::RightDockWidgetArea, QRect(-230, 90, 210, 230),
                               page);
    dock->setWidget(new ImageWidget(ws.ui.stack.Moveimage, dock));
}

}  // namespace

QWidget* BuildOptimizePage(Workspace& ws, QWidget* parent) {
    const auto& set = ws.ui.settings;
    auto& st = ws.ui.stack;
    QWidget* column = MakeControlColumn({&set.Optimizerstyle, &set.Differencemethodbox, &set.SearchArea, &set.FastOptim,
                                         &st.OptimizeSpin, &set.Optimizegraph, &set.Warnings, &set.OptimizeQualitySpin,
                                         &st.Optimize_to_stack, &st.Stack_to_wavelet,
                                         &ws.ui.filter.Prefilter_Optimizepagebutton},
                                        nullptr);
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    int at = 0;
    for (form::Control* c : {&st.OptimizeandStackButton, &st.Optimizebutton, &st.RestartAlign}) {
        QPushButton* b = MakeRunButton(ws, *c, column);
        b->setMinimumHeight(28);
        layout->insertWidget(at++, b);
    }
    layout->insertWidget(at, MakeToggleItem(ws, st.Filteralignment, column));
    QWidget* page = MakeViewPage(column, MakePageView(ws, nullptr, &ws.ui.source.Align_Image, 2, nullptr), parent);
    optimizerDock(ws, page);
    subPixelDock(ws, page);
    movementsDock(ws, page);
    return page;
}

}  // namespace orbelune::qt
