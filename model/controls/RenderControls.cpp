/*
 * Creates the controls of the render panels in the form: contrast and brightness, gamma, histogram
 * and stretch, colour balance, RGB alignment and the colour mixer. Each initialiser calls a helper
 * that adds one control, sets its starting values and returns the reference the member keeps.
 * Several buttons share a caption such as "Reset" or "Up", so the control name is what tells them
 * apart.
 */
#include "model/controls/RenderControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// Keeps the default extension the same for the gamma save and load dialogs. The filter texts are
// passed separately, so a change of extension has to be made in both of them as well as here.
FileDialog& gammaDialog(Form& f, const std::string& name, const std::string& filter, bool save) {
    return fileDialog(f, name, filter, "ogs", save);
}

}  // namespace

// The histogram range starts fully open: LovalSpin at 0, Hivalspin at 255 and mkRangeSlider1 with
// its thumbs at 0 and 1024. The two scales differ, so a value cannot be copied from one to the
// other unconverted. GammaMasked is unchecked and hidden, its last two arguments. The three mixer
// weights add up to 1 (0.299 + 0.587 + 0.114) and need the three decimals they are given;
// RedLRGBSlider, GreenLRGBSlider and BLueLRGBSlider in the settings start with the same digits as
// 299, 587 and 114.
RenderControls::RenderControls(Form& f)
    : Contrastlevel(spin(f, "Contrastlevel", 0, 400, 100)),
      Brightnesslevel(spin(f, "Brightnesslevel", -127, 128, 0)),
      SpTBXItem15(control(f, "SpTBXItem15", "TSpTBXItem", "Reset")),
      GammaSplineGraph(image(f, "GammaSplineGraph")),
      Linearspline(check(f, "Linearspline", "Linear")),
      Gammainstruction(control(f, "Gammainstruction", "TLabel", " right-click : insert a point   ctrl-left-click : delete a point  \n double - click : reset")),
      GammaMasked(check(f, "GammaMasked", "Masking active", false, false)),
      SpTBXItem18(control(f, "SpTBXItem18", "TSpTBXItem", "Reset")),
      SpTBXItem19(control(f, "SpTBXItem19", "TSpTBXItem", "Save")),
      SpTBXItem20(control(f, "SpTBXItem20", "TSpTBXItem", "Load")),
      GammaSave(gammaDialog(f, "GammaSave", "OrbeLune Gama|*.ogs", true)),
      GammaLoad(gammaDialog(f, "GammaLoad", "OrbeLune Gamma|*.ogs", false)),
      Chart4(chart(f, "Chart4", {{"Series2", 0x808080}, {"Series14", 0x0000FF}, {"Series15", 0x008000}, {"Series16", 0xFF0000}})),
      mkRangeSlider1(rangeSlider(f, "mkRangeSlider1", 0, 1024)),
      Loline(shape(f, "Loline")),
      Hiline(shape(f, "Hiline")),
      LovalSpin(spin(f, "LovalSpin", 0, 255, 0)),
      Hivalspin(spin(f, "Hivalspin", 0, 255, 255)),
      stretchbutton(control(f, "stretchbutton", "TBitBtn", "Stretch")),
      Button1(control(f, "Button1", "TButton", "Reset")),
      SpTBXItem14(control(f, "SpTBXItem14", "TSpTBXItem", "Reset")),
      HistoSmoother(spin(f, "HistoSmoother", 1, 20, 5)),
      Showpeak(check(f, "Showpeak", "Show peak")),
      Log(check(f, "Log", "Log-based graph")),
      Chart1(chart(f, "Chart1", {{"Series1", 0x0000FF}, {"Series9", 0x008000}, {"Series10", 0xFF0000}})),
      Autobalance(check(f, "Autobalance", "Autobalance")),
      Autobalancebutton(control(f, "Autobalancebutton", "TSpTBXButton", "Auto\nbalance")),
      resethisto1button(control(f, "resethisto1button", "TSpTBXButton", "Reset")),
      Redshow(check(f, "Redshow", "Red", true)),
      Greenshow(check(f, "Greenshow", "Green", true)),
      Blueshow(check(f, "Blueshow", "Blue", true)),
      RGBshifter(control(f, "RGBshifter", "TSpTBXButton", "Estimate")),
      SHOW_RGBALIGN_AREA(check(f, "SHOW_RGBALIGN_AREA", "Show Area")),
      upl(control(f, "upl", "TSpTBXButton", "Up")),
      dnl(control(f, "dnl", "TSpTBXButton", "Dn")),
      ltl(control(f, "ltl", "TSpTBXButton", "Lt")),
      rtl(control(f, "rtl", "TSpTBXButton", "Rt")),
      upr(control(f, "upr", "TSpTBXButton", "Up")),
      dnr(control(f, "dnr", "TSpTBXButton", "Dn")),
      ltr(control(f, "ltr", "TSpTBXButton", "Lt")),
      rtr(control(f, "rtr", "TSpTBXButton", "Rt")),
      SpTBXItem17(control(f, "SpTBXItem17", "TSpTBXItem", "Reset")),
      CreateBW(check(f, "CreateBW", "Create B/W image")),
      SpTBXItem7(control(f, "SpTBXItem7", "TSpTBXItem", "Reset")),
      Luminanceformula(control(f, "Luminanceformula", "TLabel", "Luminance = aR+bG+cB")),
      RxSpinEdit1(spin(f, "RxSpinEdit1", 0, 1.0, 0.299, true, 3)),
      RxSpinEdit2(spin(f, "RxSpinEdit2", 0, 1.0, 0.587, true, 3)),
      RxSpinEdit3(spin(f, "RxSpinEdit3", 0, 1.0, 0.114, true, 3)),
      SpTBXItem22(control(f, "SpTBXItem22", "TSpTBXItem", "Reset")),
      ResetButton(control(f, "ResetButton", "TSpTBXButton", "Reset")),
      SpTBXItem4(control(f, "SpTBXItem4", "TSpTBXItem", "Reset ")) {
}

}  // namespace orbelune::controls
