#include "methods/nsga2/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga2>) {
    return json::record("struct variant Algorithm::Nsga2", population_size_field<Nsga2>,
                        seed_field<Nsga2>, json::field<&Nsga2::variation>("variation"),
                        json::field<&Nsga2::initial_genomes>("initial_genomes"));
}

BRENVALD_SETTINGS_DESCRIBED(Nsga2);

}  // namespace brenvald::config::algorithm
