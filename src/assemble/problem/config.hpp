#pragma once
// Problem descriptions: the JSON that names a built-in problem by its "type",
// read into settings (`config`) and built into a problem (`build`, `parse`).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assemble/problem/binary.hpp"
#include "assemble/problem/config_multi.hpp"
#include "assemble/problem/integer.hpp"
#include "json/value.hpp"
#include "problems/catalogue.hpp"
#include "problems/problem.hpp"

namespace brenvald::assemble::problems {

// The number of single-objective type names; a "type" may be an index below it.
inline constexpr std::size_t TYPES = brenvald::problems::CATALOGUE_SIZE;

// The type name of variant index i (i < TYPES).
std::string_view type_name(std::size_t i);

// The keys of the bit-string descriptions. `size` is "bits", "blocks" or
// "n"; `size2` is "k" or "block_size"; `flag` is "hierarchical" or a random
// neighbourhood.
struct BitConfig {
    std::uint64_t size = 0;
    std::uint64_t size2 = 0;
    std::optional<double> a, b;
    std::optional<std::uint64_t> z;
    bool flag = false;
    brenvald::problems::binary::knapsack::KnapsackClass klass;
    std::uint64_t items = 0, range = 0, instance = 0, instances = 0;
    std::vector<std::uint64_t> weights, profits;
    std::uint64_t capacity = 0;
};

// The settings a description holds: a single-objective variant with its keys,
// or the multi-objective settings.
struct Config {
    std::size_t type = 0;           // variant index; unused for `multi`
    std::uint64_t dimensions = 0;   // the dimension records and quartic
    bool noisy = false;             // quartic
    std::optional<double> tolerance;  // the problems with equality constraints
    std::uint64_t seed = 0;           // shifted, rotated, nk_landscape, knapsack
    std::shared_ptr<const Config> problem;  // shifted, rotated: the nested description
    std::optional<MultiConfig> multi;
    std::shared_ptr<const BitConfig> bits;  // the bit-string types
};

// The most dimensions a rotation takes, counted over every rotation of a
// nested chain: its matrix holds n^2 values and costs about n^3 to draw.
inline constexpr std::uint64_t ROTATION_LIMIT = 4096;
// Shifts likewise keep at most 2^24 values over a nested chain.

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
// for their objective count), a continuous single-objective problem, or an
// integer one, or a bit-string one.
struct Problem {
    std::variant<MultiConfig, brenvald::problems::Owned, IntegerOwned, BinaryOwned> kind;
};

// The tolerance a description's optional "tolerance" gives, or the message.
std::expected<double, std::string> equality_tolerance(std::optional<double> tolerance);

// The variant index of a type name, if it is one.
std::optional<std::size_t> type_named(std::string_view name);

// Checks the settings and builds the problem, or gives the message.
std::expected<Problem, std::string> build(Config c);

// The knapsack instance of a "knapsack" or "knapsack_items" description, or
// the message that refuses it; nothing for any other description.
std::optional<std::expected<brenvald::problems::binary::knapsack::Knapsack, std::string>>
knapsack(const Config& c);

// Whether the description is an "nk_landscape".
bool is_nk(const Config& c);

// `config`, then `build`; the message of either (a reading failure as `describe` writes it).
std::expected<Problem, std::string> parse(std::string_view text);

}  // namespace brenvald::assemble::problems
