#include "app/ControlWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/HandlerGuard.h"

namespace orbelune::qt {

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
        x->setRange(c.Min(), std::max(c.Min(), c.Max()));
        x->setValue(c.Position());
    });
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
    QPointer<QCheckBox> self(box);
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
