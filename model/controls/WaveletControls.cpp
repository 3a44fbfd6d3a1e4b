/*
 * Creates the wavelet page's picture, filter choice, image buttons and the buttons that open its
 * panels, and binds them to reference members. The name passed to a helper repeats the member's
 * name, so the two have to change together.
 */
#include "model/controls/WaveletControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// The speed buttons are bound as MenuItem references, so their pressed state is read and written
// as Checked. SaveBMP2Button starts disabled and must be enabled once there is an image to save.
WaveletControls::WaveletControls(Form& f)
    : Process_Image(image(f, "Process_Image")),
      ConvolveMethod(radio(f, "ConvolveMethod", "Wavelet filter", {"Default", "Gaussian"}, 0)),
      SaveBMP2Button(disabled(control(f, "SaveBMP2Button", "TSpTBXButton", "Save image"))),
      Continuebutton(control(f, "Continuebutton", "TSpTBXButton", "Continue", false)),
      StackSliceLabel(control(f, "StackSliceLabel", "TLabel", "1", false)),
      ZoomWaveletbutton(speed(f, "ZoomWaveletbutton", "View Zoomed")),
      // The buttons that show the page's panels; their panels come with their features.
      RGBAlignButton(speed(f, "RGBAlignButton", "RGB Align")),
      Showcomparingpanel(speed(f, "Showcomparingpanel", "View Compare")),
      Denoiselayer1(speed(f, "Denoiselayer1", "Denoise/ Dering")),
      Gammaspeedbutton(speed(f, "Gammaspeedbutton", "Gamma")),
      Histogramspeedbutton(speed(f, "Histogramspeedbutton", "Histogram")),
      RGBbalancespeedbutton(speed(f, "RGBbalancespeedbutton", "RGB balance")),
      Waveletfilterspeedbutton(speed(f, "Waveletfilterspeedbutton", "Wavelet filter")),
      CreateMask(speed(f, "CreateMask", " Masking")),
      LRGBMixing(speed(f, "LRGBMixing", "Colour Mixing")) {}

}  // namespace orbelune::controls
