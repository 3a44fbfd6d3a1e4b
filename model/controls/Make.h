#pragma once
// Creating controls with their design-time values, shared by the page files.
#include <string>
#include <utility>
#include <vector>

#include "model/form/Form.h"

namespace orbelune::controls::make {

inline form::CheckBox& check(form::Form& f, const std::string& name, const std::string& caption, bool checked = false,
                             bool visible = true) {
    auto& c = f.Add<form::CheckBox>(name, "TSpTBXCheckBox");
    c.SetCaption(caption);
    c.SetChecked(checked);
    c.SetVisible(visible);
    return c;
}

inline form::Control& control(form::Form& f, const std::string& name, const std::string& kind,
                              const std::string& caption = "", bool visible = true) {
    auto& c = f.Add<form::Control>(name, kind);
    c.SetCaption(caption);
    c.SetVisible(visible);
    return c;
}

inline form::SpinEdit& spin(form::Form& f, const std::string& name, double mn, double mx, double value,
                            bool isFloat = false, int decimals = 0) {
    auto& s = f.Add<form::SpinEdit>(name, isFloat ? "TRxSpinEdit" : "TSpinEdit", isFloat, decimals);
    s.MinValue = mn;
    s.MaxValue = mx;
    s.SetValue(value);
    return s;
}

inline form::RadioGroup& radio(form::Form& f, const std::string& name, const std::string& caption,
                               std::vector<std::string> items, int index, bool visible = true) {
    auto& r = f.Add<form::RadioGroup>(name, "TSpTBXRadioGroup");
    r.SetCaption(caption);
    r.SetItems(std::move(items));
    r.SetItemIndex(index);
    r.SetVisible(visible);
    return r;
}

}  // namespace orbelune::controls::make
