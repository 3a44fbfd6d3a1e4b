/*
 * Keeps the form's components by name: insert stores each one under an upper-cased key and Find
 * folds its argument the same way, so both must go through key.
 */
#include "model/form/Form.h"

#include <cctype>

namespace orbelune::form {

std::string Form::key(std::string_view name) {
    std::string k(name);
    for (auto& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return k;
}

void Form::insert(std::unique_ptr<Component> c) {
    const std::string k = key(c->Name);
    if (byName_.count(k)) throw std::logic_error("control " + c->Name + " created twice");
    byName_[k] = c.get();
    order_.push_back(c.get());
    owned_.push_back(std::move(c));
}

Component* Form::Find(std::string_view path) const {
    std::string k = key(path);
    const std::string root = key(RootName) + ".";
    // Cuts one leading root only: "MainForm.Foo" becomes "FOO".
    if (k.rfind(root, 0) == 0) k = k.substr(root.size());
    auto it = byName_.find(k);
    return it == byName_.end() ? nullptr : it->second;
}

}  // namespace orbelune::form
