#pragma once
// Settings of OpenES ("open_es"), with its step rule.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace optimizer {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Adam {
    double learning_rate = 0;
    double beta1 = 0;
    double beta2 = 0;
};

struct Sgd {
    double learning_rate = 0;
    double momentum = 0;
};

}  // namespace optimizer

// The rule that turns OpenES's estimated gradient into a step of the mean.
struct Optimizer : std::variant<optimizer::Adam, optimizer::Sgd> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Optimizer);

namespace algorithm {

// clang-format off
#define BRENVALD_OPEN_ES_FIELDS(field, passed)              \
    field(std::uint64_t, population_size, json::Usize)      \
    field(std::optional<double>, sigma)                     \
    field(std::optional<Optimizer>, optimizer)              \
    field(std::optional<double>, weight_decay)              \
    field(std::optional<bool>, evaluate_mean)               \
    field(std::optional<std::vector<double>>, initial_mean) \
    field(std::optional<bool>, parallel_breeding)           \
    passed(std::optional<std::uint64_t>, seed)
// clang-format on

struct OpenEs {
    BRENVALD_RECORD_MEMBERS(BRENVALD_OPEN_ES_FIELDS)
};
BRENVALD_PASSED_SETTINGS(OpenEs, BRENVALD_OPEN_ES_FIELDS);

BRENVALD_SETTINGS_IO(OpenEs);

}  // namespace algorithm

}  // namespace brenvald::config
