#pragma once
// Settings of the evolution strategy ("es"), with the name enumerations it
// uses.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class Recombination { intermediate, dominant };

enum class EsSelection { comma, plus };

enum class StepSizes { one, per_gene };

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
    std::optional<std::vector<std::vector<double>>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Es);

}  // namespace algorithm

}  // namespace brenvald::config
