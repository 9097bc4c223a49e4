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
    return BRENVALD_RECORD_TABLE(Moead, BRENVALD_MOEAD_FIELDS, "struct variant Algorithm::Moead")
        .arrayed_first(7);
}

BRENVALD_SETTINGS_DESCRIBED(Moead);

}  // namespace brenvald::config::algorithm
