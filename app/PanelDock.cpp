/*
 * Keeps a dock widget and a form panel in step both ways. The panel's Changed signal runs refresh,
 * which copies its state onto the dock; floating or docking by the user is written back and
 * announced through Changed. Closing is handed to PanelClose.
 */
#include "app/PanelDock.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QPointer>

#include "app/core/AlignPanels.h"

namespace orbelune::qt {

PanelDock::PanelDock(Workspace& ws, form::Control& panel, Qt::DockWidgetArea area, QRect firstFloat, QWidget* parent)
    : QDockWidget(parent), ws_(ws), panel_(panel), showControl_(PanelShowControl(ws, panel)), area_(area),
      firstFloat_(firstFloat) {
    setObjectName(QString::fromStdString(panel.Name));
    // Turns null when the dock is destroyed, so a later Changed does nothing instead of reaching a
    // dead object.
    QPointer<PanelDock> self(this);
    panel_.Changed.connect([self] {
        if (self) self->refresh();
    });
    // The title falls back on the caption of the panel's show control.
    if (showControl_)
        showControl_->Changed.connect([self] {
            if (self) self->refresh();
        });
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // setFloating in refresh raises this signal too; the flag stops that echo from being
        // written back.
        if (refreshing_ || panel_.Floating == floating) return;
        panel_.Floating = floating;
        panel_.Changed();
    });
    refresh();
}

void PanelDock::refresh() {
    refreshing_ = true;
    std::string title = panel_.Caption();
    if (title.empty() && showControl_) title = showControl_->Caption();
    setWindowTitle(QString::fromStdString(title));
    setEnabled(panel_.Enabled());
    if (panel_.Floating != isFloating()) {
        setFloating(panel_.Floating);
        // Applies to the first float only; later ones keep the place Qt remembers.
        if (panel_.Floating && !placed_ && !firstFloat_.isEmpty()) {
            const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
            const QRect frame = main ? main->geometry() : QRect(0, 0, 1024, 768);
            // Negative offsets count from the right and bottom edges.
            QRect r = firstFloat_;
            r.moveLeft(r.left() < 0 ? frame.right() + r.left() : frame.left() + r.left());
            r.moveTop(r.top() < 0 ? frame.bottom() + r.top() : frame.top() + r.top());
            setGeometry(r);
        }
        if (panel_.Floating) placed_ = true;
    }
    const bool show = panel_.Visible();
    // Equality means panel and dock disagree. isHidden is used because isVisible is also false
    // while the parent window is not yet shown.
    if (show == isHidden()) {
        setHidden(!show);
        if (show) raise();
    }
    refreshing_ = false;
}

void PanelDock::closeEvent(QCloseEvent* e) {
    QDockWidget::closeEvent(e);
    if (e->isAccepted()) PanelClose(ws_, panel_);
}

void AddPanelDocks(QMainWindow* window, QWidget* pages) {
    for (PanelDock* dock : pages->findChildren<PanelDock*>()) {
        // Both states are read first, since adding the dock to the window can change them.
        const bool hidden = dock->isHidden();
        const bool floating = dock->isFloating();
        window->addDockWidget(dock->Area(), dock);
        dock->setFloating(floating);
        dock->setHidden(hidden);
    }
}

}  // namespace orbelune::qt
