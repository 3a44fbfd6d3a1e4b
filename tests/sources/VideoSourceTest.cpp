#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "OpenSourceFixture.h"
#include "VideoFixture.h"
#include "model/RunGuard.h"
#include "platform/VideoDecoder.h"
#include "sources/SourceError.h"
#include "sources/VideoSource.h"
#include "support/AviWriter.h"

namespace orbelune {
namespace {

namespace fs = std::filesystem;
using test::TestAvi;
using test::ffmpegFrame;
using test::ffmpegVideo;
using test::rowsOf;

int ffprobeFrames(const fs::path& file) {
    const auto r = test::runCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 " +
                                    test::shellQuote(file.string()));
    EXPECT_EQ(r.status, 0);
    return std::stoi(r.output);
}

BgrAllocate into(Bitmap24& b) {
    return [&b](int w, int h) {
        b.setSize(w, h);
        return BgrTarget{b.data(), b.stride()};
    };
}

// Both paths decode what ffmpeg decodes, and count the frames ffprobe counts.
TEST(VideoFiles, DecodeLikeFfmpegAndCountLikeFfprobe) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    ORBELUNE_REQUIRE_TOOL("ffprobe");
    test::OpeningFixture fx;
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"gray.avi", "-c:v rawvideo -pix_fmt gray"},         {"y800.avi", "-c:v rawvideo -pix_fmt gray -vtag Y800"},
        {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24"},       {"rgb555.avi", "-c:v rawvideo -pix_fmt rgb555le"},
        {"mjpeg.avi", "-c:v mjpeg -q:v 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = ffmpegVideo(fx.dir.path(), c.name, c.options);
        const int n = ffprobeFrames(file);
        ASSERT_EQ(n, 12);
        ASSERT_TRUE(ProcessAVI(fx.ws, file.string(), 0));
        EXPECT_EQ(fx.ws.src.AviFrameTotal, n);
        IndexedVideo video(file);
        EXPECT_EQ(video.FrameCount(), n);
        // The whole stream in order (compressed frames decoded ahead on workers).
        std::vector<std::string> whole;
        fx.ws.AlignFrameHook = [&] { whole.push_back(rowsOf(fx.ws.Loaded_Image.Picture)); };
        {
            ScopedFlag aligning(fx.ws.AligningFrames);
            ASSERT_TRUE(ProcessAVI(fx.ws, file.string(), -1));
        }
        ASSERT_EQ(whole.size(), 12u);
        for (int k : {0, 7, 11}) {
            SCOPED_TRACE(k);
            const std::string expected = ffmpegFrame(file, k);
            ASSERT_TRUE(ProcessAVI(fx.ws, file.string(), k));
            EXPECT_EQ(fx.ws.Loaded_Image.Picture.width(), 66);
            EXPECT_TRUE(rowsOf(fx.ws.Loaded_Image.Picture) == expected) << "Classic path";
            EXPECT_TRUE(whole[static_cast<size_t>(k)] == expected) << "Classic path, whole stream";
            Bitmap24 b;
            video.Frame(k, into(b));
            EXPECT_TRUE(rowsOf(b) == expected) << "frame by number";
        }
    }
}

// Frame N found by seeking equals frame N of a decode from the start, for streams with key
// frames far apart and frames shown out of their decoding order.
TEST(VideoFiles, SeekToAFrameEqualsTheSequentialDecode) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    ORBELUNE_REQUIRE_TOOL("ffprobe");
    test::TempDir dir;
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"ps.mpg", "-c:v mpeg2video -g 12 -bf 2 -f mpeg"},
        {"open.mpg", "-c:v mpeg2video -g 9 -bf 2 -f mpeg"},   // a frame mislabelled from its own key frame
        {"ts.ts", "-c:v mpeg2video -g 12 -bf 2 -f mpegts"},
        {"b.avi", "-c:v mpeg4 -g 12 -bf 2"},
    };
    const auto grab = [](IndexedVideo& v, int k) {
        Bitmap24 b;
        v.Frame(k, into(b));
        return b;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = ffmpegVideo(dir.path(), c.name, c.options, 40, "64x48");
        IndexedVideo video(file);
        ASSERT_EQ(video.FrameCount(), ffprobeFrames(file));
        std::vector<Bitmap24> sequential;
        for (int k = 0; k < video.FrameCount(); ++k) sequential.push_back(grab(video, k));
        for (int k : {37, 3, 20, 21, 0, 39, 13, 12, 11, 9, 10}) EXPECT_TRUE(grab(video, k) == sequential[static_cast<size_t>(k)]) << k;
        // Frames differ from each other, so a wrong one would be seen.
        EXPECT_FALSE(sequential[12] == sequential[13]);
        EXPECT_TRUE(rowsOf(sequential[17]) == ffmpegFrame(file, 17));
        EXPECT_THROW(grab(video, static_cast<int>(video.FrameCount())), VideoError);
    }
}

