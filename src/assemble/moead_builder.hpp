#pragma once
// MOEA/D in a run (its weight rows and duplicate switch were checked before,
// by `before_builder`): its build, whose neighbourhoods (quadratic in the
// number of weight vectors) are made by `offload`, which may run them aside
// and end them early.
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assemble/multi_builders.hpp"
#include "config/multi_objective.hpp"
#include "fn_ref.hpp"
#include "multi/moead.hpp"

namespace binding::run {

namespace moead_ = brenvald::multi::moead;

template <>
inline constexpr std::string_view
    saved_kind<moead_::Moead<brenvald::genome::real::Real, moead_::DifferentialEvolutionCrossover,
                             brenvald::op::RealMutation>> = "real_de";

// Runs long work to its end, handing it a flag raised when it should end
// early.
using Offload = brenvald::FnRef<void(brenvald::FnRef<void(const std::atomic<bool>&)>)>;

template <>
struct MultiBuilder<brenvald::config::algorithm::Moead> {
    static constexpr std::string_view family = "moead";

    template <class R, class X, class Mu>
    static Built<moead_::Moead<R, X, Mu>> build(const brenvald::config::algorithm::Moead& s,
                                                R rep, X crossover, Mu mutation,
                                                std::span<const Objective> senses,
                                                Offload offload) {
        auto builder = moead_::from_settings<R, X, Mu>(
            s, moead_::weights_of(s.weights, senses.size()), std::move(rep), std::move(crossover),
            std::move(mutation), senses);
        std::optional<brenvald::Result<moead_::Moead<R, X, Mu>>> built;
        offload([&](const std::atomic<bool>& cancel) {
            built = std::move(builder).build(&cancel);
        });
        if (!*built) return std::unexpected(errors::message(std::move(built->error())));
        return std::move(**built);
    }
};

}  // namespace binding::run
