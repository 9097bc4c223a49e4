#include "methods/mma/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<MmaMethod>) { return json::names<MmaMethod>("mma", "gcmma"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Mma>) {
    return BRENVALD_RECORD_TABLE(Mma, BRENVALD_MMA_FIELDS, "struct variant Algorithm::Mma")
        .arrayed_first(12);
}

BRENVALD_SETTINGS_DESCRIBED(Mma);

}  // namespace brenvald::config::algorithm
