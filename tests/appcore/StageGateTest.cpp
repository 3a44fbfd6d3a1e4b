// The page gate: which tab a click lands on, the tab colours and the panels of each page.
#include <gtest/gtest.h>

#include "app/core/Assemble.h"
#include "app/core/StageGate.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/OpenSourceFixture.h"

using namespace orbelune;

namespace {

// Drives the gate without the assembled program. The host comes before the workspace because the
// workspace is constructed from it. Both callbacks capture this, so a copied Gate would still
// count into the original object.
struct Gate {
    ScriptedHost host;
    Workspace ws{host};
    int waveletCalcs = 0, finalUpdates = 0;
    StageGateOperations ops{[this] {
                                ++waveletCalcs;
                                // Clearing the request here lets a second click on the wavelet tab
                                // find nothing to recompute.
                                ws.browse.WaveletRecalcOnTab = false;
                            },
                            [this] { ++finalUpdates; }};
    form::TabControl& tabs() { return ws.ui.main.Tab_pages; }
    int sheet() { return ws.ui.pages.PageControl1.ItemIndex(); }
    void click(int tab) {
        // The tab index is set first because the handler takes it as the tab asked for and may
        // then replace it with another.
        tabs().SetItemIndex(tab);
        Change_TabPages(ws, ops);
    }
};

constexpr uint32_t B = TabSelectedColour, G = TabReachableColour, S = TabGatedColour;

}  // namespace

