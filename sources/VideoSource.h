#pragma once
// Video sources: AVI files read in stream order through our own AVI reader (the Classic
// mode, `ProcessAVI`), and any video read frame by number through FFmpeg (the New mode,
// `GrabVideoFrame`).
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/Bitmap24.h"
#include "sources/FramePrefetch.h"

namespace orbelune {

struct Workspace;

// Reads position index of the AVI file name (-1: the whole stream), shows each frame and,
// while aligning or stacking, hands it to ws.AlignFrameHook / ws.StackFrameHook (once per
// field of an interlaced frame). False when cancelled. Failures throw SourceError with the
// reader's messages ("Failed to open AVI file: <code> ERROR", " Frame number wrong. ", ...).
bool ProcessAVI(Workspace& ws, const std::string& name, int index);

// Global frame f of the Classic source: its file (of several, the one holding f, with
// AviFrameOffset set to that file's first frame) through ws.alignRun.ProcessAVI. False
// when cancelled; nothing is read while that hook is unset.
bool ReadAviFrame(Workspace& ws, int f);
// Why the Classic reader cannot open file (its message); empty when it can.
std::string AviFileProblem(const std::filesystem::path& file);

// Opens file frame by number into ws.src.Video (the New mode): IndexedSource set, the
// preview slider over its frames. Throws SourceError when it cannot be decoded.
void OpenIndexedVideo(Workspace& ws, const std::string& file);
// Frame position of the open video into Loaded_Image (BGR, top row first); colour
// reconstruction only while stacking.
void GrabVideoFrame(Workspace& ws, int64_t position);
// A decoder of the open video's frames for reading ahead on several workers (each with a
// reader of its own, sharing the index); empty when no video is open or its frames depend
// on others (they are read one at a time).
FramePrefetch::Decoder IndexedVideoDecoder(const Workspace& ws);
// A frame of that decoder into Loaded_Image as GrabVideoFrame leaves it; the former picture
// goes back into frame.
void InstallVideoFrame(Workspace& ws, DecodedFrame& frame);

// The hidden "Classic"/"New" switch (Avi_processing_mode) for the dialog's file name:
// Classic reads frame 0 through ProcessAVI (its failures are thrown); New opens the file
// frame by number and shows frame 0 (a failure is shown and stops the switch there).
void Set_AVIMODE(Workspace& ws);
// OnClick of Avi_processing_mode (fired by a change of its item): Set_AVIMODE, a failure
// shown in the message box; nothing while a source is being opened.
void AVI_Processing_ModeClick(Workspace& ws);

// What the open dialog shows of a video: its first frame, frame count and codec.
struct VideoPreview {
    Bitmap24 Picture;
    int64_t FrameTotal = 0;
    std::string CodecText;
    bool Hi = false;    // a deep-bit AVI
};
// Reads the first frame through the Classic reader (classic) or frame by number. Throws SourceError.
VideoPreview ReadVideoPreview(const std::filesystem::path& file, bool classic);

// Installs ProcessAVI as ws.alignRun.ProcessAVI.
void ConnectVideoHandlers(Workspace& ws);

}  // namespace orbelune
