// Browsing the frames of an open source, the frame checklist and the open-dialog preview.
#include <gtest/gtest.h>

#include "model/Helpers.h"
#include "sources/SourceError.h"
#include "sources/OpenSourceFixture.h"

using namespace orbelune;
using orbelune::test::OpeningFixture;
using orbelune::test::writeFrame;

namespace {

// A series of four frames f0..f3 (values 10, 20, 30, 40 in that frame order).
struct Series : OpeningFixture {
    // Paths in frame order: files[k] is frame k with value 10 * (k + 1), so a test can name a
    // frame by one number.
    std::vector<std::string> files;
    Series() {
        // Selected as f3, f0, f1, f2 so that the frames are f0, f1, f2, f3.
        for (int i = 0; i < 4; ++i) files.push_back(writeFrame(dir, "f" + std::to_string(i) + ".bmp", 10 * (i + 1)));
        openDialog({files[3], files[0], files[1], files[2]});
    }
    // The ranking an alignment leaves: best first.
    void rank(std::vector<int> frames, std::vector<float> qualities) {
        // Slot k of the ranking gets a frame number and its quality. The loop runs over frames, so
        // qualities must have at least as many entries.
        for (size_t k = 0; k < frames.size(); ++k) ws.reg.Ranking[k] = {frames[k], qualities[k], 0};
        ws.reg.RankingSorted = true;
    }
    // Colour of the frame sign. The tests expect lime for the best frame, red for an excluded one,
    // and grey for a dropped one even when it is excluded too.
    uint32_t sign() { return ws.ui.source.UseFramesign.BrushColor; }
    std::string frames() { return ws.ui.source.Frames.Caption(); }
};

}  // namespace

TEST(FrameBrowser, ByFrameAndByRank) {
    Series fx;
    // The later checks rely on frame k being files[k], so the test stops here if the dialog kept
    // the order of selection, which began with f3.
    ASSERT_EQ(fx.ws.src.FileList[0], fx.files[0]);
    // Positions and the status text count from 0, the caption from 1: position 2 is the frame of
    // value 30, shown as "Frame (3): 3/4".
    fx.slider().SetPosition(2);
    EXPECT_EQ(fx.shownValue(), 30);
    EXPECT_EQ(fx.frames(), "Frame (3): 3/4");
    EXPECT_EQ(fx.host.statusText[2], "Processing bitmap: 2");
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing BMP: " + fx.files[2]);

    // A ranking that is not sorted yet leaves positions as frame numbers.
    fx.rank({3, 1, 0, 2}, {0.9f, 0.5f, 0.25f, 0.1f});
    // rank() sets RankingSorted, so it is cleared after the call. Ranking[0] names frame 3, yet
    // position 0 must show frame 0, value 10.
    fx.ws.reg.RankingSorted = false;
    fx.slider().SetPosition(0);
    EXPECT_EQ(fx.shownValue(), 10);

    fx.ws.reg.RankingSorted = true;
    fx.ws.WorkStage = 3;
    fx.ws.browse.BestFrame = 3;
    // The slider already stands at 0, so it goes to 1 and back to make a real change of position
    // under the new ranking.
    fx.slider().SetPosition(1);
    fx.slider().SetPosition(0);
    EXPECT_EQ(fx.shownValue(), 40) << "position 0 is the best frame";
    // The percentages here and below fit 100 * quality / (0.9 + 0.01), where 0.9 is the best
    // quality: 0.9 gives 98.9 and 0.25 gives 27.5.
    EXPECT_EQ(fx.frames(), "Frame (4): 1/4 [Low quality 98.9 %]");
    EXPECT_EQ(fx.ws.ui.align.AlignPage_chart.Caption(), "Frame 4 Quality =0.90000");
    EXPECT_EQ(fx.sign(), clLime);

    // Aligned: the caption counts the stack size up to the position.
    fx.ws.WorkStage = 4;
    // Positions 0 to 2 hold frames 3, 1 and 0. With frame 3 excluded two of them remain, hence
    // "stacksize 2" below.
    fx.ws.reg.FrameRecords[3].Excluded = true;
    fx.slider().SetPosition(2);
    EXPECT_EQ(fx.shownValue(), 10);
    EXPECT_EQ(fx.frames(), "Frame (1) :  (stacksize 2 / 4) [Low quality 27.5 %]");

    // The hidden ranking slider goes through the ranking whether sorted or not.
    fx.ws.reg.RankingSorted = false;
    fx.ws.ui.source.AlignSlider.SetMax(3);
    fx.ws.ui.source.AlignSlider.SetPosition(1);
    EXPECT_EQ(fx.shownValue(), 20);
    EXPECT_EQ(fx.host.captions.back(), "Orbelune processing: " + fx.files[1]);
}

