#pragma once
// Settings of the evolution strategy ("es") and of CMA-ES ("cmaes"), with the
// name enumerations they use.
#include <cstdint>
#include <optional>

#include "json/read.hpp"

namespace brenvald::config {

enum class Recombination { intermediate, dominant };
constexpr auto describe(json::Tag<Recombination>) {
    return json::names<Recombination>("intermediate", "dominant");
}

enum class EsSelection { comma, plus };
constexpr auto describe(json::Tag<EsSelection>) {
    return json::names<EsSelection>("comma", "plus");
}

enum class StepSizes { one, per_gene };
constexpr auto describe(json::Tag<StepSizes>) { return json::names<StepSizes>("one", "per_gene"); }

enum class Covariance { full, diagonal };
constexpr auto describe(json::Tag<Covariance>) {
    return json::names<Covariance>("full", "diagonal");
}

enum class Restarts { never, ipop, bipop, stop };
constexpr auto describe(json::Tag<Restarts>) {
    return json::names<Restarts>("never", "ipop", "bipop", "stop");
}

namespace algorithm {

struct Es {
    std::uint64_t parents = 0;
    std::uint64_t offspring = 0;
    std::optional<Recombination> recombination;
    std::optional<std::uint64_t> rho;
    std::optional<EsSelection> selection;
    std::optional<StepSizes> step_sizes;
    std::optional<double> initial_step;
    std::optional<bool> parallel_breeding;
    std::optional<std::uint64_t> seed;
};
constexpr auto describe(json::Tag<Es>) {
    return json::record(
        "struct variant Algorithm::Es", json::field<&Es::parents, json::Usize>("parents"),
        json::field<&Es::offspring, json::Usize>("offspring"),
        json::field<&Es::recombination>("recombination"), json::field<&Es::rho, json::Usize>("rho"),
        json::field<&Es::selection>("selection"), json::field<&Es::step_sizes>("step_sizes"),
        json::field<&Es::initial_step>("initial_step"),
        json::field<&Es::parallel_breeding>("parallel_breeding"), json::field<&Es::seed>("seed"));
}

// No key is required: {"type": "cmaes"} is complete.
struct Cmaes {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<Restarts> restarts;
    std::optional<double> initial_step;
    std::optional<Covariance> covariance;
    std::optional<double> min_step;
};
constexpr auto describe(json::Tag<Cmaes>) {
    return json::record(
        "struct variant Algorithm::Cmaes",
        json::field<&Cmaes::population_size, json::Usize>("population_size"),
        json::field<&Cmaes::seed>("seed"), json::field<&Cmaes::restarts>("restarts"),
        json::field<&Cmaes::initial_step>("initial_step"),
        json::field<&Cmaes::covariance>("covariance"), json::field<&Cmaes::min_step>("min_step"));
}

json::Status read(const json::Cursor& c, Es& out);
json::Status read(const json::Cursor& c, Cmaes& out);

}  // namespace algorithm

}  // namespace brenvald::config
