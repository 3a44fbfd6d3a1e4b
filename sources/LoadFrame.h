#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "sources/DecodedFrame.h"
#include "sources/FramePrefetch.h"

namespace orbelune {

struct Workspace;

// The first frame of a file of source kind skBMP, skJPG, skPNG, skFITS, skTIFF or skSER,
// decoded by the reader the frame loader uses, without a workspace (a PNG, JPEG or BMP
// frame is cut to the working size, FileSize keeps the file's). stretch: a 16-bit grey
// TIFF is stretched to its largest sample. Throws SourceError (std::length_error for
// a size no buffer can hold) when the file cannot be read.
DecodedFrame DecodeFrameFile(const std::filesystem::path& file, uint8_t sourceKind, bool stretch = false,
                             const FrameNotice& notice = {});

// A source file's name as the readers take it: "\" separators accepted, a relative name
// in the current folder.
std::filesystem::path SourcePath(const Workspace& ws, const std::string& name);

// The readers' notices for the user, shown in the message box (OK).
FrameNotice MessageBoxNotice(Workspace& ws);

// Loads frame index of the current source into Loaded_Image (and, through the readers,
// LoadedFrame48 or MonoFramePlane): fetch, channel, colour reconstruction, 24 bits,
// pre-filters, size. A frame that cannot be read throws SourceError.
void LoadFrame(Workspace& ws, int index, uint16_t maxWord = 0);

// LoadFrame for callers that report and go on: a failure is shown in the message box
// ("Error", the reader's text) unless the reader has shown its own, and false is returned.
bool TryLoadFrame(Workspace& ws, int index);
// TryLoadFrame's report of a failed load: a SourceError or a size no buffer can hold is
// shown; anything else is thrown on.
void ReportFrameLoadFailure(Workspace& ws, std::exception_ptr failure);

// A decoder of the current source's frames that works apart from the workspace (SER files,
// BMP, JPEG and PNG series and videos read frame by number), so frames can be read ahead;
// empty for the other sources.
FramePrefetch::Decoder FrameDecoderFor(const Workspace& ws);
// Whether frames 0..last, decoded by FrameDecoderFor's decoder, load as LoadFrame loads them
// once installed: reading ahead is allowed, no de-Bayer hook, no frame that names its channel.
bool FramesDecodeApart(const Workspace& ws, int last);
// Frames read ahead at once on `workers`: enough to keep them busy, within a memory budget.
int ReadAheadDepth(const Workspace& ws, int workers);
// Frame index, decoded by FrameDecoderFor's decoder, into the workspace as LoadFrame leaves
// it; the workspace's former buffers go back into `frame`. announce false: the view is not
// told (a run tells it at its own pace).
void InstallFrame(Workspace& ws, int index, DecodedFrame& frame, bool announce = true);

}  // namespace orbelune
