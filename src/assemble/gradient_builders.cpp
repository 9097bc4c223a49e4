/*
 * Builds Nelder-Mead, first-order, L-BFGS-B and MMA methods from their settings records. Each
 * builder refuses an objective count other than one before it looks at a setting, fills in
 * defaults, and ends in `finished`, which adds the start genome and seed and runs the library's
 * own build. The first-order and L-BFGS-B builders also settle the gradient source before they
 * create the library builder, so a bad combination stops early. Failures come back as finished
 * message text.
 */
#include "assemble/gradient_builders.hpp"

#include <utility>

#include "assemble/continuous_builders.hpp"
#include "assemble/errors.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;
namespace nm = brenvald::algorithm::nelder_mead;
namespace fo = brenvald::algorithm::first_order;
namespace source = brenvald::gradient::source;
using brenvald::genome::real::Reals;

namespace {

// A start genome that doesn't fit is a setting of the run.
std::string rendered(brenvald::Error e) {
    // Uses the singular `initial_genome`, where errors::built says `initial_genomes`, because
    // these methods take one start point. The remaining errors go through the shared name table
    // without an owner.
    if (const auto* g = e.get_if<brenvald::error::InvalidGenome>()) {
        return errors::message(brenvald::error::invalid_setting("initial_genome", g->reason));
    }
    return errors::message(std::move(e));
}

// The start genome and the seed the settings may give, then the built method
// or its message.
template <class T, class S, class B>
Made<T> finished(const S& s, B& b, std::string (*message)(brenvald::Error) = rendered) {
    // The setters are called on an rvalue of `b` and their results dropped, so this relies on them
    // changing `b` itself. An unset genome or seed isn't passed on at all, which leaves the
    // builder's own choice in place.
    if (s.initial_genome) std::move(b).initial_genome(Reals(*s.initial_genome));
    if (s.seed) std::move(b).seed(*s.seed);
    auto r = std::move(b).build();
    // `message` runs only on failure. A method whose setting names clash with the shared name
    // table passes its own function instead of the default.
    if (!r) return std::unexpected(message(std::move(r.error())));
    return std::move(*r);
}

}  // namespace

Made<nm::NelderMead> build_nelder_mead(brenvald::genome::real::Real real,
                                       const cfg::algorithm::NelderMead& s, std::size_t objectives,
                                       brenvald::fitness::Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    nm::NelderMeadBuilder b(std::move(real), direction);
    // An absolute step takes precedence over a fraction when both are given; with neither, the
    // fraction is 0.1.
    if (s.initial_step_absolute) {
        std::move(b).initial_step(nm::initial_step::Absolute{*s.initial_step_absolute});
    } else {
        std::move(b).initial_step(nm::initial_step::Fraction{s.initial_step.value_or(0.1)});
    }
    // Unset coefficients are not passed on, so the library builder's own choice stands; no default
    // for them is kept here.
    if (s.coefficients) {
        // The setting holds either a name or four custom factors. The cast hands std::visit the
        // plain variant that the settings type derives from.
        std::move(b).coefficients(std::visit(
            brenvald::overloaded{[](cfg::NelderMeadCoefficientsName n) {
                                     // A name other than standard selects Adaptive, so a name
                                     // added to the enum would silently do the same until this
                                     // test is extended.
                                     return n == cfg::NelderMeadCoefficientsName::standard
                                                ? nm::Coefficients(nm::coefficients::Standard{})
                                                : nm::Coefficients(nm::coefficients::Adaptive{});
                                 },
                                 [](const cfg::CustomCoefficients& c) {
                                     return nm::Coefficients(nm::coefficients::Custom{
                                         c.reflection, c.expansion, c.contraction, c.shrink});
                                 }},
            static_cast<const cfg::NelderMeadCoefficients::variant&>(*s.coefficients)));
    }
    std::move(b)
        .tolerance(s.tolerance.value_or(1e-9))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts))
        .speculative(s.speculative.value_or(false));
    return finished<nm::NelderMead>(s, b);
}

// Picks the library step by the alternative the setting holds. Gradient, Momentum and Nesterov
// pass their numbers on as given, while Adam and Adamw fill in the ones left unset. There is no
// catch-all lambda, so a new kind of step must get its own here before the visit compiles.
fo::Step step_of(const cfg::FirstOrderStep& s) {
    namespace in = cfg::first_order_step;
    return std::visit(
        brenvald::overloaded{
            [](const in::Gradient& g) { return fo::Step(fo::step::Gradient{g.learning_rate}); },
            [](const in::Momentum& m) {
                return fo::Step(fo::step::Momentum{m.learning_rate, m.momentum});
            },
            [](const in::Nesterov& m) {
                return fo::Step(fo::step::Nesterov{m.learning_rate, m.momentum});
            },
            [](const in::Adam& a) {
                return fo::Step(fo::step::Adam{a.learning_rate.value_or(0.001),
                                               a.beta1.value_or(0.9), a.beta2.value_or(0.999),
                                               a.epsilon.value_or(1e-8)});
            },
            [](const in::Adamw& a) {
                // The first four values fall back to the same defaults as Adam's; the weight decay
                // has no default here and is passed on as it stands.
                return fo::Step(fo::step::Adamw{a.learning_rate.value_or(0.001),
                                                a.beta1.value_or(0.9), a.beta2.value_or(0.999),
                                                a.epsilon.value_or(1e-8), a.weight_decay});
            }},
        static_cast<const cfg::FirstOrderStep::variant&>(s));
}

