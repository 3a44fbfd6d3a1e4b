#include "model/controls/SettingsControls.h"
#include <string>
#include <utility>
#include <vector>

#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

namespace {

// Each control is created here only when its page has not created it: this creator
// runs last, so a page that creates the control itself keeps its own definition.
template <class T, class... A>
T* ensure(Form& f, const std::string& name, const std::string& kind, A&&... args) {
    if (f.Find(name)) return nullptr;
    return &f.Add<T>(name, kind, std::forward<A>(args)...);
}

void check(Form& f, const std::string& name, const std::string& caption, bool checked = false) {
    if (auto* c = ensure<CheckBox>(f, name, "TSpTBXCheckBox")) {
        c->SetCaption(caption);
        c->SetChecked(checked);
    }
}

void menuCheck(Form& f, const std::string& name, const std::string& caption, bool checked = false) {
    if (auto* c = ensure<MenuItem>(f, name, "TSpTBXItem")) {
        c->SetCaption(caption);
        c->SetChecked(checked);
    }
}

void spin(Form& f, const std::string& name, double mn, double mx, double value, bool isFloat = false,
          int decimals = 0) {
    if (auto* s = ensure<SpinEdit>(f, name, isFloat ? "TRxSpinEdit" : "TSpinEdit", isFloat, decimals)) {
        s->MinValue = mn;
        s->MaxValue = mx;
        s->SetValue(value);
    }
}

void track(Form& f, const std::string& name, int mn, int mx, int position) {
    if (auto* t = ensure<TrackBar>(f, name, "TTrackBar")) {
        t->SetRange(mn, mx);
        t->SetPosition(position);
    }
}

void radio(Form& f, const std::string& name, std::vector<std::string> items, int index, bool visible = true) {
    if (auto* r = ensure<RadioGroup>(f, name, "TRadioGroup")) {
        r->SetItems(std::move(items));
        r->SetItemIndex(index);
        r->SetVisible(visible);
    }
}

void combo(Form& f, const std::string& name, std::vector<std::string> items, bool visible = true) {
    if (auto* c = ensure<ComboBox>(f, name, "TComboBox")) {
        c->SetItems(std::move(items));
        c->SetText(name);   // a combo box's text starts as its own name
        c->SetVisible(visible);
    }
}

void control(Form& f, const std::string& name, const std::string& kind, const std::string& caption = "",
             bool visible = true) {
    if (auto* c = ensure<Control>(f, name, kind)) {
        c->SetCaption(caption);
        c->SetVisible(visible);
    }
}

void dialog(Form& f, const std::string& name, const std::string& kind, bool save) {
    if (auto* d = ensure<FileDialog>(f, name, kind)) d->Save = save;
}

const std::vector<std::string> kFilterPresets = {"Flat",     "Sobel",  "lowpass1", "lowpass2",    "lowpass3",
                                                 "lowpass4", "laplace", "laplace2", "laplaceedge", "focus"};

}  // namespace

