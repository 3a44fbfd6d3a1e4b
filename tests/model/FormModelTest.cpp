/*
 * Checks the form model that holds the controls and their values without a window: finding
 * controls by name, which changes in code call the handlers, and reading and writing properties as
 * text. Controls are created by Add on a Form, or come with a Workspace, and report changes
 * through Event members to which a test connects a counter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"

using namespace orbelune;
using namespace orbelune::form;

TEST(Form, FindsByNameOrPathWithoutRegardToCase) {
    ScriptedHost host;
    Workspace ws(host);
    EXPECT_EQ(ws.form.Find("mainform.COLOURSTACK"), ws.form.Find("Colourstack"));
    EXPECT_NE(ws.form.Find("colourstack"), nullptr);
    EXPECT_EQ(ws.form.Find("NoSuchControl"), nullptr);
    // Find answers an unknown name with null, whereas Get throws when the control is of another
    // type. Add throws for a name already taken, even in other capitals.
    EXPECT_THROW(ws.form.Get<TrackBar>("Colourstack"), std::logic_error);
    EXPECT_THROW(ws.form.Add<CheckBox>("COLOURSTACK", "TCheckBox"), std::logic_error);
}

// Which kinds fire their handler when their value is set in code.
TEST(Form, FiringRuleWhenSetInCode) {
    Form f;
    auto& check = f.Add<CheckBox>("c", "TCheckBox");
    auto& radio = f.Add<RadioGroup>("r");
    auto& track = f.Add<TrackBar>("t", "TTrackBar");
    auto& spin = f.Add<SpinEdit>("s", "TSpinEdit");
    auto& fspin = f.Add<SpinEdit>("fs", "TFloatSpinEdit", true, 2);
    auto& edit = f.Add<Edit>("e", "TEdit");
    auto& combo = f.Add<ComboBox>("cb");
    auto& tabs = f.Add<TabControl>("tc");
    auto& menu = f.Add<MenuItem>("m", "TMenuItem");
    // Items and ranges are filled in before the handlers are connected, so events from this setup
    // would not be counted.
    radio.SetItems({"a", "b", "c"});
    combo.SetItems({"a", "b", "c"});
    tabs.SetItems({"a", "b"});
    track.SetRange(0, 10);

    int fired = 0;
    for (Event* e : {&check.OnClick, &radio.OnClick, &track.OnChange, &spin.OnChange, &fspin.OnChange, &edit.OnChange,
                     &combo.OnChange, &tabs.OnChange, &menu.OnClick})
        e->connect([&] { ++fired; });

    // The cases run in order on the same controls and build on each other. The track bar goes to
    // 4, is pushed down to 3 by the new Max, and then 99 is cut to 3, which is no change and so
    // fires nothing.
    const struct { const char* what; std::function<void()> set; int fires; } cases[] = {
        {"check box ticked", [&] { check.SetChecked(true); }, 1},
        {"check box ticked again", [&] { check.SetChecked(true); }, 0},
        {"radio group index", [&] { radio.SetItemIndex(2); }, 1},
        {"radio group same index", [&] { radio.SetItemIndex(2); }, 0},
        {"track bar position", [&] { track.SetPosition(4); }, 1},
        {"track bar same position", [&] { track.SetPosition(4); }, 0},
        {"track bar Max below the position moves it", [&] { track.SetMax(3); }, 1},
        {"track bar position beyond Max is kept at Max", [&] { track.SetPosition(99); }, 0},
        {"spin value", [&] { spin.SetValue(7); }, 1},
        {"spin same value", [&] { spin.SetValue(7); }, 0},
        {"float spin value", [&] { fspin.SetValue(0.25); }, 1},
        {"edit text", [&] { edit.SetText("x"); }, 1},
        {"edit same text", [&] { edit.SetText("x"); }, 0},
        {"combo box index", [&] { combo.SetItemIndex(1); }, 0},
        {"combo box text", [&] { combo.SetText("c"); }, 0},
        {"tab index", [&] { tabs.SetItemIndex(1); }, 0},
        {"menu item checked", [&] { menu.SetChecked(true); }, 0},
    };
    for (const auto& c : cases) {
        fired = 0;
        c.set();
        EXPECT_EQ(fired, c.fires) << c.what;
    }
    EXPECT_EQ(track.Position(), 3);
    // Setting the text "c" selected the item at index 2, though no handler was called.
    EXPECT_EQ(combo.ItemIndex(), 2);
}

TEST(Form, PropertiesByNameAsText) {
    Form f;
    auto& check = f.Add<CheckBox>("Box", "TCheckBox");
    auto& spin = f.Add<SpinEdit>("Gamma", "TFloatSpinEdit", true, 2);
    auto& track = f.Add<TrackBar>("Slider", "TTrackBar");
    auto& combo = f.Add<ComboBox>("Area");
    combo.SetItems({"2048", "1024", "512"});
    // The order matters here too: Max becomes 20 first, so Position 25 is cut to 20. A decimal
    // comma is accepted, but the value reads back with a point, and property names ignore case.
    const struct { Component* c; const char* prop; const char* value; const char* readBack; } cases[] = {
        {&check, "checked", "True", "True"},
        {&check, "Alignment", "taLeftJustify", "taLeftJustify"},
        {&spin, "Value", "1,5", "1.5"},
        {&track, "Max", "20", "20"},
        {&track, "Position", "25", "20"},
        {&combo, "ItemIndex", "1", "1"},
        {&combo, "Text", "512", "512"},
        {&check, "Caption", "Colour", "Colour"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.c->SetProperty(c.prop, c.value)) << c.prop;
        EXPECT_EQ(c.c->GetProperty(c.prop).value_or("?"), c.readBack) << c.prop;
    }
    // Text that cannot be converted and unknown properties are reported by false, not by an
    // exception.
    EXPECT_FALSE(check.SetProperty("Checked", "maybe"));
    EXPECT_FALSE(spin.SetProperty("Value", "abc"));
    EXPECT_FALSE(check.SetProperty("NoSuchProperty", "1"));
    EXPECT_FALSE(check.GetProperty("NoSuchProperty").has_value());
}
