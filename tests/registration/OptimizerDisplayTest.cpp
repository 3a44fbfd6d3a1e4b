// What the optimizer shows: the patch display of the main box and of the points, the
// movements plot and the progress pointer over the optimizer chart.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "StackingTestFixture.h"
#include "registration/OptimizerDisplay.h"
#include "registration/OptimizerRuns.h"

namespace orbelune {
namespace {

using Mark = form::ImageView::TextMark;

bool sameMarks(const std::vector<Mark>& a, const std::vector<Mark>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].text != b[k].text) return false;
    return true;
}

std::string marksText(const std::vector<Mark>& marks) {
    std::string s;
    for (const Mark& m : marks) s += "(" + std::to_string(m.x) + "," + std::to_string(m.y) + ",'" + m.text + "') ";
    return s;
}

// The square of `size` at (dx, dy) of the display equals the square at (sx, sy) of src,
// where that lies in src.
void expectSquare(const Bitmap24& display, int dx, int dy, const Bitmap24& src, int sx, int sy, int size,
                  const char* what) {
    int compared = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int xs = sx + x, ys = sy + y;
            if (xs < 0 || ys < 0 || xs >= src.width() || ys >= src.height()) continue;
            const uint8_t* a = display.pixel(dx + x, dy + y);
            const uint8_t* b = src.pixel(xs, ys);
            ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << what << " at " << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, size * size / 2) << what;
}

