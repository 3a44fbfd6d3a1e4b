/*
 * Checks the table of alignment points through adding, deleting, gridding, estimating, saving and
 * restoring. PointsFixture opens a textured series in multi-point mode and sends mouse clicks to
 * the image; the points land in ws.reg, where they start at slot 1 and APCount is one more than
 * their number. The grid, the caption and the overlays repeat that table, so
 * expectTableMatchesGrid is called after changes to catch one of them falling behind. Dialog
 * answers and clicks during a wait are set up on the host before the call that needs them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "model/Workspace.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/PointsFile.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"
#include "registration/AlignFrameTestSupport.h"

using namespace orbelune;

namespace {

namespace fs = std::filesystem;
using XY = std::pair<int, int>;

// A workspace assembled as the window's, with a 320 x 240 series of three frames open and
// multi-point mode on.
struct PointsFixture {
    // ws is constructed from host, so host has to come first and outlive it.
    ScriptedHost host;
    Workspace ws{host};
    test::TempDir dir;

    PointsFixture() {
        test::UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        host.deliversClicks = false;
        std::vector<Bitmap24> frames;
        // Frame k is the texture moved k pixels to the right. The period 40 divides both 320 and
        // 240, so the moved texture wraps round without a seam.
        for (int k = 0; k < 3; ++k) frames.push_back(test::periodicTexture(320, 240, 40, k, 0));
        ws.ui.align.FFT_Group.SetItemIndex(1);   // boxes of 64
        test::OpenBmpSeries(ws, host, dir.path(), frames);
        ws.stack.MultiPointMode = true;
        ws.ui.align.Multi.SetChecked(true);
        // LOADOAP is given bare file names in the tests below; this is the folder where they write
        // those files.
        ws.alignRun.PointsFolder = dir.path().string();
    }
    // The handler takes the position and button from LastMouse, so that is filled in before the
    // event is raised.
    void click(int x, int y, int button = mbLeftButton, bool twice = false) {
        ws.Loaded_Image.LastMouse = {x, y, button, 0, twice};
        ws.Loaded_Image.OnMouseDown();
    }
    void addThree() {
        click(100, 100);
        click(200, 120);
        click(150, 180);
    }
    const form::StringGrid& grid() const { return ws.ui.points.Alignmentpoints_Sgrid; }
    std::vector<std::string> row(int r) const { return grid().Cells[static_cast<size_t>(r)]; }
    // Positions in slot order, without labels or box sizes. An empty table has APCount 1 and gives
    // an empty list.
    std::vector<XY> slots() const {
        std::vector<XY> out;
        for (int k = 1; k < ws.reg.APCount; ++k)
            out.emplace_back(ws.reg.APPositions[static_cast<size_t>(k)].X, ws.reg.APPositions[static_cast<size_t>(k)].Y);
        return out;
    }
    // The table and its grid agree: one row per slot, the positions as text.
    void expectTableMatchesGrid() const {
        // The two ASSERTs guard the indexing below. On failure they leave only this helper, and
        // the calling test goes on.
        ASSERT_EQ(grid().RowCount, ws.reg.APCount);
        ASSERT_EQ(static_cast<int>(grid().Cells.size()), grid().RowCount);
        for (int r = 1; r < grid().RowCount; ++r) {
            EXPECT_EQ(row(r)[1], std::to_string(ws.reg.APPositions[static_cast<size_t>(r)].X)) << r;
            EXPECT_EQ(row(r)[2], std::to_string(ws.reg.APPositions[static_cast<size_t>(r)].Y)) << r;
        }
        EXPECT_EQ(ws.ui.points.Noofalignpoints_Label.Caption(), "Alignmentpoints: " + std::to_string(ws.reg.APCount - 1));
        EXPECT_EQ(static_cast<int>(ws.alignRun.PointOverlays.size()), ws.reg.APCount - 1);
    }
    void grid3x2() {
        ws.ui.points.Matrix_Xvalue.SetValue(3);
        ws.ui.points.Matrix_Yvalue.SetValue(2);
        ws.ui.points.CreateMatrixButton.Click();
    }
    // Marks the master point at (x, y) as the click during the wait would.
    void setMaster(int x, int y) {
        // The button's handler waits for a click, so the click has to come from inside that wait:
        // the host runs the callback while messages are processed. The condition holds it back
        // until selecting has begun and stops further clicks once the feature is selected. The
        // callback is removed afterwards, or later message processing could click again.
        host.deliversClicks = true;
        host.onProcessMessages = [this, x, y] {
            if (ws.browse.MasterAPSelecting && !ws.regState.FeatureSelected) click(x, y);
        };
        ws.ui.points.SpTBXButton6.Click();
        host.onProcessMessages = nullptr;
        host.deliversClicks = false;
    }
    // Looks for a part of the text in every message recorded so far, not just the last one.
    bool anyMessageHas(const std::string& text) const {
        for (const auto& m : host.messages)
            if (m.request.text.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(AlignPointsOps, ClicksAddPointsAndRightDoubleClickDeletesTheNearest) {
    PointsFixture fx;
    fx.addThree();
    EXPECT_EQ(fx.ws.reg.APCount, 4);
    EXPECT_EQ(fx.row(0), (std::vector<std::string>{"", "X", "Y", "FFT", "ZP"}));
    // The columns are label, X, Y, box size and zero padding; 64 is the box chosen in the fixture.
    EXPECT_EQ(fx.row(2), (std::vector<std::string>{"2", "200", "120", "64", "0"}));
    fx.expectTableMatchesGrid();

    fx.ws.ui.pages.MultiAlign_Panel.SetVisible(true);
    // The squared distance to (200, 120) is 25 + 4 = 29, far below that of the other two points.
    fx.click(205, 118, mbRightButton, true);   // nearest to point 2
    EXPECT_EQ(fx.ws.reg.APCount, 3);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{100, 100}, {150, 180}}));
    // The old third point moves up into slot 2 and must be numbered anew, since labels follow the
    // slots.
    EXPECT_EQ(fx.row(2)[0], "2");
    fx.expectTableMatchesGrid();

    // The Delete key on the selected row; deleting the only point of a two-point table.
    fx.ws.ui.points.Alignmentpoints_Sgrid.Row = 1;
    Alignmentpoints_SgridKeyDown(fx.ws, 46);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{150, 180}}));
    fx.expectTableMatchesGrid();
}

TEST(AlignPointsOps, GridWithMasterAndClearKeepingIt) {
    PointsFixture fx;
    fx.setMaster(160, 120);
    ASSERT_TRUE(fx.ws.browse.MasterAPSet);
    EXPECT_EQ(fx.ws.reg.APCount, 2);
    EXPECT_EQ(fx.row(1)[0], "M");
    fx.grid3x2();
    // A 3 x 2 grid with a master point: points 1 (master) to 7, APCount 8.
    EXPECT_EQ(fx.ws.reg.APCount, 8);
    EXPECT_EQ(fx.row(1)[0], "M");
    EXPECT_EQ(fx.row(1)[1], "160");
    // E = 32 + 32 = 64; Wu = 320 - 128 = 192, steps 96 across; Hu = 240 - 128 = 112 down.
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{160, 120}, {64, 64}, {64, 176}, {160, 64}, {160, 176}, {256, 64}, {256, 176}}));
    fx.expectTableMatchesGrid();

    // This item removes the grid points but leaves the master and its flag, so APCount drops from
    // 8 to 2.
    fx.ws.ui.points.SpTBXItem8.Click();
    EXPECT_EQ(fx.ws.reg.APCount, 2);
    EXPECT_TRUE(fx.ws.browse.MasterAPSet);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{160, 120}}));
    fx.expectTableMatchesGrid();

    // A master set over existing points moves them one slot down.
    ClearAlignmentpointsClick(fx.ws);
    // The full clear took the old master as well, so these clicks fill slots 1 and 2 until the new
    // master pushes them to 2 and 3.
    fx.click(50, 60);
    fx.click(70, 80);
    fx.setMaster(200, 100);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{200, 100}, {50, 60}, {70, 80}}));
    EXPECT_EQ(fx.row(3)[0], "3");
    fx.expectTableMatchesGrid();
}

TEST(AlignPointsOps, OneColumnGridIsCentredAndATooSmallFrameIsRefused) {
    PointsFixture fx;
    fx.ws.ui.points.Matrix_Xvalue.SetValue(1);
    fx.ws.ui.points.Matrix_Yvalue.SetValue(2);
    fx.ws.ui.points.CreateMatrixButton.Click();
    // With a single column there is no step across, so x is the middle of the frame, 320 / 2 =
    // 160. The rows are where the 3 x 2 grid has them.
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{160, 64}, {160, 176}}));
    // Two edges of 128 take 256 pixels, more than the frame's height of 240, so no grid fits.
    fx.ws.ui.settings.MatrixEdgesetting.SetValue(128);
    fx.ws.ui.points.CreateMatrixButton.Click();
    EXPECT_TRUE(fx.anyMessageHas("too small"));
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{160, 64}, {160, 176}}));   // the points stay
}

// Every way of adding stops at 500 points.
TEST(AlignPointsOps, FiveHundredPointsOnEveryPath) {
    for (const char* path : {"click", "grid", "master", "file"}) {
        SCOPED_TRACE(path);
        PointsFixture fx;
        const std::string p = path;
        if (p == "click") {
            // Clicks run through x = 40 to 279 and then start a new row 40 pixels lower. The 505
            // clicks fill rows 40 and 80 and put 25 in row 120, all inside the frame and at
            // different places.
            for (int k = 0; k < 505; ++k) fx.click(40 + k % 240, 40 + (k / 240) * 40);
            EXPECT_TRUE(fx.ws.stack.MultiAlignReady);
            fx.setMaster(160, 120);   // a full table: the master takes the last point's room
            EXPECT_TRUE(fx.ws.browse.MasterAPSet);
        } else if (p == "grid" || p == "master") {
            if (p == "master") fx.setMaster(160, 120);
            fx.ws.ui.settings.MatrixEdgesetting.SetValue(0);
            fx.ws.ui.points.OtherMatrixFFT.SetItemIndex(0);
            fx.ws.ui.points.Matrix_Xvalue.SetValue(20);
            fx.ws.ui.points.Matrix_Yvalue.SetValue(20);
            fx.ws.ui.points.CreateMatrixButton.Click();
            // 20 x 20 gives 400 points, so APCount is 401, or 402 with the master in slot 1.
            EXPECT_EQ(fx.ws.reg.APCount, p == "master" ? 402 : 401);
            // More clicks than there is room for: 100 are left after the plain grid and 99 after
            // the one with a master.
            for (int k = 0; k < 200; ++k) fx.click(40 + k % 240, 40 + (k / 240) * 40);
            // Here the full table already holds a master, and setting another must not raise the
            // count.
            if (p == "master") fx.setMaster(100, 100);
        } else {
            std::vector<PointsFileRow> rows;
            // X repeats after 240 rows, so k = 0 and k = 240 both give (40, 100). Equal positions
            // are kept and count towards the limit, otherwise the file could not fill 500 slots.
            for (int k = 0; k < 600; ++k) rows.push_back({std::to_string(40 + k % 240), "100", "64", "0"});
            ASSERT_TRUE(WriteAlignPointsFile(fx.dir / "many.OAP", 0, rows, 10, false));
            ASSERT_TRUE(LOADOAP(fx.ws, "many.OAP"));
            for (int k = 0; k < 3; ++k) fx.click(100, 100);
        }
        EXPECT_EQ(fx.ws.reg.APCount - 1, MaxAlignPoints);
        fx.expectTableMatchesGrid();
    }
}

TEST(AlignPointsOps, UserBoxSizes) {
    PointsFixture fx;
    struct Case { int user, box, padding, perSide; };
    // The box is the next power of two that holds the user's size, and the difference is zero
    // padding, half of it on each side. 100 gives 128, padding 28, 14 per side; 256 is a power of
    // two already and needs none.
    for (const Case c : {Case{48, 64, 16, 8}, Case{256, 256, 0, 0}, Case{100, 128, 28, 14}}) {
        SCOPED_TRACE(c.user);
        fx.ws.ui.align.UserSetAPbox.SetChecked(true);
        fx.ws.ui.settings.UserAPBoxsize.SetValue(c.user);
        UserSetAPboxClick(fx.ws);
        EXPECT_EQ(fx.ws.regState.fft.FFTSize, c.box);
        EXPECT_EQ(fx.ws.ui.align.Zeropadding.Value(), c.padding);
        EXPECT_EQ(fx.ws.reg.CurrentZeroPadding, c.perSide);
    }
}

TEST(AlignPointsOps, SaveAndLoadThroughTheDialogs) {
    PointsFixture fx;
    fx.addThree();
    const fs::path file = fx.dir / "Moon.OAP";
    fx.host.answerFile(file.string());
    fx.ws.ui.points.SavePoints.Click();
    ASSERT_TRUE(fs::exists(file));
    // Refusing to overwrite writes nothing.
    const auto before = fs::last_write_time(file);
    // The file exists now, so saving asks twice: the dialog for the name, then the question about
    // overwriting, which gets No.
    fx.host.answerFile(file.string());
    fx.host.answer(mrNo);
    fx.ws.ui.points.SavePoints.Click();
    EXPECT_EQ(fs::last_write_time(file), before);

    // Emptied so that the points checked below can only come from the file.
    ClearAlignmentpointsClick(fx.ws);
    ASSERT_EQ(fx.ws.reg.APCount, 1);
    fx.host.answerFile(file.string());
    fx.ws.ui.points.Loadpoints.Click();
    EXPECT_EQ(fx.ws.reg.APCount, 4);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{100, 100}, {200, 120}, {150, 180}}));
    fx.expectTableMatchesGrid();
    // Loading through the dialog also adds the matching script command to the batch memo, with the
    // bare file name.
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().back(), "LOADOAP Moon.OAP");
    EXPECT_EQ(fx.ws.ui.stack.Alignmentpointlist.Count(), 3u);
}

// A bad file tells what it dropped; one with nothing usable leaves the table as it was.
TEST(AlignPointsOps, LoadingBadFiles) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<XY> points;   // empty: the table stays
        const char* told;              // a part of the message
    };
    // The first file announces four points but holds three, and x = 900 lies outside the 320 wide
    // frame, so two are dropped and the message says 2. In the third, "ten" is no number, which
    // costs one point. The last has no text, so no file is written.
    const std::vector<Case> cases{
        {"outside", "[Frame]\nNumber=1\n[Points]\nNumber=4\nX1=10\nY1=20\nFFT1=64\nZP1=0\nX2=900\nY2=20\nFFT2=64\nZP2=0\nX3=30\nY3=40\nFFT3=64\nZP3=0\n",
         {{10, 20}, {30, 40}}, "2"},
        {"sizes", "[Points]\nNumber=3\nX1=10\nY1=20\nFFT1=48\nZP1=0\nX2=30\nY2=40\nFFT2=1024\n", {}, "no usable point"},
        {"text", "[Points]\nNumber=2\nX1=ten\nY1=20\nFFT1=64\nZP1=0\nX2=30\nY2=40\nFFT2=64\nZP2=0\n", {{30, 40}}, "1"},
        {"missing", nullptr, {}, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointsFixture fx;
        // A point already in the table: a load that succeeds replaces it, and one that fails must
        // leave it alone.
        fx.click(111, 99);
        if (c.text) std::ofstream(fx.dir / "bad.oap", std::ios::binary) << c.text;
        const bool loaded = LOADOAP(fx.ws, "bad.oap");
        // LOADOAP reports success when at least one point was usable, even if it dropped others.
        EXPECT_EQ(loaded, !c.points.empty());
        EXPECT_EQ(fx.slots(), (c.points.empty() ? std::vector<XY>{{111, 99}} : c.points));
        ASSERT_NE(fx.host.lastMessage(), nullptr);
        EXPECT_NE(fx.host.lastMessage()->request.text.find(c.told), std::string::npos) << fx.host.lastMessage()->request.text;
        fx.expectTableMatchesGrid();
    }
}

TEST(AlignPointsOps, MultiSingleMultiRestoresThePointsFromTheCacheFolder) {
    PointsFixture fx;
    fx.click(100, 100);
    fx.click(200, 120);
    const fs::path temp = fx.ws.cacheDir / "temp.oap";
    EXPECT_EQ(TempPointsPath(fx.ws), temp);
    // Storing does three things at once: it writes the points to the cache folder, leaves
    // multi-point mode and empties the table.
    StoreTempAlignpoints(fx.ws);
    EXPECT_FALSE(fx.ws.stack.MultiPointMode);
    EXPECT_EQ(fx.ws.reg.APCount, 1);
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(fx.ws.currentDir / "temp.oap"));
    // Read back with the size of the open frames, to show that the file holds both points before
    // the restore relies on it.
    const AlignPointsFile f = ReadAlignPointsFile(temp, 320, 240, 2);
    EXPECT_EQ(f.Points.size(), 2u);

    // Storing switched the mode off, so it is turned on again before the points are restored.
    fx.ws.stack.MultiPointMode = true;
    RestoreTempAlignpoints(fx.ws);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{100, 100}, {200, 120}}));
    fx.expectTableMatchesGrid();
    fx.click(150, 180);   // and the table takes further points
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{100, 100}, {200, 120}, {150, 180}}));
    fx.expectTableMatchesGrid();
}

TEST(AlignPointsOps, ACancelledRunKeepsThePointsAndLeavesNoScratchFile) {
    PointsFixture fx;
    fx.addThree();
    // Set beforehand to show that keeping the points does not disturb the filter radius.
    fx.ws.ui.align.FFTFilterspin.SetValue(14);
    KeepPointsAfterCancel(fx.ws, 1);
    EXPECT_EQ(fx.slots(), (std::vector<XY>{{100, 100}, {200, 120}, {150, 180}}));
    EXPECT_EQ(fx.ws.reg.APCount, 4);
    EXPECT_EQ(fx.ws.ProgStatus, 1);
    EXPECT_EQ(fx.ws.ui.align.FFTFilterspin.Value(), 14);
    // This path must leave no temp.oap behind, whereas StoreTempAlignpoints keeps the file for a
    // later restore.
    EXPECT_FALSE(fs::exists(TempPointsPath(fx.ws)));
    fx.expectTableMatchesGrid();
}

TEST(AlignPointsOps, ZonesShadeByNearestPoint) {
    PointsFixture fx;
    fx.click(60, 60);
    fx.click(160, 120);
    fx.click(260, 180);
    fx.ws.ui.points.Alignmentzones.SetChecked(true);
    AlignmentzonesClick(fx.ws);
    // The shading goes into the displayed picture itself, so its pixels can be read directly.
    Bitmap24& b = fx.ws.Loaded_Image.Picture;
    // step = 150 div 4 = 37: red 137, 174, 211.
    EXPECT_EQ(b.pixel(60, 60)[2], 137);
    EXPECT_EQ(b.pixel(160, 120)[2], 174);
    // (300, 230) is no point itself. It takes the red of point 3 at (260, 180), 4100 away in
    // squared distance against 31700 for point 2.
    EXPECT_EQ(b.pixel(300, 230)[2], 211);
}

}  // namespace

// Runs the estimator once for each style. Styles 0 and 1 choose the places themselves and are
// checked for borders and spacing; style 2 builds the matrix from the X and Y values and is
// checked only for its number of points.
TEST(AlignPointsOps, TheEstimatorPlacesPointsApartKeepsTheMasterAndMakesTheGridForMatrix) {
    struct Case {
        int style;   // EstimateStyle item
        bool master;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.master ? " with a master" : ""));
        PointsFixture fx;
        if (c.master) {
            // An ordinary point on the very spot of the master. The estimate has to drop it,
            // because the spacing check below would find two points at distance 0.
            fx.click(100, 100);
            fx.setMaster(100, 100);
            ASSERT_TRUE(fx.ws.browse.MasterAPSet);
        }
        fx.ws.ui.settings.EstimateStyle.SetItemIndex(c.style);
        EXPECT_EQ(fx.ws.ui.points.Detectionlimit.Enabled(), c.style == 1);
        // The smallest distance allowed between points placed by styles 0 and 1.
        fx.ws.ui.settings.MaxDist.SetValue(40);
        fx.ws.ui.points.Matrix_Xvalue.SetValue(3);
        fx.ws.ui.points.Matrix_Yvalue.SetValue(2);
        fx.ws.ui.points.NewestimateAlignpoints.Click();
        fx.expectTableMatchesGrid();
        const std::vector<XY> points = fx.slots();
        if (c.style == 2) {
            // 3 columns by 2 rows. The checks after this do not apply to the matrix.
            EXPECT_EQ(points.size(), 6u);
            continue;
        }
        // Without this an empty result would pass the loops below, as there would be nothing to
        // compare.
        ASSERT_GT(points.size(), 3u);
        for (size_t i = 0; i < points.size(); ++i) {
            const auto [x, y] = points[i];
            // Points stay at least 3 pixels from the border, so x runs from 3 to 316 and y from 3
            // to 236.
            EXPECT_TRUE(x >= 3 && y >= 3 && x < 317 && y < 237) << x << "," << y;
            for (size_t j = i + 1; j < points.size(); ++j) {
                const int dx = x - points[j].first, dy = y - points[j].second;
                // Squares are compared to stay in whole numbers. The distance must exceed 40: two
                // points 40 apart in one row give 1600 and fail, 41 apart give 1681 and pass.
                EXPECT_GT(dx * dx + dy * dy, 40 * 40) << i << " " << j;
            }
        }
        if (c.master) {
            EXPECT_EQ(points[0], (XY{100, 100}));
            EXPECT_EQ(fx.row(1)[0], "M");
        }
        EXPECT_EQ(fx.row(1)[4], "0");
        EXPECT_TRUE(fx.ws.ui.align.ScanFramesbutton.Enabled());
    }
}

TEST(AlignPointsOps, TheEstimatorPlacesNothingOnAUniformFrame) {
    // Set up by hand, because PointsFixture would open textured frames, in which the estimator
    // finds points.
    ScriptedHost host;
    Workspace ws{host};
    test::TempDir dir;
    test::UseFolder(ws, dir.path());
    AssembleWorkspace(ws);
    host.deliversClicks = false;
    test::OpenBmpSeries(ws, host, dir.path(), {test::GreyBitmap(200, 160, 90), test::GreyBitmap(200, 160, 90)});
    ws.ui.points.NewestimateAlignpoints.Click();
    // The empty table: APCount is 1 with no points, and the grid keeps only its heading row.
    EXPECT_EQ(ws.reg.APCount, 1);
    EXPECT_EQ(ws.ui.points.Alignmentpoints_Sgrid.RowCount, 1);
}
