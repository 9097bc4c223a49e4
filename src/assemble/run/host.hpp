#pragma once
// A run from its settings, as the program that hosts it sees it: what the
// host gives (the fitness of its genomes when no built-in problem evaluates,
// the generation observer, the control, the stage callbacks, how long work
// runs aside and how the run leaves the host's own locks) and what it gets
// back (the engine's end per genome kind, with the entries some algorithms
// add). Every hook has a default fit for a plain C++ program.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "methods/continuation/algorithm.hpp"
#include "assemble/checkpoints.hpp"
#include "assemble/control.hpp"
#include "assemble/network/tasks.hpp"
#include "assemble/problem/config.hpp"
#include "assemble/tree/tree_fitness.hpp"
#include "config/run.hpp"
#include "engine/algorithm.hpp"
#include "engine/engine.hpp"
#include "engine/fitness_function.hpp"
#include "engine/observer.hpp"
#include "engine/run_end.hpp"
#include "engine/step.hpp"
#include "error.hpp"
#include "fn_ref.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "gp/tree.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "neat/network.hpp"

namespace brenvald::assemble {

using brenvald::neat::network::Network;
using genome::adaptive::AdaptiveReals;
using genome::binary::Bits;
using genome::integer::Integers;
using genome::permutation::Order;
using genome::real::Reals;
using gp::tree::Tree;
using Checkpoints = brenvald::assemble::builders::Checkpoints;

// Raised when long work should end early; its result is then dropped.
using Cancel = std::atomic<bool>;
// Long work that never calls into the host: it looks at the flag now and then.
using Work = FnRef<void(const Cancel&)>;

// Lends a run's algorithm to its control slot for the length of one call.
template <class G>
class Lender {
  public:
    virtual ~Lender() = default;
    // Runs `call` while the slot holds `algorithm`; the slot is empty again
    // on every way out.
    virtual void lend(algorithm::Algorithm<G>& algorithm, FnRef<void()> call) = 0;
};

template <class A, class S>
class SlotLender final : public Lender<typename A::Genome> {
  public:
    explicit SlotLender(std::shared_ptr<brenvald::assemble::control::Slot<A, S>> slot)
        : slot_(std::move(slot)) {}

    void lend(algorithm::Algorithm<typename A::Genome>& algorithm, FnRef<void()> call) override {
        auto* held = dynamic_cast<A*>(&algorithm);
        if (held == nullptr) throw Bug("the control runs the algorithm its slot was made for");
        brenvald::assemble::control::Lend<A, S> lent(*slot_, *held);
        call();
    }

  private:
    std::shared_ptr<brenvald::assemble::control::Slot<A, S>> slot_;
};

// What the host gives a run of genome kind G.
template <class G>
class GenomeHost {
  public:
    virtual ~GenomeHost() = default;
    // The fitness of a run without a built-in problem.
    virtual std::unique_ptr<engine::FitnessFunction<G>> fitness();
    virtual std::unique_ptr<multi::engine::MultiFitnessFunction<G>> multi_fitness(
        std::size_t objectives);
    // Called after every generation, on the thread that runs the engine.
    virtual void observe(const engine::GenerationView<G>&) {}
    virtual void observe(const multi::engine::MultiSnapshot<G>&, std::size_t /*objectives*/) {}
    // The host's own record of a generation of several objectives, on the
    // engine's thread, away from the host's: where `Host::records_apart`.
    virtual void record(const multi::engine::MultiSnapshot<G>&, std::size_t /*objectives*/) {}
    // The control's call of one generation, the algorithm lent through
    // `lender`; an error ends the run.
    virtual Status control(Lender<G>& lender, algorithm::Algorithm<G>& algorithm,
                           const engine::Progress& progress) {
        return {};
    }
};

// What the host gives every run, whatever the genome kind.
class Host {
  public:
    virtual ~Host() = default;

    template <class G>
    GenomeHost<G>& genome() {
        return genome_host(std::type_identity<G>{});
    }

    // Whether a host call failed: the run then keeps its last good checkpoint.
    virtual bool failed() const { return false; }
    // A control was given; it reaches the run's algorithm through `slot`,
    // handed over before the run starts.
    virtual bool has_control() const { return false; }
    virtual void attach_control(std::shared_ptr<brenvald::assemble::control::AnySlot> slot) {}
    // Whether the run may call the host's code each generation (an observer,
    // a control): a host that says no is not shown the generations.
    virtual bool calls_back() const { return true; }
    // Whether what the host does each generation is only a record that needs
    // none of its code (`GenomeHost::record`): the run may then go apart.
    virtual bool records_apart() const { return false; }
    // Runs the engine to its end; `apart` when it may run away from the
    // calling thread, which then only answers signals: when one evaluation
    // can take minutes (the run's abort flag ends it), or when the run calls
    // none of the host's code.
    virtual void run_engine(FnRef<void()> run, bool apart) { run(); }
    // How an algorithm's long steps run (in place when empty).
    virtual engine::StepRunner step_runner() { return {}; }
    // Between the steps of a multi-objective generation.
    virtual void poll() {}
    // Native work before the run that calls nothing of the host (building
    // an algorithm, reading its saved state), with the host's own locks
    // released: drawing a large first population takes seconds.
    virtual void unlocked(FnRef<void()> work) { work(); }
    // Long work before the run (a large initial design, MOEA/D's
    // neighbourhoods), run to its end.
    virtual void offload(Work work) {
        const Cancel never{false};
        work(never);
    }
    // A continuation's stage callbacks.
    virtual bool has_on_stage() const { return false; }
    virtual Status on_stage(std::uint64_t index) { return {}; }
    virtual bool has_on_stage_finished() const { return false; }
    virtual void on_stage_finished(const algorithm::continuation::Stage& stage,
                                   const Reals& point) {}
    // The primitive set every tree of a run of trees belongs to.
    virtual void primitives(std::shared_ptr<const brenvald::assemble::trees::Set> set) {}

