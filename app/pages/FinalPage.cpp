/*
 * Builds a page with a fixed-width column of control groups on the left, a scrollable picture on
 * the right and two dock panels, one for colour curves and one for resizing. Most widgets are tied
 * to form objects in ws.ui, and what the user does goes to handlers that receive the whole
 * workspace. BuildFinalPage makes the groups first, then the view, joins them in MakeViewPage and
 * creates the docks last, because they take the finished page as an argument. The widgets and
 * lambdas keep references into ws, so the workspace must outlive the page.
 */
#include <QDial>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HSLCurveEditor.h"
#include "app/HandlerGuard.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "app/pages/Pages.h"
#include "processing/FinalHandlers.h"
#include "processing/HSLCurves.h"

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
        // The range goes in before the value because QDial clamps a value to its current range:
        // with the default 0 to 99, a position of 450 would be cut to 99.
        x->setRange(t.Min(), t.Max());
        x->setValue(t.Position());
    });
    QObject::connect(d, &QDial::valueChanged, d, [&ws, &t](int v) { RunGuarded(ws, [&t, v] { t.SetPosition(v); }); });
    // A drag stores each new position through valueChanged above, while this runs once, when the
    // dial is let go, so the handler finds the last position already in t.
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
        // The three sliders share one handler, which is not told which of them was released; it
        // has only ws to learn the positions from.
        layout->addWidget(MakeReleaseSlider(ws, *slider, [&ws] { HueSliderChanged(ws); }, g));
    }
    layout->addWidget(MakeWidget(f.AdvancedHLS, g));
    return g;
}

QGroupBox* cropGroup(Workspace& ws, QWidget* parent) {
    auto& r = ws.ui.resize;
    auto* g = new QGroupBox("Crop and resize", parent);
    auto* layout = new QVBoxLayout(g);
    layout->addWidget(MakeWidget(r.Cropping, g));
    auto* spins = new QGridLayout;
    const std::pair<const char*, form::SpinEdit*> cells[] = {
        {"X from", &r.FinalCropXlo}, {"to", &r.FinalCropXhi}, {"Y from", &r.FinalCropYlo}, {"to", &r.FinalCropYhi}};
    // Two label and spin pairs go on each row: i = 3 gives row 1, with the label in column 2 and
    // its spin in column 3.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(cells[i].first, g);
        form::SpinEdit* spin = cells[i].second;
        // The label hides and shows with its spin. The pointer is captured by value because cells
        // is a local array, gone by the time a later change runs this.
        FollowControl(*spin, label, [spin](QLabel* l) { l->setVisible(spin->Visible()); });
        spins->addWidget(label, i / 2, (i % 2) * 2);
        spins->addWidget(MakeWidget(*spin, g), i / 2, (i % 2) * 2 + 1);
    }
    layout->addLayout(spins);
    layout->addWidget(MakeRunButton(ws, r.Shrink, g));
    return g;
}

// The hue spectrum with the hue indicator: a marker at the hue under the pointer.
class HueSpectrumView : public ImageWidget {
public:
    HueSpectrumView(Workspace& ws, QWidget* parent) : ImageWidget(ws.ui.final.Hueview, parent), ws_(ws) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        // The spectrum is painted first, so that the marker lies on top of it and the base class
        // has finished its own painting before a second painter opens on this widget.
        ImageWidget::paintEvent(e);
        const auto& h = ws_.wavelet.huepoint;
        if (!h.Visible) return;
        // Left includes a margin, which is taken off to get the column within this widget. The
        // marker is a black line with a white one on either side, to show on any hue: x = 50
        // paints columns 49 to 51 white, then column 50 black.
        const int x = h.Left - WaveletState::HuePointMargin;
        QPainter p(this);
        p.fillRect(QRect(x - 1, 0, 3, height()), Qt::white);
        p.fillRect(QRect(x, 0, 1, height()), Qt::black);
    }

private:
    Workspace& ws_;
};

