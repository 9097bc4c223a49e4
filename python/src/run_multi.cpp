#include "run_multi.hpp"
#include "attach.hpp"
#include "assemble/tree_fitness.hpp"
#include "tree_run.hpp"

#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "assemble/problem_config_multi.hpp"
#include "genes.hpp"
#include "interrupt.hpp"
#include "multi/engine.hpp"
#include "multi/problems/problem.hpp"
#include "problems_multi.hpp"
#include "python_fitness.hpp"
#include "snapshot.hpp"

namespace binding::run {

namespace me = brenvald::multi::engine;
namespace mp = brenvald::multi::problems;
using brenvald::genome::adaptive::AdaptiveReals;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;
using brenvald::genome::permutation::Order;
using brenvald::genome::real::Reals;
using brenvald::multi::algorithm::MultiAlgorithm;

namespace {

template <class G>
constexpr bool is_tree = std::is_same_v<G, brenvald::gp::tree::Tree>;

// A real problem on self-adapting genomes: the genes, the step left out.
class AdaptiveProblemFitness final : public me::MultiFitnessFunction<AdaptiveReals> {
  public:
    explicit AdaptiveProblemFitness(std::shared_ptr<const mp::DynMultiProblem> p)
        : p_(std::move(p)) {}
    me::MultiValue evaluate(const AdaptiveReals& genome) const override {
        return me::MultiValue::evaluated(p_->evaluate_genes(genome.genes));
    }

  private:
    std::shared_ptr<const mp::DynMultiProblem> p_;
};

// The fitness of the run: the built-in problem (built here, for the run's
// objective count) when it has one, else the Python callable.
template <class G>
std::unique_ptr<me::MultiFitnessFunction<G>> multi_fitness_of(const Context& ctx, std::size_t m) {
    if constexpr (std::is_same_v<G, brenvald::gp::tree::Tree>) {
        if (ctx.tree_fitness) return trees::native_multi_fitness(*ctx.tree_fitness);
    }
    if (ctx.multi_problem == nullptr) return std::make_unique<fitness::Multi<G>>(ctx.shared, m);
    problems::MultiNative built = problems::build(*ctx.multi_problem, m);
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
            return std::make_unique<problems::BinaryProblemFitness>(
                std::shared_ptr<const problems::BinaryMultiProblem>(std::move(built.binary)));
        }
    }
    throw brenvald::Bug("a problem runs on the genome kind `run` checked it against");
}

// Runs the signal handlers that are due; an exception they raise is the
// run's error. Call detached.
void check_signals(fitness::Shared& shared) {
    Attached attached;
    if (PyErr_CheckSignals() != 0) shared.fail(exceptions::fetch());
}

// The generation observer: lets pending signals interrupt the run, then
// hands the generation, the population and the front to `on_generation`;
// False raises the abort flag. Attached only for its own call.
template <class G>
void observe(fitness::Shared& shared, std::size_t m, const me::MultiSnapshot<G>& view) {
    Attached attached;
    if (PyErr_CheckSignals() != 0) shared.fail(exceptions::fetch());
    if (!shared.on_generation.is_valid() || shared.aborted()) return;
    try {
        const brenvald::engine::Progress& p = view.progress;
        using Span = std::span<const me::ScoredIndividual<G>>;
        snapshot::Record kept =
            snapshot::multi<G>(Span(view.population.individuals), m, !is_tree<G>);
        if constexpr (is_tree<G>) {
            std::vector<G> trees;
            trees.reserve(view.population.individuals.size());
            for (const auto& ind : view.population.individuals) trees.push_back(ind.genome);
            kept.genomes = genes::keep_trees(shared, std::move(trees));
        }
        nb::object population = snapshot::wrap(std::move(kept));
        nb::object front = snapshot::wrap(snapshot::multi<G>(view.front, m, false));
        nb::object args = nb::make_tuple(p.generations, p.evaluations, p.elapsed.seconds(),
                                         view.front.size(), population, front);
        call_on_generation(shared, args);
    } catch (nb::python_error& e) {
        shared.fail(exceptions::of(e));
    }
}

