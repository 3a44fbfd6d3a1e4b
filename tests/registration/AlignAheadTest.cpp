// Reading frames ahead and grading them on worker threads changes no result: a run gives the
// records, the ranking, the messages and the plots of a run that takes one frame at a time,
// for one thread and for eight, whatever the quality measure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/core/Assemble.h"
#include "model/FrameRecords.h"
#include "model/Workspace.h"
#include "registration/AlignFrameTestSupport.h"
#include "registration/AlignRun.h"
#include "registration/Quality.h"
#include "sources/OpenSource.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// 24 frames of a feature that moves, blurs and brightens from frame to frame; frame 9 is cut
// short (unreadable), frame 15 is of another size and frame 19 holds nothing to lock onto.
std::vector<Bitmap24> capture() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> shift(-6, 6);
    std::uniform_real_distribution<double> amplitude(60, 220);
    std::vector<Bitmap24> frames;
    for (int k = 0; k < 24; ++k) {
        const int dx = shift(rng), dy = shift(rng);
        frames.push_back(test::featureFrame(128, 128, 64 + dx, 64 + dy, amplitude(rng)));
    }
    frames[15] = test::featureFrame(96, 128, 48, 64, 100);
    frames[19] = Bitmap24(128, 128);
    return frames;
}

struct Outcome {
    std::vector<TFrameRecord> records;
    std::vector<TRankingEntry> ranking;
    std::vector<std::string> messages;
    std::vector<std::pair<double, double>> spectrumPlot;
    std::string chartCaption;
    int currentFrame = 0;
    Bitmap24 loaded, untouched;   // the last frame as the run leaves it
};

// The capture as a BMP series, frame 9 cut short after the series is open.
void openCapture(Workspace& ws, ScriptedHost& host, const std::filesystem::path& dir) {
    const std::vector<std::string> files = test::OpenBmpSeries(ws, host, dir, capture());
    std::filesystem::resize_file(files[9], 200);
}

using OpenSource = std::function<void(Workspace&, ScriptedHost&, const std::filesystem::path&)>;

Outcome align(int qualityItem, bool ahead, int threads, void (*prefilters)(Workspace&) = nullptr,
              const OpenSource& open = openCapture) {
    ScriptedHost host;
    Workspace ws(host);
    test::TempDir dir;
    test::UseFolder(ws, dir.path());
    AssembleWorkspace(ws);
    host.onProcessMessages = [&ws] {
        if (ws.work.AwaitingFeatureClick) ws.CancelRequested = true;
    };
    ws.ui.align.FFT_Group.SetItemIndex(1);
    open(ws, host, dir.path());
    ws.ui.align.QualityMethodCombo.SetItemIndex(qualityItem);
    ChangeQualityMethod(ws);
    ws.alignRun.ReadAheadAllowed = ahead;
    if (prefilters) prefilters(ws);
    {
        const test::ScopedOmpThreads team(threads);
        ws.Loaded_Image.LastMouse = {64, 64, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
        ws.ui.align.AlignButton.Click();
    }
    EXPECT_EQ(ws.ProgStatus, 2);
    Outcome o;
    o.records = ws.reg.FrameRecords;
    o.ranking = ws.reg.Ranking;
    // The messages with the run's own folder taken out.
    for (const auto& m : host.messages) {
        std::string text = m.request.caption + "|" + m.request.text;
        for (size_t at; (at = text.find(dir.path().string())) != std::string::npos;)
            text.replace(at, dir.path().string().size(), "<folder>");
        o.messages.push_back(text);
    }
    for (const auto& p : ws.ui.align.AlignPage_chart.SeriesNamed("Power_spectrumseries").points)
        o.spectrumPlot.emplace_back(p.first, p.second);
    o.chartCaption = ws.ui.align.AlignPage_chart.Caption();
    o.currentFrame = ws.regState.CurrentFrame;
    o.loaded = ws.Loaded_Image.Picture;
    o.untouched = ws.UntouchedLoaded;
    return o;
}

bool sameBlock(const TAPBlock& a, const TAPBlock& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSame(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.records.size(), b.records.size());
    for (size_t i = 0; i < a.records.size(); ++i) {
        const TFrameRecord &x = a.records[i], &y = b.records[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(x.Blocks.size(), y.Blocks.size());
        for (size_t k = 0; k < x.Blocks.size(); ++k) EXPECT_TRUE(sameBlock(x.Blocks[k], y.Blocks[k])) << "block " << k;
        EXPECT_TRUE(sameBlock(x.FieldBlock, y.FieldBlock));
        EXPECT_EQ(std::memcmp(&x.AlignDifference, &y.AlignDifference, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&x.FramePeak, &y.FramePeak, sizeof(float)), 0);
        EXPECT_EQ(x.Excluded, y.Excluded);
        EXPECT_EQ(x.Dropped, y.Dropped);
    }
    ASSERT_EQ(a.ranking.size(), b.ranking.size());
    for (size_t p = 0; p < a.ranking.size(); ++p) {
        EXPECT_EQ(a.ranking[p].Frame, b.ranking[p].Frame) << p;
        EXPECT_EQ(std::memcmp(&a.ranking[p].Quality, &b.ranking[p].Quality, sizeof(float)), 0) << p;
    }
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.spectrumPlot, b.spectrumPlot);
    EXPECT_EQ(a.chartCaption, b.chartCaption);
    EXPECT_EQ(a.currentFrame, b.currentFrame);
    EXPECT_TRUE(a.loaded == b.loaded);
    EXPECT_TRUE(a.untouched == b.untouched);
}

}  // namespace

