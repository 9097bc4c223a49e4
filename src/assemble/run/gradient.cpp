// `run` on real vectors, the gradient methods, alone or staged by a
// continuation.
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "methods/first_order/builder.hpp"
#include "methods/lbfgsb/builder.hpp"
#include "methods/mma/builder.hpp"
#include "assemble/run/continuation.hpp"
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

namespace {

namespace lb = brenvald::algorithm::lbfgsb;
namespace fo = brenvald::algorithm::first_order;
namespace mm = brenvald::algorithm::mma;

// The largest |g_i|; NaN as soon as one is.
double largest(const std::vector<double>& g) {
    double out = 0.0;
    for (double v : g) {
        // std::fmax returns its other argument when one is NaN, so the fold below would hide a NaN
        // component; it is returned here instead. For {-3, 2} the fold gives 3, and an empty
        // gradient gives 0.
        if (std::isnan(v)) return v;
        out = std::fmax(out, std::fabs(v));
    }
    return out;
}

// The criterion that ended each method, with the size it judged and its tolerance.
std::optional<MethodEnd> ended(const lb::Lbfgsb& a) {
    // No criterion means the method did not stop itself, so the end carries no method entry rather
    // than one with empty fields.
    if (!a.criterion()) return std::nullopt;
    // The braces fill MethodEnd by position: criterion, size, tolerance, restarts, surrendered.
    // Reordering those fields would silently swap values of the same type; the fields after them
    // keep their NaN defaults.
    MethodEnd m{std::string(lb::criterion_name(*a.criterion())), a.current_projected_gradient(),
                a.gradient_tolerance(), a.restart_count(), a.surrendered_starts()};
    // Taken from the raw gradient, so it can be large where the projected size above is 0, as when
    // bounds hold every gene.
    m.gradient_size = largest(a.gradient());
    return m;
}

std::optional<MethodEnd> ended(const fo::FirstOrder& a) {
    if (!a.converged()) return std::nullopt;
    MethodEnd m{std::string(fo::convergence_name(*a.converged())), a.gradient_norm(),
                a.gradient_tolerance(), a.restart_count(), a.surrendered_starts()};
    m.gradient_size = largest(a.gradient());
    return m;
}

std::optional<MethodEnd> ended(const mm::Mma& a) {
    if (!a.converged()) return std::nullopt;
    // The KKT residual is the size judged here, and the two zeros fill the restart and surrendered
    // counts.
    MethodEnd m{std::string(mm::convergence_name(*a.converged())), a.kkt_residual(),
                a.kkt_tolerance(), 0, 0};
    m.gradient_size = largest(a.gradient());
    return m;
}

// A gradient method alone: built, run, and what ended it kept with its end.
template <class Settings, class Build>
Finished run_method(Build build, genome::real::Real rep, const auto& record, Context& ctx) {
    // The build runs inside the host's unlocked hook, so it must not call the host. It also
    // consumes the genome settings by move, so it can run only once.
    auto built = unlocked(
        ctx, [&] { return build(std::move(rep), record, ctx.objectives.size(), direction(ctx)); });
    if (!built) return refuse(std::move(built.error()));
    using A = std::remove_cvref_t<decltype(*built)>;
    // The cast holds because generational wraps this same A before handing it over as the base
    // type. The cast type also picks the matching overload of ended at compile time.
    AtEnd<Reals> at_end = [](SingleEnd<Reals>& end, const algorithm::Algorithm<Reals>& a) {
        end.method_end = ended(static_cast<const A&>(a));
    };
    return generational(std::move(*built), ctx, Settings{}, std::move(at_end));
}

// A continuation of one gradient method: built, then staged.
template <class Settings, class Build>
Finished run_stages(Build build, genome::real::Real rep, const auto& inner,
                    const cfg::algorithm::Continuation& s, Context& ctx) {
    auto built = unlocked(
        ctx, [&] { return build(std::move(rep), inner, ctx.objectives.size(), direction(ctx)); });
    if (!built) return refuse(std::move(built.error()));
    using A = std::remove_cvref_t<decltype(*built)>;
    // The unary plus turns the captureless lambda into a plain function pointer, which lets one
    // overload of ended be passed on for this A.
    return continuation(std::move(*built), s, ctx, Settings{},
                        +[](const A& a) -> std::optional<MethodEnd> { return ended(a); });
}

// A continuation: the inner gradient method built first, then staged; any
// other inner algorithm is refused.
Finished run_staged(genome::real::Real rep, const cfg::algorithm::Continuation& s, Context& ctx) {
    const cfg::Algorithm& inner = *s.algorithm;
    // get_if gives null unless the variant holds that record, so at most one of these branches
    // runs and rep is moved at most once.
    if (const auto* fo = std::get_if<cfg::algorithm::FirstOrder>(&inner)) {
        return run_stages<control::FirstOrderSettings>(builders::build_first_order, std::move(rep),
                                                        *fo, s, ctx);
    }
    if (const auto* lb = std::get_if<cfg::algorithm::Lbfgsb>(&inner)) {
        return run_stages<control::LbfgsbSettings>(builders::build_lbfgsb, std::move(rep), *lb, s,
                                                    ctx);
    }
    if (const auto* mma = std::get_if<cfg::algorithm::Mma>(&inner)) {
        return run_stages<control::MmaSettings>(builders::build_mma, std::move(rep), *mma, s, ctx);
    }
    return refuse("Continuation wraps a gradient method: FirstOrder, Lbfgsb or Mma");
}

}  // namespace

