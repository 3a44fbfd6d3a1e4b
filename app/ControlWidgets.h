#pragma once
// Widgets for controls whose click runs an operation: the operation's error is shown,
// not thrown through Qt's event loop.
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

#include "model/Workspace.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QPushButton;

namespace orbelune::qt {

// Calls the refresh now and whenever the component changes, while the widget lives; the
// widget's own signals are blocked meanwhile.
template <class W, class F>
void FollowControl(form::Component& c, W* widget, F refresh) {
    QPointer<W> p(widget);
    c.Changed.connect([p, refresh] {
        if (!p) return;
        QSignalBlocker block(p.data());
        refresh(p.data());
    });
    QSignalBlocker block(widget);
    refresh(widget);
}

// The widget takes the control's name; enabled, hint and visible follow the control.
void FollowCommon(form::Component& c, QWidget* w);

// A push button for a button control: caption, hint, enabled and visible follow it.
QPushButton* MakeRunButton(Workspace& ws, const char* name, QWidget* parent);
void BindRunButton(Workspace& ws, QAbstractButton* button, form::Control& c);
// A check box for a menu item whose click handler toggles the item itself ("Active").
QCheckBox* MakeToggleItem(Workspace& ws, const char* name, QWidget* parent);
// A group box titled by its text, holding the named controls in a column.
QGroupBox* MakeControlGroup(Workspace& ws, const QString& title, std::initializer_list<const char*> names,
                            QWidget* parent);

}  // namespace orbelune::qt
