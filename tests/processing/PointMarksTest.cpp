// The alignment points over the processed view: "Show Alignpoints" toggles them and
// renders, each render places them (drizzled, resampled, moved by the stack margin), and
// unticking takes them away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WaveletFixture.h"
#include "processing/MaskHandlers.h"
#include "processing/RenderHandlers.h"

using namespace orbelune;

namespace {

using Mark = WaveletState::PointMark;

struct MarksFixture : test::RenderedFixture {
    // Three points (slots 1..3) at (x, y) with box size and padding, and their stack counts;
    // the list ticks as given.
    void points(std::vector<bool> ticks) {
        const struct {
            int x, y, size, padding, count;
        } p[] = {{40, 30, 64, 0, 17}, {21, 23, 32, 4, 9}, {101, 77, 128, 8, 3}};
        for (size_t k = 1; k <= 3; ++k) {
            ws.reg.APPositions[k] = {p[k - 1].x, p[k - 1].y};
            ws.reg.APFFTSizes[k] = p[k - 1].size;
            ws.reg.APZeroPadding[k] = p[k - 1].padding;
            ws.stack.APStackCounts[k] = p[k - 1].count;
        }
        ws.reg.APCount = 4;
        auto& list = ws.ui.stack.Alignmentpointlist;
        list.SetItems({"Point 1", "Point 2", "Point 3"});
        list.SetCheckedList(std::move(ticks));
    }
};

std::string describe(const Mark& m) {
    return std::to_string(m.Number) + ": (" + std::to_string(m.Circle.X) + "," + std::to_string(m.Circle.Y) + ") box " +
           std::to_string(m.Box.Left) + "," + std::to_string(m.Box.Top) + "-" + std::to_string(m.Box.Right) + "," +
           std::to_string(m.Box.Bottom) + " count " + std::to_string(m.Count) + " at " + std::to_string(m.CountAt.X) +
           "," + std::to_string(m.CountAt.Y) + " number at " + std::to_string(m.NumberAt.X) + "," +
           std::to_string(m.NumberAt.Y) + (m.First ? " first" : "");
}

std::vector<std::string> describe(const std::vector<Mark>& marks) {
    std::vector<std::string> out;
    for (const Mark& m : marks) out.push_back(describe(m));
    return out;
}

}  // namespace

// A click ticks the button, renders and leaves the marks of the ticked points; another
// click unticks it, renders and leaves none. A render while ticked follows the point list.
TEST(PointMarks, TheButtonShowsAndHidesThePointsWithARender) {
    MarksFixture f;
    f.points({true, false, true});
    auto& button = f.ws.ui.stack.Showalignpoints;
    ASSERT_FALSE(button.Checked());
    EXPECT_TRUE(f.ws.wavelet.PointMarks.empty());

    // What one render and one recomputation of the layers change in the view.
    const int render = f.picturesOf([&] { Change_Layers(f.ws); });
    const int layers = f.picturesOf([&] { Calc_Waveletlayers(f.ws); });
    ASSERT_GT(render, 0);
    ASSERT_GT(layers, 0);

    EXPECT_EQ(f.picturesOf([&] { button.Click(); }), render + layers);
    EXPECT_TRUE(button.Checked());
    const std::vector<std::string> shown = {"1: (40,30) box 8,-2-72,62 count 17 at 36,10 number at 36,36 first",
                                            "3: (101,77) box 45,21-157,133 count 3 at 97,57 number at 97,83"};
    EXPECT_EQ(describe(f.ws.wavelet.PointMarks), shown);
    EXPECT_EQ(f.ws.wavelet.RenderDepth, 0);

    // The list's ticks reach the marks with the next render.
    f.ws.ui.stack.Alignmentpointlist.SetCheckedList({false, true, true});
    Change_Layers(f.ws);
    ASSERT_EQ(f.ws.wavelet.PointMarks.size(), 2u);
    EXPECT_EQ(f.ws.wavelet.PointMarks[0].Number, 2);
    EXPECT_EQ(f.ws.wavelet.PointMarks[1].Number, 3);

    EXPECT_EQ(f.picturesOf([&] { button.Click(); }), 1 + layers);
    EXPECT_FALSE(button.Checked());
    EXPECT_TRUE(f.ws.wavelet.PointMarks.empty());
    Change_Layers(f.ws);
    EXPECT_TRUE(f.ws.wavelet.PointMarks.empty());

    // Unticking clears the marks even where no render can run (nothing decomposed yet).
    button.SetChecked(true);
    Change_Layers(f.ws);
    ASSERT_FALSE(f.ws.wavelet.PointMarks.empty());
    f.ws.wavelet.WaveletCalcLock = true;
    button.Click();
    EXPECT_TRUE(f.ws.wavelet.PointMarks.empty());
    EXPECT_TRUE(f.host.messages.empty());
}

