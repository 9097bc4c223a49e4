#include "methods/nsga2/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga2>) {
    return BRENVALD_RECORD_TABLE(Nsga2, BRENVALD_NSGA2_FIELDS, "struct variant Algorithm::Nsga2");
}

BRENVALD_SETTINGS_DESCRIBED(Nsga2);

}  // namespace brenvald::config::algorithm
