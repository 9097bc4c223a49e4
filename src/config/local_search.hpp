/*
 * Holds the settings of a local search run and the tables that tie them to JSON names. LocalSearch
 * contains an optional Acceptance, a variant whose active alternative is the chosen rule together
 * with that rule's own parameters. The describe functions are constexpr and so implicitly inline,
 * which lets several source files include them.
 */
#pragma once
// Local search settings ("local_search") and its acceptance rule.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace acceptance {

// Improving and NotWorse carry no parameters: which alternative the variant holds is the whole
// setting.
struct Improving {};
struct NotWorse {};
struct Annealing {
    double initial_temperature = 0;
    double cooling = 0;
};
struct Tabu {
    std::uint64_t tenure = 0;
};

constexpr auto describe(json::Tag<Improving>) {
    return json::record("struct variant Acceptance::Improving");
}
constexpr auto describe(json::Tag<NotWorse>) {
    return json::record("struct variant Acceptance::NotWorse");
}
constexpr auto describe(json::Tag<Annealing>) {
    return json::record("struct variant Acceptance::Annealing",
                        json::field<&Annealing::initial_temperature>("initial_temperature"),
                        json::field<&Annealing::cooling>("cooling"));
}
constexpr auto describe(json::Tag<Tabu>) {
    return json::record("struct variant Acceptance::Tabu",
                        json::field<&Tabu::tenure, json::Usize>("tenure"));
}

}  // namespace acceptance

// Whether the best neighbour of a generation replaces the current genome.
struct Acceptance : std::variant<acceptance::Improving, acceptance::NotWorse, acceptance::Annealing,
                                 acceptance::Tabu> {
    using variant::variant;
};
// Tags are matched to alternatives by position. A default-constructed Acceptance holds the first
// one, Improving.
constexpr auto describe(json::Tag<Acceptance>) {
    return json::tagged<Acceptance>("Acceptance", "improving", "not_worse", "annealing", "tabu");
}

json::Status read(const json::Cursor& c, Acceptance& out);

// The pair [patience (u64), kicks (usize)].
struct RestartPair {
    // A named reader is needed because the pair's type can't tell a u64 from a usize: both halves
    // are std::uint64_t. LocalSearch's table passes RestartPair as the reader of its restart
    // field.
    static json::Status read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out);
};

namespace algorithm {

struct LocalSearch {
    std::optional<std::uint64_t> seed;
    Mutate neighbor;  // the move that makes a neighbour
    std::optional<std::uint64_t> neighbors;
    // Empty is not the same as Improving; this record only keeps whether a rule was given.
    std::optional<Acceptance> acceptance;
    // One optional covers both numbers, so a patience can't be set without kicks.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> restart;  // patience, kicks
};
constexpr auto describe(json::Tag<LocalSearch>) {
    return json::record("struct variant Algorithm::LocalSearch",
                        json::field<&LocalSearch::seed>("seed"),
                        json::field<&LocalSearch::neighbor>("neighbor"),
                        json::field<&LocalSearch::neighbors, json::Usize>("neighbors"),
                        json::field<&LocalSearch::acceptance>("acceptance"),
                        json::field<&LocalSearch::restart, RestartPair>("restart"));
}

json::Status read(const json::Cursor& c, LocalSearch& out);

}  // namespace algorithm

}  // namespace brenvald::config
