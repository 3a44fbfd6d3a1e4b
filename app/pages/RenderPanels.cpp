/*
 * Builds a vertical stack of groups for tone and colour: contrast on top, then toggle buttons,
 * then five groups that each follow the visibility of their form panel. BuildRenderPanels calls
 * one builder per group, and each builder ties its widgets to form objects in ws.ui. Sliders made
 * by MakeReleaseSlider and buttons made by MakeRunButton lead to processing, while plain
 * MakeWidget controls just mirror their form object. The state shared between groups lives in the
 * workspace, not in the widgets, so ws must outlive them.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/GammaEditor.h"
#include "app/HandlerGuard.h"
#include "app/HistogramChart.h"
#include "app/RangeSliderWidget.h"
#include "app/pages/Pages.h"
#include "processing/RenderHandlers.h"

namespace orbelune::qt {

namespace {

// Focus of a spin edit in the control, which its handler reads.
class FocusFollower : public QObject {
public:
    FocusFollower(form::Component& c, QObject* parent) : QObject(parent), c_(c) {}

protected:
    // The event is only watched: the base class returns false, so the spin still receives its
    // focus change and behaves as usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) c_.Focused = true;
        if (e->type() == QEvent::FocusOut) c_.Focused = false;
        return QObject::eventFilter(watched, e);
    }

private:
    form::Component& c_;
};

QWidget* focusedSpin(form::SpinEdit& c, QWidget* parent) {
    QWidget* w = MakeWidget(c, parent);
    // Each filter is owned by the widget it watches and goes away with it, while the form object
    // it writes to has to live longer.
    w->installEventFilter(new FocusFollower(c, w));
    // A spin may be built from several widgets, so its direct child widgets are watched as well,
    // all writing the same flag. When focus passes from one to another, FocusOut arrives before
    // FocusIn and the flag ends up true. The filter added just above is itself a child of w, but
    // it is no widget, so the cast skips it.
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child)) cw->installEventFilter(new FocusFollower(c, cw));
    return w;
}

// A group that is shown while its panel is.
QGroupBox* panelGroup(form::Control& panel, const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromStdString(panel.Name));
    // Visibility runs one way, from the form panel to the group. To open or close a group, change
    // the panel; calling setVisible on the group alone would leave the two out of step.
    FollowControl(panel, g, [&panel](QGroupBox* x) { x->setVisible(panel.Visible()); });
    return g;
}

QHBoxLayout* row(QVBoxLayout* into) {
    auto* r = new QHBoxLayout;
    into->addLayout(r);
    return r;
}

QGroupBox* contrastGroup(Workspace& ws, QWidget* parent) {
    auto& set = ws.ui.settings;
    auto& r = ws.ui.render;
    auto* g = new QGroupBox("Contrast / Brightness", parent);
    auto* layout = new QVBoxLayout(g);
    // False comes first, so contrast is the upper row and brightness the lower one.
    for (bool brightness : {false, true}) {
        form::TrackBar& t = brightness ? set.Brightnessslider : set.ContrastSlider;
        auto* line = row(layout);
        // Both sliders share the release handler, while the press and key handlers are told which
        // slider they serve. The flag is captured by value because the loop variable is gone when
        // the callbacks run.
        line->addWidget(MakeReleaseSlider(
            ws, t, [&ws] { ContrastSliderMouseUp(ws); }, g,
            [&ws, brightness](int button, unsigned shift) { ContrastSliderMouseDown(ws, brightness, button, shift); },
            [&ws, brightness](int key, unsigned shift) { ContrastSliderKeyDown(ws, brightness, key, shift); }),
            1);
        line->addWidget(MakeWidget(brightness ? r.Brightnesslevel : r.Contrastlevel, g));
    }
    layout->addWidget(MakeRunButton(ws, r.SpTBXItem15, g));
    return g;
}

QGroupBox* gammaGroup(Workspace& ws, QWidget* parent) {
    auto& r = ws.ui.render;
    QGroupBox* g = panelGroup(ws.ui.pages.Gamma_Panel, "Gamma Panel", parent);
    auto* layout = new QVBoxLayout(g);
    AddWidgets(layout, g, {&ws.ui.settings.Gamma1spin});
    layout->addWidget(new GammaEditor(ws, g), 0, Qt::AlignHCenter);
    AddWidgets(layout, g, {&r.Linearspline, &r.Gammainstruction, &r.GammaMasked});
    auto* buttons = row(layout);
    for (form::Control* c : {&r.SpTBXItem18, &r.SpTBXItem19, &r.SpTBXItem20}) buttons->addWidget(MakeRunButton(ws, *c, g));
    return g;
}

QGroupBox* histogramGroup(Workspace& ws, QWidget* parent) {
    auto& r = ws.ui.render;
    QGroupBox* g = panelGroup(ws.ui.pages.Histogram_Panel, "Histogram", parent);
    auto* layout = new QVBoxLayout(g);
    layout->addWidget(new HistogramChart(r.Chart4, r.Log, true, g));
    layout->addWidget(new RangeSliderWidget(ws, r.mkRangeSlider1, g));
    auto* levels = row(layout);
    // These two spins go through focusedSpin, so their form objects know whether the user is in
    // them; the other spins of these panels use plain MakeWidget.
    levels->addWidget(focusedSpin(r.LovalSpin, g));
    levels->addWidget(focusedSpin(r.Hivalspin, g));
    levels->addWidget(MakeRunButton(ws, r.stretchbutton, g));
    levels->addWidget(MakeRunButton(ws, r.Button1, g));
    AddWidgets(layout, g, {&r.HistoSmoother, &r.Showpeak, &r.Log});
    layout->addWidget(MakeRunButton(ws, r.SpTBXItem14, g));
    return g;
}

QGroupBox* balanceGroup(Workspace& ws, QWidget* parent) {
    auto& set = ws.ui.settings;
    auto& r = ws.ui.render;
    QGroupBox* g = panelGroup(ws.ui.pages.HistoRGB_Panel, "RGB balance", parent);
    auto* layout = new QVBoxLayout(g);
    // This chart is given the same Log check box as the one in histogramGroup, where the box
    // itself is placed, so one switch serves both charts.
    layout->addWidget(new HistogramChart(r.Chart1, r.Log, false, g));
    auto* grid = new QGridLayout;
    // The two arrays run in parallel, red, green, blue: index c picks the slider and the spin of
    // one row, so a change of order in one needs the same in the other.
    form::TrackBar* offsets[] = {&set.RedSlider, &set.GreenSlider, &set.blueslider};
    form::SpinEdit* balances[] = {&set.Rbalance, &set.Gbalance, &set.Bbalance};
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(MakeReleaseSlider(ws, *offsets[c], [&ws] { OffsetSliderMouseUp(ws); }, g), c, 0);
        grid->addWidget(MakeWidget(*balances[c], g), c, 1);
    }
    layout->addLayout(grid);
    auto* shown = row(layout);
    for (form::CheckBox* c : {&r.Redshow, &r.Greenshow, &r.Blueshow, &ws.ui.source.LRGB}) shown->addWidget(MakeWidget(*c, g));
    AddWidgets(layout, g, {&r.Autobalance});
    auto* buttons = row(layout);
    buttons->addWidget(MakeRunButton(ws, r.Autobalancebutton, g));
    buttons->addWidget(MakeRunButton(ws, r.resethisto1button, g));
    return g;
}

QGroupBox* alignGroup(Workspace& ws, QWidget* parent) {
    auto& set = ws.ui.settings;
    auto& r = ws.ui.render;
    QGroupBox* g = panelGroup(ws.ui.pages.RGBAlign_Panel, "RGB Alignment", parent);
    auto* layout = new QVBoxLayout(g);
    auto* grid = new QGridLayout;
    form::SpinEdit* spins[] = {&set.RDXSpin, &set.RdySpin, &set.BDXspin, &set.BDYSpin};
    // The first four buttons belong to the red row and the last four to the blue one. For k = 1
    // and n = 2 the index is 4 * 1 + 2 = 6, which is ltr, placed in row 1, column 5; the spins of
    // that row are entries 2 and 3.
    form::Control* nudges[] = {&r.upl, &r.dnl, &r.ltl, &r.rtl, &r.upr, &r.dnr, &r.ltr, &r.rtr};
    for (int k = 0; k < 2; ++k) {
        grid->addWidget(new QLabel(k == 0 ? "Red" : "Blue", g), k, 0);
        grid->addWidget(MakeWidget(*spins[2 * k], g), k, 1);
        grid->addWidget(MakeWidget(*spins[2 * k + 1], g), k, 2);
        for (int n = 0; n < 4; ++n) {
            QPushButton* b = MakeRunButton(ws, *nudges[4 * k + n], g);
            b->setFixedWidth(30);
            grid->addWidget(b, k, 3 + n);
        }
    }
    layout->addLayout(grid);
    AddWidgets(layout, g, {&r.SHOW_RGBALIGN_AREA});
    auto* buttons = row(layout);
    buttons->addWidget(MakeRunButton(ws, r.RGBshifter, g));
    buttons->addWidget(MakeRunButton(ws, r.SpTBXItem17, g));
    return g;
}

QGroupBox* mixerGroup(Workspace& ws, QWidget* parent) {
    auto& set = ws.ui.settings;
    auto& v = ws.ui.wavelet;
    auto& r = ws.ui.render;
    QGroupBox* g = panelGroup(ws.ui.pages.LRGBMix_panel, "Colour Mixer", parent);
    auto* layout = new QVBoxLayout(g);
    auto* grid = new QGridLayout;
    // Sliders and switches are matched by index, so both arrays must keep the same colour order.
    // The three sliders share one release handler, which gets only ws.
    form::TrackBar* sliders[] = {&set.RedLRGBSlider, &set.GreenLRGBSlider, &set.BLueLRGBSlider};
    form::CheckBox* switches[] = {&v.Showred, &v.Showgreen, &v.Showblue};
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(MakeWidget(*switches[c], g), c, 0);
        grid->addWidget(MakeReleaseSlider(ws, *sliders[c], [&ws] { LRGBSliderMouseUp(ws); }, g), c, 1);
    }
    layout->addLayout(grid);
    AddWidgets(layout, g, {&ws.ui.source.CreateLuminance, &r.CreateBW});
    layout->addWidget(MakeRunButton(ws, r.SpTBXItem7, g));
    AddWidgets(layout, g, {&r.Luminanceformula});
    auto* formula = row(layout);
    for (form::SpinEdit* s : {&r.RxSpinEdit1, &r.RxSpinEdit2, &r.RxSpinEdit3}) formula->addWidget(MakeWidget(*s, g));
    layout->addWidget(MakeRunButton(ws, r.SpTBXItem22, g));
    return g;
}

}  // namespace

QWidget* BuildRenderPanels(Workspace& ws, QWidget* parent) {
    auto& v = ws.ui.wavelet;
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* switches = row(layout);
    for (form::CheckBox* c : {&ws.ui.source.Colourprocess2, &ws.ui.source.LRGB2}) switches->addWidget(MakeWidget(*c, box));
    layout->addWidget(contrastGroup(ws, box));
    auto* toggles = new QGridLayout;
    form::MenuItem* buttons[] = {&v.Gammaspeedbutton, &v.Histogramspeedbutton, &v.RGBbalancespeedbutton,
                                 &v.RGBAlignButton, &v.LRGBMixing};
    // Two buttons per row: the fifth, i = 4, lands alone in row 2, column 0. A sixth entry in the
    // array also needs the loop bound raised.
    for (int i = 0; i < 5; ++i) toggles->addWidget(MakeToggleItem(ws, *buttons[i], box), i / 2, i % 2);
    layout->addLayout(toggles);
    // The order of this list is the order on screen. All five groups are built at once, whether
    // shown or not, so toggling only changes their visibility.
    for (QGroupBox* g : {gammaGroup(ws, box), histogramGroup(ws, box), balanceGroup(ws, box), alignGroup(ws, box),
                         mixerGroup(ws, box)})
        layout->addWidget(g);
    layout->addStretch(1);
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), box);
    f8->setContext(Qt::WindowShortcut);
    // The key calls the handler directly, without going through the button in balanceGroup, so it
    // also works while that group is hidden. isVisible() takes the parents into account as well,
    // so nothing runs while the page around box is hidden. RunGuarded wraps the call as it does
    // for other handlers.
    QObject::connect(f8, &QShortcut::activated, box, [&ws, box] {
        if (box->isVisible()) RunGuarded(ws, [&ws] { AutobalancebuttonClick(ws); });
    });
    return box;
}

}  // namespace orbelune::qt
