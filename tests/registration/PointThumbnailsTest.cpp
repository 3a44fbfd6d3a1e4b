// The points' thumbnails and list after the run's set-up, the lock-loss picture, the
// sub-pixel plot's view and the estimator button's mouse-down during the master-point wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Workspace.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/OptimizerRuns.h"
#include "registration/PointRun.h"
#include "registration/PointRunTestSupport.h"

using namespace orbelune;

namespace {

using RunFixture = test::PointRunFixture;

// Every pixel names its place: red x, green y, blue (x + 3y) mod 256.
Bitmap24 placeCoded(int w, int h) {
    Bitmap24 b(w, h);
    // Red is cut to eight bits, so in a 300-pixel-wide frame columns x and x + 256 look the same.
    // A thumbnail is 255 wide and can't hold both, so each of its pixels still has one place.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x + 3 * y) % 256));
    return b;
}

// Smoothed noise whose content is moved by (dx, dy): a texture every point can lock on.
Bitmap24 noiseTexture(int w, int h, int dx, int dy) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Reading the noise at x - dx moves the content right by dx: with dx = 2, pixel 10
            // takes the value that pixel 8 has in the unmoved frame. New texture comes in at the
            // border, nothing wraps.
            const int u = x - dx, v = y - dy;
            // Four values from 0 to 1 sum to at most 4, so s runs from 40 to 210. It fits a byte
            // and is never black, the colour expected outside the frame.
            const double s = (test::HashedNoise(u, v) + test::HashedNoise(u + 1, v) + test::HashedNoise(u, v + 1) +
                              test::HashedNoise(u + 1, v + 1)) * 42.5 + 40;
            const auto g = static_cast<uint8_t>(s + 0.5);
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

std::vector<Bitmap24> movingSeries() {
    std::vector<Bitmap24> frames;
    // Frame 0 stays unmoved because the expected thumbnails are cut from it.
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {2, -1}, {-3, 2}, {1, 3}})
        frames.push_back(noiseTexture(320, 240, dx, dy));
    return frames;
}

bool isRing(int x, int y) {
    // The ring is centred between pixels 127 and 128. Pixel (123, 127) gives 4.5² + 0.5² = 20.5
    // and is on it; (127, 127) gives 0.5 and (123, 123) gives 40.5, so the centre and the corners
    // of the square are not.
    const double dx = x - 127.5, dy = y - 127.5, d2 = dx * dx + dy * dy;
    return x >= 123 && x <= 132 && y >= 123 && y <= 132 && d2 >= 16.0 && d2 < 25.0;
}

