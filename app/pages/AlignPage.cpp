/*
 * Builds the alignment page: a narrow scrolling column of controls beside the frame's preview,
 * with docked panels for the frame list, spectrum, graph, zoom, filters and points. The state
 * lives in the controls of the workspace; the functions here wrap those controls in Qt widgets and
 * place them in layouts. Slider keys and the recent files menu run their handlers through
 * RunGuarded, while functions given to FollowControl copy a control's caption, colour or lines to
 * its widget. BuildAlignPage makes the page first and then hands it to each panel.
 */
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ChartView.h"
#include "app/ControlWidgets.h"
#include "app/FrameChecklist.h"
#include "app/HandlerGuard.h"
#include "app/ImageView.h"
#include "app/LimitPanel.h"
#include "app/OpenDialog.h"
#include "app/PanelDock.h"
#include "app/PointsPanel.h"
#include "app/pages/Pages.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"

namespace orbelune::qt {

namespace {

// The bytes are read as UTF-8, so control names, captions and file paths have to be in that
// encoding.
QString q(const std::string& s) { return QString::fromStdString(s); }


// Space and Alt+R on the frame slider.
class SliderKeys : public QObject {
public:
    SliderKeys(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {}

protected:
    // Returning true ends the event here, so the slider's own key handling doesn't see the keys
    // taken below. Events of other types and other keys go on to the base class.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return QObject::eventFilter(watched, e);
        auto* k = static_cast<QKeyEvent*>(e);
        unsigned shift = 0;
        if (k->modifiers() & Qt::ShiftModifier) shift |= ssShift;
        if (k->modifiers() & Qt::AltModifier) shift |= ssAlt;
        if (k->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
        // Zero means the key is left to the slider. Space is taken with whatever modifiers are
        // held, and the handler gets them in shift. R needs Alt and nothing else: Ctrl+Alt+R gives
        // ssAlt | ssCtrl, which differs from ssAlt, so it passes through.
        int key = 0;
        if (k->key() == Qt::Key_Space) key = VK_SPACE;
        else if (k->key() == Qt::Key_R && shift == ssAlt) key = 'R';
        if (!key) return QObject::eventFilter(watched, e);
        RunGuarded(ws_, [this, key, shift] { PreviewSliderKeyDown(ws_, key, shift); });
        return true;
    }

private:
    Workspace& ws_;
};

// The frame slider: moving it shows the frame (a reader's error is shown, not thrown).
QSlider* frameSlider(Workspace& ws, QWidget* parent) {
    QSlider* s = MakeRunSlider(ws, ws.ui.source.PreviewSlider, Qt::Horizontal, parent);
    // The slider is the filter's parent, so Qt deletes the two together.
    s->installEventFilter(new SliderKeys(ws, s));
    // Key presses go to the widget with the focus, so the filter needs a slider that can get it by
    // a click as well as by Tab.
    s->setFocusPolicy(Qt::StrongFocus);
    return s;
}

// The frame sign: a small square in the control's colour.
QFrame* frameSign(Workspace& ws, QWidget* parent) {
    auto& c = ws.ui.source.UseFramesign;
    auto* f = new QFrame(parent);
    f->setFixedSize(14, 14);
    f->setFrameShape(QFrame::Box);
    // Without this the Window colour set below would not be painted by the frame itself.
    f->setAutoFillBackground(true);
    BindCommon(f, c);
    // c refers to the control in the workspace and not to a local, so the captured reference holds
    // after this function returns, for as long as the workspace lives.
    FollowControl(c, f, [&c](QFrame* x) {
        QPalette pal = x->palette();
        // The colour is read as 0xRRGGBB and any alpha byte is ignored: 0xFF0000 gives an opaque
        // red.
        pal.setColor(QPalette::Window, QColor::fromRgb(c.BrushColor));
        x->setPalette(pal);
    });
    return f;
}

// "Select" with the recent files as its menu.
QToolButton* selectButton(Workspace& ws, QWidget* parent) {
    auto* b = new QToolButton(parent);
    BindRunButton(ws, b, ws.ui.source.SelectButton);
    // The button's face runs the command and only the arrow beside it opens the menu.
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* menu = new QMenu(b);
    menu->setObjectName("MRUlistMenu");
    b->setMenu(menu);
    auto& mru = ws.ui.source.MRUlist;
    FollowControl(mru, menu, [&ws, &mru](QMenu* m) {
        // The menu is rebuilt whole. clear() deletes the actions that belong to this menu alone,
        // and their connections go with them.
        m->clear();
        for (const std::string& file : mru.Lines()) {
            QAction* a = m->addAction(q(file));
            // The path is copied into the slot, since the loop's reference into the list may no
            // longer be good by the time of the click.
            QObject::connect(a, &QAction::triggered, a,
                             [&ws, file] { RunGuarded(ws, [&ws, &file] { MRUlistClick(ws, file); }); });
        }
    });
    return b;
}

// A group box titled by the control's caption around the control.
QGroupBox* titled(form::Component& c, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    // The suffix tells the box from its control: a control named "Group1" gives a box named
    // "Group1Box".
    box->setObjectName(q(c.Name) + "Box");
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    AddWidgets(layout, box, {&c});
    // The title is set through a follow function, so it can change with the caption after the page
    // is built.
    FollowControl(c, box, [&c](QGroupBox* g) { g->setTitle(q(c.Caption())); });
    return box;
}

// A control with a label before it: the control's caption, or the text given.
QWidget* labelled(form::Component& c, const char* text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The control's own caption wins and the text is only the fallback. It is read once, here:
    // unlike the title in titled(), the label has nothing that updates it later. The stretch of 1
    // goes to the label, which pushes the control to the right edge.
    layout->addWidget(new QLabel(c.Caption().empty() ? QString(text) : q(c.Caption()), row), 1);
    layout->addWidget(MakeWidget(c, row));
    return row;
}

// The quality band and figure of merit, the alignment options, the frames of a created
// reference (loading one is an item of the Flat/Dark/Reference menu).
QWidget* optionsGroups(Workspace& ws, QWidget* parent) {
    const auto& a = ws.ui.align;
    const auto& set = ws.ui.settings;
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // A titled column of controls, each after its label (none: the control as it is).
    struct Row {
        form::Component* control;
        const char* label;
    };
    const auto group = [box, layout](const char* title, std::initializer_list<Row> rows) {
        auto* g = new QGroupBox(title, box);
        auto* column = new QVBoxLayout(g);
        column->setContentsMargins(4, 2, 4, 2);
        // The test is on the pointer, not on the text: nullptr adds the bare control, while an
        // empty string would still make a labelled row.
        for (const Row& r : rows) column->addWidget(r.label ? labelled(*r.control, r.label, g) : MakeWidget(*r.control, g));
        layout->addWidget(g);
    };
    group("Quality band", {{&set.Autofilter, nullptr},
                           {&set.QualityFilter, "First bin"},
                           {&set.QualFilterDX, "Width"},
                           {&a.CentralHVS, "Central frequency"},
                           {&set.Compresfactor, "Compression"},
                           {&a.FOMspin, "Merit step"}});
    group("Alignment options", {{&a.GravityLo, "Luminosity-threshold"}, {&a.TrackDetect, "Lock threshold"}});
    group("Reference", {{&set.Refframes, "Frames"}});
    layout->addWidget(MakeRunButton(ws, ws.ui.align.CreateButton, box));
    return box;
}

// The column and the scroll area start without a parent. The area takes over the column in
// setWidget, and the area itself is handed to MakeViewPage by the caller.
QWidget* controlColumn(Workspace& ws) {
    auto* column = new QWidget;
    column->setObjectName("AlignPageColumn");
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(selectButton(ws, column));
    const auto& a = ws.ui.align;
    const auto& set = ws.ui.settings;
    layout->addWidget(titled(a.FFT_Group, column));
    AddWidgets(layout, column, {&a.QualityMethodCombo, &a.Currentquality});
    layout->addWidget(MakeToggleItem(ws, a.PreFilter_Alignpagebutton, column));
    layout->addWidget(MakeRunButton(ws, a.AlignButton, column));
    layout->addWidget(new LimitPanel(ws, column));
    AddWidgets(layout, column,
               {&set.ShowFramelist, &a.ShowFFTBox, &set.ShowGraphbox, &set.Trackobject, &set.predicttrack,
                &set.Misalignwarning, &set.Ignoredefault, &a.Manualalignbox, &a.GravityCentre,
                &ws.ui.source.Colourstack, &ws.ui.source.Avidebay, &set.interlaced});
    layout->addWidget(titled(set.debayergroup, column));
    layout->addWidget(optionsGroups(ws, column));
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(column);
    // The column follows the width of the area instead of keeping its own size hint. With a fixed
    // 250 pixels and no horizontal bar, a new row has to fit that width less the vertical scroll
    // bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(250);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The view column: the frame caption and sign, the slider, the preview.
QWidget* previewColumn(Workspace& ws) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QHBoxLayout;
    caption->addWidget(frameSign(ws, w));
    // The caption takes the spare width, which keeps the sign at the left and the last control at
    // the right.
    caption->addWidget(MakeWidget(ws.ui.source.Frames, w), 1);
    caption->addWidget(MakeWidget(ws.ui.commands.Sliderset, w));
    layout->addLayout(caption);
    layout->addWidget(frameSlider(ws, w));
    QScrollArea* area = MakePageView(ws, &ws.ui.settings.Scrollbox_preview, nullptr, 1, w);
    // The view needs no parent here, as the scroll area becomes its owner.
    area->setWidget(new ImageView(ws, ws.Loaded_Image));
    // The preview gets all the spare height; the caption row and the slider keep theirs.
    layout->addWidget(area, 1);
    return w;
}

PanelDock* frameListDock(Workspace& ws, QWidget* page) {
    auto& src = ws.ui.source;
    auto* dock = new PanelDock(ws, src.Framelist_Panel, Qt::RightDockWidgetArea, QRect(-270, 90, 250, 560), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    // The list alone has a stretch, so it grows with the panel while the two rows of buttons below
    // keep their height.
    layout->addWidget(new FrameChecklist(ws, src.Selected_FramesChecklist, body), 1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(MakeRunButton(ws, src.Setallbutton, body));
    checks->addWidget(MakeRunButton(ws, src.Setnoneframelistbutton, body));
    layout->addLayout(checks);
    auto* lists = new QHBoxLayout;
    for (form::Control* c : {&src.SaveFramelistbutton, &src.Loadframelistbutton, &src.SortFramelistbutton})
        lists->addWidget(MakeRunButton(ws, *c, body));
    layout->addLayout(lists);
    dock->setWidget(body);
    return dock;
}

PanelDock* spectrumDock(Workspace& ws, QWidget* page) {
    auto& a = ws.ui.align;
    auto* dock =
        new PanelDock(ws, ws.ui.pages.FFTSPectrum_Panel, Qt::RightDockWidgetArea, QRect(-560, 90, 280, 380), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    auto* spectrum = new ImageView(ws, a.FFT_Image, body);
    spectrum->SetStretched(QSize(256, 256));
    // With an alignment given, the view keeps its own width in the middle of a wider panel instead
    // of being widened with it.
    layout->addWidget(spectrum, 0, Qt::AlignHCenter);
    auto* filter = new QHBoxLayout;
    AddWidgets(filter, body, {&a.FFTFilterspin, &a.ManualFFT});
    filter->addWidget(MakeRunButton(ws, a.RecalcFFTbutton, body));
    layout->addLayout(filter);
    auto* bias = new QHBoxLayout;
    AddWidgets(bias, body, {&a.Blurbox, &a.Bias, &a.Contour});
    layout->addLayout(bias);
    layout->addStretch(1);
    dock->setWidget(body);
    return dock;
}

PanelDock* graphDock(Workspace& ws, QWidget* page) {
    auto* dock = new PanelDock(ws, ws.ui.pages.Registergraph_Panel, Qt::BottomDockWidgetArea,
                               QRect(260, -330, 640, 310), page);
    auto* chart = new ChartView(ws.ui.align.AlignPage_chart, dock);
    // The spectrum and the quality (0 .. 1) keep a scale of their own beside the difference.
    chart->SetSeriesOnRight("Power_spectrumseries");
    chart->SetPointer(ws.ui.source.Showgraphpointer);
    // Keeps the panel from being squeezed until the chart can't be read.
    chart->setMinimumSize(360, 220);
    dock->setWidget(chart);
    return dock;
}

// The pre-filters with their parameters, and the 3 x 3 kernel with its presets.
PanelDock* filterDock(Workspace& ws, QWidget* page) {
    auto& c = ws.ui.filter;
    auto* dock = new PanelDock(ws, ws.ui.pages.Filter_Panel, Qt::LeftDockWidgetArea, QRect(2, -270, 128, 250), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    AddWidgets(layout, body, {&c.PreBlur});
    // With no caption and an empty text the label is blank, but it still takes the stretch, so the
    // spin box lines up with the labelled ones below.
    layout->addWidget(labelled(c.BlurSpin, "", body));
    AddWidgets(layout, body, {&c.PreGradient});
    layout->addWidget(labelled(c.Gradientmeth, "", body));
    layout->addWidget(labelled(c.GradientSpin, "", body));
    AddWidgets(layout, body, {&c.Pregamma});
    layout->addWidget(labelled(c.Previewgamma, "Gamma", body));
    AddWidgets(layout, body, {&c.PreStretch});
    layout->addWidget(labelled(c.StretchLo, "Low", body));
    layout->addWidget(labelled(c.Stretchhi, "High", body));
    AddWidgets(layout, body, {&c.negative, &ws.ui.settings.Filtertype});
    // The order is row by row, and the loop depends on it: row 1 takes cells 3, 4 and 5, which are
    // prefilter21, prefilter22 and prefilter23. Moving an entry would show a coefficient in the
    // wrong place of the kernel.
    form::SpinEdit* cells[] = {&c.Prefilter11, &c.Prefilter12, &c.prefilter13, &c.prefilter21, &c.prefilter22,
                               &c.prefilter23, &c.prefilter31, &c.prefilter32, &c.prefilter33};
    for (int row = 0; row < 3; ++row) {
        auto* line = new QHBoxLayout;
        AddWidgets(line, body, {cells[3 * row], cells[3 * row + 1], cells[3 * row + 2]});
        layout->addLayout(line);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeRunButton(ws, c.SpTBXItem16, body));
    buttons->addWidget(MakeRunButton(ws, c.SpTBXItem6, body));
    layout->addLayout(buttons);
    layout->addStretch(1);
    dock->setWidget(body);
    return dock;
}

PanelDock* zoomDock(Workspace& ws, QWidget* page) {
    auto* dock =
        new PanelDock(ws, ws.ui.pages.Aligned_Panel, Qt::RightDockWidgetArea, QRect(-300, -330, 280, 300), page);
    auto* zoom = new ImageView(ws, ws.ui.align.Zoom_Image, dock);
    // The view is the panel's widget itself, with no layout around it, as with the chart.
    zoom->SetStretched(QSize(255, 255));
    dock->setWidget(zoom);
    return dock;
}

}  // namespace

// The workspace has to outlive the page, because the key filter, the menu actions and the follow
// functions keep references to it or to its controls.
QWidget* BuildAlignPage(Workspace& ws, QWidget* parent) {
    QWidget* page = MakeViewPage(controlColumn(ws), previewColumn(ws), parent);
    page->setObjectName(q(ws.ui.pages.TabSheet1.Name));
    frameListDock(ws, page);
    spectrumDock(ws, page);
    graphDock(ws, page);
    zoomDock(ws, page);
    filterDock(ws, page);
    BuildPointsDock(ws, page);
    new OpenDialogSource(ws, ws.ui.source.Addbitmapdialog, page);
    return page;
}

}  // namespace orbelune::qt
