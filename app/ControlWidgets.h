#pragma once
// Widgets for controls whose change or click runs an operation: the operation's error is
// shown, not thrown through Qt's event loop.
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

#include <functional>
#include <initializer_list>

#include "model/Workspace.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QSlider;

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

// A push button for a button control: caption, hint, enabled and visible follow it.
QPushButton* MakeRunButton(Workspace& ws, form::Control& c, QWidget* parent);
void BindRunButton(Workspace& ws, QAbstractButton* button, form::Control& c);
// A slider for a track bar whose change runs the control's handler. Vertical track bars
// count from the top.
QSlider* MakeRunSlider(Workspace& ws, form::TrackBar& c, Qt::Orientation orientation, QWidget* parent);
// A track bar that renders on release (mouse or key); a right press and the arrow keys go
// to their handlers when given (button or key 37/39, and the shift state).
using SliderPress = std::function<void(int button, unsigned shift)>;
using SliderKey = std::function<void(int key, unsigned shift)>;
QSlider* MakeReleaseSlider(Workspace& ws, form::TrackBar& c, std::function<void()> release, QWidget* parent,
                           SliderPress press = {}, SliderKey key = {});
// The shift state as the handlers take it: ssShift | ssAlt | ssCtrl.
unsigned ShiftStateOf(Qt::KeyboardModifiers m);
// A check box for a menu item whose click handler toggles the item itself ("Active").
QCheckBox* MakeToggleItem(Workspace& ws, form::MenuItem& item, QWidget* parent);
// A group box titled by its text, holding the controls in a column.
QGroupBox* MakeControlGroup(const QString& title, std::initializer_list<form::Component*> controls, QWidget* parent);

}  // namespace orbelune::qt
