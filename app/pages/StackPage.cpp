#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QAbstractSpinBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Binding.h"
#include "app/ChartView.h"
#include "app/ControlWidgets.h"
#include "app/HandlerGuard.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "app/StackOptionsPanel.h"
#include "app/pages/Pages.h"
#include "registration/StackSliders.h"
#include "sources/FrameBrowser.h"

namespace orbelune::qt {

namespace {

QColor colourOf(const form::Control* c, QColor fallback) {
    return c && c->BrushColor ? QColor::fromRgb(c->BrushColor) : fallback;
}

// Stack_Image with the overlays the stack sliders keep: a circle at every alignment point
// of the frame shown, the box of the point whose graph is shown and, over a point that is
// switched off, a red cross.
class StackImageView : public ImageView {
public:
    StackImageView(Workspace& ws, QWidget* parent = nullptr) : ImageView(ws, ws.Stack_Image, parent), ws_(ws) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        ImageView::paintEvent(e);
        const StackSelection& s = ws_.selection;
        QPainter p(this);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::yellow, 1));
        for (const OverlayCircle& c : s.StackImageCircles)
            if (c.Visible) p.drawEllipse(QRectF(c.X - c.Radius, c.Y - c.Radius, 2.0 * c.Radius, 2.0 * c.Radius));
        const auto rect = [](const OverlayRect& r) { return QRectF(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); };
        if (s.PointBox.Visible) p.drawRect(rect(s.PointBox));
        if (s.PointCross.Visible) {
            const QRectF r = rect(s.PointCross);
            p.setPen(QPen(Qt::red, 1));
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        }
    }

private:
    Workspace& ws_;
};

// A stack graph with its cut-off indicators as the sliders place them: a vertical bar at
// the quality cut-off (Left across the chart's Width) with the frames beyond it hatched,
// and a horizontal bar at the difference cut-off (Top down the chart's Height).
class StackChartView : public ChartView {
public:
    struct Indicators {
        const char* data;         // the series whose points the indicators refer to
        form::Control* vertical;
        form::Control* hatched;   // nullptr: none
        form::Control* horizontal;
    };

    StackChartView(form::Chart& chart, Indicators indicators, QWidget* parent)
        : ChartView(chart, parent), chart_(chart), data_(indicators.data), vertical_(indicators.vertical),
          hatched_(indicators.hatched), horizontal_(indicators.horizontal) {
        QPointer<StackChartView> self(this);
        for (form::Control* c : {vertical_, hatched_, horizontal_})
            if (c)
                c->Changed.connect([self] {
                    if (self) self->scene()->update();
                });
        // The captions above the chart name the series and their colours.
        this->chart()->legend()->setVisible(false);
    }

    // Where the bars are drawn in view pixels; -1 when not shown.
    double VerticalX() const {
        if (!shown(vertical_)) return -1;
        const QRectF plot = plotArea();
        const double f = std::clamp((vertical_->Left() - chart_.Left()) / double(std::max(chart_.Width(), 1)), 0.0, 1.0);
        return plot.left() + f * plot.width();
    }
    double HorizontalY() const {
        if (!shown(horizontal_)) return -1;
        const QRectF plot = plotArea();
        const double f = std::clamp((horizontal_->Top() - chart_.Top()) / double(std::max(chart_.Height(), 1)), 0.0, 1.0);
        return plot.top() + f * plot.height();
    }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        ChartView::drawForeground(painter, rect);
        const QRectF plot = plotArea();
        painter->save();
        if (const double x = VerticalX(); x >= 0) {
            if (shown(hatched_))
                painter->fillRect(QRectF(x, plot.top(), plot.right() - x, plot.height()),
                                  QBrush(QColor(90, 90, 90, 110), Qt::BDiagPattern));
            painter->setPen(QPen(colourOf(vertical_, QColor(0, 255, 0)), 3));
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        if (const double y = HorizontalY(); y >= 0) {
            painter->setPen(QPen(colourOf(horizontal_, QColor(0, 255, 0)), 3));
            painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        painter->restore();
    }

private:
    QRectF plotArea() const { return const_cast<StackChartView*>(this)->chart()->plotArea(); }
    // Before the graph has points the bars mean nothing.
    bool shown(const form::Control* c) const {
        if (!c || !c->Visible()) return false;
        for (const auto& s : chart_.SeriesList)
            if (s.name == data_) return !s.points.empty();
        return false;
    }

    form::Chart& chart_;
    std::string data_;
    form::Control *vertical_, *hatched_, *horizontal_;
};

// Space on the per-point quality slider shows the frame at its position.
class QualSliderKeys : public QObject {
public:
    QualSliderKeys(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Space)
            return QObject::eventFilter(watched, e);
        RunGuarded(ws_, [this] { Multi_QualSliderKeyDown(ws_, VK_SPACE); });
        return true;
    }

private:
    Workspace& ws_;
};

