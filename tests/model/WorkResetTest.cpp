/*
 * Checks the two steps that prepare a workspace: sizing planes, bitmaps, tile and scroll boxes for
 * an image, and putting controls, flags and frame records back to their starting values. Each case
 * builds a fresh host and workspace, plants values that differ from the expected outcome, runs the
 * step and reads the state back. Hooks set on the workspace record the calls that the step makes
 * outward.
 */
#include <gtest/gtest.h>

#include "support/ScriptedHost.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"

using namespace orbelune;

TEST(Datasection, SameSizeDoesNothingAtAll) {
    ScriptedHost host;
    Workspace ws(host);
    Setup_ImageDatasection(ws, 40, 30);
    // A marker that would be lost if the second call cleared or rebuilt the planes.
    ws.StackPlanes[0].at(5, 5) = 7;
    // The status text is emptied and the hook set only after the first setup, so whatever shows up
    // later comes from the second call.
    host.statusText.clear();
    int memoryShown = 0;
    ws.ShowMemoryUsedHook = [&] { ++memoryShown; };
    Setup_ImageDatasection(ws, 40, 30);
    EXPECT_TRUE(host.statusText.empty());
    EXPECT_EQ(memoryShown, 0);
    EXPECT_EQ(ws.StackPlanes[0].at(5, 5), 7.0f);
}

TEST(Datasection, PlanesAndBuffersOfTheNewSizeZeroFilled) {
    for (const bool single : {false, true}) {
        ScriptedHost host;
        Workspace ws(host);
        // A small first size gives the planes old contents, 3 and 4, so that the zeros found after
        // the resize prove clearing and not just fresh memory.
        Setup_ImageDatasection(ws, 2, 2);
        ws.StackPlanes[1].fill(3);
        ws.SigmaPlane.fill(4);
        ws.src.SingleImageOpened = single;
        Setup_ImageDatasection(ws, 21, 13);
        EXPECT_EQ(host.statusText[3], "Setup new Image datasection");
        for (const T2d_Varray* p : {&ws.StackPlanes[0], &ws.StackPlanes[1], &ws.StackPlanes[2], &ws.ShiftedPlanes[0],
                                    &ws.ShiftedPlanes[2], &ws.AuxPlane, &ws.MaskPlane, &ws.work.ScratchPlane,
                                    &ws.StackWeightPlane}) {
            // Planes are 10 larger than the image each way: 21 x 13 gives 31 x 23, so (30, 22) is
            // the last element.
            EXPECT_EQ(p->width(), 31);
            EXPECT_EQ(p->height(), 23);
            EXPECT_EQ(p->at(30, 22), 0.0f);
        }
        EXPECT_EQ(ws.StackPlanes[1].at(0, 0), 0.0f);
        // No sigma plane after a single still image: it keeps its old (cleared) size.
        EXPECT_EQ(ws.SigmaPlane.width(), single ? 12 : 31);
        // Holds in both runs: even where the sigma plane keeps its 12 x 12 size, from the 2 x 2
        // setup, the 4 is wiped.
        EXPECT_EQ(ws.SigmaPlane.at(0, 0), 0.0f);
        // The bitmaps are only one larger each way, with three 16-bit words a pixel, hence 22 * 6
        // bytes a row; Word(21, 13, 2) is the last word.
        for (const TTIFFBitMap* b : {&ws.ProcessedImage48, &ws.StackImage48}) {
            EXPECT_EQ(b->Width(), 22);
            EXPECT_EQ(b->Height(), 14);
            EXPECT_EQ(b->RowBytes(), 22 * 6);
            EXPECT_EQ(b->Word(21, 13, 2), 0);
        }
    }
}

