/*
 * Tests the tiled run over a whole image, from the grid arithmetic to the finished picture, and
 * then the layer 1 statistics behind denoising. Most tests build a WaveletFixture, set its
 * controls, call the handlers directly and read the results from the workspace. The fixture's host
 * records status text, progress and messages. Its onProcessMessages hook runs during the tile
 * loop, which lets one test log positions and another cancel midway.
 */
#include <gtest/gtest.h>

#include "WaveletFixture.h"
#include "processing/Denoise.h"
#include "processing/DoAll.h"
#include "processing/WaveletHandlers.h"

using namespace orbelune;
using namespace orbelune::test;

TEST(DoAllGrid, TilesOfTheImage) {
    struct Case {
        int w, h, tile;
        double levelStep, multiplicant;
        // The pitch is the tile less a margin on both sides: 512 - 2 * 6 = 500. nx and ny are the
        // last tile indices, not counts, so nx = 2 means columns at 0, 500 and 1000.
        int margin, pitch, nx, ny;
    };
    const Case cases[] = {
        {1000, 800, 512, 1, 0, 6, 500, 2, 1},
        {512, 800, 512, 1, 0, 6, 500, 0, 1},     // as wide as the tile: one column
        {300, 200, 512, 1, 0, 6, 500, 0, 0},     // smaller than the area: one tile
        {4096, 4096, 512, 2, 1, 12, 488, 8, 8},
    };
    for (const Case& c : cases) {
        const DoAllGrid g = DoAllGridOf(c.w, c.h, c.tile, c.tile, c.levelStep, c.multiplicant);
        EXPECT_EQ(g.Margin, c.margin);
        EXPECT_EQ(g.PitchX, c.pitch);
        EXPECT_EQ(g.CountX, c.nx);
        EXPECT_EQ(g.CountY, c.ny);
    }
    // Offsets run row by row, with x changing fastest.
    const std::vector<std::pair<int, int>> expected{{0, 0}, {500, 0}, {1000, 0}, {0, 500}, {500, 500}, {1000, 500}};
    EXPECT_EQ(DoAllGridOf(1000, 800, 512, 512, 1, 0).Offsets(), expected);
}

TEST(DoAll, SixTilesOfAThousandByEightHundredImageOneOfThemEmpty) {
    WaveletFixture f;
    f.stack(1000, 800);
    auto& area = f.ws.ui.settings.Processarea;
    area.SetItemIndex(2);
    ProcessareaChange(f.ws);
    std::vector<std::string> positions;
    // The hook also runs for the empty tile, when the status still holds the previous position.
    // That is why the x 500 entries appear twice in the expected list.
    f.host.onProcessMessages = [&] { positions.push_back(f.host.statusText[3]); };
    // Offsets that are not on the grid show that the run puts the user's tile position back.
    f.ws.work.TileOffsetX1 = 100;
    f.ws.work.TileOffsetY1 = 150;
    CALL_DOALL(f.ws);
    const std::vector<std::string> expected{"position X1= 0 Y1=0",   "position X1= 500 Y1=0", "position X1= 500 Y1=0",
                                            "position X1= 0 Y1=500", "position X1= 500 Y1=500", "position X1= 500 Y1=500"};
    EXPECT_EQ(positions, expected);   // the tile at x 1000 lies outside the image: nothing shown
    // The progress range counts the empty tile too: 3 columns by 2 rows.
    EXPECT_EQ(f.host.progressMax, 6);
    EXPECT_EQ(f.ws.work.TileOffsetX1, 100);
    EXPECT_EQ(f.ws.work.TileOffsetY1, 150);
    EXPECT_EQ(f.host.statusText[3], "Do_all processing finished");
    EXPECT_TRUE(f.ws.wavelet.DoAllDone);
    EXPECT_FALSE(f.ws.ui.main.Tab_pages.Enabled() == false);
}

