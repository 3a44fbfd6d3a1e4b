#include "model/controls/PageControls.h"
#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

// The sheets under Tab_pages and the dockable panels the page gate arranges. A page
// that creates one of them itself keeps its own definition (this runs after the pages).
void createPageControls(Form& f) {
    const char* sheets[][2] = {{"TabSheet1", "Align"},    {"TabSheet2", "Optimize"}, {"TabSheet3", "Stack"},
                               {"TabSheet4", "Wavelets"}, {"TabSheet5", "Final"},    {"TabSheet6", "About"}};
    for (const auto& [name, caption] : sheets)
        if (!f.Find(name)) f.Add<Control>(name, "TTabSheet").SetCaption(caption);
    if (!f.Find("PageControl1")) {
        auto& pages = f.Add<TabControl>("PageControl1", "TPageControl");
        pages.SetItems({"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5", "TabSheet6"});
        pages.SetItemIndex(0);
    }

    for (const char* name :
         {"Framelist_Panel", "Aligned_Panel", "FFTSPectrum_Panel", "Registergraph_Panel", "MultiAlign_Panel",
          "Filter_Panel", "Optimizer_Panel", "Movements_panel", "Alignmentpoints_Panel", "StackList_Panel",
          "Stackgraphs_Panel", "SigmaEvent_Panel", "RGBAlign_Panel", "Compare_Panel", "Layer1Filterpanel",
          "Zoom_Panel", "Gamma_Panel", "Histogram_Panel", "HistoRGB_Panel", "WaveletFilter_Panel",
          "WaveletSection_panel", "SpecialHisto_panel", "Linegraphpanel", "Create_Mask_Panel", "StackSlicePanel",
          "LRGBMix_panel", "HLS_Panel", "ActiveOptions_Panel"})
        if (!f.Find(name)) f.Add<Control>(name, "TSpTBXDockablePanel").SetVisible(false);
}


PageControls::PageControls(Form& f)
    : TabSheet1(f.Get<Control>("TabSheet1")),
      TabSheet2(f.Get<Control>("TabSheet2")),
      TabSheet3(f.Get<Control>("TabSheet3")),
      TabSheet4(f.Get<Control>("TabSheet4")),
      TabSheet5(f.Get<Control>("TabSheet5")),
      TabSheet6(f.Get<Control>("TabSheet6")),
      PageControl1(f.Get<TabControl>("PageControl1")),
      Aligned_Panel(f.Get<Control>("Aligned_Panel")),
      FFTSPectrum_Panel(f.Get<Control>("FFTSPectrum_Panel")),
      Registergraph_Panel(f.Get<Control>("Registergraph_Panel")),
      MultiAlign_Panel(f.Get<Control>("MultiAlign_Panel")),
      Filter_Panel(f.Get<Control>("Filter_Panel")),
      Optimizer_Panel(f.Get<Control>("Optimizer_Panel")),
      Movements_panel(f.Get<Control>("Movements_panel")),
      Alignmentpoints_Panel(f.Get<Control>("Alignmentpoints_Panel")),
      StackList_Panel(f.Get<Control>("StackList_Panel")),
      Stackgraphs_Panel(f.Get<Control>("Stackgraphs_Panel")),
      SigmaEvent_Panel(f.Get<Control>("SigmaEvent_Panel")),
      RGBAlign_Panel(f.Get<Control>("RGBAlign_Panel")),
      Compare_Panel(f.Get<Control>("Compare_Panel")),
      Layer1Filterpanel(f.Get<Control>("Layer1Filterpanel")),
      Zoom_Panel(f.Get<Control>("Zoom_Panel")),
      Gamma_Panel(f.Get<Control>("Gamma_Panel")),
      Histogram_Panel(f.Get<Control>("Histogram_Panel")),
      HistoRGB_Panel(f.Get<Control>("HistoRGB_Panel")),
      WaveletFilter_Panel(f.Get<Control>("WaveletFilter_Panel")),
      WaveletSection_panel(f.Get<Control>("WaveletSection_panel")),
      SpecialHisto_panel(f.Get<Control>("SpecialHisto_panel")),
      Linegraphpanel(f.Get<Control>("Linegraphpanel")),
      Create_Mask_Panel(f.Get<Control>("Create_Mask_Panel")),
      StackSlicePanel(f.Get<Control>("StackSlicePanel")),
      LRGBMix_panel(f.Get<Control>("LRGBMix_panel")),
      HLS_Panel(f.Get<Control>("HLS_Panel")),
      ActiveOptions_Panel(f.Get<Control>("ActiveOptions_Panel")) {}

}  // namespace orbelune::controls
