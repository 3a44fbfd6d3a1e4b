#include "model/controls/WaveletControls.h"
#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createWaveletControls(Form& f) {
    f.Add<ImageView>("Process_Image", "TImage");

    auto& convolve = f.Add<RadioGroup>("ConvolveMethod", "TSpTBXRadioGroup");
    convolve.SetCaption("Wavelet filter");
    convolve.SetItems({"Default", "Gaussian"});
    convolve.SetItemIndex(0);
    auto& save = f.Add<Control>("SaveBMP2Button", "TSpTBXButton");
    save.SetCaption("Save image");
    save.SetEnabled(false);
    f.Add<Control>("Continuebutton", "TSpTBXButton").SetCaption("Continue");
    f.control("Continuebutton").SetVisible(false);
    auto& sliceLabel = f.Add<Control>("StackSliceLabel", "TLabel");
    sliceLabel.SetCaption("1");
    sliceLabel.SetVisible(false);
    auto& zoom = f.Add<MenuItem>("ZoomWaveletbutton", "TSpeedButton");
    zoom.SetCaption("View Zoomed");
}


WaveletControls::WaveletControls(Form& f)
    : Process_Image(f.Get<ImageView>("Process_Image")),
      ConvolveMethod(f.Get<RadioGroup>("ConvolveMethod")),
      SaveBMP2Button(f.Get<Control>("SaveBMP2Button")),
      Continuebutton(f.Get<Control>("Continuebutton")),
      StackSliceLabel(f.Get<Control>("StackSliceLabel")),
      ZoomWaveletbutton(f.Get<MenuItem>("ZoomWaveletbutton")) {}

}  // namespace orbelune::controls