// The tiles get a halo as wide as the scheme reaches, so the image is exactly that of
// one tile over the whole image.
TEST(DoAll, EqualsOneTileOverTheWholeImageBitForBit) {
    struct Case {
        const char* name;
        bool gaussian;
        int scheme;
        double levelStep, multiplicant;
    };
    const Case cases[] = {{"default dyadic", false, 0, 1, 0}, {"gaussian linear", true, 1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<TTIFFBitMap, 2> result;
        // Run 0 goes through the tiles and run 1 computes the image as a single tile, with the
        // same settings.
        for (int run = 0; run < 2; ++run) {
            // A new fixture for each run keeps planes and pixels of the first from leaking into
            // the second.
            WaveletFixture f;
            f.stack(700, 530);
            auto& v = f.ws.ui.wavelet;
            v.Waveletscheme.SetItemIndex(c.scheme);
            f.ws.ui.settings.LevelStep.SetValue(c.levelStep);
            f.ws.ui.settings.Multiplicant.SetValue(c.multiplicant);
            if (c.gaussian) SetGaussian(f.ws);
            else Setwavelet(f.ws);
            f.ws.ui.settings.Layer1Slider.SetPosition(35);
            f.ws.ui.settings.Layer2slider.SetPosition(20);
            v.DeringingThreshold.SetChecked(true);
            if (run == 0) {
                f.ws.ui.settings.Processarea.SetItemIndex(3);   // 256
                ProcessareaChange(f.ws);
                CALL_DOALL(f.ws);
            } else {
                f.wholeImageTile();
                f.ws.LayersDirty = true;
                Calc_Waveletlayers(f.ws);
            }
            // The image is copied out because the fixture is destroyed at the end of each pass.
            result[static_cast<size_t>(run)] = f.ws.ProcessedImage48;
        }
        EXPECT_TRUE(sameWords(result[0], result[1]));
    }
}

TEST(DoAll, CancelledRunStillRedoesTheUsersTile) {
    WaveletFixture f;
    f.stack(900, 600);
    f.ws.ui.settings.Layer1Slider.SetPosition(60);
    f.ws.work.TileOffsetX1 = 300;
    f.ws.work.TileOffsetY1 = 200;
    f.ws.work.TileWidth = f.ws.work.TileHeight = 256;
    Calc_Waveletlayers(f.ws);
    // A copy, since the run draws into the same picture.
    const Bitmap24 userTile = f.ws.Process_Image.Picture;
    int tiles = 0;
    f.host.onProcessMessages = [&] {
        // The request comes in the first tile's message pump. A count that stays at 1 shows that
        // no further tile was started and that redoing the user's tile does not pump messages.
        if (++tiles == 1) f.ws.CancelRequested = true;
    };
    CALL_DOALL(f.ws);
    EXPECT_EQ(tiles, 1);
    EXPECT_FALSE(f.ws.wavelet.DoAllDone);   // a cancelled run did not process the whole image
    EXPECT_EQ(f.ws.work.TileOffsetX1, 300);
    // The user's tile shows its own render again.
    for (int y = 200; y < 456; y += 17)
        for (int x = 300; x < 556; x += 13)
            ASSERT_EQ(0, std::memcmp(f.ws.Process_Image.Picture.row(y) + 3 * x, userTile.row(y) + 3 * x, 3)) << x << "," << y;
    EXPECT_TRUE(f.ws.ui.wavelet.DoAll.Enabled());
}

TEST(DoAll, NoPitchIsRefusedBeforeAnythingChanges) {
    WaveletFixture f;
    f.stack(400, 300);
    f.ws.ui.settings.Processarea.SetItemIndex(4);   // 128
    ProcessareaChange(f.ws);
    f.ws.ui.wavelet.Waveletscheme.SetItemIndex(1);
    // The pitch would be -4, so the tiles could never advance across the image.
    f.ws.ui.settings.Multiplicant.SetValue(12);       // margin 66: pitch 128 - 132
    f.ws.work.TileOffsetX1 = 40;
    const Bitmap24 before = f.ws.Process_Image.Picture;
    CALL_DOALL(f.ws);
    // This must stop the test on failure, because the next line reads messages[0].
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].request.caption, "Do All");
    EXPECT_FALSE(f.ws.wavelet.DoAllDone);
    EXPECT_EQ(f.ws.work.TileOffsetX1, 40);
    EXPECT_TRUE(f.ws.Process_Image.Picture == before);
}

