// The stacking run on a SER capture: frames read ahead on worker threads and stacked several
// at a time give the stack that loading them one by one gives, for any thread count, and
// the run pumps messages far less often than once a frame yet still takes a cancel.
#include <gtest/gtest.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "registration/AlignRun.h"
#include "registration/Stacking.h"
#include "registration/StackReadAhead.h"
#include "registration/StackingRuns.h"
#include "sources/OpenSource.h"
#include "StackingTestFixture.h"

namespace orbelune {
namespace {

constexpr int W = 96, H = 72;

// A SER file of 8-bit frames (mono, or RGB with colour): a textured disc moved by a few
// pixels from frame to frame, with noise of its own in each, and a hot pixel now and then
// for the sigma pass to reject.
void writeCapture(const std::filesystem::path& file, int frames, bool colour) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> texture(0.0, 1.0);
    std::vector<double> disc(static_cast<size_t>(2 * W) * 2 * H);
    for (auto& v : disc) v = texture(rng);
    std::normal_distribution<double> noise(0.0, 6.0);
    const int spp = colour ? 3 : 1;
    const std::vector<uint8_t> header = test::SerHeader8(colour ? 100 : 0, W, H, frames);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H * spp);
    for (int k = 0; k < frames; ++k) {
        const int dx = k % 7 - 3, dy = (k * 3) % 5 - 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < spp; ++c) {
                    const int bx = x - dx + W / 2, by = y - dy + H / 2;
                    double g = std::hypot(x - dx - 48.0, y - dy - 36.0) < 26
                                   ? 80 + 140 * disc[static_cast<size_t>(by) * 2 * W + bx] - 20 * c
                                   : 14;
                    g += noise(rng);
                    if ((x * 31 + y * 17 + k * 13) % 997 == 0) g = 255;
                    frame[(static_cast<size_t>(y) * W + x) * spp + c] =
                        static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
                }
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

struct CaptureFixture : test::SeriesFixture {
    std::filesystem::path file = dir / "capture.ser";