// Every frame asked for by number, in orders that jump back and forth across groups of
// pictures, is the frame of that number in ffmpeg's decode of the whole stream. Open groups
// (B-frames after a key frame that refer to the group before) and program streams, whose
// packets carry other packets' time stamps after a seek, are the hard cases.
TEST(VideoFiles, FramesByNumberInAnyOrderAreTheFramesOfTheirNumbers) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    const bool h264 = test::runCommand("ffmpeg -v error -hide_banner -encoders").output.find(" libx264 ") != std::string::npos;
    test::TempDir dir;
    const struct {
        const char* name;
        const char* options;
        const char* size;
    } cases[] = {
        {"g12b2.mpg", "-c:v mpeg2video -g 12 -bf 2 -f mpeg", "96x64"},
        {"g9b1.mpg", "-c:v mpeg2video -g 9 -bf 1 -f mpeg", "96x64"},
        {"g6b1.mpg", "-c:v mpeg2video -g 6 -bf 1 -f mpeg", "160x120"},
        {"g9b3.mpg", "-c:v mpeg2video -g 9 -bf 3 -f mpeg", "160x120"},
        {"g9b2.mpg", "-c:v mpeg2video -g 9 -bf 2", "64x48"},
        {"g9b2.ts", "-c:v mpeg2video -g 9 -bf 2 -f mpegts", "96x64"},
        {"b.avi", "-c:v mpeg4 -g 9 -bf 2", "96x64"},
        {"h264.mp4", "-c:v libx264 -g 9 -bf 2", "96x64"},
    };
    constexpr int frames = 40;
    // Forward, backward and strides through the frames (each order visits every frame).
    std::vector<std::vector<int>> orders;
    for (const int stride : {1, frames - 1, 7, 13, 29, 33}) {
        std::vector<int> order;
        for (int k = 0; k < frames; ++k) order.push_back(k * stride % frames);
        orders.push_back(order);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.options).find("libx264") != std::string::npos && !h264) continue;
        const fs::path file = test::numberedVideo(dir.path(), c.name, c.options, frames, c.size);
        const int w = std::stoi(c.size), h = std::stoi(std::string(c.size).substr(std::string(c.size).find('x') + 1));
        const std::vector<std::string> expected = test::ffmpegFrames(file, w, h);
        ASSERT_EQ(expected.size(), static_cast<size_t>(frames));
        for (int k = 0; k < frames; ++k) ASSERT_EQ(test::frameNumber(expected[static_cast<size_t>(k)], w), k);
        for (const int threads : {1, 0}) {
            IndexedVideo video(file, threads);
            ASSERT_EQ(video.FrameCount(), frames);
            for (const auto& order : orders) {
                for (const int k : order) {
                    Bitmap24 b;
                    video.Frame(k, into(b));
                    const std::string rows = rowsOf(b);
                    EXPECT_TRUE(rows == expected[static_cast<size_t>(k)])
                        << "frame " << k << " came back as " << test::frameNumber(rows, w) << ", stride " << order[1]
                        << ", threads " << threads;
                }
            }
        }
    }
}