bool white(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

std::string processing(int number) { return " Processing " + std::to_string(number) + std::string(12, ' '); }

// Frames of one noise texture at whole-pixel shifts, aligned on a box of 32 around the
// middle, the limit at the last frame.
struct AlignedNoise : test::SeriesFixture {
    static constexpr int W = 96, H = 88;
    std::vector<std::pair<int, int>> shifts{{0, 0}, {2, -1}, {-3, 2}, {1, 3}, {-2, -2}, {3, 1}};

    AlignedNoise() {
        std::vector<Bitmap24> frames;
        for (const auto& [dx, dy] : shifts) frames.push_back(test::shiftedNoise(W, H, dx, dy));
        ws.ui.align.FFT_Group.SetItemIndex(0);
        open(frames);
        ws.Loaded_Image.LastMouse = {48, 44, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
        ws.ui.align.AlignButton.Click();
        EXPECT_EQ(ws.ProgStatus, 2);
        ws.ui.source.PreviewSlider.SetPosition(static_cast<int>(shifts.size()) - 1);
        ws.ui.stack.SetLimitButton.Click();
        for (auto& r : ws.reg.FrameRecords) r.OptimizerGain = 90;
    }
};

}  // namespace

// One V4 pass: the display holds the reference box at (0, 0) and the last frame's box at
// its new shift at (N + 10, 0), which shows the same texture, with the three captions; the
// movements plot has one red pixel per optimised frame inside its black frame; the pointer
// steps along the chart with every frame met and ends past the chart.
TEST(OptimizerDisplay, V4PassShowsBoxesCaptionsMovementsAndProgress) {
    AlignedNoise fx;
    Workspace& ws = fx.ws;
    const int n = ws.regState.fft.FFTSize;
    ASSERT_EQ(n, 32);
    const auto& ranking = ws.reg.Ranking;
    const int M = ws.ui.source.AlignSlider.Max();
    ASSERT_EQ(M, 5);
    // One frame excluded (not met), one settled (met, not worked on).
    const int excluded = ranking[2].Frame, settled = ranking[4].Frame;
    ws.reg.FrameRecords[static_cast<size_t>(excluded)].Excluded = true;
    ws.reg.FrameRecords[static_cast<size_t>(settled)].OptimizerGain = 1;
    ws.ui.settings.ShowMovementwindow.SetChecked(true);
    auto& align = ws.ui.source.Align_Image;
    align.Texts.push_back({1, 1, "left from before"});
    ws.ui.stack.Optimizer_chart.SetWidth(400);
    auto& pointer = ws.ui.stack.Showgraph2pointer;
    std::vector<int> lefts;
    pointer.Changed.connect([&] {
        if (lefts.empty() || lefts.back() != pointer.Left()) lefts.push_back(pointer.Left());
    });

    Run_Optimizer(ws);

    // The pointer: Round(width x counter / M + 5) for counter 1..5 (the excluded frame is
    // passed over, the settled one counts), then width + 5.
    EXPECT_EQ(lefts, (std::vector<int>{85, 165, 245, 325, 405}));
    EXPECT_EQ(pointer.Left(), 405);

    // The last frame worked on is the last ranked one.
    const int last = ranking[5].Frame;
    const TAPBlock& b = ws.reg.FrameRecords[static_cast<size_t>(last)].Blocks[0];
    EXPECT_EQ(b.ShiftX, fx.shifts[static_cast<size_t>(last)].first);
    EXPECT_EQ(b.ShiftY, fx.shifts[static_cast<size_t>(last)].second);
    const Bitmap24& d = align.Picture;
    ASSERT_EQ(d.width(), 2 * n + 20);
    ASSERT_EQ(d.height(), n + 70);
    const int cx = ws.regState.AlignCentreX, cy = ws.regState.AlignCentreY;
    expectSquare(d, 0, 0, ws.regState.Filtered_Reference_Image, cx - n / 2, cy - n / 2, n + 1, "reference box");
    expectSquare(d, n + 10, 0, ws.Loaded_Image.Picture, cx + b.ShiftX - n / 2, cy + b.ShiftY - n / 2, n + 1,
                 "current box");
    // At the found shift the frame's box shows what the reference box shows.
    expectSquare(d, n + 10, 0, d, 0, 0, n + 1, "current against reference");
    for (int x = 0; x < d.width(); ++x) EXPECT_TRUE(white(d, x, n + 20)) << x;   // under the boxes
    const std::vector<Mark> captions{{n / 4 - 8, n + 15, " Reference "},
                                     {n / 4 + n, n + 15, " Current "},
                                     {n - n / 4 - 16, n + 40, processing(last)}};
    EXPECT_TRUE(sameMarks(align.Texts, captions)) << marksText(align.Texts);

    // Movements: white inside a black frame, a red pixel at each worked frame's shift + 100.
    const Bitmap24& m = ws.ui.stack.Moveimage.Picture;
    ASSERT_EQ(m.width(), 200);
    ASSERT_EQ(m.height(), 200);
    std::set<std::pair<int, int>> red;
    for (int p = 0; p <= M; ++p) {
        const TFrameRecord& r = ws.reg.FrameRecords[static_cast<size_t>(ranking[static_cast<size_t>(p)].Frame)];
        if (!r.Excluded && ranking[static_cast<size_t>(p)].Frame != settled)
            red.insert({r.Blocks[0].ShiftX + 100, r.Blocks[0].ShiftY + 100});
    }
    ASSERT_EQ(red.size(), 4u);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = m.pixel(x, y);
            const bool edge = x == 0 || y == 0 || x == 199 || y == 199;
            const bool isRed = p[2] == 255 && p[1] == 0 && p[0] == 0;
            const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
            if (edge) {
                ASSERT_TRUE(isBlack) << x << "," << y;
            } else if (red.count({x, y})) {
                ASSERT_TRUE(isRed) << x << "," << y;
            } else {
                ASSERT_TRUE(white(m, x, y)) << x << "," << y;
            }
        }

    // Without the movements panel the plot is cleared and stays empty. Every frame met:
    // the pointer passes the chart's end at counter M + 1 and comes back to width + 5.
    ws.ui.settings.ShowMovementwindow.SetChecked(false);
    for (auto& r : ws.reg.FrameRecords) {
        r.OptimizerGain = 90;
        r.Excluded = false;
    }
    lefts.clear();
    Run_Optimizer(ws);
    for (const auto& [x, y] : red) EXPECT_TRUE(white(m, x, y));
    EXPECT_EQ(lefts, (std::vector<int>{85, 165, 245, 325, 405, 485, 405}));
}

// Resampled: the enlarged reference box at (0, 0), the frame's enlarged box at (2h + 10, 0)
// from the enlarged frame, the captions at h, 3h and 2h.
TEST(OptimizerDisplay, ResampledPassShowsEnlargedBoxes) {
    AlignedNoise fx;
    Workspace& ws = fx.ws;
    ws.ui.stack.ResampleDrizzlegroup.SetItemIndex(1);
    ASSERT_TRUE(ws.ui.stack.Resampled.Checked());
    const double f = ws.stack.ResampleFactor;
    ASSERT_EQ(f, 2.0);
    Run_Optimizer(ws);
    const int n = 64, h = 32;   // the box of 32 enlarged
    const Bitmap24& d = ws.ui.source.Align_Image.Picture;
    ASSERT_EQ(d.width(), 2 * n + 20);
    ASSERT_EQ(d.height(), n + 70);
    const int cx = 2 * ws.regState.AlignCentreX, cy = 2 * ws.regState.AlignCentreY;
    expectSquare(d, 0, 0, ws.regState.Reference_ResampledImage, cx - n / 2, cy - n / 2, n + 1, "reference box");
    const int last = ws.reg.Ranking[5].Frame;
    const TAPBlock& b = ws.reg.FrameRecords[static_cast<size_t>(last)].Blocks[0];
    EXPECT_EQ(b.ShiftX, 2 * fx.shifts[static_cast<size_t>(last)].first);   // in enlarged pixels
    expectSquare(d, 2 * h + 10, 0, ws.stack.Loaded_ResampledImage, cx + b.ShiftX - h, cy + b.ShiftY - h, 2 * h + 1,
                 "current box");
    const std::vector<Mark> captions{{h, 2 * h + 15, " Reference "}, {3 * h, 2 * h + 15, " Current "},
                                     {2 * h, 2 * h + 30, processing(last)}};
    EXPECT_TRUE(sameMarks(ws.ui.source.Align_Image.Texts, captions)) << marksText(ws.ui.source.Align_Image.Texts);
}

