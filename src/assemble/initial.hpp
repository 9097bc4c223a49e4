#pragma once
// Genomes given in the settings (`initial_genomes`, `initial_genome`,
// `initial_mean`) made into genomes of the run's kind, each checked against
// the genome, so that a refusal names the setting and the row.
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assemble/built.hpp"
#include "config/initial.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::builders {

using Rows = std::span<const brenvald::config::InitialGenome>;
using RealRows = std::span<const std::vector<double>>;

// A list: "invalid setting `initial_genomes`: row {}: {}" for the first row refused.
Built<std::vector<brenvald::genome::real::Reals>> given_genomes(
    const brenvald::genome::real::Real& rep, Rows rows);
Built<std::vector<brenvald::genome::real::Reals>> given_genomes(
    const brenvald::genome::real::Real& rep, RealRows rows);
Built<std::vector<brenvald::genome::integer::Integers>> given_genomes(
    const brenvald::genome::integer::Integer& rep, Rows rows);
Built<std::vector<brenvald::genome::binary::Bits>> given_genomes(
    const brenvald::genome::binary::Binary& rep, Rows rows);
Built<std::vector<brenvald::genome::permutation::Order>> given_genomes(
    const brenvald::genome::permutation::Permutation& rep, Rows rows);
Built<std::vector<brenvald::genome::adaptive::AdaptiveReals>> given_genomes(
    const brenvald::genome::adaptive::AdaptiveReal& rep, Rows rows);
// Trees are checked by the builder, as they always were; rows are refused.
Built<std::vector<brenvald::gp::tree::Tree>> given_trees(Rows rows);
template <class R>
    requires std::same_as<typename R::Genome, brenvald::gp::tree::Tree>
Built<std::vector<brenvald::gp::tree::Tree>> given_genomes(const R&, Rows rows) {
    return given_trees(rows);
}

// One point: "invalid setting `{setting}`: {}".
Built<brenvald::genome::real::Reals> given_genome(const brenvald::genome::real::Real& rep,
                                                  const std::vector<double>& genes,
                                                  std::string_view setting);
Built<brenvald::genome::real::Reals> given_genome(const brenvald::genome::real::Real& rep,
                                                  const brenvald::config::InitialGenome& g,
                                                  std::string_view setting);
Built<brenvald::genome::integer::Integers> given_genome(
    const brenvald::genome::integer::Integer& rep, const brenvald::config::InitialGenome& g,
    std::string_view setting);
Built<brenvald::genome::binary::Bits> given_genome(const brenvald::genome::binary::Binary& rep,
                                                   const brenvald::config::InitialGenome& g,
                                                   std::string_view setting);
Built<brenvald::genome::permutation::Order> given_genome(
    const brenvald::genome::permutation::Permutation& rep,
    const brenvald::config::InitialGenome& g, std::string_view setting);
Built<brenvald::genome::adaptive::AdaptiveReals> given_genome(
    const brenvald::genome::adaptive::AdaptiveReal& rep, const brenvald::config::InitialGenome& g,
    std::string_view setting);

// The check of given rows before a run is built, in the words of the run's own
// refusal: for a genome record and a list of rows (both JSON texts), the first row
// that does not fit the genome and why. A record or a row the settings reader refuses,
// and what only the run's settings decide (a tree's primitives, a network's genes),
// are left to the run.
std::optional<std::pair<std::size_t, std::string>> start_problem(std::string_view genome,
                                                                 std::string_view rows);

}  // namespace brenvald::assemble::builders
