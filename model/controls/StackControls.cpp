#include "model/controls/StackControls.h"
#include <string>
#include <utility>
#include <vector>

#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

namespace {

// Options another page has already created are kept as that page made them.
CheckBox& check(Form& f, const std::string& name, const std::string& caption, bool on = false, bool visible = true) {
    if (auto* existing = f.TryGet<CheckBox>(name)) return *existing;
    auto& c = f.Add<CheckBox>(name, "TSpTBXCheckBox");
    c.SetCaption(caption);
    c.SetChecked(on);
    c.SetVisible(visible);
    return c;
}

SpinEdit& spin(Form& f, const std::string& name, double min, double max, double value, bool isFloat = false,
               int decimals = 0, const std::string& caption = "") {
    if (auto* existing = f.TryGet<SpinEdit>(name)) return *existing;
    auto& s = f.Add<SpinEdit>(name, "TSpTBXSpinEdit", isFloat, decimals);
    s.MinValue = min;
    s.MaxValue = max;
    s.SetValue(value);
    s.SetCaption(caption);
    return s;
}

ItemsControl& items(Form& f, const std::string& name, bool radio, const std::string& caption,
                    std::vector<std::string> list, bool visible = true) {
    if (auto* existing = f.TryGet<ItemsControl>(name)) return *existing;
    ItemsControl& c = radio ? static_cast<ItemsControl&>(f.Add<RadioGroup>(name, "TSpTBXRadioGroup"))
                            : static_cast<ItemsControl&>(f.Add<ComboBox>(name, "TSpTBXComboBox"));
    c.SetCaption(caption);
    c.SetItems(std::move(list));
    c.SetItemIndex(0);
    c.SetVisible(visible);
    return c;
}

}  // namespace