TEST(FrameBrowser, OverlaysStayOutOfThePixels) {
    Series fx;
    auto& b = fx.ws.browse;
    b.ShiftExtentsKnown = true;
    // The extents give the area that the shifted frames share: the left and top edges are the
    // negated minima 2 and 1, the right and bottom edges the frame size less the maxima 3 and 2.
    // The shift of the shown frame then moves the rectangle. Frame 1, shifted by (1, -1), gets
    // left 2 + 1 = 3, top 1 - 1 = 0, right 8 - 3 + 1 = 6 and bottom 6 - 2 - 1 = 3.
    b.ShiftExtents = {-2, -1, 3, 2};
    fx.ws.reg.FrameRecords[1].Blocks[0].ShiftX = 1;
    fx.ws.reg.FrameRecords[1].Blocks[0].ShiftY = -1;
    fx.ws.reg.FrameRecords[2].Dropped = true;
    // Whole images are compared, not one value, so a rectangle or text drawn into the picture
    // would fail the test wherever it lands.
    const Bitmap24 frame1 = test::frameImage(8, 6, 20, false);
    const Bitmap24 frame2 = test::frameImage(8, 6, 30, false);

    fx.slider().SetPosition(1);
    EXPECT_EQ(fx.ws.Loaded_Image.Picture, frame1);
    EXPECT_TRUE(b.CommonAreaOverlay.Visible);
    EXPECT_EQ(b.CommonAreaOverlay.Left, 3);
    EXPECT_EQ(b.CommonAreaOverlay.Top, 0);
    EXPECT_EQ(b.CommonAreaOverlay.Right, 8 - 3 + 1);
    EXPECT_EQ(b.CommonAreaOverlay.Bottom, 6 - 2 - 1);
    EXPECT_EQ(b.LoadedImageOverlayText, "");

    fx.slider().SetPosition(2);
    EXPECT_EQ(fx.ws.Loaded_Image.Picture, frame2) << "\"Dropped Frame\" is drawn by the view";
    EXPECT_EQ(b.LoadedImageOverlayText, "Dropped Frame");
    EXPECT_EQ(fx.sign(), clGray);

    // A call while the browser is busy only places the rectangle.
    b.UpdateBusy = true;
    fx.ws.src.FileList[2] = (fx.dir / "missing.bmp").string();
    ChangePreviewSlider(fx.ws);
    EXPECT_EQ(b.CommonAreaOverlay.Left, 2) << "no frame shift while busy";
    b.UpdateBusy = false;

    // One frame: the slider never loads.
    fx.slider().SetRange(0, 0);
    EXPECT_NO_THROW(ChangePreviewSlider(fx.ws));
}

// A frame the run dropped because it cannot be read shows as dropped, without an error:
// the limit step and the quality spin move the browser onto the last ranked frames.
TEST(FrameBrowser, AnUnreadableDroppedFrameShowsAsDropped) {
    Series fx;
    // Frame 1 is loaded first so that there is a known picture, which must stay when frame 2
    // cannot be read.
    fx.slider().SetPosition(1);
    const Bitmap24 shown = fx.ws.Loaded_Image.Picture;
    // Four bytes: the bitmap signature is there, but the header ends right after it.
    test::writeFile(fx.files[2], std::vector<unsigned char>{'B', 'M', 1, 2});
    fx.ws.reg.FrameRecords[2].Dropped = true;
    EXPECT_NO_THROW(fx.slider().SetPosition(2));
    EXPECT_EQ(fx.ws.Loaded_Image.Picture, shown);
    EXPECT_EQ(fx.ws.browse.LoadedImageOverlayText, "Dropped Frame");

    // A frame not dropped that cannot be read is still an error.
    test::writeFile(fx.files[3], std::vector<unsigned char>{'B', 'M', 1, 2});
    // The loader's exception passes through the slider's change handler and out of SetPosition to
    // the caller.
    EXPECT_THROW(fx.slider().SetPosition(3), SourceError);
}

