/*
 * Builds the controls for turning, flipping, colour adjustment and saving of the final image. The
 * rotation angle has three controls, a spin, a list and a dial, each with its own scale; nothing
 * here keeps them in step, so code that sets one must convert for the others.
 */
#include "model/controls/FinalControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// Item i stands for 15 * i degrees: item 0 is "0", item 6 is "90" and item 24 is "360". Both ends
// are included, which makes 25 items.
std::vector<std::string> AngleSteps() {
    std::vector<std::string> items;
    for (int a = 0; a <= 360; a += 15) items.push_back(std::to_string(a));
    return items;
}

}  // namespace

// The dial counts tenths of a degree, so its maximum of 3600 is 360 degrees and 90 degrees is 900.
// The label captions are written out for a value of zero.
FinalControls::FinalControls(Form& f)
    : Rotate_Image(image(f, "Rotate_Image")),
      FinalViewFull(check(f, "FinalViewFull", "Full View")),
      AdvancedHLS(check(f, "AdvancedHLS", "Advanced HSL")),
      RxSpinEdit4(stepped(spin(f, "RxSpinEdit4", 0, 0, 0, true, 1), 0.5)),
      ComboBox2(combo(f, "ComboBox2", AngleSteps(), 0, "TComboBox")),
      JvDialButton1(track(f, "JvDialButton1", 0, 3600)),
      degx10label(control(f, "degx10label", "TLabel", "0 degrees")),
      FlipX(check(f, "FlipX", "Flip X")),
      FlipY(check(f, "FlipY", "Flip Y")),
      HueSlider(track(f, "HueSlider", -100, 100)),
      SaturationSlider(track(f, "SaturationSlider", -50, 50)),
      Lightnessslider(track(f, "Lightnessslider", -100, 100)),
      Huelabel(control(f, "Huelabel", "TLabel", "Hue :0")),
      Saturationlabel(control(f, "Saturationlabel", "TLabel", "Saturation :0")),
      Lightnesslabel(control(f, "Lightnesslabel", "TLabel", "Lightness :0")),
      HueHistoImage(image(f, "HueHistoImage")),
      Hueview(image(f, "Hueview")),
      Huegraph(image(f, "Huegraph")),
      Saturationgraph(image(f, "Saturationgraph")),
      Lightnessgraph(image(f, "Lightnessgraph")),
      resethslbutton(control(f, "resethslbutton", "TSpTBXButton", "Reset HSL")),
      savefinalbutton(control(f, "savefinalbutton", "TSpTBXButton", "Save image")),
      clipboardbutton(control(f, "clipboardbutton", "TSpTBXButton", "Copy to clipboard")),
      RxSpeedButton1(control(f, "RxSpeedButton1", "TSpTBXButton", "Set Centre\r\nof Rotation")),
      Croppedarea(control(f, "Croppedarea", "TLabel", "")) {}

}  // namespace orbelune::controls
