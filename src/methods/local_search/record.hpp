#pragma once
// Local search settings ("local_search") and its acceptance rule.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace acceptance {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Improving {};
struct NotWorse {};
struct Annealing {
    double initial_temperature = 0;
    double cooling = 0;
};
struct Tabu {
    std::uint64_t tenure = 0;
};

}  // namespace acceptance

// Whether the best neighbour of a generation replaces the current genome.
struct Acceptance : std::variant<acceptance::Improving, acceptance::NotWorse, acceptance::Annealing,
                                 acceptance::Tabu> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Acceptance);

// The pair [patience (u64), kicks (usize)].
struct RestartPair {
    static json::Status read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out);
};

namespace algorithm {

// clang-format off
#define BRENVALD_LOCAL_SEARCH_FIELDS(field, passed)                                       \
    passed(std::optional<std::uint64_t>, seed)                                            \
    field(Mutate, neighbor) /* the move that makes a neighbour */                         \
    field(std::optional<std::uint64_t>, neighbors, json::Usize)                           \
    field(std::optional<Acceptance>, acceptance)                                          \
    /* patience, kicks */                                                                 \
    field((std::optional<std::pair<std::uint64_t, std::uint64_t>>), restart, RestartPair) \
    field(std::optional<InitialGenome>, initial_genome)
// clang-format on

struct LocalSearch {
    BRENVALD_RECORD_MEMBERS(BRENVALD_LOCAL_SEARCH_FIELDS)
};
BRENVALD_PASSED_SETTINGS(LocalSearch, BRENVALD_LOCAL_SEARCH_FIELDS);

BRENVALD_SETTINGS_IO(LocalSearch);

}  // namespace algorithm

}  // namespace brenvald::config
