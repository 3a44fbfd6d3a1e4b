#pragma once
// The controls of the main window, one creator per page or panel, called in this order
// by the Workspace (the order is the window's component order).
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

void createMainControls(form::Form& f);      // window, tabs, status bar, batch, message-box options
void createSourceControls(form::Form& f);    // opening, frame browser, checklist, file dialogs
void createAlignControls(form::Form& f);     // "Align" page
void createStackControls(form::Form& f);     // "Optimize" and "Stack" pages
void createWaveletControls(form::Form& f);   // "Wavelet" page
void createFinalControls(form::Form& f);     // "Final" page
void createPageControls(form::Form& f);      // sheets and dockable panels of the page gate (only what is missing)
// Stored and start-up controls that no page has created; runs last (it creates only
// what is still missing).
void createSettingsControls(form::Form& f);

inline void createAll(form::Form& f) {
    createMainControls(f);
    createSourceControls(f);
    createAlignControls(f);
    createStackControls(f);
    createWaveletControls(f);
    createFinalControls(f);
    createPageControls(f);
    createSettingsControls(f);   // keep last
}

// Every control of the main window, created in the form and reached through its page.
class Ui {
    struct Created {
        explicit Created(form::Form& f) { createAll(f); }
    } created_;

public:
    explicit Ui(form::Form& f)
        : created_(f), main(f), source(f), align(f), stack(f), wavelet(f), final(f), pages(f), settings(f) {}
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
