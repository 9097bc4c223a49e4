/*
 * Turns a run's settings into built algorithms on real vectors. Each build function first returns
 * the message of one_objective, if there is one, then fills a library builder and returns what
 * build() gives, with an error rendered as text. A setting left out is handled in one of two ways:
 * a default written here takes its place, or the setter is not called and the builder keeps its
 * own value. The de_ functions translate the nested choices of the differential evolution settings
 * for build_de.
 */
#include "assemble/continuous_builders.hpp"

#include <utility>

#include "assemble/errors.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

namespace cmaes = brenvald::algorithm::cmaes;
namespace es = brenvald::algorithm::es;
namespace pso = brenvald::algorithm::pso;
namespace de = brenvald::algorithm::de;
namespace open_es = brenvald::algorithm::open_es;
namespace config = brenvald::config;

namespace {

// CMA-ES's own `min_step` would otherwise read as the self-adaptive
// mutation's.
constexpr errors::SettingNamed CMAES_NAMES =
    errors::setting_named({"min_step", "min_step"}, {"covariance", "covariance"});

template <class T>
Built<T> rendered(brenvald::Result<T> r) {
    if (!r) return std::unexpected(errors::message(std::move(r.error())));
    return std::move(*r);
}

// Maps each name by hand, so the two enums need not share an order. `never` leaves the switch and
// shares the final return, which also gives a value outside the enumerators a defined result.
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
    cmaes::CmaesBuilder b(std::move(real), direction);
    // Passed on only when given, as is the seed: without the call the builder's own choice stands.
    if (s.population_size) std::move(b).population_size(*s.population_size);
    if (s.seed) std::move(b).seed(*s.seed);
    // The result of the chain is dropped and `b` is used again below, so the code relies on the
    // setters changing `b` in place; std::move here is only a cast that lets them be called.
    std::move(b)
            .restarts(policy(s.restarts.value_or(config::Restarts::never)))
            .initial_step(s.initial_step.value_or(0.3))
            .diagonal(s.covariance.value_or(config::Covariance::full) == config::Covariance::diagonal)
            .min_step(s.min_step.value_or(0.0));
    auto r = std::move(b).build();
    // Goes through CMAES_NAMES instead of the shared rendering, so that an error about min_step or
    // covariance carries this algorithm's setting names.
    if (!r) return std::unexpected(CMAES_NAMES(std::move(r.error())));
    return std::move(*r);
}

Built<es::Es> build_es(Real real, const config::algorithm::Es& s, std::size_t objectives,
                       Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    es::EsBuilder b(std::move(real), direction);
    std::move(b).parents(s.parents).offspring(s.offspring);
    // Either setting turns recombination on and the other then gets a default. With 5 parents, rho
    // = 2 alone gives intermediate recombination of 2, and dominant alone gives dominant
    // recombination of all 5. With neither, the setter is not called.
    if (s.recombination || s.rho) {
        const auto kind = s.recombination.value_or(config::Recombination::intermediate) ==
                                  config::Recombination::dominant
                              ? es::Recombination::Dominant
                              : es::Recombination::Intermediate;
        std::move(b).recombination(kind, s.rho.value_or(s.parents));
    }
    // Unset choices mean comma selection and one step size per gene.
    const bool plus = s.selection.value_or(config::EsSelection::comma) == config::EsSelection::plus;
    const bool one = s.step_sizes.value_or(config::StepSizes::per_gene) == config::StepSizes::one;
    std::move(b)
            .selection(plus ? es::Selection::Plus : es::Selection::Comma)
            .step_sizes(one ? es::StepSizes::One : es::StepSizes::PerGene)
            .initial_step(s.initial_step.value_or(0.3))
            .parallel_breeding(s.parallel_breeding.value_or(false));
    if (s.seed) std::move(b).seed(*s.seed);
    return rendered(std::move(b).build());
}

Built<pso::Pso> build_pso(Real real, const config::algorithm::Pso& s, std::size_t objectives,
                          Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    pso::PsoBuilder b(std::move(real), direction);
    if (s.population_size) std::move(b).population_size(*s.population_size);
    if (s.seed) std::move(b).seed(*s.seed);
    if (s.ring) std::move(b).topology(*s.ring);
    return rendered(std::move(b).build());
}

