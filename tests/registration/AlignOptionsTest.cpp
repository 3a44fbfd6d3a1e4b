/*
 * Checks that changing an alignment or quality control, dragging a region or loading a reference
 * image leaves the right state in the workspace. Each test builds an Opened, which ties a
 * workspace to a scripted host and assembles it, so the control handlers run without a window.
 * Tests that need frames pass them to open(), and the answer to a file dialog is queued on the
 * host before the click that asks for it. Results are read from the workspace state, the controls
 * themselves and the panels the host has recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "model/Messages.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/BmpReader.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

Bitmap24 grey(int w, int h, uint8_t v) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, v, v, v);
    return b;
}

// ws is constructed from host, so host must be declared before it and is destroyed after it. No
// series is open until a test calls open().
struct Opened {
    ScriptedHost host;
    Workspace ws{host};
    test::TempDir dir;
    Opened() {
        test::UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
    }
    void open(std::vector<Bitmap24> frames) { test::OpenBmpSeries(ws, host, dir.path(), frames); }
    // Exact match against the panels recorded so far. Finding a panel does not use it up, so a
    // test that needs an empty record builds a new Opened.
    bool panelShown(const std::string& text) const {
        for (const auto& p : host.panels)
            if (p.text == text) return true;
        return false;
    }
};

}  // namespace

TEST(QualityBand, MarkerFollowsTheMethodAndTheBand) {
    Opened o;
    auto& a = o.ws.ui.align;
    auto& set = o.ws.ui.settings;
    a.QualityMethodCombo.SetItemIndex(0);   // Classic
    // Called by hand after the index is set, so the check does not depend on SetItemIndex raising
    // the event.
    a.QualityMethodCombo.OnChange();
    set.QualityFilter.SetValue(12);
    set.QualFilterDX.SetValue(5);
    EXPECT_TRUE(a.Showgraph_QualityBox.Visible());
    EXPECT_EQ(o.ws.regState.QualityBandLeft, 88);
    EXPECT_EQ(o.ws.regState.QualityBandWidth, 40);
    // Item 2 shows no marker. Item 1 follows to prove that the box comes back.
    a.QualityMethodCombo.SetItemIndex(2);   // Compress
    a.QualityMethodCombo.OnChange();
    EXPECT_FALSE(a.Showgraph_QualityBox.Visible());
    a.QualityMethodCombo.SetItemIndex(1);   // Human Visual
    a.QualityMethodCombo.OnChange();
    EXPECT_TRUE(a.Showgraph_QualityBox.Visible());
}

// A band the user edits becomes manual and "Automatic" goes off; the program's writes do not
// count; "Automatic" makes the band automatic again.
TEST(QualityBand, UserEditsMakeTheBandManual) {
    Opened o;
    auto& set = o.ws.ui.settings;
    RegistrationState& rs = o.ws.regState;
    ASSERT_TRUE(set.Autofilter.Checked());
    set.QualityFilter.SetValue(20);   // written by the program
    EXPECT_FALSE(rs.QualityFilterUserSet);
    EXPECT_TRUE(set.Autofilter.Checked());

    // Ticking Autofilter must clear both user flags, which gives each of the four fields the same
    // start. OnUserEdit then announces the next write as the user's, and adding 3 makes sure that
    // this write changes the value.
    for (form::SpinEdit* band : {&set.QualityFilter, &set.QualFilterDX, &o.ws.ui.align.CentralHVS, &set.Compresfactor}) {
        SCOPED_TRACE(band->Name);
        set.Autofilter.SetChecked(true);
        ASSERT_FALSE(rs.QualityFilterUserSet);
        ASSERT_FALSE(rs.QualityFilterUserInput);
        band->OnUserEdit();
        band->SetValue(band->Value() + 3);
        EXPECT_TRUE(rs.QualityFilterUserSet);
        EXPECT_FALSE(set.Autofilter.Checked());
    }
    // The field accepts a fraction, but the stored centre is a whole number: 7.4 gives 7.
    o.ws.ui.align.CentralHVS.SetValue(7.4);
    EXPECT_EQ(rs.CentralHVSValue, 7);

    // The filter radius: an edit of the user marks it, ManualFFT ticks.
    auto& radius = o.ws.ui.align.FFTFilterspin;
    // Cleared first, so that only the OnUserEdit below can mark the next write as the user's.
    rs.FFTFilterUserInput = false;
    radius.OnUserEdit();
    radius.SetValue(14);
    EXPECT_TRUE(rs.FFTFilterUserSet);
    EXPECT_TRUE(o.ws.ui.align.ManualFFT.Checked());
}

TEST(QualityBand, FigureOfMeritStepStaysWithinTheWeights) {
    Opened o;
    // The step follows the spin value up to 3 and stays there: 2 gives 2, while 4 and 5 both give
    // 3.
    for (const auto& [spin, step] : std::vector<std::pair<double, int>>{{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}}) {
        o.ws.ui.align.FOMspin.SetValue(spin);
        EXPECT_EQ(ReadQualitySettings(o.ws).fom.step, step) << spin;
    }
}

TEST(AlignOptions, ManualAlignmentTurnsTheWarningOffAndOn) {
    Opened o;
    auto& warning = o.ws.ui.settings.Misalignwarning;
    ASSERT_TRUE(warning.Checked());
    o.ws.ui.align.Manualalignbox.SetChecked(true);
    EXPECT_FALSE(warning.Checked());
    EXPECT_TRUE(o.ws.alignRun.ManualAlignActive);
    o.ws.ui.align.Manualalignbox.SetChecked(false);
    EXPECT_TRUE(warning.Checked());
}

// The gravity centre becomes the feature; its box is an overlay, the frame's pixels stay.
TEST(AlignOptions, GravityCentreChoosesTheFeatureWithoutTouchingTheFrame) {
    Opened o;
    // Background 10 with a 20 x 20 square of 200. GravityLo is set to 20 further down, between the
    // two levels.
    Bitmap24 frame = grey(160, 120, 10);
    for (int y = 40; y < 60; ++y)
        for (int x = 90; x < 110; ++x) frame.setPixel(x, y, 200, 200, 200);
    o.open({frame, frame, frame});
    auto& a = o.ws.ui.align;
    EXPECT_FALSE(a.GravityLo.Enabled());
    a.GravityLo.SetValue(20);
    a.GravityCentre.SetChecked(true);
    EXPECT_TRUE(a.GravityLo.Enabled());
    EXPECT_FALSE(a.ShowFFTBox.Enabled());
    const RegistrationState& rs = o.ws.regState;
    EXPECT_TRUE(rs.FeatureSelected);
    EXPECT_EQ(o.ws.WorkStage, 4);
    EXPECT_EQ(rs.AlignCentreX, 100);   // centre of x = 90..109 is 99.5: half to even
    // Rows 40 to 59 have their centre at 49.5, and half to even gives 50.
    EXPECT_EQ(rs.AlignCentreY, 50);
    EXPECT_EQ(rs.GravityCentreX, 100);
    EXPECT_TRUE(rs.GravityBox.Visible);
    EXPECT_TRUE(a.AlignButton.Enabled());
    // Compares the whole picture, so a box drawn into the pixels would fail here.
    EXPECT_EQ(o.ws.Loaded_Image.Picture, frame);
    a.GravityCentre.SetChecked(false);
    EXPECT_FALSE(a.GravityLo.Enabled());
    EXPECT_TRUE(a.ShowFFTBox.Enabled());
}

TEST(AlignOptions, RegionOfInterestSmallerThan64IsNeglected) {
    struct Case { int w, h; bool kept; };
    // One side of 63 is enough to refuse a region, while 64 on both sides is kept. Negative sizes
    // are drags up and to the left.
    for (const Case c : {Case{64, 63, false}, Case{63, 64, false}, Case{64, 64, true}, Case{-80, -70, true}}) {
        Opened o;
        o.ws.browse.ROISelecting = true;
        o.ws.ui.stack.SetRegionofInterestButton.SetChecked(true);
        // An empty rectangle at the start point, as at the beginning of a drag. For -80 x -70 the
        // mouse ends at (20, 20), and the stored rectangle must then run from 20 to 100 across.
        o.ws.work.ROIDragRect = {100, 90, 100, 90};
        o.ws.Loaded_Image.LastMouse = {100 + c.w, 90 + c.h, 1};
        o.ws.Loaded_Image.OnMouseMove();
        o.ws.Loaded_Image.OnMouseUp();
        EXPECT_EQ(o.ws.stack.ROIActive, c.kept) << c.w << "x" << c.h;
        EXPECT_FALSE(o.ws.browse.ROISelecting);
        EXPECT_EQ(o.panelShown("Region of interest too small, neglected"), !c.kept);
        EXPECT_EQ(o.ws.ui.stack.SetRegionofInterestButton.Checked(), c.kept);
        // The size is expected for refused drags too, so ROIRect alone does not tell whether a
        // region is in use; ROIActive does.
        const TStackRect& r = o.ws.stack.ROIRect;
        EXPECT_EQ(r.Right - r.Left, std::abs(c.w));
        EXPECT_EQ(r.Bottom - r.Top, std::abs(c.h));
        EXPECT_LE(r.Left, r.Right);
    }
}

TEST(ReferenceFrame, LoadedImageOfTheFramesSizeOnlyBecomesTheReference) {
    Opened o;
    const Bitmap24 frame = grey(96, 64, 40);
    o.open({frame, frame});
    auto& unfiltered = o.ws.ui.source.Unfiltered_Reference_Image;
    const Bitmap24 before = unfiltered.Picture;
    auto& dialog = o.ws.ui.settings.OpenPictureDialog1;

    // Another size: refused, nothing changes.
    const auto small = (o.dir / "small.bmp").string();
    WriteBmpFile(small, grey(64, 48, 90));
    // Filter 1 goes with BMP and 2 with PNG; the registry check below expects the matching name.
    dialog.FilterIndex = 1;
    o.host.answerFile(small);
    o.ws.ui.source.LoadReference.Click();
    EXPECT_TRUE(o.panelShown("Referenceframe is not the same dimensions as the other frames"));
    EXPECT_FALSE(o.ws.browse.UseReferenceFrame);
    EXPECT_EQ(o.ws.ui.source.UseReference.Caption(), "USe Referenceframe");
    EXPECT_EQ(unfiltered.Picture, before);
    EXPECT_EQ(o.ws.src.ImageWidth, 96);
    EXPECT_EQ(o.ws.src.ImageHeight, 64);

    // The same size, as BMP and (through ImageMagick) as PNG: taken, and filtered as frames are.
    o.ws.ui.filter.negative.SetChecked(true);
    const Bitmap24 image = grey(96, 64, 120);
    const auto bmp = (o.dir / "ref.bmp").string();
    WriteBmpFile(bmp, image);
    // The PNG is converted from the BMP, so both must load to the same pixels. Without the convert
    // tool only the BMP is tried.
    std::vector<std::pair<int, std::string>> files{{1, bmp}};
    if (test::toolAvailable("convert")) {
        const auto png = (o.dir / "ref.png").string();
        ASSERT_EQ(test::runCommand("convert " + test::shellQuote(bmp) + " " + test::shellQuote(png)).status, 0);
        files.emplace_back(2, png);
    }
    for (const auto& [type, file] : files) {
        SCOPED_TRACE(file);
        // Emptied so that the PNG turn cannot pass on the picture left by the BMP turn.
        unfiltered.Picture.clear();
        dialog.FilterIndex = type;
        o.host.answerFile(file);
        o.ws.ui.source.LoadReference.Click();
        EXPECT_TRUE(o.ws.browse.UseReferenceFrame);
        EXPECT_TRUE(o.ws.ui.source.UseReference.Checked());
        EXPECT_EQ(unfiltered.Picture, image);
        // The negative filter turns 120 into 135 in the filtered copy, while the unfiltered
        // picture checked above keeps 120.
        EXPECT_EQ(o.ws.regState.Filtered_Reference_Image.pixel(5, 5)[1], 255 - 120);
        EXPECT_EQ(o.ws.SettingsRegistry->ReadString("Files", "LastReferenceType", ""), type == 1 ? "BMP" : "PNG");
    }

    // A file that is no image: an error, and the reference stays.
    const auto junk = (o.dir / "junk.png").string();
    test::writeFile(junk, {1, 2, 3});
    dialog.FilterIndex = 2;
    o.host.answerFile(junk);
    // The reference is now the last file loaded in the loop. The failing load must throw without
    // replacing it.
    const Bitmap24 kept = unfiltered.Picture;
    EXPECT_ANY_THROW(o.ws.ui.source.LoadReference.Click());
    EXPECT_EQ(unfiltered.Picture, kept);
}

TEST(ReferenceFrame, RefframesKeepsToTheFramesAndContinueEndsTheWait) {
    Opened o;
    o.open(std::vector<Bitmap24>(30, grey(64, 64, 50)));
    auto& count = o.ws.ui.settings.Refframes;
    // 60 is more than the 30 open frames and is cut to 30; the 12 below fits and stays.
    count.SetValue(60);   // 50 is its start value: no change
    EXPECT_EQ(count.Value(), 30);
    count.SetValue(12);
    EXPECT_EQ(count.Value(), 12);

    auto& proceed = o.ws.ui.wavelet.Continuebutton;
    // Made visible first, since the click must also hide it.
    proceed.SetVisible(true);
    proceed.Click();
    EXPECT_TRUE(o.ws.work.ContinuePressed);
    EXPECT_FALSE(proceed.Visible());
}