// The conversion and the decoder on one thread and on eight give the same frames.
TEST(VideoFiles, OneAndEightThreadsGiveTheSameFrames) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::TempDir dir;
    const struct {
        const char* name;
        const char* options;
    } cases[] = {{"t.avi", "-c:v mjpeg"}, {"t.mpg", "-c:v mpeg2video -g 6 -bf 2 -f mpeg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = ffmpegVideo(dir.path(), c.name, c.options, 14, "160x120");
        IndexedVideo one(file, 1), eight(file, 8);
        ASSERT_EQ(one.FrameCount(), eight.FrameCount());
        for (int k = 0; k < one.FrameCount(); ++k) {
            Bitmap24 a, b;
            one.Frame(k, into(a));
            eight.Frame(k, into(b));
            EXPECT_TRUE(a == b) << k;
        }
    }
}

// 4 x h grey K3CC frames: frame k holds k + 1 (0 for an empty position).
TestAvi greyFrames(int n, int h = 2, std::vector<int> empty = {}) {
    TestAvi a;
    a.height = h;
    for (int k = 0; k < n; ++k) {
        const bool e = std::find(empty.begin(), empty.end(), k) != empty.end();
        a.samples.push_back(e ? std::vector<uint8_t>{} : std::vector<uint8_t>(4 * static_cast<size_t>(h), static_cast<uint8_t>(k + 1)));
    }
    return a;
}

struct Handed {
    int frame;
    int field;
    std::vector<int> rows;   // the grey of each row handed on
};

// A whole-stream read while aligning: empty positions are dropped and not handed on; the
// others go to the alignment with their global numbers; a cancel stops the read.
TEST(ProcessAVI, WholeStreamDropsEmptyPositionsAndHandsOnTheOthers) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    test::WriteAvi(fx.dir / "d.avi", greyFrames(8, 2, {2, 5}));
    ResizeFrameTables(ws.reg, 120);
    ASSERT_TRUE(ProcessAVI(ws, "d.avi", 0));   // the frame size
    std::vector<int> handed;
    ws.AlignFrameHook = [&] { handed.push_back(ws.regState.CurrentFrame); };
    ws.StackFrameHook = [&] { ADD_FAILURE() << "stacked while aligning"; };
    ws.src.AviFrameOffset = 100;
    {
        ScopedFlag aligning(ws.AligningFrames);
        ASSERT_TRUE(ProcessAVI(ws, "d.avi", -1));
    }
    EXPECT_EQ(handed, (std::vector<int>{100, 101, 103, 104, 106, 107}));
    EXPECT_TRUE(ws.FramesDropped);
    for (int g : {102, 105}) {
        EXPECT_TRUE(ws.reg.FrameRecords[g].Dropped) << g;
        EXPECT_TRUE(ws.reg.FrameRecords[g].Excluded) << g;
    }
    EXPECT_FALSE(ws.reg.FrameRecords[103].Excluded);
    // Excluded frames are passed over while aligning; a cancel ends the read at once.
    handed.clear();
    ws.AlignFrameHook = [&] {
        handed.push_back(ws.regState.CurrentFrame);
        ws.CancelRequested = true;
    };
    {
        ScopedFlag aligning(ws.AligningFrames);
        EXPECT_FALSE(ProcessAVI(ws, "d.avi", -1));
    }
    EXPECT_EQ(handed, (std::vector<int>{100}));
    EXPECT_FALSE(ProcessAVI(ws, "d.avi", 3));
    ws.CancelRequested = false;
}

