#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenSourceFixture.h"
#include "VideoFixture.h"
#include "platform/VideoDecoder.h"
#include "platform/WorkerPool.h"
#include "sources/FramePrefetch.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "sources/VideoSource.h"

namespace orbelune {
namespace {

namespace fs = std::filesystem;

using test::ffmpegFrame;
using test::rowsOf;

// Frames of ffmpeg's test picture, 96 x 64.
fs::path ffmpegVideo(const fs::path& dir, const std::string& name, const std::string& options, int frames) {
    return test::ffmpegVideo(dir, name, options, frames, "96x64");
}

// Frames of an indexed video of key frames only decoded ahead on workers and installed equal
// those loaded one at a time, on one worker and on eight, over every frame and over a list
// with gaps, through a ring smaller than the list. A stream whose frames depend on others is
// not read ahead.
TEST(VideoReadAhead, FramesDecodedAheadEqualThoseLoadedOneAtATime) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    const struct {
        const char* name;
        const char* options;
        bool ahead;
    } cases[] = {
        {"key.avi", "-c:v mjpeg", true},
        {"raw.avi", "-c:v rawvideo -pix_fmt bgr24", true},
        {"gop.mpg", "-c:v mpeg2video -g 9 -bf 2 -f mpeg", false},
    };
    constexpr int Frames = 30;
    std::vector<int> every, gaps;
    for (int k = 0; k < Frames; ++k) every.push_back(k);
    for (int k : {0, 1, 2, 5, 9, 10, 11, 17, 18, 26, 29}) gaps.push_back(k);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OpeningFixture fx;
        Workspace& ws = fx.ws;
        const fs::path file = ffmpegVideo(fx.dir.path(), c.name, c.options, Frames);
        OpenIndexedVideo(ws, file.string());
        ws.src.SourceKind = skVideo;
        ASSERT_EQ(ws.src.Video->FrameCount(), Frames);
        if (!c.ahead) {
            EXPECT_FALSE(FrameDecoderFor(ws));
            continue;
        }
        std::vector<Bitmap24> single;
        for (int k = 0; k < Frames; ++k) {
            LoadFrame(ws, k);
            single.push_back(ws.Loaded_Image.Picture);
        }
        ASSERT_FALSE(single[3] == single[4]);
        EXPECT_TRUE(rowsOf(single[13]) == ffmpegFrame(file, 13));
        for (int threads : {1, 8}) {
            for (const auto* order : {&every, &gaps}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(order->size()) + " frames");
                WorkerPool pool(threads);
                FramePrefetch ahead(pool, FrameDecoderFor(ws), *order, 5);
                for (int k : *order) {
                    PrefetchedFrame& next = ahead.Next();
                    ASSERT_EQ(next.Index, k);
                    if (next.Error) {
                        try {
                            std::rethrow_exception(next.Error);
                        } catch (const std::exception& e) {
                            FAIL() << k << ": " << e.what();
                        }
                    }
                    InstallFrame(ws, k, next.Frame);
                    ahead.Release();
                    EXPECT_TRUE(ws.Loaded_Image.Picture == single[static_cast<size_t>(k)]) << k;
                }
            }
        }
    }
}

// A frame the video does not have comes back as that frame's error; the frames after it
// still decode.
TEST(VideoReadAhead, AFrameThatCannotBeDecodedIsAnErrorOfThatFrameAlone) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    OpenIndexedVideo(ws, ffmpegVideo(fx.dir.path(), "c.avi", "-c:v mjpeg", 6).string());
    ws.src.SourceKind = skVideo;
    WorkerPool pool(4);
    FramePrefetch ahead(pool, FrameDecoderFor(ws), {4, 9, 5}, 2);
    EXPECT_FALSE(ahead.Next().Error);
    ahead.Release();
    PrefetchedFrame& missing = ahead.Next();
    ASSERT_TRUE(missing.Error);
    EXPECT_THROW(std::rethrow_exception(missing.Error), SourceError);
    ahead.Release();
    EXPECT_FALSE(ahead.Next().Error);
    ahead.Release();
    // The Classic mode reads in stream order: nothing is decoded apart from it.
    ws.src.IndexedSource = false;
    EXPECT_FALSE(FrameDecoderFor(ws));
}

// While stacking with "Use Debayer" ticked a frame decoded ahead is installed in colour, as
// a load gives it; browsing keeps the mosaic.
TEST(VideoReadAhead, AFrameInstalledWhileStackingHasItsColoursReconstructed) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    OpenIndexedVideo(ws, ffmpegVideo(fx.dir.path(), "d.avi", "-c:v mjpeg", 4).string());
    ws.src.SourceKind = skVideo;
    ws.ui.source.Avidebay.SetChecked(true);
    ASSERT_TRUE(ws.DebayerHook);
    LoadFrame(ws, 2);
    const Bitmap24 mosaic = ws.Loaded_Image.Picture;
    ws.StackingFrames = true;
    LoadFrame(ws, 2);
    const Bitmap24 colour = ws.Loaded_Image.Picture;
    ASSERT_FALSE(colour == mosaic);
    WorkerPool pool(2);
    FramePrefetch ahead(pool, FrameDecoderFor(ws), {2}, 1);
    InstallFrame(ws, 2, ahead.Next().Frame);
    ahead.Release();
    EXPECT_TRUE(ws.Loaded_Image.Picture == colour);
}

