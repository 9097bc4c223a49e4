#pragma once
// Raising library errors as Python ValueErrors, with the messages of
// core/errors.hpp.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "assemble/errors.hpp"

namespace binding {

// Raises ValueError with `message` (decoded leniently: keys of a description
// may hold any text).
[[noreturn]] void value_error(const std::string& message);

}  // namespace binding

namespace binding::errors {

// The binding's errors builds on the library's.
using namespace brenvald::assemble::errors;

// Throws the message as a Python ValueError (nanobind functions).
[[noreturn]] void raise(brenvald::Error e, std::optional<std::string_view> owner = std::nullopt);
// Sets the message as the pending ValueError and returns nullptr (raw C API
// functions).
std::nullptr_t set_value_error(brenvald::Error e,
                               std::optional<std::string_view> owner = std::nullopt);

}  // namespace binding::errors
