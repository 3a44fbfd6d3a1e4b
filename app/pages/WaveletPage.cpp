/*
 * Builds the page for processing an image: a fixed-width control column, a scrolled view of the
 * processed image and a second fixed column with the render panels, plus docks for the mask and
 * the image information. The widgets are bound to controls held in the workspace, so the page
 * keeps no settings of its own. Slider, key and layer button events go to handlers that take the
 * workspace, and the image view reads the same workspace when it paints its overlays. The group
 * boxes for denoising and for the filter are built once, and their visibility follows panel
 * controls.
 */
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "app/ImageView.h"
#include "app/MaskPanel.h"
#include "app/PanelDock.h"
#include "app/pages/Pages.h"
#include "processing/Denoise.h"
#include "processing/Recombine.h"
#include "processing/WaveletHandlers.h"
#include "registration/AlignRun.h"
#include "sources/FrameBrowser.h"

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The processed view with the processing area's brackets and the layer preview's legend.
class ProcessImageView : public ImageView {
public:
    explicit ProcessImageView(Workspace& ws) : ImageView(ws, ws.Process_Image), ws_(ws) {}

protected:
    // The base class paints first so that the overlays lie on top of the image. The painter is
    // opened only after that call returns, because Qt allows one active painter on a widget at a
    // time.
    void paintEvent(QPaintEvent* e) override {
        ImageView::paintEvent(e);
        QPainter p(this);
        // The tile is in image pixels and the painter works in widget pixels, so tile coordinates
        // are multiplied by this scale: X1 = 100 at scale 2 is drawn at 200.
        const double s = DisplayScale();
        const PixelRect t = ClippedTile(ws_);
        // The brackets need the option checked and a tile that is not empty, and they stay away
        // while DoAllRunning is set.
        if (ws_.ui.settings.Showprocessingarea.Checked() && !ws_.wavelet.DoAllRunning && !t.empty()) {
            p.setPen(QPen(Qt::yellow, 1));
            const QRectF r(t.X1 * s, t.Y1 * s, t.width() * s, t.height() * s);
            // An arm is a quarter of the drawn width but at most 20 pixels: a width of 60 gives
            // 15, a width of 200 gives 20. The horizontal arms of two corners therefore leave a
            // gap between them.
            const double arm = std::min(20.0, r.width() / 4);
            for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                // Each corner's arms point into the rectangle: right and down from the top left,
                // left and up from the bottom right. The exact comparison of doubles works because
                // the corners return the very values that left() and top() return.
                const double dx = c.x() == r.left() ? arm : -arm, dy = c.y() == r.top() ? arm : -arm;
                p.drawLine(c, c + QPointF(dx, 0));
                p.drawLine(c, c + QPointF(0, dy));
            }
        }
        // The legend does not depend on the bracket option, only on a previewed layer and a tile.
        // drawText takes the baseline, so the font's ascent is added to put the text below the
        // tile's top edge instead of above it.
        if (ws_.wavelet.PreviewLayer > 0 && !t.empty()) {
            p.setPen(QColor(255, 255, 0));
            p.drawText(QPointF((t.X1 + 5) * s, t.Y1 * s + p.fontMetrics().ascent()),
                       "Red=decreasing , Green=increasing (*when layer is enhanced*)");
        }
    }

private:
    Workspace& ws_;
};

// The deringing trackbars step by one on the arrow keys, as well as the slider's own step.
class DeringKeys : public QObject {
public:
    DeringKeys(Workspace& ws, bool bright, QObject* parent) : QObject(parent), ws_(ws), bright_(bright) {}

protected:
    // The key is passed on after the handler has run, so the slider still moves by its own step.
    // Returning true here would swallow the key.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // The handler expects Windows virtual-key codes, 37 for left and 39 for right, so the
            // Qt keys are translated. A held key repeats its press event and so calls the handler
            // again.
            if (key == Qt::Key_Left || key == Qt::Key_Right)
                RunGuarded(ws_, [this, key] { WaveletthreshKeyDown(ws_, bright_, key == Qt::Key_Left ? 37 : 39); });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    Workspace& ws_;
    // Picks the track bar the keys act on: false for Waveletthresh, true for WaveletthreshBright.
    bool bright_;
};

// Right press (no key held) resets a track bar; release renders.
QSlider* slider(Workspace& ws, form::TrackBar& t, SliderPress press, std::function<void()> release, QWidget* parent) {
    return MakeReleaseSlider(ws, t, std::move(release), parent, std::move(press));
}