// The front's genomes, objective values as returned and violations; M NaN
// and NaN for a member unscored or failed.
template <class G>
nb::object result_of(const fitness::Shared& shared, const me::MultiOutcome<G>& o, std::size_t m) {
    const std::size_t n = o.front.size();
    std::vector<const G*> genomes;
    genomes.reserve(n);
    for (const auto& ind : o.front) genomes.push_back(&ind.genome);
    snapshot::Record values = snapshot::multi<G>(std::span(o.front), m, false);
    nb::dict d;
    if constexpr (is_tree<G>) {
        d["front_genomes"] = genes::tree_batch(shared, std::span<const G* const>(genomes));
    } else {
        d["front_genomes"] = genes::matrix<G>(std::span<const G* const>(genomes));
    }
    d["front_objectives"] = owned_matrix(std::move(values.values), n, m);
    double* violations = nullptr;
    nb::object v = new_float64_vector(n, violations);
    for (std::size_t i = 0; i < n; ++i) violations[i] = values.violations[i];
    d["front_violations"] = v;
    d["generations"] = nb::int_(o.generations);
    d["evaluations"] = nb::int_(o.evaluations);
    d["seconds"] = nb::float_(o.elapsed.seconds());
    d["stop_reason"] = nb::str(brenvald::engine::stop_reason_name(o.reason));
    return d;
}

}  // namespace

template <class G>
Returned drive_multi(std::unique_ptr<MultiAlgorithm<G>> algorithm, Context& ctx,
                     brenvald::engine::stop::Stop stop, MultiSaveHook<G> save) {
    fitness::Shared& shared = ctx.shared;
    const std::size_t m = algorithm->objectives();
    std::unique_ptr<me::MultiFitnessFunction<G>> fitness = multi_fitness_of<G>(ctx, m);

    // The engine runs here, detached, so that the fitness, the observer and
    // the checkpoints run on the caller's thread; the algorithm's long steps
    // go to a worker while this thread answers signals, so that Ctrl-C ends
    // even a long generation step. A signal's exception is the run's error.
    auto eng = me::MultiEngine<G>(std::move(algorithm), std::move(fitness))
                   .stop_when(std::move(stop))
                   .on_generation([&shared, m](const me::MultiSnapshot<G>& view) {
                       observe<G>(shared, m, view);
                   });
    if (save) eng = std::move(eng).checkpoint_every(ctx.checkpoints.every, std::move(save));
    eng.set_abort(shared.abort);
    eng.set_parallel(ctx.parallel);
    eng.set_interrupt_poll([&shared] { check_signals(shared); });
    eng.set_step_runner(step_runner([&shared](nb::object e) { shared.fail(std::move(e)); }));
    std::optional<brenvald::engine::RunEnd<me::MultiOutcome<G>>> end;
    {
        Detached detached;
        end.emplace(eng.run());
    }
    return finish(shared, *end, [&shared, m](const me::MultiOutcome<G>& o) {
        return result_of<G>(shared, o, m);
    });
}

#define BRENVALD_DRIVE_MULTI(G)                                                    \
    template Returned drive_multi<G>(std::unique_ptr<MultiAlgorithm<G>>, Context&, \
                                     brenvald::engine::stop::Stop, MultiSaveHook<G>);
BRENVALD_DRIVE_MULTI(Reals)
BRENVALD_DRIVE_MULTI(AdaptiveReals)
BRENVALD_DRIVE_MULTI(Integers)
BRENVALD_DRIVE_MULTI(Order)
BRENVALD_DRIVE_MULTI(Bits)
BRENVALD_DRIVE_MULTI(brenvald::gp::tree::Tree)
#undef BRENVALD_DRIVE_MULTI

}  // namespace binding::run