TEST(StageGate, TabAskedAgainstTheGateAndASingleFrame) {
    // A tab beyond the gate falls back to the highest open one: max 2 with tab 3 asked lands on 2.
    // A single frame asking for an open tab 1 is sent to 3 with a message, even when max is 1, but
    // with max 0 it falls back to 0 and no message appears. Tab 5 opens at any max and keeps the
    // reachable colour when selected.
    const struct {
        int max, asked;
        bool single;
        int lands;
        int workStage;   // from 1
        bool message;
        std::vector<uint32_t> colours;
    } rows[] = {
        {0, 2, false, 0, 1, false, {B, S, S, S, S, G}},
        {0, 0, false, 0, 1, false, {B, S, S, S, S, G}},
        {2, 3, false, 2, 6, false, {G, G, B, S, S, G}},
        {2, 1, false, 1, 1, false, {G, B, G, S, S, G}},
        {0, 5, false, 5, 1, false, {G, S, S, S, S, G}},
        {3, 3, false, 3, 7, false, {G, G, G, B, S, G}},
        {4, 4, false, 4, 1, false, {G, G, G, G, B, G}},
        {5, 2, false, 2, 6, false, {G, G, B, G, G, G}},
        {1, 1, true, 3, 1, true, {G, S, S, B, S, G}},
        {4, 1, true, 3, 1, true, {G, S, G, B, G, G}},
        {0, 1, true, 0, 1, false, {B, S, S, S, S, G}},
        {4, 3, true, 3, 7, false, {G, S, G, B, G, G}},
        {0, 5, true, 5, 1, false, {G, S, S, S, S, G}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("MaxTabPage " + std::to_string(r.max) + ", tab " + std::to_string(r.asked) +
                     (r.single ? ", single frame" : ""));
        Gate g;
        g.ws.MaxTabPage = r.max;
        g.ws.src.SingleFrameSource = r.single;
        // A known start value shows which landings set the stage: tab 2 gives 6 and a direct click
        // on tab 3 gives 7, while a single frame redirected from tab 1 to tab 3 leaves it at 1.
        g.ws.WorkStage = 1;
        g.click(r.asked);
        EXPECT_EQ(g.tabs().ItemIndex(), r.lands);
        EXPECT_EQ(g.sheet(), r.lands);
        EXPECT_EQ(g.ws.WorkStage, r.workStage);
        EXPECT_EQ(g.tabs().TabColours, r.colours);
        ASSERT_EQ(g.host.messages.size(), r.message ? 1u : 0u);
        if (r.message) {
            EXPECT_EQ(g.host.messages[0].request.caption, "Illegal tabpage");
            EXPECT_EQ(g.host.messages[0].request.text, "single image: optimizer not available");
            EXPECT_EQ(g.host.messages[0].request.buttons, mbOK);
        }
        // Landing on tab 3 does not recompute by itself; that needs the recalculation request,
        // which no row sets.
        EXPECT_EQ(g.waveletCalcs, 0);
    }

    // The whole table: the tab shown is the sheet shown, never beyond the gate but for
    // "About" and the single image's "Wavelet"; "About" is always green.
    for (int max = 0; max <= 5; ++max)
        for (int asked = 0; asked <= 5; ++asked)
            for (bool single : {false, true}) {
                SCOPED_TRACE(std::to_string(max) + " " + std::to_string(asked) + " " + std::to_string(single));
                Gate g;
                g.ws.MaxTabPage = max;
                g.ws.src.SingleFrameSource = single;
                g.click(asked);
                const int t = g.tabs().ItemIndex();
                EXPECT_EQ(g.sheet(), t);
                EXPECT_TRUE(t <= max || t == 5 || (single && t == 3));
                // The sweep includes cases the rows above leave out, such as a single frame with
                // max 1 asking for tab 2, where falling back to tab 1 is not allowed either.
                EXPECT_FALSE(single && t == 1);
                const auto& c = g.tabs().TabColours;
                ASSERT_EQ(c.size(), 6u);
                EXPECT_EQ(c[5], G);
                // Selection is tested first, so a single frame on tab 3 with max 1 expects the
                // selected colour there although 3 lies beyond the gate. Tab 1 is gated for a
                // single frame even when max would allow it.
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(c[i], i == t ? B : (i == 1 && single) || i > max ? S : G) << "tab " << i;
            }
}

TEST(StageGate, PanelsAndPageSteps) {
    // One gate serves the whole sequence, so the clicks depend on their order: later checks rely
    // on the panels, hints and counters left by earlier ones.
    Gate g;
    auto& saver = g.ws.ui.main.ProjectSaver;
    auto& save = g.ws.ui.main.ProjectSave;
    g.ws.MaxTabPage = 4;
    g.ws.ProgStatus = 2;

    auto& framelist = g.ws.ui.source.Framelist_Panel;
    framelist.Floating = true;
    g.ws.ui.settings.ShowFramelist.SetChecked(true);
    g.click(0);
    EXPECT_TRUE(framelist.Visible());
    EXPECT_TRUE(saver.Enabled());
    EXPECT_EQ(saver.Hint(), "Save project data and specify name");
    EXPECT_EQ(save.Hint(), "Save project data with default name");

    g.click(1);
    EXPECT_FALSE(framelist.Visible()) << "the checklist belongs to \"Align\"";
    EXPECT_FALSE(saver.Enabled());
    EXPECT_EQ(save.Hint(), "Project saving is only available on alignment");
    g.click(2);
    EXPECT_FALSE(saver.Enabled()) << "stays disabled until \"Align\"";
    EXPECT_EQ(g.ws.WorkStage, 6);

    g.ws.browse.WaveletRecalcOnTab = true;
    g.click(3);
    g.click(3);
    EXPECT_EQ(g.waveletCalcs, 1) << "recomputed once after a stack";
    EXPECT_TRUE(g.ws.ui.pages.WaveletSection_panel.Visible());
    EXPECT_EQ(g.ws.WorkStage, 7);

    g.click(4);
    // The counter is a running total over the six clicks so far, not the number of updates made by
    // this click.
    EXPECT_EQ(g.finalUpdates, 2);
    EXPECT_FALSE(g.ws.ui.pages.WaveletSection_panel.Visible());
    EXPECT_TRUE(g.ws.ui.pages.ActiveOptions_Panel.Visible());
    g.click(5);
    EXPECT_FALSE(g.ws.ui.pages.ActiveOptions_Panel.Visible());

    // The previous click on tab 5 hid the options panel, so finding it visible below shows that
    // the refused click turned it back on.
    g.ws.MaxTabPage = 0;
    g.click(2);
    EXPECT_TRUE(g.ws.ui.pages.ActiveOptions_Panel.Visible()) << "a refused tab shows the options panel";
    EXPECT_EQ(g.sheet(), 0);

    // Automatic processing switches the "Process" button off.
    g.ws.ui.settings.Autoprocessbox.SetChecked(true);
    g.click(0);
    EXPECT_FALSE(g.ws.ui.settings.ProcessButton.Enabled());
    EXPECT_TRUE(g.ws.work.AutoProcessFlag);
}

TEST(StageGate, InstalledGateFollowsTheTabsAndASingleImageGoesOnToWavelet) {
    test::OpeningFixture fx;
    AssembleWorkspace(fx.ws);
    auto& tabs = fx.ws.ui.main.Tab_pages;
    // Stops the test early if assembly did not install the handler that the tab changes below
    // depend on.
    ASSERT_TRUE(static_cast<bool>(fx.ws.ChangeTabPagesHook));
    fx.ws.MaxTabPage = 0;
    tabs.SetItemIndex(2);
    tabs.OnChange();
    EXPECT_EQ(tabs.ItemIndex(), 0);

    // The stacking run opens the gate and the single image lands on "Wavelet"; a stack
    // that does not open it keeps the image on "Align".
    const auto one = test::writeFrame(fx.dir, "one.bmp", 30);
    fx.openDialog({one});
    EXPECT_TRUE(fx.ws.src.SingleFrameSource);
    EXPECT_EQ(tabs.ItemIndex(), 3);
    // With a stacking step that does nothing, the gate opened by the previous image must not carry
    // over, so the same file now ends on tab 0.
    fx.ws.StackingHook = [] {};
    fx.openDialog({one});
    EXPECT_EQ(tabs.ItemIndex(), 0);
    fx.ws.StackingHook = [&fx] { fx.ws.MaxTabPage = 4; };
    fx.openDialog({one});
    EXPECT_EQ(tabs.ItemIndex(), 3);
    EXPECT_EQ(fx.ws.ui.pages.PageControl1.ItemIndex(), 3);
    EXPECT_EQ(tabs.TabColours[1], TabGatedColour) << "no optimizer for one frame";

    // Opening a series closes the gate again.
    const auto a = test::writeFrame(fx.dir, "a.bmp", 10);
    // The stacking hook that sets the gate to 4 is still installed, so a value of 0 shows that
    // opening two files does not leave the gate open as a single image does.
    fx.openDialog({a, one});
    EXPECT_EQ(fx.ws.MaxTabPage, 0);
    EXPECT_EQ(tabs.ItemIndex(), 0);
}
