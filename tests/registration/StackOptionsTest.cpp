/*
 * Drives the stacking option controls of a bench workspace and checks what their handlers leave in
 * other controls, the workspace state, the settings store and the host's recorded messages. A test
 * builds an Options, changes a control and reads the effects directly after the call, so the
 * handlers must run synchronously. The drizzle and resample tests mostly go through style(), whose
 * index picks none (0), resampling (1) or drizzle (2). The StackFilter tests follow weights from
 * the preset list or the edit cells into FilterKernel. Set-up order matters, because a control is
 * often first put into the state that the tested step must undo.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "registration/StackOptions.h"
#include "LimitsTestSupport.h"

namespace orbelune {
namespace {

using test::LimitBench;

struct Options : LimitBench {
    // The references bind to the ws of this object's own base, which is built first; a copied
    // Options would still refer to the original's controls.
    controls::StackControls& stack = ws.ui.stack;
    controls::SourceControls& source = ws.ui.source;
    void style(int item) { stack.ResampleDrizzlegroup.SetItemIndex(item); }
    const form::CheckListBox& active() { return ws.ui.main.ActiveOptions; }
    // The pointers lead into ws, so they are valid only while this Options lives.
    std::vector<const form::Component*> colourDependants() const {
        return {&source.LRGB, &source.LRGB2, &ws.ui.settings.RedSlider, &ws.ui.settings.blueslider};
    }
};

TEST(StackOptions, DrizzleSetsTheFactorAndDisablesFast) {
    Options o;
    // Starts from a factor other than 2, so the 2.0 expected below can only come from choosing
    // drizzle.
    o.stack.ResampleSpin.SetValue(3.5);
    o.style(2);
    EXPECT_TRUE(o.stack.Drizzling.Checked());
    EXPECT_TRUE(o.stack.Drizzle2.Checked());
    EXPECT_FALSE(o.stack.Resampled.Checked());
    EXPECT_FALSE(o.stack.FastStack.Checked());
    EXPECT_FALSE(o.stack.FastStack.Enabled());
    EXPECT_EQ(o.stack.ResampleSpin.Value(), 2.0);
    EXPECT_EQ(o.ws.stack.ResampleFactor, 2.0f);
    EXPECT_EQ(o.stack.Drizzlefact.Value(), 2.0);
    EXPECT_TRUE(o.stack.RestartAlign.Visible());
    // Entry 6 of the active list is shared by both methods: its text becomes "Drizzle" here and
    // "Resample" in the next test.
    EXPECT_EQ(o.active().Items()[6], "Drizzle");
    EXPECT_TRUE(o.active().Checked(6));
    EXPECT_TRUE(o.stack.DrizzleResampleActive.Checked());
    EXPECT_TRUE(o.stack.DrizzleActive.Checked());

    // "None" enables "Fast method" again without ticking it.
    o.style(0);
    EXPECT_FALSE(o.stack.Drizzling.Checked());
    EXPECT_FALSE(o.stack.Drizzle2.Checked());
    EXPECT_TRUE(o.stack.FastStack.Enabled());
    EXPECT_FALSE(o.stack.FastStack.Checked());
    EXPECT_FALSE(o.active().Checked(6));
    EXPECT_FALSE(o.stack.DrizzleResampleActive.Checked());
}

TEST(StackOptions, ResamplingAnEightBitSource) {
    Options o;
    // Ticked beforehand so that the check below shows resampling clearing it.
    o.stack.Expandstack.SetChecked(true);
    // Passing through drizzle first makes the switch to resampling undo something: the drizzle
    // ticks and the RestartAlign item that drizzle makes visible. The 1.5 is entered while drizzle
    // is still chosen and must survive the switch.
    o.style(2);
    o.stack.ResampleSpin.SetValue(1.5);
    o.style(1);
    EXPECT_TRUE(o.stack.Resampled.Checked());
    EXPECT_FALSE(o.stack.Drizzling.Checked());
    EXPECT_FALSE(o.stack.Drizzle2.Checked());
    EXPECT_FALSE(o.stack.FastStack.Checked());
    EXPECT_FALSE(o.stack.FastStack.Enabled());
    EXPECT_FALSE(o.stack.Expandstack.Checked());
    EXPECT_FALSE(o.stack.RestartAlign.Visible());
    for (const form::Component* c : std::initializer_list<const form::Component*>{
             &o.stack.ResampleMethod, &o.stack.Resamplemethodlabel, &o.stack.Resamplefactorlabel, &o.stack.ResampleSpin})
        EXPECT_TRUE(c->Visible()) << c->Name;
    EXPECT_EQ(o.ws.stack.ResampleFactor, 1.5f);
    EXPECT_EQ(o.active().Items()[6], "Resample");
    EXPECT_TRUE(o.host.messages.empty());

    // Drizzling takes over from resampling.
    o.stack.Drizzle2.SetChecked(true);
    EXPECT_TRUE(o.stack.Drizzling.Checked());
    EXPECT_FALSE(o.stack.Resampled.Checked());
    EXPECT_FALSE(o.stack.ResampleSpin.Visible());
}

TEST(StackOptions, ResamplingRefusedForDeepSources) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(SourceState&, TStackSourceDetails&);
        bool refused;
    };
    const Case cases[] = {
        {"bmp", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skBMP; }, false},
        {"8-bit png", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skPNG; s.SourceIsPNG = true; }, false},
        {"8-bit avi", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skVideo; }, false},
        {"16-bit png",
         [](SourceState& s, TStackSourceDetails&) {
             s.SourceKind = skPNG;
             s.SourceIsPNG = true;
             s.Frame16Bit = true;
         },
         true},
        {"tiff", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skTIFF; s.SourceIsTIF = true; }, true},
        {"fits", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skFITS; s.SourceIsFIT = true; }, true},
        {"ser", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skSER; s.SourceIsSER = true; }, true},
        {"raw", [](SourceState& s, TStackSourceDetails&) { s.SourceKind = skRAW; s.SourceIsRAW = true; }, true},
        {"16-bit avi",
         [](SourceState& s, TStackSourceDetails& d) {
             s.SourceKind = skVideo;
             d.IsHiAVI = true;
         },
         true},
    };
    for (const Case& c : cases) {
        // A fresh bench for each case keeps source flags and recorded messages from carrying over,
        // which the exact message count below relies on.
        Options o;
        c.set(o.ws.src, o.ws.stack.SourceDetails);
        // The source is described before the style is chosen, since the refusal is decided when
        // resampling is picked.
        o.style(1);
        EXPECT_EQ(SourceDeeperThan8Bits(o.ws), c.refused) << c.what;
        if (!c.refused) {
            EXPECT_TRUE(o.stack.Resampled.Checked()) << c.what;
            EXPECT_TRUE(o.host.messages.empty()) << c.what;
            continue;
        }
        // Guards the messages[0] reads below; a failure here ends the whole test, not just this
        // case.
        ASSERT_EQ(o.host.messages.size(), 1u) << c.what;
        EXPECT_EQ(o.host.messages[0].request.caption, "Resampling not available");
        EXPECT_EQ(o.host.messages[0].request.text,
                  " Resampling cannot be used with the following 16bit file formats (FIT/TIFF/PNG/SER/RAW-DSLR and "
                  "16bit AVI)");
        EXPECT_EQ(o.host.messages[0].request.buttons, static_cast<unsigned>(mbOK));
        // A refusal puts the group back to "None", so the fast method is available again, as after
        // style(0).
        EXPECT_EQ(o.stack.ResampleDrizzlegroup.ItemIndex(), 0) << c.what;
        EXPECT_FALSE(o.stack.Resampled.Checked()) << c.what;
        EXPECT_TRUE(o.stack.FastStack.Enabled()) << c.what;
        EXPECT_FALSE(o.stack.DrizzleResampleActive.Checked()) << c.what;
    }
}

TEST(StackOptions, ResampleFactorStaysWithinOneAndFour) {
    Options o;
    auto& spin = o.stack.ResampleSpin;
    spin.MinValue = spin.MaxValue = 0;   // a value the spin's own bounds would not let through
    // One entered value feeds two limits: the resample factor is held to 1 .. 4 and the drizzle
    // factor to 1 .. 3. So 5.0 gives 4 and 3, while 3.5 stays 3.5 for resampling but becomes 3 for
    // drizzle.
    struct Case { double value; float factor; double drizzle; };
    for (const Case c : {Case{0.5, 1.0f, 1.0}, Case{5.0, 4.0f, 3.0}, Case{2.5, 2.5f, 2.5}, Case{3.5, 3.5f, 3.0}}) {
        spin.SetValue(c.value);
        EXPECT_EQ(o.ws.stack.ResampleFactor, c.factor) << c.value;
        EXPECT_EQ(o.stack.Drizzlefact.Value(), c.drizzle) << c.value;
    }
}

TEST(StackFilter, PresetTable) {
    // The divisor is the sum of the nine weights, or 1 where they sum to 0. "lowpass3" gives 4 * 1
    // + 4 * 2 + 4 = 16; "Sobel" and "laplaceedge" sum to 0 and so take 1.
    struct Case { const char* name; std::array<int32_t, 9> w; int32_t divisor; };
    const Case table[] = {
        {"Flat", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {"Sobel", {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1},
        {"lowpass1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {"lowpass2", {1, 1, 1, 1, 2, 1, 1, 1, 1}, 10},
        {"lowpass3", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
        {"lowpass4", {0, 1, 0, 1, 1, 1, 0, 1, 0}, 5},
        {"laplace", {1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
        {"laplace2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
        {"laplaceedge", {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1},
        {"focus", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
    };
    Options o;
    auto& list = o.stack.Stackfiltermethod;
    // The table is matched to the list by index, so the size must hold before Items()[i] is read.
    ASSERT_EQ(list.Items().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Case& c = table[i];
        EXPECT_EQ(list.Items()[i], c.name);
        list.SetItemIndex(i);
        list.OnChange();
        const TFilterKernel& k = o.ws.stack.FilterKernel;
        // Slot 0 of the kernel holds the divisor and the weights follow from slot 1, whereas
        // StackFilterCells starts with the first weight; hence j + 1 against j.
        EXPECT_EQ(k[0], c.divisor) << c.name;
        for (int j = 0; j < 9; ++j) {
            EXPECT_EQ(k[j + 1], c.w[j]) << c.name << " " << j;
            EXPECT_EQ(o.ws.stack.StackFilterCells[j], c.w[j]) << c.name << " " << j;
        }
    }
}

TEST(StackFilter, SetResetAndActive) {
    Options o;
    auto& list = o.stack.Stackfiltermethod;
    list.SetItemIndex(4);   // "lowpass3"
    list.OnChange();
    // The centre weight goes from 4 to -12, so the sum falls from 16 to 0 and the divisor must
    // become 1 instead of 0.
    o.stack.Stackfilter22.SetValue(-12);   // weights now sum to 0
    o.stack.SpTBXItem23.Click();
    // The centre is the fifth weight, which lands in slot 5 behind the divisor.
    EXPECT_EQ(o.ws.stack.FilterKernel[5], -12);
    EXPECT_EQ(o.ws.stack.FilterKernel[0], 1);
    // The list keeps showing the preset the edit started from, although the weights no longer
    // match it.
    EXPECT_EQ(list.ItemIndex(), 4);

    // Resetting restores the "Flat" kernel: divisor 9, then nine ones.
    o.stack.SpTBXItem9.Click();
    EXPECT_EQ(o.ws.stack.FilterKernel, (TFilterKernel{9, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    auto& activeItem = o.stack.Stackfilterset;
    // The clicks below toggle, so their expected results hold only from an unticked start.
    ASSERT_FALSE(activeItem.Checked());
    activeItem.Click();
    EXPECT_TRUE(activeItem.Checked());
    EXPECT_TRUE(o.active().Checked(5));
    activeItem.Click();
    EXPECT_FALSE(activeItem.Checked());
    EXPECT_FALSE(o.active().Checked(5));
}

TEST(StackOptions, ColourGovernsItsDependants) {
    Options o;
    // The bench's settings store is expected to be the in-memory one; the cast gives a borrowed
    // pointer that ws still owns.
    auto* registry = dynamic_cast<MemorySettingsRegistry*>(o.ws.SettingsRegistry.get());
    ASSERT_NE(registry, nullptr);
    o.source.Colourstack.SetChecked(true);
    // Ticked while colour is on, so that switching colour off has a tick to clear.
    o.source.LRGB.SetChecked(true);
    EXPECT_TRUE(o.source.Colourprocess2.Checked());
    EXPECT_TRUE(o.source.Colourprocess2.Enabled());
    EXPECT_EQ(registry->ReadString("Settings", "usecolour", ""), "1");
    for (const form::Component* c : o.colourDependants()) EXPECT_TRUE(c->Enabled()) << c->Name;

    o.source.Colourstack.SetChecked(false);
    EXPECT_EQ(registry->ReadString("Settings", "usecolour", ""), "0");
    EXPECT_FALSE(o.source.Colourprocess2.Checked());
    // Unlike the dependants, Colourprocess2 loses its tick but stays enabled.
    EXPECT_TRUE(o.source.Colourprocess2.Enabled());
    EXPECT_FALSE(o.source.LRGB.Checked());
    for (const form::Component* c : o.colourDependants()) EXPECT_FALSE(c->Enabled()) << c->Name;
}

TEST(StackOptions, SigmaAndGeometrySwitches) {
    Options o;
    auto& sigma = o.stack.ActiveSigmastack;
    sigma.Click();
    EXPECT_TRUE(sigma.Checked());
    // RejectMax is ticked before CutSigmahidown so that the loop can see it cleared again.
    o.stack.RejectMax.SetChecked(true);
    o.stack.CutSigmahidown.SetChecked(true);
    for (const form::CheckBox* box : {&o.stack.sigmahi, &o.stack.Sigmalo, &o.stack.RejectMax})
        EXPECT_FALSE(box->Checked()) << box->Name;

    // The two options exclude each other by disabling: ticking either greys out the other, and
    // unticking OptimalDerotate gives Morph back.
    o.stack.OptimalDerotate.SetChecked(true);
    EXPECT_FALSE(o.stack.Morph.Enabled());
    o.stack.OptimalDerotate.SetChecked(false);
    EXPECT_TRUE(o.stack.Morph.Enabled());
    o.stack.Morph.SetChecked(true);
    EXPECT_FALSE(o.stack.OptimalDerotate.Enabled());
}

TEST(StackOptions, RegionOfInterestItem) {
    Options o;
    auto& item = o.stack.SetRegionofInterestButton;
    item.Click();
    EXPECT_TRUE(item.Checked());
    EXPECT_TRUE(o.ws.browse.ROISelecting);
    EXPECT_TRUE(o.active().Checked(7));
    // back() on an empty vector is undefined, so the test stops here if no panel text was
    // recorded.
    ASSERT_FALSE(o.host.panels.empty());
    EXPECT_EQ(o.host.panels.back().panel, 1);
    EXPECT_EQ(o.host.panels.back().text, "Set Region of interest. Draw Rectangle");
    EXPECT_EQ(o.host.panels.back().seconds, 10);
    item.Click();
    EXPECT_FALSE(item.Checked());
    EXPECT_FALSE(o.active().Checked(7));
}

}  // namespace
}  // namespace orbelune
