/*
 * Builds Qt widgets that stand in for form controls and keeps the two in step both ways.
 * FollowControl copies the control's state into the widget with the widget's signals blocked, and
 * a user's click or change goes back to the control through RunGuarded. MakeReleaseSlider adds an
 * event filter to the slider of MakeRunSlider, so that rendering can wait for the release. The
 * lambdas hold the workspace and the controls by reference, so these must outlive the widgets.
 */
#include "app/ControlWidgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/HandlerGuard.h"
#include "registration/AlignRun.h"
#include "sources/FrameBrowser.h"

namespace orbelune::qt {

// Other modifiers, such as Meta, are dropped: Shift, Ctrl and Meta held together give ssShift |
// ssCtrl. The result is 0 when none of the three is held, which the curve editors test for.
unsigned ShiftStateOf(Qt::KeyboardModifiers m) {
    unsigned shift = 0;
    if (m & Qt::ShiftModifier) shift |= ssShift;
    if (m & Qt::AltModifier) shift |= ssAlt;
    if (m & Qt::ControlModifier) shift |= ssCtrl;
    return shift;
}

namespace {

// A track bar that renders on release; the right press and the arrow keys go to handlers
// when given.
class SliderEvents : public QObject {
public:
    SliderEvents(Workspace& ws, SliderPress press, SliderKey key, std::function<void()> release, QObject* parent)
        : QObject(parent), ws_(ws), press_(std::move(press)), key_(std::move(key)), release_(std::move(release)) {}

protected:
    // Returning true swallows the event, so the slider itself does not act on a right click or an
    // arrow key that has a handler. Other events go on to the slider.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && press_) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::RightButton) {
                const unsigned shift = ShiftStateOf(m->modifiers());
                RunGuarded(ws_, [this, shift] { press_(mbRightButton, shift); });
                return true;
            }
        }
        // The slider saw neither the right press nor this release, so it emits no sliderReleased
        // and release_ has to be called here.
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton &&
            press_) {
            RunGuarded(ws_, [this] { release_(); });
            return true;
        }
        if (e->type() == QEvent::KeyPress && key_) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right) {
                const int key = k->key() == Qt::Key_Left ? 37 : 39;
                const unsigned shift = ShiftStateOf(k->modifiers());
                RunGuarded(ws_, [this, key, shift] { key_(key, shift); });
                return true;
            }
        }
        // Runs for the release of any key, and the event still reaches the slider. sliderReleased
        // covers the mouse only, so a keyboard step would otherwise end without release_.
        if (e->type() == QEvent::KeyRelease) RunGuarded(ws_, [this] { release_(); });
        return QObject::eventFilter(watched, e);
    }

private:
    Workspace& ws_;
    SliderPress press_;
    SliderKey key_;
    std::function<void()> release_;
};

}  // namespace

QSlider* MakeReleaseSlider(Workspace& ws, form::TrackBar& t, std::function<void()> release, QWidget* parent,
                           SliderPress press, SliderKey key) {
    QSlider* s = MakeRunSlider(ws, t, Qt::Horizontal, parent);
    // The slider is the filter's parent, so the filter is deleted with it.
    s->installEventFilter(new SliderEvents(ws, std::move(press), std::move(key), release, s));
    QObject::connect(s, &QSlider::sliderReleased, s, [&ws, release] { RunGuarded(ws, release); });
    return s;
}

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void BindRunButton(Workspace& ws, QAbstractButton* button, form::Control& c) {
    BindCommon(button, c);
    FollowControl(c, button, [&c](QAbstractButton* b) { b->setText(q(c.Caption())); });
    QObject::connect(button, &QAbstractButton::clicked, button, [&ws, &c] { RunGuarded(ws, [&c] { c.Click(); }); });
}

QPushButton* MakeRunButton(Workspace& ws, form::Control& c, QWidget* parent) {
    auto* b = new QPushButton(parent);
    BindRunButton(ws, b, c);
    return b;
}

QSlider* MakeRunSlider(Workspace& ws, form::TrackBar& c, Qt::Orientation orientation, QWidget* parent) {
    auto* s = new QSlider(orientation, parent);
    if (orientation == Qt::Vertical) s->setInvertedAppearance(true);
    BindCommon(s, c);
    FollowControl(c, s, [&c](QSlider* x) {
        // The range goes first because QSlider clamps a value to the range it has: going from
        // 0..10 to 0..100 with position 50 would otherwise stop at 10. std::max prevents an
        // inverted range: a minimum of 5 and a maximum of 0 give 5..5.
        x->setRange(c.Min(), std::max(c.Min(), c.Max()));
        x->setValue(c.Position());
    });
    // The updates above come with signals blocked, so the control's own position is not echoed
    // back to it from here.
    QObject::connect(s, &QSlider::valueChanged, s, [&ws, &c](int v) { RunGuarded(ws, [&c, v] { c.SetPosition(v); }); });
    return s;
}

QCheckBox* MakeToggleItem(Workspace& ws, form::MenuItem& item, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    BindCommon(box, item);
    const auto refresh = [&item](QCheckBox* b) {
        b->setText(q(item.Caption()));
        b->setChecked(item.Checked());
    };
    FollowControl(item, box, refresh);
    // The click handler may end up destroying the box, so the lambda checks this pointer before
    // touching it again.
    QPointer<QCheckBox> self(box);
    // QCheckBox flips its tick before clicked is emitted, so the box may disagree with the item
    // until refresh copies the item's state back.
    QObject::connect(box, &QCheckBox::clicked, box, [&ws, &item, self, refresh] {
        RunGuarded(ws, [&item] { item.Click(); });
        // The handler decides the state: a click it refused leaves the box as it was.
        if (!self) return;
        QSignalBlocker block(self.data());
        refresh(self.data());
    });
    return box;
}

QGroupBox* MakeControlGroup(const QString& title, std::initializer_list<form::Component*> controls, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    AddWidgets(layout, box, controls);
    return box;
}

}  // namespace orbelune::qt
