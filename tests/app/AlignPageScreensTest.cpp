/*
 * Walks one larger planet series from the open dialog to the finished alignment and hands the
 * window to keepShot at two points: while browsing with the frame list shown, and after the run
 * with graph and spectrum on view. Each stage builds on the one before it, since aligning needs a
 * selected feature and the graph needs an aligned series. Counting distinct colours in a grabbed
 * widget tells a drawn picture from a blank one.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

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

TEST(AlignPageScreens, PlanetSeriesBrowsedThenAligned) {
    test::AlignWindow w;
    w.start(1380, 950);
    const auto files = test::writePlanetSeries(w.work.path(), 20, 480, 360);
    // The dialog's first name ends up as the last frame, so the last file goes first to keep the
    // series in file order.
    std::vector<std::string> picked{files.back()};
    picked.insert(picked.end(), files.begin(), files.end() - 1);
    w.openThroughDialog(picked);
    ASSERT_EQ(w.ws.ui.source.PreviewSlider.Max(), 19);

    w.ws.ui.settings.ShowFramelist.SetChecked(true);
    w.find<QSlider>(w.ws.ui.source.PreviewSlider)->setValue(10);
    QCoreApplication::processEvents();
    auto* view = w.find<ImageView>(w.ws.ui.source.Loaded_Image);
    EXPECT_GT(coloursIn(view->grab().toImage()), 20);   // the planet, not an empty view
    EXPECT_FALSE(w.find<PanelDock>(w.ws.ui.source.Framelist_Panel)->isHidden());
    keepShot(w.window, "orbelune-align-page.png");

    // Back to the first frame, the feature at the disc's centre, then "Align".
    w.find<QSlider>(w.ws.ui.source.PreviewSlider)->setValue(0);
    w.ws.ui.settings.ShowGraphbox.SetChecked(true);
    w.ws.ui.align.ShowFFTBox.SetChecked(true);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(240, 180), view->mapToGlobal(QPointF(240, 180)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    // The align button depends on a chosen feature, so a missed click must stop the test here.
    ASSERT_TRUE(w.ws.regState.FeatureSelected);
    w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();
    ASSERT_EQ(w.ws.ProgStatus, 2);
    EXPECT_TRUE(w.host.messages.empty());
    w.ws.ui.align.ShowFFTBox.SetChecked(true);
    QCoreApplication::processEvents();

    auto* spectrum = w.find<ImageView>(w.ws.ui.align.FFT_Image);
    EXPECT_FALSE(spectrum->CaptionShown());
    EXPECT_GT(coloursIn(spectrum->grab().toImage()), 8);
    auto* chart = w.find<ChartView>(w.ws.ui.align.AlignPage_chart);
    // One point for each of the 20 frames.
    EXPECT_EQ(chart->Series("Power_spectrumseries")->count(), 20);
    EXPECT_GT(coloursIn(chart->grab().toImage()), 8);
    keepShot(w.window, "orbelune-aligned.png");
}
