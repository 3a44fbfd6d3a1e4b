/*
 * Builds the image-info panel, the save options and the mask settings. The constructor only
 * creates the controls with their start values; which details end up in a name or a stamp is
 * decided by the code that reads the boxes.
 */
#include "model/controls/ImageInfoControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// Subdirname starts disabled. LoClip and HiClip start at 0 and 255, the full span of their range,
// and Mask_mode starts at item 0, "Lo-Hi Clipping". FeatherClip cannot go below 1.
ImageInfoControls::ImageInfoControls(Form& f)
    : Savesubcontrol(check(f, "Savesubcontrol", "To default Subdirectory")),
      Subdirname(disabled(edit(f, "Subdirname"))),
      StampImage(check(f, "StampImage", "Stamp below image")),
      ActiveImageinfo(check(f, "ActiveImageinfo", "Use Imageinfo")),
      ShowWaveletscheme(check(f, "ShowWaveletscheme", "Wavelet scheme")),
      Showstacksize(check(f, "Showstacksize", "Stack size")),
      Showwaveletvalues(check(f, "Showwaveletvalues", "Wavelet values")),
      Showcontrastbrightness(check(f, "Showcontrastbrightness", "Contrast/Brightness")),
      Showgamma(check(f, "Showgamma", "Gamma")),
      ShowMaskInfo(check(f, "ShowMaskInfo", "Mask")),
      Memo3(memo(f, "Memo3", "TMemo")),
      VersionLabel(control(f, "VersionLabel", "TLabel", "File Version: 5.0.0.0")),
      Mask_mode(radio(f, "Mask_mode", "", {"Lo-Hi Clipping", "Lo Hi Gradient"}, 0)),
      LoClip(spin(f, "LoClip", 0, 255, 0, true, 0)),
      HiClip(spin(f, "HiClip", 0, 255, 255, true, 0)),
      FeatherClip(spin(f, "FeatherClip", 1, 150, 5, true, 0)),
      ImageInfoMenu(control(f, "ImageInfoMenu", "TSpTBXItem", "Imageinfo")) {}

}  // namespace orbelune::controls
