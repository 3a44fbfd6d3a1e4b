#pragma once
// Reaching controls by name from the opening and browsing operations. A control that a
// page of this build does not create is passed over, so each operation does what the
// window it runs in offers.
#include <optional>
#include <string>
#include <string_view>

#include "model/Workspace.h"

namespace orbelune::ctl {

inline void setEnabled(Workspace& ws, const char* name, bool on) {
    if (auto* c = ws.form.Find(name)) c->SetEnabled(on);
}
inline void setVisible(Workspace& ws, const char* name, bool on) {
    if (auto* c = ws.form.Find(name)) c->SetVisible(on);
}
inline void setCaption(Workspace& ws, const char* name, const std::string& text) {
    if (auto* c = ws.form.Find(name)) c->SetCaption(text);
}
inline void setHint(Workspace& ws, const char* name, const std::string& text) {
    if (auto* c = ws.form.Find(name)) c->SetHint(text);
}
inline bool visible(const Workspace& ws, const char* name) {
    auto* c = ws.form.Find(name);
    return c && c->Visible();
}
// Check boxes fire their click handler when this changes them; menu items and speed
// buttons do not (the form's rule).
inline void setChecked(Workspace& ws, const char* name, bool on) {
    if (auto* c = ws.form.Find(name)) c->SetProperty("Checked", on ? "True" : "False");
}
inline bool checked(const Workspace& ws, const char* name) {
    auto* c = ws.form.Find(name);
    if (!c) return false;
    const std::optional<std::string> v = c->GetProperty("Checked");
    return v && *v == "True";
}
inline int itemIndex(const Workspace& ws, const char* name, int def = -1) {
    auto* c = ws.form.TryGet<form::ItemsControl>(name);
    return c ? c->ItemIndex() : def;
}
inline void setItemIndex(Workspace& ws, const char* name, int index) {
    if (auto* c = ws.form.TryGet<form::ItemsControl>(name)) c->SetItemIndex(index);
}

// Reading option controls for a settings snapshot: a control another page may not have
// created yet reads as the fallback.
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

}  // namespace orbelune::ctl
