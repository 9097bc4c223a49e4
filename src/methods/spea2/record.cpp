#include "methods/spea2/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Spea2>) {
    return BRENVALD_RECORD_TABLE(Spea2, BRENVALD_SPEA2_FIELDS, "struct variant Algorithm::Spea2")
        .arrayed_first(3);
}

BRENVALD_SETTINGS_DESCRIBED(Spea2);

}  // namespace brenvald::config::algorithm
