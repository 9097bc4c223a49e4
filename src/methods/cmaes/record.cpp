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
    return json::record("struct variant Algorithm::Cmaes", population_size_field<Cmaes>,
                        seed_field<Cmaes>, json::field<&Cmaes::restarts>("restarts"),
                        json::field<&Cmaes::initial_step>("initial_step"),
                        json::field<&Cmaes::covariance>("covariance"),
                        json::field<&Cmaes::min_step>("min_step"),
                        json::field<&Cmaes::initial_mean>("initial_mean"),
                        json::field<&Cmaes::score_initial_mean>("score_initial_mean"))
        .arrayed_first(6);
}

BRENVALD_SETTINGS_DESCRIBED(Cmaes);

}  // namespace brenvald::config::algorithm
