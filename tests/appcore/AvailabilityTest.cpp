#include <gtest/gtest.h>

#include "app/core/Availability.h"
#include "appcore/AppFixture.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

const std::string kNotAvailable = "Not available in this version";

struct Started {
    TempDir work, config;
    App app{work.path(), config.path()};
};

const PendingOperation& operationNamed(const std::vector<PendingOperation>& ops, const std::string& name) {
    for (const auto& op : ops)
        if (op.operation == name) return op;
    throw std::logic_error("no pending operation " + name);
}

}  // namespace

TEST(Availability, ControlsOfMissingOperationsAreDisabledWithTheNotice) {
    Started s;
    Workspace& ws = *s.app.ws;
    FormCreate(*s.app.mf);
    const auto pending = PendingOperations(ws, s.app.mf->ops);
    ASSERT_FALSE(pending.empty());
    for (const PendingOperation& op : pending) {
        EXPECT_FALSE(op.available) << op.operation;   // none of them is installed here
        ASSERT_FALSE(op.controls.empty()) << op.operation;
        for (const form::Component* c : op.controls) {
            EXPECT_FALSE(c->Available()) << c->Name;
            EXPECT_FALSE(c->Enabled()) << c->Name;
            EXPECT_EQ(c->Hint(), kNotAvailable) << c->Name;
        }
    }
    // Among them the options named for it, and none that is built.
    using Controls = std::initializer_list<const form::Component*>;
    for (const form::Component* c :
         Controls{&ws.ui.stack.Derotate, &ws.ui.stack.Morph, &ws.ui.main.ProjectSave})
        EXPECT_FALSE(c->Available()) << c->Name;
    for (const form::Component* c :
         Controls{&ws.ui.stack.Seams, &ws.ui.stack.Drizzling, &ws.ui.stack.Resampled, &ws.ui.align.AlignButton,
                  &ws.ui.align.ScanFramesbutton, &ws.ui.source.Avidebay, &ws.ui.source.CreateDarkframe1,
                  &ws.ui.stack.Optimizebutton, &ws.ui.stack.OptimizeandStackButton, &ws.ui.stack.Limit_to_optimize})
        EXPECT_TRUE(c->Available()) << c->Name;
}

TEST(Availability, TheCodeEnablingAnUnavailableControlLeavesItDisabled) {
    Started s;
    Workspace& ws = *s.app.ws;
    FormCreate(*s.app.mf);
    auto& button = ws.ui.source.SaveFramelistbutton;   // frame list files are not built yet
    int clicks = 0;
    button.OnClick.connect([&] { ++clicks; });
    button.SetEnabled(true);
    button.SetHint("Save the frame list");
    EXPECT_FALSE(button.Enabled());
    EXPECT_EQ(button.Hint(), kNotAvailable);
    button.Click();
    EXPECT_EQ(clicks, 0);
    // The morph handler enables the derotation option: it stays unavailable.
    ws.ui.stack.OptimalDerotate.SetEnabled(true);
    EXPECT_FALSE(ws.ui.stack.OptimalDerotate.Enabled());
    // Values set in code still hold: a SER reader ticks "Use Debayer" for raw frames.
    ws.ui.source.Avidebay.SetChecked(true);
    EXPECT_TRUE(ws.ui.source.Avidebay.Checked());
    // The code's own state comes back once the operation is installed.
    button.SetAvailable(true);
    EXPECT_TRUE(button.Enabled());
    EXPECT_EQ(button.Hint(), "Save the frame list");
}

TEST(Availability, AnInstalledOperationKeepsItsControlsAvailable) {
    Started s;
    Workspace& ws = *s.app.ws;
    ws.stack.WarpBitmapHook = [](int, const Bitmap24&, Bitmap24&) {};
    ws.selection.CALL_OPTIMIZE_STACK = [] {};
    s.app.mf->ops.LoadProjectClick = [] {};
    FormCreate(*s.app.mf);
    const auto pending = PendingOperations(ws, s.app.mf->ops);
    for (const char* name : {"morphing", "project loading"}) {
        const PendingOperation& op = operationNamed(pending, name);
        EXPECT_TRUE(op.available) << name;
        for (const form::Component* c : op.controls) EXPECT_TRUE(c->Available()) << c->Name;
    }
    EXPECT_TRUE(ws.ui.stack.Morph.Enabled());
    // The optimizer is built: its controls are not pending at all.
    for (const PendingOperation& op : pending)
        for (const form::Component* c : op.controls) EXPECT_NE(c, &ws.ui.stack.OptimizeandStackButton) << op.operation;
    EXPECT_FALSE(operationNamed(pending, "frame derotation").available);
    EXPECT_FALSE(ws.ui.stack.Derotate.Enabled());
    EXPECT_FALSE(ws.ui.main.ProjectSave.Available());
}
