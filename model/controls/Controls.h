#pragma once
// The controls of the main window, one struct per page or panel.
#include "model/controls/AlignControls.h"
#include "model/controls/BatchControls.h"
#include "model/controls/FilterControls.h"
#include "model/controls/FinalControls.h"
#include "model/controls/ImageInfoControls.h"
#include "model/controls/MainControls.h"
#include "model/controls/MaskControls.h"
#include "model/controls/PageControls.h"
#include "model/controls/PanelCommandControls.h"
#include "model/controls/PointsControls.h"
#include "model/controls/RenderControls.h"
#include "model/controls/ResizeControls.h"
#include "model/controls/SettingsControls.h"
#include "model/controls/SourceControls.h"
#include "model/controls/StackControls.h"
#include "model/controls/WaveletControls.h"
#include "model/form/Form.h"

namespace orbelune::controls {

// Every control of the main window, created in the form and reached through its page.
// Each page creates its own controls, in the order of its members; the pages are made
// in the order below, which is the window's component order.
class Ui {
public:
    explicit Ui(form::Form& f)
        : main(f), source(f), align(f), stack(f), filter(f), wavelet(f), final(f), pages(f), settings(f), render(f),
          info(f), points(f), resize(f), mask(f), batch(f), commands(f) {}
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    MainControls main;            // window, tabs, status bar, batch, message-box options
    SourceControls source;        // opening, frame browser, checklist, file dialogs
    AlignControls align;          // "Align" page
    StackControls stack;          // "Optimize" and "Stack" pages
    FilterControls filter;        // the pre-filter panel of "Align" and "Optimize"
    WaveletControls wavelet;      // "Wavelet" page
    FinalControls final;          // "Final" page
    PageControls pages;           // sheets and dockable panels of the page gate
    SettingsControls settings;    // stored and start-up controls
    RenderControls render;        // render panels of the "Wavelet" page
    ImageInfoControls info;       // image-info panel and save options
    PointsControls points;        // alignment-point table, grid and points files
    ResizeControls resize;        // the crop and the resize panel of the "Final" page
    MaskControls mask;            // the mask panel of the "Wavelet" page
    BatchControls batch;          // batch panel, wavelet scheme and filter files
    PanelCommandControls commands;   // frame-number spin, small panel commands
};

}  // namespace orbelune::controls
