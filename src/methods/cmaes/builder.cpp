/*
 * Turns the settings of a CMA-ES run into a configured algorithm or an error text. build_cmaes
 * refuses what it can judge itself, passes the rest to the algorithm's own builder and rewords
 * that builder's errors through CMAES_NAMES. same_structure compares a saved instance with a fresh
 * one.
 */
#include "methods/cmaes/builder.hpp"

#include <utility>

#include "assemble/checkpoints.hpp"
#include "assemble/initial.hpp"

namespace brenvald::assemble::builders {

namespace cmaes = brenvald::algorithm::cmaes;

namespace {

// CMA-ES's own `min_step` would otherwise read as the self-adaptive
// mutation's.
constexpr errors::SettingNamed CMAES_NAMES =
    errors::setting_named({"min_step", "min_step"}, {"covariance", "covariance"});

cmaes::RestartPolicy policy(config::Restarts r) {
    switch (r) {
        case config::Restarts::ipop: return cmaes::RestartPolicy::Ipop;
        case config::Restarts::bipop: return cmaes::RestartPolicy::Bipop;
        case config::Restarts::stop: return cmaes::RestartPolicy::Stop;
        case config::Restarts::never: break;
    }
    return cmaes::RestartPolicy::Never;
}

}  // namespace

Built<cmaes::Cmaes> build_cmaes(Real real, const config::algorithm::Cmaes& s,
                                std::size_t objectives, Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    std::optional<brenvald::genome::real::Reals> mean;
    if (s.initial_mean) {
        // Checks the mean against the search space while real is still whole; the builder below
        // takes real by move, so this can't come later.
        auto g = given_genome(real, *s.initial_mean, "initial_mean");
        if (!g) return std::unexpected(std::move(g.error()));
        mean = std::move(*g);
    }
    // An absent flag counts as false, so the refusal takes an explicit true without a mean.
    if (s.score_initial_mean.value_or(false) && !mean) {
        return std::unexpected(
            brenvald::error::invalid_setting("score_initial_mean", "needs an initial_mean to score")
                .text());
    }
    cmaes::CmaesBuilder b(std::move(real), direction);
    if (mean) std::move(b).initial_mean(std::move(*mean));
    if (s.score_initial_mean.value_or(false)) std::move(b).score_initial_mean(true);
    pass_settings(s, b);
    // Unset options get their defaults here: no restarts, a full covariance and the algorithm's
    // own constants for the two steps.
    std::move(b)
            .restarts(policy(s.restarts.value_or(config::Restarts::never)))
            .initial_step(s.initial_step.value_or(cmaes::INITIAL_STEP))
            .diagonal(s.covariance.value_or(config::Covariance::full) == config::Covariance::diagonal)
            .min_step(s.min_step.value_or(cmaes::MIN_STEP));
    auto r = std::move(b).build();
    if (!r) return std::unexpected(CMAES_NAMES(std::move(r.error())));
    return std::move(*r);
}

// What a control can't change and the sizes every saved array follows.
bool same_structure(const cmaes::Cmaes& saved, const cmaes::Cmaes& fresh) {
    // The steps are compared as exact doubles, so a difference in the last digit already makes the
    // structures differ.
    return saved.bounds() == fresh.bounds() && saved.objective() == fresh.objective() &&
           saved.population_size() == fresh.population_size() &&
           saved.diagonal() == fresh.diagonal() && saved.restarts() == fresh.restarts() &&
           saved.initial_step() == fresh.initial_step() && saved.min_step() == fresh.min_step();
}

}  // namespace brenvald::assemble::builders
