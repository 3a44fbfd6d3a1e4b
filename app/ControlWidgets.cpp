#include "app/ControlWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/HandlerGuard.h"

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }


}  // namespace

void FollowCommon(form::Component& c, QWidget* w) {
    w->setObjectName(q(c.Name));
    FollowControl(c, w, [&c](QWidget* x) {
        x->setEnabled(c.Enabled());
        x->setToolTip(q(c.Hint()));
        x->setHidden(!c.Visible());
    });
}

void BindRunButton(Workspace& ws, QAbstractButton* button, form::Control& c) {
    FollowCommon(c, button);
    FollowControl(c, button, [&c](QAbstractButton* b) { b->setText(q(c.Caption())); });
    QObject::connect(button, &QAbstractButton::clicked, button, [&ws, &c] { RunGuarded(ws, [&c] { c.Click(); }); });
}

QPushButton* MakeRunButton(Workspace& ws, const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    BindRunButton(ws, b, ws.form.control(name));
    return b;
}

QCheckBox* MakeToggleItem(Workspace& ws, const char* name, QWidget* parent) {
    auto& item = ws.form.Get<form::MenuItem>(name);
    auto* box = new QCheckBox(parent);
    FollowCommon(item, box);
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

QGroupBox* MakeControlGroup(Workspace& ws, const QString& title, std::initializer_list<const char*> names,
                            QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    for (const char* name : names)
        if (QWidget* w = MakeWidget(ws.form, name, box)) layout->addWidget(w);
    return box;
}

}  // namespace orbelune::qt
