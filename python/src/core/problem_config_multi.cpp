/*
 * Both functions give nothing: no value yields settings, and settings pass without a test.
 */
#include "core/problem_config_multi.hpp"

namespace binding::problems {

std::optional<MultiConfig> read_multi(brenvald::json::Value) { return std::nullopt; }

std::optional<std::string> check(const MultiConfig&) { return std::nullopt; }

}  // namespace binding::problems
