#include "model/Workspace.h"

#include "model/controls/Controls.h"

namespace orbelune {

namespace {
form::Form& populated(form::Form& f) {
    controls::createAll(f);
    return f;
}
}  // namespace

Workspace::Workspace(Host& h)
    : host(h),
      Loaded_Image(populated(form).image("Loaded_Image")),
      Stack_Image(form.image("Stack_Image")),
      Process_Image(form.image("Process_Image")) {
    currentDir = std::filesystem::current_path();
    AppDir = currentDir;
    cacheDir = std::filesystem::temp_directory_path() / "orbelune";
    ResizeFrameTables(reg, 101);
}

}  // namespace orbelune