Built<open_es::OpenEs> build_open_es(Real real, const config::algorithm::OpenEs& s,
                                     std::size_t objectives, Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    open_es::OpenEsBuilder b(std::move(real), direction);
    std::move(b)
            .population_size(s.population_size)
            .sigma(s.sigma.value_or(0.02))
            .weight_decay(s.weight_decay.value_or(0.0))
            .evaluate_mean(s.evaluate_mean.value_or(false))
            .parallel_breeding(s.parallel_breeding.value_or(false));
    if (s.optimizer) {
        // By variant type: the settings and the library number them apart.
        std::move(b).optimizer(std::visit(
            brenvald::overloaded{
                [](const config::optimizer::Adam& a) {
                    return open_es::Optimizer(
                        open_es::optimizer::Adam{a.learning_rate, a.beta1, a.beta2});
                },
                [](const config::optimizer::Sgd& g) {
                    return open_es::Optimizer(open_es::optimizer::Sgd{g.learning_rate, g.momentum});
                }},
            static_cast<const config::Optimizer::variant&>(*s.optimizer)));
    } else {
        // The same type as an explicit Adam setting, in the same order: learning rate, beta1,
        // beta2.
        std::move(b).optimizer(open_es::optimizer::Adam{0.01, 0.9, 0.999});
    }
    // Copies the vector, because the settings are const and stay with the caller.
    if (s.initial_mean) std::move(b).initial_mean(brenvald::genome::real::Reals(*s.initial_mean));
    if (s.seed) std::move(b).seed(*s.seed);
    auto r = std::move(b).build();
    if (!r) {
        // The mean is the genome the user supplies here, so an InvalidGenome error is reworded to
        // name `initial_mean`; other errors take the shared rendering.
        if (const auto* g = r.error().get_if<brenvald::error::InvalidGenome>()) {
            return std::unexpected(
                brenvald::text::fill("invalid setting `initial_mean`: {}", g->reason));
        }
        return std::unexpected(errors::message(std::move(r.error())));
    }
    return std::move(*r);
}

// A strategy is either a bare name or a struct with parameters. Among the names, rand1 is tested
// for and any other becomes Best1, so a name added to the enum would silently map to Best1 until
// it is handled here.
de::Strategy de_strategy(const config::DeStrategy& s) {
    return std::visit(
        brenvald::overloaded{
            [](config::DeStrategyName n) {
                return n == config::DeStrategyName::rand1 ? de::Strategy(de::Rand1{})
                                                          : de::Strategy(de::Best1{});
            },
            [](const config::CurrentToPBest& c) {
                return de::Strategy(de::CurrentToPBest{c.p, c.archive});
            },
            [](const config::CurrentToPBestRandomP& c) {
                return de::Strategy(de::CurrentToPBestRandomP{c.max_p, c.archive});
            }},
        static_cast<const config::DeStrategy::variant&>(s));
}

// One lambda per alternative and no catch-all: an alternative added to the settings fails to
// compile until it is mapped here.
de::Control de_control(const config::DeControl& c) {
    return std::visit(
        brenvald::overloaded{
            [](const config::Fixed& x) { return de::Control(de::Fixed{x.f, x.cr}); },
            [](const config::Dither& x) { return de::Control(de::Dither{x.min_f, x.max_f, x.cr}); },
            [](const config::Jade& x) { return de::Control(de::Jade{x.c}); },
            [](const config::Shade& x) { return de::Control(de::Shade{x.memory}); }},
        static_cast<const config::DeControl::variant&>(c));
}

// `l_shade` changes the defaults of population, strategy, control and restarts, and adds the
// linear reduction. A value given explicitly for one of those four still wins, so the two can be
// mixed.
Built<de::De> build_de(Real real, const config::De& s, std::size_t objectives,
                       Objective direction) {
    const bool l_shade = s.l_shade.has_value();
    // Read before `real` is moved into the builder, since the default population below depends on
    // it.
    const std::uint64_t genes = real.len();
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    de::DeBuilder b(std::move(real), direction);
    // With l_shade the default grows with the genome: 10 genes give 180. The floor of 4 applies
    // only when there are no genes, as one gene already gives 18. Without l_shade it is 100 for
    // any length.
    std::move(b).population_size(
        s.population_size.value_or(l_shade ? std::max<std::uint64_t>(18 * genes, 4) : 100));
    // The nested conditional tries the explicit strategy first, then the l_shade default with a
    // fixed p of 0.11, then the one whose p is random with a maximum of 0.2.
    std::move(b).strategy(s.strategy ? de_strategy(*s.strategy)
                          : l_shade  ? de::Strategy(de::CurrentToPBest{0.11, 2.6})
                                     : de::Strategy(de::CurrentToPBestRandomP{0.2, 1.0}));
    // The default is Shade either way, with a memory of 6 under l_shade and 100 otherwise.
    std::move(b).control(s.control ? de_control(*s.control)
                                   : de::Control(de::Shade{l_shade ? 6u : 100u}));
    // Three cases: an explicit OnStagnation keeps its numbers, another explicit choice means
    // Never, and an absent setting means Never under l_shade but OnStagnation with tolerance 1e-12
    // and patience 200 otherwise. An explicit Never is therefore not the same as leaving the
    // setting out.
    if (s.restarts) {
        if (const auto* r = std::get_if<config::OnStagnation>(&*s.restarts)) {
            std::move(b).restarts(de::OnStagnation{r->tolerance, r->patience});
        } else {
            std::move(b).restarts(de::Never{});
        }
    } else {
        std::move(b).restarts(l_shade ? de::Restarts(de::Never{})
                                      : de::Restarts(de::OnStagnation{1e-12, 200}));
    }
    // Called only for l_shade, whose value is the second argument; the first is the same 4 as the
    // floor of the default population.
    if (l_shade) std::move(b).linear_reduction(4, *s.l_shade);
    std::move(b).parallel_breeding(s.parallel_breeding.value_or(false));
    if (s.seed) std::move(b).seed(*s.seed);
    return rendered(std::move(b).build());
}

}  // namespace brenvald::assemble::builders
