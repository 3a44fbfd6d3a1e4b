/*
 * Checks that form controls and the Qt widgets made for them stay in step in both directions, and
 * that each change calls the control's handler as often as it should. Most tests take a control
 * from a fresh workspace, bind a widget to it, then change one side and read the other. Which
 * changes fire differs by kind of control, so the handler counts matter as much as the values. The
 * last test covers bitmaps and images instead.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include "app/Binding.h"
#include "app/QtApp.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

// Qt needs its application object before the first widget is constructed, and this constructor
// sees to that.
struct AppFirst {
    AppFirst() { test::qtApp(); }
};

// Member order matters: the application comes first, and the parent widget, declared last, is
// destroyed first, taking its child widgets with it while the controls they are bound to still
// exist.
struct Fixture {
    AppFirst app;
    ScriptedHost host;
    Workspace ws{host};
    QWidget parent;
};

}  // namespace

TEST(Binding, CheckBoxBothWaysFiresOncePerChange) {
    Fixture f;
    auto& c = f.ws.ui.stack.Seams;
    int clicks = 0;
    c.OnClick.connect([&] { ++clicks; });
    auto* box = qobject_cast<QCheckBox*>(MakeWidget(c, &f.parent));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Use feather of ");
    box->click();   // the user
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(clicks, 1);
    // A change made by the code fires the handler too, so the count goes from 1 to 2.
    c.SetChecked(false);   // the code
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(clicks, 2);
    // Alignment is a plain field, so Changed() has to be called to pass it on; the right-to-left
    // layout puts the caption to the left of the box.
    c.Alignment = "taLeftJustify";
    c.Changed();
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
    c.SetEnabled(false);
    c.SetVisible(false);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->isHidden());
}

// Availability overrides both the enabled state and the hint.
TEST(Binding, UnavailableControlStaysDisabledWithItsHint) {
    Fixture f;
    auto& c = f.ws.ui.stack.Morph;
    c.SetHint("Morph the frames");
    auto* box = qobject_cast<QCheckBox*>(MakeWidget(c, &f.parent));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), "Morph the frames");
    c.SetAvailable(false);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), "Not available in this version");
    c.SetEnabled(true);   // the code enabling it changes nothing on screen
    // The new hint is kept while the control is unavailable and appears once it is available
    // again.
    c.SetHint("Morph the frames again");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), "Not available in this version");
    c.SetAvailable(true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), "Morph the frames again");
}

TEST(Binding, SliderFollowsRangeAndPosition) {
    Fixture f;
    auto& t = f.ws.ui.settings.ContrastSlider;
    int changes = 0;
    t.OnChange.connect([&] { ++changes; });
    auto* slider = qobject_cast<QSlider*>(MakeWidget(t, &f.parent));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(slider->value(), 250);
    slider->setValue(700);
    EXPECT_EQ(t.Position(), 700);
    EXPECT_EQ(changes, 1);
    // The position of 700 lies above the new maximum, so it is pulled down to 500.
    t.SetMax(500);   // moves the position, which fires
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(changes, 2);
}

TEST(Binding, ComboFiresForTheUserOnlyRadioGroupAlways) {
    Fixture f;
    auto& combo = f.ws.ui.settings.Processarea;
    int comboChanges = 0;
    combo.OnChange.connect([&] { ++comboChanges; });
    auto* box = qobject_cast<QComboBox*>(MakeWidget(combo, &f.parent));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 5);
    combo.SetItemIndex(3);
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_EQ(comboChanges, 0);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit box->activated(1);   // as the user's choice arrives
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(comboChanges, 1);

    auto& radio = f.ws.ui.settings.Differencemethodbox;
    int clicks = 0;
    radio.OnClick.connect([&] { ++clicks; });
    QWidget* group = MakeWidget(radio, &f.parent);
    const auto buttons = group->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_TRUE(buttons[3]->isChecked());
    buttons[0]->click();
    EXPECT_EQ(radio.ItemIndex(), 0);
    EXPECT_EQ(clicks, 1);
    // Unlike the combo box, the radio group fires for a change made by the code, hence the second
    // click.
    radio.SetItemIndex(2);
    EXPECT_TRUE(buttons[2]->isChecked());
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_EQ(clicks, 2);
}

TEST(Binding, TabsFollowTheControlAndTheUsersChoiceCallsTheHandler) {
    Fixture f;
    auto& c = f.ws.ui.main.Tab_pages;
    int changes = 0;
    c.OnChange.connect([&] { ++changes; });
    QTabWidget* tabs = MakePageTabs(&f.parent);
    // The pages are added before binding, which replaces their placeholder text with the control's
    // captions.
    for (int i = 0; i < 6; ++i) tabs->addTab(new QWidget, "x");
    Bind(tabs, c);
    EXPECT_EQ(tabs->tabText(5), "About");
    c.SetItemIndex(2);
    c.Changed();
    EXPECT_EQ(tabs->currentIndex(), 2);
    // Moving to page 2 from the code calls no handler; only the change made on the widget below
    // does.
    EXPECT_EQ(changes, 0);
    tabs->setCurrentIndex(4);   // a click on the tab
    EXPECT_EQ(c.ItemIndex(), 4);
    EXPECT_EQ(changes, 1);
    c.TabColours[5] = 0xC0DCC0;
    c.Changed();
    EXPECT_EQ(tabs->tabBar()->tabData(5).value<QColor>(), QColor(0xC0, 0xDC, 0xC0));
}

TEST(Binding, InfoPanelTakesCaptionPlacementAndVisibility) {
    Fixture f;
    auto& c = f.ws.ui.main.IAsemipanel4;
    auto* label = new QLabel(&f.parent);
    BindInfoPanel(label, c);
    EXPECT_TRUE(label->isHidden());
    c.SetLeft(12);
    c.SetTop(7);
    c.SetWidth(340);
    c.SetCaption(std::string(40, 'n'));
    c.SetVisible(true);
    EXPECT_FALSE(label->isHidden());
    // The test sets left, top and width but no height, so 24 is the height the panel already has.
    EXPECT_EQ(label->geometry(), QRect(12, 7, 340, 24));
    EXPECT_EQ(label->text(), QString(40, 'n'));
}

TEST(Binding, ViewsWrapTheBitmapWithoutACopy) {
    test::qtApp();
    Bitmap24 b(5, 3);   // rows of 15 bytes padded to 16
    // The last pixel of the last row is read correctly only if the 16-byte row stride is
    // respected.
    b.setPixel(4, 2, 200, 100, 50);
    const QImage img = WrapBitmap(b);
    // Equal pointers prove the image shares the bitmap's memory, so the bitmap must outlive it.
    EXPECT_EQ(img.constBits(), b.data());
    EXPECT_EQ(img.bytesPerLine(), 16);
    EXPECT_EQ(img.format(), QImage::Format_BGR888);
    EXPECT_EQ(img.pixelColor(4, 2), QColor(200, 100, 50));
    const Bitmap24 back = BitmapFromImage(img);
    EXPECT_TRUE(back == b);
}