// One layer: its switch, its slider, its button that shows the layer while held.
void layerRow(Workspace& ws, int n, QGridLayout* grid, QWidget* parent) {
    grid->addWidget(MakeWidget(ShowLayerSwitch(ws, n), parent), n, 0);
    // n is captured by value because the handler runs long after this function has returned. The
    // release handler takes no layer number and is the same for each of the rows.
    grid->addWidget(slider(ws, LayerSlider(ws, n),
                           [&ws, n](int button, unsigned shift) { LayerSliderMouseDown(ws, n, button, shift); },
                           [&ws] { Layer1SliderMouseUp(ws); }, parent),
                    n, 1);
    // The button's lambdas refer to this control and to the workspace, so both must outlive the
    // button.
    form::Control& c = LayerButton(ws, n);
    auto* b = new QPushButton(parent);
    BindCommon(b, c);
    FollowControl(c, b, [&c](QPushButton* x) { x->setText(q(c.Caption())); });
    b->setFixedWidth(48);
    // Showing a layer needs press and release as separate events. Qt also emits released when the
    // pointer is dragged off a held button, so the layer view ends there too, and pressed again
    // when it comes back.
    QObject::connect(b, &QPushButton::pressed, b, [&ws, n] { RunGuarded(ws, [&ws, n] { LayerButtonMouseDown(ws, n); }); });
    QObject::connect(b, &QPushButton::released, b, [&ws] { RunGuarded(ws, [&ws] { LayerButtonMouseUp(ws); }); });
    grid->addWidget(b, n, 2);
}

QGroupBox* layersGroup(Workspace& ws, QWidget* parent) {
    auto* g = new QGroupBox("Layers", parent);
    auto* grid = new QGridLayout(g);
    // The layer number doubles as the grid row, so rows 1 to 6 are taken and the reset button goes
    // to row 7.
    for (int n = 1; n <= 6; ++n) layerRow(ws, n, grid, g);
    grid->addWidget(MakeRunButton(ws, ws.ui.render.ResetButton, g), 7, 0);
    return g;
}

QGroupBox* filterGroup(Workspace& ws, QWidget* parent) {
    auto& v = ws.ui.wavelet;
    auto* g = new QGroupBox("Wavelet filter", parent);
    auto* layout = new QVBoxLayout(g);
    auto* grid = new QGridLayout;
    // The table runs row by row: the first digit of a name is the column, the second the row.
    // Entry 7 is Filter21, placed at row 1, column 2. The centre, entry 12, lives with the
    // settings and not with the other wavelet controls.
    form::SpinEdit* spins[25] = {&v.Filter00, &v.Filter10, &v.Filter20, &v.Filter30, &v.Filter40,
                                 &v.Filter01, &v.Filter11, &v.Filter21, &v.Filter31, &v.Filter41,
                                 &v.Filter02, &v.Filter12, &ws.ui.settings.Filter22, &v.Filter32, &v.Filter42,
                                 &v.Filter03, &v.Filter13, &v.Filter23, &v.Filter33, &v.Filter43,
                                 &v.Filter04, &v.Filter14, &v.Filter24, &v.Filter34, &v.Filter44};
    for (int i = 0; i < 25; ++i) {
        QWidget* w = MakeWidget(*spins[i], g);
        // An explicit minimum replaces the spin box's own, which grows with its value range. Five
        // columns of 44 need 220 pixels plus spacing, which has to fit the column width of 300.
        w->setMinimumWidth(44);
        grid->addWidget(w, i / 5, i % 5);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeRunButton(ws, v.Setwaveletbutton, g));
    buttons->addWidget(MakeRunButton(ws, v.ResetWaveletbutton, g));
    buttons->addWidget(MakeWidget(v.CentreWavelet, g), 1);
    layout->addLayout(buttons);
    AddWidgets(layout, g, {&ws.ui.settings.Waveletcentrelabel, &v.Gauss, &v.Gaussstart, &v.Gaussstep});
    auto* gauss = new QHBoxLayout;
    gauss->addWidget(MakeRunButton(ws, v.Setfilterlayers, g));
    gauss->addWidget(MakeRunButton(ws, v.Gaussian, g));
    layout->addLayout(gauss);
    AddWidgets(layout, g, {&v.CentreGaussian});
    // The box is shown or hidden by the state of the panel control, so code that wants it visible
    // must change that control and not the widget.
    FollowControl(ws.ui.pages.WaveletFilter_Panel, g, [&ws](QGroupBox* x) { x->setVisible(ws.ui.pages.WaveletFilter_Panel.Visible()); });
    return g;
}

QGroupBox* denoiseGroup(Workspace& ws, QWidget* parent) {
    auto& v = ws.ui.wavelet;
    auto* g = new QGroupBox("Layer 1 Denoise", parent);
    auto* layout = new QVBoxLayout(g);
    AddWidgets(layout, g, {&v.Denoisethreshold, &v.Softthresh});
    layout->addWidget(slider(ws, v.NoiseTrackbar,
                             [&ws](int button, unsigned shift) { NoiseTrackbarMouseDown(ws, button, shift); },
                             [&ws] { NoiseTrackbarMouseUp(ws); }, g));
    AddWidgets(layout, g, {&v.DeringingThreshold, &v.Dark_side});
    // Dark comes first, so its slider lands under the Dark_side label; the Bright_side label is
    // added after it and so stands above the second slider.
    for (bool bright : {false, true}) {
        form::TrackBar& t = bright ? v.WaveletthreshBright : v.Waveletthresh;
        QSlider* s = slider(ws, t,
                            [&ws, bright](int button, unsigned shift) { WaveletthreshMouseDown(ws, bright, button, shift); },
                            [&ws, bright] { WaveletthreshRelease(ws, bright); }, g);
        // The slider is the filter's parent, so the filter is deleted along with it.
        s->installEventFilter(new DeringKeys(ws, bright, s));
        layout->addWidget(s);
        if (!bright) AddWidgets(layout, g, {&v.Bright_side});
    }
    layout->addWidget(MakeRunButton(ws, ws.ui.render.SpTBXItem4, g));
    FollowControl(ws.ui.pages.Layer1Filterpanel, g, [&ws](QGroupBox* x) { x->setVisible(ws.ui.pages.Layer1Filterpanel.Visible()); });
    return g;
}

