#pragma once
#include <stdexcept>
#include <string>

namespace orbelune {

// A frame or file that cannot be read or written: the message is for the user.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orbelune
