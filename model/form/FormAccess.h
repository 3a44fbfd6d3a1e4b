#pragma once
// Access to a control's common properties whatever its kind (a "Checked" may be a check
// box or a menu item, a "Value" a spin edit or a track bar): as the stored values and the
// translation address them. A missing control or property is a programming error.
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/form/Form.h"

namespace orbelune::form {

inline Component& Require(const Form& f, std::string_view name) {
    Component* c = f.Find(name);
    if (!c) throw std::logic_error("no control named " + std::string(name));
    return *c;
}

inline std::string GetProp(const Form& f, std::string_view name, const std::string& prop) {
    auto v = Require(f, name).GetProperty(prop);
    if (!v) throw std::logic_error("control " + std::string(name) + " has no " + prop);
    return *v;
}

inline void SetProp(const Form& f, std::string_view name, const std::string& prop, const std::string& value) {
    if (!Require(f, name).SetProperty(prop, value))
        throw std::logic_error("control " + std::string(name) + " does not take " + prop + " " + value);
}

inline bool IsChecked(const Form& f, std::string_view name) { return GetProp(f, name, "Checked") == "True"; }
inline void SetCheckedOf(const Form& f, std::string_view name, bool b) {
    SetProp(f, name, "Checked", b ? "True" : "False");
}
inline void SetVisibleOf(const Form& f, std::string_view name, bool b) { Require(f, name).SetVisible(b); }
inline void SetEnabledOf(const Form& f, std::string_view name, bool b) { Require(f, name).SetEnabled(b); }

}  // namespace orbelune::form