TEST(FrameBrowser, SpaceAndAltR) {
    Series fx;
    fx.slider().SetPosition(1);
    // One key press has to change the frame record, the checklist entry, the sign and the count of
    // used frames together. The second press takes the count from 3 back to 4.
    PreviewSliderKeyDown(fx.ws, VK_SPACE, 0);
    EXPECT_TRUE(fx.ws.reg.FrameRecords[1].Excluded);
    EXPECT_FALSE(fx.checklist().Checked(1));
    EXPECT_EQ(fx.sign(), clRed);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 3);
    EXPECT_EQ(fx.frames(), "Frame (2): 2/4");
    PreviewSliderKeyDown(fx.ws, VK_SPACE, 0);
    EXPECT_FALSE(fx.ws.reg.FrameRecords[1].Excluded);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 4);

    fx.ws.reg.FrameRecords[1].Dropped = true;
    PreviewSliderKeyDown(fx.ws, VK_SPACE, 0);
    EXPECT_FALSE(fx.ws.reg.FrameRecords[1].Excluded) << "a dropped frame is not toggled";
    // Dropped is cleared again so that ProgStatus alone can be the reason why the next press does
    // nothing.
    fx.ws.reg.FrameRecords[1].Dropped = false;
    fx.ws.ProgStatus = 2;
    PreviewSliderKeyDown(fx.ws, VK_SPACE, 0);
    EXPECT_FALSE(fx.ws.reg.FrameRecords[1].Excluded) << "nothing once aligned";

    // The slider stands at 1 and the best frame is 3, so a jump can be told from no move. The
    // three presses differ in one condition at a time.
    fx.ws.browse.BestFrame = 3;
    PreviewSliderKeyDown(fx.ws, 'R', ssAlt);
    EXPECT_EQ(fx.slider().Position(), 1) << "Alt+R needs the shift extents";
    fx.ws.browse.ShiftExtentsKnown = true;
    PreviewSliderKeyDown(fx.ws, 'R', ssAlt | ssCtrl);
    EXPECT_EQ(fx.slider().Position(), 1) << "exactly Alt";
    PreviewSliderKeyDown(fx.ws, 'R', ssAlt);
    EXPECT_EQ(fx.slider().Position(), 3);
}

TEST(FrameBrowser, ChecklistChecksAndButtons) {
    Series fx;
    auto& list = fx.checklist();
    auto& rec = fx.ws.reg.FrameRecords;

    // The handler reads the state of the list, so the index and the check are set before it is
    // called, as a click on the box would leave them.
    list.SetItemIndex(2);
    list.SetChecked(2, false);
    list.OnClickCheck();
    EXPECT_TRUE(rec[2].Excluded);
    EXPECT_EQ(fx.sign(), clRed);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 3);
    // The sign follows the clicked entry 2, while the caption stays with the slider, which has not
    // left frame 0.
    EXPECT_EQ(fx.frames(), "Frame (1): 1/4");

    rec[1].Dropped = true;
    rec[1].Excluded = true;
    list.SetChecked(1, false);
    list.SetItemIndex(1);
    // Stands for the user ticking the box of a dropped frame; the handler has to take the tick
    // back.
    list.SetChecked(1, true);
    list.OnClickCheck();
    EXPECT_FALSE(list.Checked(1)) << "a dropped frame cannot be included";
    EXPECT_TRUE(rec[1].Excluded);
    EXPECT_EQ(fx.sign(), clGray);

    // Double click toggles the selected entries; dropped ones stay out.
    for (size_t i = 0; i < 3; ++i) list.SetSelected(i, true);
    // Before the double click the checks are {true, false, false, true}. Entries 0 and 2 flip,
    // entry 1 is dropped and stays unchecked, and entry 3 is not selected.
    list.OnDblClick();
    EXPECT_EQ(list.CheckedList(), (std::vector<bool>{false, false, true, true}));
    EXPECT_TRUE(rec[0].Excluded);
    EXPECT_TRUE(rec[1].Excluded);
    EXPECT_FALSE(rec[2].Excluded);

    fx.ws.ui.source.Setallbutton.Click();
    EXPECT_EQ(list.CheckedList(), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(rec[1].Excluded);
    EXPECT_FALSE(rec[0].Excluded);
    EXPECT_EQ(fx.frames(), "Frame : 1/4 ( selected = 4) ");
    EXPECT_EQ(fx.sign(), clGreen);

    fx.ws.ui.source.Setnoneframelistbutton.Click();
    EXPECT_EQ(list.CheckedList(), (std::vector<bool>(4, false)));
    for (const auto& r : rec) EXPECT_TRUE(r.Excluded);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 0);
    EXPECT_EQ(fx.frames(), "Frame : 1/4");
    EXPECT_EQ(fx.sign(), clRed);

    // A click on an entry shows its frame.
    list.SetItemIndex(3);
    list.OnClick();
    EXPECT_EQ(fx.slider().Position(), 3);
    EXPECT_EQ(fx.shownValue(), 40);
}

