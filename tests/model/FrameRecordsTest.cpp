/*
 * Checks the per-frame tables of the registration: their resizing and resetting, the ranking by
 * quality, the mean difference, and the byte layout of one block. RegistrationTables holds one
 * record and one ranking entry for each frame, and each record has a list of blocks whose length
 * follows APCount. The tests therefore set APCount before they size the tables.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/FrameRecords.h"
#include "support/TestSupport.h"

using namespace orbelune;

TEST(FrameRecords, ResizeResetsEveryEntryTheLastIncluded) {
    RegistrationTables t;
    // Seven points give eight blocks, so Blocks[7] below is the last valid one.
    t.APCount = 7;
    ResizeFrameTables(t, 5);
    for (auto& r : t.FrameRecords) {
        r.Dropped = r.Excluded = true;
        r.Blocks[0].ShiftX = 9;
        r.Blocks[0].Quality = 3;
        r.Blocks[7].Difference = 2;
    }
    t.Ranking[4] = {4, 1.0f, 2.0f};
    // Shrinking and growing again would show old values in entries 0 to 2 if they were kept, and
    // in 3 and 4 if storage were reused without a reset.
    ResizeFrameTables(t, 3);
    ResizeFrameTables(t, 5);
    ASSERT_EQ(t.FrameRecords.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(t.FrameRecords[i].Dropped);
        EXPECT_FALSE(t.FrameRecords[i].Excluded);
        EXPECT_EQ(t.FrameRecords[i].Blocks[0].ShiftX, 0);
        EXPECT_EQ(t.FrameRecords[i].Blocks[0].Quality, 0);
        EXPECT_EQ(t.FrameRecords[i].Blocks[7].Difference, 0);
        EXPECT_EQ(t.FrameRecords[i].OptimizerGain, 90.0f);
        EXPECT_EQ(t.Ranking[i].Frame, 0);
        EXPECT_EQ(t.Ranking[i].SavedQuality, 0);
    }
}

TEST(FrameRecords, SortRankingIsStableDescendingAndLeavesSavedQuality) {
    std::vector<TRankingEntry> r = {{0, 1, 10}, {1, 3, 11}, {2, 1, 12}, {3, 3, 13}, {4, 2, 14}, {5, 9, 15}};
    // The second argument is the last position sorted, included. Qualities 1, 3, 1, 3, 2 become 3,
    // 3, 2, 1, 1, and equal ones keep their order: frames 1 and 3, then 4, then 0 and 2. The 9 at
    // position 5 stays last although it is the highest.
    SortRanking(r, 4);   // position 5 is beyond the slider's maximum and stays
    const int frames[] = {1, 3, 4, 0, 2, 5};
    const float quals[] = {3, 3, 2, 1, 1, 9};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r[i].Frame, frames[i]) << i;
        EXPECT_EQ(r[i].Quality, quals[i]) << i;
        EXPECT_EQ(r[i].SavedQuality, 10 + i) << "SavedQuality stays at its position";
    }
    std::vector<TRankingEntry> one = {{7, 2, 0}};
    SortRanking(one, 0);
    EXPECT_EQ(one[0].Frame, 7);
    std::vector<TRankingEntry> ties = {{0, 5, 0}, {1, 5, 0}, {2, 5, 0}};
    SortRanking(ties, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ties[i].Frame, i);
}

TEST(FrameRecords, MeanDifferenceAndRunReset) {
    std::vector<TFrameRecord> recs(4);
    // With no differences at all the result is tiny but not zero.
    EXPECT_DOUBLE_EQ(ComputeMeanDifference(recs, 0, 3, false), 1e-10 * 0.001);
    recs[0].Blocks[1].Difference = 2;
    recs[3].Blocks[1].Difference = 4;
    // The sum is scaled by 0.001 and not divided by the number of frames: (2 + 4) * 0.001. With
    // last frame 2 the 4 of frame 3 drops out.
    EXPECT_DOUBLE_EQ(ComputeMeanDifference(recs, 1, 3, false), 0.006);
    EXPECT_DOUBLE_EQ(ComputeMeanDifference(recs, 1, 2, false), 0.002);
    EXPECT_DOUBLE_EQ(ComputeMeanDifference(recs, 1, 3, true), 0.001);

    RegistrationTables t;
    t.APCount = 3;
    ResizeFrameTables(t, 3);
    for (auto& r : t.FrameRecords) {
        r.Excluded = r.Dropped = true;
        r.Blocks[0].ShiftX = 4;
        r.Blocks[2].Quality = 5;
        r.Blocks[3].Quality = 6;
        r.OptimizerGain = 1;
    }
    // Blocks 0 to 2 are cleared in all three frames, but block 3 is kept although t.APCount is 3:
    // the number passed in decides, not the table's own.
    ResetForAlignmentRun(t, 2, 2);
    for (auto& r : t.FrameRecords) {
        EXPECT_TRUE(r.Excluded && r.Dropped) << "the frame list's flags survive";
        EXPECT_EQ(r.Blocks[0].ShiftX, 0);
        EXPECT_EQ(r.Blocks[2].Quality, 0);
        EXPECT_EQ(r.Blocks[3].Quality, 6) << "blocks beyond APCount are untouched";
        EXPECT_EQ(r.OptimizerGain, 90.0f);
    }
}

TEST(FrameRecords, BlocksFollowThePointsInUse) {
    struct Case { int points; size_t blocks; };
    // The count is points + 1, at least 2 and at most APSlots: none gives 2, three give 4, and 600
    // is cut to APSlots.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{APSlots - 1, APSlots}, Case{600, APSlots}}) {
        RegistrationTables t;
        t.APCount = c.points;
        ResizeFrameTables(t, 4);
        for (const auto& r : t.FrameRecords) EXPECT_EQ(r.Blocks.size(), c.blocks) << c.points << " points";
        ResizeFrameBlocks(t, 1);
        for (const auto& r : t.FrameRecords) EXPECT_EQ(r.Blocks.size(), 2u) << c.points << " points, then one";
    }
    EXPECT_EQ(TFrameRecord{}.Blocks.size(), 2u);

    RegistrationTables t;
    ResizeFrameTables(t, 2);
    t.FrameRecords[1].Blocks[1].Quality = 7;
    // Five points mean six blocks, 0 to 5, so index 5 is the newest one.
    ResizeFrameBlocks(t, 5);
    for (const auto& r : t.FrameRecords) ASSERT_EQ(r.Blocks.size(), 6u);
    EXPECT_EQ(t.FrameRecords[1].Blocks[1].Quality, 7) << "blocks that stay keep their values";
    EXPECT_EQ(t.FrameRecords[1].Blocks[5].Quality, 0) << "new blocks are zero";
}

TEST(FrameRecords, APBlockIsThe44ByteProjectRecord) {
    TAPBlock b;
    // The values all differ, so two swapped fields would show in the output.
    b.ShiftX = -3; b.ShiftY = 70000; b.Quality = 1.25f; b.Difference = 1e37f; b.AlignShiftX = 5; b.AlignShiftY = -6;
    b.SubX = -0.5f; b.SubY = 0.25f; b.CorrelationPeak = 3.5f; b.IntensityWeight = 0.125f; b.PixelCount = 1234;
    std::vector<unsigned char> bytes(sizeof b);
    std::memcpy(bytes.data(), &b, sizeof b);
    test::TempDir dir;
    test::writeFile(dir / "b.bin", bytes);
    // The format names eleven little-endian fields of 4 bytes without padding, and unpack fails
    // unless the file has exactly 44 bytes. The raw memory is written, so the test expects a
    // little-endian machine.
    const auto r = test::runPython(
        "import struct,sys\n"
        "v=struct.unpack('<iiffiiffffi',open(sys.argv[1],'rb').read())\n"
        "print(' '.join(repr(x) for x in v))\n",
        {(dir / "b.bin").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // 1e37 has no exact float; python prints the nearest one with all the digits of a double.
    EXPECT_EQ(r.output, "-3 70000 1.25 9.999999933815813e+36 5 -6 -0.5 0.25 3.5 0.125 1234\n");
}
