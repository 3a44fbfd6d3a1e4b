/*
 * Drives the open dialog without a user, checking how its filters and its result travel to and
 * from the component it was built on, and how its preview pane reacts to the highlighted file.
 * Results land in the component's own fields, so the tests read those once the dialog has ended.
 * The first test runs the dialog modally through a helper; the second opens a series, then sends
 * the dialog its signals by hand, so that the workspace can be compared before and after.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "AlignPageFixture.h"
#include "app/core/Assemble.h"
#include "app/OpenDialog.h"
#include "support/ScriptedHost.h"
#include "sources/FrameBrowser.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

const char* const kSourceFilter =
    "Video and Mpeg (*.avi *.mpg *.mpeg)|*.avi; *.mpeg; *.mpg|Still frame(s) (*.bmp)|*.bmp|Fit frame(s) "
    "(*.fit)|*.fit; *.fits;*.fts|Still frame(s) (*.jpg)|*.jpg|Tiff frame(s)(*.tif)|*.tif; *.tiff|Png "
    "frame(s)(*.png)|*.png|LuCam recorder SER (*.ser)|*.ser|RAW (*.crw *.nef *.cr2 *.mrw *.dng "
    "*.arw)|*.nef;*.crw;*.cr2;*.mrw;*.dng;*.arw;|OrbeLune Framelist|*.ofl";

// Runs the dialog; `act` sees it shown and ends it.
template <class F>
bool runDialog(OpenDialog& d, F act) {
    // Execute blocks until the dialog ends, so the action is queued first and fires from the
    // dialog's event loop. It must accept or reject, or the call below never returns.
    QTimer::singleShot(0, &d, [&d, act] { act(d); });
    return d.Execute();
}

}  // namespace

TEST(AlignPageOpenDialog, ListsTheFiltersExactlyAsWrittenAndReturnsTheChoice) {
    test::qtApp();
    test::TempDir dir;
    ScriptedHost host;
    Workspace ws(host);
    ws.currentDir = dir.path();
    auto& component = ws.ui.source.Addbitmapdialog;
    ASSERT_EQ(component.Filter, kSourceFilter);
    OpenDialog d(ws, component);

    QStringList shown;
    bool multi = false;
    EXPECT_FALSE(runDialog(d, [&](OpenDialog& x) {
        shown = x.ShownFilters();
        multi = x.fileMode() == QFileDialog::ExistingFiles;
        x.reject();
    }));
    EXPECT_TRUE(multi);
    const QStringList expected = {"Video and Mpeg (*.avi *.mpg *.mpeg)", "Still frame(s) (*.bmp)",
                                  "Fit frame(s) (*.fit)",                "Still frame(s) (*.jpg)",
                                  "Tiff frame(s)(*.tif)",                "Png frame(s)(*.png)",
                                  "LuCam recorder SER (*.ser)",          "RAW (*.crw *.nef *.cr2 *.mrw *.dng *.arw)",
                                  "OrbeLune Framelist"};
    EXPECT_EQ(shown, expected);
    // What the dialog filters on: every pattern of the text, the empty one after the last ';' left out.
    const QStringList filters = NameFilters(component.Filter);
    EXPECT_EQ(filters[2], "Fit frame(s) (*.fit) (*.fit *.fits *.fts)");
    EXPECT_EQ(filters[7], "RAW (*.crw *.nef *.cr2 *.mrw *.dng *.arw) (*.nef *.crw *.cr2 *.mrw *.dng *.arw)");
    EXPECT_TRUE(component.Files.empty());

    // Accepted: the files in the order picked and the filter chosen, by its place.
    for (const char* name : {"b.fits", "a.fit"}) test::writeFile(dir / name, {1, 2, 3});
    // The index counts from 1: 3 stands for the Fit entry, which is filters[2] above. Both picked
    // files match its patterns.
    component.FilterIndex = 3;
    EXPECT_TRUE(runDialog(d, [&](OpenDialog& x) {
        // Several names are typed as quoted words with spaces between, the form QFileDialog itself
        // splits.
        x.findChild<QLineEdit*>("fileNameEdit")->setText("\"b.fits\" \"a.fit\"");
        // accept is a protected slot in QFileDialog, hence the call by name; the direct connection
        // runs it before the statement returns.
        QMetaObject::invokeMethod(&x, "accept", Qt::DirectConnection);
    }));
    EXPECT_EQ(component.FilterIndex, 3);
    ASSERT_EQ(component.Files.size(), 2u);
    EXPECT_EQ(std::filesystem::path(component.Files[0]).filename(), "b.fits");
    EXPECT_EQ(std::filesystem::path(component.FileName).filename(), "b.fits");
}

TEST(AlignPageOpenDialog, PreviewFillsThePaneAndLeavesTheOpenSourceAlone) {
    test::qtApp();
    test::TempDir dir;
    ScriptedHost host;
    Workspace ws(host);
    ws.currentDir = dir.path();
    ws.cacheDir = dir / "cache";
    AssembleWorkspace(ws);
    const auto series = test::writePlanetSeries(dir.path(), 3);
    ws.ui.source.Addbitmapdialog.FilterIndex = fiBMP;
    // The first name picked becomes the last frame, so this order opens as frames 0, 1, 2.
    host.answerFiles({series[2], series[0], series[1]});
    STARTFILESELECTION(ws);
    ASSERT_EQ(ws.ui.source.PreviewSlider.Max(), 2);
    // Copies, not references: the comparisons at the end need the state from before any preview.
    const Bitmap24 shown = ws.Loaded_Image.Picture;
    const auto files = ws.src.FileList;
    const int width = ws.src.ImageWidth, height = ws.src.ImageHeight;
    const size_t captions = host.captions.size();

    // A wide red frame: the thumbnail keeps its aspect (200 x 125 of the 200 x 150 pane).
    Bitmap24 red(64, 40);
    // 64 columns grow to 200 by a factor of 3.125, so the 40 rows become 125 and 25 of the 150
    // stay free of red.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) red.setPixel(x, y, 255, 0, 0);
    const auto other = dir / "other.bmp";
    WriteBmpFile(other, red);
    OpenDialog d(ws, ws.ui.source.Addbitmapdialog);
    emit d.currentChanged(QString::fromStdString(other.string()));
    EXPECT_EQ(d.PreviewText()->text(), "Image :64x40 8 bit");
    const QImage thumb = d.PreviewPicture()->pixmap().toImage();
    ASSERT_EQ(thumb.size(), QSize(OpenDialog::PreviewWidth, OpenDialog::PreviewHeight));
    // Row 60 lies inside the 125 red rows and row 140 beyond them, whether the picture sits at the
    // top or in the middle of the pane.
    EXPECT_EQ(thumb.pixelColor(100, 60), QColor(255, 0, 0));
    EXPECT_NE(thumb.pixelColor(100, 140), QColor(255, 0, 0));

    // A file that cannot be read says so and empties the file name; other files empty the pane.
    test::writeFile(dir / "broken.bmp", {'B', 'M', 0, 0});
    // The name is filled in first so that its removal by the failed preview can be seen.
    d.findChild<QLineEdit*>("fileNameEdit")->setText("broken.bmp");
    emit d.currentChanged(QString::fromStdString((dir / "broken.bmp").string()));
    EXPECT_EQ(d.PreviewText()->text(), "FILE CANNOT BE LOADED !");
    EXPECT_TRUE(d.findChild<QLineEdit*>("fileNameEdit")->text().isEmpty());
    test::writeFile(dir / "notes.txt", {'x'});
    emit d.currentChanged(QString::fromStdString((dir / "notes.txt").string()));
    EXPECT_TRUE(d.PreviewText()->text().isEmpty());

    EXPECT_TRUE(ws.Loaded_Image.Picture == shown);
    EXPECT_EQ(ws.src.FileList, files);
    EXPECT_EQ(ws.src.ImageWidth, width);
    EXPECT_EQ(ws.src.ImageHeight, height);
    EXPECT_EQ(host.captions.size(), captions);
}
