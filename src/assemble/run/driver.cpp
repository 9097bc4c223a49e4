/*
 * Runs one single-objective algorithm from start to end on the engine, for each genome kind
 * instantiated at the bottom. The stop condition is built first, then the fitness source is
 * chosen, and the host's observer, control and checkpoint hooks are attached before the engine
 * starts. The hooks hold references into the context's host, so the host has to outlive the run.
 * What the engine returns is wrapped in a SingleEnd, which the caller's `at_end` may extend.
 */
#include "assemble/run/driver.hpp"

#include <optional>

#include "assemble/problem/binary.hpp"
#include "assemble/problem/integer.hpp"
#include "assemble/problem/problem_fitness.hpp"
#include "assemble/run/native_fitness.hpp"
#include "engine/engine.hpp"
#include "engine/observer.hpp"

namespace brenvald::assemble {

namespace {

// The problem's evaluation when the run has one, else the host's fitness.
template <class G>
std::unique_ptr<engine::FitnessFunction<G>> fitness_of(const Context& ctx) {
    if constexpr (std::is_same_v<G, Tree>) {
        if (ctx.tree_fitness) return native_fitness(*ctx.tree_fitness);
    }
    // With none of the four problem pointers set, the host computes the fitness. Once one is set,
    // the branches below must find a match for G.
    if (ctx.problem == nullptr && ctx.integer_problem == nullptr &&
        ctx.binary_problem == nullptr && ctx.balance == nullptr) {
        return ctx.host.genome<G>().fitness();
    }
    if constexpr (std::is_same_v<G, Reals> || std::is_same_v<G, AdaptiveReals>) {
        if (ctx.problem) {
            return std::make_unique<brenvald::assemble::problems::ProblemFitness<G>>(*ctx.problem);
        }
        // Reached only when `problem` is null, so `problem` wins if both are set. The raw abort
        // pointer is borrowed from the context, which also hands its abort to the engine.
        if (ctx.balance) {
            return std::make_unique<brenvald::assemble::tasks::BalanceProblemFitness<G>>(
                *ctx.balance, ctx.abort.get());
        }
    } else if constexpr (std::is_same_v<G, Integers>) {
        if (ctx.integer_problem) {
            return std::make_unique<brenvald::assemble::problems::IntegerProblemFitness>(
                *ctx.integer_problem);
        }
    } else if constexpr (std::is_same_v<G, Bits>) {
        if (ctx.binary_problem) {
            return std::make_unique<brenvald::assemble::problems::BitsProblemFitness>(
                *ctx.binary_problem);
        }
    }
    // Reached when the problem set doesn't fit G, such as an integer problem on Bits, or any of
    // the four on Order.
    throw Bug("a problem runs on the genome kind `run` checked it against");
}

}  // namespace

template <class G>
Finished run_single(std::unique_ptr<algorithm::Algorithm<G>> algorithm, Context& ctx,
                    std::unique_ptr<Lender<G>> lender, SaveHook<G> save, AtEnd<G> at_end,
                    bool long_steps) {
    auto condition = brenvald::assemble::builders::stop_condition(ctx.stop, true);
    if (!condition) return refuse(std::move(condition.error()));

    GenomeHost<G>& host = ctx.host.genome<G>();
    auto observer = std::make_unique<engine::FnObserver<G>>(
        [&host](const engine::GenerationView<G>& view) { host.observe(view); });
    auto eng = engine::Engine<G>(std::move(algorithm), fitness_of<G>(ctx))
                   .stop_when(std::move(*condition))
                   .observe(std::move(observer));
    if (lender) {
        eng = std::move(eng).control(
            [&host, lender = std::move(lender)](std::unique_ptr<algorithm::Algorithm<G>>& a,
                                                const engine::Progress& p) {
                return host.control(*lender, *a, p);
            });
    }
    if (save) eng = std::move(eng).checkpoint_every(ctx.checkpoints.every, std::move(save));
    eng.set_abort(ctx.abort);
    eng.set_parallel(ctx.parallel);
    eng.set_calls_per_evaluation(ctx.calls_per_evaluation);
    // A level, not a flag: 0 passes false and false, 1 passes true and false, 2 or more passes
    // true twice.
    eng.watch_not_finite(ctx.watch_not_finite >= 1, ctx.watch_not_finite >= 2);
    if (long_steps) eng.set_step_runner(ctx.host.step_runner());

    // Empty until the callback fills it, so `run_engine` must have run the callback by the time it
    // returns: the next step dereferences it unchecked.
    std::optional<engine::RunEnd<engine::Outcome<G>>> end;
    // One balance evaluation can run for minutes.
    ctx.host.run_engine([&] { end.emplace(eng.run()); }, ctx.balance != nullptr);
    SingleEnd<G> out{std::move(*end), std::nullopt, 0, {}, std::nullopt, {}};
    // A failed run still reports its population if its end kept something.
    if (ctx.population && (out.end || out.end.kept() != nullptr)) {
        out.population = eng.algorithm().population().individuals;
    }
    // Skipped on failure, so a failed continuation reports no stages.
    if (out.end && at_end) at_end(out, eng.algorithm());
    return out;
}

// The template body lives here, so a new genome kind needs its own line below to link.
#define BRENVALD_RUN_SINGLE(G)                                                                 \
    template Finished run_single<G>(std::unique_ptr<algorithm::Algorithm<G>>, Context&,        \
                                    std::unique_ptr<Lender<G>>, SaveHook<G>, AtEnd<G>, bool);
BRENVALD_RUN_SINGLE(Reals)
BRENVALD_RUN_SINGLE(AdaptiveReals)
BRENVALD_RUN_SINGLE(Integers)
BRENVALD_RUN_SINGLE(Order)
BRENVALD_RUN_SINGLE(Bits)
BRENVALD_RUN_SINGLE(Network)
BRENVALD_RUN_SINGLE(Tree)
#undef BRENVALD_RUN_SINGLE

}  // namespace brenvald::assemble
