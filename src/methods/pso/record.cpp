#include "methods/pso/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Pso>) {
    return BRENVALD_RECORD_TABLE(Pso, BRENVALD_PSO_FIELDS, "struct variant Algorithm::Pso")
        .arrayed_first(3);
}

BRENVALD_SETTINGS_DESCRIBED(Pso);

}  // namespace brenvald::config::algorithm
