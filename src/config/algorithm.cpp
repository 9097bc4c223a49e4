#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Algorithm>) {
    return json::tagged<Algorithm>("Algorithm", "ga", "neat", "de", "es", "islands", "cmaes", "pso",
                                   "open_es", "local_search", "first_order", "bo", "nelder_mead",
                                   "mma", "lbfgsb", "continuation", "nsga2", "nsga3", "spea2",
                                   "moead", "sms_emoa")
        .with_tag_expected("field identifier");
}

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Algorithm);

}  // namespace brenvald::config
