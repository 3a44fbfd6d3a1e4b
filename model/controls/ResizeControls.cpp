/*
 * Creates the crop switch and its spins, the button that opens the resize panel, and the panel's
 * own controls, binding a reference to each. The helpers hidden() and stepped() wrap a newly made
 * spin and return the same control, so they fit inside an initialiser.
 */
#include "model/controls/ResizeControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// The crop spins start hidden to agree with Cropping, which starts unchecked. Index 4 of the
// ratios is "100%" and index 2 of the filters is "Lanczos". CopyResize in the settings has the
// same ratio list and index, so change both together.
ResizeControls::ResizeControls(Form& f)
    : Cropping(check(f, "Cropping", "Use Cropping")),
      FinalCropXlo(hidden(spin(f, "FinalCropXlo", 0, 10000, 0))),
      FinalCropXhi(hidden(spin(f, "FinalCropXhi", 0, 10000, 0))),
      FinalCropYlo(hidden(spin(f, "FinalCropYlo", 0, 10000, 0))),
      FinalCropYhi(hidden(spin(f, "FinalCropYhi", 0, 10000, 0))),
      Shrink(control(f, "Shrink", "TSpTBXButton", "Resize")),
      ResizeImage_group(radio(f, "ResizeImage_group", "Resize ratio",
                              {"10%", "25%", "50%", "75%", "100%", "150%", "200%"}, 4)),
      ResizeFilters(radio(f, "ResizeFilters", "Filters", {"Bell", "B-Spline", "Lanczos", "Mitchell"}, 2)),
      ResizeFlipx(check(f, "ResizeFlipx", "Flip X ")),
      ResizeFlipy(check(f, "ResizeFlipy", "Flip Y")),
      ImageSizeX(stepped(spin(f, "ImageSizeX", 4, 5000, 4), 10)),
      ImageSizey(stepped(spin(f, "ImageSizey", 4, 5000, 4), 10)),
      Imagesize(control(f, "Imagesize", "TLabel", "Imagesize: ")),
      Saveshrink(control(f, "Saveshrink", "TSpTBXButton", "Save Image")),
      Shrinktooriginal(control(f, "Shrinktooriginal", "TSpTBXButton", "Original")),
      SpTBXButton24(control(f, "SpTBXButton24", "TSpTBXButton", "Use settings")),
      ResizeImage(image(f, "ResizeImage")) {}

}  // namespace orbelune::controls
