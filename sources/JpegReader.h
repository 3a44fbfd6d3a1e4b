#pragma once
// JPEG frames, decoded by libjpeg with the fast integer transform.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;

// Reads one JPEG file into the frame's Picture; throws SourceError with a message for
// the user when the file cannot be read.
DecodedFrame ReadJpegFrame(const std::string& fileName);

// Reads one JPEG frame into Loaded_Image and sets JpegWidth/JpegHeight; throws
// SourceError with a message for the user when the file cannot be read. A failed
// load leaves the previous frame in place.
void LoadJpegFrame(Workspace& ws, const std::string& fileName);

// Decodes a JPEG held in memory into out (grey files give equal B, G, R). A truncated
// or damaged file, one of more than maxPixels pixels or of a size Bitmap24 refuses
// throws SourceError; out is changed only on success.
void DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out, int64_t maxPixels = INT64_MAX);

}  // namespace orbelune