// The image information: the parts of the result name and the name itself.
PanelDock* imageInfoDock(Workspace& ws, QWidget* page) {
    auto& info = ws.ui.info;
    form::Control& panel = ws.ui.settings.ImageInfo_Panel;
    // The caption is copied from the menu item before the dock is made, so the panel already
    // carries it when PanelDock receives it.
    panel.SetCaption(info.ImageInfoMenu.Caption());
    auto* dock = new PanelDock(ws, panel, Qt::RightDockWidgetArea, QRect(-360, 90, 340, 300), page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    AddWidgets(layout, body, {&info.ShowWaveletscheme, &info.Showstacksize, &info.Showwaveletvalues,
                              &info.Showcontrastbrightness, &info.Showgamma, &info.ShowMaskInfo, &info.Memo3});
    layout->addStretch(1);
    dock->setWidget(body);
    return dock;
}

QWidget* controlColumn(Workspace& ws) {
    auto& set = ws.ui.settings;
    auto& v = ws.ui.wavelet;
    auto* column = new QWidget;
    column->setObjectName("WaveletPageColumn");
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* run = new QHBoxLayout;
    run->addWidget(MakeRunButton(ws, set.ProcessButton, column));
    run->addWidget(MakeRunButton(ws, v.DoAll, column));
    layout->addLayout(run);
    auto* save = new QHBoxLayout;
    save->addWidget(MakeRunButton(ws, v.SaveBMP2Button, column));
    AddWidgets(save, column, {&ws.ui.info.StampImage});
    layout->addLayout(save);
    layout->addWidget(MakeRunButton(ws, ws.ui.info.ImageInfoMenu, column));
    AddWidgets(layout, column, {&set.Autoprocessbox, &set.Processarea, &set.Showprocessingarea, &v.ConvolveMethod,
                                &v.Waveletscheme, &set.LevelStep, &set.Multiplicant, &v.Gausslayer1, &v.Gausslayer2,
                                &v.Gausslayer3, &v.Gausslayer4, &v.Gausslayer5, &v.Gausslayer6});
    layout->addWidget(MakeToggleItem(ws, ws.ui.stack.Showalignpoints, column));
    layout->addWidget(layersGroup(ws, column));
    auto* panels = new QHBoxLayout;
    panels->addWidget(MakeToggleItem(ws, v.Denoiselayer1, column));
    panels->addWidget(MakeToggleItem(ws, v.Waveletfilterspeedbutton, column));
    panels->addWidget(MakeToggleItem(ws, v.CreateMask, column));
    layout->addLayout(panels);
    // Both groups are always in the layout, and each follows its own panel control. The stretch
    // below takes up the room left when they are hidden.
    layout->addWidget(denoiseGroup(ws, column));
    layout->addWidget(filterGroup(ws, column));
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    // The column was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(300);
    // There is no sideways scrolling, so a control whose minimum width does not fit the fixed 300
    // pixels would be cut off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

}  // namespace

QWidget* BuildWaveletPage(Workspace& ws, QWidget* parent) {
    QScrollArea* area = MakePageView(ws, &ws.ui.settings.Scrollbox_Wavelet, nullptr, 4, nullptr);
    area->setWidget(new ProcessImageView(ws));
    QWidget* page = MakeViewPage(controlColumn(ws), area, parent);
    // The render panels in a column of their own on the right.
    auto* render = new QScrollArea(page);
    auto* panels = BuildRenderPanels(ws, render);
    panels->setObjectName("WaveletRenderColumn");
    render->setWidget(panels);
    render->setWidgetResizable(true);
    render->setFrameShape(QFrame::NoFrame);
    render->setFixedWidth(350);
    render->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cast is unchecked: MakeViewPage must return a page whose layout is a QHBoxLayout. Being
    // added last, the render column comes after the controls and the image.
    static_cast<QHBoxLayout*>(page->layout())->addWidget(render);
    BuildMaskDock(ws, page);
    imageInfoDock(ws, page);
    page->setObjectName(QString::fromStdString(ws.ui.pages.TabSheet4.Name));
    return page;
}

}  // namespace orbelune::qt
