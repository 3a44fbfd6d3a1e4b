#pragma once
// A workspace with the opening and browser handlers connected, and small BMP frames
// whose first pixel tells which file they came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"
#include "app/core/Assemble.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/FitsIO.h"
#include "sources/FrameBrowser.h"
#include "sources/OpenSource.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

namespace orbelune::test {

// Grey frames hold v in every channel; colour frames (v, v / 2, 255 - v).
inline Bitmap24 frameImage(int w, int h, uint8_t v, bool colour) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (colour) b.setPixel(x, y, v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v));
            else b.setPixel(x, y, v, v, v);
        }
    return b;
}

inline std::string writeFrame(const TempDir& dir, const std::string& name, uint8_t v, bool colour = false, int w = 8,
                              int h = 6) {
    const auto path = dir / name;
    WriteBmpFile(path, frameImage(w, h, v, colour));
    return path.string();
}

// A 4 x 3 FITS file of 16-bit samples x * 100 + y (BZERO 0); returns the plane written.
inline T2d_Varray writeRampFits(const std::filesystem::path& file) {
    T2d_Varray plane(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) plane(x, y) = static_cast<float>(x * 100 + y);
    FitsWriteOptions plain;
    plain.mode = fmPlain;
    plain.plainStack = true;
    EXPECT_TRUE(WriteFitsFile(file, FitsChannelSource{&plane, nullptr, 1}, FitsRegion{0, 0, 4, 3}, plain).ok);
    return plane;
}

// A 2 x 2 FITS file of BITPIX 64, which the reader does not take.
inline void writeBitpix64Fits(const std::filesystem::path& file) {
    std::string bytes = FitsHeaderBlock(64, 2, 2, 0, "01/01/00", "00:00:00");
    bytes.append(32, '\0');
    writeFile(file, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

struct OpeningFixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;

    OpeningFixture() {
        UseFolder(ws, dir.path());
        AssembleWorkspace(ws);
    }

    void openDialog(const std::vector<std::string>& files, int filterIndex = fiBMP) {
        ws.ui.source.Addbitmapdialog.FilterIndex = filterIndex;
        host.answerFiles(files);
        STARTFILESELECTION(ws);
    }

    // The red byte of the first pixel of the frame shown.
    int shownValue() const { return ws.Loaded_Image.Picture.empty() ? -1 : ws.Loaded_Image.Picture.pixel(0, 0)[2]; }
    const std::vector<std::string>& batchLines() const { return ws.ui.main.BatchMemo.Lines(); }
    form::CheckListBox& checklist() { return ws.ui.source.Selected_FramesChecklist; }
    form::TrackBar& slider() { return ws.ui.source.PreviewSlider; }
};

}  // namespace orbelune::test
