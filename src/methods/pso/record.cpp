#include "methods/pso/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Pso>) {
    return json::record("struct variant Algorithm::Pso", population_size_field<Pso>,
                        seed_field<Pso>, json::field<&Pso::ring, json::Usize>("ring"),
                        json::field<&Pso::initial_genomes>("initial_genomes"))
        .arrayed_first(3);
}

BRENVALD_SETTINGS_DESCRIBED(Pso);

}  // namespace brenvald::config::algorithm
