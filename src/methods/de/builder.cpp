/*
 * Turns the settings of differential evolution into a built method, and reads or changes that
 * method while it runs. Both builders go through build_on, which fills in defaults and hands the
 * settings to one library builder; the integer one first widens its bounds to a real box and wraps
 * the result. The strategy and control conversions serve the build as well as the setters, so a
 * setting means the same in both places. The same_structure overloads compare a saved method with
 * a fresh one. The integer adapter passes on to the real one except where genes are shown.
 */
#include "methods/de/builder.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

#include "assemble/checkpoints.hpp"
#include "assemble/initial.hpp"
#include "overloaded.hpp"

namespace brenvald::assemble::builders {

namespace de = brenvald::algorithm::de;

de::Strategy de_strategy(const config::DeStrategy& s) {
    // DeStrategy only derives from its variant, so the value is cast to that base for the visit.
    // An alternative added to the union needs a lambda here, or this no longer compiles.
    return std::visit(
        brenvald::overloaded{
            [](config::DeStrategyName n) {
                // Only rand1 is tested and best1 takes whatever is left, so a third name would
                // need its own branch.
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

de::Control de_control(const config::DeControl& c) {
    return std::visit(
        brenvald::overloaded{
            [](const config::Fixed& x) { return de::Control(de::Fixed{x.f, x.cr}); },
            [](const config::Dither& x) { return de::Control(de::Dither{x.min_f, x.max_f, x.cr}); },
            [](const config::Jade& x) { return de::Control(de::Jade{x.c}); },
            [](const config::Shade& x) { return de::Control(de::Shade{x.memory}); }},
        static_cast<const config::DeControl::variant&>(c));
}

namespace {

// The build shared by real and integer genomes; `whole` turns on the rounding of trials. The first
// error ends it, before the builder exists if it comes from the objectives or the starting
// genomes.
Built<de::De> build_on(Real real, const config::De& s, std::size_t objectives,
                       Objective direction, bool whole) {
    const bool l_shade = s.l_shade.has_value();
    // Read now because `real` is moved into the builder below, while the default size still needs
    // the number of genes.
    const std::uint64_t genes = real.len();
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    std::optional<std::vector<brenvald::genome::real::Reals>> given;
    if (s.initial_genomes) {
        auto g = given_genomes(real, *s.initial_genomes);
        if (!g) return std::unexpected(std::move(g.error()));
        given = std::move(*g);
    }
    de::DeBuilder b(std::move(real), direction);
    // The results of these calls are dropped and `b` is used again, so the code relies on the
    // setters changing `b` in place.
    if (given) std::move(b).initial_genomes(std::move(*given));
    // A given size wins in both modes. By default l_shade takes 18 members a gene, so 10 genes
    // give 180, raised to L_SHADE_MINIMUM where that is larger.
    std::move(b).population_size(
        s.population_size.value_or(l_shade ? std::max(18 * genes, de::L_SHADE_MINIMUM)
                                           : de::POPULATION_SIZE));
    // Strategy and control fall back separately: with l_shade and only a strategy given, the
    // control is still Shade with a memory of 6, not 100.
    std::move(b).strategy(s.strategy ? de_strategy(*s.strategy)
                          : l_shade  ? de::Strategy(de::CurrentToPBest{0.11, 2.6})
                                     : de::Strategy(de::CurrentToPBestRandomP{0.2, 1.0}));
    std::move(b).control(s.control ? de_control(*s.control)
                                   : de::Control(de::Shade{l_shade ? 6u : 100u}));
    // An explicit choice goes to the builder as it stands, even with l_shade or the asynchronous
    // mode; only the default steps aside for them.
    if (s.restarts) {
        // The union's other alternative has `never` as its single name, so a null pointer here can
        // only mean that.
        if (const auto* r = std::get_if<config::OnStagnation>(&*s.restarts)) {
            std::move(b).restarts(de::OnStagnation{r->tolerance, r->patience});
        } else {
            std::move(b).restarts(de::Never{});
        }
    } else {
        // The asynchronous mode takes no restarts.
        const bool none = l_shade || s.asynchronous.value_or(false);
        std::move(b).restarts(none ? de::Restarts(de::Never{})
                                   : de::Restarts(de::OnStagnation{1e-12, 200}));
    }
    // l_shade is both a switch and a value: its presence chose the defaults above, and its number
    // goes to the reduction here. A value of 0 therefore still counts as l_shade being on.
    if (l_shade) std::move(b).linear_reduction(de::L_SHADE_MINIMUM, *s.l_shade);
    std::move(b).parallel_breeding(s.parallel_breeding.value_or(false));
    std::move(b).asynchronous(s.asynchronous.value_or(false));
    // An unset crossover compares unequal to a value, so unset and binomial both leave the
    // builder's own default in place.
    if (s.crossover == config::DeCrossover::exponential) {
        std::move(b).crossover(de::Crossover::exponential);
    }
    // Fields marked `passed` in the record's list, such as seed and evaluation_budget, have no
    // line of their own here and reach the builder through this call.
    pass_settings(s, b);
    // IntegerDe depends on this: its copies to integers expect whole genes.
    if (whole) std::move(b).whole_numbers(true);
    return rendered(std::move(b).build());
}

}  // namespace

Built<de::De> build_de(Real real, const config::De& s, std::size_t objectives,
                       Objective direction) {
    return build_on(std::move(real), s, objectives, direction, false);
}

Built<de::IntegerDe> build_integer_de(brenvald::genome::integer::Integer space,
                                      const config::De& s, std::size_t objectives,
                                      Objective direction) {
    // The bounds are checked before the objectives and the genomes, so with several errors theirs
    // is the one returned. `space` is only moved at the end, as the checks still read it.
    auto box = rendered(de::whole_box(space));
    if (!box) return std::unexpected(std::move(box.error()));
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    if (s.initial_genomes) {
        // Checked as integers, for their messages; the box then takes them as reals.
        std::vector<config::InitialGenome> rows(s.initial_genomes->begin(),
                                                s.initial_genomes->end());
        // Only the error is used. The converted genomes are dropped, and build_on converts the
        // rows in the settings again for the real box.
        if (auto g = given_genomes(space, rows); !g) return std::unexpected(std::move(g.error()));
    }
    auto inner = build_on(std::move(*box), s, objectives, direction, true);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return de::IntegerDe(std::move(space), std::move(*inner));
}

// A reduced population is compared by the size it started from.
bool same_structure(const de::De& saved, const de::De& fresh) {
    auto initial = [](const de::De& d) {
        // A run that began with 180 members and has shrunk to 40 counts as 180, and so matches a
        // fresh method of 180. Without reduction the current size is the initial one.
        return d.linear_reduction() ? d.linear_reduction()->initial : d.population().size();
    };
    // Whether there is a reduction is compared separately, since a method shrinking from 180 and
    // one fixed at 180 have equal initial sizes.
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && initial(saved) == initial(fresh) &&
           saved.linear_reduction().has_value() == fresh.linear_reduction().has_value() &&
           saved.asynchronous() == fresh.asynchronous();
}

bool same_structure(const de::IntegerDe& saved, const de::IntegerDe& fresh) {
    return saved.representation() == fresh.representation() &&
           same_structure(saved.inner(), fresh.inner());
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

// Readable and settable names differ: asynchronous, population_size and pending can only be read,
// returning can only be set, and strategy and control allow both.
std::expected<Value, std::string> DeSettings::get(const brenvald::algorithm::de::De& de,
                                                  std::string_view name) const {
    namespace d = brenvald::algorithm::de;
    using O = Value::Object;
    if (name == "strategy") {
        return std::visit(
            brenvald::overloaded{
                [](const d::Rand1&) { return Value{std::string("rand1")}; },
                [](const d::Best1&) { return Value{std::string("best1")}; },
                [](const d::CurrentToPBest& s) {
                    // The keys here and below are the field names of the settings record, the same
                    // names that `set` parses.
                    return Value{O{{"archive", Value{s.archive}}, {"p", Value{s.p}}}};
                },
                [](const d::CurrentToPBestRandomP& s) {
                    return Value{O{{"archive", Value{s.archive}}, {"max_p", Value{s.max_p}}}};
                }},
            de.strategy());
    }
    if (name == "control") {
        return std::visit(
            brenvald::overloaded{
                [](const d::Fixed& c) { return Value{O{{"cr", Value{c.cr}}, {"f", Value{c.f}}}}; },
                [](const d::Dither& c) {
                    return Value{O{{"cr", Value{c.cr}}, {"max_f", Value{c.max_f}},
                                   {"min_f", Value{c.min_f}}}};
                },
                [](const d::Jade& c) { return Value{O{{"c", Value{c.c}}}}; },
                [](const d::Shade& c) { return Value{O{{"memory", Value{c.memory}}}}; }},
            de.control());
    }
    // For the ask and tell of one trial at a time.
    if (name == "asynchronous") return Value{de.one_at_a_time()};
    // The size at this moment, which a linear reduction may have brought below the starting one.
    if (name == "population_size") return Value{de.population().size()};
    if (name == "pending") {
        Value::Array points;
        for (const auto& t : de.trials()) {
            Value::Array genes;
            for (const double x : t.genome.genes) genes.push_back(Value{x});
            points.push_back(Value{std::move(genes)});
        }
        return Value{std::move(points)};
    }
    return std::unexpected(no_setting(name));
}

// The text is parsed before the method is touched, so text that does not parse changes nothing. A
// value that parses then goes to the method's setter, and its outcome is what the caller gets.
std::expected<void, std::string> DeSettings::set(brenvald::algorithm::de::De& de,
                                                 std::string_view name,
                                                 std::string_view text) const {
    if (name == "strategy") {
        auto s = parse<brenvald::config::DeStrategy>(name, text);
        if (!s) return std::unexpected(std::move(s.error()));
        return reported(de.set_strategy(builders::de_strategy(*s)));
    }
    if (name == "control") {
        auto c = parse<brenvald::config::DeControl>(name, text);
        if (!c) return std::unexpected(std::move(c.error()));
        return reported(de.set_control(builders::de_control(*c)));
    }
    if (name == "returning") {
        auto n = parse<std::uint64_t>(name, text);
        if (!n) return std::unexpected(std::move(n.error()));
        return reported(de.set_returning(*n));
    }
    return std::unexpected(no_setting(name));
}

std::expected<Value, std::string> IntegerDeSettings::get(
    const brenvald::algorithm::de::IntegerDe& de, std::string_view name) const {
    if (name == "pending") {
        Value::Array points;
        for (const auto& t : de.inner().trials()) {
            Value::Array genes;
            // The inner trials are already rounded, so the cast loses nothing and a gene of 3.0
            // comes out as the integer 3.
            for (const double x : t.genome.genes) genes.push_back(Value{static_cast<std::int64_t>(x)});
            points.push_back(Value{std::move(genes)});
        }
        return Value{std::move(points)};
    }
    return DeSettings{}.get(de.inner(), name);
}

std::expected<void, std::string> IntegerDeSettings::set(brenvald::algorithm::de::IntegerDe& de,
                                                        std::string_view name,
                                                        std::string_view text) const {
    return DeSettings{}.set(de.inner(), name, text);
}

}  // namespace brenvald::assemble::control
