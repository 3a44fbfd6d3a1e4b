// A chart view that nobody sees does not lay its chart out for every change of the form; it
// takes the form as it is when it is shown or read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineSeries>
#include <QValueAxis>

#include "app/ChartView.h"
#include "app/QtApp.h"

using namespace orbelune;
using namespace orbelune::qt;

TEST(ChartView, AHiddenViewTakesTheFormWhenShownOrRead) {
    test::qtApp();
    form::Chart chart("AlignPage_chart", "TChart");
    ChartView view(chart);
    view.resize(400, 250);
    auto& s = chart.SeriesNamed("Power_spectrumseries");
    auto change = [&](int points, const char* caption) {
        s.points.clear();
        for (int p = 0; p < points; ++p) s.points.emplace_back(p, 2.0 * p);
        chart.SetCaption(caption);
        chart.Changed();
    };

    // Read while hidden: the series and axes are the form's.
    change(5, "first");
    EXPECT_EQ(view.chart()->title(), "");   // not laid out while hidden
    ASSERT_NE(view.Series("Power_spectrumseries"), nullptr);
    EXPECT_EQ(view.Series("Power_spectrumseries")->count(), 5);
    EXPECT_EQ(view.chart()->title(), "first");
    EXPECT_GE(view.LeftAxis()->max(), 8.0);

    // Several changes while hidden, then shown: the last one is what is shown.
    for (int n = 6; n <= 12; ++n) change(n, n == 12 ? "last" : "between");
    EXPECT_EQ(view.chart()->title(), "first");
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.chart()->title(), "last");
    EXPECT_EQ(view.Series("Power_spectrumseries")->count(), 12);
    EXPECT_GE(view.LeftAxis()->max(), 22.0);

    // Shown: every change at once.
    change(3, "shown");
    EXPECT_EQ(view.chart()->title(), "shown");
    EXPECT_EQ(view.Series("Power_spectrumseries")->count(), 3);
}
