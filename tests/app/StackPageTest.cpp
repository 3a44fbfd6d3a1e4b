#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "AlignPageFixture.h"
#include "app/ChartView.h"
#include "app/ImageView.h"
#include "app/PanelDock.h"
#include "registration/StackOptions.h"
#include "registration/StackSliders.h"

using namespace orbelune;
using namespace orbelune::qt;

namespace {

QRadioButton* styleButton(test::AlignWindow& w, const char* text) {
    for (auto* b : w.findWidget<QGroupBox>("ResampleDrizzlegroupBox")->findChildren<QRadioButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QString label(test::AlignWindow& w, const form::Control& c) { return w.find<QLabel>(c)->text(); }

// The row (or column) of a chart picture drawn with the most lime pixels: a cut-off bar.
int limeLine(const QImage& img, bool column) {
    int best = -1, most = 0;
    const int lines = column ? img.width() : img.height(), along = column ? img.height() : img.width();
    for (int i = 0; i < lines; ++i) {
        int n = 0;
        for (int j = 0; j < along; ++j)
            if (img.pixelColor(column ? i : j, column ? j : i) == QColor(0, 255, 0)) ++n;
        if (n > most) most = n, best = i;
    }
    return best;
}

// A series opened through the dialog, the feature clicked at the disc's centre, aligned
// and limited at the given ranking position, then the "Stack" page opened.
struct LimitedSeries : test::AlignWindow {
    std::vector<std::string> files;
    explicit LimitedSeries(int frames, int limitAt) {
        start();
        files = test::writePlanetSeries(work.path(), frames);
        std::vector<std::string> picked{files.back()};
        picked.insert(picked.end(), files.begin(), files.end() - 1);
        openThroughDialog(picked);
        alignAndLimit(limitAt);
    }
    void openStackPage() {
        window.Pages()->setCurrentIndex(2);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(StackPage, WidgetsExistAndAreBoundToTheirControls) {
    test::AlignWindow w;
    w.start();
    auto* stack = w.find<QPushButton>(w.ws.ui.stack.Stack_Button);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->text(), "Stack");
    ASSERT_NE(w.find<QSlider>(w.ws.ui.stack.StackSlider), nullptr);
    ASSERT_NE(w.find<QSpinBox>(w.ws.ui.stack.LimitStack), nullptr);
    ASSERT_NE(w.find<ImageView>(w.ws.ui.stack.Stack_Image), nullptr);
    EXPECT_EQ(w.find<ImageView>(w.ws.ui.stack.Stack_Image)->window(), &w.window);

    // The limit step sits on the "Align" page, disabled until the frames are aligned.
    auto* limit = w.find<QPushButton>(w.ws.ui.stack.SetLimitButton);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->text(), "Limit");
    EXPECT_FALSE(limit->isEnabled());
    auto* percent =
        w.findWidget<QWidget>("LimitPanel")->findChild<QSpinBox*>(test::objectName(w.ws.ui.settings.OptimizeQualitySpin));
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->value(), 80);
    EXPECT_EQ(percent->singleStep(), 5);

    // The graphs are a panel of their own, hidden at rest; "Show Stackgraph" shows it.
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Stackgraphs_Panel);
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->parentWidget(), &w.window);
    EXPECT_TRUE(dock->isHidden());
    EXPECT_NE(dock->findChild<ChartView*>(test::objectName(w.ws.ui.stack.GlobalStack_chart)), nullptr);
    EXPECT_NE(dock->findChild<QSlider*>(test::objectName(w.ws.ui.stack.New_DifferenceCutSlider)), nullptr);
    EXPECT_EQ(dock->findChild<QSlider*>(test::objectName(w.ws.ui.stack.New_DifferenceCutSlider))->orientation(),
              Qt::Vertical);
    // One alignment box: the per-point graph is not offered.
    EXPECT_TRUE(dock->findChild<QWidget*>("PointStackGraphs")->isHidden());
    w.find<QCheckBox>(w.ws.ui.stack.Showstackgraph)->click();
    EXPECT_TRUE(w.ws.ui.pages.Stackgraphs_Panel.Visible());
    EXPECT_FALSE(dock->isHidden());

