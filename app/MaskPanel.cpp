/*
 * Builds a dock whose body is one column: run buttons, histogram chart, clip slider, spins and
 * choices, then the rows for showing and for files. The widgets are made from workspace controls.
 * The dock is returned as a child of the page, which is where AddPanelDocks later finds it.
 */
#include "app/MaskPanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HistogramChart.h"
#include "app/PanelDock.h"
#include "app/RangeSliderWidget.h"

namespace orbelune::qt {

PanelDock* BuildMaskDock(Workspace& ws, QWidget* page) {
    auto& m = ws.ui.mask;
    auto& info = ws.ui.info;
    // The negative left counts from the main window's right edge: with that edge at 1023, the
    // first float starts at x 343, 90 below the top.
    auto* dock = new PanelDock(ws, ws.ui.pages.Create_Mask_Panel, Qt::RightDockWidgetArea, QRect(-680, 90, 320, 560), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    for (form::Control* c : {&m.CreateHisto, &m.Masking}) top->addWidget(MakeRunButton(ws, *c, body));
    layout->addLayout(top);
    auto* chart = new HistogramChart(m.Chart3, m.LogMaskGraph, true, body);
    chart->setMinimumHeight(140);
    layout->addWidget(chart);
    layout->addWidget(new RangeSliderWidget(ws, m.ClipSlider, body));
    auto* clips = new QHBoxLayout;
    AddWidgets(clips, body, {&info.LoClip, &info.HiClip, &info.FeatherClip});
    layout->addLayout(clips);
    AddWidgets(layout, body, {&info.Mask_mode, &m.LogMaskGraph, &m.MaskMethod});
    auto* show = new QHBoxLayout;
    show->addWidget(MakeRunButton(ws, m.SpTBXButton22, body));
    show->addWidget(MakeToggleItem(ws, m.MaskUsed, body));
    layout->addLayout(show);
    auto* files = new QHBoxLayout;
    files->addWidget(MakeRunButton(ws, m.SpTBXItem2, body));
    files->addWidget(MakeRunButton(ws, m.LoadMask, body));
    files->addWidget(MakeToggleItem(ws, m.UseLoadedMask, body));
    files->addWidget(MakeRunButton(ws, m.SaveMask, body));
    layout->addLayout(files);
    // Takes up spare height, so the rows stay together at the top of a tall dock.
    layout->addStretch(1);
    dock->setWidget(body);
    return dock;
}

}  // namespace orbelune::qt
