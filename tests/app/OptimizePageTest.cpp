// The "Optimize" page in the window: its controls are bound, and its buttons run the
// optimizer and go on into stacking.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include "AlignPageFixture.h"
#include "app/Binding.h"
#include "app/ChartView.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

struct AlignedSeries : test::AlignWindow {
    AlignedSeries(int frames, int limitAt) {
        start();
        const std::vector<std::string> files = test::writePlanetSeries(work.path(), frames);
        openThroughDialog(files);
        alignAndLimit(limitAt);
        window.Pages()->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(OptimizePage, ButtonsRunTheOptimizerAndGoOnIntoStacking) {
    AlignedSeries w(8, 6);
    ASSERT_EQ(w.ws.ProgStatus, 2);
    auto* both = w.find<QPushButton>(w.ws.ui.stack.OptimizeandStackButton);
    auto* optimize = w.find<QPushButton>(w.ws.ui.stack.Optimizebutton);
    ASSERT_NE(both, nullptr);
    ASSERT_NE(optimize, nullptr);
    EXPECT_EQ(both->text(), "Optimize && Stack");
    EXPECT_TRUE(both->isEnabled());
    ASSERT_NE(w.find<QCheckBox>(w.ws.ui.stack.Filteralignment), nullptr);
    ASSERT_NE(w.find<ImageWidget>(w.ws.ui.source.Align_Image), nullptr);

    optimize->click();
    EXPECT_EQ(w.ws.ui.main.BatchMemo.Lines().back(), "OPTIMIZE");
    EXPECT_EQ(w.ws.ProgStatus, 3);
    EXPECT_TRUE(w.ws.ui.stack.Showstackgraph.Enabled());
    EXPECT_FALSE(w.ws.ui.source.Align_Image.Picture.empty());   // the patch display
    // The chart holds the ranked frames up to the limit, each with its new difference.
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Optimizer_Panel);
    ASSERT_NE(dock, nullptr);
    auto* chart = dock->findChild<ChartView*>(test::objectName(w.ws.ui.stack.Optimizer_chart));
    ASSERT_NE(chart, nullptr);
    QLineSeries* difference = chart->Series("Series4");
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(difference->count(), 7);

    both->click();   // "V5 style": stacks whatever "Optimize to Stack" says
    // One line replays both: the stack records none of its own.
    EXPECT_EQ(w.ws.ui.main.BatchMemo.Lines().back(), "OPTIMIZE_STACK");
    EXPECT_EQ(w.ws.ProgStatus, 4);
    EXPECT_FALSE(w.ws.Stack_Image.Picture.empty());
    EXPECT_TRUE(w.ws.ui.main.Tab_pages.Enabled());
}

TEST(OptimizePage, TheSubPixelPanelShowsThePlotAfterAnOptimizerRun) {
    AlignedSeries w(8, 6);
    ASSERT_EQ(w.ws.ProgStatus, 2);
    auto& st = w.ws.ui.stack;
    auto* dock = w.find<PanelDock>(st.SubPixel_Panel);
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isHidden());
    ImageView* plot = nullptr;
    for (ImageView* v : dock->findChildren<ImageView*>())
        if (&v->View() == &st.SubPixImage) plot = v;
    ASSERT_NE(plot, nullptr);
    EXPECT_NE(dock->findChild<QWidget*>(test::objectName(st.SpTBXSpinEditItem1)), nullptr);

    // The window's panel menu shows it, and the control knows.
    dock->toggleViewAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(st.SubPixel_Panel.Visible());
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(dock->isFloating());
    w.find<QPushButton>(st.Optimizebutton)->click();
    ASSERT_EQ(w.ws.ProgStatus, 3);
    ASSERT_EQ(st.SubPixImage.Picture.width(), 200);
    ASSERT_EQ(st.SubPixImage.Picture.height(), 200);
    ASSERT_EQ(st.SubPixImage.Texts.size(), 4u);
    EXPECT_EQ(st.SubPixImage.Texts[3].x, 175);
    EXPECT_EQ(st.SubPixImage.Texts[3].y, 180);
    int counted = 0;
    for (const auto& t : st.SubPixImage.Texts) counted += std::stoi(t.text);
    EXPECT_LE(counted, 7);   // at most the ranked frames up to the limit
    const uint8_t* cross = st.SubPixImage.Picture.pixel(100, 3);
    EXPECT_EQ(cross[2], 255);
    EXPECT_EQ(cross[1], 0);
}
