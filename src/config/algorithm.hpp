#pragma once
// The algorithm settings: the "algorithm" value of the settings root, tagged
// by "type", with a variant per row of config/registry.hpp in its fixed order
// (the numeric tag of a nested algorithm is the index in this order). Each
// variant's record lives in the header named after its algorithm
// (config/multi_objective.hpp for the five multi-objective ones).
#include <variant>

#include "config/io.hpp"
#include "config/registry.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// Ga, Neat, De and Bo carry a record of their own type; the others declare
// their keys on the variant itself (namespace algorithm). In both forms the
// keys stand beside "type".
struct Algorithm : registry::Records<std::variant> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Algorithm);

}  // namespace brenvald::config
