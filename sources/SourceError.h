#pragma once
#include <stdexcept>
#include <string>

namespace orbelune {

// A frame or file that cannot be read or written: the message is for the user.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // An error whose message box the reader has shown already: catchers show no second one.
    static SourceError Told(const std::string& what) {
        SourceError e(what);
        e.told_ = true;
        return e;
    }
    bool told() const { return told_; }

private:
    bool told_ = false;
};

}  // namespace orbelune
