#pragma once
// Errors of the kit. Script-facing code throws these; the browser shell turns
// them into script exceptions.

#include <stdexcept>
#include <string>

namespace FB {

// A script value read as a type it has no reading as (an empty value, a map
// read as bool, a text that is not a number read as a number, ...).
struct bad_variant_cast : std::bad_cast {
    bad_variant_cast(const std::string& from, const std::string& to)
        : message("cannot convert " + from + " to " + to) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// A number that does not fit the target integer type.
struct numeric_range_error : std::range_error {
    explicit numeric_range_error(const std::string& what) : std::range_error(what) {}
};

// An error that page script sees as an exception with this message.
struct script_error : std::exception {
    explicit script_error(const std::string& error) : message(error) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// A script call with the wrong number or kind of arguments.
struct invalid_arguments : script_error {
    invalid_arguments() : script_error("Invalid Arguments") {}
    explicit invalid_arguments(const std::string& error) : script_error(error) {}
};

// A script name that the object does not have.
struct invalid_member : script_error {
    explicit invalid_member(const std::string& member) : script_error("Invalid member: " + member) {}
};

// A call on a scriptable object that has been invalidated.
struct object_invalidated : script_error {
    object_invalidated() : script_error("This object is no longer valid") {}
};

}  // namespace FB
