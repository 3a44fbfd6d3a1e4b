#pragma once
// A workspace with a BMP series opened through the open dialog, for the stacking run and
// the chain tests.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Assemble.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "sources/BmpReader.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

namespace orbelune::test {

// Keeps every status text, not only the last of each field.
class RecordingHost : public ScriptedHost {
public:
    std::vector<std::pair<int, std::string>> statusHistory;
    void SetStatusText(int field, const std::string& text) override {
        statusHistory.emplace_back(field, text);
        ScriptedHost::SetStatusText(field, text);
    }
    bool statusShown(int field, const std::string& text) const {
        for (const auto& [f, t] : statusHistory)
            if (f == field && t == text) return true;
        return false;
    }
};

struct SeriesFixture {
    RecordingHost host;
    Workspace ws{host};
    TempDir dir;
    std::vector<std::string> files;

    SeriesFixture() {
        UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
    }

    // Frame k of the series is frames[k], in name order.
    void open(const std::vector<Bitmap24>& frames) { files = OpenBmpSeries(ws, host, dir.path(), frames); }

    // Opens a SER file through the dialog, clicks the feature at (x, y) and aligns every
    // frame with a box of 32.
    void openAndAlignSer(const std::filesystem::path& file, int x, int y) {
        ws.ui.source.Addbitmapdialog.FilterIndex = fiSER;
        host.answerFile(file.string());
        STARTFILESELECTION(ws);
        EXPECT_TRUE(ws.src.SourceLoaded);
        ws.ui.align.FFT_Group.SetItemIndex(0);
        ws.Loaded_Image.LastMouse = {x, y, mbLeftButton};
        ws.Loaded_Image.OnMouseDown();
        ws.ui.align.AlignButton.Click();
        EXPECT_EQ(ws.ProgStatus, 2);
    }
};

// The 178-byte header of an 8-bit SER file.
inline std::vector<uint8_t> SerHeader8(int32_t colorId, int32_t width, int32_t height, int32_t frames) {
    std::vector<uint8_t> header(178, 0);
    std::memcpy(header.data(), "LUCAM-RECORDER", 14);
    const auto put = [&](int at, int32_t v) { std::memcpy(header.data() + at, &v, 4); };
    put(18, colorId);
    put(26, width);
    put(30, height);
    put(34, 8);
    put(38, frames);
    return header;
}

// Colour noise on a mid-grey base, the same texture moved by (dx, dy): the pixel at
// (x, y) shows the base at (x - dx, y - dy).
inline Bitmap24 shiftedNoise(int w, int h, int dx, int dy, unsigned seed = 7) {
    const int pad = 32;
    const int bw = w + 2 * pad, bh = h + 2 * pad;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(20, 235);
    std::vector<uint8_t> base(static_cast<size_t>(bw) * bh * 3);
    for (auto& v : base) v = static_cast<uint8_t>(d(rng));
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &base[(static_cast<size_t>(y - dy + pad) * bw + (x - dx + pad)) * 3];
            b.setPixel(x, y, p[0], p[1], p[2]);
        }
    return b;
}

}  // namespace orbelune::test