// Where each mark goes: drizzled positions double and their boxes keep the whole box size,
// resampled ones scale and round half to even, the stack margin moves them; a region of
// interest shows none. Without points the alignment box shows with the stack weight at its
// centre (0 when the centre lies outside the weight plane).
TEST(PointMarks, PlacedByDrizzleResampleAndTheStackMargin) {
    MarksFixture f;
    Workspace& ws = f.ws;
    auto& st = ws.ui.stack;
    st.Showalignpoints.SetChecked(true);
    ws.StackWeightPlane.setSize(160, 120);
    ws.StackWeightPlane(50, 40) = 6.5f;
    ws.StackWeightPlane(51, 40) = 7.5f;
    ws.regState.fft.FFTSize = 64;
    struct Case {
        const char* name;
        bool withPoints;
        bool drizzle;
        double resample;   // 0: not resampled
        int marginX, marginY;
        bool roi;
        int centreX;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"points", true, false, 0, 0, 0, false, 50,
         {"1: (40,30) box 8,-2-72,62 count 17 at 36,10 number at 36,36 first",
          "2: (21,23) box 9,11-33,35 count 9 at 17,3 number at 17,29",
          "3: (101,77) box 45,21-157,133 count 3 at 97,57 number at 97,83"}},
        {"drizzled", true, true, 0, 0, 0, false, 50,
         {"1: (80,60) box 16,-4-144,124 count 17 at 76,40 number at 76,66 first",
          "2: (42,46) box 14,18-70,74 count 9 at 38,26 number at 38,52",
          "3: (202,154) box 82,34-322,274 count 3 at 198,134 number at 198,160"}},
        {"resampled, halves to even", true, false, 1.5, 0, 0, false, 50,
         {"1: (60,45) box 28,13-92,77 count 17 at 56,25 number at 56,51 first",
          "2: (32,34) box 20,22-44,46 count 9 at 28,14 number at 28,40",
          "3: (152,116) box 96,60-208,172 count 3 at 148,96 number at 148,122"}},
        {"stack margin", true, false, 0, 5, 7, false, 50,
         {"1: (45,37) box 13,5-77,69 count 17 at 41,17 number at 41,43 first",
          "2: (26,30) box 14,18-38,42 count 9 at 22,10 number at 22,36",
          "3: (106,84) box 50,28-162,140 count 3 at 102,64 number at 102,90"}},
        {"region of interest", true, false, 0, 0, 0, true, 50, {}},
        {"alignment box", false, false, 0, 0, 0, false, 50, {"1: (50,40) box 18,8-82,72 count 6 at 23,-8 number at 23,32"}},
        {"alignment box, weight halves to even", false, false, 0, 0, 0, false, 51,
         {"1: (51,40) box 19,8-83,72 count 8 at 24,-8 number at 24,32"}},
        {"alignment box drizzled, moved", false, true, 0, 3, 2, false, 50,
         {"1: (103,82) box 39,18-167,146 count 6 at 44,2 number at 44,74"}},
        {"alignment box outside the weights", false, false, 0, 0, 0, false, 170,
         {"1: (170,40) box 138,8-202,72 count 0 at 143,-8 number at 143,32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withPoints) {
            f.points({true, true, true});
        } else {
            ws.reg.APCount = 1;
            st.Alignmentpointlist.SetItems({});
        }
        st.Drizzle2.SetChecked(c.drizzle);
        st.Resampled.SetChecked(c.resample > 0);
        if (c.resample > 0) st.ResampleSpin.SetValue(c.resample);
        ws.stack.StackShiftBounds = {0, 0, c.marginX, c.marginY};
        ws.stack.ROIActive = c.roi;
        ws.regState.AlignCentreX = c.centreX;
        ws.regState.AlignCentreY = 40;
        SetProcessedPointMarks(ws);
        EXPECT_EQ(describe(ws.wavelet.PointMarks), c.expected);
    }
}

// The shown mask carries the ticked points at their stack positions moved by the stack
// margin (neither drizzle, resampling nor a region of interest moves them): the whole box
// size, the count above the box and the number at its left, all green. The normal image
// back (unticked "Show Mask") brings the processed view's marks back; with Showalignpoints
// up the mask shows none.
TEST(PointMarks, OverTheShownMask) {
    MarksFixture f;
    Workspace& ws = f.ws;
    auto& st = ws.ui.stack;
    f.points({true, false, true});
    ws.stack.StackShiftBounds = {0, 0, 5, 7};
    struct Case {
        const char* name;
        bool pointsShown;
        bool drizzle;
        bool roi;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> onMask = {"1: (45,37) box 13,5-77,69 count 17 at 13,-11 number at 13,29",
                                             "3: (106,84) box 42,20-170,148 count 3 at 42,4 number at 42,76"};
    const Case cases[] = {
        {"points shown", true, false, false, onMask},
        {"drizzled, region of interest", true, true, true, onMask},
        {"points hidden", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.Showalignpoints.SetChecked(c.pointsShown);
        st.Drizzle2.SetChecked(c.drizzle);
        ws.stack.ROIActive = c.roi;
        ws.ui.mask.MaskMethod.SetItemIndex(0);
        ws.ui.mask.ShowMask.SetChecked(false);
        ShowMaskClick(ws);
        ASSERT_TRUE(ws.ui.mask.ShowMask.Checked());
        EXPECT_EQ(describe(ws.wavelet.PointMarks), c.expected);
    }
    // "Show Mask" through the panel's build leaves the mask's marks; the normal image brings
    // back the processed view's marks.
    st.Drizzle2.SetChecked(false);
    ws.stack.ROIActive = false;
    st.Showalignpoints.SetChecked(true);
    ws.ui.wavelet.CreateMask.Click();
    ws.ui.mask.Masking.Click();
    EXPECT_EQ(describe(ws.wavelet.PointMarks), onMask);
    ws.ui.mask.ShowMask.SetChecked(true);
    ShowMaskClick(ws);
    EXPECT_EQ(describe(ws.wavelet.PointMarks),
              (std::vector<std::string>{"1: (45,37) box 13,5-77,69 count 17 at 41,17 number at 41,43 first",
                                        "3: (106,84) box 50,28-162,140 count 3 at 102,64 number at 102,90"}));
    EXPECT_TRUE(f.host.messages.empty());
}
