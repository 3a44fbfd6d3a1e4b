#pragma once
// The controls of the main window, one struct per page or panel.
#include "model/controls/AlignControls.h"
#include "model/controls/FinalControls.h"
#include "model/controls/MainControls.h"
#include "model/controls/PageControls.h"
#include "model/controls/SettingsControls.h"
#include "model/controls/SourceControls.h"
#include "model/controls/StackControls.h"
#include "model/controls/WaveletControls.h"
#include "model/form/Form.h"

namespace orbelune::controls {

// Stored and start-up controls that no page has created; runs last (it creates only
// what is still missing).
void createSettingsControls(form::Form& f);

// Every control of the main window, created in the form and reached through its page.
// The pages are made in this order, which is the window's component order.
class Ui {
public:
    explicit Ui(form::Form& f)
        : main(f),
          source(f),
          align(f),
          stack(f),
          wavelet(f),
          final(f),
          pages(f),
          settings((createSettingsControls(f), f)) {}
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    MainControls main;
    SourceControls source;
    AlignControls align;
    StackControls stack;
    WaveletControls wavelet;
    FinalControls final;
    PageControls pages;
    SettingsControls settings;
};

}  // namespace orbelune::controls
