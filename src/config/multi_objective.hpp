#pragma once
// Settings of the five multi-objective algorithms ("nsga2", "nsga3", "spea2",
// "moead", "sms_emoa") and MOEA/D's decomposition.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "config/operators.hpp"
#include "config/initial.hpp"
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

namespace algorithm {

struct Nsga2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
    // The genomes that open the first population (trees of a "gp" genome).
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

struct Nsga3 {
    std::vector<std::vector<double>> reference_directions;
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

struct Spea2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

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

struct SmsEmoa {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> offspring;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Nsga2, Nsga3, Spea2, Moead, SmsEmoa);

}  // namespace algorithm

}  // namespace brenvald::config
