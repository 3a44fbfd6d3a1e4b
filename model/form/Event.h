#pragma once
#include <functional>
#include <vector>

namespace orbelune::form {

// A list of handlers; firing calls them in the order they were connected.
class Event {
public:
    using Handler = std::function<void()>;
    void connect(Handler h) { handlers_.push_back(std::move(h)); }
    void clear() { handlers_.clear(); }
    bool connected() const { return !handlers_.empty(); }
    void operator()() const {
        // A handler may connect further handlers: iterate over a copy.
        const auto copy = handlers_;
        for (const auto& h : copy) h();
    }

private:
    std::vector<Handler> handlers_;
};

}  // namespace orbelune::form
