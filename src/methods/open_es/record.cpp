#include "methods/open_es/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::optimizer {

constexpr auto alternatives_of(auto) {
    return tagged_union<Optimizer>(
        "Optimizer",
        alternative<Adam>("adam", json::field<&Adam::learning_rate>("learning_rate"),
                          json::field<&Adam::beta1>("beta1"), json::field<&Adam::beta2>("beta2")),
        alternative<Sgd>("sgd", json::field<&Sgd::learning_rate>("learning_rate"),
                         json::field<&Sgd::momentum>("momentum")));
}

}  // namespace brenvald::config::optimizer

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Optimizer);

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<OpenEs>) {
    return BRENVALD_RECORD_TABLE(OpenEs, BRENVALD_OPEN_ES_FIELDS,
                                 "struct variant Algorithm::OpenEs");
}

BRENVALD_SETTINGS_DESCRIBED(OpenEs);

}  // namespace brenvald::config::algorithm
