/*
 * Holds the JSON tables of the multi-objective settings and, through the macros at the end, ties
 * them to the functions that the header declares. Entries common to several records come from the
 * shared templates population_size_field and seed_field, and the rest are spelled out. The tables
 * stand before the macros because a function with a deduced return type must be defined before it
 * is used.
 */
#include "config/multi_objective.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::decomposition {

// One table serves the whole union: each alternative gives its type, its tag and its fields, so
// Tchebycheff, which has none, gives only a tag. The parameter is unnamed and of any type, so its
// value plays no part.
constexpr auto alternatives_of(auto) {
    return tagged_union<Decomposition>("Decomposition", alternative<Tchebycheff>("tchebycheff"),
                                       alternative<Pbi>("pbi", json::field<&Pbi::theta>("theta")));
}

}  // namespace brenvald::config::decomposition

namespace brenvald::config {

// Names pair with enumerators by position: "front" with Nadir::front, "extremes" with
// Nadir::extremes.
constexpr auto describe(json::Tag<Nadir>) { return json::names<Nadir>("front", "extremes"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga2>) {
    return json::record("struct variant Algorithm::Nsga2", population_size_field<Nsga2>,
                        seed_field<Nsga2>, json::field<&Nsga2::variation>("variation"),
                        json::field<&Nsga2::initial_genomes>("initial_genomes"));
}

// The 4 passed to arrayed_first equals the number of fields ahead of initial_genomes: directions,
// size, seed and variation. The order of the entries thus matters, and a field inserted among them
// shifts that count.
constexpr auto describe(json::Tag<Nsga3>) {
    return json::record("struct variant Algorithm::Nsga3",
                        json::field<&Nsga3::reference_directions>("reference_directions"),
                        population_size_field<Nsga3>, seed_field<Nsga3>,
                        json::field<&Nsga3::variation>("variation"),
                        json::field<&Nsga3::initial_genomes>("initial_genomes"))
        .arrayed_first(4);
}

constexpr auto describe(json::Tag<Spea2>) {
    return json::record("struct variant Algorithm::Spea2", population_size_field<Spea2>,
                        seed_field<Spea2>, json::field<&Spea2::variation>("variation"),
                        json::field<&Spea2::initial_genomes>("initial_genomes"))
        .arrayed_first(3);
}

// There is no population size entry, since the number of weights gives it. Seven fields, weights
// to variation, come before initial_genomes, matching arrayed_first(7); normalize and nadir follow
// after that.
constexpr auto describe(json::Tag<Moead>) {
    return json::record("struct variant Algorithm::Moead", json::field<&Moead::weights>("weights"),
                        json::field<&Moead::neighbors, json::Usize>("neighbors"),
                        json::field<&Moead::neighbor_mating>("neighbor_mating"),
                        json::field<&Moead::max_replacements, json::Usize>("max_replacements"),
                        json::field<&Moead::decomposition>("decomposition"), seed_field<Moead>,
                        json::field<&Moead::variation>("variation"),
                        json::field<&Moead::initial_genomes>("initial_genomes"),
                        json::field<&Moead::normalize>("normalize"),
                        json::field<&Moead::nadir>("nadir"))
        .arrayed_first(7);
}

constexpr auto describe(json::Tag<SmsEmoa>) {
    return json::record("struct variant Algorithm::SmsEmoa", population_size_field<SmsEmoa>,
                        json::field<&SmsEmoa::offspring, json::Usize>("offspring"),
                        seed_field<SmsEmoa>, json::field<&SmsEmoa::variation>("variation"),
                        json::field<&SmsEmoa::initial_genomes>("initial_genomes"))
        .arrayed_first(4);
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

// Invoked in config, where Decomposition is declared, while the five records are handled inside
// algorithm. Both lists mirror those given to BRENVALD_SETTINGS_IO in the header.
BRENVALD_SETTINGS_DESCRIBED(Decomposition);

namespace algorithm {

BRENVALD_SETTINGS_DESCRIBED(Nsga2, Nsga3, Spea2, Moead, SmsEmoa);

}  // namespace algorithm

}  // namespace brenvald::config
