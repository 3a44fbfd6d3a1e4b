#pragma once
// Reading option controls by name for a settings snapshot: a control another page may
// not have created yet reads as its default.
#include <string_view>

#include "model/form/Form.h"

namespace orbelune::controlvalues {

inline bool checked(const form::Form& f, std::string_view name, bool fallback = false) {
    form::Component* c = f.Find(name);
    if (auto* box = dynamic_cast<form::CheckBox*>(c)) return box->Checked();
    if (auto* item = dynamic_cast<form::MenuItem*>(c)) return item->Checked();
    return fallback;
}

inline double value(const form::Form& f, std::string_view name, double fallback = 0.0) {
    form::Component* c = f.Find(name);
    if (auto* spin = dynamic_cast<form::SpinEdit*>(c)) return spin->Value();
    if (auto* bar = dynamic_cast<form::TrackBar*>(c)) return bar->Position();
    return fallback;
}

inline int itemIndex(const form::Form& f, std::string_view name, int fallback = 0) {
    if (auto* items = dynamic_cast<form::ItemsControl*>(f.Find(name))) return items->ItemIndex();
    return fallback;
}

}  // namespace orbelune::controlvalues
