#pragma once
// Problem descriptions: the JSON that names a built-in problem by its "type",
// read into settings (`config`) and built into a problem (`build`, `parse`).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/problem_config_multi.hpp"
#include "json/value.hpp"
#include "problems/problem.hpp"

namespace binding::problems {

// The number of single-objective type names; a "type" may be an index below it.
inline constexpr std::size_t TYPES = 98;

// The type name of variant index i (i < TYPES).
std::string_view type_name(std::size_t i);

// The settings a description holds: a single-objective variant with its keys,
// or the multi-objective settings.
struct Config {
    std::size_t type = 0;           // variant index; unused for `multi`
    std::uint64_t dimensions = 0;   // the dimension records and quartic
    bool noisy = false;             // quartic
    std::optional<MultiConfig> multi;
};

// A reading failure: the JSON path ("." for the root) and the message.
struct ReadFailure {
    std::string path;
    std::string message;
};

// Reads the first JSON value of the text (what follows it is not examined).
std::expected<Config, ReadFailure> config(std::string_view text);
// The same matching on a value already read.
std::expected<Config, ReadFailure> config(brenvald::json::Value v);

// "invalid problem `{}`: {}", the text of a reading failure.
std::string describe(const ReadFailure& f);

// The built problem: multi-objective settings kept as settings (built later
// for their objective count), or a continuous single-objective problem.
struct Problem {
    std::variant<MultiConfig, brenvald::problems::Owned> kind;
};

// Checks the settings and builds the problem, or gives the message.
std::expected<Problem, std::string> build(Config c);

// `config`, then `build`; the message of either (a reading failure as `describe` writes it).
std::expected<Problem, std::string> parse(std::string_view text);

}  // namespace binding::problems
