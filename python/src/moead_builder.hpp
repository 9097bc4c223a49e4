#pragma once
// MOEA/D in a run (its weight rows and duplicate switch were checked before,
// by `before_builder`): its build, whose neighbourhoods (quadratic in the
// number of weight vectors) are made detached from the interpreter and end on
// Ctrl-C.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/multi_objective.hpp"
#include "assemble/multi_builders.hpp"
#include "interrupt.hpp"
#include "multi/moead.hpp"

namespace binding::run {

namespace moead_ = brenvald::multi::moead;

template <>
inline constexpr std::string_view
    saved_kind<moead_::Moead<brenvald::genome::real::Real, moead_::DifferentialEvolutionCrossover,
                             brenvald::op::RealMutation>> = "real_de";

template <>
struct MultiBuilder<brenvald::config::algorithm::Moead> {
    static constexpr std::string_view family = "moead";

    template <class R, class X, class Mu>
    static Built<moead_::Moead<R, X, Mu>> build(const brenvald::config::algorithm::Moead& s,
                                                R rep, X crossover, Mu mutation,
                                                std::span<const Objective> senses) {
        auto builder = moead_::from_settings<R, X, Mu>(
            s, moead_::weights_of(s.weights, senses.size()), std::move(rep), std::move(crossover),
            std::move(mutation), senses);
        std::optional<brenvald::Result<moead_::Moead<R, X, Mu>>> built;
        run_interruptible([&](const Cancel& cancel) { built = std::move(builder).build(&cancel); });
        if (!*built) return std::unexpected(errors::message(std::move(built->error())));
        return std::move(**built);
    }
};

}  // namespace binding::run
