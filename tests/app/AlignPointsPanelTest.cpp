#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "AlignPageFixture.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "app/PointsPanel.h"

using namespace orbelune;
using namespace orbelune::qt;
using orbelune::test::AlignWindow;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct PointsWindow : AlignWindow {
    PointsWindow() {
        start();
        auto files = test::writePlanetSeries(work.path() / "", 4);
        std::vector<std::string> picked{files.back()};
        picked.insert(picked.end(), files.begin(), files.end() - 1);
        openThroughDialog(picked);
        ws.ui.align.FFT_Group.SetItemIndex(1);
        ws.stack.MultiPointMode = true;
        ws.ui.pages.MultiAlign_Panel.SetVisible(true);
    }
    QTableWidget* table() const { return find<QTableWidget>(ws.ui.points.Alignmentpoints_Sgrid); }
    ImageView* preview() const { return find<ImageView>(ws.ui.source.Loaded_Image); }
};

}  // namespace

// The points table and the panel's controls are widgets bound to their controls; clicks on
// the preview add points drawn as boxes, a right-button double click deletes the nearest.
TEST(AlignPointsPanel, TableAndOverlaysAreBound) {
    PointsWindow w;
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.MultiAlign_Panel);
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isHidden());
    QTableWidget* t = w.table();
    ASSERT_NE(t, nullptr);
    for (const form::Control* c : {&w.ws.ui.points.CreateMatrixButton, &w.ws.ui.points.SpTBXButton6,
                                   &w.ws.ui.points.SpTBXItem8, &w.ws.ui.points.SavePoints, &w.ws.ui.points.Loadpoints})
        EXPECT_NE(w.find<QPushButton>(*c), nullptr) << c->Name;
    EXPECT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, 1)->text(), "X");
    EXPECT_EQ(t->item(0, 4)->text(), "ZP");

    mouse(w.preview(), QEvent::MouseButtonPress, QPoint(100, 80), Qt::LeftButton);
    mouse(w.preview(), QEvent::MouseButtonPress, QPoint(150, 100), Qt::LeftButton);
    ASSERT_EQ(w.ws.reg.APCount, 3);
    EXPECT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->item(2, 1)->text(), "150");
    ASSERT_EQ(w.ws.alignRun.PointOverlays.size(), 2u);
    const OverlayRect box = w.ws.alignRun.PointOverlays[0].Box;
    const QImage shot = w.preview()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(box.Left, (box.Top + box.Bottom) / 2), QColor(Qt::red));

    // The right-button double click at the second point deletes it.
    mouse(w.preview(), QEvent::MouseButtonPress, QPoint(148, 101), Qt::RightButton);
    mouse(w.preview(), QEvent::MouseButtonRelease, QPoint(148, 101), Qt::RightButton);
    mouse(w.preview(), QEvent::MouseButtonDblClick, QPoint(148, 101), Qt::RightButton);
    EXPECT_EQ(w.ws.reg.APCount, 2);
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(1, 1)->text(), "100");

    // The Delete key on the selected row of the table.
    t->setCurrentCell(1, 1);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(t, &del);
    EXPECT_EQ(w.ws.reg.APCount, 1);
    EXPECT_EQ(t->rowCount(), 1);
    EXPECT_TRUE(w.ws.alignRun.PointOverlays.empty());

    // "Scan Frames" comes with the multi-point run.
    EXPECT_TRUE(w.ws.ui.align.ScanFramesbutton.Available());
}

// Pressing "Estimate Alignpoints" selects the feature before its click runs: it ends a wait
// for the master point.
TEST(AlignPointsPanel, PressingTheEstimatorButtonSelectsTheFeature) {
    PointsWindow w;
    auto* estimate = w.find<QPushButton>(w.ws.ui.points.NewestimateAlignpoints);
    ASSERT_NE(estimate, nullptr);
    w.ws.regState.FeatureSelected = false;
    mouse(estimate, QEvent::MouseButtonPress, estimate->rect().center(), Qt::LeftButton);
    EXPECT_TRUE(w.ws.regState.FeatureSelected);
    mouse(estimate, QEvent::MouseButtonRelease, estimate->rect().center(), Qt::LeftButton);
}