    // The options: the three styles, sigma-clipping and the nine filter weights.
    QRadioButton* none = styleButton(w, "None");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isChecked());
    EXPECT_NE(styleButton(w, "Drizzling"), nullptr);
    EXPECT_NE(w.find<QCheckBox>(w.ws.ui.stack.ActiveSigmastack), nullptr);
    EXPECT_EQ(w.findWidget<QGroupBox>("StackfilterBox")->findChildren<QSpinBox*>().size(), 9);
    EXPECT_TRUE(w.find<QDoubleSpinBox>(w.ws.ui.stack.ResampleSpin)->isHidden());   // only while resampling
}

TEST(StackPage, OptionsKeepEachOtherConsistent) {
    test::AlignWindow w;
    w.start();
    auto* fast = w.find<QCheckBox>(w.ws.ui.stack.FastStack);
    auto* drizzle = w.find<QCheckBox>(w.ws.ui.stack.Drizzle2);
    ASSERT_TRUE(fast->isChecked());

    // Drizzling: factor 2.0, "Fast method" off and disabled, "Use Drizzling" ticked.
    w.ws.ui.stack.ResampleSpin.SetValue(3.0);
    styleButton(w, "Drizzling")->click();
    EXPECT_TRUE(drizzle->isChecked());
    EXPECT_FALSE(fast->isChecked());
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_DOUBLE_EQ(w.find<QDoubleSpinBox>(w.ws.ui.stack.ResampleSpin)->value(), 2.0);
    EXPECT_FLOAT_EQ(w.ws.stack.ResampleFactor, 2.0f);
    // "None" enables "Fast method" again without ticking it.
    styleButton(w, "None")->click();
    EXPECT_TRUE(fast->isEnabled());
    EXPECT_FALSE(fast->isChecked());
    EXPECT_FALSE(w.ws.ui.stack.Drizzling.Checked());

    // Resampling an 8-bit source shows its factor and filter and leaves the stack unexpanded.
    w.find<QCheckBox>(w.ws.ui.stack.Expandstack)->click();
    styleButton(w, "Resampling")->click();
    EXPECT_TRUE(w.ws.ui.stack.Resampled.Checked());
    EXPECT_FALSE(w.find<QDoubleSpinBox>(w.ws.ui.stack.ResampleSpin)->isHidden());
    EXPECT_FALSE(w.find<QComboBox>(w.ws.ui.stack.ResampleMethod)->isHidden());
    EXPECT_FALSE(w.find<QCheckBox>(w.ws.ui.stack.Expandstack)->isChecked());
    EXPECT_FALSE(drizzle->isChecked());
    styleButton(w, "None")->click();

    // A source deeper than 8 bits refuses resampling with the message, back to "None".
    w.ws.src.SourceIsFIT = true;
    w.host.messages.clear();
    styleButton(w, "Resampling")->click();
    ASSERT_EQ(w.host.messages.size(), 1u);
    EXPECT_EQ(w.host.messages[0].caption, ResampleRefusedCaption);
    EXPECT_TRUE(styleButton(w, "None")->isChecked());
    EXPECT_FALSE(w.ws.ui.stack.Resampled.Checked());
    w.ws.src.SourceIsFIT = false;

    // "Active" items toggle through their handlers: one click on, one click off.
    auto* sigma = w.find<QCheckBox>(w.ws.ui.stack.ActiveSigmastack);
    sigma->click();
    EXPECT_TRUE(w.ws.ui.stack.ActiveSigmastack.Checked());
    EXPECT_TRUE(sigma->isChecked());
    sigma->click();
    EXPECT_FALSE(w.ws.ui.stack.ActiveSigmastack.Checked());
    // "Stack above average-intensity" clears the three other sigma options.
    w.find<QCheckBox>(w.ws.ui.stack.CutSigmahidown)->click();
    for (const form::CheckBox* c : {&w.ws.ui.stack.Sigmalo, &w.ws.ui.stack.sigmahi, &w.ws.ui.stack.RejectMax})
        EXPECT_FALSE(w.find<QCheckBox>(*c)->isChecked()) << c->Name;

    // A preset fills the nine weights and the kernel takes their sum as divisor; "Reset" all 1.
    auto* presets = w.find<QComboBox>(w.ws.ui.stack.Stackfiltermethod);
    const int lowpass3 = presets->findText("lowpass3");
    ASSERT_GE(lowpass3, 0);
    presets->setCurrentIndex(lowpass3);
    emit presets->activated(lowpass3);
    const int expected[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    const auto& st = w.ws.ui.stack;
    const form::SpinEdit* weights[9] = {&st.Stackfilter11, &st.Stackfilter12, &st.Stackfilter13,
                                        &st.Stackfilter21, &st.Stackfilter22, &st.Stackfilter23,
                                        &st.Stackfilter31, &st.Stackfilter32, &st.Stackfilter33};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(w.find<QSpinBox>(*weights[i])->value(), expected[i]) << weights[i]->Name;
    EXPECT_EQ(w.ws.stack.FilterKernel[0], 16);
    w.find<QSpinBox>(w.ws.ui.stack.Stackfilter22)->setValue(8);
    w.find<QPushButton>(w.ws.ui.stack.SpTBXItem23)->click();   // "Set"
    EXPECT_EQ(w.ws.stack.FilterKernel[0], 20);
    w.find<QPushButton>(w.ws.ui.stack.SpTBXItem9)->click();    // "Reset"
    EXPECT_EQ(w.find<QSpinBox>(w.ws.ui.stack.Stackfilter11)->value(), 1);
    EXPECT_EQ(w.ws.stack.FilterKernel[0], 9);
    auto* filter = w.find<QCheckBox>(w.ws.ui.stack.Stackfilterset);
    filter->click();
    EXPECT_TRUE(w.ws.ui.stack.Stackfilterset.Checked());
    EXPECT_TRUE(w.ws.ui.main.ActiveOptions.Checked(5));
}

TEST(StackPage, LimitThenTheStackSliderSetsTheCountAndStackStacksIt) {
    LimitedSeries w(12, 9);
    ASSERT_EQ(w.ws.ProgStatus, 2);
    // "Limit": the ranking cut at the slider, the "Optimize" page opened, the stack slider set.
    EXPECT_EQ(w.ws.browse.LimitFrame, 9);
    EXPECT_EQ(w.ws.MaxTabPage, 2);
    EXPECT_EQ(w.window.Pages()->currentIndex(), 1);
    EXPECT_FALSE(w.find<QPushButton>(w.ws.ui.align.AlignButton)->isEnabled());
    auto* slider = w.find<QSlider>(w.ws.ui.stack.StackSlider);
    EXPECT_EQ(slider->maximum(), 9);
    EXPECT_EQ(slider->value(), 9);
    EXPECT_EQ(w.find<QSpinBox>(w.ws.ui.stack.LimitStack)->maximum(), 10);

    w.openStackPage();
    ASSERT_EQ(w.window.Pages()->currentIndex(), 2);
    EXPECT_EQ(w.ws.WorkStage, 6);

    // Moving the slider recounts the frames shown and captions the cut-offs.
    slider->setValue(4);
    ASSERT_EQ(w.ws.ui.stack.StackSlider.Position(), 4);
    const auto& tb = w.ws.ui.stack.StackSlider;
    const ShownStackCount shown = CountShownStackFrames(w.ws.reg.FrameRecords, w.ws.reg.Ranking, tb.Tag, 4,
                                                        w.ws.ui.stack.differencecutslider.Position());
    EXPECT_EQ(shown.Count, 5);
    EXPECT_EQ(w.ws.browse.StackFrameCount, 5);
    EXPECT_TRUE(w.window.StatusField(3)->text().startsWith("Stacksize: 5 Low quality :"))
        << w.window.StatusField(3)->text().toStdString();
    EXPECT_EQ(label(w, w.ws.ui.stack.RxLabel5), "Quality Cutoff (red) ( % 44)");
    EXPECT_TRUE(label(w, w.ws.ui.stack.RxLabel4).startsWith("Difference (green) (max ="));

    // The spin counts from 1: 3 frames puts the slider at position 2.
    w.find<QSpinBox>(w.ws.ui.stack.LimitStack)->setValue(3);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(w.ws.browse.StackFrameCount, 3);
    slider->setValue(4);

    // "Stack": the page is locked while it runs and shows the stack of the five frames after.
    bool lockedDuringRun = false;
    int progressMax = -1;
    QTimer::singleShot(0, [&] {
        lockedDuringRun = !w.find<QPushButton>(w.ws.ui.stack.Stack_Button)->isEnabled();
        progressMax = w.window.ProgressBar()->maximum();
    });
    w.host.messages.clear();
    w.find<QPushButton>(w.ws.ui.stack.Stack_Button)->click();
    EXPECT_TRUE(w.host.messages.empty());
    EXPECT_TRUE(lockedDuringRun);
    EXPECT_EQ(progressMax, 4);
    EXPECT_TRUE(w.find<QPushButton>(w.ws.ui.stack.Stack_Button)->isEnabled());
    EXPECT_EQ(w.ws.ProgStatus, 4);
    EXPECT_EQ(w.ws.MaxTabPage, 4);
    EXPECT_EQ(w.window.Pages()->currentIndex(), 2);
    EXPECT_EQ(w.window.StatusField(3)->text(), "Stack size (n=5) - (240x180)");
    EXPECT_EQ(w.ws.ui.main.BatchMemo.Lines().back(), "STACK");

    auto* view = w.find<ImageView>(w.ws.ui.stack.Stack_Image);
    EXPECT_EQ(view->size(), QSize(240, 180));
    Bitmap24 first;
    ReadBmpFile(w.files[0], first);
    EXPECT_FALSE(w.ws.Stack_Image.Picture == first);
    const QImage shown24 = view->grab().toImage();
    const Bitmap24& pic = w.ws.Stack_Image.Picture;
    EXPECT_EQ(shown24.pixelColor(120, 20).green(), pic.pixel(120, 20)[1]);
}

TEST(StackPage, GraphsShowTheRankingAndTheCutOffBarsFollowTheSliders) {
    LimitedSeries w(12, 9);
    w.openStackPage();
    // Alignment disables "Show Stackgraph" until the frames are optimised; the optimizer
    // run enables it again.
    auto* show = w.find<QCheckBox>(w.ws.ui.stack.Showstackgraph);
    EXPECT_FALSE(show->isEnabled());
    w.ws.ui.stack.Showstackgraph.SetEnabled(true);
    show->click();
    auto* dock = w.find<PanelDock>(w.ws.ui.pages.Stackgraphs_Panel);
    ASSERT_FALSE(dock->isHidden());
    EXPECT_TRUE(dock->isFloating());
    QCoreApplication::processEvents();

    auto* chart = dock->findChild<ChartView*>(test::objectName(w.ws.ui.stack.GlobalStack_chart));
    QLineSeries* quality = chart->Series("FastLineSeries1");
    QLineSeries* difference = chart->Series("FastLineSeries2");
    ASSERT_NE(quality, nullptr);
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(quality->count(), 10);   // the ranking up to the limit
    EXPECT_EQ(difference->count(), 10);
    EXPECT_DOUBLE_EQ(quality->at(0).y(), 1.0);
    EXPECT_EQ(quality->color(), QColor(255, 0, 0));

    // The stack page's view shows the frame at the slider, with its alignment point.
    const int frame = w.ws.reg.Ranking[static_cast<size_t>(w.ws.ui.stack.StackSlider.Position())].Frame;
    Bitmap24 expected;
    ReadBmpFile(w.files[static_cast<size_t>(frame)], expected);
    EXPECT_TRUE(w.ws.Stack_Image.Picture == expected);
    ASSERT_EQ(w.ws.selection.StackImageCircles.size(), 1u);
    const OverlayCircle c = w.ws.selection.StackImageCircles[0];
    const QImage shot = w.find<ImageView>(w.ws.ui.stack.Stack_Image)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(c.X + c.Radius, c.Y), QColor(Qt::yellow));

    // The difference slider counts from the top: down a quarter, the cut-off at 75 %.
    auto* cut = dock->findChild<QSlider*>(test::objectName(w.ws.ui.stack.New_DifferenceCutSlider));
    cut->setValue(250);
    EXPECT_EQ(w.ws.ui.stack.differencecutslider.Position(), 750);
    const QString differenceLabel = label(w, w.ws.ui.stack.RxLabel4);
    EXPECT_TRUE(differenceLabel.endsWith("Cutoff % 75)")) << differenceLabel.toStdString();
    QCoreApplication::processEvents();
    const QRectF plot = chart->chart()->plotArea();
    const QImage drawn = chart->grab().toImage();
    EXPECT_NEAR(limeLine(drawn, false), plot.top() + 0.25 * plot.height(), 3.0);
    // The quality bar stands at the slider's place across the plot.
    w.find<QSlider>(w.ws.ui.stack.StackSlider)->setValue(3);
    QCoreApplication::processEvents();
    EXPECT_NEAR(limeLine(chart->grab().toImage(), true), plot.left() + 3 / 9.001 * plot.width(), 3.0);
    // "Reset" opens the stack to the limit again.
    dock->findChild<QPushButton*>(test::objectName(w.ws.ui.stack.SpTBXItem5))->click();
    EXPECT_EQ(w.find<QSlider>(w.ws.ui.stack.StackSlider)->value(), 9);
}
