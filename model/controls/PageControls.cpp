/*
 * Creates the tab sheets, the page control and the dockable panels in the form, and keeps a
 * reference to each. Sheets are made visible with captions; panels go through a local helper that
 * makes them hidden and without a caption. Nothing happens after the initialiser list, so the
 * state set there is the starting state.
 */
#include "model/controls/PageControls.h"

#include <string>

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// The last argument hides the panel. It has to be given because control() makes a visible control
// by default, and the empty caption is written out only to reach that argument.
Control& panel(Form& f, const std::string& name) { return control(f, name, "TSpTBXDockablePanel", "", false); }

}  // namespace

// The items of PageControl1 are the names of the sheets, not their captions: index 3 is
// "TabSheet4", whose caption is "Wavelets". Renaming or reordering a sheet therefore means
// changing this list too. Index 0 starts on "TabSheet1", captioned "Align".
PageControls::PageControls(Form& f)
    // The sheets under Tab_pages.
    : TabSheet1(control(f, "TabSheet1", "TTabSheet", "Align")),
      TabSheet2(control(f, "TabSheet2", "TTabSheet", "Optimize")),
      TabSheet3(control(f, "TabSheet3", "TTabSheet", "Stack")),
      TabSheet4(control(f, "TabSheet4", "TTabSheet", "Wavelets")),
      TabSheet5(control(f, "TabSheet5", "TTabSheet", "Final")),
      TabSheet6(control(f, "TabSheet6", "TTabSheet", "About")),
      PageControl1(tabs(f, "PageControl1", "TPageControl",
                        {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5", "TabSheet6"}, 0)),
      // The dockable panels the page gate arranges, hidden at start.
      Aligned_Panel(panel(f, "Aligned_Panel")),
      FFTSPectrum_Panel(panel(f, "FFTSPectrum_Panel")),
      Registergraph_Panel(panel(f, "Registergraph_Panel")),
      MultiAlign_Panel(panel(f, "MultiAlign_Panel")),
      Filter_Panel(panel(f, "Filter_Panel")),
      Optimizer_Panel(panel(f, "Optimizer_Panel")),
      Movements_panel(panel(f, "Movements_panel")),
      Alignmentpoints_Panel(panel(f, "Alignmentpoints_Panel")),
      StackList_Panel(panel(f, "StackList_Panel")),
      Stackgraphs_Panel(panel(f, "Stackgraphs_Panel")),
      SigmaEvent_Panel(panel(f, "SigmaEvent_Panel")),
      RGBAlign_Panel(panel(f, "RGBAlign_Panel")),
      Compare_Panel(panel(f, "Compare_Panel")),
      Layer1Filterpanel(panel(f, "Layer1Filterpanel")),
      Zoom_Panel(panel(f, "Zoom_Panel")),
      Gamma_Panel(panel(f, "Gamma_Panel")),
      Histogram_Panel(panel(f, "Histogram_Panel")),
      HistoRGB_Panel(panel(f, "HistoRGB_Panel")),
      WaveletFilter_Panel(panel(f, "WaveletFilter_Panel")),
      WaveletSection_panel(panel(f, "WaveletSection_panel")),
      SpecialHisto_panel(panel(f, "SpecialHisto_panel")),
      Linegraphpanel(panel(f, "Linegraphpanel")),
      Create_Mask_Panel(panel(f, "Create_Mask_Panel")),
      StackSlicePanel(panel(f, "StackSlicePanel")),
      LRGBMix_panel(panel(f, "LRGBMix_panel")),
      HLS_Panel(panel(f, "HLS_Panel")),
      ActiveOptions_Panel(panel(f, "ActiveOptions_Panel")) {}

}  // namespace orbelune::controls