TEST(AlignAhead, GivesWhatOneFrameAtATimeGivesOnOneAndEightThreads) {
    // Classic, Compress, Gradient, Gradient2 and STD.
    for (const int item : {0, 2, 4, 5, 7}) {
        SCOPED_TRACE("quality item " + std::to_string(item));
        const Outcome plain = align(item, false, 8);
        // The run met the unreadable frame, the wrong size and the lost lock (whose wait for a
        // click the host ends).
        ASSERT_EQ(plain.messages.size(), 3u);
        EXPECT_NE(plain.messages[2].find("Cannot lock"), std::string::npos);
        EXPECT_TRUE(plain.records[9].Dropped);
        EXPECT_TRUE(plain.records[15].Dropped);
        EXPECT_GT(plain.records[23].Blocks[0].Quality, 0.0f);
        expectSame(plain, align(item, true, 1));
        expectSame(plain, align(item, true, 8));
    }
}

// The pre-filters run on the workers with the decoding: the same records, and the last frame
// left filtered beside its untouched copy, as one frame at a time leaves it.
TEST(AlignAhead, PrefilteredFramesGiveWhatOneFrameAtATimeGives) {
    const auto filters = [](Workspace& ws) {
        ws.ui.filter.PreBlur.SetChecked(true);
        ws.ui.filter.BlurSpin.SetValue(2);
        ws.ui.filter.PreStretch.SetChecked(true);
        ws.ui.filter.StretchLo.SetValue(20);
        ws.ui.filter.Pregamma.SetChecked(true);
        ws.ui.filter.Previewgamma.SetValue(1.5);
    };
    for (const int item : {0, 5}) {
        SCOPED_TRACE("quality item " + std::to_string(item));
        const Outcome plain = align(item, false, 8, filters);
        EXPECT_FALSE(plain.untouched.empty());
        EXPECT_FALSE(plain.loaded == plain.untouched);
        const Outcome unfiltered = align(item, false, 8);
        EXPECT_NE(std::memcmp(&plain.records[3].Blocks[0].Quality, &unfiltered.records[3].Blocks[0].Quality, sizeof(float)), 0);
        expectSame(plain, align(item, true, 1, filters));
        expectSame(plain, align(item, true, 8, filters));
    }
}

// A video read frame by number (a stream of key frames only, and one of long groups of
// pictures) decodes ahead on the workers: the run gives what one frame at a time gives.
TEST(AlignAhead, AVideoReadByNumberGivesWhatOneFrameAtATimeGives) {
    ORBELUNE_REQUIRE_TOOL("ffmpeg");
    test::TempDir made;
    for (const std::string options : {"-c:v mjpeg -q:v 3 key.avi", "-c:v mpeg2video -g 9 -bf 2 -f mpeg gop.mpg"}) {
        SCOPED_TRACE(options);
        const std::string name = options.substr(options.rfind(' ') + 1);
        const auto r = test::runCommand("cd " + test::shellQuote(made.path().string()) +
                                            " && ffmpeg -v error -y -f lavfi -i testsrc=size=128x128:rate=25 -frames:v 20 " +
                                            options,
                                        true);
        ASSERT_EQ(r.status, 0) << r.output;
        const OpenSource open = [&](Workspace& ws, ScriptedHost& host, const std::filesystem::path&) {
            // Above the size of "Use  Extended mode for" whatever its setting: frame by number.
            ws.ui.source.AviSizeMode.SetItemIndex(3);
            ws.ui.source.Addbitmapdialog.FilterIndex = fiVideo;
            host.answerFiles({(made.path() / name).string()});
            STARTFILESELECTION(ws);
            ASSERT_TRUE(ws.src.IndexedSource);
        };
        const Outcome plain = align(0, false, 8, nullptr, open);
        EXPECT_GT(plain.records[19].Blocks[0].Quality, 0.0f);
        expectSame(plain, align(0, true, 1, nullptr, open));
        expectSame(plain, align(0, true, 8, nullptr, open));
    }
}
