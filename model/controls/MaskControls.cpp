/*
 * Creates the mask panel's controls in the form and binds each returned reference to a member. The
 * Make.h helpers set the design-time values, so the constructor body stays empty.
 */
#include "model/controls/MaskControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// UseLoadedMask passes through disabled(), so it starts greyed out. MaskMethod starts at index 0,
// "Mask", and rangeSlider puts ClipSlider's two thumbs at 0 and 255, its full range.
MaskControls::MaskControls(Form& f)
    : CreateHisto(control(f, "CreateHisto", "TSpTBXButton", "Initialize")),
      Masking(control(f, "Masking", "TSpTBXButton", "Show Mask")),
      Chart3(chart(f, "Chart3", {{"Series13", 0x808080}})),
      ClipSlider(rangeSlider(f, "ClipSlider", 0, 255)),
      LogMaskGraph(check(f, "LogMaskGraph", "Log based graph")),
      MaskMethod(radio(f, "MaskMethod", "Show", {"Mask", "Wavelets (masked)"}, 0)),
      SpTBXButton22(control(f, "SpTBXButton22", "TSpTBXButton", "Toggle")),
      MaskUsed(speed(f, "MaskUsed", "Use Mask")),
      ShowMask(check(f, "ShowMask", "Active")),
      SpTBXItem2(control(f, "SpTBXItem2", "TSpTBXItem", "Reset")),
      LoadMask(control(f, "LoadMask", "TSpTBXItem", "Load")),
      UseLoadedMask(disabled(menu(f, "UseLoadedMask", "Use Loaded"))),
      SaveMask(control(f, "SaveMask", "TSpTBXItem", "Save")),
      Mask_Image(image(f, "Mask_Image")) {}

}  // namespace orbelune::controls
