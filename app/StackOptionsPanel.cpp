/*
 * Lays out the stacking options as one column of groups and single widgets, each made from a
 * control in ws.ui.stack or ws.ui.source. The local helpers build the style, sigma and filter
 * groups; the constructor sets their order from top to bottom. No option values are kept here: the
 * widgets work on the workspace's controls, which must outlive the panel.
 */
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

QGroupBox* group(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    // column() relies on this exact layout type; changing it here means changing the cast there.
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    return box;
}

// The cast is unchecked, so the box must already have a QVBoxLayout. That holds for group() and is
// also required of the box from MakeControlGroup below.
QVBoxLayout* column(QGroupBox* box) { return static_cast<QVBoxLayout*>(box->layout()); }

// "Style": none, resampling (factor and filter) or drizzling.
QGroupBox* styleGroup(Workspace& ws, QWidget* parent) {
    auto& st = ws.ui.stack;
    QGroupBox* box = group(q(st.ResampleDrizzlegroup.Caption()), parent);
    box->setObjectName("ResampleDrizzlegroupBox");
    AddWidgets(column(box), box, {&st.ResampleDrizzlegroup});
    auto* resample = new QHBoxLayout;
    // MakeWidget returns a general widget, while the step belongs to QDoubleSpinBox. If the
    // control yields another type, both the step and the placing in the row are skipped.
    if (auto* factor = qobject_cast<QDoubleSpinBox*>(MakeWidget(st.ResampleSpin, box))) {
        factor->setSingleStep(0.1);
        resample->addWidget(factor);
    }
    AddWidgets(resample, box, {&st.ResampleMethod});
    column(box)->addLayout(resample);
    AddWidgets(column(box), box, {&st.Resampled, &st.Drizzling, &st.Drizzle2, &st.FastStack, &st.Expandstack});
    return box;
}

QGroupBox* sigmaGroup(Workspace& ws, QWidget* parent) {
    auto& st = ws.ui.stack;
    QGroupBox* box = group("Sigma-clipping", parent);
    box->setObjectName("SigmaBox");
    auto* head = new QHBoxLayout;
    head->addWidget(MakeToggleItem(ws, st.ActiveSigmastack, box));
    if (auto* k = qobject_cast<QDoubleSpinBox*>(MakeWidget(st.Statisticspin, box))) {
        k->setSingleStep(0.05);
        // The prefix is display text only; the spin box's value stays a plain number.
        k->setPrefix("k ");
        head->addWidget(k);
    }
    column(box)->addLayout(head);
    AddWidgets(column(box), box, {&st.Sigmalo, &st.sigmahi, &st.RejectMax, &st.CutSigmahidown, &st.Recordsigma});
    return box;
}

// The 3 x 3 stack filter: "Active", the preset list, the nine weights, "Set" and "Reset".
QGroupBox* filterGroup(Workspace& ws, QWidget* parent) {
    auto& st = ws.ui.stack;
    QGroupBox* box = group("Stack filter", parent);
    box->setObjectName("StackfilterBox");
    auto* head = new QHBoxLayout;
    head->addWidget(MakeToggleItem(ws, st.Stackfilterset, box));
    // Stretch 1 lets the preset list take the width that the toggle leaves.
    head->addWidget(MakeWidget(st.Stackfiltermethod, box), 1);
    column(box)->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // The array mirrors the screen: weights[1][2] is Stackfilter23 and lands in grid row 1, column
    // 2. The names count from 1, the indices from 0.
    form::SpinEdit* const weights[3][3] = {{&st.Stackfilter11, &st.Stackfilter12, &st.Stackfilter13},
                                           {&st.Stackfilter21, &st.Stackfilter22, &st.Stackfilter23},
                                           {&st.Stackfilter31, &st.Stackfilter32, &st.Stackfilter33}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) grid->addWidget(MakeWidget(*weights[r][c], box), r, c);
    column(box)->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    for (form::Control* c : {&st.SpTBXItem23, &st.SpTBXItem9}) buttons->addWidget(MakeRunButton(ws, *c, box));
    column(box)->addLayout(buttons);
    return box;
}

}  // namespace

StackOptionsPanel::StackOptionsPanel(Workspace& ws, QWidget* parent) : QWidget(parent) {
    setObjectName("StackOptionsPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto& st = ws.ui.stack;
    layout->addWidget(styleGroup(ws, this));
    AddWidgets(layout, this, {&ws.ui.source.Colourstack, &st.Histostretch, &st.SwapRedBlue, &st.LumiChannelUse,
                              &st.ShowStacking});
    layout->addWidget(sigmaGroup(ws, this));
    layout->addWidget(MakeToggleItem(ws, st.SetRegionofInterestButton, this));
    layout->addWidget(filterGroup(ws, this));

    // Multi-point stacking and the geometry of the frames.
    auto* seams = new QHBoxLayout;
    AddWidgets(seams, this, {&st.Seams, &st.SeamWidths});
    QGroupBox* points = MakeControlGroup(
        "Alignment points", {&st.NewIntensBalance, &st.Macorrect, &st.Derotate, &st.OptimalDerotate, &st.Morph,
                             &st.Morph_method},
        this);
    points->setObjectName("MultipointBox");
    // Index 0 puts the seams row above the controls that MakeControlGroup has already added.
    column(points)->insertLayout(0, seams);
    layout->addWidget(points);
    if (auto* dark = qobject_cast<QDoubleSpinBox*>(MakeWidget(st.DarkframeAdjust, this))) {
        // The spin box has no label beside it, so the caption goes in front of the number. It is
        // read once, when the panel is built.
        dark->setPrefix(q(st.DarkframeAdjust.Caption()) + " ");
        dark->setSingleStep(0.1);
        layout->addWidget(dark);
    }
}

}  // namespace orbelune::qt
