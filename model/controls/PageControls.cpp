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

}  // namespace orbelune::controls
