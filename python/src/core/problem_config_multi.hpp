#pragma once
// The multi-objective reading of a problem description, tried only when the
// single-objective one fails. No multi-objective problem is described yet:
// the reading refuses every text.
#include <optional>
#include <string>

#include "json/value.hpp"

namespace binding::problems {

struct MultiConfig {};

// The settings the description holds, or nothing when it describes none.
std::optional<MultiConfig> read_multi(brenvald::json::Value v);

// The settings' own checks: a message, or nothing when they pass.
std::optional<std::string> check(const MultiConfig& c);

}  // namespace binding::problems
