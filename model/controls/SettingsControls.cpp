/*
 * Creates the stored settings with their defaults, the controls that start-up and the work reset
 * set, the wavelet layers, tone and colour controls, scroll boxes, file dialogs and two dockable
 * panels. Each initialiser adds one control to the form and binds the reference to a member. Once
 * they are all bound, the constructor body gives the layer sliders a shared hint. The values here
 * are the form's own defaults, in place before anything else sets these controls.
 */
#include "model/controls/SettingsControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// Radio defaults are positions counted from 0: CopyAlignmethods 5 is "Gradient2",
// Differencemethodbox 3 is "MutualInfo" and CopyFFT_Group 2 is "128". Inserting an item ahead of
// one of these changes the default unless the index moves too. The combos made by namedCombo start
// with their own name as text, so Processarea reads "Processarea", not a size, until something
// sets it. For the dialogs, the kind text and the save flag are separate arguments and must agree.
// ResizeImage_Panel and ImageInfo_Panel are created visible, unlike the panels in PageControls.
SettingsControls::SettingsControls(Form& f)
    // The stored controls (kept in "orbelune.ini") with their form defaults.
    : LevelStep(spin(f, "LevelStep", 1, 32, 1)),
      Multiplicant(spin(f, "Multiplicant", 0, 32, 0, true, 2)),
      CopyConvolveMethod(plainRadio(f, "CopyConvolveMethod", {"Default", "Gaussian"}, 0, false)),
      CopyAlignmethods(plainRadio(f, "CopyAlignmethods",
                                  {"Classic", "Human", "Compress", "Local contrast", "Gradient", "Gradient2", "BlurDif",
                                   "Deviation", "DLL"},
                                  5, false)),
      AutoProcess(menu(f, "AutoProcess", "Use ")),
      Holdprocesarea(menu(f, "Holdprocesarea", "Hold settings")),
      Trackobject(check(f, "Trackobject", "Track object", true)),
      predicttrack(check(f, "predicttrack", "Predict track")),
      Misalignwarning(check(f, "Misalignwarning", "Misalign warning", true)),
      Ignoredefault(check(f, "Ignoredefault", "Ignore misaligned frames")),
      Processarea(namedCombo(f, "Processarea", {"2048", "1024", "512", "256", "128"})),
      Compresfactor(spin(f, "Compresfactor", 0, 100, 60)),
      HoldWavelets(check(f, "HoldWavelets", "Hold wavelets")),
      HoldContrastBrightness(check(f, "HoldContrastBrightness", "Hold contrast/brightness")),
      OptimizeQualitySpin(spin(f, "OptimizeQualitySpin", 0, 100, 80)),
      Warnings(check(f, "Warnings", "Messages During Optimizing", true)),
      CreateRefMessage(check(f, "CreateRefMessage", "Reference message")),
      Autofilter(check(f, "Autofilter", "Automatic", true)),
      QualityFilter(spin(f, "QualityFilter", 0, 50, 12)),
      QualFilterDX(spin(f, "QualFilterDX", 0, 50, 5)),
      FastOptim(check(f, "FastOptim", "Fast Optimizer (search area=25 pix.)", true)),
      Optimizegraph(check(f, "Optimizegraph", "Difference", true)),
      ShowMovementwindow(check(f, "ShowMovementwindow", "Movements")),
      Formmessage(check(f, "Formmessage", "Messages")),
      PreviewFull(check(f, "PreviewFull", "Fit")),
      ShowGraphbox(check(f, "ShowGraphbox", "Registration Graph")),
      ProcessViewfull(check(f, "ProcessViewfull", "Show Full Image")),
      Autoprocessbox(check(f, "Autoprocessbox", "Automatic")),
      Multipoint_Elasticity(spin(f, "Multipoint_Elasticity", 0, 200, 5)),
      Refframes(spin(f, "Refframes", 2, 5000, 50)),
      SearchArea(spin(f, "SearchArea", 1, 10, 2, true, 0)),
      UserAPBoxsize(spin(f, "UserAPBoxsize", 32, 256, 48)),
      Differencemethodbox(plainRadio(f, "Differencemethodbox", {"Squared ", "Absolute", "JoinEnt", "MutualInfo"}, 3)),
      ShowFramelist(check(f, "ShowFramelist", "Frame List")),
      Previewzoom(check(f, "Previewzoom", "Zoom")),
      EstimateStyle(plainRadio(f, "EstimateStyle", {"Method1", "Method2", "Matrix"}, 1)),
      MatrixEdgesetting(spin(f, "MatrixEdgesetting", 0, 128, 32)),
      MaxDist(spin(f, "MaxDist", 25, 200, 32)),
      debayergroup(radio(f, "debayergroup", "Method", {"GR", "RG", "BG", "GB"}, 2)),
      BayMethod(radio(f, "BayMethod", "L", {"1", "2", "3", "4"}, 0, false)),
      Colbayer(radio(f, "Colbayer", "C", {"1", "2", "3"}, 0, false)),
      Optimizerstyle(plainRadio(f, "Optimizerstyle", {"V4 style", "V5 style"}, 1)),
      CopyFFT_Group(plainRadio(f, "CopyFFT_Group", {"32", "64", "128", "256", "512"}, 2, false)),
      CopyResize(plainRadio(f, "CopyResize", {"10%", "25%", "50%", "75%", "100%", "150%", "200%"}, 4, false)),
      Videomode(plainRadio(f, "Videomode", {"Default", "Vista"}, 0)),
      CamWhitebalance(check(f, "CamWhitebalance", "Use Camera WhiteBalance")),
      // Controls that start-up and the work reset set.
      Filtertype(namedCombo(f, "Filtertype", FilterPresetNames())),
      FourCCCombo(namedCombo(f, "FourCCCombo")),
      WaveletChoice(namedCombo(f, "WaveletChoice")),
      UseDarkframe(disabled(check(f, "UseDarkframe", "Use Darkframe"))),   // enabled once a dark is loaded
      UseFlatfield(disabled(check(f, "UseFlatfield", "Use Flatfield"))),   // enabled once a flat is loaded
      Showprocessingarea(check(f, "Showprocessingarea", "Show processing area")),
      interlaced(check(f, "interlaced", "Interlaced")),
      Interlacehoriz(check(f, "Interlacehoriz", "Horizontal")),
      Filter22(spin(f, "Filter22", 0, 0, 50)),
      Waveletcentrelabel(control(f, "Waveletcentrelabel", "TLabel")),
      ProcessButton(control(f, "ProcessButton", "TSpTBXButton", "Process")),
      Showbuttonp1(shape(f, "Showbuttonp1")),
      Showbuttonp3(shape(f, "Showbuttonp3")),
      Frontpanel(control(f, "Frontpanel", "TPanel")),
      // The wavelet layers.
      Layer1Slider(track(f, "Layer1Slider", -50, 1000, 10)),
      Layer2slider(track(f, "Layer2slider", -50, 1000, 10)),
      Layer3slider(track(f, "Layer3slider", -50, 1000, 10)),
      layer4slider(track(f, "layer4slider", -50, 1000, 10)),
      Layer5slider(track(f, "Layer5slider", -50, 1000, 10)),
      Layer6slider(track(f, "Layer6slider", -50, 1000, 10)),
      ShowLayer1(check(f, "ShowLayer1", "", true)),
      Showlayer2(check(f, "Showlayer2", "", true)),
      Showlayer3(check(f, "Showlayer3", "", true)),
      Showlayer4(check(f, "Showlayer4", "", true)),
      Showlayer5(check(f, "Showlayer5", "", true)),
      Showlayer6(check(f, "Showlayer6", "", true)),
      // Tone and colour.
      ContrastSlider(track(f, "ContrastSlider", 1, 1000, 250)),
      Brightnessslider(track(f, "Brightnessslider", -512, 512, 0)),
      Gamma1spin(spin(f, "Gamma1spin", 0.1, 10.0, 1.0, true, 2)),
      Rbalance(spin(f, "Rbalance", 0.001, 3.0, 1.0, true, 3)),
      Gbalance(spin(f, "Gbalance", 0.001, 3.0, 1.0, true, 3)),
      Bbalance(spin(f, "Bbalance", 0.001, 3.0, 1.0, true, 3)),
      RedSlider(track(f, "RedSlider", -100, 100, 0)),
      GreenSlider(track(f, "GreenSlider", -100, 100, 0)),
      blueslider(track(f, "blueslider", -100, 100, 0)),
      RedLRGBSlider(track(f, "RedLRGBSlider", 1, 1000, 299)),
      GreenLRGBSlider(track(f, "GreenLRGBSlider", 1, 1000, 587)),
      BLueLRGBSlider(track(f, "BLueLRGBSlider", 1, 1000, 114)),
      RDXSpin(spin(f, "RDXSpin", 0, 0, 0)),
      RdySpin(spin(f, "RdySpin", 0, 0, 0)),
      BDXspin(spin(f, "BDXspin", 0, 0, 0)),
      BDYSpin(spin(f, "BDYSpin", 0, 0, 0)),
      // The folder list and the scroll boxes around the image views.
      DirectoryListBox1(edit(f, "DirectoryListBox1", "TDirectoryListBox")),
      Scrollbox_preview(scrollBox(f, "Scrollbox_preview")),
      Scrollbox_Wavelet(scrollBox(f, "Scrollbox_Wavelet")),
      ScrollBox_Stack(scrollBox(f, "ScrollBox_Stack")),
      ScrollBox_Final(scrollBox(f, "ScrollBox_Final")),
      // File dialogs.
      OpenDialog2(dialog(f, "OpenDialog2", "TOpenDialog")),
      loadwaveletdialog(dialog(f, "loadwaveletdialog", "TOpenDialog")),
      savewaveletdialog(dialog(f, "savewaveletdialog", "TSaveDialog", true)),
      StackSaveDialog(dialog(f, "StackSaveDialog", "TSaveDialog", true)),
      WaveletSave(dialog(f, "WaveletSave", "TSaveDialog", true)),
      OpenDialog(dialog(f, "OpenDialog", "TOpenDialog")),
      OpenPictureDialog1(dialog(f, "OpenPictureDialog1", "TOpenPictureDialog")),
      Resize_SaveDialog(dialog(f, "Resize_SaveDialog", "TSaveDialog", true)),
      MaskSaveDialog(dialog(f, "MaskSaveDialog", "TSaveDialog", true)),
      // Dockable panels that start-up hides.
      ResizeImage_Panel(control(f, "ResizeImage_Panel", "TSpTBXDockablePanel")),
      ImageInfo_Panel(control(f, "ImageInfo_Panel", "TSpTBXDockablePanel")) {
    // The track() helper takes no hint, so it is set here, after the members are bound. The list
    // holds pointers because an initialiser list cannot hold references; each points at the
    // control in the form, not at a copy. A new layer slider has to be added to this list as well
    // to get the hint.
    for (TrackBar* t : {&Layer1Slider, &Layer2slider, &Layer3slider, &layer4slider, &Layer5slider, &Layer6slider})
        t->SetHint("Rightclick to reset");
}

}  // namespace orbelune::controls
