#pragma once
// Saving the results: the stack and the processed image in every format, the resized
// picture, the 16-bit PNG, the save options and the result name of the image-info panel.
#include <string>

#include "model/Bitmap24.h"
#include "model/WorkState.h"

namespace orbelune {

struct Workspace;

// The result name: object, date and the settings ticked on the image-info panel.
std::string ComposeSchemeFileTag(const Workspace& ws);
// Composes the name into Memo3 and SchemeFileTag, and offers it to the save dialogs
// when "Use Imageinfo" is ticked.
void SHow_waveletscheme(Workspace& ws);
// "Imageinfo": marks the image information active (each render then composes the name),
// floats ImageInfo_Panel and shows or hides it.
void ImageInfobuttonClick(Workspace& ws);

// Writes a 16-bit RGB PNG of source's size (or the ROI when one is selected): the words of
// StackImage48 (kind 0), ProcessedImage48 (kind 1) or source's bytes x 256 (kind 2), the
// green word in all three channels when the image is not colour. Returns false (told
// through the message box) when nothing was written.
bool Save16bitPNG(Workspace& ws, const std::string& fileName, const Bitmap24& source, int kind);

// Writes the 16-bit final image of region (the whole final image or its crop) as a 48-bit
// TIFF. Throws SourceError when the file cannot be written.
bool Save_Final16bitTIFF(Workspace& ws, const std::string& fileName, const IntRect& region);

// The "Save" buttons of the stack and the wavelet page.
void SaveStackImage(Workspace& ws);
void SaveWaveletImage(Workspace& ws);
inline void SaveButtonClick(Workspace& ws) { SaveStackImage(ws); }
inline void SaveBMP2buttonClick(Workspace& ws) { SaveWaveletImage(ws); }

// "Save Image" of the resize panel: the resized picture as BMP, JPEG or 16-bit PNG (its
// bytes x 256).
void SaveShrinkClick(Workspace& ws);
// The final page's "Save image": BMP and JPEG from the final view, FITS, 16-bit TIFF and
// PNG from the one 16-bit final image; with "Use Cropping" ticked only the crop. The copy
// puts the same picture as the BMP on the clipboard.
void savefinalbuttonClick(Workspace& ws);
void clipboardbuttonClick(Workspace& ws);

// Subdirname is enabled exactly when "To default Subdirectory" is ticked.
void SaveSubcontrolClick(Workspace& ws);

void ConnectSaveHandlers(Workspace& ws);

}  // namespace orbelune