// Up to three points side by side: column k after 2 N + 20 of each point before it, the
// height the largest N + 70 of the shown points.
TEST(OptimizerDisplay, PointLayout) {
    struct Case {
        int points;
        std::vector<int> sizes;   // points 1..
        int width, height;
        std::vector<int> columns;
    };
    for (const Case& c : {Case{1, {64}, 148, 134, {0}}, Case{2, {64, 32}, 232, 134, {0, 148}},
                          Case{3, {32, 128, 64}, 508, 198, {0, 84, 360}},
                          Case{5, {32, 48, 64, 256, 512}, 348, 134, {0, 84, 200}}}) {
        RegistrationTables t;
        t.APCount = c.points;
        for (size_t k = 0; k < c.sizes.size(); ++k) t.APFFTSizes[k + 1] = c.sizes[k];
        const PointDisplayLayout l = PointDisplayLayoutOf(t);
        EXPECT_EQ(l.Shown, static_cast<int>(c.columns.size())) << c.points;
        EXPECT_EQ(l.Width, c.width) << c.points;
        EXPECT_EQ(l.Height, c.height) << c.points;
        for (size_t k = 0; k < c.columns.size(); ++k) EXPECT_EQ(l.Column[k + 1], c.columns[k]) << c.points << " " << k;
    }
}

namespace {

// A workspace with points of the given sizes and paddings on one frame record.
struct PointFrame {
    ScriptedHost host;
    Workspace ws{host};
    PointFrame(const std::vector<int>& sizes, const std::vector<int>& padding, const std::vector<APPoint>& at,
               int sx, int sy) {
        ws.reg.APCount = static_cast<int>(sizes.size());
        ResizeFrameTables(ws.reg, 3);
        for (size_t k = 0; k < sizes.size(); ++k) {
            ws.reg.APFFTSizes[k + 1] = sizes[k];
            ws.reg.APZeroPadding[k + 1] = padding[k];
            ws.reg.APPositions[k + 1] = at[k];
            TAPBlock& b = ws.reg.FrameRecords[2].Blocks[k + 1];
            b.ShiftX = sx;
            b.ShiftY = sy;
        }
        // A stale display: another size, dark, with a text.
        auto& align = ws.ui.source.Align_Image;
        align.Picture.setSize(10, 10);
        align.Texts.push_back({0, 0, "stale"});
    }
};

}  // namespace

