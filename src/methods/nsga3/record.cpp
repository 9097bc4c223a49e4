#include "methods/nsga3/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga3>) {
    return json::record("struct variant Algorithm::Nsga3",
                        json::field<&Nsga3::reference_directions>("reference_directions"),
                        population_size_field<Nsga3>, seed_field<Nsga3>,
                        json::field<&Nsga3::variation>("variation"),
                        json::field<&Nsga3::initial_genomes>("initial_genomes"))
        .arrayed_first(4);
}

BRENVALD_SETTINGS_DESCRIBED(Nsga3);

}  // namespace brenvald::config::algorithm
