#include "methods/moead/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::decomposition {

constexpr auto alternatives_of(auto) {
    return tagged_union<Decomposition>("Decomposition", alternative<Tchebycheff>("tchebycheff"),
                                       alternative<Pbi>("pbi", json::field<&Pbi::theta>("theta")));
}

}  // namespace brenvald::config::decomposition

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Decomposition);

constexpr auto describe(json::Tag<Nadir>) { return json::names<Nadir>("front", "extremes"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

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

BRENVALD_SETTINGS_DESCRIBED(Moead);

}  // namespace brenvald::config::algorithm