  protected:
    virtual GenomeHost<Reals>& genome_host(std::type_identity<Reals>);
    virtual GenomeHost<AdaptiveReals>& genome_host(std::type_identity<AdaptiveReals>);
    virtual GenomeHost<Integers>& genome_host(std::type_identity<Integers>);
    virtual GenomeHost<Order>& genome_host(std::type_identity<Order>);
    virtual GenomeHost<Bits>& genome_host(std::type_identity<Bits>);
    virtual GenomeHost<Network>& genome_host(std::type_identity<Network>);
    virtual GenomeHost<Tree>& genome_host(std::type_identity<Tree>);
};

// A built-in problem or a balancing task, checked against the settings.
struct Problems {
    std::optional<brenvald::assemble::problems::Problem> problem;
    std::optional<brenvald::assemble::tasks::Balance> balance;
};

// Reads `text` as a balancing task (a JSON object of type "balance") or a
// built-in problem, and checks it against the settings: its objective count
// and directions, then its genome kind and size. A refusal is the message.
std::expected<Problems, std::string> read_problems(std::string_view text,
                                                   const config::Run& settings);

// Everything a run takes besides the host.
struct Request {
    config::Run settings;
    Checkpoints checkpoints;
    // Borrowed, when given.
    const Problems* problems = nullptr;
    // A native fitness of trees, which a run of trees evaluates with; borrowed.
    const brenvald::assemble::trees::TreeFitness* tree_fitness = nullptr;
    bool parallel = false;
    // The end keeps the population the run ended with.
    bool population = false;
    // What only single-objective runs take, given by the host.
    bool gradient = false;
    bool combined_gradient = false;
    std::uint64_t constraints = 0;
    // The fitness calls each evaluation the algorithm counts stands for (a
    // gradient by differences taken inside the fitness): its counts are reported
    // and stopped on so many times over.
    std::uint64_t calls_per_evaluation = 1;
    // The outcome keeps the evaluations whose score was not finite (1), or whose score
    // or gradient was not (2).
    std::uint8_t watch_not_finite = 0;
    // Raised, the run ends after its generation.
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
};

// What ended a gradient method's run by its own criterion: the criterion's name, the
// size the method judges the point by (L-BFGS-B's projected gradient, FirstOrder's largest
// gradient component off the bounds, Mma's KKT residual), the method's tolerance of that
// size, the restarts made, and of the starts before the last those that gave up (L-BFGS-B's
// line search, FirstOrder's steps) with the size above the tolerance.
struct MethodEnd {
    std::string criterion;
    double size = 0.0;
    double tolerance = 0.0;
    std::uint64_t restarts = 0;
    std::uint64_t surrendered = 0;
    // A continuation's stage: the score and violation of the point it ended at (NaN
    // unscored), which a stage that climbed ends above its best with.
    double end_score = std::numeric_limits<double>::quiet_NaN();
    double end_violation = std::numeric_limits<double>::quiet_NaN();
    // The largest |g_i| of the gradient at the end, the bounds' projection aside: a
    // projected size of 0 where every gene is held by its bound need not be a gradient of 0.
    double gradient_size = std::numeric_limits<double>::quiet_NaN();
};

// The end of a single-objective run, with what some algorithms add.
template <class G>
struct SingleEnd {
    engine::RunEnd<engine::Outcome<G>> end;
    // A continuation's stages, when the run was one.
    std::optional<std::vector<algorithm::continuation::Stage>> stages;
    // The generations of Bayesian optimisation that found no model.
    std::uint64_t fallbacks = 0;
    // The algorithm's population as the run left it (what the last
    // generation's observer saw), when the request asked for it and the run
    // ended with an outcome.
    std::vector<individual::Individual<G>> population;
    // A gradient method's criterion, when it ended the run.
    std::optional<MethodEnd> method_end;
    // A continuation's stages that its method's criterion ended, by index (those
    // finished before a resume are not among them).
    std::vector<std::pair<std::uint64_t, MethodEnd>> stage_ends;
};

// The end of a multi-objective run.
template <class G>
struct MultiEnd {
    engine::RunEnd<multi::engine::MultiOutcome<G>> end;
    std::size_t objectives = 0;
    // The whole population as the run left it, when the request asked for it
    // and the run ended with an outcome.
    std::vector<multi::engine::ScoredIndividual<G>> population;
};

using Ended = std::variant<SingleEnd<Reals>, SingleEnd<AdaptiveReals>, SingleEnd<Integers>,
                           SingleEnd<Order>, SingleEnd<Bits>, SingleEnd<Network>, SingleEnd<Tree>,
                           MultiEnd<Reals>, MultiEnd<AdaptiveReals>, MultiEnd<Integers>,
                           MultiEnd<Order>, MultiEnd<Bits>, MultiEnd<Tree>>;

// The run's end, or the message of a refusal before it started.
using Finished = std::expected<Ended, std::string>;

// Builds the algorithm the settings name for their genome kind and drives it
// to its end. An exception of a host hook passes through.
Finished run(Request request, Host& host);

// The same from a settings text and, when given, a problem's text.
Finished run(std::string_view settings, std::optional<std::string_view> problem, Host& host);

}  // namespace brenvald::assemble