// Settles two settings that depend on each other: a difference step makes sense only with finite
// differences. Forward with a step of 1e-6 gives Forward holding 1e-6, while the same step with
// the choice unset gives the error text.
Made<brenvald::gradient::Gradients> gradient_source(const std::optional<cfg::GradientSource>& g,
                                                    const std::optional<double>& difference_step) {
    // Unset counts as automatic here. The finite-difference cases return directly and pass an
    // empty step on as empty, leaving the step size to the gradient source.
    switch (g.value_or(cfg::GradientSource::automatic)) {
        case cfg::GradientSource::forward:
            return brenvald::gradient::Gradients(source::Forward{difference_step});
        case cfg::GradientSource::central:
            return brenvald::gradient::Gradients(source::Central{difference_step});
        case cfg::GradientSource::supplied:
        case cfg::GradientSource::automatic:
            break;
    }
    // Reached only for supplied, automatic or unset, where a step would have no effect, so it is
    // refused rather than dropped.
    if (difference_step) {
        return std::unexpected(
            std::string("difference_step needs gradients=\"forward\" or \"central\""));
    }
    // Compares the optional itself: an empty one equals no enumerator, so both unset and automatic
    // end in Auto.
    if (g == cfg::GradientSource::supplied)
        return brenvald::gradient::Gradients(source::Supplied{});
    return brenvald::gradient::Gradients(source::Auto{});
}

Made<fo::FirstOrder> build_first_order(brenvald::genome::real::Real real,
                                       const cfg::algorithm::FirstOrder& s, std::size_t objectives,
                                       brenvald::fitness::Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    // Must succeed before the result is dereferenced below. Doing it ahead of the builder also
    // means that `real` is not yet moved from when a bad combination returns.
    auto gradients = gradient_source(s.gradients, s.difference_step);
    if (!gradients) return std::unexpected(std::move(gradients.error()));
    fo::FirstOrderBuilder b(std::move(real), direction, step_of(s.step));
    std::move(b)
        .gradients(std::move(*gradients))
        .gradient_tolerance(s.gradient_tolerance.value_or(1e-6))
        .step_tolerance(s.step_tolerance.value_or(1e-12))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts));
    return finished<fo::FirstOrder>(s, b);
}

Made<brenvald::algorithm::lbfgsb::Lbfgsb> build_lbfgsb(brenvald::genome::real::Real real,
                                                     const cfg::algorithm::Lbfgsb& s,
                                                     std::size_t objectives,
                                                     brenvald::fitness::Objective direction) {
    namespace lb = brenvald::algorithm::lbfgsb;
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    auto gradients = gradient_source(s.gradients, s.difference_step);
    if (!gradients) return std::unexpected(std::move(gradients.error()));
    lb::LbfgsbBuilder b(std::move(real), direction);
    // These fallbacks are this method's own: the gradient tolerance is 1e-5 here but 1e-6 for the
    // first-order methods, so the two can't share one constant.
    std::move(b)
        .gradients(std::move(*gradients))
        .memory(s.memory.value_or(10))
        .gradient_tolerance(s.gradient_tolerance.value_or(1e-5))
        .function_tolerance(s.function_tolerance.value_or(2.220446049250313e-9))
        .max_line_search(s.max_line_search.value_or(20))
        .keep_pairs(s.keep_pairs.value_or(false))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts));
    // Passes its own message function because the shared table would report this method's `memory`
    // as "control.memory".
    return finished<brenvald::algorithm::lbfgsb::Lbfgsb>(s, b, lbfgsb_message);
}

// Handles the one clashing name and leaves the rest to `rendered`, so a start genome that doesn't
// fit is still reported as `initial_genome`. get_if gives null for other kinds of error, hence the
// test of `s` before its setting is read.
std::string lbfgsb_message(brenvald::Error e) {
    // Its own key, not differential evolution's memory of the same name.
    if (const auto* s = e.get_if<brenvald::error::InvalidSetting>(); s && s->setting == "memory") {
        return brenvald::text::fill("invalid setting `memory`: {}", s->reason);
    }
    return rendered(std::move(e));
}

Made<brenvald::algorithm::mma::Mma> build_mma(brenvald::genome::real::Real real,
                                             const cfg::algorithm::Mma& s, std::size_t objectives,
                                             brenvald::fitness::Objective direction) {
    namespace mma = brenvald::algorithm::mma;
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    mma::MmaBuilder b(std::move(real), direction);
    // Any method setting other than gcmma selects Mma. Restoration is on unless it is turned off,
    // and parallel sums are off unless asked for.
    std::move(b)
        .method(s.method == cfg::MmaMethod::gcmma ? mma::Method::Gcmma : mma::Method::Mma)
        .asymptote_initial(s.asymptote_initial.value_or(0.5))
        .asymptote_decrease(s.asymptote_decrease.value_or(0.7))
        .asymptote_increase(s.asymptote_increase.value_or(1.2))
        .move_limit(s.move_limit.value_or(0.5))
        .constraint_cost(s.constraint_cost.value_or(1000))
        .kkt_tolerance(s.kkt_tolerance.value_or(1e-9))
        .step_tolerance(s.step_tolerance.value_or(1e-10))
        .restoration(s.restoration.value_or(true))
        .parallel_sums(s.parallel_sums.value_or(false));
    // No setting name needs special wording here, so errors take the default `rendered` path.
    return finished<brenvald::algorithm::mma::Mma>(s, b);
}

}  // namespace brenvald::assemble::builders
