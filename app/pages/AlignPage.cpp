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
#include "app/pages/Pages.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }


// Space and Alt+R on the frame slider.
class SliderKeys : public QObject {
public:
    SliderKeys(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return QObject::eventFilter(watched, e);
        auto* k = static_cast<QKeyEvent*>(e);
        unsigned shift = 0;
        if (k->modifiers() & Qt::ShiftModifier) shift |= ssShift;
        if (k->modifiers() & Qt::AltModifier) shift |= ssAlt;
        if (k->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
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
    s->installEventFilter(new SliderKeys(ws, s));
    s->setFocusPolicy(Qt::StrongFocus);
    return s;
}

// The frame sign: a small square in the control's colour.
QFrame* frameSign(Workspace& ws, QWidget* parent) {
    auto& c = ws.ui.source.UseFramesign;
    auto* f = new QFrame(parent);
    f->setFixedSize(14, 14);
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    BindCommon(f, c);
    FollowControl(c, f, [&c](QFrame* x) {
        QPalette pal = x->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(c.BrushColor));
        x->setPalette(pal);
    });
    return f;
}

// "Select" with the recent files as its menu.
QToolButton* selectButton(Workspace& ws, QWidget* parent) {
    auto* b = new QToolButton(parent);
    BindRunButton(ws, b, ws.ui.source.SelectButton);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* menu = new QMenu(b);
    menu->setObjectName("MRUlistMenu");
    b->setMenu(menu);
    auto& mru = ws.ui.source.MRUlist;
    FollowControl(mru, menu, [&ws, &mru](QMenu* m) {
        m->clear();
        for (const std::string& file : mru.Lines()) {
            QAction* a = m->addAction(q(file));
            QObject::connect(a, &QAction::triggered, a,
                             [&ws, file] { RunGuarded(ws, [&ws, &file] { MRUlistClick(ws, file); }); });
        }
    });
    return b;
}

// A group box titled by the control's caption around the control.
QGroupBox* titled(form::Component& c, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(q(c.Name) + "Box");
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    AddWidgets(layout, box, {&c});
    FollowControl(c, box, [&c](QGroupBox* g) { g->setTitle(q(c.Caption())); });
    return box;
}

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
    layout->addWidget(MakeRunButton(ws, a.AlignButton, column));
    layout->addWidget(new LimitPanel(ws, column));
    AddWidgets(layout, column,
               {&set.ShowFramelist, &a.ShowFFTBox, &set.ShowGraphbox, &set.Trackobject, &set.predicttrack,
                &set.Misalignwarning, &set.Ignoredefault, &a.Manualalignbox, &a.GravityCentre,
                &ws.ui.source.Colourstack, &ws.ui.source.Avidebay, &set.interlaced});
    layout->addWidget(titled(set.debayergroup, column));
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(column);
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
    caption->addWidget(MakeWidget(ws.ui.source.Frames, w), 1);
    layout->addLayout(caption);
    layout->addWidget(frameSlider(ws, w));
    QScrollArea* area = MakePageView(ws, &ws.ui.settings.Scrollbox_preview, nullptr, 1, w);
    area->setWidget(new ImageView(ws, ws.Loaded_Image));
    layout->addWidget(area, 1);
    return w;
}

PanelDock* frameListDock(Workspace& ws, QWidget* page) {
    auto& src = ws.ui.source;
    auto* dock = new PanelDock(ws, src.Framelist_Panel, Qt::RightDockWidgetArea, QRect(-270, 90, 250, 560), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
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
    layout->addWidget(spectrum, 0, Qt::AlignHCenter);
    auto* filter = new QHBoxLayout;
    AddWidgets(filter, body, {&a.FFTFilterspin});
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
    chart->setMinimumSize(360, 220);
    dock->setWidget(chart);
    return dock;
}

PanelDock* zoomDock(Workspace& ws, QWidget* page) {
    auto* dock =
        new PanelDock(ws, ws.ui.pages.Aligned_Panel, Qt::RightDockWidgetArea, QRect(-300, -330, 280, 300), page);
    auto* zoom = new ImageView(ws, ws.ui.align.Zoom_Image, dock);
    zoom->SetStretched(QSize(255, 255));
    dock->setWidget(zoom);
    return dock;
}

}  // namespace

QWidget* BuildAlignPage(Workspace& ws, QWidget* parent) {
    QWidget* page = MakeViewPage(controlColumn(ws), previewColumn(ws), parent);
    page->setObjectName(q(ws.ui.pages.TabSheet1.Name));
    frameListDock(ws, page);
    spectrumDock(ws, page);
    graphDock(ws, page);
    zoomDock(ws, page);
    new OpenDialogSource(ws, ws.ui.source.Addbitmapdialog, page);
    return page;
}

}  // namespace orbelune::qt
