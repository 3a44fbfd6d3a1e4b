#pragma once
// Shared by the benchmarks that run the window's steps on a capture: a temporary folder,
// and the opening of a capture with the feature clicked at its centre.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "sources/OpenSource.h"

namespace orbelune::bench {

// A folder of its own under the temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("orbelune-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Opens the capture as a batch run does, with the box item set, and clicks the feature at
// the frame's centre; false when either was refused.
inline bool OpenAndClickCentre(Workspace& ws, const std::filesystem::path& source, int boxItem) {
    ws.ui.align.FFT_Group.SetItemIndex(boxItem);
    ws.BatchArgument = std::filesystem::absolute(source).string();
    {
        const ScopedFlag batch(ws.BatchModeFlag);
        STARTFILESELECTION(ws);
    }
    if (!ws.src.SourceLoaded) return false;
    ws.Loaded_Image.LastMouse = {ws.src.ImageWidth / 2, ws.src.ImageHeight / 2, mbLeftButton};
    ws.Loaded_Image.OnMouseDown();
    return ws.regState.FeatureSelected;
}

}  // namespace orbelune::bench
