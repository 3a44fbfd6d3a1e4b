/*
 * Builds the dock from the controls in ws.ui: three columns side by side hold the recorded lines,
 * the script with its run button, and a grid of command buttons. Each memo, button and action is
 * bound to its control, so edits and clicks go to the form model and the panel keeps no state of
 * its own. The bindings hold references into ws, which must therefore outlive the dock.
 */
#include "app/BatchPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/PanelDock.h"

namespace orbelune::qt {

namespace {

QPlainTextEdit* memo(form::Memo& m, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    // Long lines scroll sideways, so one row on screen is one line of the memo.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Bind(edit, m);
    return edit;
}

QPushButton* button(form::Control& c, QWidget* parent) {
    auto* b = new QPushButton(parent);
    Bind(b, c);
    return b;
}

}  // namespace

PanelDock* AddBatchPanel(Workspace& ws, QMainWindow* window) {
    auto& b = ws.ui.batch;
    auto* dock = new PanelDock(ws, b.BatchPanel, Qt::RightDockWidgetArea, QRect(-560, 80, 540, 400), window);
    auto* body = new QWidget(dock);
    auto* layout = new QHBoxLayout(body);

    // The recorded lines.
    auto* recorded = new QVBoxLayout;
    QPlainTextEdit* recordedMemo = memo(ws.ui.main.BatchMemo, body);
    // This stops typing only; the binding can still put new text in from the control.
    recordedMemo->setReadOnly(true);
    recorded->addWidget(recordedMemo, 1);
    auto* recordedButtons = new QHBoxLayout;
    recordedButtons->addWidget(button(b.SpTBXButton19, body));
    recordedButtons->addWidget(button(b.SpTBXButton3, body));
    recorded->addLayout(recordedButtons);
    layout->addLayout(recorded, 1);

    // The script and its buttons.
    auto* script = new QVBoxLayout;
    script->addWidget(memo(ws.ui.main.Batchprocess, body), 1);
    auto* scriptButtons = new QHBoxLayout;
    for (form::Control* c : {&b.SpTBXButton20, &b.SpTBXButton21, &b.SpTBXButton23})
        scriptButtons->addWidget(button(*c, body));
    auto* run = new QToolButton(body);
    auto* runAction = new QAction(run);
    Bind(runAction, b.batchrun);
    // The tool button takes text, enabled and checked state from its default action, so binding
    // the action is enough.
    run->setDefaultAction(runAction);
    scriptButtons->addWidget(run);
    script->addLayout(scriptButtons);
    layout->addLayout(script, 1);

    // The words a button appends.
    auto* commands = new QGroupBox(QObject::tr("Commands"), body);
    auto* grid = new QGridLayout(commands);
    int k = 0;
    for (const auto& [control, line] : b.CommandButtons()) {
        // Filled row by row, two to a row: the fifth button (k = 4) lands in row 2, column 0.
        grid->addWidget(button(*control, commands), k / 2, k % 2);
        ++k;
    }
    layout->addWidget(commands);

    dock->setWidget(body);
    window->addDockWidget(dock->Area(), dock);
    dock->setFloating(b.BatchPanel.Floating);
    dock->setHidden(!b.BatchPanel.Visible());
    return dock;
}

}  // namespace orbelune::qt