std::array<uint8_t, 3> at(const Bitmap24& b, int x, int y) {
    // The bytes stay in stored order, blue first, so expected colours must be written that way
    // too.
    const uint8_t* p = b.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// The thumbnail is the frame around (cx, cy), black outside it, with the small ring only.
void expectThumbnailOf(const Bitmap24& thumb, const Bitmap24& frame, int cx, int cy) {
    // A failed ASSERT leaves only this helper, before pixels of a wrongly sized picture are read;
    // the calling test goes on.
    ASSERT_EQ(thumb.width(), 255);
    ASSERT_EQ(thumb.height(), 255);
    int wrong = 0;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) {
            // Thumbnail pixel (127, 127) is frame pixel (cx, cy). With cx = 4, thumbnail column
            // 123 is frame column 0 and columns 0 to 122 are black.
            const int fx = cx - 127 + x, fy = cy - 127 + y;
            std::array<uint8_t, 3> want{0, 0, 0};
            // The ring is tested before the frame's bounds, since it is expected even where the
            // frame has no pixels.
            if (isRing(x, y)) {
                want = {0, 255, 255};   // yellow, stored blue first
            } else if (fx >= 0 && fy >= 0 && fx < frame.width() && fy < frame.height()) {
                want = at(frame, fx, fy);
            }
            // The count goes up only on a mismatch, and only the first four are reported one by
            // one; the total shows in the check after the loop.
            if (at(thumb, x, y) != want && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(PointThumbnails, TheNeighbourhoodClippedAtTheFrameWithAMarkerAtTheCentre) {
    const Bitmap24 frame = placeCoded(300, 200);
    struct Case {
        const char* what;
        int cx, cy;
    };
    // The right bottom case runs out of frame at thumbnail column 131 (296 - 127 + 131 = 300) and
    // row 129. The last case covers frame columns -327 to -73, so only the ring is left on black.
    for (const Case& c : {Case{"inside", 150, 100}, Case{"near the left top", 4, 6}, Case{"near the right bottom", 296, 198},
                          Case{"off the frame", -200, 50}}) {
        SCOPED_TRACE(c.what);
        const Bitmap24 t = PointThumbnail(frame, c.cx, c.cy);
        expectThumbnailOf(t, frame, c.cx, c.cy);
        // A centre off the frame has no frame pixel to compare with, and reading one would go
        // outside the picture.
        if (c.cx >= 0) {
            EXPECT_EQ(at(t, 127, 127), at(frame, c.cx, c.cy));   // the point itself, unmarked
        }
    }
    // The marker is the small ring at the centre, not a ring near the picture's edges.
    const Bitmap24 t = PointThumbnail(frame, 150, 100);
    EXPECT_EQ(at(t, 123, 127), (std::array<uint8_t, 3>{0, 255, 255}));
    EXPECT_EQ(at(t, 127, 132), (std::array<uint8_t, 3>{0, 255, 255}));
    // Thumbnail column 2 is frame column 150 - 127 + 2 = 25, and row 127 is the point's own row,
    // 100.
    EXPECT_EQ(at(t, 2, 127), at(frame, 25, 100));
    EXPECT_EQ(at(t, 127, 227), (std::array<uint8_t, 3>{0, 0, 0}));   // the row below the frame's last
}

TEST(PointThumbnails, TheRunMakesOneThumbnailPerPointAndTheCheckedPointList) {
    const std::vector<Bitmap24> frames = movingSeries();
    RunFixture fx(frames);
    const std::vector<std::pair<int, int>> points{{160, 120}, {40, 36}, {280, 200}};
    for (const auto& [x, y] : points) fx.click(x, y);
    ASSERT_EQ(fx.gridPoints(), 3);
    fx.ws.alignRun.ImageList1.assign(5, Bitmap24(8, 8));   // pictures of an earlier run go
    fx.align();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    const auto& thumbs = fx.ws.alignRun.ImageList1;
    // The size must match before the loop indexes the list. It also shows that the five old
    // pictures were replaced, not added to.
    ASSERT_EQ(thumbs.size(), points.size());
    for (size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE("point " + std::to_string(k + 1));
        expectThumbnailOf(thumbs[k], frames[0], points[k].first, points[k].second);
    }
    // The point near the frame's corner: black where the frame ends.
    EXPECT_EQ(at(thumbs[1], 40, 40), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(thumbs[1], 127, 127), at(frames[0], 40, 36));

    const auto& list = fx.ws.ui.stack.Alignmentpointlist;
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"Point 1", "Point 2", "Point 3"}));
    EXPECT_EQ(list.CheckedList(), (std::vector<bool>{true, true, true}));
    // Point 1's thumbnail under its caption.
    EXPECT_EQ(fx.ws.ui.pages.Aligned_Panel.Caption(), "Master alignmentpoint");
    expectThumbnailOf(fx.ws.ui.align.Zoom_Image.Picture, frames[0], 160, 120);
}

TEST(PointThumbnails, TheOneBoxRunKeepsItsOnePicture) {
    const std::vector<Bitmap24> frames = movingSeries();
    RunFixture fx(frames, 1, false);
    fx.ws.alignRun.ImageList1.assign(4, Bitmap24(8, 8));   // pictures of an earlier point run
    fx.click(150, 110);
    fx.align();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    ASSERT_EQ(fx.ws.alignRun.ImageList1.size(), 1u);
    // The centre is read from the run's own state, not from the click at (150, 110), so this test
    // says nothing about where a click puts the box.
    expectThumbnailOf(fx.ws.alignRun.ImageList1[0], frames[0], fx.ws.regState.AlignCentreX, fx.ws.regState.AlignCentreY);
    expectThumbnailOf(fx.ws.ui.align.Zoom_Image.Picture, frames[0], fx.ws.regState.AlignCentreX,
                      fx.ws.regState.AlignCentreY);
}

