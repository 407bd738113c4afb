// Errors of the front end. Every error that the command reports in its one
// failure line ("<type name>: <text>") derives from `orvel::Error`.
#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The name printed before the error's text.
    virtual std::string type_name() const = 0;
    // The error's text.
    virtual std::string text() const { return what(); }
};

}  // namespace orvel
