#pragma once
// JPEG frames, decoded by libjpeg with the fast integer transform.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"
#include "sources/DecodedFrame.h"

namespace orbelune {

struct Workspace;

// Reads one JPEG file into the frame's Picture, cut to the working size (FileSize is the
// file's); throws SourceError with a message for the user when the file cannot be read.
DecodedFrame ReadJpegFrame(const std::string& fileName);

// Reads one JPEG frame into Loaded_Image and sets JpegWidth/JpegHeight (the file's size);
// throws SourceError with a message for the user when the file cannot be read. A failed
// load leaves the previous frame in place.
void LoadJpegFrame(Workspace& ws, const std::string& fileName);
// A frame ReadJpegFrame decoded into the workspace, unannounced, as LoadJpegFrame leaves it.
void InstallJpegFrame(Workspace& ws, DecodedFrame& frame);

// Decodes a JPEG held in memory row by row into out, keeping its top-left part of at most
// MaxImageDimension a side (grey files give equal B, G, R; CMYK is made RGB); returns the
// file's size. A truncated or damaged file, one whose data cannot hold the size its header
// gives or of an absurd size throws SourceError; out is changed only on success.
FrameSize DecodeJpeg(const uint8_t* data, size_t size, Bitmap24& out);

}  // namespace orbelune
