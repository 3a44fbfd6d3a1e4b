/*
 * Tests the align page through its real widgets: events go to a widget, and the effect is read
 * from the workspace, or a control is changed and the widget is read. Most tests start from a
 * planet series opened through the dialog, whose discs are drawn at known offsets, so positions
 * and shifts can be predicted exactly. Aligning follows a fixed path: a press on the preview
 * chooses the feature, which enables the align button, whose click returns only when the run has
 * ended. Whatever must be observed or done during a run is therefore queued before that click.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <chrono>
#include <fstream>

#include "AlignPageFixture.h"
#include "app/ChartView.h"
#include "app/FrameChecklist.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "model/Helpers.h"
#include "registration/AlignRun.h"
#include "sources/FrameBrowser.h"

#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>

using namespace orbelune;
using namespace orbelune::qt;
using orbelune::test::AlignWindow;

namespace {

// Delivers a key press straight to the widget. sendEvent is synchronous, so the handlers have
// finished when this returns and the caller can check their effect at once; no release follows.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QApplication::sendEvent(w, &press);
}

// The position is in the widget's own pixels. Like key, it returns only after the handlers have
// run.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Both halves are needed for item views, which report a click on the release over the entry that
// was pressed.
void click(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

// The series picked in the dialog with its last frame first: the dialog's first name
// becomes the last frame.
std::vector<std::string> pickedOrder(const std::vector<std::string>& files) {
    // For f0, f1, f2 this gives f2, f0, f1, which the program opens as f0, f1, f2 again. The list
    // must not be empty, as back() needs an element.
    std::vector<std::string> picked{files.back()};
    picked.insert(picked.end(), files.begin(), files.end() - 1);
    return picked;
}

// A started window with a series already open in file order. The window starts before the frames
// are written and picked, since the dialog is reached through its button. Tests that need another
// length pass the number of frames.
struct OpenSeries : AlignWindow {
    std::vector<std::string> files;
    explicit OpenSeries(int frames = 20) {
        start();
        files = test::writePlanetSeries(work.path() / "", frames);
        openThroughDialog(pickedOrder(files));
    }
    FrameChecklist* checklist() { return find<FrameChecklist>(ws.ui.source.Selected_FramesChecklist); }
    // Reads the text from the model the list displays, so a test sees what the user sees and not
    // the control's copy.
    QString entry(int row) { return checklist()->model()->index(row, 0).data().toString(); }
    bool entryChecked(int row) {
        // A partly checked state would count as unchecked here.
        return checklist()->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
};

}  // namespace

TEST(AlignPage, WidgetsExistAndAreBoundToTheirControls) {
    AlignWindow w;
    w.start();
    ASSERT_NE(w.find<QSlider>(w.ws.ui.source.PreviewSlider), nullptr);
    ASSERT_NE(w.find<ImageView>(w.ws.ui.source.Loaded_Image), nullptr);
    ASSERT_NE(w.find<ImageView>(w.ws.ui.align.FFT_Image), nullptr);
    ASSERT_NE(w.find<FrameChecklist>(w.ws.ui.source.Selected_FramesChecklist), nullptr);
    ASSERT_NE(w.find<ChartView>(w.ws.ui.align.AlignPage_chart), nullptr);
    ASSERT_NE(w.find<QLabel>(w.ws.ui.source.Frames), nullptr);
    auto* select = w.find<QToolButton>(w.ws.ui.source.SelectButton);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->text(), "Select");
    EXPECT_EQ(select->toolTip(), "Select file(s) to process");
    ASSERT_NE(select->menu(), nullptr);
    auto* align = w.find<QPushButton>(w.ws.ui.align.AlignButton);
    ASSERT_NE(align, nullptr);
    EXPECT_FALSE(align->isEnabled());   // nothing to align yet
    auto* method = w.find<QComboBox>(w.ws.ui.align.QualityMethodCombo);
    ASSERT_NE(method, nullptr);
    // The expected count comes from the control's own list, so adding a method there needs no
    // change here.
    EXPECT_EQ(method->count(), static_cast<int>(w.ws.ui.align.QualityMethodCombo.Items().size()));
    EXPECT_EQ(method->currentText(), "Gradient2");
    EXPECT_EQ(w.find<QLabel>(w.ws.ui.align.Currentquality)->text(), "Current Filter: Gradient2");
    // The panels are docks of the main window, hidden at rest.
    for (const form::Control* panel : {&w.ws.ui.source.Framelist_Panel, &w.ws.ui.pages.FFTSPectrum_Panel,
                                       &w.ws.ui.pages.Registergraph_Panel, &w.ws.ui.pages.Aligned_Panel}) {
        auto* dock = w.find<PanelDock>(*panel);
        ASSERT_NE(dock, nullptr) << panel->Name;
        EXPECT_EQ(dock->parentWidget(), &w.window) << panel->Name;
        EXPECT_TRUE(dock->isHidden()) << panel->Name;
    }
    // The box-size control: "Alignbox size", 128 chosen; a choice is the control's.
    auto& group = w.ws.ui.align.FFT_Group;
    QWidget* box = w.findWidget<QWidget>("FFT_GroupBox");
    ASSERT_NE(box, nullptr);
    auto buttons = box->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_TRUE(buttons[2]->isChecked());
    // The third button is the one chosen at rest; clicking the second must move the control's
    // index from 2 to 1.
    buttons[1]->click();
    EXPECT_EQ(group.ItemIndex(), 1);
}

TEST(AlignPage, SeriesOpensThroughTheDialogAndTheSliderShowsEachFrame) {
    OpenSeries w;
    auto& preview = w.ws.ui.source.PreviewSlider;
    ASSERT_EQ(preview.Max(), 19);
    // b, c, ..., a: the dialog's first name is the last frame.
    for (int k = 0; k < 20; ++k) ASSERT_EQ(PathFromText(w.ws.src.FileList[k]), PathFromText(w.files[k])) << k;
    EXPECT_EQ(w.ws.ui.source.Addbitmapdialog.FilterIndex, fiBMP);
    EXPECT_TRUE(w.host.messages.empty());

    auto* slider = w.find<QSlider>(w.ws.ui.source.PreviewSlider);
    EXPECT_EQ(slider->maximum(), 19);
    // Moving the widget must carry through to the control, the label, the picture and the title.
    // Position 10 counts from 0, so the label reads 11 of 20 while the file is frame10.bmp.
    slider->setValue(10);
    EXPECT_EQ(preview.Position(), 10);
    EXPECT_EQ(w.find<QLabel>(w.ws.ui.source.Frames)->text(), "Frame (11): 11/20");
    Bitmap24 expected;
    // The file is decoded a second time, apart from the program's own loading, and compared pixel
    // for pixel.
    ReadBmpFile(w.files[10], expected);
    EXPECT_TRUE(w.ws.Loaded_Image.Picture == expected);
    EXPECT_EQ(w.find<ImageView>(w.ws.ui.source.Loaded_Image)->size(), QSize(240, 180));
    EXPECT_TRUE(w.window.windowTitle().endsWith("frame10.bmp"));

    // The checklist: one ticked entry per frame, named by its file.
    ASSERT_EQ(w.checklist()->model()->rowCount(), 20);
    EXPECT_EQ(w.entry(0), "frame00.bmp");
    EXPECT_EQ(w.entry(19), "frame19.bmp");
    EXPECT_TRUE(w.entryChecked(10));

    // Space on the slider excludes the frame shown (and Alt+R does nothing before alignment).
    slider->setFocus();
    key(slider, Qt::Key_Space);
    // One key press has to reach three places: the frame's record, its tick in the list and the
    // colour of the sign. The second press further down must undo it.
    EXPECT_TRUE(w.ws.reg.FrameRecords[10].Excluded);
    EXPECT_FALSE(w.entryChecked(10));
    EXPECT_EQ(w.ws.ui.source.UseFramesign.BrushColor, clRed);
    key(slider, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(preview.Position(), 10);
    key(slider, Qt::Key_Space);
    EXPECT_FALSE(w.ws.reg.FrameRecords[10].Excluded);
    EXPECT_TRUE(w.entryChecked(10));
}

TEST(AlignPage, ChecklistClicksKeysAndDoubleClickReachTheirHandlers) {
    OpenSeries w;
    // "Frame List" floats the list; a dropped frame is taken out as it shows.
    w.ws.reg.FrameRecords[5].Dropped = true;
    w.ws.ui.settings.ShowFramelist.SetChecked(true);
    auto* dock = w.find<PanelDock>(w.ws.ui.source.Framelist_Panel);
    ASSERT_FALSE(dock->isHidden());
    EXPECT_TRUE(dock->isFloating());
    EXPECT_FALSE(w.entryChecked(5));
    EXPECT_TRUE(w.ws.reg.FrameRecords[5].Excluded);
    // Lets the floated panel lay itself out; the row rectangles used below are only meaningful
    // after that.
    QCoreApplication::processEvents();
    FrameChecklist* list = w.checklist();
    // visualRect answers in viewport coordinates, which is why the mouse events below go to the
    // viewport and not to the list itself.
    const auto rowCentre = [list](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };

    // A click on an entry shows its frame.
    click(list->viewport(), rowCentre(3));
    EXPECT_EQ(w.ws.ui.source.PreviewSlider.Position(), 3);
    EXPECT_EQ(w.ws.ui.source.Selected_FramesChecklist.ItemIndex(), 3);

    // R, G, B, L tag the entry's frame and prefix its text; X takes the tag away.
    struct Case { int key; uint8_t tag; const char* text; };
    // The cases run on the same entry one after another, so each new tag must replace the last:
    // after G, the key L gives "*L*frame03.bmp" and not a second prefix in front of the first.
    for (const Case c : {Case{Qt::Key_G, 1, "*G*frame03.bmp"}, Case{Qt::Key_L, 3, "*L*frame03.bmp"},
                         Case{Qt::Key_R, 0, "*R*frame03.bmp"}, Case{Qt::Key_B, 2, "*B*frame03.bmp"},
                         Case{Qt::Key_X, NoChannelTag, "frame03.bmp"}}) {
        key(list, c.key);
        EXPECT_EQ(w.ws.src.FrameChannelTags[3], c.tag) << c.text;
        EXPECT_EQ(w.entry(3), c.text);
        // Tagging must leave the tick alone.
        EXPECT_TRUE(w.entryChecked(3));
    }

    // Space toggles the entry's check box: the frame is excluded.
    key(list, Qt::Key_Space);
    EXPECT_FALSE(w.entryChecked(3));
    EXPECT_TRUE(w.ws.reg.FrameRecords[3].Excluded);
    EXPECT_NE(w.find<QLabel>(w.ws.ui.source.Frames)->text().toStdString().find("Frame (4): 4/20"), std::string::npos);

    // A double click toggles every selected entry.
    auto* sel = list->selectionModel();
    // ClearAndSelect drops whatever the earlier click left selected, so that exactly rows 6 and 7
    // are selected for the double click.
    sel->select(list->model()->index(6, 0), QItemSelectionModel::ClearAndSelect);
    sel->select(list->model()->index(7, 0), QItemSelectionModel::Select);
    // Only the double-click event is sent. A plain press before it could reduce the selection to
    // the row under the mouse.
    mouse(list->viewport(), QEvent::MouseButtonDblClick, rowCentre(7));
    EXPECT_FALSE(w.entryChecked(6));
    EXPECT_FALSE(w.entryChecked(7));
    EXPECT_TRUE(w.ws.reg.FrameRecords[6].Excluded);
    EXPECT_TRUE(w.ws.reg.FrameRecords[7].Excluded);
    // Row 8 was not selected and shows that the toggle stops at the selection.
    EXPECT_TRUE(w.entryChecked(8));

    // "Check all" includes them again; closing the panel releases "Frame List".
    w.find<QDockWidget>(w.ws.ui.source.Framelist_Panel)
        ->findChild<QPushButton*>(test::objectName(w.ws.ui.source.Setallbutton))
        ->click();
    for (int r : {3, 6, 7}) EXPECT_TRUE(w.entryChecked(r)) << r;
    // The dropped frame stays out even when everything else is ticked again.
    EXPECT_FALSE(w.entryChecked(5));
    dock->close();
    EXPECT_FALSE(w.ws.ui.settings.ShowFramelist.Checked());
    EXPECT_FALSE(w.ws.ui.source.Framelist_Panel.Visible());
}

TEST(AlignPage, PreviewClickReachesTheFeatureClickAtTheFramePixel) {
    OpenSeries w;
    auto* view = w.find<ImageView>(w.ws.ui.source.Loaded_Image);
    // The preview fitted at half size: a click at view pixel (60, 45) is frame pixel (120, 90).
    w.ws.browse.PreviewFitted = true;
    w.ws.browse.PreviewScale = 2.0;
    w.ws.Loaded_Image.Changed();
    EXPECT_EQ(view->size(), QSize(120, 90));
    int seen = 0;
    // Counts the notifications, so a press that reached the control twice would be caught.
    w.ws.Loaded_Image.OnMouseDown.connect([&] { ++seen; });
    mouse(view, QEvent::MouseButtonPress, QPoint(60, 45));
    EXPECT_EQ(seen, 1);
    // The control keeps the position in view pixels, 60, while the alignment centre is scaled to
    // frame pixels: 60 * 2 = 120 and 45 * 2 = 90.
    EXPECT_EQ(w.ws.Loaded_Image.LastMouse.x, 60);
    EXPECT_EQ(w.ws.Loaded_Image.LastMouse.button, mbLeftButton);
    EXPECT_TRUE(w.ws.regState.FeatureSelected);
    EXPECT_EQ(w.ws.regState.AlignCentreX, 120);
    EXPECT_EQ(w.ws.regState.AlignCentreY, 90);
    EXPECT_EQ(w.ws.WorkStage, 4);
    EXPECT_TRUE(w.find<QPushButton>(w.ws.ui.align.AlignButton)->isEnabled());

    // Unfitted, view pixels are frame pixels; too near the border is refused with the notice.
    w.ws.browse.PreviewFitted = false;
    w.ws.Loaded_Image.Changed();
    EXPECT_EQ(view->size(), QSize(240, 180));
    // Column 20 is too close to the left edge for the box, so the centre must keep the 120 of the
    // accepted press.
    mouse(view, QEvent::MouseButtonPress, QPoint(20, 90));
    EXPECT_EQ(w.ws.regState.AlignCentreX, 120);
    EXPECT_EQ(w.ws.ui.main.IAsemipanel1.Caption(), BorderNotice);

    // The boxes are drawn over the view, never into the frame the alignment reads.
    const QImage shot = view->grab().toImage();
    // The box and circle are read from the workspace, so the probes follow the overlays wherever
    // they lie. The point 20 pixels below the top falls on the left edge, away from the corner.
    const OverlayRect box = w.ws.alignRun.QualityBoxOverlay;
    ASSERT_TRUE(box.Visible);
    EXPECT_EQ(shot.pixelColor(box.Left, box.Top + 20), QColor(Qt::white));
    Bitmap24 frame;
    ReadBmpFile(w.files[0], frame);
    EXPECT_TRUE(w.ws.Loaded_Image.Picture == frame);
    const OverlayCircle c = w.ws.alignRun.FilterCircle;
    // The rightmost point of the circle is probed; a radius above 2 keeps that point clear of the
    // centre.
    ASSERT_TRUE(c.Visible && c.Radius > 2);
    EXPECT_EQ(shot.pixelColor(c.X + c.Radius, c.Y), QColor(0, 255, 0));

    // With a feature chosen and nothing aligned, the wheel steps the box size.
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_EQ(w.ws.ui.align.FFT_Group.ItemIndex(), 1);
    EXPECT_FALSE(w.ws.regState.FeatureSelected);
}

TEST(AlignPage, DroppedFrameAndCommonAreaAreDrawnOverTheFrame) {
    OpenSeries w;
    // The mark and the extents are put in place before the slider moves, because showing the frame
    // is what builds the overlays from them.
    w.ws.reg.FrameRecords[2].Dropped = true;
    w.ws.browse.ShiftExtentsKnown = true;
    w.ws.browse.ShiftExtents = {-4, -3, 4, 3};
    w.find<QSlider>(w.ws.ui.source.PreviewSlider)->setValue(2);
    EXPECT_EQ(w.ws.ui.source.UseFramesign.BrushColor, clGray);
    const QImage shot = w.find<ImageView>(w.ws.ui.source.Loaded_Image)->grab().toImage();
    // The text on its white ground at (0, 10), the dashed rectangle of the common area.
    EXPECT_EQ(shot.pixelColor(0, 11), QColor(Qt::white));
    const OverlayRect r = w.ws.browse.CommonAreaOverlay;
    ASSERT_TRUE(r.Visible);
    // Extents reaching 4 pixels across leave the area starting at column 4.
    EXPECT_EQ(r.Left, 4);
    // The rectangle is dashed, so the probe stays one pixel from the corner, on the first dash.
    EXPECT_EQ(shot.pixelColor(r.Left + 1, r.Top), QColor(Qt::yellow));
    Bitmap24 frame;
    ReadBmpFile(w.files[2], frame);
    // Text and rectangle belong to the view alone: the picture still equals the file.
    EXPECT_TRUE(w.ws.Loaded_Image.Picture == frame);
}

TEST(AlignPage, AlignDrawsTheGraphsAndTheRunReportsItsProgress) {
    OpenSeries w;
    w.ws.ui.settings.ShowGraphbox.SetChecked(true);
    mouse(w.find<ImageView>(w.ws.ui.source.Loaded_Image), QEvent::MouseButtonPress, QPoint(120, 90));
    ASSERT_TRUE(w.ws.regState.FeatureSelected);

    // These starting values fail the checks below if the queued action never runs.
    int progressMax = -1;
    bool tabsLocked = false, pageUsable = false;
    // Queued before the click, because the click does not return until the run is over. The
    // references stay valid for the same reason.
    QTimer::singleShot(0, [&] {   // runs in the first pass of the run's message handling
        progressMax = w.window.ProgressBar()->maximum();
        tabsLocked = !w.window.Pages()->tabBar()->isEnabled();
        pageUsable = w.find<ImageView>(w.ws.ui.source.Loaded_Image)->isEnabled();
    });
    w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();
    EXPECT_EQ(progressMax, 20);
    // During the run the other pages are locked while the preview on this page stays enabled;
    // afterwards the tabs must be free again.
    EXPECT_TRUE(tabsLocked);
    EXPECT_TRUE(pageUsable);
    EXPECT_TRUE(w.window.Pages()->tabBar()->isEnabled());
    ASSERT_EQ(w.ws.ProgStatus, 2);
    EXPECT_TRUE(w.ws.reg.RankingSorted);
    EXPECT_EQ(w.window.StatusField(2)->text(), "Initial alignment done");
    EXPECT_TRUE(w.window.StatusField(4)->text().startsWith("Time used: ")) << "the third field shows the run's times";
    EXPECT_EQ(w.window.ProgressBar()->value(), 20) << "the bar shows the end of the run";
    EXPECT_EQ(w.window.ProgressBar()->maximum(), 20);
    // Every disc found where it was drawn, relative to the first frame.
    for (int k = 0; k < 20; ++k) {
        // Frame 0 is drawn 4 pixels left and 3 above the middle, so adding 4 and 3 turns a frame's
        // drawn offset into its shift against frame 0. For k = 1 that is 7 across and 5 down.
        EXPECT_EQ(w.ws.reg.FrameRecords[k].Blocks[0].ShiftX, (k * 7) % 9 - 4 + 4) << k;
        EXPECT_EQ(w.ws.reg.FrameRecords[k].Blocks[0].ShiftY, (k * 5) % 7 - 3 + 3) << k;
    }

    auto* chart = w.find<ChartView>(w.ws.ui.align.AlignPage_chart);
    QLineSeries* quality = chart->Series("Power_spectrumseries");
    QLineSeries* difference = chart->Series("Difference_series");
    ASSERT_NE(quality, nullptr);
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(quality->name(), "Quality");
    EXPECT_EQ(difference->name(), "Difference");
    ASSERT_EQ(quality->count(), 20);
    ASSERT_EQ(difference->count(), 20);
    EXPECT_DOUBLE_EQ(quality->at(0).y(), 1.0);   // the best frame ranks first
    // The points follow the ranking, not the frame order, so the curve may stay level but never
    // rise.
    for (int p = 1; p < 20; ++p) EXPECT_LE(quality->at(p).y(), quality->at(p - 1).y()) << p;
    const auto& form = w.ws.ui.align.AlignPage_chart;
    EXPECT_DOUBLE_EQ(chart->LeftAxis()->max(), form.LeftAxis.Maximum);
    EXPECT_DOUBLE_EQ(chart->BottomAxis()->max(), 20.0);
    EXPECT_FALSE(w.find<PanelDock>(w.ws.ui.pages.Registergraph_Panel)->isHidden());
    // A hidden pointer reports a negative position; one at or right of the plot's left edge is
    // therefore shown.
    EXPECT_GE(chart->PointerX(), chart->chart()->plotArea().left());

    // "FFT Graph" floats the spectrum panel with the correlation surface of the reference.
    w.ws.ui.align.ShowFFTBox.SetChecked(true);
    auto* spectrum = w.find<PanelDock>(w.ws.ui.pages.FFTSPectrum_Panel);
    EXPECT_FALSE(spectrum->isHidden());
    EXPECT_TRUE(spectrum->isFloating());
    // Closing the panel by its own frame must also untick the box that opened it.
    spectrum->close();
    EXPECT_FALSE(w.ws.ui.align.ShowFFTBox.Checked());
}

TEST(AlignPage, CancelDuringTheRunLeavesNoRanking) {
    OpenSeries w;
    mouse(w.find<ImageView>(w.ws.ui.source.Loaded_Image), QEvent::MouseButtonPress, QPoint(120, 90));
    ASSERT_TRUE(w.ws.regState.FeatureSelected);
    // The cancel button is looked up by its text from inside the run's message handling; after the
    // align click it would be too late to press it.
    QTimer::singleShot(0, [&] {
        for (auto* b : w.window.findChildren<QToolButton*>())
            if (b->text() == "Cancel") b->click();
    });
    w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();
    ASSERT_FALSE(w.host.messages.empty());   // "Cancel" asks first; the host says Yes
    // A finished run leaves 2 here. A cancelled one goes back to 0, opens no further page and
    // keeps no ranking, yet still has to unlock the tabs.
    EXPECT_EQ(w.ws.ProgStatus, 0);
    EXPECT_EQ(w.ws.MaxTabPage, 0);
    EXPECT_FALSE(w.ws.reg.RankingSorted);
    EXPECT_TRUE(w.window.Pages()->tabBar()->isEnabled());
}

TEST(AlignPage, RecentFilesAreReadAtStartAndOpenFromTheMenu) {
    AlignWindow w;
    const auto missing = (w.work / "gone.bmp").string();
    {
        // The file has to exist before the window starts, since the list is read at start-up. The
        // inner block closes the stream, which puts the text on disk in time.
        std::ofstream ini(w.work / "MRU.ini");
        ini << "[LAST]\nFile1=" << missing << "\n";
    }
    w.start();
    QMenu* menu = w.find<QToolButton>(w.ws.ui.source.SelectButton)->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), missing);
    menu->actions()[0]->trigger();
    // The window's start clears the recorded messages, so this one can only come from the menu
    // entry.
    ASSERT_FALSE(w.host.messages.empty());
    EXPECT_EQ(w.host.messages.back().caption, "Missing file");

    AddToMRUlist(w.ws, (w.work / "b.bmp").string());
    // The list grows while the program runs, with the newest file on top; the missing file keeps
    // its entry.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), (w.work / "b.bmp").string());
}

TEST(AlignPage, PanelsFollowTheirControlsBothWays) {
    AlignWindow w;
    w.start();
    auto& panel = w.ws.ui.pages.Aligned_Panel;
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Aligned_Panel);
    // From control to dock first: SetVisible tells the dock by itself, whereas Floating is a plain
    // field and needs the Changed call after it.
    panel.SetVisible(true);
    EXPECT_FALSE(dock->isHidden());
    EXPECT_FALSE(dock->isFloating());
    panel.Floating = true;
    panel.Changed();
    EXPECT_TRUE(dock->isFloating());
    // Now the other way round: the dock is moved and closed, and the control has to follow.
    dock->setFloating(false);   // the user docks it
    EXPECT_FALSE(panel.Floating);
    // Previewzoom is the check box that belongs to this panel. It is ticked first so that closing
    // the dock has something to release.
    w.ws.ui.settings.Previewzoom.SetChecked(true);
    dock->close();
    EXPECT_FALSE(panel.Visible());
    EXPECT_FALSE(w.ws.ui.settings.Previewzoom.Checked());
    // The graph panel's title falls back on its show control's caption.
    EXPECT_EQ(w.find<PanelDock>(w.ws.ui.pages.Registergraph_Panel)->windowTitle(), "Registration Graph");
}

TEST(AlignPage, ChartFollowsItsSeriesAxesAndPointer) {
    // The chart is tested without the main window: the controls and the view are built here and
    // joined by hand. The application object must exist before any widget is made.
    test::qtApp();
    form::Chart chart("AlignPage_chart", "TChart");
    form::Control pointer("Showgraphpointer", "TShape");
    ChartView view(chart);
    // The named series is measured on the right axis and the other on the left, so values near 1
    // and values near 40 can share one plot.
    view.SetSeriesOnRight("Power_spectrumseries");
    view.SetPointer(pointer);
    view.resize(500, 300);
    view.show();
    // Delivers the resize, through which the control learns its width of 500. The pointer's
    // position further down is computed from that width.
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.Width(), 500);

    chart.SeriesNamed("Power_spectrumseries");
    chart.SeriesNamed("Difference_series");
    // The references are taken once both series exist, so that adding the second cannot move the
    // first from under its reference.
    auto& q = chart.SeriesList[0];
    auto& d = chart.SeriesList[1];
    q.title = "Quality";
    for (int p = 0; p < 10; ++p) {
        // Quality falls from 1.0 to 0.55 in steps of 0.05. The difference runs from 40 to 49,
        // except for a single -1 at point 4, which must arrive in the view unchanged.
        q.points.emplace_back(p, 1.0 - p * 0.05);
        d.points.emplace_back(p, p == 4 ? -1.0 : 40.0 + p);
    }
    d.inLegend = false;
    chart.LeftAxis = {false, 0.0, 49.0, 0.0};
    chart.BottomAxis = {false, 0.0, 10.0, 1.0};
    chart.SetCaption("Frame 3 Quality =0.91000");
    // Points, titles and axis ranges are plain fields; this call makes the view read them.
    chart.Changed();

    EXPECT_EQ(view.chart()->title(), "Frame 3 Quality =0.91000");
    ASSERT_EQ(view.Series("Power_spectrumseries")->count(), 10);
    EXPECT_EQ(view.Series("Power_spectrumseries")->name(), "Quality");
    // Without a title, a series is shown under its own name.
    EXPECT_EQ(view.Series("Difference_series")->name(), "Difference_series");
    EXPECT_DOUBLE_EQ(view.Series("Difference_series")->at(4).y(), -1.0);
    EXPECT_FALSE(view.chart()->legend()->markers(view.Series("Difference_series"))[0]->isVisible());
    EXPECT_TRUE(view.chart()->legend()->markers(view.Series("Power_spectrumseries"))[0]->isVisible());
    // The form's ranges where it sets them; the right axis fits the quality.
    EXPECT_DOUBLE_EQ(view.LeftAxis()->min(), 0.0);
    EXPECT_DOUBLE_EQ(view.LeftAxis()->max(), 49.0);
    EXPECT_DOUBLE_EQ(view.BottomAxis()->max(), 10.0);
    // The right axis has to hold 0.55 to 1.0, and staying below 2 proves that it was not stretched
    // to the 49 of the left axis.
    EXPECT_LE(view.RightAxis()->min(), 0.55);
    EXPECT_GE(view.RightAxis()->max(), 1.0);
    EXPECT_LT(view.RightAxis()->max(), 2.0);

    // The pointer spans 0 .. Width - 4 across the plot area.
    pointer.SetVisible(false);
    // A hidden pointer is told by a negative position.
    EXPECT_LT(view.PointerX(), 0);
    // With a width of 500 this is 496 / 2 = 248, halfway along the pointer's travel, which must
    // land in the middle of the plot to within a pixel.
    pointer.SetLeft((chart.Width() - 4) / 2);
    pointer.SetVisible(true);
    const QRectF plot = view.chart()->plotArea();
    EXPECT_NEAR(view.PointerX(), plot.left() + plot.width() / 2, 1.0);
}

TEST(AlignPage, OptionsWithoutTheirOperationAreDisabledWithTheNotice) {
    OpenSeries w(6);
    auto& src = w.ws.ui.source;
    // Opening the source enables the frame-list buttons; only those whose operation is
    // built take clicks.
    EXPECT_TRUE(w.find<QPushButton>(src.Setallbutton)->isEnabled());
    // Opening a source would enable these buttons too, so the test needs an open series: the
    // missing operation must win over that.
    for (const form::Control* c : {&src.SaveFramelistbutton, &src.Loadframelistbutton, &src.SortFramelistbutton}) {
        auto* b = w.find<QPushButton>(*c);
        ASSERT_NE(b, nullptr) << c->Name;
        EXPECT_FALSE(b->isEnabled()) << c->Name;
        EXPECT_EQ(b->toolTip(), "Not available in this version") << c->Name;
    }
    auto& st = w.ws.ui.stack;
    using Controls = std::initializer_list<const form::Component*>;
    // The list type is spelled out because the controls differ in type, and a bare braced list
    // could not settle on their common base.
    for (const form::Component* c : Controls{&st.Derotate, &st.OptimalDerotate, &st.Morph, &st.Morph_method}) {
        auto* widget = w.find<QWidget>(*c);
        ASSERT_NE(widget, nullptr) << c->Name;
        EXPECT_FALSE(widget->isEnabled()) << c->Name;
        EXPECT_EQ(widget->toolTip(), "Not available in this version") << c->Name;
    }
    // The counterpart: an option that has its operation stays enabled and carries no notice.
    EXPECT_TRUE(w.find<QCheckBox>(st.Seams)->isEnabled());
    EXPECT_TRUE(w.find<QCheckBox>(st.Seams)->toolTip().isEmpty());
}

namespace {

// Counts the paint events of the widgets it watches while it is on.
class PaintCounter : public QObject {
public:
    // Off at first, so that painting during the set-up is not counted.
    bool on = false;
    int paints = 0;
    // Does not take ownership of the widget. Qt removes the filter by itself when the counter is
    // destroyed.
    void watch(QWidget* w) { w->installEventFilter(this); }
    // Returning false passes every event on, so the watched widgets still paint as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (on && e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(AlignPage, TheRunRepaintsTheViewsAtItsOwnPaceNotPerFrame) {
    // A long series, so that one update per frame would stand out clearly against the paced limit.
    OpenSeries w(200);
    w.ws.ui.settings.ShowGraphbox.SetChecked(true);
    auto* view = w.find<ImageView>(w.ws.ui.source.Loaded_Image);
    auto* chart = w.find<ChartView>(w.ws.ui.align.AlignPage_chart);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(chart, nullptr);
    mouse(view, QEvent::MouseButtonPress, QPoint(120, 90));
    ASSERT_TRUE(w.ws.regState.FeatureSelected);
    PaintCounter counter;
    counter.watch(view);
    // A chart view is a scroll area and paints on its viewport, so watching the view itself would
    // miss the painting.
    counter.watch(chart->viewport());
    int pictureChanges = 0, chartChanges = 0;
    // Adding the flag itself counts only the changes made while frames are being aligned; those
    // before and after add nothing.
    w.ws.ui.source.Loaded_Image.Changed.connect([&] { pictureChanges += w.ws.AligningFrames; });
    w.ws.ui.align.AlignPage_chart.Changed.connect([&] { chartChanges += w.ws.AligningFrames; });
    counter.on = true;
    // A steady clock, because the limits below are worked out from the measured time and must not
    // jump with the system time.
    const auto start = std::chrono::steady_clock::now();
    w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counter.on = false;
    ASSERT_EQ(w.ws.ProgStatus, 2);
    // Showing fewer frames must not mean aligning fewer: each of the 200 shifts is checked.
    for (int k = 0; k < 200; ++k)
        ASSERT_EQ(w.ws.reg.FrameRecords[k].Blocks[0].ShiftX, (k * 7) % 9 - 4 + 4) << k;
    // The views follow a frame at most 25 times a second (and at the end), whatever the frame
    // rate (the chart's caption and its points are two changes); they are repainted no more
    // often than they are told.
    const int paced = static_cast<int>(seconds * 25) + 4;
    // Without this lower limit a view that never followed the run would pass. For a run of 2
    // seconds the upper limits are 54 picture changes, 112 chart changes and 170 paints.
    EXPECT_GE(pictureChanges, 1);
    EXPECT_LE(pictureChanges, paced) << seconds << " s";
    EXPECT_LE(chartChanges, 2 * paced + 4) << seconds << " s";
    EXPECT_LE(counter.paints, 3 * paced + 8) << seconds << " s";
}

// The pre-filter button opens the filter panel; its check boxes filter the frame shown.
TEST(AlignPage, PrefilterPanelOpensAndFiltersTheShownFrame) {
    OpenSeries w(4);
    auto* button = w.find<QCheckBox>(w.ws.ui.align.PreFilter_Alignpagebutton);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Filter_Panel);
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isHidden());
    // The click would normally leave the check box down; it comes back up because its state
    // follows the filters and none is ticked.
    button->click();
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(dock->isFloating());
    EXPECT_FALSE(button->isChecked());   // down only while a filter is ticked

    // A copy, since the filter replaces the shown picture.
    const Bitmap24 before = w.ws.Loaded_Image.Picture;
    auto* negative = w.find<QCheckBox>(w.ws.ui.filter.negative);
    ASSERT_NE(negative, nullptr);
    negative->click();
    // Pixel (10, 10) is dark sky outside the disc with a grey value of 10, so the negative must
    // show 245.
    EXPECT_EQ(w.ws.Loaded_Image.Picture.pixel(10, 10)[1], 255 - before.pixel(10, 10)[1]);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->text(), "Prefilter Active");
    auto* blur = w.find<QSpinBox>(w.ws.ui.filter.BlurSpin);
    ASSERT_NE(blur, nullptr);
    // The strength can be set only while its filter is ticked, so the same box is checked before
    // and after the click.
    EXPECT_FALSE(blur->isEnabled());
    w.find<QCheckBox>(w.ws.ui.filter.PreBlur)->click();
    EXPECT_TRUE(blur->isEnabled());
    auto* stretchHi = w.find<QSpinBox>(w.ws.ui.filter.Stretchhi);
    EXPECT_EQ(stretchHi->singleStep(), 10);

    // The quality band and the reference controls are on the page too.
    for (form::Component* c : std::initializer_list<form::Component*>{
             &w.ws.ui.settings.QualityFilter, &w.ws.ui.settings.QualFilterDX, &w.ws.ui.align.CentralHVS,
             &w.ws.ui.settings.Compresfactor, &w.ws.ui.align.FOMspin, &w.ws.ui.align.GravityLo,
             &w.ws.ui.align.TrackDetect, &w.ws.ui.settings.Refframes})
        EXPECT_NE(w.find<QAbstractSpinBox>(*c), nullptr) << c->Name;
}
