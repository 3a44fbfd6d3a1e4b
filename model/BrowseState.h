#pragma once
// State of opening a source, the frame browser and the page gate: what the opening
// resets, what the browser reads to describe a frame, and the overlays the view draws
// over Loaded_Image (never into its pixels).
#include <cstdint>
#include <filesystem>
#include <string>

namespace orbelune {

struct ShiftExtentsRect {
    int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

// A rectangle the view draws over a picture, in picture pixels.
struct OverlayRect {
    bool Visible = false;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct BrowseState {
    // Opening.
    bool SelectedByDialog = false;   // the selection came from the open dialog
    bool ProjectDataLoaded = false;
    bool ROISelecting = false;
    bool MasterAPSet = false, MasterAPSelecting = false;
    bool SettingRotationCentre = false, RotationCentreSet = false;
    int32_t RotationCentreX = 0, RotationCentreY = 0;   // picked on the final view
    bool RawDLLAvailable = false;    // the RAW decoder library is loaded
    bool AviReopen = false;
    std::string SequenceDir;
    std::string WindowCaption;       // as last set through the host
    std::filesystem::path MRUIniFile;   // "MRU.ini" of the recent-files list; empty: not kept

    // Frame browser.
    bool UpdateBusy = false;         // ChangePreviewSlider is running
    bool UseReferenceFrame = false;
    bool OpeningSource = false;      // a reader is setting up its source: nothing redraws the frame yet
    bool DebayerWarning16 = true;    // "Do not repeat this message" of the 16-bit SER debayer warning not ticked
    bool ShiftExtentsKnown = false;
    ShiftExtentsRect ShiftExtents;
    int32_t BestFrame = 0;
    int32_t UsedFrames = 0;
    int32_t LimitFrame = 0;
    bool LimitApplied = false;
    int32_t StackFrameCount = 0;

    // Views.
    bool PreviewFitted = false, ProcessViewFitted = false;
    double PreviewScale = 1.0, ProcessViewScale = 1.0, FinalViewScale = 1.0;

    // Page gate.
    bool WaveletRecalcOnTab = false;
    bool PreviewFullSaved = false;
    bool ZoomWaveletMode = false;

    // Overlays of Loaded_Image: the area common to all aligned frames and the text at (0, 10).
    OverlayRect CommonAreaOverlay;
    std::string LoadedImageOverlayText;
};

}  // namespace orbelune
