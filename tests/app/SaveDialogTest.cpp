// The save buttons of the "Stack" and "Wavelet" pages: bound to their controls, and the
// dialogs they open offer the exact filter lists and write the file chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QRegularExpression>
#include <QTimer>

#include "AlignPageFixture.h"
#include "app/ImageView.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

// Answers the next save dialog: records its filters, picks the item and the name, accepts.
void answerSaveDialog(QStringList& filters, int item, const std::string& file, int tries = 200) {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) {
        if (tries > 0) QTimer::singleShot(5, [&filters, item, file, tries] { answerSaveDialog(filters, item, file, tries - 1); });
        return;
    }
    filters = d->nameFilters();
    filters.replaceInStrings(QRegularExpression(" +"), " ");   // Qt shows runs of blanks as one
    d->selectNameFilter(filters.value(item - 1));
    d->selectFile(QString::fromStdString(file));
    QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
}

}  // namespace

TEST(SaveDialogs, StackAndWaveletSaveButtonsWriteThroughTheirDialogs) {
    test::AlignWindow w;
    w.start();
    const auto files = test::writePlanetSeries(w.work.path(), 6);
    std::vector<std::string> picked{files.back()};
    picked.insert(picked.end(), files.begin(), files.end() - 1);
    w.openThroughDialog(picked);
    w.alignAndLimit(4);
    w.window.Pages()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    w.find<QPushButton>(w.ws.ui.stack.Stack_Button)->click();
    ASSERT_EQ(w.ws.ProgStatus, 4);

    auto* save = w.find<QPushButton>(w.ws.ui.stack.SaveButton);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "Save image");
    ASSERT_TRUE(save->isEnabled());
    ASSERT_NE(w.find<QCheckBox>(w.ws.ui.info.Savesubcontrol), nullptr);
    ASSERT_NE(w.find<QLineEdit>(w.ws.ui.info.Subdirname), nullptr);
    QStringList filters;
    const std::string stackFile = (w.work.path() / "moon.bmp").string();
    QTimer::singleShot(0, [&] { answerSaveDialog(filters, 7, stackFile); });
    save->click();
    EXPECT_EQ(filters, QStringList({"BMP (RGB) (*.BMP)", "JPEG (RGB) (*.JPG)", "FIT (16-bit) (*.FIT)",
                                    "FIT (32-bit) (*.FIT)", "Special Orbelune Fits (*.FITO)",
                                    "TIFF (16 bit RGB) (*.tif)", "PNG (16 bit RGB) (*.png)",
                                    "FIT (32 bit Float) (*.fit)"}));
    // The list as the model holds it keeps the blanks: "PNG  (16 bit RGB)".
    EXPECT_NE(w.ws.ui.settings.StackSaveDialog.Filter.find("|PNG  (16 bit RGB)|*.png|"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(w.work.path() / "moon.png"));
    EXPECT_TRUE(w.ws.ResultSaved);
    EXPECT_EQ(w.ws.ui.main.BatchMemo.Lines().back(), "SAVESTACK moon.png");

    // The processed image, after DO ALL.
    w.window.Pages()->setCurrentIndex(3);
    QCoreApplication::processEvents();
    w.find<QPushButton>(w.ws.ui.wavelet.DoAll)->click();
    auto* saveWavelet = w.find<QPushButton>(w.ws.ui.wavelet.SaveBMP2Button);
    ASSERT_NE(saveWavelet, nullptr);
    ASSERT_TRUE(saveWavelet->isEnabled());
    ASSERT_NE(w.find<QCheckBox>(w.ws.ui.info.StampImage), nullptr);
    w.host.messages.clear();
    QTimer::singleShot(0, [&] { answerSaveDialog(filters, 4, (w.work.path() / "processed").string()); });
    saveWavelet->click();
    EXPECT_EQ(filters, QStringList({"BMP (8BIT*RGB) (*.bmp)", "JPEG(8BIT*RGB) (*.JPG)", "FIT (16BIT) RGB separate (*.FIT)",
                                    "TIFF(16BIT *RGB) (*.TIF)", "PNG (16BIT*RGB) (*.PNG)"}));
    EXPECT_TRUE(std::filesystem::exists(w.work.path() / "processed.tif"));
    EXPECT_EQ(w.ws.ui.main.BatchMemo.Lines().back(), "SAVEWAVELET processed.tif");
}
