/*
 * Drives the "Final" page through its widgets and compares the picture it shows with the options
 * set and with a direct build of the same image. Both tests first render a synthetic stack on one
 * page and then open the next, because the final image is made from that result. The first test
 * covers the link between widgets and controls, the second the pixels, the crop and the clipboard
 * copy.
 */
#include <gtest/gtest.h>

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "ScreenShots.h"
#include "app/Binding.h"
#include "app/ImageView.h"
#include "processing/Final.h"
#include "processing/FinalHandlers.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::qt;

using test::coloursIn;
using test::keepShot;

namespace {

// A synthetic stack rendered on the "Wavelet" page, then the "Final" page opened.
void openFinalPage(test::AlignWindow& w, int width, int height) {
    test::SyntheticStack(w.ws, width, height);
    // Set before the pages are switched, so that it is in force when page 3 is entered.
    w.ws.browse.WaveletRecalcOnTab = true;
    // The order counts: page 3 supplies the processed image that page 4 builds on, and events are
    // handled after each switch.
    for (const int page : {3, 4}) {
        w.window.Pages()->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
}

// Here button is the one that caused the event and held the buttons still down during it, which
// differ for moves and releases.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A drag with the left button from `from` to `to` over the view.
void drag(QWidget* w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move is caused by no button, while the left one stays held; on release the held set is
    // empty.
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

// The "Final" page carries the rotation, flip and colour controls, each bound to its
// control both ways; opening the page builds the final image.
TEST(FinalPage, ControlsExistAndAreBound) {
    test::AlignWindow w;
    w.start(1280, 900);
    openFinalPage(w, 320, 240);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 4);
    auto& f = w.ws.ui.final;
    EXPECT_EQ(f.Rotate_Image.Picture.width(), w.ws.Process_Image.Picture.width());
    EXPECT_FALSE(f.Rotate_Image.Picture.empty());

    auto* spin = w.find<QDoubleSpinBox>(f.RxSpinEdit4);
    auto* combo = w.find<QComboBox>(f.ComboBox2);
    auto* dial = w.find<QDial>(f.JvDialButton1);
    auto* flipX = w.find<QCheckBox>(f.FlipX);
    auto* flipY = w.find<QCheckBox>(f.FlipY);
    ASSERT_TRUE(spin && combo && dial && flipX && flipY);
    for (form::TrackBar* t : {&f.HueSlider, &f.SaturationSlider, &f.Lightnessslider})
        ASSERT_NE(w.find<QSlider>(*t), nullptr) << t->Name;
    for (form::Control* c : {&f.Huelabel, &f.Saturationlabel, &f.Lightnesslabel, &f.degx10label})
        ASSERT_NE(w.find<QLabel>(*c), nullptr) << c->Name;
    EXPECT_EQ(combo->count(), 25);

    // The angle is set from the widget first and then from the control, and each side must follow
    // the other.
    spin->setValue(30);
    EXPECT_EQ(f.RxSpinEdit4.Value(), 30);
    f.RxSpinEdit4.SetValue(45);
    EXPECT_EQ(spin->value(), 45);
    // Setting the index alone does not emit activated, so the pick is signalled separately; entry
    // 2 then replaces the 45 degrees with 30.
    combo->setCurrentIndex(2);
    emit combo->activated(2);   // the user's pick
    EXPECT_EQ(f.RxSpinEdit4.Value(), 30);
    // The dial counts tenths of a degree: 905 shows as "90 degrees" while it turns, and the angle
    // becomes 90.5 once it is released.
    dial->setValue(905);
    EXPECT_EQ(w.find<QLabel>(f.degx10label)->text(), "90 degrees");
    emit dial->sliderReleased();
    EXPECT_EQ(f.RxSpinEdit4.Value(), 90.5);
    flipX->click();
    EXPECT_TRUE(f.FlipX.Checked());
    f.FlipY.SetChecked(true);
    EXPECT_TRUE(flipY->isChecked());
    EXPECT_TRUE(FinalOptionsOf(w.ws).FlipY);

    auto* hue = w.find<QSlider>(f.HueSlider);
    hue->setValue(40);
    emit hue->sliderReleased();
    EXPECT_EQ(w.find<QLabel>(f.Huelabel)->text(), "Hue :40");
    EXPECT_TRUE(w.host.messages.empty());
}

// A synthetic stack turned by 30 degrees, hue moved and saturation raised, mirrored.
TEST(FinalPageScreens, RotatedRecolouredSyntheticStack) {
    test::AlignWindow w;
    w.start(1380, 950);
    openFinalPage(w, 700, 520);
    ASSERT_EQ(w.ws.ui.main.Tab_pages.ItemIndex(), 4);
    auto& f = w.ws.ui.final;
    // A copy taken before any change, to compare with the result later.
    const Bitmap24 plain = f.Rotate_Image.Picture;

    w.find<QDoubleSpinBox>(f.RxSpinEdit4)->setValue(30);
    for (auto [t, v] : {std::pair{&f.HueSlider, 60}, std::pair{&f.SaturationSlider, 40}}) {
        auto* s = w.find<QSlider>(*t);
        s->setValue(v);
        // setValue does not emit sliderReleased, so the end of the user's drag is signalled by
        // hand.
        emit s->sliderReleased();
    }
    w.find<QCheckBox>(f.FlipX)->click();
    QCoreApplication::processEvents();

    const Bitmap24& shown = f.Rotate_Image.Picture;
    // The turned picture keeps the size of the source, which is why its corners fall outside it.
    ASSERT_EQ(shown.width(), 700);
    EXPECT_FALSE(shown == plain);
    // The corners that map outside the source are black.
    EXPECT_EQ(shown.pixel(0, 0)[0] + shown.pixel(0, 0)[1] + shown.pixel(0, 0)[2], 0);
    // Building the image directly from the same source and options must give exactly what the page
    // shows.
    Bitmap24 unflipped, built;
    HueHistogram h;
    BuildFinalImage(w.ws.ProcessedImage48, 700, 520, FinalOptionsOf(w.ws), unflipped, built, h);
    EXPECT_TRUE(shown == built);
    auto* view = w.find<qt::ImageView>(f.Rotate_Image);
    // More than 20 colours show that the view paints the picture and not a flat area.
    EXPECT_GT(coloursIn(view->grab().toImage()), 20);

    // A crop dragged up and to the left is ordered and drawn; a plain click keeps it.
    for (form::Control* c : {&f.savefinalbutton, &f.clipboardbutton, &f.RxSpeedButton1})
        ASSERT_NE(w.find<QPushButton>(*c), nullptr) << c->Name;
    ASSERT_NE(w.find<QCheckBox>(w.ws.ui.resize.Cropping), nullptr);
    // Started at the lower right corner, so left and right, and top and bottom, have to be swapped
    // into order.
    drag(view, QPoint(600, 400), QPoint(150, 100));
    // Press and release at the same point span no area, so the earlier crop must survive.
    drag(view, QPoint(300, 300), QPoint(300, 300));
    const IntRect& crop = w.ws.work.CropRect;
    EXPECT_EQ((std::array<int, 4>{crop.Left, crop.Top, crop.Right, crop.Bottom}), (std::array<int, 4>{150, 100, 600, 400}));
    EXPECT_TRUE(w.find<QCheckBox>(w.ws.ui.resize.Cropping)->isChecked());
    QCoreApplication::processEvents();
    const QImage painted = view->grab().toImage();
    // One pixel is tested on the top edge and one on the left edge, each next to the corner at
    // 150, 100.
    EXPECT_EQ(painted.pixelColor(151, 100), QColor(Qt::white));
    EXPECT_EQ(painted.pixelColor(150, 101), QColor(Qt::white));
    keepShot(w.window, "orbelune-final-page.png");

    // The copy takes the crop.
    w.find<QPushButton>(f.clipboardbutton)->click();
    Bitmap24 copied;
    ASSERT_TRUE(w.host.ClipboardBitmap(copied));
    // The crop from 150 to 600 and from 100 to 400 gives 450 by 300 pixels.
    EXPECT_EQ(copied.width(), 450);
    EXPECT_EQ(copied.height(), 300);
    // Unticked, the crop is no longer drawn.
    w.find<QCheckBox>(w.ws.ui.resize.Cropping)->click();
    QCoreApplication::processEvents();
    EXPECT_NE(view->grab().toImage().pixelColor(151, 100), QColor(Qt::white));
    EXPECT_TRUE(w.host.messages.empty());
}
