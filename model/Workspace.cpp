#include "model/Workspace.h"

namespace orbelune {

Workspace::Workspace(Host& h)
    : host(h),
      ui(form),
      Loaded_Image(ui.source.Loaded_Image),
      Stack_Image(ui.stack.Stack_Image),
      Process_Image(ui.wavelet.Process_Image) {
    currentDir = std::filesystem::current_path();
    AppDir = currentDir;
    cacheDir = std::filesystem::temp_directory_path() / "orbelune";
    ResizeFrameTables(reg, 101);
}

}  // namespace orbelune