void createSettingsControls(Form& f) {
    // The stored controls (kept in "orbelune.ini") with their form defaults.
    spin(f, "LevelStep", 1, 32, 1);
    spin(f, "Multiplicant", 0, 32, 0);
    radio(f, "CopyConvolveMethod", {"Default", "Gaussian"}, 0, false);
    radio(f, "CopyAlignmethods",
          {"Classic", "Human", "Compress", "Local contrast", "Gradient", "Gradient2", "BlurDif", "Deviation", "DLL"}, 5,
          false);
    menuCheck(f, "AutoProcess", "Use ");
    menuCheck(f, "Holdprocesarea", "Hold settings");
    check(f, "Trackobject", "Track object", true);
    check(f, "predicttrack", "Predict track");
    check(f, "Misalignwarning", "Misalign warning", true);
    check(f, "Ignoredefault", "Ignore misaligned frames");
    combo(f, "Processarea", {"2048", "1024", "512", "256", "128"});
    spin(f, "Compresfactor", 0, 100, 60);
    check(f, "HoldWavelets", "Hold wavelets");
    check(f, "HoldContrastBrightness", "Hold contrast/brightness");
    spin(f, "OptimizeQualitySpin", 0, 100, 80);
    check(f, "Colourstack", "Colour");
    check(f, "AutoDetectColour", "Autodetect Colour/B-W");
    check(f, "Warnings", "Messages During Optimizing", true);
    check(f, "CreateRefMessage", "Reference message");
    radio(f, "Fittifstretch", {"Always Ask", "Yes", "No"}, 0);
    check(f, "Autofilter", "Automatic", true);
    spin(f, "QualityFilter", 0, 50, 12);
    spin(f, "QualFilterDX", 0, 50, 5);
    check(f, "FastOptim", "Fast Optimizer (search area=25 pix.)", true);
    check(f, "Optimizegraph", "Difference", true);
    check(f, "ShowMovementwindow", "Movements");
    check(f, "Formmessage", "Messages");
    spin(f, "ResampleSpin", 1, 4, 2, true, 1);
    check(f, "FastStack", "Fast method", true);
    check(f, "PreviewFull", "Fit");
    check(f, "ShowGraphbox", "Registration Graph");
    check(f, "ProcessViewfull", "Show Full Image");
    check(f, "Autoprocessbox", "Automatic");
    spin(f, "Multipoint_Elasticity", 0, 200, 5);
    check(f, "Seams", "Use feather of ");
    spin(f, "SeamWidths", 1, 50, 5);
    spin(f, "Refframes", 2, 5000, 50);
    spin(f, "SearchArea", 1, 10, 2, true, 0);
    spin(f, "UserAPBoxsize", 32, 256, 48);
    radio(f, "Differencemethodbox", {"Squared ", "Absolute", "JoinEnt", "MutualInfo"}, 3);
    check(f, "ShowFramelist", "Frame List");
    check(f, "Previewzoom", "Zoom");
    check(f, "MultipleAVIsortontime", "Sort Multiple AVI on recordingtime");
    radio(f, "EstimateStyle", {"Method1", "Method2", "Matrix"}, 1);
    spin(f, "MatrixEdgesetting", 0, 128, 32);
    spin(f, "MaxDist", 25, 200, 32);
    radio(f, "debayergroup", {"GR", "RG", "BG", "GB"}, 0);
    radio(f, "Optimizerstyle", {"V4 style", "V5 style"}, 1);
    radio(f, "CopyFFT_Group", {"32", "64", "128", "256", "512"}, 2, false);
    radio(f, "CopyResize", {"10%", "25%", "50%", "75%", "100%", "150%", "200%"}, 4, false);
    check(f, "ShowStacking", "Show Stacking");
    radio(f, "Videomode", {"Default", "Vista"}, 0);
    radio(f, "AviSizeMode", {"Avi >2Gb", "Avi >1Gb", "Never", "Always"}, 1);
    spin(f, "Pixfrac", 10, 150, 50);
    check(f, "NewIntensBalance", "Normalisation of frame intensity", true);
    check(f, "CamWhitebalance", "Use Camera WhiteBalance");

    // Controls that start-up and the work reset set.
    combo(f, "ResampleMethod", {"Bell", "Bspline", "Lanczos", "Mitchell"}, false);
    combo(f, "Filtertype", kFilterPresets);
    combo(f, "Stackfiltermethod", kFilterPresets);
    combo(f, "QualityMethodCombo", {"Classic", "Human", "Compress", "Local contrast", "Gradient"});
    combo(f, "FourCCCombo", {});
    combo(f, "WaveletChoice", {});
    radio(f, "FFT_Group", {"32", "64", "128", "256", "512"}, 2);
    check(f, "UseDarkframe", "Use Darkframe");
    check(f, "UseFlatfield", "Use Flatfield");
    check(f, "Resampled", "Resampling");
    check(f, "Drizzling", "Drizzling");
    check(f, "Colourprocess2", "Colour");
    check(f, "LRGB", "LRGB");
    check(f, "LRGB2", "LRGB");
    check(f, "Showprocessingarea", "Show processing area");
    check(f, "interlaced", "Interlaced");
    check(f, "Interlacehoriz", "Horizontal");
    spin(f, "Filter22", 0, 0, 0);
    control(f, "Waveletcentrelabel", "TLabel");
    control(f, "ProcessButton", "TSpTBXButton", "Process");
    control(f, "Showbuttonp1", "TShape");
    control(f, "Showbuttonp3", "TShape");
    control(f, "Frontpanel", "TPanel");
    for (const char* name : {"Layer1Slider", "Layer2slider", "Layer3slider", "layer4slider", "Layer5slider",
                             "Layer6slider"})
        track(f, name, -50, 1000, 10);
    for (const char* name : {"ShowLayer1", "Showlayer2", "Showlayer3", "Showlayer4", "Showlayer5", "Showlayer6"})
        check(f, name, "", true);
    track(f, "ContrastSlider", 1, 1000, 250);
    track(f, "Brightnessslider", -512, 512, 0);
    spin(f, "Gamma1spin", 0.1, 5.0, 1.0, true, 2);
    for (const char* name : {"Rbalance", "Gbalance", "Bbalance"}) spin(f, name, 0, 5, 1.0, true, 2);
    track(f, "RedSlider", -100, 100, 0);
    track(f, "GreenSlider", -100, 100, 0);
    track(f, "blueslider", -100, 100, 0);
    track(f, "RedLRGBSlider", 0, 1000, 299);
    track(f, "GreenLRGBSlider", 0, 1000, 587);
    track(f, "BLueLRGBSlider", 0, 1000, 114);
    for (const char* name : {"RDXSpin", "RdySpin", "BDXspin", "BDYSpin"}) spin(f, name, 0, 0, 0);
    for (const char* name : {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"})
        control(f, name, "TTabSheet");
    if (auto* pages = ensure<TabControl>(f, "PageControl1", "TPageControl")) {
        pages->SetItems({"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"});
        pages->SetItemIndex(0);
    }
    ensure<Edit>(f, "DirectoryListBox1", "TDirectoryListBox");
    for (const char* name : {"Scrollbox_preview", "Scrollbox_Wavelet", "ScrollBox_Stack", "ScrollBox_Final"})
        ensure<ScrollBox>(f, name, "TScrollBox");

    dialog(f, "OpenDialog2", "TOpenDialog", false);
    dialog(f, "loadwaveletdialog", "TOpenDialog", false);
    dialog(f, "savewaveletdialog", "TSaveDialog", true);
    dialog(f, "StackSaveDialog", "TSaveDialog", true);
    dialog(f, "WaveletSave", "TSaveDialog", true);
    dialog(f, "OpenDialog", "TOpenDialog", false);
    dialog(f, "OpenPictureDialog1", "TOpenPictureDialog", false);
    dialog(f, "Resize_SaveDialog", "TSaveDialog", true);
    dialog(f, "MaskSaveDialog", "TSaveDialog", true);

    // Dockable panels that start-up hides.
    for (const char* name :
         {"Framelist_Panel", "Movements_panel", "Registergraph_Panel", "FFTSPectrum_Panel", "Aligned_Panel",
          "WaveletSection_panel", "Zoom_Panel", "SpecialHisto_panel", "Stackgraphs_Panel", "ResizeImage_Panel",
          "Linegraphpanel", "RGBAlign_Panel", "ImageInfo_Panel", "StackList_Panel", "WaveletFilter_Panel",
          "Gamma_Panel", "Layer1Filterpanel", "Compare_Panel", "Histogram_Panel", "Optimizer_Panel"})
        control(f, name, "TSpTBXDockablePanel");
}


SettingsControls::SettingsControls(Form& f)
    : LevelStep(f.Get<SpinEdit>("LevelStep")),
      Multiplicant(f.Get<SpinEdit>("Multiplicant")),
      CopyConvolveMethod(f.Get<RadioGroup>("CopyConvolveMethod")),
      CopyAlignmethods(f.Get<RadioGroup>("CopyAlignmethods")),
      AutoProcess(f.Get<MenuItem>("AutoProcess")),
      Holdprocesarea(f.Get<MenuItem>("Holdprocesarea")),
      Trackobject(f.Get<CheckBox>("Trackobject")),
      predicttrack(f.Get<CheckBox>("predicttrack")),
      Misalignwarning(f.Get<CheckBox>("Misalignwarning")),
      Ignoredefault(f.Get<CheckBox>("Ignoredefault")),
      Processarea(f.Get<ComboBox>("Processarea")),
      Compresfactor(f.Get<SpinEdit>("Compresfactor")),
      HoldWavelets(f.Get<CheckBox>("HoldWavelets")),
      HoldContrastBrightness(f.Get<CheckBox>("HoldContrastBrightness")),
      OptimizeQualitySpin(f.Get<SpinEdit>("OptimizeQualitySpin")),
      Warnings(f.Get<CheckBox>("Warnings")),
      CreateRefMessage(f.Get<CheckBox>("CreateRefMessage")),
      Autofilter(f.Get<CheckBox>("Autofilter")),
      QualityFilter(f.Get<SpinEdit>("QualityFilter")),
      QualFilterDX(f.Get<SpinEdit>("QualFilterDX")),
      FastOptim(f.Get<CheckBox>("FastOptim")),
      Optimizegraph(f.Get<CheckBox>("Optimizegraph")),
      ShowMovementwindow(f.Get<CheckBox>("ShowMovementwindow")),
      Formmessage(f.Get<CheckBox>("Formmessage")),
      PreviewFull(f.Get<CheckBox>("PreviewFull")),
      ShowGraphbox(f.Get<CheckBox>("ShowGraphbox")),
      ProcessViewfull(f.Get<CheckBox>("ProcessViewfull")),
      Autoprocessbox(f.Get<CheckBox>("Autoprocessbox")),
      Multipoint_Elasticity(f.Get<SpinEdit>("Multipoint_Elasticity")),
      Refframes(f.Get<SpinEdit>("Refframes")),
      SearchArea(f.Get<SpinEdit>("SearchArea")),
      UserAPBoxsize(f.Get<SpinEdit>("UserAPBoxsize")),
      Differencemethodbox(f.Get<RadioGroup>("Differencemethodbox")),
      ShowFramelist(f.Get<CheckBox>("ShowFramelist")),
      Previewzoom(f.Get<CheckBox>("Previewzoom")),
      EstimateStyle(f.Get<RadioGroup>("EstimateStyle")),
      MatrixEdgesetting(f.Get<SpinEdit>("MatrixEdgesetting")),
      MaxDist(f.Get<SpinEdit>("MaxDist")),
      debayergroup(f.Get<RadioGroup>("debayergroup")),
      Optimizerstyle(f.Get<RadioGroup>("Optimizerstyle")),
      CopyFFT_Group(f.Get<RadioGroup>("CopyFFT_Group")),
      CopyResize(f.Get<RadioGroup>("CopyResize")),
      Videomode(f.Get<RadioGroup>("Videomode")),
      CamWhitebalance(f.Get<CheckBox>("CamWhitebalance")),
      Filtertype(f.Get<ComboBox>("Filtertype")),
      FourCCCombo(f.Get<ComboBox>("FourCCCombo")),
      WaveletChoice(f.Get<ComboBox>("WaveletChoice")),
      UseDarkframe(f.Get<CheckBox>("UseDarkframe")),
      UseFlatfield(f.Get<CheckBox>("UseFlatfield")),
      Showprocessingarea(f.Get<CheckBox>("Showprocessingarea")),
      interlaced(f.Get<CheckBox>("interlaced")),
      Interlacehoriz(f.Get<CheckBox>("Interlacehoriz")),
      Filter22(f.Get<SpinEdit>("Filter22")),
      Waveletcentrelabel(f.Get<Control>("Waveletcentrelabel")),
      ProcessButton(f.Get<Control>("ProcessButton")),
      Showbuttonp1(f.Get<Control>("Showbuttonp1")),
      Showbuttonp3(f.Get<Control>("Showbuttonp3")),
      Frontpanel(f.Get<Control>("Frontpanel")),
      Layer1Slider(f.Get<TrackBar>("Layer1Slider")),
      Layer2slider(f.Get<TrackBar>("Layer2slider")),
      Layer3slider(f.Get<TrackBar>("Layer3slider")),
      layer4slider(f.Get<TrackBar>("layer4slider")),
      Layer5slider(f.Get<TrackBar>("Layer5slider")),
      Layer6slider(f.Get<TrackBar>("Layer6slider")),
      ShowLayer1(f.Get<CheckBox>("ShowLayer1")),
      Showlayer2(f.Get<CheckBox>("Showlayer2")),
      Showlayer3(f.Get<CheckBox>("Showlayer3")),
      Showlayer4(f.Get<CheckBox>("Showlayer4")),
      Showlayer5(f.Get<CheckBox>("Showlayer5")),
      Showlayer6(f.Get<CheckBox>("Showlayer6")),
      ContrastSlider(f.Get<TrackBar>("ContrastSlider")),
      Brightnessslider(f.Get<TrackBar>("Brightnessslider")),
      Gamma1spin(f.Get<SpinEdit>("Gamma1spin")),
      Rbalance(f.Get<SpinEdit>("Rbalance")),
      Gbalance(f.Get<SpinEdit>("Gbalance")),
      Bbalance(f.Get<SpinEdit>("Bbalance")),
      RedSlider(f.Get<TrackBar>("RedSlider")),
      GreenSlider(f.Get<TrackBar>("GreenSlider")),
      blueslider(f.Get<TrackBar>("blueslider")),
      RedLRGBSlider(f.Get<TrackBar>("RedLRGBSlider")),
      GreenLRGBSlider(f.Get<TrackBar>("GreenLRGBSlider")),
      BLueLRGBSlider(f.Get<TrackBar>("BLueLRGBSlider")),
      RDXSpin(f.Get<SpinEdit>("RDXSpin")),
      RdySpin(f.Get<SpinEdit>("RdySpin")),
      BDXspin(f.Get<SpinEdit>("BDXspin")),
      BDYSpin(f.Get<SpinEdit>("BDYSpin")),
      DirectoryListBox1(f.Get<Edit>("DirectoryListBox1")),
      Scrollbox_preview(f.Get<ScrollBox>("Scrollbox_preview")),
      Scrollbox_Wavelet(f.Get<ScrollBox>("Scrollbox_Wavelet")),
      ScrollBox_Stack(f.Get<ScrollBox>("ScrollBox_Stack")),
      ScrollBox_Final(f.Get<ScrollBox>("ScrollBox_Final")),
      OpenDialog2(f.Get<FileDialog>("OpenDialog2")),
      loadwaveletdialog(f.Get<FileDialog>("loadwaveletdialog")),
      savewaveletdialog(f.Get<FileDialog>("savewaveletdialog")),
      StackSaveDialog(f.Get<FileDialog>("StackSaveDialog")),
      WaveletSave(f.Get<FileDialog>("WaveletSave")),
      OpenDialog(f.Get<FileDialog>("OpenDialog")),
      OpenPictureDialog1(f.Get<FileDialog>("OpenPictureDialog1")),
      Resize_SaveDialog(f.Get<FileDialog>("Resize_SaveDialog")),
      MaskSaveDialog(f.Get<FileDialog>("MaskSaveDialog")),
      ResizeImage_Panel(f.Get<Control>("ResizeImage_Panel")),
      ImageInfo_Panel(f.Get<Control>("ImageInfo_Panel")) {}

}  // namespace orbelune::controls
