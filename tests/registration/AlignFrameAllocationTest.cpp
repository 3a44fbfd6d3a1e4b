// Aligning a frame reuses its buffers: after the first frame no working buffer is
// allocated again. Counts the allocations of this test program while a frame is aligned.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignFrame.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "registration/AlignFrameTestSupport.h"

// The sanitizers bring their own allocator: there the count is not taken.
#if defined(__SANITIZE_ADDRESS__)
#define ORBELUNE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBELUNE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ORBELUNE_COUNT_ALLOCATIONS
#define ORBELUNE_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<size_t> largest{0};
}  // namespace

#if ORBELUNE_COUNT_ALLOCATIONS
void* operator new(size_t size) {
    if (counting) {
        ++allocations;
        if (size > largest) largest = size;
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

using namespace orbelune;

TEST(AlignFrameAllocation, A256BoxAllocatesNoBufferPerFrame) {
    if (!ORBELUNE_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    ScriptedHost host;
    Workspace ws(host);
    const int n = 256;
    const Bitmap24 ref = test::periodicTexture(400, 400, n, 0, 0);
    ws.src.FrameWidth = ws.src.ImageWidth = 400;
    ws.src.FrameHeight = ws.src.ImageHeight = 400;
    SetFFTSize(ws, n);
    BuildFFTFilterMask(ws.regState.fft, 40);
    ResizeFrameTables(ws.reg, 4);
    ws.regState.AlignCentreX = ws.regState.AlignCentreY = 200;
    ws.regState.AlignBoxLeft = ws.regState.AlignBoxTop = 200 - n / 2;
    ws.Loaded_Image.Picture = ref;
    CalculateReferenceFFT(ws);

    for (const int quality : {5, 0, 7}) {   // Gradient2, Classic, Deviation
        ws.ui.align.QualityMethodCombo.SetItemIndex(quality);
        ws.FormInitializing = true;   // keeps the reference as it is
        ChangeQualityMethod(ws);
        ws.FormInitializing = false;
        ws.Loaded_Image.Picture = test::periodicTexture(400, 400, n, 3, -2);
        ws.regState.CurrentFrame = 0;
        AlignFrame(ws);   // the first frame may size the buffers
        ws.regState.CurrentFrame = 1;
        allocations = 0;
        largest = 0;
        counting = true;
        AlignFrame(ws);
        counting = false;
        EXPECT_EQ(ws.reg.FrameRecords[1].Blocks[0].ShiftX, 3) << quality;
        // Texts of the chart title may be built; no buffer of the box is.
        EXPECT_LT(largest.load(), 4096u) << quality;
        EXPECT_LT(allocations.load(), 16) << quality;
    }
}