TEST(PointThumbnails, TheLockLossDialogOfPointTwoShowsPointTwosThumbnail) {
    std::vector<Bitmap24> frames = movingSeries();
    // Frame 3: the right half, where point 2 is, is gone.
    for (int y = 0; y < 240; ++y)
        for (int x = 160; x < 320; ++x) frames[2].setPixel(x, y, 90, 90, 90);
    // The boxes are 64 pixels wide here, so point 1 at x = 80 stays wholly in the textured half
    // and point 2 at x = 240 wholly in the grey one.
    RunFixture fx(frames);
    fx.click(80, 120);
    fx.click(240, 120);
    fx.host.deliversClicks = true;
    fx.ws.ui.settings.Ignoredefault.SetChecked(false);
    // What the dialog showed, taken when it asks.
    struct Seen {
        std::string caption;
        Bitmap24 zoom;
        bool panelShown = false;
        bool spectrumShown = false, graphShown = false, optimizerShown = false;
    };
    std::vector<Seen> seen;
    // The answer has to be queued before the run, because the dialog asks from inside align().
    fx.host.answer(mrIgnore);
    // The dialog shows the analysis panels as ticked (the run unticks "FFT Graph") and
    // hides the optimizer's.
    auto& pages = fx.ws.ui.pages;
    fx.ws.ui.settings.ShowGraphbox.SetChecked(true);
    // These three panels start opposite to what is expected at the dialog, so each check fails if
    // the dialog leaves its panel alone.
    pages.FFTSPectrum_Panel.SetVisible(true);
    pages.Registergraph_Panel.SetVisible(false);
    pages.Optimizer_Panel.SetVisible(true);
    pages.Aligned_Panel.Changed.connect([&] {
        const std::string& c = pages.Aligned_Panel.Caption();
        // rfind with position 0 is a prefix test. Repeated signals with the same caption are
        // dropped, so the picture and panels must already be right when the caption is first
        // signalled.
        if (c.rfind("Misalign", 0) == 0 && (seen.empty() || seen.back().caption != c))
            seen.push_back({c, fx.ws.ui.align.Zoom_Image.Picture, pages.Aligned_Panel.Visible(),
                            pages.FFTSPectrum_Panel.Visible(), pages.Registergraph_Panel.Visible(),
                            pages.Optimizer_Panel.Visible()});
    });
    fx.align();
    ASSERT_EQ(fx.ws.ProgStatus, 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Misalign(#1) Pt 2@Frame 3");
    EXPECT_TRUE(seen[0].panelShown);
    EXPECT_FALSE(seen[0].spectrumShown);
    EXPECT_TRUE(seen[0].graphShown);
    EXPECT_FALSE(seen[0].optimizerShown);
    ASSERT_EQ(fx.ws.alignRun.ImageList1.size(), 2u);
    // The picture comes from the first frame, not from the frame that lost the lock, which is
    // plain grey around point 2.
    expectThumbnailOf(seen[0].zoom, frames[0], 240, 120);
    EXPECT_TRUE(fx.ws.reg.FrameRecords[2].Excluded);
}

TEST(PointThumbnails, AMissingThumbnailShowsBlack) {
    RunFixture fx(movingSeries());
    fx.ws.alignRun.ImageList1.assign(1, PointThumbnail(placeCoded(300, 200), 150, 100));
    // A coloured picture of another size is put in first, so one left in place would be noticed.
    fx.ws.ui.align.Zoom_Image.Picture = placeCoded(40, 40);
    ShowPointThumbnail(fx.ws, 3);
    const Bitmap24& z = fx.ws.ui.align.Zoom_Image.Picture;
    ASSERT_EQ(z.width(), 255);
    ASSERT_EQ(z.height(), 255);
    // Every 17th pixel gives 15 by 15 samples. The steps go from 119 to 136, past the ring's 123
    // to 132, so this holds with or without a ring.
    for (int y = 0; y < 255; y += 17)
        for (int x = 0; x < 255; x += 17) EXPECT_EQ(at(z, x, y), (std::array<uint8_t, 3>{0, 0, 0})) << x << "," << y;
    EXPECT_TRUE(fx.ws.ui.pages.Aligned_Panel.Visible());
}

// ---- The sub-pixel plot's view ----

TEST(SubPixelView, ThePlotAndItsCountsInTheCorners) {
    RunFixture fx(movingSeries(), 1, false);
    fx.click(160, 120);
    fx.align();
    auto& recs = fx.ws.reg.FrameRecords;
    ASSERT_EQ(fx.ws.ui.source.PreviewSlider.Max(), 3);
    ASSERT_GE(recs.size(), 4u);
    // Two frames up left, one down right, one on the centre line (counted nowhere).
    const std::vector<std::pair<float, float>> offsets{{-0.3f, -0.2f}, {-0.1f, -0.4f}, {0.25f, 0.3f}, {0.0f, 0.35f}};
    // Known offsets replace those the run measured, so the expected marks and counts don't depend
    // on the alignment.
    for (size_t f = 0; f < offsets.size(); ++f) {
        recs[f].Blocks[0].SubX = offsets[f].first;
        recs[f].Blocks[0].SubY = offsets[f].second;
    }
    fx.ws.ui.stack.StackSlider.SetMax(3);
    // The test doesn't call the drawing itself before the checks: setting the controls has to
    // redraw the plot, so the offsets must be in the records by now.
    fx.ws.ui.stack.SpTBXSpinEditItem1.SetValue(1);   // the main box
    const form::ImageView& view = fx.ws.ui.stack.SubPixImage;
    ASSERT_EQ(view.Picture.width(), 200);
    ASSERT_EQ(view.Picture.height(), 200);
    // An offset lands at 100 + 100 times its value: (-0.3, -0.2) at (70, 80), and (0, 0.35) at
    // (100, 135), drawn although no quadrant counts it.
    EXPECT_EQ(at(view.Picture, 70, 80), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(view.Picture, 125, 130), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(view.Picture, 100, 135), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(view.Picture, 50, 50), (std::array<uint8_t, 3>{255, 255, 255}));
    struct Mark {
        int x, y;
        std::string text;
    };
    // The order is up left, down left, up right, down right. The counts sum to 3 for four frames
    // because of the one on the centre line.
    const std::vector<Mark> want{{5, 10, "2"}, {5, 180, "0"}, {175, 10, "0"}, {175, 180, "1"}};
    ASSERT_EQ(view.Texts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(view.Texts[i].x, want[i].x) << i;
        EXPECT_EQ(view.Texts[i].y, want[i].y) << i;
        EXPECT_EQ(view.Texts[i].text, want[i].text) << i;
    }
    // A redraw replaces the texts, never adds to them.
    DrawSubPixelPlot(fx.ws);
    EXPECT_EQ(view.Texts.size(), want.size());
}

TEST(SubPixelView, TheOptimizerRedrawsThePlotOnlyWhileItsPanelIsShown) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        RunFixture fx(movingSeries(), 1, false);
        fx.click(160, 120);
        fx.align();
        ASSERT_EQ(fx.ws.ProgStatus, 2);
        fx.ws.ui.source.PreviewSlider.SetPosition(3);
        Setlimit(fx.ws);
        fx.ws.ui.stack.SubPixel_Panel.SetVisible(shown);
        // The plot is emptied after the set-up, so whatever is found later was drawn by the
        // optimizer.
        fx.ws.ui.stack.SubPixImage.Picture = Bitmap24();
        fx.ws.ui.stack.SubPixImage.Texts.clear();
        Call_optimize(fx.ws);
        // This shows that the optimizer ran in both cases; otherwise the hidden case would also
        // pass if it had done nothing.
        EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "OPTIMIZE");
        EXPECT_EQ(fx.ws.ui.stack.SubPixImage.Picture.empty(), !shown);
        EXPECT_EQ(fx.ws.ui.stack.SubPixImage.Texts.size(), shown ? 4u : 0u);
    }
}