// The hidden mode switch: "New" opens the dialog's file frame by number and shows frame 0,
// "Classic" reads it through the AVI reader again; each shows this file's codec.
TEST(VideoMode, TheSwitchOpensTheFileInEitherMode) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    const fs::path avi = ffmpegVideo(fx.dir.path(), "m.avi", "-c:v mjpeg", 8);
    fx.openDialog({avi.string()}, fiVideo);
    ASSERT_TRUE(ws.src.SourceLoaded);
    ASSERT_FALSE(ws.src.IndexedSource);
    EXPECT_EQ(ws.src.AviCodecText, "MJPGvids");
    auto& mode = ws.ui.source.Avi_processing_mode;   // a change of its item is its click
    ws.ui.source.Addbitmapdialog.FileName = avi.string();
    ws.ui.source.PreviewSlider.SetMax(0);

    mode.SetItemIndex(1);
    EXPECT_TRUE(ws.src.IndexedSource);
    ASSERT_TRUE(ws.src.Video);
    EXPECT_EQ(ws.src.VideoFileName, avi.string());
    EXPECT_EQ(ws.ui.source.PreviewSlider.Max(), 7);
    EXPECT_EQ(ws.ui.settings.Videomode.Caption(), "Extended MODE:On");
    EXPECT_EQ(ws.browse.WindowCaption, "Processing AVI: " + avi.string());
    EXPECT_EQ(fx.host.progressPosition, 5);
    EXPECT_EQ(fx.host.statusText[2], "");
    EXPECT_TRUE(rowsOf(ws.Loaded_Image.Picture) == ffmpegFrame(avi, 0));

    for (const auto& m : fx.host.messages) ADD_FAILURE() << m.request.text;
    ws.Loaded_Image.Picture = Bitmap24();
    mode.SetItemIndex(0);
    EXPECT_FALSE(ws.src.IndexedSource);
    EXPECT_FALSE(ws.browse.AviReopen);
    EXPECT_EQ(ws.ui.settings.Videomode.Caption(), "Extended Mode:Off");
    EXPECT_EQ(ws.browse.WindowCaption, "Processing AVI: " + avi.string());
    EXPECT_EQ(ws.src.AviCodecText, "MJPGvids");
    EXPECT_EQ(ws.Loaded_Image.Picture.width(), 96);

    // An MPEG file cannot be read the Classic way: the reader's message, the mode unchanged.
    const fs::path mpg = ffmpegVideo(fx.dir.path(), "p.mpg", "-c:v mpeg2video -f mpeg", 4);
    ws.ui.source.Addbitmapdialog.FileName = mpg.string();
    mode.SetItemIndex(1);
    ASSERT_TRUE(ws.src.IndexedSource);
    EXPECT_EQ(ws.ui.source.PreviewSlider.Max(), 3);
    const size_t shown = fx.host.messages.size();
    mode.SetItemIndex(0);
    ASSERT_EQ(fx.host.messages.size(), shown + 1);
    EXPECT_EQ(fx.host.messages.back().request.text, "Failed to open AVI file: BADFORMAT ERROR");
    EXPECT_TRUE(ws.src.IndexedSource);
}

// "New" with no file builds nothing to read; a file that cannot be decoded stops the switch
// at "Setup files" and says so.
TEST(VideoMode, NewWithoutAFileOrWithABadOneStopsWhereItGot) {
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    auto& mode = ws.ui.source.Avi_processing_mode;
    ws.ui.source.Addbitmapdialog.FileName.clear();
    const size_t captions = fx.host.captions.size();
    mode.SetItemIndex(1);
    EXPECT_TRUE(ws.src.IndexedSource);
    EXPECT_FALSE(ws.src.Video);
    EXPECT_EQ(fx.host.captions.size(), captions);
    EXPECT_EQ(fx.host.progressPosition, 1);
    EXPECT_TRUE(fx.host.messages.empty());

    test::writeFile(fx.dir / "junk.mpg", {1, 2, 3, 4});
    ws.ui.source.Addbitmapdialog.FileName = (fx.dir / "junk.mpg").string();
    mode.OnClick();
    EXPECT_FALSE(ws.src.Video);
    EXPECT_EQ(fx.host.statusText[2], "Setup files");
    EXPECT_EQ(fx.host.progressPosition, 2);
    ASSERT_EQ(fx.host.messages.size(), 1u);
    EXPECT_EQ(fx.host.messages[0].request.text.rfind("Cannot open the video ", 0), 0u);
    // An index beyond the two items does nothing.
    mode.SetItemIndex(-1);
    EXPECT_EQ(fx.host.messages.size(), 1u);
}

// A video opened frame by number names its own codec, not that of the last Classic read.
TEST(VideoMode, AnIndexedVideoShowsItsOwnCodec) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::OpeningFixture fx;
    Workspace& ws = fx.ws;
    fx.openDialog({ffmpegVideo(fx.dir.path(), "first.avi", "-c:v mjpeg", 3).string()}, fiVideo);
    ASSERT_EQ(ws.src.AviCodecText, "MJPGvids");
    fx.openDialog({ffmpegVideo(fx.dir.path(), "second.mpg", "-c:v mpeg2video -f mpeg", 3).string()}, fiVideo);
    ASSERT_TRUE(ws.src.IndexedSource);
    EXPECT_EQ(ws.src.AviCodecText, "mpeg2video");
}

}  // namespace
}  // namespace orbelune
