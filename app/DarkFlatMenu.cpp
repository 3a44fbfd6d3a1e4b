/*
 * Builds a tool button whose popup menu mirrors form controls, one action for each. followCommon
 * carries the shared state from control to action, and triggering an action passes the request
 * back through RunGuarded. The helpers differ in how they treat the tick: a command has none, a
 * toggle item leaves it to the click handler, and a check option hands the new state to the
 * control. The actions refer to the workspace and its controls, which must outlive the menu.
 */
#include "app/DarkFlatMenu.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The object name is set once; the other properties are copied now and again at each change of the
// control.
template <class C>
void followCommon(QAction* a, C& c) {
    a->setObjectName(q(c.Name));
    FollowControl(c, a, [&c](QAction* x) {
        x->setText(q(c.Caption()));
        x->setEnabled(c.Enabled());
        x->setVisible(c.Visible());
        x->setToolTip(q(c.Hint()));
    });
}

// A command item: its click runs the handler.
void addCommand(Workspace& ws, QMenu* menu, form::Control& c) {
    QAction* a = menu->addAction(QString());
    followCommon(a, c);
    QObject::connect(a, &QAction::triggered, a, [&ws, &c] { RunGuarded(ws, [&c] { c.Click(); }); });
}

// An item whose click handler toggles it itself.
void addToggleItem(Workspace& ws, QMenu* menu, form::MenuItem& c) {
    QAction* a = menu->addAction(QString());
    a->setCheckable(true);
    followCommon(a, c);
    // A second subscription to the same control, for the tick that followCommon leaves alone.
    FollowControl(c, a, [&c](QAction* x) { x->setChecked(c.Checked()); });
    QObject::connect(a, &QAction::triggered, a, [&ws, &c, a] {
        RunGuarded(ws, [&c] { c.Click(); });
        // A checkable action has already flipped itself when triggered arrives, so the tick is set
        // to what the handler decided: a refused click on an unticked item shows it unticked
        // again.
        const QSignalBlocker block(a);
        a->setChecked(c.Checked());
    });
}

// A ticked option: the tick is the control's, and its change runs the handler.
void addCheck(Workspace& ws, QMenu* menu, form::CheckBox& c) {
    QAction* a = menu->addAction(QString());
    a->setCheckable(true);
    followCommon(a, c);
    FollowControl(c, a, [&c](QAction* x) { x->setChecked(c.Checked()); });
    // The argument is the tick after Qt's flip. Calling setChecked on the action from code does
    // not emit triggered, so the follow above cannot start this handler.
    QObject::connect(a, &QAction::triggered, a, [&ws, &c](bool on) { RunGuarded(ws, [&c, on] { c.SetChecked(on); }); });
}

}  // namespace

QToolButton* MakeFlatDarkReferenceMenu(Workspace& ws, QWidget* parent) {
    auto& src = ws.ui.source;
    auto& set = ws.ui.settings;
    auto* button = new QToolButton(parent);
    auto& submenu = src.FlatDarkReferenceMenu;
    button->setObjectName(q(submenu.Name));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCheckable(true);
    FollowControl(submenu, button, [&submenu](QToolButton* b) {
        b->setText(q(submenu.Caption()));
        b->setChecked(submenu.Checked());
    });
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent and
    // deletes it.
    auto* menu = new QMenu(button);
    addCommand(ws, menu, src.LoadDarkframe1);
    addCheck(ws, menu, set.UseDarkframe);
    addToggleItem(ws, menu, src.Rawdark);
    addCommand(ws, menu, src.CreateDarkframe1);
    menu->addSeparator();
    addCommand(ws, menu, src.LoadFlatfield1);
    addCheck(ws, menu, set.UseFlatfield);
    addCommand(ws, menu, src.CreateFlatfield1);
    menu->addSeparator();
    addCommand(ws, menu, src.LoadReference);
    addToggleItem(ws, menu, src.UseReference);
    button->setMenu(menu);
    return button;
}

}  // namespace orbelune::qt