    // Opens the capture, aligns it on the disc with a box of 32 and puts the stack slider on
    // every frame.
    explicit CaptureFixture(int frames = 40, bool colour = false) {
        writeCapture(file, frames, colour);
        openAndAlignSer(file, 48, 36);
        auto& slider = ws.ui.stack.StackSlider;
        slider.SetPosition(slider.Max());
        host.messages.clear();
    }
};

// Everything a run leaves that the stack is made of: the 48-bit image, the sums, the weights
// and the statistics planes.
struct StackResult {
    std::vector<uint16_t> image;
    std::vector<float> planes;
    std::vector<bool> excluded;
    std::array<int, 5> state{};   // the frame, its shift and slice position, the working width
    bool operator==(const StackResult&) const = default;
};

StackResult resultOf(const Workspace& ws) {
    StackResult r;
    const TTIFFBitMap& s = ws.StackImage48;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            for (int c = 0; c < 3; ++c) r.image.push_back(s.Word(x, y, c));
    auto add = [&](const T2d_Varray& p) { r.planes.insert(r.planes.end(), p.data(), p.data() + p.width() * p.height()); };
    for (size_t c = 0; c < 3; ++c) add(ws.StackPlanes[c]);
    add(ws.StackWeightPlane);
    for (const auto& p : ws.ShiftedPlanes) add(p);
    for (const auto& rec : ws.reg.FrameRecords) r.excluded.push_back(rec.Excluded);
    r.state = {ws.stack.StackFrameIndex, ws.stack.FrameShiftX, ws.stack.FrameShiftY, ws.stack.StackSliceIndex,
               ws.src.ImageWidth};
    return r;
}

struct Setting {
    bool colour, sigma, readAhead;
    int threads;
};

StackResult stackWith(const Setting& s, int frames = 40) {
#ifdef _OPENMP
    const int saved = omp_get_max_threads();
    omp_set_num_threads(s.threads);
#endif
    CaptureFixture fx(frames, s.colour);
    fx.ws.stack.ReadAhead = s.readAhead;
    fx.ws.ui.stack.ActiveSigmastack.SetChecked(s.sigma);
    const StackingOutcome out = Start_Stacking(fx.ws);
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
    EXPECT_EQ(out.End, StackingEnd::Finished);
    EXPECT_EQ(out.Listed, frames);
    EXPECT_TRUE(fx.host.messages.empty());
    return resultOf(fx.ws);
}

TEST(StackReadAhead, SameStackForAnyThreadCountAndAsFramesLoadedOneByOne) {
    for (const bool colour : {false, true})
        for (const bool sigma : {false, true}) {
            SCOPED_TRACE(std::string(colour ? "RGB" : "mono") + (sigma ? ", sigma" : ", plain"));
            const StackResult one = stackWith({colour, sigma, true, 1});
            EXPECT_FALSE(one.image.empty());
            EXPECT_TRUE(one == stackWith({colour, sigma, true, 8})) << "1 against 8 threads";
            EXPECT_TRUE(one == stackWith({colour, sigma, false, 8})) << "read ahead against loaded one by one";
        }
}

// The second sigma pass reads on the first one's workers and into the buffers of the frames
// it read last: with fewer frames than the ring holds, about as many, and many more.
TEST(StackReadAhead, SecondSigmaPassInTheFirstOnesBuffersGivesTheSameStack) {
    for (const bool colour : {false, true})
        for (const int frames : {3, 14, 40}) {
            SCOPED_TRACE(std::string(colour ? "RGB, " : "mono, ") + std::to_string(frames) + " frames");
            const StackResult one = stackWith({colour, true, false, 1}, frames);
            EXPECT_TRUE(one == stackWith({colour, true, true, 1}, frames)) << "read ahead, 1 thread";
            EXPECT_TRUE(one == stackWith({colour, true, true, 8}, frames)) << "read ahead, 8 threads";
        }
}

// A kept frame's buffers go to a frame without buffers, so it is decoded into them, not into
// fresh memory; a frame with buffers of its own keeps them.
TEST(StackReadAhead, KeptBuffersGoToFramesWithoutBuffers) {
    StackReadAhead kept;
    DecodedFrame done;
    done.Picture.setSize(8, 4);
    done.Mono.setSize(8, 4);
    done.InfoText = "not kept";
    const uint8_t* picture = done.Picture.data();
    const float* mono = done.Mono.data();
    kept.Keep(done);
    EXPECT_TRUE(done.Picture.empty());
    EXPECT_EQ(done.Mono.width(), 0);
    EXPECT_EQ(kept.KeptFrames(), 1u);

    std::vector<bool> hadBuffers;
    const FramePrefetch::Decoder decode = kept.Reusing([&](int index, DecodedFrame& out) {
        hadBuffers.push_back(!out.Picture.empty());
        EXPECT_TRUE(out.InfoText.empty());
        if (out.Picture.empty()) out.Picture.setSize(8, 4);
        out.BitDepth = index;
    });
    DecodedFrame own;
    own.Picture.setSize(8, 4);
    const uint8_t* ownPicture = own.Picture.data();
    decode(1, own);
    EXPECT_EQ(own.Picture.data(), ownPicture);
    EXPECT_EQ(kept.KeptFrames(), 1u);
    DecodedFrame fresh;
    decode(2, fresh);
    EXPECT_EQ(fresh.Picture.data(), picture);
    EXPECT_EQ(fresh.Mono.data(), mono);
    EXPECT_EQ(fresh.BitDepth, 2);
    EXPECT_EQ(kept.KeptFrames(), 0u);
    DecodedFrame another;
    decode(3, another);
    EXPECT_EQ(hadBuffers, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(another.Picture.empty());
}

// Frames beyond the end of a file cut short after the opening are left out and reported once,
// by the read-ahead as by the loading one by one, and the source state is the loading's; the
// sigma-clipped stack reports them once too, in its first pass.
TEST(StackReadAhead, FramesCutOffAreLeftOutAndReportedOnce) {
    for (const bool sigma : {false, true}) {
        SCOPED_TRACE(sigma ? "sigma" : "plain");
        std::vector<StackResult> results;
        for (const bool readAhead : {true, false}) {
            SCOPED_TRACE(readAhead ? "read ahead" : "loaded one by one");
            CaptureFixture fx;
            fx.ws.stack.ReadAhead = readAhead;
            fx.ws.ui.stack.ActiveSigmastack.SetChecked(sigma);
            fx.ws.src.FrameChannel = 2;   // a SER frame, loaded or read ahead, is channel 1
            std::filesystem::resize_file(fx.file, std::filesystem::file_size(fx.file) - 5 * W * H);
            const StackingOutcome out = Start_Stacking(fx.ws);
            EXPECT_EQ(out.End, StackingEnd::Finished);
            ASSERT_EQ(fx.host.messages.size(), 1u);
            EXPECT_NE(fx.host.messages[0].request.text.find("5 frame(s) could not be read and were left out: 35, 36, 37, 38, 39"),
                      std::string::npos)
                << fx.host.messages[0].request.text;
            int excluded = 0;
            for (const auto& rec : fx.ws.reg.FrameRecords) excluded += rec.Excluded ? 1 : 0;
            EXPECT_EQ(excluded, 5);
            EXPECT_EQ(fx.ws.src.FrameChannel, 1);
            results.push_back(resultOf(fx.ws));
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

// A long run pumps messages a few times, not once a frame, and shows the loaded frame at the
// pacer's rate; a cancel taken at a pump ends it with part of the frames in.
TEST(StackReadAhead, MessagesArePacedAndACancelStillEndsTheRun) {
    CaptureFixture fx(200);
    // A stopped clock: the pacer is due once, so every other pump is the run's own.
    fx.host.clock = test::RecordingHost::Clock::now();
    int shown = 0;
    fx.ws.Loaded_Image.Changed.connect([&] { ++shown; });
    const int pumpsBefore = fx.host.processMessagesCalls;
    ASSERT_EQ(StackingRun(fx.ws).End, StackingEnd::Finished);
    const int pumps = fx.host.processMessagesCalls - pumpsBefore;
    EXPECT_GE(pumps, 2);
    EXPECT_LE(pumps, 20);
    EXPECT_LE(shown, 3);
    EXPECT_FLOAT_EQ(fx.ws.StackWeightPlane(48, 36), 200.0f);

    fx.host.onProcessMessages = [&] {
        if (fx.ws.StackingFrames && fx.ws.StackWeightPlane(48, 36) > 0) fx.ws.CancelRequested = true;
    };
    EXPECT_EQ(StackingRun(fx.ws).End, StackingEnd::Cancelled);
    const float w = fx.ws.StackWeightPlane(48, 36);
    EXPECT_GT(w, 0.0f);
    EXPECT_LT(w, 40.0f);
    EXPECT_FALSE(fx.ws.StackingFrames);
}

}  // namespace
}  // namespace orbelune
