#include "methods/cmaes/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Covariance>) {
    return json::names<Covariance>("full", "diagonal");
}

constexpr auto describe(json::Tag<Restarts>) {
    return json::names<Restarts>("never", "ipop", "bipop", "stop");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Cmaes>) {
    return BRENVALD_RECORD_TABLE(Cmaes, BRENVALD_CMAES_FIELDS, "struct variant Algorithm::Cmaes")
        .arrayed_first(6);
}

BRENVALD_SETTINGS_DESCRIBED(Cmaes);

}  // namespace brenvald::config::algorithm
