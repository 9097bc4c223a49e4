#include "methods/nsga3/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga3>) {
    return BRENVALD_RECORD_TABLE(Nsga3, BRENVALD_NSGA3_FIELDS, "struct variant Algorithm::Nsga3")
        .arrayed_first(4);
}

BRENVALD_SETTINGS_DESCRIBED(Nsga3);

}  // namespace brenvald::config::algorithm
