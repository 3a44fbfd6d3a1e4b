#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AviFile.h"
#include "support/AviWriter.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

using test::TestAvi;

// Sample k of n: k + 1 repeated over 8 bytes (a 4 x 2 grey frame); empty where dropped.
TestAvi numbered(int n, std::vector<int> dropped = {}) {
    TestAvi a;
    for (int k = 0; k < n; ++k) {
        const bool empty = std::find(dropped.begin(), dropped.end(), k) != dropped.end();
        a.samples.push_back(empty ? std::vector<uint8_t>{} : std::vector<uint8_t>(8, static_cast<uint8_t>(k + 1)));
    }
    return a;
}

std::filesystem::path written(const test::TempDir& dir, const TestAvi& a, const std::string& name = "a.avi") {
    const auto file = dir / name;
    test::WriteAvi(file, a);
    return file;
}

// Every sample read back equals the one written, through each kind of index.
TEST(AviFile, EveryIndexGivesTheSamplesAsWritten) {
    test::TempDir dir;
    const struct {
        const char* name;
        int framesPerPart;
        bool idx1;
    } cases[] = {{"idx1", 0, true}, {"no index: the movi list scanned", 0, false}, {"OpenDML, 3 parts", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAvi a = numbered(10, {3});
        a.framesPerPart = c.framesPerPart;
        a.idx1 = c.idx1;
        const AviFile f(written(dir, a));
        EXPECT_EQ(FourCCToText(f.Info().fccHandler), "K3CC");
        EXPECT_EQ(f.Info().dwLength, 10u);
        ASSERT_EQ(f.IndexedSamples(), 10);
        AviBitmapHeader bih;
        ASSERT_TRUE(f.Bitmap(bih));
        EXPECT_EQ(bih.biWidth, 4);
        EXPECT_EQ(bih.biBitCount, 8);
        std::vector<uint8_t> s;
        for (int k = 0; k < 10; ++k) {
            ASSERT_TRUE(f.ReadSample(k, s)) << k;
            EXPECT_EQ(s, a.samples[static_cast<size_t>(k)]) << k;
        }
        // The empty position is found as such; past the end there is nothing.
        EXPECT_EQ(f.FindSample(2), 2);
        EXPECT_EQ(f.FindSample(3), 4);
        EXPECT_EQ(f.FindSample(10), -1);
        EXPECT_FALSE(f.ReadSample(10, s));
    }
}

// OpenDML parts beyond 4 GB (a sparse file): the 64-bit offsets of the ix## indexes hold.
TEST(AviFile, OpenDmlPartsBeyondFourGigabytesAreRead) {
    test::TempDir dir;
    TestAvi a = numbered(6);
    a.framesPerPart = 2;
    a.gap = 0xC0000000u;   // 3 GiB of JUNK after each of the first two parts
    const auto file = written(dir, a);
    ASSERT_GT(std::filesystem::file_size(file), 6ull << 30);
    const AviFile f(file);
    ASSERT_EQ(f.IndexedSamples(), 6);
    EXPECT_GT(f.Entry(5)->Offset, 4ull << 30);
    std::vector<uint8_t> s;
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(f.ReadSample(k, s)) << k;
        EXPECT_EQ(s, a.samples[static_cast<size_t>(k)]) << k;
    }
}

// Files that are not AVIs, or are cut short or lie about sizes, end in an error code or an
// unreadable sample, never a read outside the file.
TEST(AviFile, DamagedFilesEndInAnErrorOrAnUnreadableSample) {
    test::TempDir dir;
    const std::vector<uint8_t> good = test::AviBytes(numbered(5));
    EXPECT_THROW(AviFile(dir / "missing.avi"), AviError);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        AviErrorCode code;
    } refused[] = {
        {"empty", {}, AviErrorCode::FileRead},
        {"RIFF of another form", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, AviErrorCode::BadFormat},
        {"cut inside the header list", std::vector<uint8_t>(good.begin(), good.begin() + 40), AviErrorCode::NoStream},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "bad.avi", c.bytes);
        try {
            AviFile f(dir / "bad.avi");
            ADD_FAILURE() << "opened";
        } catch (const AviError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    // Cut in the movi list: the samples that are whole are read, the others are not.
    std::vector<uint8_t> cut = test::AviBytes(numbered(5, {}));
    const size_t movi = std::string(cut.begin(), cut.end()).find("movi");
    cut.resize(movi + 4 + 3 * 16 + 4);   // three chunks and half a header
    test::writeFile(dir / "cut.avi", cut);
    {
        const AviFile f(dir / "cut.avi");
        std::vector<uint8_t> s;
        EXPECT_TRUE(f.ReadSample(2, s));
        for (int k = 3; k < 6; ++k) EXPECT_FALSE(f.ReadSample(k, s)) << k;
    }
    // Every chunk size of a good file in turn set to 0xFFFFFFF0: the reader opens or
    // refuses, and a sample it gives lies within the file.
    for (size_t at = 4; at + 4 <= good.size(); at += 4) {
        std::vector<uint8_t> bad = good;
        bad[at] = 0xF0;
        bad[at + 1] = bad[at + 2] = bad[at + 3] = 0xFF;
        test::writeFile(dir / "sizes.avi", bad);
        try {
            const AviFile f(dir / "sizes.avi");
            std::vector<uint8_t> s;
            for (int64_t k = 0; k < f.IndexedSamples(); ++k)
                if (f.ReadSample(k, s)) {
                    EXPECT_LE(f.Entry(k)->Offset + s.size(), bad.size()) << at;
                }
        } catch (const AviError&) {
        }
    }
}

TEST(AviFile, ErrorTextsAreThePublishedNames) {
    const struct {
        AviErrorCode code;
        const char* text;
    } cases[] = {{AviErrorCode::BadFormat, "BADFORMAT"}, {AviErrorCode::BadParam, "BADPARM"},
                 {AviErrorCode::FileOpen, "FILEOPEN"},   {AviErrorCode::ClassNotReg, "CLASSNOTREG"},
                 {AviErrorCode::NoStream, ""}};
    for (const auto& c : cases) EXPECT_STREQ(AviErrorText(c.code), c.text);
    EXPECT_EQ(FourCCToText(FourCC('Y', '8', '0', '0')), "Y800");
}

}  // namespace
}  // namespace orbelune
