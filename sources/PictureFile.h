#pragma once
// A picture chosen in the "Bitmaps (*.bmp)|*.bmp|PNG|*.png|JPG|*.jpg" open dialog.
#include <filesystem>
#include <optional>

#include "model/Bitmap24.h"

namespace orbelune {

// Decodes the file as the dialog's filter entry says: 1 BMP, 2 PNG (16-bit files give their
// high bytes), 3 JPEG; another entry reads nothing. Throws SourceError with a message for the
// user when the file cannot be read.
std::optional<Bitmap24> ReadPictureFile(const std::filesystem::path& file, int filterIndex);

}  // namespace orbelune