void createStackControls(Form& f) {
    f.Add<ImageView>("Stack_Image", "TImage");
    auto& slider = f.Add<TrackBar>("StackSlider", "TTrackBar");
    slider.SetRange(0, 0);

    // Output style.
    check(f, "Resampled", "Resampling", false, false);
    check(f, "Drizzling", "Drizzling", false, false);
    check(f, "Drizzle2", "Use Drizzling");
    if (!f.Find("ResampleSpin")) spin(f, "ResampleSpin", 1.0, 4.0, 2.0, true, 1).SetVisible(false);
    items(f, "ResampleMethod", false, "", {"Bell", "Bspline", "Lanczos", "Mitchell"}, false);
    spin(f, "Pixfrac", 10, 150, 50);
    check(f, "FastStack", "Fast method", true);
    check(f, "Expandstack", "Expand to maximum imagesize");
    spin(f, "Edgewidth", 0, 10, 0);
    check(f, "ShowStacking", "Show Stacking");
    check(f, "Histostretch", "Stretch histogram after stacking");
    check(f, "SwapRedBlue", "Swap Red/Blue channels");
    if (!f.Find("LumiChannelUse")) check(f, "LumiChannelUse", "Use Luminance (file)").SetEnabled(false);

    // Multi-point stacking.
    check(f, "Seams", "Use feather of ");
    spin(f, "SeamWidths", 1, 50, 5);
    check(f, "NewIntensBalance", "Normalisation of frame intensity", true);
    check(f, "Macorrect", "De-Shift", true, false);
    check(f, "Derotate", "De - Rotate");
    check(f, "OptimalDerotate", "Optimal Derotate");
    check(f, "Morph", "Morphing");

    check(f, "Alignmentpoints", "Show alignment sections");
    check(f, "ShowStacklist", "Show Stacklist");
    f.Add<Control>("Statisticalstackbutton", "TSpTBXButton").SetCaption("Sigma stack");
    f.control("Statisticalstackbutton").SetEnabled(false);
    items(f, "interlaceinterpolation", true, "Interlace",
          {"none", "odd && even lines", "odd lines ", "even lines "});

    // Dark frame factor.
    spin(f, "DarkframeAdjust", 0.0, 10.0, 1.0, true, 1, "Darkframe Factor");

    // Stack filter.
    if (!f.Find("Stackfilterset")) f.Add<MenuItem>("Stackfilterset", "TSpTBXItem").SetCaption("Active");
    items(f, "Stackfiltermethod", false, "",
          {"Flat", "Sobel", "lowpass1", "lowpass2", "lowpass3", "lowpass4", "laplace", "laplace2", "laplaceedge",
           "focus"});
    for (const char* name : {"Stackfilter11", "Stackfilter12", "Stackfilter13", "Stackfilter21", "Stackfilter22",
                             "Stackfilter23", "Stackfilter31", "Stackfilter32", "Stackfilter33"})
        spin(f, name, 0, 0, 1);

    // Two-pass sigma stack and its events.
    check(f, "Statistical", "S", false, false);
    spin(f, "Statisticspin", 0.01, 8.0, 2.0, true, 2);
    check(f, "Sigmalo", "Cut pixels below sigma-low", true);
    check(f, "sigmahi", "Cut pixels above sigma-high", true);
    check(f, "RejectMax", "Reject highest value per pixel");
    check(f, "CutSigmahidown", "Stack above average-intensity");
    spin(f, "Lowpixdetect", 0, 0, 100, false, 0, "Low pixelvalue");
    check(f, "Recordsigma", "Record", false, false);
    check(f, "SingleEventDetect", "Single Event Detect");
    items(f, "INCLEXCLbox", true, "Box", {"Include", "Exclude"});
    if (!f.Find("Sigmalist")) f.Add<Memo>("Sigmalist", "TTntListBox");

    // limit and stack-slider controls
    {
        const auto control = [&f](const char* name, const char* kind, const char* caption, bool visible = true) {
            if (auto* existing = f.TryGet<Control>(name)) return existing;
            auto& c = f.Add<Control>(name, kind);
            c.SetCaption(caption);
            c.SetVisible(visible);
            return &c;
        };
        const auto track = [&f](const char* name, int mn, int mx, int position, bool visible = true) {
            if (f.Find(name)) return;
            auto& t = f.Add<TrackBar>(name, "TTrackBar");
            t.SetRange(mn, mx);
            t.SetPosition(position);
            t.SetVisible(visible);
        };
        const auto menu = [&f](const char* name, const char* caption) {
            if (!f.Find(name)) f.Add<MenuItem>(name, "TSpTBXItem").SetCaption(caption);
        };
        const auto chart = [&f](const char* name, std::vector<std::pair<const char*, uint32_t>> series) {
            if (f.Find(name)) return;
            auto& c = f.Add<Chart>(name, "TChart");
            for (const auto& [s, colour] : series) c.SeriesNamed(s).colour = colour;
        };
        const auto checklist = [&f](const char* name) {
            if (!f.Find(name)) f.Add<CheckListBox>(name, "TCheckListBox");
        };

        // The limit step and the optimizer page it opens.
        control("SetLimitButton", "TSpTBXButton", "Limit")->SetEnabled(false);
        spin(f, "LimitStack", 1, 10000, 1);
        checklist("StackFramesList");
        if (!f.Find("Optimizer_chart")) {
            chart("Optimizer_chart", {{"Series3", 0xFF0000}, {"Series4", 0x008000}});
            f.chart("Optimizer_chart").SeriesNamed("Series3").title = "Quality";
            f.chart("Optimizer_chart").SeriesNamed("Series4").title = "Difference";
        }
        control("Optimizebutton", "TSpTBXButton", "Optimize");
        control("OptimizeandStackButton", "TSpTBXButton", "Optimize && Stack");
        control("Showbuttonp2", "TShape", "", false)->BrushColor = 0x00FF00;
        check(f, "Limit_to_optimize", "Limit to Optimize", true);
        if (!f.Find("MultiAlign"))
            items(f, "MultiAlign", true, "Multi A-method", {"Simple", "Multi-Quantity"}).SetItemIndex(1);
        spin(f, "SpTBXSpinEditItem1", 0, 1, 0, false, 0, "Apoint");
        checklist("Alignmentpointlist");

        // Stack sliders and graphs.
        track("differencecutslider", 0, 1000, 1000, false);
        track("New_DifferenceCutSlider", 0, 1000, 0);
        chart("GlobalStack_chart", {{"FastLineSeries1", 0xFF0000}, {"FastLineSeries2", 0x008000}});
        for (const char* label : {"RxLabel2", "RxLabel4", "RxLabel5", "Stackframelabel"}) control(label, "TLabel", "");
        control("StackQuality", "TShape", "")->BrushColor = 0x00FF00;
        control("Selectoff", "TShape", "");
        control("Stackdifference", "TShape", "")->BrushColor = 0x00FF00;
        spin(f, "Multi_Alignpt_graph", 1, 100, 1);
        if (!f.Find("Multi_QualSlider")) {
            track("Multi_QualSlider", 0, 0, 0);
            f.trackBar("Multi_QualSlider").SetHint("Press space to show the frame");
        }
        track("New_Multi_Difslider", 0, 1000, 0);
        track("Multi_DifSlider", 0, 1000, 1000, false);
        chart("chart10", {{"FastLineSeries3", 0xFF0000}, {"FastLineSeries4", 0x008000}, {"Series7", 0}});
        control("StackAPquality", "TShape", "");
        control("StackAPDifference", "TShape", "");
        control("DisabledApoint", "TLabel", "", false);
        check(f, "Showstackgraph", "Show Stackgraph");
        control("SpTBXItem5", "TSpTBXItem", "Reset");

        // Stacking options.
        items(f, "ResampleDrizzlegroup", true, "Style", {"None", "Resampling", "Drizzling"});
        menu("DrizzleResampleActive", "Active");
        menu("DrizzleActive", "Active");
        if (!f.Find("Drizzlefact")) spin(f, "Drizzlefact", 1.0, 3.0, 2.0, true, 2).SetVisible(false);
        control("RestartAlign", "TSpTBXButton", "Realign_with Processed", false);
        control("Resamplemethodlabel", "TLabel", "", false);
        control("Resamplefactorlabel", "TLabel", "", false);
        menu("ActiveSigmastack", "Active");
        items(f, "Morph_method", true, "Morph method", {"Default", "Bwarp", "Pwarp"}, false);
        menu("SetRegionofInterestButton", "Region of interest");
        control("SpTBXItem23", "TSpTBXItem", "Set");
        control("SpTBXItem9", "TSpTBXItem", "Reset");
    }

    // stacking run controls
    {
        const auto button = [&f](const char* name, const char* caption) {
            if (!f.Find(name)) f.Add<Control>(name, "TSpTBXButton").SetCaption(caption);
        };
        const auto speed = [&f](const char* name, const char* caption) {
            if (!f.Find(name)) f.Add<MenuItem>(name, "TSpeedButton").SetCaption(caption);
        };
        button("Stack_Button", "Stack");
        button("SaveButton", "Save image");
        button("Showalignpoints", "Show Alignpoints");
        speed("Showstackcount", "View\nStacksize");
        speed("Resizebutton", "Resize");
        speed("SHowStackSlice", "Create StackSlice");
        check(f, "CalculateStackSlice", "Calculate StackSlice");
        spin(f, "stackSliceSlider", 0, 1, 0);
        if (!f.Find("Memo1")) f.Add<Memo>("Memo1", "TMemo");
        if (!f.Find("Overview_Image")) f.Add<ImageView>("Overview_Image", "TImage");
    }
}