TEST(ProcessArea, ResizesTheLayerPlanesKeepingTheirOverlap) {
    WaveletFixture f;
    f.stack(300, 300);
    // The marked cell lies inside both the old and the new plane size, so the resize has to carry
    // it over.
    f.ws.work.LayerPlanes[4](10, 20) = 42.0f;
    f.ws.ui.settings.Processarea.SetItemIndex(4);
    ProcessareaChange(f.ws);
    EXPECT_EQ(f.ws.work.ProcessingAreaSize, 128);
    // The planes are 5 wider than the 128 processing area.
    EXPECT_EQ(f.ws.work.LayerPlanes[4].width(), 133);
    EXPECT_EQ(f.ws.work.LayerPlanes[4](10, 20), 42.0f);
    EXPECT_EQ(f.ws.work.TileWidth, 128);
}

TEST(LayerOneStatistics, BandHalfWidths) {
    std::vector<int32_t> hist(Layer1Bins, 0);
    // Bin 100 is the peak and the counts add up to 100, so a percentage equals a number of values.
    // The window grows by one bin on each side until it holds more than that number.
    hist[100] = 50;
    hist[99] = hist[101] = 20;
    hist[97] = hist[103] = 5;
    EXPECT_EQ(BandHalfWidth(hist, 0), 1);       // at 0 % the first step holds more than nothing
    EXPECT_EQ(BandHalfWidth(hist, 50), 1);      // 90 of 100 within one bin
    // Half width 1 holds exactly 90, which is not more than 90. Bins 98 and 102 are empty, so only
    // half width 3 passes, with 100 values.
    EXPECT_EQ(BandHalfWidth(hist, 90.7), 3);    // trunc(90.7) %: more than 90 values
    EXPECT_EQ(BandHalfWidth(hist, 100), 9900);  // never more than all: the window covers every bin
    std::vector<int32_t> low(Layer1Bins, 0);
    low[0] = 10;
    low[5] = 10;
    // 60 % of 20 values is 12. Bin 0 alone holds 10, and bin 5 brings the window to 20.
    EXPECT_EQ(BandHalfWidth(low, 60), 5);       // a peak at bin 0 grows on the upper side only
}

// The statistics span the tile clipped to the image: past it the planes hold stale values.
TEST(LayerOneStatistics, SpanTheClippedTileOnly) {
    WaveletFixture f;
    f.stack(200, 150);
    f.ws.ui.settings.Processarea.SetItemIndex(2);
    ProcessareaChange(f.ws);   // tile 512 x 512 over a 200 x 150 image
    f.ws.work.TileOffsetX1 = f.ws.work.TileOffsetY1 = 0;
    // The fill plays the part of stale data: one cell from beyond the image would push Max far
    // above the limit of 1000 checked below.
    for (auto& p : f.ws.work.LayerPlanes) p.fill(1e6f);
    // The layers must be computed first, since the denoise step takes its statistics from the
    // planes.
    Calc_Waveletlayers(f.ws);
    DenoiseLayer1Click(f.ws);
    EXPECT_FALSE(f.ws.wavelet.WaveletCalcLock);
    // A reference, so the checks after the trackbar handler see the updated Lo and Hi.
    const auto& t = f.ws.wavelet.DenoiseThresholds[1];
    EXPECT_LT(t.Max, 1000.0f);
    EXPECT_GT(t.Max, 0.0f);
    EXPECT_LT(t.Min, 0.0f);
    long long counted = 0;
    for (int32_t c : f.ws.wavelet.Layer1Histogram[1]) counted += c;
    // Each pixel of the clipped tile is counted once: 30000 values, not 512 * 512.
    EXPECT_EQ(counted, 200 * 150);

    // The band follows the percentage, centred on 0.
    f.ws.ui.wavelet.NoiseTrackbar.SetPosition(500);
    NoiseTrackbarMouseUp(f.ws);
    // The trackbar works in tenths of a percent, so 500 is 50.0.
    EXPECT_EQ(f.ws.ui.wavelet.RxSpinEdit6.Value(), 50.0);
    EXPECT_GT(t.Hi, 0.0f);
    EXPECT_EQ(t.Lo, -t.Hi);
    // A right click resets the trackbar to 0.
    NoiseTrackbarMouseDown(f.ws, mbRightButton, 0);
    EXPECT_EQ(f.ws.ui.wavelet.NoiseTrackbar.Position(), 0);
}
