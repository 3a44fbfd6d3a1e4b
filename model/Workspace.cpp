/*
 * Works out the cache path from the environment and builds the start state of a Workspace. No
 * folder is created here; the cache path is only computed.
 */
#include "model/Workspace.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace orbelune {

std::filesystem::path DefaultCacheDir() {
    namespace fs = std::filesystem;
    // Null, empty and relative values all fall through to the next choice.
    const auto usable = [](const char* v) { return v && *v && fs::path(v).is_absolute(); };
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); usable(xdg)) return fs::path(xdg) / "orbelune";
    if (const char* home = std::getenv("HOME"); usable(home)) return fs::path(home) / ".cache" / "orbelune";
    // Per user, so two users never share the scratch files.
    return fs::temp_directory_path() / ("orbelune-" + std::to_string(getuid()));
}

// Members initialise in declaration order: form before ui, which fills it, and ui before the image
// references taken from it.
Workspace::Workspace(Host& h)
    : host(h),
      ui(form),
      Loaded_Image(ui.source.Loaded_Image),
      Stack_Image(ui.stack.Stack_Image),
      Process_Image(ui.wavelet.Process_Image) {
    currentDir = std::filesystem::current_path();
    AppDir = currentDir;
    cacheDir = DefaultCacheDir();
    ResizeFrameTables(reg, 101);
}

}  // namespace orbelune
