#pragma once
// Settings of the evolution strategy ("es") and of CMA-ES ("cmaes"), with the
// name enumerations they use.
#include <cstdint>
#include <optional>

#include "json/read.hpp"

namespace brenvald::config {

enum class Recombination { intermediate, dominant };

enum class EsSelection { comma, plus };

enum class StepSizes { one, per_gene };

enum class Covariance { full, diagonal };

enum class Restarts { never, ipop, bipop, stop };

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

// No key is required: {"type": "cmaes"} is complete.
struct Cmaes {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<Restarts> restarts;
    std::optional<double> initial_step;
    std::optional<Covariance> covariance;
    std::optional<double> min_step;
};

json::Status read(const json::Cursor& c, Es& out);
void write(json::Writer& w, const Es& in);
json::Status read(const json::Cursor& c, Cmaes& out);
void write(json::Writer& w, const Cmaes& in);

}  // namespace algorithm

}  // namespace brenvald::config
