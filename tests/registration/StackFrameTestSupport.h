#pragma once
// A Workspace prepared for stacking hand-made frames.
#include <cstring>
#include <random>
#include <vector>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/StackImage.h"

namespace orbelune::test {

struct StackBench {
    ScriptedHost host;
    Workspace ws{host};

    // Frames of w x h; planes of planeW x planeH (the run allocates 10 more than the stack).
    void setup(int w, int h, int planeW, int planeH, int frames = 16) {
        ws.src.FrameWidth = ws.src.ImageWidth = ws.src.SourceWidth = w;
        ws.src.FrameHeight = ws.src.ImageHeight = ws.src.SourceHeight = h;
        for (auto& p : ws.StackPlanes) p.setSize(planeW, planeH);
        for (auto& p : ws.ShiftedPlanes) p.setSize(planeW, planeH);
        ws.StackWeightPlane.setSize(planeW, planeH);
        ws.AuxPlane.setSize(planeW, planeH);
        ws.SigmaPlane.setSize(planeW, planeH);
        ws.reg.APCount = 1;
        ResizeFrameTables(ws.reg, frames);
    }
    // Dark and flat planes that cover only part of the frame (the rows outside them fall back
    // to the pixel loop): dark darkLevel + c and flat gain 1.1 + 0.3 c in channel c.
    void partialCorrectionPlanes(float darkLevel) {
        for (int c = 0; c < 3; ++c) {
            ws.DarkPlanes[static_cast<size_t>(c)].setSize(50, 30);
            ws.DarkPlanes[static_cast<size_t>(c)].fill(darkLevel + c);
            ws.FlatGainPlanes[static_cast<size_t>(c)].setSize(45, 40);
            ws.FlatGainPlanes[static_cast<size_t>(c)].fill(1.1f + 0.3f * c);
        }
    }
    void clearAccumulators() {
        for (auto& p : ws.StackPlanes) p.fill(0);
        ws.StackWeightPlane.fill(0);
        ws.AuxPlane.fill(0);
    }
    // NormaliseStack on the Workspace's planes, counts and pass.
    void normalise(const StackFinishSettings& s, const StackRangeSource& src, int w, int h) {
        NormaliseStack(StackAccumulatorsOf(ws), ws.stack.ChannelFrameCounts, ws.stack.SigmaSecondPass, s, src, w, h);
    }
    void load(const Bitmap24& frame, int dx, int dy, int index) {
        ws.Loaded_Image.Picture = frame;
        ws.stack.FrameShiftX = dx;
        ws.stack.FrameShiftY = dy;
        ws.stack.StackFrameIndex = index;
    }
};

inline Bitmap24 noiseFrame(int w, int h, unsigned seed, int lo = 0, int hi = 255) {
    Bitmap24 b(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b.row(y)[x] = static_cast<uint8_t>(d(rng));
    return b;
}

inline bool samePlane(const T2d_Varray& a, const T2d_Varray& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.data(), b.data(), sizeof(float) * static_cast<size_t>(a.width()) * a.height()) == 0;
}

}  // namespace orbelune::test
