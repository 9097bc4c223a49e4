#pragma once
// Settings of MOEA/D ("moead") and its decomposition.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace decomposition {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Tchebycheff {};
struct Pbi {
    double theta = 0;
};

}  // namespace decomposition

struct Decomposition : std::variant<decomposition::Tchebycheff, decomposition::Pbi> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Decomposition);

// Moead's nadir estimate for normalize: the worst of the current front, or
// the hyperplane through the extreme points kept over the run.
enum class Nadir { front, extremes };

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

// The number of weight vectors is the population size.
// clang-format off
#define BRENVALD_MOEAD_FIELDS(field, passed)                           \
    field(std::vector<std::vector<double>>, weights)                   \
    field(std::optional<std::uint64_t>, neighbors, json::Usize)        \
    field(std::optional<double>, neighbor_mating)                      \
    field(std::optional<std::uint64_t>, max_replacements, json::Usize) \
    field(std::optional<Decomposition>, decomposition)                 \
    field(std::optional<std::uint64_t>, seed)                          \
    field(Variation, variation)                                        \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes)  \
    field(std::optional<bool>, normalize)                              \
    field(std::optional<Nadir>, nadir)
// clang-format on

struct Moead {
    BRENVALD_RECORD_MEMBERS(BRENVALD_MOEAD_FIELDS)
};

BRENVALD_SETTINGS_IO(Moead);

}  // namespace brenvald::config::algorithm
