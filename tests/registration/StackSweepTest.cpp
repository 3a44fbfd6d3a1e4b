// Undrizzled single-box rows are stacked in one sweep, the sigma passes and the grey plane
// included; recording slices sends the same frames through the pixel loop, which must give
// the same planes bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "registration/StackFrame.h"
#include "StackFrameTestSupport.h"

namespace orbelune {
namespace {

enum class Source { Luminance, Colour, GreyPlane };
enum class Pass { Plain, Statistics, Rejection };

std::vector<T2d_Varray> stackFour(Source source, Pass pass, bool correct, bool pixelLoop) {
    test::StackBench b;
    b.setup(50, 40, 60, 50);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> level(0.0f, 255.0f);
    if (pass == Pass::Rejection) {
        // Limits around the values, some of them equal (widened by one on each side).
        auto& lo = b.ws.ShiftedPlanes[0];
        auto& hi = b.ws.ShiftedPlanes[1];
        for (int y = 0; y < lo.height(); ++y)
            for (int x = 0; x < lo.width(); ++x) {
                const float a = level(rng), c = (x + y) % 5 == 0 ? a : level(rng);
                lo(x, y) = std::min(a, c);
                hi(x, y) = std::max(a, c);
            }
    }
    if (pixelLoop) {
        b.ws.stack.StackSliceMode = true;
        b.ws.stack.StackSliceRecords.resize(2);
        b.ws.stack.AlignCentreX = 20;
        b.ws.stack.AlignCentreY = 20;
    }
    b.partialCorrectionPlanes(17.0f);
    StackFrameSettings s;
    s.Colourstack = source == Source::Colour;
    s.UseDarkframe = s.UseFlatfield = correct;
    s.DarkframeAdjust = 1.5f;
    s.StackSliderMax = 5;
    s.Statistical = pass != Pass::Plain;
    s.Threads = 3;
    b.ws.stack.SigmaSecondPass = pass == Pass::Rejection;
    StackFrameSource src;
    src.SourceIsSER = source == Source::GreyPlane;
    for (int f = 0; f < 4; ++f) {
        b.load(test::noiseFrame(50, 40, 700 + f), 2 - f, f - 1, f);
        // A grey plane a row short of the frame: its last row falls back too.
        T2d_Varray& plane = b.ws.MonoFramePlane;
        plane.setSize(50, 39);
        for (int y = 0; y < plane.height(); ++y)
            for (int x = 0; x < plane.width(); ++x) plane(x, y) = level(rng);
        StackLoadedFrame(b.ws, s, src);
    }
    std::vector<T2d_Varray> planes(b.ws.StackPlanes.begin(), b.ws.StackPlanes.begin() + 3);
    planes.push_back(b.ws.StackWeightPlane);
    planes.insert(planes.end(), b.ws.ShiftedPlanes.begin(), b.ws.ShiftedPlanes.end());
    return planes;
}

TEST(StackSweep, SweepMatchesThePixelLoopInEveryPassAndSource) {
    for (const Source source : {Source::Luminance, Source::Colour, Source::GreyPlane})
        for (const Pass pass : {Pass::Plain, Pass::Statistics, Pass::Rejection})
            for (const bool correct : {false, true}) {
                SCOPED_TRACE("source " + std::to_string(static_cast<int>(source)) + " pass " +
                             std::to_string(static_cast<int>(pass)) + (correct ? " dark and flat" : ""));
                const std::vector<T2d_Varray> sweep = stackFour(source, pass, correct, false);
                const std::vector<T2d_Varray> loop = stackFour(source, pass, correct, true);
                ASSERT_EQ(sweep.size(), loop.size());
                for (size_t i = 0; i < sweep.size(); ++i) EXPECT_TRUE(test::samePlane(sweep[i], loop[i])) << "plane " << i;
                // The pass did something: weights were added, and the rejection pass left some out.
                float total = 0;
                for (int y = 0; y < sweep[3].height(); ++y)
                    for (int x = 0; x < sweep[3].width(); ++x) total += sweep[3](x, y);
                EXPECT_GT(total, 0.0f);
                if (pass == Pass::Rejection) {
                    EXPECT_LT(total, 4.0f * 45 * 36);
                }
            }
}

}  // namespace
}  // namespace orbelune