// An interlaced frame of height 5 goes to the stacking twice: field 0 with rows 1 and 3 the
// mean of their neighbours, field 1 with row 2 so, from the frame as decoded.
TEST(ProcessAVI, InterlacedFramesAreHandedOnAsTwoFields) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    TestAvi a;
    a.height = 5;
    std::vector<uint8_t> rows;
    for (uint8_t v : {50, 40, 30, 20, 10}) rows.insert(rows.end(), 4, v);   // bottom-up: top row 10
    a.samples = {rows};
    test::WriteAvi(fx.dir / "i.avi", a);
    ASSERT_TRUE(ProcessAVI(ws, "i.avi", 0));   // sets the frame size
    ws.ui.settings.interlaced.SetChecked(true);
    std::vector<Handed> handed;
    ws.StackFrameHook = [&] {
        Handed h{ws.regState.CurrentFrame, ws.stack.InterlaceField, {}};
        for (int y = 0; y < 5; ++y) h.rows.push_back(ws.Loaded_Image.Picture.pixel(1, y)[1]);
        handed.push_back(h);
    };
    {
        ScopedFlag stacking(ws.StackingFrames);
        ASSERT_TRUE(ProcessAVI(ws, "i.avi", 0));
    }
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].field, 0);
    EXPECT_EQ(handed[0].rows, (std::vector<int>{10, 20, 30, 40, 50}));   // a linear ramp stays
    EXPECT_EQ(handed[1].field, 1);
    // A frame with a step: row 2 of field 1 is the mean of rows 1 and 3.
    a.samples = {{}};
    for (uint8_t v : {0, 0, 200, 100, 100}) a.samples[0].insert(a.samples[0].end(), 4, v);
    test::WriteAvi(fx.dir / "i.avi", a);
    handed.clear();
    {
        ScopedFlag stacking(ws.StackingFrames);
        ASSERT_TRUE(ProcessAVI(ws, "i.avi", 0));
    }
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].rows, (std::vector<int>{100, 150, 200, 100, 0}));
    EXPECT_EQ(handed[1].rows, (std::vector<int>{100, 100, 50, 0, 0}));
}

// Index beyond the stream, missing files, damaged files and frames that cannot be read end
// in the reader's messages.
TEST(ProcessAVI, FailuresEndInTheirMessages) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    test::WriteAvi(fx.dir / "five.avi", greyFrames(5));
    try {
        ProcessAVI(ws, "five.avi", 5);
        ADD_FAILURE() << "read position 5";
    } catch (const SourceError& e) {
        EXPECT_STREQ(e.what(), " Frame number wrong. ");
    }
    // A missing file: nothing while browsing, an error while a run needs it.
    const Bitmap24 before = ws.Loaded_Image.Picture;
    EXPECT_TRUE(ProcessAVI(ws, "gone.avi", 0));
    EXPECT_TRUE(ws.Loaded_Image.Picture == before);
    {
        ScopedFlag aligning(ws.AligningFrames);
        EXPECT_THROW(ProcessAVI(ws, "gone.avi", -1), SourceError);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } damaged[] = {
        {"wave.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Failed to open AVI file: BADFORMAT ERROR"},
        {"short.avi", {'R', 'I', 'F'}, "Failed to open AVI file: FILEREAD ERROR"},
    };
    for (const auto& d : damaged) {
        test::writeFile(fx.dir / d.name, d.bytes);
        try {
            ProcessAVI(ws, d.name, 0);
            ADD_FAILURE() << d.name;
        } catch (const SourceError& e) {
            EXPECT_STREQ(e.what(), d.message);
        }
    }
    // Cut after three frames and a part of the fourth: a single read of the fourth fails; a
    // whole read leaves it out and says so once, and the stream ends after it.
    std::vector<uint8_t> cut = test::AviBytes(greyFrames(5));
    cut.resize(std::string(cut.begin(), cut.end()).find("movi") + 4 + 3 * 16 + 10);
    test::writeFile(fx.dir / "cut.avi", cut);
    EXPECT_TRUE(ProcessAVI(ws, "cut.avi", 2));
    try {
        ProcessAVI(ws, "cut.avi", 3);
        ADD_FAILURE() << "read a lost frame";
    } catch (const SourceError& e) {
        EXPECT_STREQ(e.what(), "Failed to read AVI frame");
    }
    ResizeFrameTables(ws.reg, 10);
    fx.host.messages.clear();
    int handed = 0;
    ws.AlignFrameHook = [&] { ++handed; };
    {
        ScopedFlag aligning(ws.AligningFrames);
        EXPECT_TRUE(ProcessAVI(ws, "cut.avi", -1));
    }
    EXPECT_EQ(handed, 3);
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.text,
              "1 frame(s) of cut.avi could not be read and were left out: 3\r\nFailed to read AVI frame");
    EXPECT_TRUE(ws.reg.FrameRecords[3].Excluded);
    EXPECT_FALSE(ws.reg.FrameRecords[3].Dropped);
}

