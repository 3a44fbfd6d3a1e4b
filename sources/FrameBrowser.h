#pragma once
// The frame browser (PreviewSlider and the hidden ranking slider AlignSlider), the frame
// checklist Selected_FramesChecklist and the preview of the open dialog.
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"
#include "model/SourceState.h"
#include "sources/FramePrefetch.h"

namespace orbelune {

struct Workspace;

// Colours of the frame sign UseFramesign (0xRRGGBB).
constexpr uint32_t clRed = 0xFF0000, clGreen = 0x008000, clLime = 0x00FF00, clGray = 0x808080;

// Keyboard modifiers of the key handlers.
enum ShiftStateFlags : unsigned { ssShift = 1u, ssAlt = 2u, ssCtrl = 4u };
constexpr int VK_SPACE = 0x20;

// The frame that slider position or checklist entry p stands for: Ranking[p].Frame once
// the ranking is sorted, p itself before; clamped to the frame records.
int FrameAtPosition(const Workspace& ws, int p);
// "Frame (" f+1 "): " p+1 "/" max+1.
std::string FrameCaption(int frame, int position, int max);
// "Orbelune processing JPG: " and the like: the window caption's prefix for a still series.
std::string StillSeriesCaption(const SourceState& s);
// The window's caption, kept in WindowCaption.
void SetWindowCaption(Workspace& ws, const std::string& caption);
// A number as fixed text with `digits` decimals after rounding to `precision`
// significant digits (scientific when the integer part needs more).
std::string FloatToStrFixed(double value, int precision, int digits);

void ChangePreviewSlider(Workspace& ws);
void PreviewSliderChange(Workspace& ws);
void AlignSliderChange(Workspace& ws);
// AlignSliderChange of an indexed source with the slider's frame decoded ahead by
// FrameDecoderFor's decoder: installed as the load leaves it, or the decoding's failure
// thrown as the load throws it.
void AlignSliderChangeWith(Workspace& ws, PrefetchedFrame& ahead);
// Alt+R: to the best frame; space: exclude or include the frame (before alignment).
void PreviewSliderKeyDown(Workspace& ws, int key, unsigned shift);

void Selected_FramesChecklistClick(Workspace& ws);
void Selected_FramesChecklistClickCheck(Workspace& ws);
void Selected_FramesChecklistDblClick(Workspace& ws);
// R, G, B, L tag the current entry's frame as a channel frame; X removes the tag.
void Selected_FramesChecklistKeyDown(Workspace& ws, int key);
void SetallbuttonClick(Workspace& ws);
void SetnoneframelistbuttonClick(Workspace& ws);
void UseReferenceClick(Workspace& ws);

// The preview of a file selected in the open dialog: its first frame, read into an
// image of its own; the current source and Loaded_Image are left as they are.
struct OpenPreview {
    Bitmap24 Frame;
    std::string Text;              // the dialog's line of facts
    bool ClearFileName = false;    // the file cannot be loaded: the dialog's file name is emptied
    int Width = 0, Height = 0;
};
// ext: the lower-cased extension without its dot ("bmp", "fit", ...).
OpenPreview AddbitmapdialogPreview(Workspace& ws, const std::string& fileName, const std::string& ext);
// The extensions the dialog previews.
bool PreviewExtension(const std::string& ext);

// Where the thumbnail goes in a preview picture of pw x ph: the frame keeps its aspect.
struct PreviewRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
PreviewRect PreviewRectangle(int imageWidth, int imageHeight, int previewWidth, int previewHeight);

// Connects the handlers of the browser and checklist controls.
void ConnectBrowserHandlers(Workspace& ws);

}  // namespace orbelune