// ---- The estimator button's mouse-down ----

TEST(EstimatorMouseDown, EndsAPendingWaitForTheMasterPoint) {
    struct Case {
        const char* what;
        bool mouseDown;   // else the wait ends by a cancel
        int rowsAfter;    // grid rows with the header
    };
    for (const Case& c : {Case{"mouse-down", true, 4}, Case{"cancel", false, 3}}) {
        SCOPED_TRACE(c.what);
        RunFixture fx(movingSeries());
        fx.click(80, 120);
        fx.click(240, 120);
        ASSERT_EQ(fx.ws.ui.points.Alignmentpoints_Sgrid.RowCount, 3);
        fx.host.deliversClicks = true;
        int waits = 0;
        fx.host.onProcessMessages = [&] {
            // The click below returns only when the wait ends, so the wait has to be ended from
            // inside its own message pumping, here on the third round.
            if (++waits == 3) {
                if (c.mouseDown)
                    NewestimateAlignpointsMouseDown(fx.ws);
                else
                    fx.ws.CancelRequested = true;
            }
            if (waits > 50) fx.ws.CancelRequested = true;   // never hang
        };
        fx.ws.ui.points.SpTBXButton6.Click();   // "Set_Master  Alignpoint"
        // Exactly three rounds: the wait stops on the round that ended it and pumps no further.
        EXPECT_EQ(waits, 3);
        // Two points and the header make 3 rows. The mouse-down adds the master point as a fourth,
        // the cancel adds nothing.
        EXPECT_EQ(fx.ws.ui.points.Alignmentpoints_Sgrid.RowCount, c.rowsAfter);
        if (c.mouseDown) {
            EXPECT_EQ(fx.ws.ui.points.Alignmentpoints_Sgrid.Cells[1][0], "M");
        }
    }
}
