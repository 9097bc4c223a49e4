#include "methods/es/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Recombination>) {
    return json::names<Recombination>("intermediate", "dominant");
}

constexpr auto describe(json::Tag<EsSelection>) {
    return json::names<EsSelection>("comma", "plus");
}

constexpr auto describe(json::Tag<StepSizes>) { return json::names<StepSizes>("one", "per_gene"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Es>) {
    return BRENVALD_RECORD_TABLE(Es, BRENVALD_ES_FIELDS, "struct variant Algorithm::Es")
        .arrayed_first(9);
}

BRENVALD_SETTINGS_DESCRIBED(Es);

}  // namespace brenvald::config::algorithm