// A stream whose header promises more positions than it holds ends at the last one: the
// range is cut there at the last file of a source only.
TEST(ProcessAVI, AStreamEndingEarlyShortensTheRangeAtTheLastFile) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    TestAvi a = greyFrames(6);
    a.length = 10;
    test::WriteAvi(fx.dir / "short.avi", a);
    ResizeFrameTables(ws.reg, 30);
    ws.ui.source.PreviewSlider.SetMax(25);
    ws.src.AviFileCount = 1;
    ws.src.AviFiles[1].Name = "short.avi";
    ws.src.AviFiles[2].Name = "later.avi";
    ws.src.AviFrameOffset = 0;
    ASSERT_TRUE(ProcessAVI(ws, "short.avi", -1));
    EXPECT_EQ(ws.ui.source.PreviewSlider.Max(), 25);
    ws.src.AviFiles[2].Name = "short.avi";
    ws.src.AviFrameOffset = 10;
    ASSERT_TRUE(ProcessAVI(ws, "short.avi", -1));
    EXPECT_EQ(ws.ui.source.PreviewSlider.Max(), 15);
}

// Two files of one session: frames 0 to 199 and 200 to 299; the browser reads frame 250 from
// the second file as its position 50. A file of another frame size is refused.
TEST(OpenVideo, SeveralFilesNumberTheirFramesOnAndTheBrowserReadsTheRightFile) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    ws.ui.source.AutoDetectColour.SetChecked(true);
    const auto numbered = [](int first, int n) {
        TestAvi a;
        for (int k = 0; k < n; ++k) a.samples.push_back(std::vector<uint8_t>(8, static_cast<uint8_t>((first + k) % 251)));
        return a;
    };
    test::WriteAvi(fx.dir / "b_0002.avi", numbered(200, 100));
    test::WriteAvi(fx.dir / "a_0001.avi", numbered(0, 200));
    const auto now = fs::file_time_type::clock::now();   // the second file was recorded first
    fs::last_write_time(fx.dir / "b_0002.avi", now - std::chrono::hours(2));
    fs::last_write_time(fx.dir / "a_0001.avi", now - std::chrono::hours(1));
    fx.openDialog({(fx.dir / "b_0002.avi").string(), (fx.dir / "a_0001.avi").string()}, fiVideo);
    ASSERT_TRUE(ws.src.SourceLoaded);
    EXPECT_EQ(ws.src.SourceKind, skVideo);
    EXPECT_FALSE(ws.src.IndexedSource);
    EXPECT_EQ(ws.src.AviFileCount, 1);
    EXPECT_EQ(fx.slider().Max(), 299);
    EXPECT_EQ(ws.src.AviFiles[1].FirstFrame, 0);
    EXPECT_EQ(ws.src.AviFiles[1].LastFrame, 199);
    EXPECT_EQ(ws.src.AviFiles[2].FirstFrame, 200);
    EXPECT_EQ(ws.src.AviFiles[2].LastFrame, 299);
    EXPECT_EQ(fx.checklist().Count(), 300u);
    EXPECT_EQ(ws.browse.WindowCaption.rfind("Orbelune processing AVI: " + (fx.dir / "a_0001.avi").string() + " (K3CCvids)", 0),
              0u)
        << ws.browse.WindowCaption;
    const struct {
        int frame, offset;
    } browsed[] = {{250, 200}, {17, 0}, {200, 200}, {199, 0}};
    for (const auto& b : browsed) {
        fx.slider().SetPosition(b.frame);
        EXPECT_EQ(ws.Loaded_Image.Picture.pixel(0, 0)[1], b.frame % 251) << b.frame;
        EXPECT_EQ(ws.regState.CurrentFrame, b.frame);
        EXPECT_EQ(ws.src.AviFrameOffset, b.offset);
    }

    // "Sort" by recording time: the second file now holds frames 0 to 99.
    EXPECT_TRUE(ws.ui.source.AviSort.Visible());
    ws.ui.source.AviSortRecord.SetChecked(true);
    ws.ui.source.AviSort.Click();
    EXPECT_EQ(ws.src.AviFiles[1].Name, (fx.dir / "b_0002.avi").string());
    EXPECT_EQ(ws.src.AviFiles[1].LastFrame, 99);
    EXPECT_EQ(ws.src.AviFiles[2].FirstFrame, 100);
    EXPECT_EQ(ws.ui.source.avifilenamelist.Items(), (std::vector<std::string>{"b_0002.avi", "a_0001.avi"}));
    fx.slider().SetPosition(50);
    EXPECT_EQ(ws.Loaded_Image.Picture.pixel(0, 0)[1], 250);

    // A third file of 4 x 3 frames: refused, with the names of both sizes.
    TestAvi other = numbered(0, 3);
    other.height = 3;
    for (auto& s : other.samples) s.resize(12);
    test::WriteAvi(fx.dir / "c_0003.avi", other);
    fx.host.messages.clear();
    EXPECT_THROW(fx.openDialog({(fx.dir / "a_0001.avi").string(), (fx.dir / "c_0003.avi").string()}, fiVideo),
                 SourceError);
    EXPECT_FALSE(ws.src.SourceLoaded);
}

