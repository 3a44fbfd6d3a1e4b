#include <gtest/gtest.h>

#include "registration/StackOptions.h"
#include "LimitsTestSupport.h"

namespace orbelune {
namespace {

using test::LimitBench;

struct Options : LimitBench {
    form::Form& f() { return ws.form; }
    bool checked(const char* name) { return f().checkBox(name).Checked(); }
    bool enabled(const char* name) { return f().Find(name)->Enabled(); }
    bool visible(const char* name) { return f().Find(name)->Visible(); }
    void style(int item) { f().radio("ResampleDrizzlegroup").SetItemIndex(item); }
    const form::CheckListBox& active() { return f().checkList("ActiveOptions"); }
};

TEST(StackOptions, DrizzleSetsTheFactorAndDisablesFast) {
    Options o;
    o.f().spin("ResampleSpin").SetValue(3.5);
    o.style(2);
    EXPECT_TRUE(o.checked("Drizzling"));
    EXPECT_TRUE(o.checked("Drizzle2"));
    EXPECT_FALSE(o.checked("Resampled"));
    EXPECT_FALSE(o.checked("FastStack"));
    EXPECT_FALSE(o.enabled("FastStack"));
    EXPECT_EQ(o.f().spin("ResampleSpin").Value(), 2.0);
    EXPECT_EQ(o.ws.stack.ResampleFactor, 2.0f);
    EXPECT_EQ(o.f().spin("Drizzlefact").Value(), 2.0);
    EXPECT_TRUE(o.visible("RestartAlign"));
    EXPECT_EQ(o.active().Items()[6], "Drizzle");
    EXPECT_TRUE(o.active().Checked(6));
    EXPECT_TRUE(o.f().menuItem("DrizzleResampleActive").Checked());
    EXPECT_TRUE(o.f().menuItem("DrizzleActive").Checked());

    // "None" enables "Fast method" again without ticking it.
    o.style(0);
    EXPECT_FALSE(o.checked("Drizzling"));
    EXPECT_FALSE(o.checked("Drizzle2"));
    EXPECT_TRUE(o.enabled("FastStack"));
    EXPECT_FALSE(o.checked("FastStack"));
    EXPECT_FALSE(o.active().Checked(6));
    EXPECT_FALSE(o.f().menuItem("DrizzleResampleActive").Checked());
}

TEST(StackOptions, ResamplingAnEightBitSource) {
    Options o;
    o.f().checkBox("Expandstack").SetChecked(true);
    o.style(2);
    o.f().spin("ResampleSpin").SetValue(1.5);
    o.style(1);
    EXPECT_TRUE(o.checked("Resampled"));
    EXPECT_FALSE(o.checked("Drizzling"));
    EXPECT_FALSE(o.checked("Drizzle2"));
    EXPECT_FALSE(o.checked("FastStack"));
    EXPECT_FALSE(o.enabled("FastStack"));
    EXPECT_FALSE(o.checked("Expandstack"));
    EXPECT_FALSE(o.visible("RestartAlign"));
    for (const char* name : {"ResampleMethod", "Resamplemethodlabel", "Resamplefactorlabel", "ResampleSpin"})
        EXPECT_TRUE(o.visible(name)) << name;
    EXPECT_EQ(o.ws.stack.ResampleFactor, 1.5f);
    EXPECT_EQ(o.active().Items()[6], "Resample");
    EXPECT_TRUE(o.host.messages.empty());

    // Drizzling takes over from resampling.
    o.f().checkBox("Drizzle2").SetChecked(true);
    EXPECT_TRUE(o.checked("Drizzling"));
    EXPECT_FALSE(o.checked("Resampled"));
    EXPECT_FALSE(o.visible("ResampleSpin"));
}

TEST(StackOptions, ResamplingRefusedForDeepSources) {
    struct Case {
        const char* what;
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
        Options o;
        c.set(o.ws.src, o.ws.stack.SourceDetails);
        o.style(1);
        EXPECT_EQ(SourceDeeperThan8Bits(o.ws), c.refused) << c.what;
        if (!c.refused) {
            EXPECT_TRUE(o.checked("Resampled")) << c.what;
            EXPECT_TRUE(o.host.messages.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(o.host.messages.size(), 1u) << c.what;
        EXPECT_EQ(o.host.messages[0].request.caption, "Resampling not available");
        EXPECT_EQ(o.host.messages[0].request.text,
                  " Resampling cannot be used with the following 16bit file formats (FIT/TIFF/PNG/SER/RAW-DSLR and "
                  "16bit AVI)");
        EXPECT_EQ(o.host.messages[0].request.buttons, static_cast<unsigned>(mbOK));
        EXPECT_EQ(o.f().radio("ResampleDrizzlegroup").ItemIndex(), 0) << c.what;
        EXPECT_FALSE(o.checked("Resampled")) << c.what;
        EXPECT_TRUE(o.enabled("FastStack")) << c.what;
        EXPECT_FALSE(o.f().menuItem("DrizzleResampleActive").Checked()) << c.what;
    }
}

TEST(StackOptions, ResampleFactorStaysWithinOneAndFour) {
    Options o;
    auto& spin = o.f().spin("ResampleSpin");
    spin.MinValue = spin.MaxValue = 0;   // a value the spin's own bounds would not let through
    struct Case { double value; float factor; double drizzle; };
    for (const Case c : {Case{0.5, 1.0f, 1.0}, Case{5.0, 4.0f, 3.0}, Case{2.5, 2.5f, 2.5}, Case{3.5, 3.5f, 3.0}}) {
        spin.SetValue(c.value);
        EXPECT_EQ(o.ws.stack.ResampleFactor, c.factor) << c.value;
        EXPECT_EQ(o.f().spin("Drizzlefact").Value(), c.drizzle) << c.value;
    }
}

TEST(StackFilter, PresetTable) {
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
    auto& list = o.f().combo("Stackfiltermethod");
    ASSERT_EQ(list.Items().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Case& c = table[i];
        EXPECT_EQ(list.Items()[i], c.name);
        list.SetItemIndex(i);
        list.OnChange();
        const TFilterKernel& k = o.ws.stack.FilterKernel;
        EXPECT_EQ(k[0], c.divisor) << c.name;
        for (int j = 0; j < 9; ++j) {
            EXPECT_EQ(k[j + 1], c.w[j]) << c.name << " " << j;
            EXPECT_EQ(o.ws.stack.StackFilterCells[j], c.w[j]) << c.name << " " << j;
        }
    }
}

TEST(StackFilter, SetResetAndActive) {
    Options o;
    auto& list = o.f().combo("Stackfiltermethod");
    list.SetItemIndex(4);   // "lowpass3"
    list.OnChange();
    o.f().spin("Stackfilter22").SetValue(-12);   // weights now sum to 0
    o.f().control("SpTBXItem23").Click();
    EXPECT_EQ(o.ws.stack.FilterKernel[5], -12);
    EXPECT_EQ(o.ws.stack.FilterKernel[0], 1);
    EXPECT_EQ(list.ItemIndex(), 4);

    o.f().control("SpTBXItem9").Click();
    EXPECT_EQ(o.ws.stack.FilterKernel, (TFilterKernel{9, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    auto& activeItem = o.f().menuItem("Stackfilterset");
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
    auto* registry = dynamic_cast<MemorySettingsRegistry*>(o.ws.SettingsRegistry.get());
    ASSERT_NE(registry, nullptr);
    o.f().checkBox("Colourstack").SetChecked(true);
    o.f().checkBox("LRGB").SetChecked(true);
    EXPECT_TRUE(o.checked("Colourprocess2"));
    EXPECT_TRUE(o.enabled("Colourprocess2"));
    EXPECT_EQ(registry->ReadString("Settings", "usecolour", ""), "1");
    for (const char* name : {"LRGB", "LRGB2", "RedSlider", "blueslider"}) EXPECT_TRUE(o.enabled(name)) << name;

    o.f().checkBox("Colourstack").SetChecked(false);
    EXPECT_EQ(registry->ReadString("Settings", "usecolour", ""), "0");
    EXPECT_FALSE(o.checked("Colourprocess2"));
    EXPECT_TRUE(o.enabled("Colourprocess2"));
    EXPECT_FALSE(o.checked("LRGB"));
    for (const char* name : {"LRGB", "LRGB2", "RedSlider", "blueslider"}) EXPECT_FALSE(o.enabled(name)) << name;
}

TEST(StackOptions, SigmaAndGeometrySwitches) {
    Options o;
    auto& sigma = o.f().menuItem("ActiveSigmastack");
    sigma.Click();
    EXPECT_TRUE(sigma.Checked());
    o.f().checkBox("RejectMax").SetChecked(true);
    o.f().checkBox("CutSigmahidown").SetChecked(true);
    for (const char* name : {"sigmahi", "Sigmalo", "RejectMax"}) EXPECT_FALSE(o.checked(name)) << name;

    o.f().checkBox("OptimalDerotate").SetChecked(true);
    EXPECT_FALSE(o.enabled("Morph"));
    o.f().checkBox("OptimalDerotate").SetChecked(false);
    EXPECT_TRUE(o.enabled("Morph"));
    o.f().checkBox("Morph").SetChecked(true);
    EXPECT_FALSE(o.enabled("OptimalDerotate"));
}

TEST(StackOptions, RegionOfInterestItem) {
    Options o;
    auto& item = o.f().menuItem("SetRegionofInterestButton");
    item.Click();
    EXPECT_TRUE(item.Checked());
    EXPECT_TRUE(o.ws.browse.ROISelecting);
    EXPECT_TRUE(o.active().Checked(7));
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
