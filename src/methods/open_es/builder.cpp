/*
 * Turns the open_es settings into a built algorithm, compares a saved algorithm with a fresh one,
 * and reads or changes two of its settings by name. `build_open_es` gives absent settings the
 * library's defaults, then lets the library's own builder check the values, and hands any failure
 * back as text. Changes by name go through the algorithm's setters, so a refused value leaves the
 * running state as it was.
 */
#include "methods/open_es/builder.hpp"

#include <utility>
#include <variant>

#include "assemble/checkpoints.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

namespace open_es = brenvald::algorithm::open_es;

Built<open_es::OpenEs> build_open_es(Real real, const config::algorithm::OpenEs& s,
                                     std::size_t objectives, Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    open_es::OpenEsBuilder b(std::move(real), direction);
    std::move(b)
            .population_size(s.population_size)
            .sigma(s.sigma.value_or(open_es::SIGMA))
            .weight_decay(s.weight_decay.value_or(open_es::WEIGHT_DECAY))
            .evaluate_mean(s.evaluate_mean.value_or(false))
            .parallel_breeding(s.parallel_breeding.value_or(false));
    if (s.optimizer) {
        // By variant type: the settings and the library number them apart.
        std::move(b).optimizer(std::visit(
            brenvald::overloaded{
                [](const config::optimizer::Adam& a) {
                    // The braces fill the fields by position, so their order must follow the
                    // library's struct: learning rate, then beta1, then beta2.
                    return open_es::Optimizer(
                        open_es::optimizer::Adam{a.learning_rate, a.beta1, a.beta2});
                },
                [](const config::optimizer::Sgd& g) {
                    return open_es::Optimizer(open_es::optimizer::Sgd{g.learning_rate, g.momentum});
                }},
            static_cast<const config::Optimizer::variant&>(*s.optimizer)));
    } else {
        // The library's Adam is named here because its defaults are usable (0.01, 0.9, 0.999),
        // while the settings' Adam starts with zeros.
        std::move(b).optimizer(open_es::optimizer::Adam{});
    }
    if (s.initial_mean) std::move(b).initial_mean(brenvald::genome::real::Reals(*s.initial_mean));
    pass_settings(s, b);
    auto r = std::move(b).build();
    if (!r) {
        // A bad initial mean comes back as a genome error, so it is reworded to name the setting
        // it came from.
        if (const auto* g = r.error().get_if<brenvald::error::InvalidGenome>()) {
            return std::unexpected(
                brenvald::text::fill("invalid setting `initial_mean`: {}", g->reason));
        }
        return std::unexpected(errors::message(std::move(r.error())));
    }
    return std::move(*r);
}

// Optimizers are compared by kind only: Adam at 0.01 matches Adam at 0.001, but not Sgd. Sigma,
// weight decay and parallel breeding are not compared and may differ.
bool same_structure(const open_es::OpenEs& saved, const open_es::OpenEs& fresh) {
    return saved.real() == fresh.real() && saved.objective() == fresh.objective() &&
           saved.population_size() == fresh.population_size() &&
           saved.evaluate_mean() == fresh.evaluate_mean() &&
           saved.optimizer().index() == fresh.optimizer().index();
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<Value, std::string> OpenEsSettings::get(
    const brenvald::algorithm::open_es::OpenEs& es, std::string_view name) const {
    if (name == "learning_rate") return Value{es.optimizer().learning_rate()};
    if (name == "sigma") return Value{es.sigma()};
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> OpenEsSettings::set(brenvald::algorithm::open_es::OpenEs& es,
                                                     std::string_view name,
                                                     std::string_view text) const {
    // Checking the name before the text reports an unknown name as such even when the value is
    // unreadable, and leaves learning_rate as the sole other case below.
    if (name != "learning_rate" && name != "sigma") return std::unexpected(no_setting(name));
    auto value = parse<double>(name, text);
    if (!value) return std::unexpected(std::move(value.error()));
    return reported(name == "sigma" ? es.set_sigma(*value) : es.set_learning_rate(*value));
}

}  // namespace brenvald::assemble::control