PanelDock* hslDock(Workspace& ws, QWidget* page) {
    auto& f = ws.ui.final;
    ws.ui.pages.HLS_Panel.SetCaption(f.AdvancedHLS.Caption());
    auto* dock = new PanelDock(ws, ws.ui.pages.HLS_Panel, Qt::RightDockWidgetArea, QRect(-400, 90, 380, 560), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(MakeWidget(f.HueHistoImage, body));
    layout->addWidget(new HueSpectrumView(ws, body));
    const char* titles[] = {"Hue", "Saturation", "Lightness"};
    // The loop value serves both as the index into titles and as the curve number given to the
    // editor, so the enum has to start at 0 and keep the order of the titles.
    for (int q = hslHue; q <= hslLightness; ++q) {
        layout->addWidget(new QLabel(titles[q], body));
        layout->addWidget(new HSLCurveEditor(ws, q, body));
    }
    layout->addWidget(MakeRunButton(ws, f.resethslbutton, body));
    layout->addStretch(1);
    dock->setWidget(body);
    return dock;
}

// Dragging the picture scrolls it by the distance from where the press began.
class DragScroll : public QObject {
public:
    DragScroll(Workspace& ws, QScrollArea* area) : QObject(area), ws_(ws), area_(area) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Events other than mouse events, such as paint and resize, must pass through untouched,
        // or the picture would stop drawing.
        auto* m = dynamic_cast<QMouseEvent*>(e);
        if (!m) return QObject::eventFilter(watched, e);
        const QPoint at = m->position().toPoint();
        auto& b = ws_.alignRun;   // the drag state the views share
        if (e->type() == QEvent::MouseButtonPress) {
            b.MouseDragging = true;
            b.MouseDownPoint = {at.x(), at.y()};
            return true;
        }
        // Moves without the left button held are left to the picture. A handled event returns
        // true, which keeps it from reaching the picture's own mouse handling.
        if (e->type() == QEvent::MouseMove && b.MouseDragging && (m->buttons() & Qt::LeftButton)) {
            area_->viewport()->setCursor(Qt::ClosedHandCursor);
            // The position is relative to the picture, which moves along with the scroll, so the
            // press point stays valid for the whole drag. Pressed at 100 and moved to 90, the bar
            // goes up by 10, the picture shifts left by 10 and the pointer is over 100 again. At
            // the end of its range the bar clamps the value.
            area_->horizontalScrollBar()->setValue(area_->horizontalScrollBar()->value() + b.MouseDownPoint.X - at.x());
            area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() + b.MouseDownPoint.Y - at.y());
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            b.MouseDragging = false;
            area_->viewport()->unsetCursor();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    Workspace& ws_;
    QScrollArea* area_;
};

PanelDock* resizeDock(Workspace& ws, QWidget* page) {
    auto& r = ws.ui.resize;
    auto* dock =
        new PanelDock(ws, ws.ui.settings.ResizeImage_Panel, Qt::RightDockWidgetArea, QRect(-660, 90, 640, 520), page);
    auto* body = new QWidget(dock);
    auto* layout = new QHBoxLayout(body);
    auto* column = new QVBoxLayout;
    // The list type is spelled out because the controls are of different classes, and a plain
    // braced list needs all its elements to have one type.
    for (form::Component* c : std::initializer_list<form::Component*>{
             &r.ResizeImage_group, &r.ResizeFilters, &r.ResizeFlipx, &r.ResizeFlipy, &r.ImageSizeX, &r.ImageSizey,
             &r.Imagesize})
        column->addWidget(MakeWidget(*c, body));
    for (form::Control* c : {&r.SpTBXButton24, &r.Shrinktooriginal, &r.Saveshrink})
        column->addWidget(MakeRunButton(ws, *c, body));
    column->addStretch(1);
    layout->addLayout(column);
    auto* area = new QScrollArea(body);
    auto* picture = MakeWidget(r.ResizeImage, area);
    area->setWidget(picture);
    // The filter sits on the picture and not on the scroll area, since the drag distances are
    // worked out in the picture's coordinates. The area owns the filter object.
    picture->installEventFilter(new DragScroll(ws, area));
    layout->addWidget(area, 1);
    dock->setWidget(body);
    return dock;
}

}  // namespace

QWidget* BuildFinalPage(Workspace& ws, QWidget* parent) {
    // The column starts without a parent; MakeViewPage gives it to the page later.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(rotationGroup(ws, column));
    layout->addWidget(colourGroup(ws, column));
    layout->addWidget(cropGroup(ws, column));
    auto& f = ws.ui.final;
    layout->addWidget(MakeWidget(f.FinalViewFull, column));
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
    image->setMouseTracking(true);   // the pointer's hue and position without a button held
    view->setWidget(image);
    // The crop is drawn while "Use Cropping" is ticked.
    QPointer<ImageView> shown(image);
    ws.ui.resize.Cropping.Changed.connect([shown] {
        if (shown) shown->update();
    });
    QWidget* page = MakeViewPage(column, view, parent);
    page->setObjectName(QString::fromStdString(ws.ui.pages.TabSheet5.Name));
    hslDock(ws, page);
    resizeDock(ws, page);
    return page;
}

}  // namespace orbelune::qt