// A 12-bit K3CC file opens as a deep-bit AVI; an MPEG file opens frame by number; the open
// dialog's preview tells the size, frame count and codec of each.
TEST(OpenVideo, DeepAndIndexedVideosOpenWithTheirCaptionsAndPreviews) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    ws.ui.source.AutoDetectColour.SetChecked(true);
    TestAvi deep;
    deep.bits = 12;
    for (int k = 0; k < 3; ++k) deep.samples.push_back({0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0});
    test::WriteAvi(fx.dir / "deep.avi", deep);
    fx.openDialog({(fx.dir / "deep.avi").string()}, fiVideo);
    ASSERT_TRUE(ws.src.SourceLoaded);
    EXPECT_TRUE(ws.stack.SourceDetails.IsHiAVI);
    EXPECT_EQ(ws.browse.WindowCaption.rfind("Orbelune processing HI-AVI: ", 0), 0u) << ws.browse.WindowCaption;
    EXPECT_EQ(ws.LoadedFrame48.Word(1, 1, 1), 0x5640);
    const OpenPreview p = AddbitmapdialogPreview(ws, "deep.avi", "avi");
    EXPECT_EQ(p.Text, "HI-AVI:4x2 fr:3 K3CCvids");

    if (!test::toolAvailable("ffmpeg")) GTEST_SKIP() << "independent tool missing: ffmpeg";
    const fs::path mpg = ffmpegVideo(fx.dir.path(), "clip.mpg", "-c:v mpeg2video -f mpeg", 9, "64x48");
    fx.openDialog({mpg.string()}, fiVideo);
    ASSERT_TRUE(ws.src.SourceLoaded);
    EXPECT_TRUE(ws.src.IndexedSource);
    EXPECT_EQ(fx.slider().Max(), 8);
    EXPECT_EQ(ws.src.ImageWidth, 64);
    fx.slider().SetPosition(5);
    EXPECT_TRUE(rowsOf(ws.Loaded_Image.Picture) == ffmpegFrame(mpg, 5));
    EXPECT_EQ(AddbitmapdialogPreview(ws, "clip.mpg", "mpg").Text.rfind("size:64x48 fr:9 mpeg2video ", 0), 0u);
    // A file that is no video cannot be loaded.
    test::writeFile(fx.dir / "junk.mpg", {1, 2, 3});
    const OpenPreview junk = AddbitmapdialogPreview(ws, "junk.mpg", "mpg");
    EXPECT_EQ(junk.Text, "FILE CANNOT BE LOADED !");
    EXPECT_TRUE(junk.ClearFileName);
}

}  // namespace
}  // namespace orbelune
