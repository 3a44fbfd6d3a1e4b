#pragma once
// Opening a synthetic BMP series the way a user picks it in the open dialog.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/OpenSource.h"

namespace orbelune::test {

// A picture of one grey level.
inline Bitmap24 GreyBitmap(int w, int h, uint8_t v) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, v, v, v);
    return b;
}

// The workspace's current folder, cache folder and recent-files list, all inside dir.
inline void UseFolder(Workspace& ws, const std::filesystem::path& dir) {
    ws.currentDir = dir;
    ws.cacheDir = dir / "cache";
    std::filesystem::create_directories(ws.cacheDir);
    ws.browse.MRUIniFile = dir / "MRU.ini";
}

// Writes frames[k] as <prefix>NNN.bmp in dir and opens them through the open dialog. The
// dialog hands the first file picked last, so frame k of the source is frames[k].
// Returns the paths in frame order.
inline std::vector<std::string> OpenBmpSeries(Workspace& ws, ScriptedHost& host, const std::filesystem::path& dir,
                                              const std::vector<Bitmap24>& frames, const char* prefix = "frame") {
    std::vector<std::string> files;
    for (size_t k = 0; k < frames.size(); ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%03zu.bmp", prefix, k);
        files.push_back((dir / name).string());
        WriteBmpFile(files.back(), frames[k]);
    }
    std::vector<std::string> selection{files.back()};
    selection.insert(selection.end(), files.begin(), files.end() - 1);
    ws.ui.source.Addbitmapdialog.FilterIndex = fiBMP;
    host.answerFiles(selection);
    STARTFILESELECTION(ws);
    return files;
}

}  // namespace orbelune::test
