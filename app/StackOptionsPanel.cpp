#include "app/StackOptionsPanel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void add(Workspace& ws, QBoxLayout* layout, QWidget* parent, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (QWidget* w = MakeWidget(ws.form, name, parent)) layout->addWidget(w);
}

QGroupBox* group(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    return box;
}

QVBoxLayout* column(QGroupBox* box) { return static_cast<QVBoxLayout*>(box->layout()); }

// "Style": none, resampling (factor and filter) or drizzling.
QGroupBox* styleGroup(Workspace& ws, QWidget* parent) {
    auto& style = ws.ui.stack.ResampleDrizzlegroup;
    QGroupBox* box = group(q(style.Caption()), parent);
    box->setObjectName("ResampleDrizzlegroupBox");
    add(ws, column(box), box, {"ResampleDrizzlegroup"});
    auto* resample = new QHBoxLayout;
    for (const char* name : {"ResampleSpin", "ResampleMethod"})
        if (QWidget* w = MakeWidget(ws.form, name, box)) resample->addWidget(w);
    if (auto* factor = box->findChild<QDoubleSpinBox*>("ResampleSpin")) factor->setSingleStep(0.1);
    column(box)->addLayout(resample);
    add(ws, column(box), box, {"Resampled", "Drizzling", "Drizzle2", "FastStack", "Expandstack"});
    return box;
}

QGroupBox* sigmaGroup(Workspace& ws, QWidget* parent) {
    QGroupBox* box = group("Sigma-clipping", parent);
    box->setObjectName("SigmaBox");
    auto* head = new QHBoxLayout;
    head->addWidget(MakeToggleItem(ws, "ActiveSigmastack", box));
    if (auto* k = qobject_cast<QDoubleSpinBox*>(MakeWidget(ws.form, "Statisticspin", box))) {
        k->setSingleStep(0.05);
        k->setPrefix("k ");
        head->addWidget(k);
    }
    column(box)->addLayout(head);
    add(ws, column(box), box, {"Sigmalo", "sigmahi", "RejectMax", "CutSigmahidown", "Recordsigma"});
    return box;
}

// The 3 x 3 stack filter: "Active", the preset list, the nine weights, "Set" and "Reset".
QGroupBox* filterGroup(Workspace& ws, QWidget* parent) {
    QGroupBox* box = group("Stack filter", parent);
    box->setObjectName("StackfilterBox");
    auto* head = new QHBoxLayout;
    head->addWidget(MakeToggleItem(ws, "Stackfilterset", box));
    if (QWidget* presets = MakeWidget(ws.form, "Stackfiltermethod", box)) head->addWidget(presets, 1);
    column(box)->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const std::string name = "Stackfilter" + std::to_string(r + 1) + std::to_string(c + 1);
            if (QWidget* w = MakeWidget(ws.form, name, box)) grid->addWidget(w, r, c);
        }
    column(box)->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"SpTBXItem23", "SpTBXItem9"}) buttons->addWidget(MakeRunButton(ws, name, box));
    column(box)->addLayout(buttons);
    return box;
}

}  // namespace

StackOptionsPanel::StackOptionsPanel(Workspace& ws, QWidget* parent) : QWidget(parent) {
    setObjectName("StackOptionsPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(styleGroup(ws, this));
    add(ws, layout, this, {"Colourstack", "Histostretch", "SwapRedBlue", "LumiChannelUse", "ShowStacking"});
    layout->addWidget(sigmaGroup(ws, this));
    layout->addWidget(MakeToggleItem(ws, "SetRegionofInterestButton", this));
    layout->addWidget(filterGroup(ws, this));

    // Multi-point stacking and the geometry of the frames.
    auto* seams = new QHBoxLayout;
    for (const char* name : {"Seams", "SeamWidths"})
        if (QWidget* w = MakeWidget(ws.form, name, this)) seams->addWidget(w);
    QGroupBox* points = MakeControlGroup(ws, "Alignment points", {"NewIntensBalance", "Macorrect", "Derotate",
                                                                  "OptimalDerotate", "Morph", "Morph_method"},
                                         this);
    points->setObjectName("MultipointBox");
    column(points)->insertLayout(0, seams);
    layout->addWidget(points);
    if (auto* dark = qobject_cast<QDoubleSpinBox*>(MakeWidget(ws.form, "DarkframeAdjust", this))) {
        dark->setPrefix(q(ws.ui.stack.DarkframeAdjust.Caption()) + " ");
        dark->setSingleStep(0.1);
        layout->addWidget(dark);
    }
}

}  // namespace orbelune::qt
