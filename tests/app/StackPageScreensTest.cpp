/*
 * Drives the main window through one run on a synthetic planet series, from the file dialog to the
 * stacked image and its graphs. The steps build on each other: feature click, alignment, limit,
 * then stacking, with ASSERTs ending the test where a needed state was not reached. The picture
 * checks only count colours, so they show that something was drawn, not that it is correct.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>

#include <cstdlib>

#include "AlignPageFixture.h"
#include "ScreenShots.h"
#include "app/ChartView.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"

using namespace orbelune;
using namespace orbelune::qt;

using test::coloursIn;
using test::keepShot;

TEST(StackPageScreens, SeriesAlignedLimitedStackedThenItsGraphs) {
    test::AlignWindow w;
    w.start(1380, 950);
    const auto files = test::writePlanetSeries(w.work.path(), 20, 480, 360);
    // The dialog's first name becomes the last frame, so putting the last file first keeps the
    // series in its written order.
    std::vector<std::string> picked{files.back()};
    picked.insert(picked.end(), files.begin(), files.end() - 1);
    w.openThroughDialog(picked);
    ASSERT_EQ(w.ws.ui.source.PreviewSlider.Max(), 19);

    auto* view = w.find<ImageView>(w.ws.ui.source.Loaded_Image);
    // The centre of the 480x360 frame, where the planet's disc lies; the press alone has to select
    // the feature.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(240, 180), view->mapToGlobal(QPointF(240, 180)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    ASSERT_TRUE(w.ws.regState.FeatureSelected);
    w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();
    ASSERT_EQ(w.ws.ProgStatus, 2);
    // Positions count from 0, so limiting at 14 keeps 15 ranked frames.
    w.find<QSlider>(w.ws.ui.source.PreviewSlider)->setValue(14);
    w.find<QPushButton>(w.ws.ui.stack.SetLimitButton)->click();
    ASSERT_EQ(w.ws.MaxTabPage, 2);
    // "Limit" leaves the window on page 1, so the test turns to the "Stack" page itself.
    w.window.Pages()->setCurrentIndex(2);
    w.find<QPushButton>(w.ws.ui.stack.Stack_Button)->click();
    ASSERT_EQ(w.ws.ProgStatus, 4);
    EXPECT_TRUE(w.host.messages.empty());
    QCoreApplication::processEvents();
    EXPECT_GT(coloursIn(w.find<ImageView>(w.ws.ui.stack.Stack_Image)->grab().toImage()), 20);
    keepShot(w.window, "orbelune-stack-page.png");

    // The graphs: "Show Stackgraph" is enabled again by an optimizer run, as here.
    w.ws.ui.stack.Showstackgraph.SetEnabled(true);
    w.find<QCheckBox>(w.ws.ui.stack.Showstackgraph)->click();
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Stackgraphs_Panel);
    ASSERT_FALSE(dock->isHidden());
    // Both cut-offs moved in: the frames beyond the quality bar are hatched.
    w.find<QSlider>(w.ws.ui.stack.StackSlider)->setValue(10);
    // This slider counts down from the top of a 1000-step range: 200 puts the cut-off at 800, or
    // 80 %.
    dock->findChild<QSlider*>(test::objectName(w.ws.ui.stack.New_DifferenceCutSlider))->setValue(200);
    QCoreApplication::processEvents();
    auto* chart = dock->findChild<ChartView*>(test::objectName(w.ws.ui.stack.GlobalStack_chart));
    // Still 15 with the stack slider at 10: the curve covers the ranking up to the limit, and the
    // slider only moves the bar.
    EXPECT_EQ(chart->Series("FastLineSeries1")->count(), 15);
    EXPECT_GT(coloursIn(chart->grab().toImage()), 8);
    keepShot(w.window, "orbelune-stack-graphs.png");
}
