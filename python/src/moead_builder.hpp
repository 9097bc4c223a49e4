#pragma once
// MOEA/D in a run: its weight rows, the one variation setting it refuses, and
// its build, whose neighbourhoods (quadratic in the number of weight vectors)
// are made detached from the interpreter and end on Ctrl-C.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/multi_objective.hpp"
#include "core/multi_builders.hpp"
#include "interrupt.hpp"
#include "multi/moead.hpp"
#include "text/fill.hpp"

namespace binding::run {

namespace moead_ = brenvald::multi::moead;

template <>
inline constexpr std::string_view saved_kind<moead_::Moead<
    brenvald::genome::real::Real, moead_::DifferentialEvolutionCrossover, brenvald::op::RealMutation>> =
    "real_de";

template <>
struct MultiBuilder<brenvald::config::algorithm::Moead> {
    static constexpr std::string_view family = "moead";

    template <class R, class X, class Mu>
    static Built<moead_::Moead<R, X, Mu>> build(const brenvald::config::algorithm::Moead& s,
                                                R rep, X crossover, Mu mutation,
                                                std::span<const Objective> senses) {
        const std::size_t m = senses.size();
        for (const auto& row : s.weights) {
            if (row.size() != m) {
                return std::unexpected(brenvald::text::fill(
                    "each row of `weights` has a value per objective, {}, not {}", m,
                    row.size()));
            }
        }
        if (s.variation.eliminate_duplicates) {
            return std::unexpected(std::string(
                "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time"));
        }
        auto builder = moead_::from_settings<R, X, Mu>(s, moead_::weights_of(s.weights, m),
                                                       std::move(rep), std::move(crossover),
                                                       std::move(mutation), senses);
        std::optional<brenvald::Result<moead_::Moead<R, X, Mu>>> built;
        run_interruptible([&](const Cancel& cancel) { built = std::move(builder).build(&cancel); });
        if (!*built) return std::unexpected(errors::message(std::move(built->error())));
        return std::move(**built);
    }
};

}  // namespace binding::run
