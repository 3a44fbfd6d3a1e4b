/*
 * Checks the frame number spin against the preview slider on a series of ten small BMP frames, and
 * the commands that tick the processing chain again and hide the options panel. The fixture picks
 * its temporary folder, assembles the workspace and then opens the series. Each frame has its own
 * grey value, so a pixel of the loaded picture tells whether a slider move really loaded another
 * frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/core/Assemble.h"
#include "app/core/PanelCommands.h"
#include "model/Workspace.h"
#include "sources/FrameNumber.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

struct SpinFixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    SpinFixture() {
        UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        std::vector<Bitmap24> frames;
        // Frame k is grey 20 * k + 5, from 5 for the first to 185 for the tenth, so the values
        // differ and fit a byte.
        for (int k = 0; k < 10; ++k) frames.push_back(GreyBitmap(32, 24, static_cast<uint8_t>(20 * k + 5)));
        OpenBmpSeries(ws, host, dir.path(), frames);
    }
    int position() const { return ws.ui.source.PreviewSlider.Position(); }
    // The green byte of the shown frame's first pixel: which frame is shown.
    int shown() const { return ws.Loaded_Image.Picture.pixel(0, 0)[1]; }
};

}  // namespace

// The spin counts frames from 1; out-of-range numbers are corrected and fire again.
TEST(FrameNumberSpin, MovesTheSliderOrCorrectsItself) {
    struct Case {
        double typed;
        double spinAfter;
        int positionAfter;   // from position 3
    };
    // From position 3, typing 25 is corrected to 10, which fires again and moves the slider to 9.
    // Typing 0 or -4 ends at 0 and leaves the slider at 3.
    for (const Case& c : {Case{1, 1, 0}, Case{10, 10, 9}, Case{5, 5, 4}, Case{0, 0, 3}, Case{-4, 0, 3},
                          Case{25, 10, 9}}) {
        SCOPED_TRACE(c.typed);
        SpinFixture fx;
        ASSERT_EQ(fx.ws.ui.source.PreviewSlider.Max(), 9);
        // Opening sets the spin to the frame count without moving the slider.
        EXPECT_EQ(fx.ws.ui.commands.Sliderset.Value(), 10);
        EXPECT_EQ(fx.position(), 0);
        fx.ws.ui.source.PreviewSlider.SetPosition(3);
        // The spin still shows 10 from the opening, so without this step the case that types 10
        // would not change its value.
        ShowFrameNumber(fx.ws, 7);   // a number that no case types
        EXPECT_EQ(fx.position(), 3);
        fx.ws.ui.commands.Sliderset.SetValue(c.typed);
        EXPECT_EQ(fx.ws.ui.commands.Sliderset.Value(), c.spinAfter);
        EXPECT_EQ(fx.position(), c.positionAfter);
        EXPECT_EQ(fx.shown(), 20 * c.positionAfter + 5);
    }
}

TEST(PanelCommands, ResetTicksTheChainAndXHidesTheOptionsPanel) {
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    auto& c = ws.ui.commands;
    for (form::CheckBox* box : {&c.Align_to_optimize, &ws.ui.stack.Limit_to_optimize, &ws.ui.stack.Optimize_to_stack,
                                &ws.ui.stack.Stack_to_wavelet}) {
        // The boxes start ticked, so they are cleared here; otherwise the reset would have nothing
        // to show.
        EXPECT_TRUE(box->Checked()) << box->Name;
        box->SetChecked(false);
    }
    c.SpTBXItem3.Click();
    for (form::CheckBox* box : {&c.Align_to_optimize, &ws.ui.stack.Limit_to_optimize, &ws.ui.stack.Optimize_to_stack,
                                &ws.ui.stack.Stack_to_wavelet})
        EXPECT_TRUE(box->Checked()) << box->Name;
    ws.ui.pages.ActiveOptions_Panel.SetVisible(true);
    c.SpTBXSpeedButton1.Click();
    EXPECT_FALSE(ws.ui.pages.ActiveOptions_Panel.Visible());
}
