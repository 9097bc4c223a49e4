#pragma once
// The single-objective run driver: builds the engine around a built
// algorithm (stop condition, the built-in problem or the host's fitness, the
// host's observer and control), runs it through the host and returns its
// end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "assemble/saved.hpp"
#include "assemble/run/host.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "config/run.hpp"
#include "engine/algorithm.hpp"
#include "problems/problem.hpp"

namespace brenvald::assemble {

using brenvald::fitness::Objective;

// Everything a run needs besides its algorithm; filled once by `run` and
// borrowed by the builders and the drivers.
struct Context {
    Context(config::Stop stop_, Host& host_, std::shared_ptr<std::atomic<bool>> abort_,
            std::vector<Objective> objectives_)
        : stop(std::move(stop_)),
          host(host_),
          abort(std::move(abort_)),
          objectives(std::move(objectives_)) {}

    config::Stop stop;
    Host& host;
    std::shared_ptr<std::atomic<bool>> abort;
    std::vector<Objective> objectives;
    // A built-in problem evaluates instead of the host's fitness; borrowed.
    const brenvald::problems::DynProblem* problem = nullptr;
    const brenvald::assemble::problems::IntegerProblem* integer_problem = nullptr;
    const brenvald::assemble::problems::BinaryProblem* binary_problem = nullptr;
    bool parallel = false;
    // The end keeps the population the run ended with.
    bool population = false;
    Checkpoints checkpoints;
    // A multi-objective problem's checked settings; the driver builds it.
    const brenvald::assemble::problems::MultiConfig* multi_problem = nullptr;
    // A built-in fitness of trees, evaluated without the host; borrowed.
    const brenvald::assemble::trees::TreeFitness* tree_fitness = nullptr;
    // A balance problem evaluates natively instead; borrowed.
    const brenvald::assemble::tasks::Balance* balance = nullptr;
    // What only single-objective runs take.
    bool gradient = false;
    bool combined_gradient = false;
    std::uint64_t constraints = 0;
    std::uint64_t calls_per_evaluation = 1;
    // The outcome keeps the evaluations whose score was not finite (1), or whose score
    // or gradient was not (2).
    std::uint8_t watch_not_finite = 0;
};

inline std::unexpected<std::string> refuse(std::string text) {
    return std::unexpected(std::move(text));
}

template <class G>
using SaveHook = std::move_only_function<Status(const algorithm::Algorithm<G>&)>;
// Adds to a finished run's end from the algorithm as the engine left it.
template <class G>
using AtEnd = std::move_only_function<void(SingleEnd<G>&, const algorithm::Algorithm<G>&)>;

// Runs `algorithm` to its stop. With a `lender`, the host's control reaches
// the algorithm through it. `save` (when given) writes the checkpoints at the
// run's interval. `at_end` (when given) adds to the end of a run that
// finished. With `long_steps`, each ask and tell goes through the host's
// step runner (the algorithm sees the abort flag).
template <class G>
Finished run_single(std::unique_ptr<algorithm::Algorithm<G>> algorithm, Context& ctx,
                    std::unique_ptr<Lender<G>> lender = nullptr, SaveHook<G> save = {},
                    AtEnd<G> at_end = {}, bool long_steps = false);

// What `make` gives, made through the host's `unlocked`.
template <class F>
std::invoke_result_t<F&> unlocked(Context& ctx, F&& make) {
    std::optional<std::invoke_result_t<F&>> out;
    ctx.host.unlocked([&] { out.emplace(make()); });
    return std::move(*out);
}

// The save hook of algorithm type A: a run whose host failed keeps its last
// good checkpoint.
template <class A>
SaveHook<typename A::Genome> save_hook(Context& ctx) {
    if (!ctx.checkpoints.path) return {};
    return [&ctx](const algorithm::Algorithm<typename A::Genome>& a) -> Status {
        if (ctx.host.failed()) return {};
        return brenvald::assemble::builders::save<A>(ctx.checkpoints, static_cast<const A&>(a));
    };
}

// The lender of algorithm type A, whose settings a control reaches through
// `settings`, when the host has a control.
template <class A, class S>
std::unique_ptr<Lender<typename A::Genome>> lender_of(Context& ctx, S settings) {
    if (!ctx.host.has_control()) return nullptr;
    auto slot = std::make_shared<brenvald::assemble::control::Slot<A, S>>(std::move(settings));
    ctx.host.attach_control(slot);
    return std::make_unique<SlotLender<A, S>>(std::move(slot));
}

// The generational driver for one algorithm type, whose settings a control
// reaches through `settings`: resumes first, then runs with the save hook
// when the run has a checkpoint path.
template <class A, class S>
Finished generational(A algorithm, Context& ctx, S settings,
                      AtEnd<typename A::Genome> at_end = {}) {
    using G = typename A::Genome;
    static_assert(brenvald::assemble::builders::Saveable<A>,
                  "every algorithm a run drives saves its state");
    auto resumed = unlocked(
        ctx, [&] { return brenvald::assemble::builders::resume<A>(ctx.checkpoints, algorithm); });
    if (!resumed) return refuse(std::move(resumed.error()));
    // An algorithm that takes a cancel flag has steps that can run for
    // minutes: the run's abort flag ends them.
    constexpr bool long_steps = requires { algorithm.set_cancel(ctx.abort.get()); };
    if constexpr (long_steps) algorithm.set_cancel(ctx.abort.get());
    auto lender = lender_of<A>(ctx, std::move(settings));
    return run_single<G>(std::make_unique<A>(std::move(algorithm)), ctx, std::move(lender),
                         save_hook<A>(ctx), std::move(at_end), long_steps);
}

// A run of trees: genome settings of type "gp" with a Ga, Islands of Ga or
// Nsga2; the native fitness of trees, when the run has one, is checked first.
Finished run_trees(config::Gp genome, config::Algorithm algorithm, Context& ctx);

}  // namespace brenvald::assemble
