#pragma once
// The form: every component of the main window by name, in creation order.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/form/Components.h"

namespace orbelune::form {

class Form {
public:
    static constexpr const char* RootName = "mainform";

    // Creates a component; a second one of the same name is a programming error.
    template <class T, class... Args>
    T& Add(const std::string& name, Args&&... args) {
        auto c = std::make_unique<T>(name, std::forward<Args>(args)...);
        T& ref = *c;
        insert(std::move(c));
        return ref;
    }

    // By name or by path ("mainform.Name"), names compared without regard to case: for
    // names that are data (stored values, translations, layouts, projects, scripts).
    // Operations reach controls through their page's references (controls::Ui).
    Component* Find(std::string_view path) const;

    template <class T>
    T& Get(std::string_view name) const {
        Component* c = Find(name);
        if (!c) throw std::logic_error("no control named " + std::string(name));
        T* t = dynamic_cast<T*>(c);
        if (!t) throw std::logic_error("control " + std::string(name) + " is a " + c->Kind);
        return *t;
    }

    const std::vector<Component*>& Components() const { return order_; }

private:
    void insert(std::unique_ptr<Component> c);
    static std::string key(std::string_view name);

    std::vector<std::unique_ptr<Component>> owned_;
    std::vector<Component*> order_;
    std::unordered_map<std::string, Component*> byName_;
};

}  // namespace orbelune::form
