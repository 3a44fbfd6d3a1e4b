// Darks and flats in the stacking run: "Create Darkframe" stacks every frame unshifted, and
// a dark or flat of another size than the frames is switched off before the stack reads it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "registration/Stacking.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

void planes(std::array<T2d_Varray, 3>& p, int w, int h, float v) {
    for (T2d_Varray& plane : p) {
        plane.setSize(w, h);
        plane.fill(v);
    }
}

// The plain stack of frames of 10, 20 and 60 (a 16-bit word is 255 per step).
struct CreateDark : test::SeriesFixture {
    CreateDark() {
        open({test::GreyBitmap(40, 30, 10), test::GreyBitmap(40, 30, 20), test::GreyBitmap(40, 30, 60)});
        EXPECT_TRUE(ws.src.SourceLoaded);
        host.messages.clear();
    }
    int stack() {
        ws.ui.source.CreateDarkframe1.Click();
        EXPECT_EQ(ws.StackImage48.Width(), 40);
        return ws.StackImage48.Word(20, 15, 1);
    }
};

}  // namespace

TEST(DarkFlatStack, CreateDarkframeStacksEveryFrameWithTheDarkAndFlatInUse) {
    {
        CreateDark fx;
        EXPECT_EQ(fx.stack(), 30 * 255);
        EXPECT_TRUE(fx.ws.PlainStackFlag);
    }
    {
        // A dark of 5 steps, then a flat of gain 2 beside it.
        CreateDark fx;
        planes(fx.ws.DarkPlanes, 40, 30, 5 * 128.0f);
        fx.ws.ui.settings.UseDarkframe.SetChecked(true);
        EXPECT_EQ(fx.stack(), 25 * 255);
        planes(fx.ws.FlatGainPlanes, 40, 30, 2.0f);
        fx.ws.ui.settings.UseFlatfield.SetChecked(true);
        EXPECT_EQ(fx.stack(), 50 * 255);
        EXPECT_TRUE(fx.host.messages.empty());
    }
}

TEST(DarkFlatStack, ADarkOrFlatOfAnotherSizeIsSwitchedOffBeforeTheStack) {
    for (const bool dark : {true, false}) {
        CreateDark fx;
        planes(dark ? fx.ws.DarkPlanes : fx.ws.FlatGainPlanes, 20, 10, 2.0f);
        form::CheckBox& use = dark ? fx.ws.ui.settings.UseDarkframe : fx.ws.ui.settings.UseFlatfield;
        use.SetChecked(true);
        EXPECT_EQ(fx.stack(), 30 * 255);
        ASSERT_EQ(fx.host.messages.size(), 1u);
        EXPECT_EQ(fx.host.messages[0].request.caption, "Imagesize error");
        EXPECT_EQ(fx.host.messages[0].request.text,
                  dark ? " darkframe size does not match imagesize !!" : " flatfield size does not match imagesize !!");
        EXPECT_FALSE(use.Checked());
    }
}

}  // namespace orbelune
