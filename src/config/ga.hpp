#pragma once
// The genetic algorithm's settings, the record of the "ga" algorithm. The
// same record describes each genetic-algorithm island and the genetic
// algorithm over the trees of a "gp" genome.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/operators.hpp"
#include "gp/tree.hpp"
#include "json/read.hpp"

namespace brenvald::config {

struct Ga {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Select select;
    Crossover crossover;
    Mutate mutate;
    std::optional<double> crossover_rate;
    std::optional<double> mutation_rate;
    std::optional<Scheme> scheme;
    std::optional<bool> parallel_breeding;
    // Trees of a "gp" genome run, read as trees (checked against the set when
    // the run is built); a set list (even an empty one) is refused for other genomes.
    std::optional<std::vector<gp::tree::Tree>> initial_genomes;
};
constexpr auto describe(json::Tag<Ga>) {
    return json::record(
        "struct Ga", json::field<&Ga::population_size, json::Usize>("population_size"),
        json::field<&Ga::seed>("seed"), json::field<&Ga::select>("select"),
        json::field<&Ga::crossover>("crossover"), json::field<&Ga::mutate>("mutate"),
        json::field<&Ga::crossover_rate>("crossover_rate"),
        json::field<&Ga::mutation_rate>("mutation_rate"), json::field<&Ga::scheme>("scheme"),
        json::field<&Ga::parallel_breeding>("parallel_breeding"),
        json::field<&Ga::initial_genomes>("initial_genomes"));
}

json::Status read(const json::Cursor& c, Ga& out);

}  // namespace brenvald::config