TEST(Datasection, TileSitsInTheMiddleOrCoversTheImage) {
    struct Case {
        int w, h;
        int tileW, tileH, offX, offY;
    };
    // A side up to 512 is covered whole with offset 0; a longer one gets a 512 tile in the middle:
    // (1000 - 512) / 2 = 244 and (600 - 512) / 2 = 44. The division drops the half, so 513 gives
    // offset 0.
    const Case cases[] = {{300, 200, 300, 200, 0, 0}, {1000, 600, 512, 512, 244, 44}, {512, 513, 512, 512, 0, 0}};
    for (const auto& c : cases) {
        ScriptedHost host;
        Workspace ws(host);
        Setup_ImageDatasection(ws, c.w, c.h);
        EXPECT_EQ(ws.work.TileWidth, c.tileW) << c.w;
        EXPECT_EQ(ws.work.TileHeight, c.tileH) << c.h;
        EXPECT_EQ(ws.work.TileOffsetX1, c.offX) << c.w;
        EXPECT_EQ(ws.work.TileOffsetY1, c.offY) << c.h;
    }
}

TEST(Datasection, ScrollsToTheFeatureOnlyForLargeImages) {
    struct Case {
        int imageW, imageH;
        bool resampled, drizzling;
        double spin;
        // The position is the feature times s, less 408 across and 312 down: 600 - 408 = 192 and
        // 400 - 312 = 88 for s = 1, 900 - 408 = 492 and 600 - 312 = 288 for 1.5, 1200 - 408 = 792
        // and 800 - 312 = 488 for 2. A -1 means the box was not scrolled.
        int horz, vert;
    };
    // Feature at (600, 400); s = 1, ResampleSpin, or 2 with drizzling (which wins).
    const Case cases[] = {
        {817, 625, false, false, 1.0, -1, -1},  {818, 626, false, false, 1.0, 192, 88},
        {818, 626, true, false, 1.5, 492, 288}, {818, 626, true, true, 1.5, 792, 488},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        Workspace ws(host);
        auto& wavelet = ws.ui.settings.Scrollbox_Wavelet;
        auto& stack = ws.ui.settings.ScrollBox_Stack;
        auto& final = ws.ui.settings.ScrollBox_Final;
        // -1 marks a box that the setup left alone, while the 9 in the final box must turn into 0
        // in every case.
        wavelet.HorzPosition = wavelet.VertPosition = stack.HorzPosition = -1;
        final.HorzPosition = final.VertPosition = 9;
        ws.src.ImageWidth = c.imageW;
        ws.src.ImageHeight = c.imageH;
        ws.regState.AlignCentreX = 600;
        ws.regState.AlignCentreY = 400;
        ws.ui.stack.Resampled.SetChecked(c.resampled);
        ws.ui.stack.Drizzling.SetChecked(c.drizzling);
        ws.ui.stack.ResampleSpin.SetValue(c.spin);
        // The size passed in is only 10 x 10, yet the larger cases scroll: the limit is tested on
        // the source image size set above, not on these arguments.
        Setup_ImageDatasection(ws, 10, 10);
        EXPECT_EQ(wavelet.HorzPosition, c.horz) << c.imageW;
        EXPECT_EQ(stack.HorzPosition, c.horz) << c.imageW;
        EXPECT_EQ(wavelet.VertPosition, c.vert) << c.imageH;
        EXPECT_EQ(final.HorzPosition, 0);
        EXPECT_EQ(final.VertPosition, 0);
        // The ranges follow the source image size, unscaled, even where resampling or drizzling
        // moves the position.
        EXPECT_EQ(wavelet.HorzRange, c.imageW);
        EXPECT_EQ(final.VertRange, c.imageH);
    }
}

