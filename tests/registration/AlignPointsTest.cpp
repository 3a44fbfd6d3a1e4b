/*
 * Checks the alignment-point grid, the box chosen for a user size, and the colouring of an image
 * by its nearest point. The grid tests hand settings and a frame area to CreateMatrixPoints and
 * expect either points or an error text. The zone tests paint a small image with
 * DrawAlignmentZones and read single pixels back, so the red value tells which point won that
 * pixel. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "registration/AlignPoints.h"

namespace orbelune {
namespace {

std::vector<std::pair<int, int>> xy(const std::vector<APPoint>& p) {
    std::vector<std::pair<int, int>> out;
    for (const APPoint& a : p) out.emplace_back(a.X, a.Y);
    return out;
}

// The lists are compared in order, so y must run fastest: (64, 64) is followed by (64, 416), not
// by (320, 64).
TEST(AlignPointGrid, PlacesColumnsOuterRowsInner) {
    struct Case {
        const char* name;
        MatrixSettings s;
        PointArea area;
        std::vector<std::pair<int, int>> want;
    };
    PointArea frame{640, 480};
    // The grid starts at margin + offset - minimum: x = 64 + 3 + 10 = 77 and y = 64 - 2 + 5 = 67.
    // Adding the spans 482 and 342 gives the far corner (559, 409).
    PointArea scanned{640, 480, true, 3, -2, -10, -5, 20, 5};
    // A single row or column sits at half the usable span, as in 64 + 512/2 = 320. In the last
    // case the spans 69 and 19 halve to 34.5 and 9.5, which round to the even 34 and 10.
    const Case cases[] = {
        // E = 32 + 64/2; steps 512 and 352; the master keeps slot 1, the grid takes 2..7.
        {"3 x 2 with a master", {3, 2, 32, 64, 2}, frame,
         {{64, 64}, {64, 416}, {320, 64}, {320, 416}, {576, 64}, {576, 416}}},
        // Wu = 5 over two steps: 2.5 and 5.0, halves to even.
        {"real steps, halves to even", {3, 1, 0, 32, 1}, {37, 40}, {{16, 20}, {18, 20}, {21, 20}}},
        // Wu = 640 - 30 - 128, Hu = 480 - 10 - 128; offset and minimum applied.
        {"known shift extremes", {2, 2, 32, 64, 1}, scanned, {{77, 67}, {77, 409}, {559, 67}, {559, 409}}},
        {"one column is centred", {1, 2, 32, 64, 1}, frame, {{320, 64}, {320, 416}}},
        {"one row is centred", {2, 1, 32, 64, 1}, frame, {{64, 240}, {576, 240}}},
        {"one point in the middle", {1, 1, 0, 32, 1}, {101, 51}, {{16 + 34, 16 + 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MatrixResult r = CreateMatrixPoints(c.s, c.area);
        EXPECT_TRUE(r.Error.empty());
        EXPECT_EQ(xy(r.Points), c.want);
    }
}

TEST(AlignPointGrid, RefusesWhatWouldPlacePointsOffTheFrame) {
    struct Case { const char* name; MatrixSettings s; PointArea area; };
    // The margins alone take 2 x 64 = 128, more than a width of 100. Shifts from -300 to 300 take
    // another 600, leaving 640 - 600 - 128 = -88.
    const Case cases[] = {
        {"no columns", {0, 2, 32, 64, 1}, {640, 480}},
        {"negative rows", {2, -3, 32, 64, 1}, {640, 480}},
        {"negative edge", {2, 2, -40, 64, 1}, {640, 480}},
        {"frame narrower than the margins", {2, 2, 32, 64, 1}, {100, 480}},
        {"shift span eats the frame", {2, 2, 32, 64, 1}, {640, 480, true, 0, 0, -300, 0, 300, 0}},
        {"no frame", {2, 2, 32, 64, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MatrixResult r = CreateMatrixPoints(c.s, c.area);
        EXPECT_TRUE(r.Points.empty());
        EXPECT_FALSE(r.Error.empty());
    }
}

TEST(AlignPointGrid, StopsAtTheMaximumWithTheMasterCounted) {
    // 30 x 30 would be 900 points: the walk stops where the table is full.
    const MatrixResult all = CreateMatrixPoints({30, 30, 0, 32, 1}, {4000, 4000});
    // Ending at column 16, row 19 means 16 x 30 + 20 = 500 points.
    ASSERT_EQ(static_cast<int>(all.Points.size()), MaxAlignPoints);
    EXPECT_EQ(all.Points.back().X, 16 + 2189);   // column 16 (Round(16 x 3968 / 29))
    EXPECT_EQ(all.Points.back().Y, 16 + 2600);   // row 19 of 30 (Round(19 x 3968 / 29))
    const MatrixResult withMaster = CreateMatrixPoints({30, 30, 0, 32, 2}, {4000, 4000});
    ASSERT_EQ(static_cast<int>(withMaster.Points.size()), MaxAlignPoints - 1);
    // The shorter list bounds the comparison. A master costs the grid its last point and moves
    // none of the others.
    EXPECT_TRUE(std::equal(withMaster.Points.begin(), withMaster.Points.end(), all.Points.begin(),
                           [](const APPoint& a, const APPoint& b) { return a.X == b.X && a.Y == b.Y; }));
}

TEST(AlignPointGrid, UserBoxRule) {
    struct Case { int u, index, box, user, padding; };
    // The box is the smallest of 64, 128, 256 and 512 that holds the user size, and the padding is
    // the rest: 65 needs 128 and leaves 63. A size of 32 gets the 64 box too.
    for (const Case c : {Case{48, 1, 64, 48, 16}, Case{32, 1, 64, 32, 32}, Case{64, 1, 64, 64, 0},
                         Case{65, 2, 128, 65, 63}, Case{128, 2, 128, 128, 0}, Case{129, 3, 256, 129, 127},
                         Case{256, 3, 256, 256, 0}, Case{257, 4, 512, 257, 255}}) {
        SCOPED_TRACE(c.u);
        const UserBox b = UserBoxFor(c.u);
        EXPECT_EQ(b.SizeIndex, c.index);
        EXPECT_EQ(b.BoxSize, c.box);
        EXPECT_EQ(b.UserSize, c.user);
        EXPECT_EQ(b.Padding, c.padding);
    }
    EXPECT_EQ(APSizeIndexOf(32), 0);
    EXPECT_EQ(APSizeIndexOf(512), 4);
    // A size that is no box size, or is beyond 512, gives -1.
    EXPECT_EQ(APSizeIndexOf(100), -1);
    EXPECT_EQ(APSizeIndexOf(1024), -1);
}

TEST(AlignPointZones, RedOfTheNearestEnabledPointLaterOnTies) {
    Bitmap24 image(31, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 31; ++x) image.setPixel(x, y, 7, 8, 9);
    std::vector<APPoint> pos{{0, 0}, {5, 5}, {15, 5}, {25, 5}, {0, 0}};
    // A plain array, because std::vector<bool> packs its bits and cannot back a span of bool.
    bool enabled[5] = {false, true, true, true, true};
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 5), 4, {0, 0});   // slot 4 is beyond APCount - 1
    auto red = [&](int x, int y) { return image.pixel(x, y)[2]; };
    // The reds fit 100 + i * (150 div count): with a count of 4 the step is 37, so points 1, 2 and
    // 3 give 137, 174 and 211.
    EXPECT_EQ(red(0, 0), 137);
    EXPECT_EQ(red(12, 3), 174);
    EXPECT_EQ(red(30, 10), 211);
    EXPECT_EQ(red(10, 5), 174);   // halfway between 1 and 2: the later point
    EXPECT_EQ(red(20, 0), 211);
    EXPECT_EQ(image.pixel(10, 5)[0], 9);
    EXPECT_EQ(image.pixel(10, 5)[1], 8);

    enabled[2] = false;   // point 2 off: its pixels go to 1 or 3 (3 on the tie at x = 15)
    // This paints over the zones of the first call, yet the same reds are expected: the old red
    // does not add to the new one.
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 5), 4, {0, 0});
    EXPECT_EQ(red(14, 5), 137);
    EXPECT_EQ(red(15, 5), 211);

    // The stack's largest shift moves every point.
    enabled[2] = true;
    // The points now act at x = 0, 10 and 20.
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 5), 4, {-5, 0});
    EXPECT_EQ(red(4, 5), 137);
    EXPECT_EQ(red(5, 5), 174);    // now halfway between 1 and 2
    EXPECT_EQ(red(16, 5), 211);
}

TEST(AlignPointZones, FarOrNoPointsLeaveThePixels) {
    Bitmap24 image(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.setPixel(x, y, 42, 0, 0);
    const Bitmap24 before = image;
    // Slot 0 is enabled and lies on the image, yet no pixel changes: points count from slot 1.
    std::vector<APPoint> pos{{0, 0}, {5000, 0}};
    bool enabled[2] = {true, true};
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 2), 2, {0, 0});   // squared distance > 1e7
    EXPECT_EQ(image, before);
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 2), 1, {0, 0});   // no points
    EXPECT_EQ(image, before);
    // 3162 squared is 9,998,244, while 3163 squared would already pass 1e7.
    pos[1] = {3162, 0};   // 3162^2 + ... just within 1e7 at x = 0, y = 0
    DrawAlignmentZones(image, pos, std::span<const bool>(enabled, 2), 2, {0, 0});
    EXPECT_EQ(image.pixel(0, 0)[2], 175);
}

}  // namespace
}  // namespace orbelune
