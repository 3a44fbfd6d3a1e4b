/*
 * Lays out a column with a label above a row that pairs a percentage spin box with a run button,
 * each made from a control the workspace owns.
 */
#include "app/LimitPanel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"

namespace orbelune::qt {

LimitPanel::LimitPanel(Workspace& ws, QWidget* parent) : QWidget(parent) {
    setObjectName("LimitPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    AddWidgets(layout, this, {&ws.ui.align.Lowerqualitylabel});
    auto* row = new QHBoxLayout;
    // The cast yields null if the factory returns another widget type; the row then holds the
    // button alone.
    if (auto* spin = qobject_cast<QSpinBox*>(MakeWidget(ws.ui.settings.OptimizeQualitySpin, this))) {
        spin->setSingleStep(5);
        spin->setSuffix(" %");
        row->addWidget(spin);
    }
    QPushButton* limit = MakeRunButton(ws, ws.ui.stack.SetLimitButton, this);
    row->addWidget(limit, 1);
    layout->addLayout(row);
}

}  // namespace orbelune::qt
