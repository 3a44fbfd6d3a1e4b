// The optimizer's displays in the window: the captions drawn over the patch display, the
// progress pointer over the optimizer chart and the movements plot in its panel.
#include <gtest/gtest.h>

#include <QPushButton>

#include "AlignPageFixture.h"
#include "app/Binding.h"
#include "app/ChartView.h"
#include "app/PanelDock.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

// Pixels of the widget's rendering inside r darker than mid-grey.
int darkPixels(QWidget* w, QRect r) {
    const QImage img = w->grab().toImage();
    int dark = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) dark += qGray(img.pixel(x, y)) < 128;
    return dark;
}

}  // namespace

TEST(OptimizerDisplayWindow, CaptionsPointerAndMovementsAreShown) {
    test::AlignWindow w;
    w.start();
    w.openThroughDialog(test::writePlanetSeries(w.work.path(), 6));
    w.alignAndLimit(5);
    w.ws.ui.settings.ShowMovementwindow.SetChecked(true);
    w.window.Pages()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    w.find<QPushButton>(w.ws.ui.stack.Optimizebutton)->click();
    QCoreApplication::processEvents();

    // The captions: black text over the white strip under the boxes, gone with the marks.
    auto& align = w.ws.ui.source.Align_Image;
    ASSERT_EQ(align.Texts.size(), 3u);
    auto* image = w.find<ImageWidget>(align);
    ASSERT_NE(image, nullptr);
    const QFontMetrics fm(image->font());
    const auto& reference = align.Texts[0];
    ASSERT_EQ(reference.text, " Reference ");
    const QRect strip(reference.x, reference.y, fm.horizontalAdvance(" Reference "), fm.height());
    EXPECT_GT(darkPixels(image, strip), 10);
    const auto marks = align.Texts;
    align.Texts.clear();
    align.PictureChanged();
    EXPECT_EQ(darkPixels(image, strip), 0);
    align.Texts = marks;
    align.PictureChanged();

    // The pointer: past the chart's end after the run, at the middle for half the width.
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Optimizer_Panel);
    ASSERT_NE(dock, nullptr);
    auto* chart = dock->findChild<ChartView*>(test::objectName(w.ws.ui.stack.Optimizer_chart));
    ASSERT_NE(chart, nullptr);
    auto& pointer = w.ws.ui.stack.Showgraph2pointer;
    const int width = w.ws.ui.stack.Optimizer_chart.Width();
    ASSERT_GT(width, 100);
    EXPECT_EQ(pointer.Left(), width + 5);
    const QRectF plot = chart->chart()->plotArea();
    EXPECT_DOUBLE_EQ(chart->PointerX(), plot.right());
    pointer.SetLeft(5 + width / 2);
    EXPECT_NEAR(chart->PointerX(), plot.left() + plot.width() * (width / 2) / width, 1e-9);
    pointer.SetVisible(false);
    EXPECT_EQ(chart->PointerX(), -1);

    // The movements plot in its own panel.
    auto* movements = w.find<PanelDock>(w.ws.ui.pages.Movements_panel);
    ASSERT_NE(movements, nullptr);
    EXPECT_TRUE(movements->isVisible());
    auto* plotImage = movements->findChild<ImageWidget*>(test::objectName(w.ws.ui.stack.Moveimage));
    ASSERT_NE(plotImage, nullptr);
    EXPECT_EQ(plotImage->sizeHint(), QSize(200, 200));
    EXPECT_GT(darkPixels(plotImage, QRect(0, 0, 200, 1)), 190);   // the black frame
}
