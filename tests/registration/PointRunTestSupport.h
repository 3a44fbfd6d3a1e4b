#pragma once
// Captures and a workspace for the alignment-point run tests.
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/Assemble.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

namespace orbelune::test {

// A value from 0 to 1 per (u, v): a mixed hash.
inline double HashedNoise(int u, int v) {
    uint32_t h = static_cast<uint32_t>(u) * 73856093u ^ static_cast<uint32_t>(v) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h % 1000) / 999.0;
}

// A workspace assembled as the window's with a BMP series open (boxes of 2^(sizeIndex + 5))
// and, with multi, the method "Multi".
struct PointRunFixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;

    explicit PointRunFixture(const std::vector<Bitmap24>& frames, int sizeIndex = 1, bool multi = true) {
        UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
        host.deliversClicks = false;
        ws.ui.align.FFT_Group.SetItemIndex(sizeIndex);
        OpenBmpSeries(ws, host, dir.path(), frames);
        ws.alignRun.PointsFolder = dir.path().string();
        if (multi) ws.ui.align.Indirect_Alignmethod.SetItemIndex(1);
    }
    void click(int x, int y) {
        ws.Loaded_Image.LastMouse = {x, y, mbLeftButton, 0, false};
        ws.Loaded_Image.OnMouseDown();
        ws.Loaded_Image.OnMouseUp();
    }
    void align() { ws.ui.align.AlignButton.Click(); }
    const TAPBlock& block(int frame, int k) const {
        return ws.reg.FrameRecords[static_cast<size_t>(frame)].Blocks[static_cast<size_t>(k)];
    }
    int gridPoints() const { return ws.ui.points.Alignmentpoints_Sgrid.RowCount - 1; }
};

}  // namespace orbelune::test