TEST(WorkReset, HoldFlagsKeepTheSlidersAndEntry100KeepsItsResults) {
    for (const bool hold : {false, true}) {
        ScriptedHost host;
        Workspace ws(host);
        ws.ui.settings.HoldWavelets.SetChecked(hold);
        ws.ui.settings.HoldContrastBrightness.SetChecked(hold);
        ws.ui.settings.Layer3slider.SetPosition(400);
        ws.ui.settings.ContrastSlider.SetPosition(600);
        ws.ui.settings.Gamma1spin.SetValue(2.5);
        ws.ui.settings.Showlayer4.SetChecked(false);
        ws.ui.source.LRGB.SetChecked(true);
        ws.ui.main.Tab_pages.SetItemIndex(3);
        ws.ui.settings.Rbalance.SetValue(1.7);
        ws.ui.settings.blueslider.SetPosition(20);
        ws.CancelRequested = true;
        // 150 entries are more than the reset keeps, so both the cut to 101 and the clearing can
        // be seen.
        ws.reg.FrameRecords.assign(150, TFrameRecord{});
        ws.reg.Ranking.assign(150, TRankingEntry{});
        // 0 and 99 are the ends of the range that is cleared; 100 is the entry just past it, which
        // is kept.
        for (int i : {0, 99, 100}) {
            ws.reg.FrameRecords[i].Blocks[0].Quality = 5;
            ws.reg.FrameRecords[i].Blocks[0].ShiftX = 3;
            ws.reg.FrameRecords[i].Excluded = true;
            ws.reg.FrameRecords[i].OptimizerGain = 12;
            ws.reg.Ranking[i].Frame = 42;
        }
        int tabLogic = 0;
        std::vector<int> fft;
        // Set after the tab was moved to page 3, so only calls made by the reset itself are
        // counted.
        ws.ChangeTabPagesHook = [&] { ++tabLogic; };
        ws.SetFFTSizeHook = [&](int n) { fft.push_back(n); };

        initializesettings(ws);

        // These three follow the hold flags. The checks after them expect the same outcome in both
        // runs, so the colour balance, for one, is reset even with both flags set.
        EXPECT_EQ(ws.ui.settings.Layer3slider.Position(), hold ? 400 : 10);
        EXPECT_EQ(ws.ui.settings.ContrastSlider.Position(), hold ? 600 : 250);
        EXPECT_EQ(ws.ui.settings.Gamma1spin.Value(), hold ? 2.5 : 1.0);
        EXPECT_TRUE(ws.ui.settings.Showlayer4.Checked());
        EXPECT_FALSE(ws.ui.source.LRGB.Checked());   // no colour stack
        EXPECT_EQ(ws.ui.main.Tab_pages.ItemIndex(), 0);
        EXPECT_EQ(tabLogic, 1);
        EXPECT_EQ(fft, std::vector<int>{128});
        EXPECT_EQ(ws.ui.settings.Rbalance.Value(), 1.0);
        EXPECT_EQ(ws.ui.settings.blueslider.Position(), 0);
        EXPECT_FALSE(ws.CancelRequested);
        // Both lists must end at index 100, and the test stops here if they do not, since that
        // entry is read below.
        ASSERT_EQ(ws.reg.FrameRecords.size(), 101u);
        ASSERT_EQ(ws.reg.Ranking.size(), 101u);
        for (int i : {0, 99}) {
            EXPECT_EQ(ws.reg.FrameRecords[i].Blocks[0].Quality, 0.0f);
            EXPECT_EQ(ws.reg.FrameRecords[i].Blocks[0].ShiftX, 0);
            EXPECT_FALSE(ws.reg.FrameRecords[i].Excluded);
            EXPECT_EQ(ws.reg.FrameRecords[i].OptimizerGain, 12.0f);   // not part of the reset
            EXPECT_EQ(ws.reg.Ranking[i].Frame, 0);
        }
        // Entry 100 comes through with the values planted before the reset.
        EXPECT_EQ(ws.reg.FrameRecords[100].Blocks[0].Quality, 5.0f);
        EXPECT_TRUE(ws.reg.FrameRecords[100].Excluded);
        EXPECT_EQ(ws.reg.Ranking[100].Frame, 42);
        EXPECT_EQ(ws.work.CropRect.Left, -1);
        EXPECT_TRUE(ws.work.FeatureClickBlocked);
    }
}

TEST(WorkReset, ColourStackKeepsLRGB) {
    ScriptedHost host;
    Workspace ws(host);
    // With Colourstack ticked, LRGB survives the reset; without it the same call unticks LRGB, as
    // in the test above.
    ws.ui.source.Colourstack.SetChecked(true);
    ws.ui.source.LRGB.SetChecked(true);
    initializesettings(ws);
    EXPECT_TRUE(ws.ui.source.LRGB.Checked());
}
