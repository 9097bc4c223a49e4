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
struct Moead {
    std::vector<std::vector<double>> weights;
    std::optional<std::uint64_t> neighbors;
    std::optional<double> neighbor_mating;
    std::optional<std::uint64_t> max_replacements;
    std::optional<Decomposition> decomposition;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
    std::optional<bool> normalize;
    std::optional<Nadir> nadir;
};

BRENVALD_SETTINGS_IO(Moead);

}  // namespace brenvald::config::algorithm
