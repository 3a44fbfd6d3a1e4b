#include <QDial>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "app/ImageView.h"
#include "app/pages/Pages.h"
#include "processing/FinalHandlers.h"

namespace orbelune::qt {

namespace {

// The dial: position in tenths of a degree; the angle is taken on release.
QDial* angleDial(Workspace& ws, form::TrackBar& t, QWidget* parent) {
    auto* d = new QDial(parent);
    BindCommon(d, t);
    d->setWrapping(true);
    d->setNotchesVisible(true);
    d->setNotchTarget(15);
    d->setFixedSize(80, 80);
    FollowControl(t, d, [&t](QDial* x) {
        x->setRange(t.Min(), t.Max());
        x->setValue(t.Position());
    });
    QObject::connect(d, &QDial::valueChanged, d, [&ws, &t](int v) { RunGuarded(ws, [&t, v] { t.SetPosition(v); }); });
    QObject::connect(d, &QDial::sliderReleased, d, [&ws] { RunGuarded(ws, [&ws] { JvDialButton1MouseUp(ws); }); });
    return d;
}

QGroupBox* rotationGroup(Workspace& ws, QWidget* parent) {
    auto& f = ws.ui.final;
    auto* g = new QGroupBox("Rotation", parent);
    auto* layout = new QVBoxLayout(g);
    auto* line = new QHBoxLayout;
    line->addWidget(angleDial(ws, f.JvDialButton1, g));
    auto* side = new QVBoxLayout;
    side->addWidget(MakeWidget(f.degx10label, g));
    side->addWidget(MakeWidget(f.RxSpinEdit4, g));
    side->addWidget(MakeWidget(f.ComboBox2, g));
    line->addLayout(side);
    layout->addLayout(line);
    layout->addWidget(MakeWidget(f.FlipX, g));
    layout->addWidget(MakeWidget(f.FlipY, g));
    layout->addWidget(MakeRunButton(ws, f.RxSpeedButton1, g));
    return g;
}

QGroupBox* colourGroup(Workspace& ws, QWidget* parent) {
    auto& f = ws.ui.final;
    auto* g = new QGroupBox("Hue / Saturation / Lightness", parent);
    auto* layout = new QVBoxLayout(g);
    const std::pair<form::Control*, form::TrackBar*> rows[] = {
        {&f.Huelabel, &f.HueSlider}, {&f.Saturationlabel, &f.SaturationSlider}, {&f.Lightnesslabel, &f.Lightnessslider}};
    for (const auto& [label, slider] : rows) {
        layout->addWidget(MakeWidget(*label, g));
        layout->addWidget(MakeReleaseSlider(ws, *slider, [&ws] { HueSliderChanged(ws); }, g));
    }
    layout->addWidget(MakeWidget(f.AdvancedHLS, g));
    return g;
}

}  // namespace

QWidget* BuildFinalPage(Workspace& ws, QWidget* parent) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(rotationGroup(ws, column));
    layout->addWidget(colourGroup(ws, column));
    auto& f = ws.ui.final;
    layout->addWidget(MakeWidget(f.FinalViewFull, column));
    layout->addWidget(MakeWidget(f.Cropping, column));
    layout->addWidget(MakeWidget(f.Croppedarea, column));
    auto* save = new QHBoxLayout;
    save->addWidget(MakeRunButton(ws, f.savefinalbutton, column));
    save->addWidget(MakeRunButton(ws, f.clipboardbutton, column));
    layout->addLayout(save);
    layout->addStretch(1);
    column->setFixedWidth(240);
    // The view takes the drags of the crop and the pick of the rotation centre, and draws the crop.
    QScrollArea* view = MakePageView(ws, &ws.ui.settings.ScrollBox_Final, nullptr, 5, nullptr);
    auto* image = new ImageView(ws, f.Rotate_Image);
    view->setWidget(image);
    // The crop is drawn while "Use Cropping" is ticked.
    QPointer<ImageView> shown(image);
    f.Cropping.Changed.connect([shown] {
        if (shown) shown->update();
    });
    QWidget* page = MakeViewPage(column, view, parent);
    page->setObjectName(QString::fromStdString(ws.ui.pages.TabSheet5.Name));
    return page;
}

}  // namespace orbelune::qt