StackControls::StackControls(Form& f)
    : Stack_Image(f.Get<ImageView>("Stack_Image")),
      StackSlider(f.Get<TrackBar>("StackSlider")),
      Resampled(f.Get<CheckBox>("Resampled")),
      Drizzling(f.Get<CheckBox>("Drizzling")),
      Drizzle2(f.Get<CheckBox>("Drizzle2")),
      ResampleSpin(f.Get<SpinEdit>("ResampleSpin")),
      ResampleMethod(f.Get<ComboBox>("ResampleMethod")),
      Pixfrac(f.Get<SpinEdit>("Pixfrac")),
      FastStack(f.Get<CheckBox>("FastStack")),
      Expandstack(f.Get<CheckBox>("Expandstack")),
      Edgewidth(f.Get<SpinEdit>("Edgewidth")),
      ShowStacking(f.Get<CheckBox>("ShowStacking")),
      Histostretch(f.Get<CheckBox>("Histostretch")),
      SwapRedBlue(f.Get<CheckBox>("SwapRedBlue")),
      LumiChannelUse(f.Get<CheckBox>("LumiChannelUse")),
      Seams(f.Get<CheckBox>("Seams")),
      SeamWidths(f.Get<SpinEdit>("SeamWidths")),
      NewIntensBalance(f.Get<CheckBox>("NewIntensBalance")),
      Macorrect(f.Get<CheckBox>("Macorrect")),
      Derotate(f.Get<CheckBox>("Derotate")),
      OptimalDerotate(f.Get<CheckBox>("OptimalDerotate")),
      Morph(f.Get<CheckBox>("Morph")),
      Alignmentpoints(f.Get<CheckBox>("Alignmentpoints")),
      ShowStacklist(f.Get<CheckBox>("ShowStacklist")),
      Statisticalstackbutton(f.Get<Control>("Statisticalstackbutton")),
      interlaceinterpolation(f.Get<RadioGroup>("interlaceinterpolation")),
      DarkframeAdjust(f.Get<SpinEdit>("DarkframeAdjust")),
      Stackfilterset(f.Get<MenuItem>("Stackfilterset")),
      Stackfiltermethod(f.Get<ComboBox>("Stackfiltermethod")),
      Stackfilter11(f.Get<SpinEdit>("Stackfilter11")),
      Stackfilter12(f.Get<SpinEdit>("Stackfilter12")),
      Stackfilter13(f.Get<SpinEdit>("Stackfilter13")),
      Stackfilter21(f.Get<SpinEdit>("Stackfilter21")),
      Stackfilter22(f.Get<SpinEdit>("Stackfilter22")),
      Stackfilter23(f.Get<SpinEdit>("Stackfilter23")),
      Stackfilter31(f.Get<SpinEdit>("Stackfilter31")),
      Stackfilter32(f.Get<SpinEdit>("Stackfilter32")),
      Stackfilter33(f.Get<SpinEdit>("Stackfilter33")),
      Statistical(f.Get<CheckBox>("Statistical")),
      Statisticspin(f.Get<SpinEdit>("Statisticspin")),
      Sigmalo(f.Get<CheckBox>("Sigmalo")),
      sigmahi(f.Get<CheckBox>("sigmahi")),
      RejectMax(f.Get<CheckBox>("RejectMax")),
      CutSigmahidown(f.Get<CheckBox>("CutSigmahidown")),
      Lowpixdetect(f.Get<SpinEdit>("Lowpixdetect")),
      Recordsigma(f.Get<CheckBox>("Recordsigma")),
      SingleEventDetect(f.Get<CheckBox>("SingleEventDetect")),
      INCLEXCLbox(f.Get<RadioGroup>("INCLEXCLbox")),
      Sigmalist(f.Get<Memo>("Sigmalist")),
      SetLimitButton(f.Get<Control>("SetLimitButton")),
      LimitStack(f.Get<SpinEdit>("LimitStack")),
      StackFramesList(f.Get<CheckListBox>("StackFramesList")),
      Optimizer_chart(f.Get<Chart>("Optimizer_chart")),
      Optimizebutton(f.Get<Control>("Optimizebutton")),
      OptimizeandStackButton(f.Get<Control>("OptimizeandStackButton")),
      Showbuttonp2(f.Get<Control>("Showbuttonp2")),
      Limit_to_optimize(f.Get<CheckBox>("Limit_to_optimize")),
      MultiAlign(f.Get<RadioGroup>("MultiAlign")),
      SpTBXSpinEditItem1(f.Get<SpinEdit>("SpTBXSpinEditItem1")),
      Alignmentpointlist(f.Get<CheckListBox>("Alignmentpointlist")),
      differencecutslider(f.Get<TrackBar>("differencecutslider")),
      New_DifferenceCutSlider(f.Get<TrackBar>("New_DifferenceCutSlider")),
      GlobalStack_chart(f.Get<Chart>("GlobalStack_chart")),
      RxLabel2(f.Get<Control>("RxLabel2")),
      RxLabel4(f.Get<Control>("RxLabel4")),
      RxLabel5(f.Get<Control>("RxLabel5")),
      Stackframelabel(f.Get<Control>("Stackframelabel")),
      StackQuality(f.Get<Control>("StackQuality")),
      Selectoff(f.Get<Control>("Selectoff")),
      Stackdifference(f.Get<Control>("Stackdifference")),
      Multi_Alignpt_graph(f.Get<SpinEdit>("Multi_Alignpt_graph")),
      Multi_QualSlider(f.Get<TrackBar>("Multi_QualSlider")),
      New_Multi_Difslider(f.Get<TrackBar>("New_Multi_Difslider")),
      Multi_DifSlider(f.Get<TrackBar>("Multi_DifSlider")),
      chart10(f.Get<Chart>("chart10")),
      StackAPquality(f.Get<Control>("StackAPquality")),
      StackAPDifference(f.Get<Control>("StackAPDifference")),
      DisabledApoint(f.Get<Control>("DisabledApoint")),
      Showstackgraph(f.Get<CheckBox>("Showstackgraph")),
      SpTBXItem5(f.Get<Control>("SpTBXItem5")),
      ResampleDrizzlegroup(f.Get<RadioGroup>("ResampleDrizzlegroup")),
      DrizzleResampleActive(f.Get<MenuItem>("DrizzleResampleActive")),
      DrizzleActive(f.Get<MenuItem>("DrizzleActive")),
      Drizzlefact(f.Get<SpinEdit>("Drizzlefact")),
      RestartAlign(f.Get<Control>("RestartAlign")),
      Resamplemethodlabel(f.Get<Control>("Resamplemethodlabel")),
      Resamplefactorlabel(f.Get<Control>("Resamplefactorlabel")),
      ActiveSigmastack(f.Get<MenuItem>("ActiveSigmastack")),
      Morph_method(f.Get<RadioGroup>("Morph_method")),
      SetRegionofInterestButton(f.Get<MenuItem>("SetRegionofInterestButton")),
      SpTBXItem23(f.Get<Control>("SpTBXItem23")),
      SpTBXItem9(f.Get<Control>("SpTBXItem9")),
      Stack_Button(f.Get<Control>("Stack_Button")),
      SaveButton(f.Get<Control>("SaveButton")),
      Showalignpoints(f.Get<Control>("Showalignpoints")),
      Showstackcount(f.Get<MenuItem>("Showstackcount")),
      Resizebutton(f.Get<MenuItem>("Resizebutton")),
      SHowStackSlice(f.Get<MenuItem>("SHowStackSlice")),
      CalculateStackSlice(f.Get<CheckBox>("CalculateStackSlice")),
      stackSliceSlider(f.Get<SpinEdit>("stackSliceSlider")),
      Memo1(f.Get<Memo>("Memo1")),
      Overview_Image(f.Get<ImageView>("Overview_Image")) {}

}  // namespace orbelune::controls
