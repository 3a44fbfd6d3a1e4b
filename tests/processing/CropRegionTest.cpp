/*
 * Checks the two rules for a crop rectangle: how CropRegion fits it to the image, and how far the
 * mouse must move before IsCropDrag accepts it. Both are called with plain rectangles and need no
 * window or image.
 */
#include <gtest/gtest.h>

#include "processing/CropRegion.h"

namespace orbelune {
namespace {

TEST(CropRegion, OrdersClampsAndRefusesEmptyRegions) {
    struct Case {
        IntRect in;
        bool ok;
        IntRect out;
    };
    // Right and Bottom are exclusive, so a clamped region may end at 200 and 100, the image size
    // itself.
    const Case cases[] = {
        {{10, 20, 110, 80}, true, {10, 20, 110, 80}},
        {{110, 80, 10, 20}, true, {10, 20, 110, 80}},      // dragged up and left
        {{-30, -5, 500, 400}, true, {0, 0, 200, 100}},     // clamped to 200 x 100
        {{150, 90, 260, 130}, true, {150, 90, 200, 100}},
        {{250, 10, 300, 50}, false, {}},                    // wholly right of the image
        {{40, 40, 40, 60}, false, {}},                      // no width
        {{-1, -1, -1, -1}, false, {}},                      // no crop set
    };
    for (const Case& c : cases) {
        IntRect r;
        ASSERT_EQ(CropRegion(c.in, 200, 100, r), c.ok) << c.in.Left << "," << c.in.Top;
        // A refused region has no expected rectangle, so r is not compared.
        if (!c.ok) continue;
        EXPECT_EQ(r.Left, c.out.Left);
        EXPECT_EQ(r.Top, c.out.Top);
        EXPECT_EQ(r.Right, c.out.Right);
        EXPECT_EQ(r.Bottom, c.out.Bottom);
    }
}

TEST(CropRegion, APlainClickIsNoDrag) {
    EXPECT_FALSE(IsCropDrag({50, 50, 50, 50}));
    // One pixel across is too little, even with 20 down.
    EXPECT_FALSE(IsCropDrag({50, 50, 51, 70}));
    EXPECT_TRUE(IsCropDrag({50, 50, 52, 52}));
    EXPECT_TRUE(IsCropDrag({52, 52, 50, 50}));
}

}  // namespace
}  // namespace orbelune
