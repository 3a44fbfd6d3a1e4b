#include "model/controls/WaveletControls.h"
#include "model/controls/Controls.h"

#include <utility>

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
    // The buttons that show the page's panels; their panels come with their features.
    for (const auto& [name, caption] :
         {std::pair{"RGBAlignButton", "RGB Align"}, std::pair{"Showcomparingpanel", "View Compare"},
          std::pair{"Denoiselayer1", "Denoise/ Dering"}, std::pair{"Gammaspeedbutton", "Gamma"},
          std::pair{"Histogramspeedbutton", "Histogram"}, std::pair{"RGBbalancespeedbutton", "RGB balance"},
          std::pair{"Waveletfilterspeedbutton", "Wavelet filter"}, std::pair{"CreateMask", " Masking"},
          std::pair{"LRGBMixing", "Colour Mixing"}})
        f.Add<MenuItem>(name, "TSpeedButton").SetCaption(caption);
}


WaveletControls::WaveletControls(Form& f)
    : Process_Image(f.Get<ImageView>("Process_Image")),
      ConvolveMethod(f.Get<RadioGroup>("ConvolveMethod")),
      SaveBMP2Button(f.Get<Control>("SaveBMP2Button")),
      Continuebutton(f.Get<Control>("Continuebutton")),
      StackSliceLabel(f.Get<Control>("StackSliceLabel")),
      ZoomWaveletbutton(f.Get<MenuItem>("ZoomWaveletbutton")),
      RGBAlignButton(f.Get<MenuItem>("RGBAlignButton")),
      Showcomparingpanel(f.Get<MenuItem>("Showcomparingpanel")),
      Denoiselayer1(f.Get<MenuItem>("Denoiselayer1")),
      Gammaspeedbutton(f.Get<MenuItem>("Gammaspeedbutton")),
      Histogramspeedbutton(f.Get<MenuItem>("Histogramspeedbutton")),
      RGBbalancespeedbutton(f.Get<MenuItem>("RGBbalancespeedbutton")),
      Waveletfilterspeedbutton(f.Get<MenuItem>("Waveletfilterspeedbutton")),
      CreateMask(f.Get<MenuItem>("CreateMask")),
      LRGBMixing(f.Get<MenuItem>("LRGBMixing")) {}

}  // namespace orbelune::controls