TEST(FrameBrowser, ChannelTagsFromTheChecklistKeys) {
    OpeningFixture fx;
    const auto odd = writeFrame(fx.dir, "*R*odd.bmp", 50);   // a name that begins like a tag
    const auto a = writeFrame(fx.dir, "a.bmp", 10);
    const auto b = writeFrame(fx.dir, "b.bmp", 20);
    fx.openDialog({odd, a, b});   // frames a, b, *R*odd
    auto& list = fx.checklist();
    // Tags are indexed by frame number, not by list entry, so a sorted list has to go through the
    // ranking to find the right one.
    auto& tags = fx.ws.src.FrameChannelTags;
    ASSERT_EQ(list.Items(), (std::vector<std::string>{"a.bmp", "b.bmp", "*R*odd.bmp"}));

    // Sorted: entry 0 stands for frame 2.
    fx.ws.reg.Ranking[0] = {2, 0.9f, 0};
    fx.ws.reg.Ranking[1] = {0, 0.5f, 0};
    fx.ws.reg.Ranking[2] = {1, 0.2f, 0};
    fx.ws.reg.RankingSorted = true;
    // The ranking was written directly, so the entries are put in ranked order by hand to match
    // it.
    list.SetItem(0, "*R*odd.bmp");
    list.SetItem(1, "a.bmp");
    list.SetItem(2, "b.bmp");
    fx.ws.reg.FrameRecords[2].Excluded = true;
    list.SetChecked(0, false);

    // The steps run on from each other. A key replaces only the tag that an earlier key put in
    // front, so the "*R*" of the file name itself survives even 'X', which removes the tag. Small
    // letters work like capitals.
    const struct { int key; const char* text; uint8_t tag; } steps[] = {
        {'g', "*G**R*odd.bmp", 1},
        {'L', "*L**R*odd.bmp", 3},
        {'Q', "*L**R*odd.bmp", 3},   // other keys change nothing
        {'X', "*R*odd.bmp", NoChannelTag},
        {'B', "*B**R*odd.bmp", 2},
    };
    list.SetItemIndex(0);
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<char>(s.key));
        Selected_FramesChecklistKeyDown(fx.ws, s.key);
        EXPECT_EQ(list.Items()[0], s.text);
        EXPECT_EQ(tags[2], s.tag);
        EXPECT_EQ(tags[0], NoChannelTag);
        EXPECT_TRUE(list.Checked(0));
        EXPECT_TRUE(fx.ws.reg.FrameRecords[2].Excluded) << "the key leaves the frame's use as it was";
        EXPECT_FALSE(fx.ws.reg.FrameRecords[0].Excluded);
    }
    // Nor does it use a dropped frame; its entry is checked all the same.
    fx.ws.reg.FrameRecords[0].Dropped = fx.ws.reg.FrameRecords[0].Excluded = true;
    // Entry 1 stands for frame 0 by Ranking[1], which is why the record of frame 0 is the one
    // prepared and checked.
    list.SetChecked(1, false);
    list.SetItemIndex(1);
    Selected_FramesChecklistKeyDown(fx.ws, 'R');
    EXPECT_EQ(list.Items()[1], "*R*a.bmp");
    EXPECT_TRUE(list.Checked(1));
    EXPECT_TRUE(fx.ws.reg.FrameRecords[0].Excluded);
    EXPECT_EQ(fx.ws.browse.UsedFrames, 3) << "the count of frames in use is not touched";
    fx.ws.reg.FrameRecords[0].Dropped = fx.ws.reg.FrameRecords[0].Excluded = false;
    list.SetItemIndex(0);

    // The loader takes the tag: frame 2 is a blue channel frame.
    fx.slider().SetPosition(2);
    fx.slider().SetPosition(0);
    EXPECT_EQ(fx.shownValue(), 50);
    EXPECT_EQ(fx.ws.src.FrameChannel, 2);
    EXPECT_TRUE(fx.ws.src.FrameIsChannel);
    EXPECT_TRUE(fx.ws.ui.source.Colourstack.Checked());
}

