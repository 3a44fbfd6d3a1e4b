/*
 * Builds the controls of the alignment page inside the form and gives them their start values,
 * limits and captions. Each helper call creates a control under a name and yields a reference,
 * which the constructor binds to a member. Wrappers such as disabled, hidden and stepped take that
 * reference, adjust the control and pass it on, so they can be nested. No handlers are connected
 * here.
 */
#include "model/controls/AlignControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// The last number of a choice list is the zero-based start item: 2 in FFT_Group selects "128", and
// 5 in QualityMethodCombo selects "Gradient2". The caption of Currentquality repeats that second
// choice as plain text, so change both together. Indirect_Alignmethod and Alignmethod both start
// at item 0 and list their first three methods in the same order; keep the positions matched when
// adding one. GravityLo and LumThreshLabel both start disabled, as a value and its label.
AlignControls::AlignControls(Form& f)
    // Alignment box and its spectrum.
    : FFT_Group(plainRadio(f, "FFT_Group", {"32", "64", "128", "256", "512"}, 2)),
      FFT_Image(image(f, "FFT_Image")),
      FFTFilterspin(spin(f, "FFTFilterspin", 2, 80, 10, true, 1)),
      RecalcFFTbutton(control(f, "RecalcFFTbutton", "TSpTBXButton", "Recalc FFT")),
      Blurbox(check(f, "Blurbox", "Bias subtract")),
      Bias(hidden(spin(f, "Bias", 1, 100, 1))),
      Contour(check(f, "Contour", "", false, false)),
      ShowFFTBox(check(f, "ShowFFTBox", "FFT Graph")),
      // Quality method and its band.
      QualityMethodCombo(combo(f, "QualityMethodCombo",
                               {"Classic", "Human Visual", "Compress", "Local contrast", "Gradient", "Gradient2",
                                "BlurDif", "Deviation", "DLL"},
                               5, "TComboBox")),
      Currentquality(control(f, "Currentquality", "TLabel", "Current Filter: Gradient2")),
      Showgraph_QualityBox(shape(f, "Showgraph_QualityBox", 0, false)),
      FFTLABELs(control(f, "FFTLABELs", "TLabel", "", false)),
      CentralHVS(spin(f, "CentralHVS", 0, 50, 4)),
      RxSpinEdit5(spin(f, "RxSpinEdit5", 0, 100, 4)),
      Ninox(check(f, "Ninox", "", false, false)),
      FOMspin(spin(f, "FOMspin", 1, 5, 2)),
      Pix1(hidden(spin(f, "Pix1", 0, 0, 0))),
      Pix2(hidden(spin(f, "Pix2", 0, 0, 1))),
      Pix3(hidden(spin(f, "Pix3", 0, 0, 1))),
      AlignPage_chart(chart(f, "AlignPage_chart", {{"Power_spectrumseries", 0}})),
      // Alignment options.
      GravityCentre(check(f, "GravityCentre", "Align using Centre of gravity")),
      GravityLo(stepped(disabled(spin(f, "GravityLo", 0, 256, 0)), 2)),
      LumThreshLabel(disabled(control(f, "LumThreshLabel", "TLabel", "Luminosity-threshold"))),
      TrackDetect(stepped(spin(f, "TrackDetect", 0, 1.0, 0.7, true, 1), 0.1)),
      Manualalignbox(check(f, "Manualalignbox", "Align manually")),
      DropFrameChecking(check(f, "DropFrameChecking", "Check for dropped frames", false, false)),
      // Alignment run controls.
      AlignButton(disabled(control(f, "AlignButton", "TSpTBXButton", "Align"))),
      QualityMethodlabel(control(f, "QualityMethodlabel", "TLabel")),
      Lowerqualitylabel(control(f, "Lowerqualitylabel", "TLabel")),
      RectShape2(shape(f, "RectShape2", 0, false)),
      Zoom_Image(image(f, "Zoom_Image")),
      // Alignment method: the user's choice and the hidden copy whose click changes the method.
      Indirect_Alignmethod(radio(f, "Indirect_Alignmethod", "Alignment method", {"Default", "Multi", "None"}, 0)),
      Alignmethod(radio(f, "Alignmethod", "", {"Default(single)", "Multipoint", "None", ""}, 0, false)),
      Multi(check(f, "Multi", "Standard", false, false)),
      UserSetAPbox(check(f, "UserSetAPbox", "User set Alignbox")),
      Zeropadding(hidden(spin(f, "Zeropadding", 0, 480, 0, true, 0))),
      ManualFFT(check(f, "ManualFFT", "Manual")),
      ScanFramesbutton(disabled(control(f, "ScanFramesbutton", "TSpTBXItem", "Scan Frames"))),
      PreFilter_Alignpagebutton(speed(f, "PreFilter_Alignpagebutton", "Prefilter")),
      CreateButton(control(f, "CreateButton", "TSpTBXButton", "Create")) {
    // The list was created without a caption, so it is set here.
    FFT_Group.SetCaption("Alignbox size");
    // The reference matters: title and legend flag must be set on the chart's own series, not on a
    // copy. This series is not in the list given to the chart above and is reached by its name.
    auto& difference = AlignPage_chart.SeriesNamed("Difference_series");
    difference.title = "Difference";
    // Keeps this title out of the legend.
    difference.inLegend = false;
}

}  // namespace orbelune::controls