// Only the branch for T is compiled. The last one takes whatever GradientRecord admits beyond the
// three methods, which is Continuation; another record admitted there needs its own branch.
template <GradientRecord T>
Finished real_gradient(T& record, genome::real::Real rep, Context& ctx) {
    if constexpr (std::is_same_v<T, cfg::algorithm::FirstOrder>) {
        return run_method<control::FirstOrderSettings>(builders::build_first_order, std::move(rep),
                                                       record, ctx);
    } else if constexpr (std::is_same_v<T, cfg::algorithm::Lbfgsb>) {
        return run_method<control::LbfgsbSettings>(builders::build_lbfgsb, std::move(rep), record,
                                                   ctx);
    } else if constexpr (std::is_same_v<T, cfg::algorithm::Mma>) {
        return run_method<control::MmaSettings>(builders::build_mma, std::move(rep), record, ctx);
    } else {
        return run_staged(std::move(rep), record, ctx);
    }
}

// The template's body lives in this source file, so callers elsewhere link against these
// instantiations. A new gradient record needs a line here too.
template Finished real_gradient(cfg::algorithm::FirstOrder&, genome::real::Real, Context&);
template Finished real_gradient(cfg::algorithm::Lbfgsb&, genome::real::Real, Context&);
template Finished real_gradient(cfg::algorithm::Mma&, genome::real::Real, Context&);
template Finished real_gradient(cfg::algorithm::Continuation&, genome::real::Real, Context&);

// The methods run here are the rows that say they take gradients (the package reads
// the rows' facts, so they must be the dispatch's).
#define BRENVALD_GRADIENT_FACT(Record, Class, name, objectives, kinds, saved, constraints,     \
                               gradients)                                                      \
    static_assert(GradientRecord<cfg::Record> ==                                               \
                      (cfg::registry::Gradients::gradients != cfg::registry::Gradients::none), \
                  "the row of `" #name "` and the gradient methods' dispatch disagree");
// Expands to one static_assert per algorithm row. The macro's last parameter replaces the name
// after Gradients::, so each row's own value is compared with none, and a mismatch with
// GradientRecord stops the build.
BRENVALD_ALGORITHMS(BRENVALD_GRADIENT_FACT)
#undef BRENVALD_GRADIENT_FACT

}  // namespace brenvald::assemble
