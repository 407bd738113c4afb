// The base of every failure that orvel reports itself. The command and the
// interactive loop report a failure in one line, "<type name>: <text>"; each
// layer's own errors (the front end's SyntaxError, the host-named errors of
// source intake and the printers) derive from `orvel::Error`, which says
// what goes into that line. This header sits below every layer so that any
// of them can raise such an error without depending on another.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace orvel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The name printed before the error's text.
    virtual std::string type_name() const = 0;
    // The error's text.
    virtual std::string text() const { return what(); }
};

// An error reported under one of the host's exception names, such as
// FileNotFoundError, UnicodeDecodeError or AssertionError. Where it crosses
// into host code it is raised as an exception of a class of that name
// (host::error_class_for).
class HostError : public Error {
public:
    HostError(std::string type_name, const std::string &text)
        : Error(text), type_name_(std::move(type_name)) {}
    std::string type_name() const override { return type_name_; }

private:
    std::string type_name_;
};

}  // namespace orvel
