#include "methods/spea2/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Spea2>) {
    return json::record("struct variant Algorithm::Spea2", population_size_field<Spea2>,
                        seed_field<Spea2>, json::field<&Spea2::variation>("variation"),
                        json::field<&Spea2::initial_genomes>("initial_genomes"))
        .arrayed_first(3);
}

BRENVALD_SETTINGS_DESCRIBED(Spea2);

}  // namespace brenvald::config::algorithm
