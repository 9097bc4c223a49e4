#pragma once
// Differential evolution settings: the record of the "de" algorithm and the
// untagged unions of its strategy, control and restarts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// ---- Strategy ----------------------------------------------------------------

enum class DeStrategyName { rand1, best1 };

// current-to-pbest/1 with a fixed p.
struct CurrentToPBest {
    double p = 0;
    double archive = 0;
};

// current-to-pbest/1 with p drawn for each trial vector up to max_p.
struct CurrentToPBestRandomP {
    double max_p = 0;
    double archive = 0;
};

struct DeStrategy : std::variant<DeStrategyName, CurrentToPBest, CurrentToPBestRandomP> {
    using variant::variant;
};

// ---- Control of F and CR -------------------------------------------------------

struct Fixed {
    double f = 0;
    double cr = 0;
};

struct Dither {
    double min_f = 0;
    double max_f = 0;
    double cr = 0;
};

struct Jade {
    double c = 0;
};

struct Shade {
    std::uint64_t memory = 0;
};

struct DeControl : std::variant<Fixed, Dither, Jade, Shade> {
    using variant::variant;
};

// ---- Restarts ------------------------------------------------------------------

enum class DeRestartsName { never };

struct OnStagnation {
    double tolerance = 0;
    std::uint64_t patience = 0;
};

struct DeRestarts : std::variant<DeRestartsName, OnStagnation> {
    using variant::variant;
};

// ---- Crossover -----------------------------------------------------------------

enum class DeCrossover { binomial, exponential };

// ---- The record ------------------------------------------------------------------

// clang-format off
#define BRENVALD_DE_FIELDS(field, passed)                                                 \
    field(std::optional<std::uint64_t>, population_size, json::Usize)                     \
    passed(std::optional<std::uint64_t>, seed)                                            \
    field(std::optional<std::uint64_t>, l_shade)                                          \
    field(std::optional<DeStrategy>, strategy)                                            \
    field(std::optional<DeControl>, control)                                              \
    field(std::optional<DeRestarts>, restarts)                                            \
    field(std::optional<bool>, parallel_breeding)                                         \
    field(std::optional<std::vector<std::vector<double>>>, initial_genomes)               \
    /* The most evaluations: the generation that would pass it is cut to what is left. */ \
    passed(std::optional<std::uint64_t>, evaluation_budget)                               \
    /* One trial at a time, for an ask and tell that hands them out so. */                \
    field(std::optional<bool>, asynchronous)                                              \
    /* Restart, keeping the best, when the members' values agree within this */           \
    /* fraction of the best's magnitude. */                                               \
    passed(std::optional<double>, collapse_restart)                                       \
    /* The chance of a trial to cross at 1/D instead of the control's rate. */            \
    passed(std::optional<double>, low_cr_share)                                           \
    /* With l_shade: the size falls as the evaluations' share to this power. */           \
    passed(std::optional<double>, reduction_exponent)                                     \
    /* How a trial takes the mutant's genes: each with chance CR, or a run of them. */    \
    field(std::optional<DeCrossover>, crossover)                                          \
    /* With collapse_restart: the most genes a restarted member draws anew. */            \
    passed(std::optional<std::uint64_t>, collapse_genes)                                  \
    /* With l_shade: current-to-pbest's p at the end of the shrinking. */                 \
    passed(std::optional<double>, p_end)                                                  \
    /* Each member's own F and CR, kept from its last winning trial. */                   \
    passed(std::optional<bool>, self_adaptive)
// clang-format on

struct De {
    BRENVALD_RECORD_MEMBERS(BRENVALD_DE_FIELDS)
};
BRENVALD_PASSED_SETTINGS(De, BRENVALD_DE_FIELDS);

BRENVALD_SETTINGS_IO(DeStrategy, DeControl, DeRestarts, De);

// The live control's setters read these from their own JSON text.
Parsed<DeStrategy> parse_de_strategy(std::string_view text);
Parsed<DeControl> parse_de_control(std::string_view text);

}  // namespace brenvald::config
