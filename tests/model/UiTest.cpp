#include <gtest/gtest.h>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"

using namespace orbelune;

// Every control a page creates is reachable through its page's typed references, and
// each reference is the control the registry finds under that name.
TEST(Ui, EveryCreatedControlIsBoundOnce) {
    ScriptedHost host;
    Workspace ws(host);
    // The page structs hold nothing but references.
    constexpr size_t ref = sizeof(form::Component*);
    const size_t bound = (sizeof(controls::MainControls) + sizeof(controls::SourceControls) +
                          sizeof(controls::AlignControls) + sizeof(controls::StackControls) + sizeof(controls::FilterControls) +
                          sizeof(controls::WaveletControls) + sizeof(controls::FinalControls) +
                          sizeof(controls::PageControls) + sizeof(controls::SettingsControls) +
                          sizeof(controls::RenderControls) + sizeof(controls::ImageInfoControls) +
                          sizeof(controls::PointsControls) + sizeof(controls::ResizeControls) +
                          sizeof(controls::MaskControls) + sizeof(controls::BatchControls) +
                          sizeof(controls::PanelCommandControls)) /
                         ref;
    EXPECT_EQ(bound, ws.form.Components().size());

    struct Case {
        form::Component& control;
        const char* name;
    };
    for (const Case& c : {Case{ws.ui.stack.Stack_Button, "Stack_Button"}, Case{ws.ui.source.Loaded_Image, "loaded_image"},
                          Case{ws.ui.align.Alignmethod, "ALIGNMETHOD"}, Case{ws.ui.main.Tab_pages, "Tab_pages"}})
        EXPECT_EQ(ws.form.Find(c.name), &c.control) << c.name;
}
