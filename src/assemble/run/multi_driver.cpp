#include "assemble/run/multi_driver.hpp"

#include <optional>

#include "assemble/problem/config_multi.hpp"
#include "assemble/run/native_fitness.hpp"
#include "multi/engine.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::assemble {

namespace me = multi::engine;
namespace mp = multi::problems;
using multi::algorithm::MultiAlgorithm;

namespace {

// A real problem on self-adapting genomes: the genes, the step left out.
class AdaptiveProblemFitness final : public me::MultiFitnessFunction<AdaptiveReals> {
  public:
    explicit AdaptiveProblemFitness(std::shared_ptr<const mp::DynMultiProblem> p)
        : p_(std::move(p)) {}
    me::MultiValue evaluate(const AdaptiveReals& genome) const override {
        return me::MultiValue::evaluated(p_->evaluate_genes(genome.genes));
    }
    bool needs_caller() const override { return false; }

  private:
    std::shared_ptr<const mp::DynMultiProblem> p_;
};

// The fitness of the run: the built-in problem (built here, for the run's
// objective count) when it has one, else the host's.
template <class G>
std::unique_ptr<me::MultiFitnessFunction<G>> multi_fitness_of(const Context& ctx, std::size_t m) {
    if constexpr (std::is_same_v<G, Tree>) {
        if (ctx.tree_fitness) return native_multi_fitness(*ctx.tree_fitness);
    }
    if (ctx.multi_problem == nullptr) return ctx.host.genome<G>().multi_fitness(m);
    brenvald::assemble::problems::MultiNative built =
        brenvald::assemble::problems::build(*ctx.multi_problem, m);
    if constexpr (std::is_same_v<G, Reals>) {
        if (built.real) {
            return std::make_unique<mp::ProblemFitness>(
                std::shared_ptr<const mp::DynMultiProblem>(std::move(built.real)));
        }
    } else if constexpr (std::is_same_v<G, AdaptiveReals>) {
        if (built.real) {
            return std::make_unique<AdaptiveProblemFitness>(
                std::shared_ptr<const mp::DynMultiProblem>(std::move(built.real)));
        }
    } else if constexpr (std::is_same_v<G, Bits>) {
        if (built.binary) {
            return std::make_unique<brenvald::assemble::problems::BinaryProblemFitness>(
                std::shared_ptr<const brenvald::assemble::problems::BinaryMultiProblem>(
                    std::move(built.binary)));
        }
    }
    throw Bug("a problem runs on the genome kind `run` checked it against");
}

}  // namespace

template <class G>
Finished drive_multi(std::unique_ptr<MultiAlgorithm<G>> algorithm, Context& ctx,
                     engine::stop::Stop stop, MultiSaveHook<G> save) {
    const std::size_t m = algorithm->objectives();
    std::unique_ptr<me::MultiFitnessFunction<G>> fitness = multi_fitness_of<G>(ctx, m);
    // A run that calls none of the host's code (a built-in problem, no
    // observer, no control) runs apart from the host's thread, which only
    // answers signals: its steps then need no hand-over between threads,
    // which costs a wake each, and on cores shared with other work up to a
    // time slice of that work.
    // A history alone is recorded on the engine's thread, which then runs apart too.
    const bool records = ctx.host.records_apart();
    const bool apart = !fitness->needs_caller() && (!ctx.host.calls_back() || records);

    // Otherwise the host runs the engine, so that the fitness, the observer
    // and the checkpoints run on its thread; the algorithm's long steps go
    // through its step runner, and it is polled between them.
    GenomeHost<G>& host = ctx.host.genome<G>();
    auto eng = me::MultiEngine<G>(std::move(algorithm), std::move(fitness))
                   .stop_when(std::move(stop));
    if (!apart) {
        eng = std::move(eng).on_generation(
            [&host, m](const me::MultiSnapshot<G>& view) { host.observe(view, m); });
    } else if (records) {
        eng = std::move(eng).on_generation(
            [&host, m](const me::MultiSnapshot<G>& view) { host.record(view, m); });
    }
    if (save) eng = std::move(eng).checkpoint_every(ctx.checkpoints.every, std::move(save));
    eng.set_abort(ctx.abort);
    eng.set_parallel(ctx.parallel);
    if (!apart) {
        eng.set_interrupt_poll([&ctx] { ctx.host.poll(); });
        eng.set_step_runner(ctx.host.step_runner());
    }
    std::optional<engine::RunEnd<me::MultiOutcome<G>>> end;
    ctx.host.run_engine([&] { end.emplace(eng.run()); }, apart);
    MultiEnd<G> out{std::move(*end), m, {}};
    if (ctx.population && (out.end || out.end.kept() != nullptr)) {
        out.population = eng.algorithm().population().individuals;
    }
    return out;
}

#define BRENVALD_DRIVE_MULTI(G)                                                    \
    template Finished drive_multi<G>(std::unique_ptr<MultiAlgorithm<G>>, Context&, \
                                     engine::stop::Stop, MultiSaveHook<G>);
BRENVALD_DRIVE_MULTI(Reals)
BRENVALD_DRIVE_MULTI(AdaptiveReals)
BRENVALD_DRIVE_MULTI(Integers)
BRENVALD_DRIVE_MULTI(Order)
BRENVALD_DRIVE_MULTI(Bits)
BRENVALD_DRIVE_MULTI(Tree)
#undef BRENVALD_DRIVE_MULTI

}  // namespace brenvald::assemble