// The point display: each shown point's reference box at the top of its column and its
// box (less its zero padding) at its shift right of it, the captions under them; points
// past the third are not shown.
TEST(OptimizerDisplay, PointPatchesSideBySide) {
    const std::vector<int> sizes{32, 48, 24, 64};
    const std::vector<int> padding{0, 4, 0, 0};
    const std::vector<APPoint> at{{40, 40}, {60, 44}, {30, 56}, {50, 50}};
    PointFrame fx(sizes, padding, at, 3, -2);
    Workspace& ws = fx.ws;
    ws.regState.Filtered_Reference_Image = test::shiftedNoise(100, 90, 0, 0);
    ws.Loaded_Image.Picture = test::shiftedNoise(100, 90, 3, -2);
    ShowPointPatches(ws, 2, 0.0);

    const auto& align = ws.ui.source.Align_Image;
    EXPECT_TRUE(align.Visible());
    const Bitmap24& d = align.Picture;
    ASSERT_EQ(d.width(), 84 + 116 + 68);
    ASSERT_EQ(d.height(), 48 + 70);
    const int columns[3] = {0, 84, 200};
    std::vector<Mark> expected;
    for (int k = 3; k >= 1; --k) {
        const int n = sizes[k - 1], h = n / 2 - padding[k - 1], col = columns[k - 1];
        const APPoint p = at[k - 1];
        expectSquare(d, col, 0, ws.regState.Filtered_Reference_Image, p.X - n / 2, p.Y - n / 2, n + 1, "reference");
        expectSquare(d, col + n + 10, 0, ws.Loaded_Image.Picture, p.X + 3 - h, p.Y - 2 - h, 2 * h + 1, "current");
        // The same texture: the current box shows the reference around the point.
        expectSquare(d, col + n + 10, 0, ws.regState.Filtered_Reference_Image, p.X - h, p.Y - h, 2 * h + 1,
                     "current against reference");
        // The padded point's box is narrower than its column's place: white beside it.
        if (2 * h + 1 < n + 1) {
            EXPECT_TRUE(white(d, col + n + 10 + 2 * h + 1, 0));
        }
        expected.push_back({col, n + 15, " Reference AP" + std::to_string(k)});
        if (k == 1) expected.push_back({col + n + 10, n + 15, "   Current "});
        expected.push_back({n - n / 4 - 16, n + 40, processing(3)});
    }
    EXPECT_TRUE(sameMarks(align.Texts, expected)) << marksText(align.Texts);
    EXPECT_TRUE(white(d, 0, 33));    // under point 1's reference box
    EXPECT_TRUE(white(d, 83, 0));    // between the columns
}

// Resampled: point 1 alone, its enlarged reference box at (0, 0) and its enlarged box at
// (2h + 10, 0), the display large enough for both.
TEST(OptimizerDisplay, ResampledPointPatchShowsPointOneOnly) {
    PointFrame fx({32, 32}, {2, 0}, {{40, 36}, {20, 20}}, 5, 4);
    Workspace& ws = fx.ws;
    ws.regState.Reference_ResampledImage = test::shiftedNoise(200, 180, 0, 0);
    ws.stack.Loaded_ResampledImage = test::shiftedNoise(200, 180, 5, 4);
    ws.regState.Filtered_Reference_Image = test::shiftedNoise(100, 90, 0, 0, 11);
    ws.Loaded_Image.Picture = ws.regState.Filtered_Reference_Image;
    ShowPointPatches(ws, 2, 2.0);

    const auto& align = ws.ui.source.Align_Image;
    const Bitmap24& d = align.Picture;
    ASSERT_EQ(d.width(), 168);    // the two columns: wider than the enlarged boxes' 148
    ASSERT_EQ(d.height(), 134);   // the enlarged box of 64 + 70
    const int h = 28, cx = 80, cy = 72;
    expectSquare(d, 0, 0, ws.regState.Reference_ResampledImage, cx - 32, cy - 32, 65, "reference");
    expectSquare(d, 2 * h + 10, 0, ws.stack.Loaded_ResampledImage, cx + 5 - h, cy + 4 - h, 2 * h + 1, "current");
    for (int x = 2 * h + 10 + 2 * h + 1; x < d.width(); ++x) EXPECT_TRUE(white(d, x, 10)) << x;   // no point 2
    const std::vector<Mark> captions{{h, 2 * h + 15, " Reference "}, {3 * h, 2 * h + 15, "   Current "},
                                     {2 * h, 2 * h + 30, processing(3)}};
    EXPECT_TRUE(sameMarks(align.Texts, captions)) << marksText(align.Texts);
}

// A text at a place already written replaces it; a shift off the plot is not drawn.
TEST(OptimizerDisplay, TextsReplaceAndMovementsClip) {
    ScriptedHost host;
    Workspace ws(host);
    auto& v = ws.ui.source.Align_Image;
    PutText(v, 3, 4, "a");
    PutText(v, 5, 4, "b");
    PutText(v, 3, 4, "c");
    EXPECT_TRUE(sameMarks(v.Texts, {{3, 4, "c"}, {5, 4, "b"}})) << marksText(v.Texts);
    WhiteDisplay(v, 4, 3);
    EXPECT_TRUE(v.Texts.empty());

    ClearMovements(ws);
    const Bitmap24 before = ws.ui.stack.Moveimage.Picture;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-101, 0}, {0, 100}, {100, -3}, {-100, -101}})
        PlotMovement(ws, x, y);
    EXPECT_EQ(ws.ui.stack.Moveimage.Picture, before);
    PlotMovement(ws, -99, 98);
    EXPECT_FALSE(white(ws.ui.stack.Moveimage.Picture, 1, 198));
}

}  // namespace orbelune
