#pragma once
// Creating controls with their design-time values, shared by the page files. Each helper
// adds one control to the form and returns it, so that a page binds what it creates.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/form/Form.h"

namespace orbelune::controls::make {

// The 3 x 3 kernel presets, as the stack filter and the pre-filter list them.
inline std::vector<std::string> FilterPresetNames() {
    return {"Flat", "Sobel", "lowpass1", "lowpass2", "lowpass3", "lowpass4", "laplace", "laplace2", "laplaceedge",
            "focus"};
}

// Design-time states set on a control just made.
inline form::SpinEdit& stepped(form::SpinEdit& s, double increment) {
    s.Increment = increment;
    return s;
}
template <class T>
T& disabled(T& c) {
    c.SetEnabled(false);
    return c;
}
template <class T>
T& hidden(T& c) {
    c.SetVisible(false);
    return c;
}

// Labels, shapes, buttons, panels, sheets and plain menu entries.
inline form::Control& control(form::Form& f, const std::string& name, const std::string& kind,
                              const std::string& caption = "", bool visible = true) {
    auto& c = f.Add<form::Control>(name, kind);
    c.SetCaption(caption);
    c.SetVisible(visible);
    return c;
}

inline form::Control& shape(form::Form& f, const std::string& name, uint32_t brush = 0, bool visible = true) {
    auto& c = control(f, name, "TShape", "", visible);
    c.BrushColor = brush;
    return c;
}

// Menu items and speed buttons: they hold a checked (down) state of their own.
inline form::MenuItem& menu(form::Form& f, const std::string& name, const std::string& caption,
                            const std::string& kind = "TSpTBXItem") {
    auto& m = f.Add<form::MenuItem>(name, kind);
    m.SetCaption(caption);
    return m;
}

inline form::MenuItem& speed(form::Form& f, const std::string& name, const std::string& caption) {
    return menu(f, name, caption, "TSpeedButton");
}

// Check boxes.
inline form::CheckBox& check(form::Form& f, const std::string& name, const std::string& caption, bool checked = false,
                             bool visible = true) {
    auto& c = f.Add<form::CheckBox>(name, "TSpTBXCheckBox");
    c.SetCaption(caption);
    c.SetChecked(checked);
    c.SetVisible(visible);
    return c;
}

// Spin edits: the plain and float kinds, and the toolbar kind with its caption.
inline form::SpinEdit& spin(form::Form& f, const std::string& name, double mn, double mx, double value,
                            bool isFloat = false, int decimals = 0) {
    auto& s = f.Add<form::SpinEdit>(name, isFloat ? "TRxSpinEdit" : "TSpinEdit", isFloat, decimals);
    s.MinValue = mn;
    s.MaxValue = mx;
    s.SetValue(value);
    return s;
}

inline form::SpinEdit& barSpin(form::Form& f, const std::string& name, double mn, double mx, double value,
                               bool isFloat = false, int decimals = 0, const std::string& caption = "") {
    auto& s = f.Add<form::SpinEdit>(name, "TSpTBXSpinEdit", isFloat, decimals);
    s.MinValue = mn;
    s.MaxValue = mx;
    s.SetValue(value);
    s.SetCaption(caption);
    return s;
}

inline form::TrackBar& track(form::Form& f, const std::string& name, int mn, int mx, int position = 0,
                             bool visible = true) {
    auto& t = f.Add<form::TrackBar>(name, "TTrackBar");
    t.SetRange(mn, mx);
    t.SetPosition(position);
    t.SetVisible(visible);
    return t;
}

inline form::RangeSlider& rangeSlider(form::Form& f, const std::string& name, int mn, int mx) {
    auto& r = f.Add<form::RangeSlider>(name, "TmkRangeSlider");
    r.SetRange(mn, mx);
    r.SetPositions(mn, mx);
    return r;
}

inline form::Edit& edit(form::Form& f, const std::string& name, const std::string& kind = "TEdit") {
    return f.Add<form::Edit>(name, kind);
}

// Item lists: radio groups, combo boxes, tab controls.
inline form::RadioGroup& radio(form::Form& f, const std::string& name, const std::string& caption,
                               std::vector<std::string> items, int index, bool visible = true) {
    auto& r = f.Add<form::RadioGroup>(name, "TSpTBXRadioGroup");
    r.SetCaption(caption);
    r.SetItems(std::move(items));
    r.SetItemIndex(index);
    r.SetVisible(visible);
    return r;
}

// The plain kind, as the stored settings have it: no caption.
inline form::RadioGroup& plainRadio(form::Form& f, const std::string& name, std::vector<std::string> items, int index,
                                    bool visible = true) {
    auto& r = f.Add<form::RadioGroup>(name, "TRadioGroup");
    r.SetItems(std::move(items));
    r.SetItemIndex(index);
    r.SetVisible(visible);
    return r;
}

inline form::ComboBox& combo(form::Form& f, const std::string& name, std::vector<std::string> items = {},
                             int index = -1, const std::string& kind = "TSpTBXComboBox") {
    auto& c = f.Add<form::ComboBox>(name, kind);
    c.SetItems(std::move(items));
    c.SetItemIndex(index);
    return c;
}

// A combo box whose text starts as its own name.
inline form::ComboBox& namedCombo(form::Form& f, const std::string& name, std::vector<std::string> items = {},
                                  const std::string& kind = "TComboBox") {
    auto& c = f.Add<form::ComboBox>(name, kind);
    c.SetItems(std::move(items));
    c.SetText(name);
    return c;
}

inline form::TabControl& tabs(form::Form& f, const std::string& name, const std::string& kind,
                              std::vector<std::string> items, int index = -1) {
    auto& t = f.Add<form::TabControl>(name, kind);
    t.SetItems(std::move(items));
    t.SetItemIndex(index);
    return t;
}

// Lists of lines and of checked items.
inline form::Memo& memo(form::Form& f, const std::string& name, const std::string& kind) {
    return f.Add<form::Memo>(name, kind);
}

inline form::CheckListBox& checkList(form::Form& f, const std::string& name, std::vector<std::string> items = {}) {
    auto& c = f.Add<form::CheckListBox>(name, "TCheckListBox");
    c.SetItems(std::move(items));
    return c;
}

// Pictures and graphs.
inline form::ImageView& image(form::Form& f, const std::string& name) { return f.Add<form::ImageView>(name, "TImage"); }

struct SeriesColour {
    const char* name;
    uint32_t colour;
};

inline form::Chart& chart(form::Form& f, const std::string& name, std::vector<SeriesColour> series = {}) {
    auto& c = f.Add<form::Chart>(name, "TChart");
    for (const auto& [s, colour] : series) c.SeriesNamed(s).colour = colour;
    return c;
}

inline form::ScrollBox& scrollBox(form::Form& f, const std::string& name) {
    return f.Add<form::ScrollBox>(name, "TScrollBox");
}

// File dialogs.
inline form::FileDialog& dialog(form::Form& f, const std::string& name, const std::string& kind, bool save = false) {
    auto& d = f.Add<form::FileDialog>(name, kind);
    d.Save = save;
    return d;
}

// A file dialog of one kind of file: its filter and default extension.
inline form::FileDialog& fileDialog(form::Form& f, const std::string& name, const std::string& filter,
                                    const std::string& ext, bool save) {
    auto& d = dialog(f, name, save ? "TSaveDialog" : "TOpenDialog", save);
    d.Filter = filter;
    d.DefaultExt = ext;
    return d;
}

}  // namespace orbelune::controls::make
