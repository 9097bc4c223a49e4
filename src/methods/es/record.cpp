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
    return json::record(
        "struct variant Algorithm::Es", json::field<&Es::parents, json::Usize>("parents"),
        json::field<&Es::offspring, json::Usize>("offspring"),
        json::field<&Es::recombination>("recombination"), json::field<&Es::rho, json::Usize>("rho"),
        json::field<&Es::selection>("selection"), json::field<&Es::step_sizes>("step_sizes"),
        json::field<&Es::initial_step>("initial_step"),
        json::field<&Es::parallel_breeding>("parallel_breeding"), seed_field<Es>,
        json::field<&Es::initial_genomes>("initial_genomes"))
        .arrayed_first(9);
}

BRENVALD_SETTINGS_DESCRIBED(Es);

}  // namespace brenvald::config::algorithm