TEST(FrameBrowser, ReferenceFrame) {
    Series fx;
    auto& ref = fx.ws.ui.source.Unfiltered_Reference_Image;
    // 99 is none of the values of the series, so the shown value tells the reference from a frame.
    ref.Picture = test::frameImage(8, 6, 99, false);
    auto& item = fx.ws.ui.source.UseReference;
    item.SetEnabled(true);
    item.Click();
    EXPECT_TRUE(item.Checked());
    EXPECT_TRUE(fx.ws.browse.UseReferenceFrame);
    EXPECT_TRUE(fx.ws.ui.source.FlatDarkReferenceMenu.Checked());
    // The click is followed by a move away and back, so that position 0 is loaded anew with the
    // reference in use.
    fx.slider().SetPosition(1);
    fx.slider().SetPosition(0);
    EXPECT_EQ(fx.shownValue(), 99);
    EXPECT_EQ(fx.host.statusText[2], "REFERENCEFRAME");
    EXPECT_EQ(fx.ws.regState.Filtered_Reference_Image, ref.Picture);
    item.Click();
    EXPECT_FALSE(fx.ws.browse.UseReferenceFrame);
    EXPECT_FALSE(fx.ws.ui.source.FlatDarkReferenceMenu.Checked());
}

TEST(FrameBrowser, PreviewThenCancelLeavesTheSourceIntact) {
    Series fx;
    fx.slider().SetPosition(1);
    const Bitmap24 shown = fx.ws.Loaded_Image.Picture;
    // A copy taken before the previews, to compare the source fields with after the cancel.
    const SourceState before = fx.ws.src;
    const auto lines = fx.batchLines();

    // 13x5 differs from the 8x6 of the series, so a preview that wrote its size into the source
    // would show up below.
    const auto other = writeFrame(fx.dir, "other.bmp", 77, true, 13, 5);
    OpenPreview p = AddbitmapdialogPreview(fx.ws, other, "bmp");
    EXPECT_EQ(p.Text, "Image :13x5 8 bit");
    EXPECT_EQ(p.Frame, test::frameImage(13, 5, 77, true));
    EXPECT_FALSE(p.ClearFileName);

    if (test::toolAvailable("/usr/bin/convert")) {
        const auto jpg = (fx.dir / "other.jpg").string();
        ASSERT_EQ(test::runCommand("/usr/bin/convert -size 11x7 xc:red " + test::shellQuote(jpg)).status, 0);
        p = AddbitmapdialogPreview(fx.ws, jpg, "jpg");
        EXPECT_EQ(p.Text, "Image :11x7 8 bit");
        EXPECT_EQ(p.Width, 11);
    }
    const auto broken = (fx.dir / "broken.bmp").string();
    test::writeFile(broken, {'B', 'M', 1, 2});
    // A file that cannot be read is reported in the returned preview, not by an exception, and
    // asks for the file name to be cleared.
    p = AddbitmapdialogPreview(fx.ws, broken, "bmp");
    EXPECT_EQ(p.Text, "FILE CANNOT BE LOADED !");
    EXPECT_TRUE(p.ClearFileName);
    // The extension passed in chooses the reader, not the file: the same readable bitmap fails
    // when it is announced as "nef".
    EXPECT_EQ(AddbitmapdialogPreview(fx.ws, other, "nef").Text, " ERROR: MISSING Orbelune_DCRAW.DLL");
    // Loaded, a luminance file would tick LRGB; previewed, it leaves the controls alone.
    const auto fit = fx.dir / "moon_L.fit";
    test::writeRampFits(fit);
    p = AddbitmapdialogPreview(fx.ws, fit.string(), "fit");
    EXPECT_EQ(p.Text, "4x3 pixels 16bits, lo:0 hi:302");
    EXPECT_EQ(p.Width, 4);
    EXPECT_FALSE(fx.ws.ui.source.LRGB.Checked());
    EXPECT_FALSE(fx.ws.src.LumFrameLoaded);

    // The answer is scripted before the call that asks for a file.
    fx.host.cancelFile();
    STARTFILESELECTION(fx.ws);
    EXPECT_EQ(fx.ws.Loaded_Image.Picture, shown);
    EXPECT_EQ(fx.ws.src.ImageWidth, before.ImageWidth);
    EXPECT_EQ(fx.ws.src.BmpWidth, before.BmpWidth);
    EXPECT_EQ(fx.ws.src.JpegWidth, before.JpegWidth);
    EXPECT_EQ(fx.ws.src.SourceKind, before.SourceKind);
    EXPECT_EQ(fx.ws.src.SourceLoaded, true);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fx.ws.src.FileList[k], before.FileList[k]);
    EXPECT_EQ(fx.batchLines(), lines);
    EXPECT_TRUE(fx.host.messages.empty());
    fx.slider().SetPosition(3);
    EXPECT_EQ(fx.shownValue(), 40) << "the source still browses";
}

