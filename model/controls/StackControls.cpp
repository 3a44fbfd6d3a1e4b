/*
 * Creates the controls for stacking: output style, multi-point options, stack filter, sigma stack,
 * optimizer, sub-pixel plot, stack graphs and run buttons. The initialiser list binds the members
 * to controls that the make helpers, or Form::Add for the timer, put in the form, with their
 * captions, ranges and start values. The constructor body then finishes a few of them through the
 * bound references: chart titles, timer, plot sizes, a hint and a floating panel. The stacking
 * itself is done elsewhere; what is set here is the state it starts from.
 */
#include "model/controls/StackControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// Spins given 0 for both limits, such as the nine Stackfilter ones and Lowpixdetect, have no
// limits: SpinEdit::SetValue clamps only when MaxValue is above MinValue. That is how Lowpixdetect
// can start at 100. Sliders differ: StackSlider and Multi_QualSlider, with range 0 to 0, can hold
// nothing but 0 until their maximum is raised. The start value of a radio group is an item index,
// so MultiAlign begins at "Multi-Quantity". The doubled '&' in captions is the Windows way to show
// one '&' instead of marking a shortcut key.
StackControls::StackControls(Form& f)
    : Stack_Image(image(f, "Stack_Image")),
      StackSlider(track(f, "StackSlider", 0, 0)),
      // Output style.
      Resampled(check(f, "Resampled", "Resampling", false, false)),
      Drizzling(check(f, "Drizzling", "Drizzling", false, false)),
      Drizzle2(check(f, "Drizzle2", "Use Drizzling")),
      ResampleSpin(hidden(barSpin(f, "ResampleSpin", 1.0, 4.0, 2.0, true, 1))),
      ResampleMethod(hidden(combo(f, "ResampleMethod", {"Bell", "Bspline", "Lanczos", "Mitchell"}, 0))),
      Pixfrac(barSpin(f, "Pixfrac", 10, 150, 50)),
      FastStack(check(f, "FastStack", "Fast method", true)),
      Expandstack(check(f, "Expandstack", "Expand to maximum imagesize")),
      Edgewidth(barSpin(f, "Edgewidth", 0, 10, 0)),
      ShowStacking(check(f, "ShowStacking", "Show Stacking")),
      Histostretch(check(f, "Histostretch", "Stretch histogram after stacking")),
      SwapRedBlue(check(f, "SwapRedBlue", "Swap Red/Blue channels")),
      LumiChannelUse(disabled(check(f, "LumiChannelUse", "Use Luminance (file)"))),
      // Multi-point stacking.
      Seams(check(f, "Seams", "Use feather of ")),
      SeamWidths(barSpin(f, "SeamWidths", 1, 50, 5)),
      NewIntensBalance(check(f, "NewIntensBalance", "Normalisation of frame intensity", true)),
      Macorrect(check(f, "Macorrect", "De-Shift", true, false)),
      Derotate(check(f, "Derotate", "De - Rotate")),
      OptimalDerotate(check(f, "OptimalDerotate", "Optimal Derotate")),
      Morph(check(f, "Morph", "Morphing")),
      Alignmentpoints(check(f, "Alignmentpoints", "Show alignment sections")),
      ShowStacklist(check(f, "ShowStacklist", "Show Stacklist")),
      Statisticalstackbutton(disabled(control(f, "Statisticalstackbutton", "TSpTBXButton", "Sigma stack"))),
      interlaceinterpolation(radio(f, "interlaceinterpolation", "Interlace",
                                   {"none", "odd && even lines", "odd lines ", "even lines "}, 0)),
      // Dark frame factor.
      DarkframeAdjust(barSpin(f, "DarkframeAdjust", 0.0, 10.0, 1.0, true, 1, "Darkframe Factor")),
      // Stack filter.
      Stackfilterset(menu(f, "Stackfilterset", "Active")),
      Stackfiltermethod(combo(f, "Stackfiltermethod", FilterPresetNames(), 0)),
      Stackfilter11(barSpin(f, "Stackfilter11", 0, 0, 1)),
      Stackfilter12(barSpin(f, "Stackfilter12", 0, 0, 1)),
      Stackfilter13(barSpin(f, "Stackfilter13", 0, 0, 1)),
      Stackfilter21(barSpin(f, "Stackfilter21", 0, 0, 1)),
      Stackfilter22(barSpin(f, "Stackfilter22", 0, 0, 1)),
      Stackfilter23(barSpin(f, "Stackfilter23", 0, 0, 1)),
      Stackfilter31(barSpin(f, "Stackfilter31", 0, 0, 1)),
      Stackfilter32(barSpin(f, "Stackfilter32", 0, 0, 1)),
      Stackfilter33(barSpin(f, "Stackfilter33", 0, 0, 1)),
      // Two-pass sigma stack and its events.
      Statistical(check(f, "Statistical", "S", false, false)),
      Statisticspin(barSpin(f, "Statisticspin", 0.01, 8.0, 2.0, true, 2)),
      Sigmalo(check(f, "Sigmalo", "Cut pixels below sigma-low", true)),
      sigmahi(check(f, "sigmahi", "Cut pixels above sigma-high", true)),
      RejectMax(check(f, "RejectMax", "Reject highest value per pixel")),
      CutSigmahidown(check(f, "CutSigmahidown", "Stack above average-intensity")),
      Lowpixdetect(barSpin(f, "Lowpixdetect", 0, 0, 100, false, 0, "Low pixelvalue")),
      Recordsigma(check(f, "Recordsigma", "Record", false, false)),
      SingleEventDetect(check(f, "SingleEventDetect", "Single Event Detect")),
      INCLEXCLbox(radio(f, "INCLEXCLbox", "Box", {"Include", "Exclude"}, 0)),
      Sigmalist(memo(f, "Sigmalist", "TTntListBox")),
      // The limit step and the optimizer page it opens.
      SetLimitButton(disabled(control(f, "SetLimitButton", "TSpTBXButton", "Limit"))),
      LimitStack(barSpin(f, "LimitStack", 1, 10000, 1)),
      StackFramesList(checkList(f, "StackFramesList")),
      Optimizer_chart(chart(f, "Optimizer_chart", {{"Series3", 0xFF0000}, {"Series4", 0x008000}})),
      // The run's progress along the optimizer chart.
      Showgraph2pointer(shape(f, "Showgraph2pointer", 0x00FFFF)),
      // Counts the time left of the point flow down while it runs.
      Timer1(f.Add<Timer>("Timer1", "TTimer")),
      Optimizebutton(control(f, "Optimizebutton", "TSpTBXButton", "Optimize")),
      OptimizeandStackButton(control(f, "OptimizeandStackButton", "TSpTBXButton", "Optimize && Stack")),
      Showbuttonp2(shape(f, "Showbuttonp2", 0x00FF00, false)),
      Limit_to_optimize(check(f, "Limit_to_optimize", "Limit to Optimize", true)),
      OptimizeSpin(spin(f, "OptimizeSpin", 1, 50, 1)),
      Filteralignment(menu(f, "Filteralignment", "Active")),
      Optimize_to_stack(check(f, "Optimize_to_stack", "Optimize to Stack", true)),
      Stack_to_wavelet(check(f, "Stack_to_wavelet", "Stack to Wavelet", true)),
      Xmove(control(f, "Xmove", "TLabel", "x sum:")),
      Ymove(control(f, "Ymove", "TLabel", "y sum:")),
      // The movements panel's plot: each optimised frame's shift as a pixel.
      Moveimage(image(f, "Moveimage")),
      MultiAlign(radio(f, "MultiAlign", "Multi A-method", {"Simple", "Multi-Quantity"}, 1)),
      SpTBXSpinEditItem1(barSpin(f, "SpTBXSpinEditItem1", 0, 1, 0, false, 0, "Apoint")),
      // The sub-pixel plot, a floating panel of its own with the "Apoint" spin.
      SubPixel_Panel(control(f, "SubPixel_Panel", "TSpTBXDockablePanel", "Sub-pixel offsets", false)),
      SubPixImage(image(f, "SubPixImage")),
      Alignmentpointlist(checkList(f, "Alignmentpointlist")),
      // Stack sliders and graphs.
      differencecutslider(track(f, "differencecutslider", 0, 1000, 1000, false)),
      New_DifferenceCutSlider(track(f, "New_DifferenceCutSlider", 0, 1000, 0)),
      GlobalStack_chart(chart(f, "GlobalStack_chart", {{"FastLineSeries1", 0xFF0000}, {"FastLineSeries2", 0x008000}})),
      RxLabel2(control(f, "RxLabel2", "TLabel")),
      RxLabel4(control(f, "RxLabel4", "TLabel")),
      RxLabel5(control(f, "RxLabel5", "TLabel")),
      Stackframelabel(control(f, "Stackframelabel", "TLabel")),
      StackQuality(shape(f, "StackQuality", 0x00FF00)),
      Selectoff(shape(f, "Selectoff")),
      Stackdifference(shape(f, "Stackdifference", 0x00FF00)),
      Multi_Alignpt_graph(barSpin(f, "Multi_Alignpt_graph", 1, 100, 1)),
      Multi_QualSlider(track(f, "Multi_QualSlider", 0, 0, 0)),
      New_Multi_Difslider(track(f, "New_Multi_Difslider", 0, 1000, 0)),
      Multi_DifSlider(track(f, "Multi_DifSlider", 0, 1000, 1000, false)),
      chart10(chart(f, "chart10", {{"FastLineSeries3", 0xFF0000}, {"FastLineSeries4", 0x008000}, {"Series7", 0}})),
      StackAPquality(shape(f, "StackAPquality")),
      StackAPDifference(shape(f, "StackAPDifference")),
      DisabledApoint(control(f, "DisabledApoint", "TLabel", "", false)),
      Showstackgraph(check(f, "Showstackgraph", "Show Stackgraph")),
      SpTBXItem5(control(f, "SpTBXItem5", "TSpTBXItem", "Reset")),
      // Stacking options.
      ResampleDrizzlegroup(radio(f, "ResampleDrizzlegroup", "Style", {"None", "Resampling", "Drizzling"}, 0)),
      DrizzleResampleActive(menu(f, "DrizzleResampleActive", "Active")),
      DrizzleActive(menu(f, "DrizzleActive", "Active")),
      Drizzlefact(hidden(barSpin(f, "Drizzlefact", 1.0, 3.0, 2.0, true, 2))),
      RestartAlign(control(f, "RestartAlign", "TSpTBXButton", "Realign_with Processed", false)),
      Resamplemethodlabel(control(f, "Resamplemethodlabel", "TLabel", "", false)),
      Resamplefactorlabel(control(f, "Resamplefactorlabel", "TLabel", "", false)),
      ActiveSigmastack(menu(f, "ActiveSigmastack", "Active")),
      Morph_method(radio(f, "Morph_method", "Morph method", {"Default", "Bwarp", "Pwarp"}, 0, false)),
      SetRegionofInterestButton(menu(f, "SetRegionofInterestButton", "Region of interest")),
      SpTBXItem23(control(f, "SpTBXItem23", "TSpTBXItem", "Set")),
      SpTBXItem9(control(f, "SpTBXItem9", "TSpTBXItem", "Reset")),
      // Stacking run controls.
      Stack_Button(control(f, "Stack_Button", "TSpTBXButton", "Stack")),
      SaveButton(control(f, "SaveButton", "TSpTBXButton", "Save image")),
      Showalignpoints(menu(f, "Showalignpoints", "Show Alignpoints", "TSpTBXButton")),
      Showstackcount(speed(f, "Showstackcount", "View\nStacksize")),
      Resizebutton(speed(f, "Resizebutton", "Resize")),
      SHowStackSlice(speed(f, "SHowStackSlice", "Create StackSlice")),
      CalculateStackSlice(check(f, "CalculateStackSlice", "Calculate StackSlice")),
      stackSliceSlider(barSpin(f, "stackSliceSlider", 0, 1, 0)),
      Memo1(memo(f, "Memo1", "TMemo")),
      Overview_Image(image(f, "Overview_Image")) {
    // SeriesNamed matches the name exactly and appends a new series when it finds none. The name
    // here must therefore equal the one given to chart() above, or the title would go to an extra,
    // empty series while the real one stays untitled.
    Optimizer_chart.SeriesNamed("Series3").title = "Quality";
    // At one pixel for a whole step of shift, 200 pixels hold the 200 values from -100 to 99.
    // Counted from 0, a shift of -100 falls on pixel 0, no shift on pixel 100 and 99 on pixel 199.
    // A change of size changes the range of shifts that fits.
    Moveimage.SetBounds(0, 0, 200, 200);   // shifts of -100..99 on each axis
    // The interval is in milliseconds, as for a TTimer, so a tick comes every 5 seconds while the
    // timer runs.
    Timer1.Interval = 5000;
    // The timer is left off so that building the form starts no countdown; it has to be enabled
    // when a run begins.
    Timer1.TimerEnabled = false;
    // Series3 and Series4 are separate lines of the same chart, so their titles tell the quality
    // curve from the difference curve.
    Optimizer_chart.SeriesNamed("Series4").title = "Difference";
    // Multi_QualSlider starts with an empty range, so the hint is of use only once the slider has
    // been given frames to move through.
    Multi_QualSlider.SetHint("Press space to show the frame");
    // The panel is marked as floating here but was created with false as its last argument, so it
    // has to be shown separately. Floating decides only where it appears.
    SubPixel_Panel.Floating = true;
    // The sub-pixel plot gets the same 200 by 200 pixels as Moveimage, but only its width and
    // height are set, so its position is left as it was created. Code that draws into either plot
    // depends on these sizes.
    SubPixImage.SetWidth(200);
    SubPixImage.SetHeight(200);
}

}  // namespace orbelune::controls