QWidget* controlColumn(Workspace& ws) {
    auto* column = new QWidget;
    column->setObjectName("StackPageColumn");
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 4, 4, 4);
    auto& st = ws.ui.stack;
    QPushButton* stack = MakeRunButton(ws, st.Stack_Button, column);
    stack->setMinimumHeight(32);
    layout->addWidget(stack);
    auto* save = new QHBoxLayout;
    save->addWidget(MakeRunButton(ws, st.SaveButton, column));
    AddWidgets(save, column, {&ws.ui.info.ActiveImageinfo});
    layout->addLayout(save);
    auto* folder = new QHBoxLayout;
    AddWidgets(folder, column, {&ws.ui.info.Savesubcontrol, &ws.ui.info.Subdirname});
    layout->addLayout(folder);

    auto* size = new QHBoxLayout;
    QSlider* slider = MakeRunSlider(ws, st.StackSlider, Qt::Horizontal, column);
    QObject::connect(slider, &QSlider::sliderReleased, slider, [&ws] { RunGuarded(ws, [&ws] { StackSliderMouseUp(ws); }); });
    size->addWidget(slider, 1);
    AddWidgets(size, column, {&st.LimitStack});
    layout->addLayout(size);
    AddWidgets(layout, column, {&st.Showstackgraph});
    layout->addWidget(new StackOptionsPanel(ws, column));
    layout->addStretch(1);
    // Spin boxes of unbounded controls would size themselves to their whole range.
    for (QAbstractSpinBox* spin : column->findChildren<QAbstractSpinBox*>()) spin->setMinimumWidth(44);

    auto* scroll = new QScrollArea;
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(270);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The per-point graph: the point shown, its quality slider (space shows the frame), its
// difference slider and the stack size it gives.
QWidget* pointGraphs(Workspace& ws, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("PointStackGraphs");
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto& st = ws.ui.stack;
    AddWidgets(layout, w, {&st.RxLabel2});
    auto* row = new QHBoxLayout;
    // Series7 is the handler's scratch copy of the differences.
    st.chart10.SeriesNamed("Series7").visible = false;
    auto* chart =
        new StackChartView(st.chart10, {"FastLineSeries3", &st.StackAPquality, nullptr, &st.StackAPDifference}, w);
    chart->SetSeriesOnRight("FastLineSeries4");
    chart->setMinimumSize(360, 220);
    row->addWidget(chart, 1);
    row->addWidget(MakeRunSlider(ws, st.New_Multi_Difslider, Qt::Vertical, w));
    layout->addLayout(row, 1);
    QSlider* quality = MakeRunSlider(ws, st.Multi_QualSlider, Qt::Horizontal, w);
    quality->installEventFilter(new QualSliderKeys(ws, quality));
    quality->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(quality);
    auto* foot = new QHBoxLayout;
    foot->addWidget(MakeWidget(st.Multi_Alignpt_graph, w));
    for (form::Control* label : {&st.Stackframelabel, &st.DisabledApoint}) foot->addWidget(MakeWidget(*label, w), 1);
    layout->addLayout(foot);
    return w;
}

PanelDock* graphsDock(Workspace& ws, QWidget* page) {
    auto& st = ws.ui.stack;
    auto* dock = new PanelDock(ws, ws.ui.pages.Stackgraphs_Panel, Qt::RightDockWidgetArea, QRect(280, -450, 640, 430),
                               page);
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    AddWidgets(layout, body, {&st.RxLabel4, &st.RxLabel5});
    auto* row = new QHBoxLayout;
    auto* chart = new StackChartView(st.GlobalStack_chart,
                                     {"FastLineSeries1", &st.StackQuality, &st.Selectoff, &st.Stackdifference}, body);
    // The quality (0 .. 1) keeps a scale of its own beside the difference.
    chart->SetSeriesOnRight("FastLineSeries1");
    chart->setMinimumSize(360, 220);
    row->addWidget(chart, 1);
    row->addWidget(MakeRunSlider(ws, st.New_DifferenceCutSlider, Qt::Vertical, body));
    layout->addLayout(row, 1);
    auto* reset = new QHBoxLayout;
    reset->addStretch(1);
    reset->addWidget(MakeRunButton(ws, st.SpTBXItem5, body));
    layout->addLayout(reset);

    // The per-point half is there while the frames are stacked by alignment points.
    QWidget* points = pointGraphs(ws, body);
    layout->addWidget(points, 1);
    FollowControl(dock->Panel(), points, [&ws](QWidget* p) { p->setVisible(ws.reg.APCount >= 2); });
    dock->setWidget(body);
    return dock;
}

}  // namespace

QWidget* BuildStackPage(Workspace& ws, QWidget* parent) {
    QScrollArea* area = MakePageView(ws, &ws.ui.settings.ScrollBox_Stack, nullptr, 3, nullptr);
    area->setWidget(new StackImageView(ws));
    QWidget* page = MakeViewPage(controlColumn(ws), area, parent);
    auto& sheet = ws.ui.pages.TabSheet3;
    page->setObjectName(QString::fromStdString(sheet.Name));
    // A run disables the sheet, so "Stack" cannot be pressed again while it runs.
    FollowControl(sheet, page, [&sheet](QWidget* p) { p->setEnabled(sheet.Enabled()); });
    graphsDock(ws, page);
    return page;
}

}  // namespace orbelune::qt
