#include "model/controls/AlignControls.h"
#include <string>
#include <utility>
#include <vector>

#include "model/controls/Controls.h"
#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;

using namespace make;

void createAlignControls(Form& f) {
    // Alignment box and its spectrum.
    auto& group = f.Add<RadioGroup>("FFT_Group");
    group.SetCaption("Alignbox size");
    group.SetItems({"32", "64", "128", "256", "512"});
    group.SetItemIndex(2);
    f.Add<ImageView>("FFT_Image", "TImage");
    spin(f, "FFTFilterspin", 2, 80, 10, true, 1);
    control(f, "RecalcFFTbutton", "TSpTBXButton", "Recalc FFT");
    check(f, "Blurbox", "Bias subtract");
    spin(f, "Bias", 1, 100, 1).SetVisible(false);
    check(f, "Contour", "", false, false);
    check(f, "ShowFFTBox", "FFT Graph");

    // Quality method and its band.
    auto& method = f.Add<ComboBox>("QualityMethodCombo");
    method.SetItems({"Classic", "Human Visual", "Compress", "Local contrast", "Gradient", "Gradient2", "BlurDif",
                     "Deviation", "DLL"});
    method.SetItemIndex(5);
    control(f, "Currentquality", "TLabel", "Current Filter: Gradient2");
    control(f, "Showgraph_QualityBox", "TShape", "", false);
    control(f, "FFTLABELs", "TLabel", "", false);
    spin(f, "CentralHVS", 0, 50, 4);
    spin(f, "RxSpinEdit5", 0, 100, 4);
    check(f, "Ninox", "", false, false);
    spin(f, "FOMspin", 1, 5, 2);
    spin(f, "Pix1", 0, 0, 0).SetVisible(false);
    spin(f, "Pix2", 0, 0, 1).SetVisible(false);
    spin(f, "Pix3", 0, 0, 1).SetVisible(false);
    auto& chart = f.Add<Chart>("AlignPage_chart", "TChart");
    chart.SeriesNamed("Power_spectrumseries");

    // Alignment options.
    check(f, "GravityCentre", "Align using Centre of gravity");
    spin(f, "GravityLo", 0, 256, 0).SetEnabled(false);
    control(f, "LumThreshLabel", "TLabel", "Luminosity-threshold").SetEnabled(false);
    spin(f, "TrackDetect", 0, 1.0, 0.7, true, 1);
    check(f, "Manualalignbox", "Align manually");
    check(f, "DropFrameChecking", "Check for dropped frames", false, false);

    // Alignment run controls.
    control(f, "AlignButton", "TSpTBXButton", "Align").SetEnabled(false);
    control(f, "QualityMethodlabel", "TLabel");
    control(f, "Lowerqualitylabel", "TLabel");
    control(f, "RectShape2", "TShape", "", false);
    f.Add<ImageView>("Zoom_Image", "TImage");
    auto& difference = chart.SeriesNamed("Difference_series");
    difference.title = "Difference";
    difference.inLegend = false;

    // Alignment method: the user's choice and the hidden copy whose click changes the method.
    radio(f, "Indirect_Alignmethod", "Alignment method", {"Default", "Multi", "None"}, 0);
    radio(f, "Alignmethod", "", {"Default(single)", "Multipoint", "None", ""}, 0, false);
    check(f, "Multi", "Standard", false, false);
    check(f, "UserSetAPbox", "User set Alignbox");
    spin(f, "Zeropadding", 0, 480, 0, true, 0).SetVisible(false);
    check(f, "ManualFFT", "Manual");
    control(f, "ScanFramesbutton", "TSpTBXItem", "Scan Frames").SetEnabled(false);
    auto& prefilter = f.Add<MenuItem>("PreFilter_Alignpagebutton", "TSpeedButton");
    prefilter.SetCaption("Prefilter");
    prefilter.SetEnabled(false);
}


AlignControls::AlignControls(Form& f)
    : FFT_Group(f.Get<RadioGroup>("FFT_Group")),
      FFT_Image(f.Get<ImageView>("FFT_Image")),
      FFTFilterspin(f.Get<SpinEdit>("FFTFilterspin")),
      RecalcFFTbutton(f.Get<Control>("RecalcFFTbutton")),
      Blurbox(f.Get<CheckBox>("Blurbox")),
      Bias(f.Get<SpinEdit>("Bias")),
      Contour(f.Get<CheckBox>("Contour")),
      ShowFFTBox(f.Get<CheckBox>("ShowFFTBox")),
      QualityMethodCombo(f.Get<ComboBox>("QualityMethodCombo")),
      Currentquality(f.Get<Control>("Currentquality")),
      Showgraph_QualityBox(f.Get<Control>("Showgraph_QualityBox")),
      FFTLABELs(f.Get<Control>("FFTLABELs")),
      CentralHVS(f.Get<SpinEdit>("CentralHVS")),
      RxSpinEdit5(f.Get<SpinEdit>("RxSpinEdit5")),
      Ninox(f.Get<CheckBox>("Ninox")),
      FOMspin(f.Get<SpinEdit>("FOMspin")),
      Pix1(f.Get<SpinEdit>("Pix1")),
      Pix2(f.Get<SpinEdit>("Pix2")),
      Pix3(f.Get<SpinEdit>("Pix3")),
      AlignPage_chart(f.Get<Chart>("AlignPage_chart")),
      GravityCentre(f.Get<CheckBox>("GravityCentre")),
      GravityLo(f.Get<SpinEdit>("GravityLo")),
      LumThreshLabel(f.Get<Control>("LumThreshLabel")),
      TrackDetect(f.Get<SpinEdit>("TrackDetect")),
      Manualalignbox(f.Get<CheckBox>("Manualalignbox")),
      DropFrameChecking(f.Get<CheckBox>("DropFrameChecking")),
      AlignButton(f.Get<Control>("AlignButton")),
      QualityMethodlabel(f.Get<Control>("QualityMethodlabel")),
      Lowerqualitylabel(f.Get<Control>("Lowerqualitylabel")),
      RectShape2(f.Get<Control>("RectShape2")),
      Zoom_Image(f.Get<ImageView>("Zoom_Image")),
      Indirect_Alignmethod(f.Get<RadioGroup>("Indirect_Alignmethod")),
      Alignmethod(f.Get<RadioGroup>("Alignmethod")),
      Multi(f.Get<CheckBox>("Multi")),
      UserSetAPbox(f.Get<CheckBox>("UserSetAPbox")),
      Zeropadding(f.Get<SpinEdit>("Zeropadding")),
      ManualFFT(f.Get<CheckBox>("ManualFFT")),
      ScanFramesbutton(f.Get<Control>("ScanFramesbutton")),
      PreFilter_Alignpagebutton(f.Get<MenuItem>("PreFilter_Alignpagebutton")) {}

}  // namespace orbelune::controls
