/*
 * Turns the settings record into a built strategy and compares a saved strategy with a fresh one.
 * Options left unset get their default here, and a failure of any check comes back as the error of
 * the result.
 */
#include "methods/es/builder.hpp"

#include <utility>

#include "assemble/checkpoints.hpp"
#include "assemble/initial.hpp"

namespace brenvald::assemble::builders {

namespace es = brenvald::algorithm::es;

Built<es::Es> build_es(Real real, const config::algorithm::Es& s, std::size_t objectives,
                       Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    std::optional<std::vector<brenvald::genome::real::Reals>> given;
    if (s.initial_genomes) {
        // The genomes are converted while real is still whole; the builder takes it over just
        // below.
        auto g = given_genomes(real, *s.initial_genomes);
        if (!g) return std::unexpected(std::move(g.error()));
        given = std::move(*g);
    }
    es::EsBuilder b(std::move(real), direction);
    if (given) std::move(b).initial_genomes(std::move(*given));
    std::move(b).parents(s.parents).offspring(s.offspring);
    // Either setting alone is enough: a missing kind means intermediate and a missing rho means
    // all parents. With neither, the builder applies its own default.
    if (s.recombination || s.rho) {
        const auto kind = s.recombination.value_or(config::Recombination::intermediate) ==
                                  config::Recombination::dominant
                              ? es::Recombination::Dominant
                              : es::Recombination::Intermediate;
        std::move(b).recombination(kind, s.rho.value_or(s.parents));
    }
    const bool plus = s.selection.value_or(config::EsSelection::comma) == config::EsSelection::plus;
    const bool one = s.step_sizes.value_or(config::StepSizes::per_gene) == config::StepSizes::one;
    std::move(b)
            .selection(plus ? es::Selection::Plus : es::Selection::Comma)
            .step_sizes(one ? es::StepSizes::One : es::StepSizes::PerGene)
            .initial_step(s.initial_step.value_or(es::INITIAL_STEP))
            .parallel_breeding(s.parallel_breeding.value_or(false));
    pass_settings(s, b);
    return rendered(std::move(b).build());
}

// Seed, initial step, initial genomes and parallel breeding are not compared, so strategies that
// differ only in these count as the same structure.
bool same_structure(const es::Es& saved, const es::Es& fresh) {
    return saved.real() == fresh.real() && saved.objective() == fresh.objective() &&
           saved.parents() == fresh.parents() && saved.offspring() == fresh.offspring() &&
           saved.recombine() == fresh.recombine() && saved.selection() == fresh.selection() &&
           saved.step_sizes() == fresh.step_sizes();
}

}  // namespace brenvald::assemble::builders