TEST(FrameBrowser, TextsAndThumbnail) {
    // Rounding goes to the precision first, then to the digits: 123.456789 becomes 123.4568 at 7
    // significant digits and is padded to "123.45680". Eight digits before the point exceed the
    // precision and give the exponent form. Halves go away from zero, as in -0.25 to "-0.3".
    const struct { double v; int precision, digits; const char* text; } numbers[] = {
        {0.9f, 7, 5, "0.90000"},         {123.456789, 7, 5, "123.45680"}, {0.015625, 7, 5, "0.01563"},
        {1234567.4, 7, 5, "1234567.00000"}, {12345678.9, 7, 5, "1.234568E+07"}, {98.9010963, 6, 1, "98.9"},
        {0, 7, 5, "0.00000"},            {-0.25, 6, 1, "-0.3"},           {-0.00001, 7, 5, "-0.00001"},
        {99.99, 6, 1, "100.0"},
    };
    for (const auto& n : numbers) EXPECT_EQ(FloatToStrFixed(n.v, n.precision, n.digits), n.text) << n.v;

    // Frame, position and last position all count from 0 and are each shown one higher.
    EXPECT_EQ(FrameCaption(4, 0, 9), "Frame (5): 1/10");

    // The picture keeps its proportions and fills the tighter side: 300x100 in 128x96 gets the
    // width 128 and the height 128 * 100 / 300 = 42.67, rounded to 43. A smaller picture is
    // enlarged, as 64x64 to 100x100.
    const struct { int w, h, pw, ph; PreviewRect r; } rects[] = {
        {200, 100, 100, 100, {0, 0, 100, 50}},
        {100, 200, 100, 100, {0, 0, 50, 100}},
        {300, 100, 128, 96, {0, 0, 128, 43}},
        {64, 64, 100, 100, {0, 0, 100, 100}},
    };
    for (const auto& c : rects) {
        const PreviewRect r = PreviewRectangle(c.w, c.h, c.pw, c.ph);
        EXPECT_EQ(r.Right, c.r.Right) << c.w << "x" << c.h;
        EXPECT_EQ(r.Bottom, c.r.Bottom) << c.w << "x" << c.h;
    }
}

TEST(FrameBrowser, PreviewOfAnUnsupportedFitsFileShowsTheReadersBox) {
    OpeningFixture fx;
    const auto fit = fx.dir / "wide.fit";
    test::writeBitpix64Fits(fit);
    const OpenPreview p = AddbitmapdialogPreview(fx.ws, fit.string(), "fit");
    EXPECT_EQ(p.Text, "FILE CANNOT BE LOADED !");
    EXPECT_TRUE(p.ClearFileName);
    // Exactly one box, besides the text in the preview; the broken bitmap in the cancel test shows
    // none. The assertion also guards the access to messages[0].
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.caption, "Fits format error");
    EXPECT_EQ(fx.host.messages[0].request.text, "Unsupported fits format");
}
