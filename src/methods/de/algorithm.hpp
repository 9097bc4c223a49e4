#pragma once
// Differential evolution on real vectors for one objective: rand/1, best/1
// and current-to-pbest/1 (fixed or random p, with an archive of replaced
// parents); fixed, dithered, JADE-style and SHADE-style control of F and CR;
// linear population-size reduction; restarts on stagnation; trials built on
// the thread pool from per-trial streams; migration between islands.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/reals.hpp"
#include "algorithm/tag.hpp"

namespace brenvald::algorithm::de {

// ---- strategy, control, restarts -------------------------------------------------------

struct Rand1 : Tag<Rand1> {};
struct Best1 : Tag<Best1> {};
struct CurrentToPBest {
    double p = 0;
    double archive = 0;
    friend bool operator==(const CurrentToPBest&, const CurrentToPBest&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&CurrentToPBest::p, &CurrentToPBest::archive);
    }
};
struct CurrentToPBestRandomP {
    double max_p = 0;
    double archive = 0;
    friend bool operator==(const CurrentToPBestRandomP&, const CurrentToPBestRandomP&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&CurrentToPBestRandomP::max_p, &CurrentToPBestRandomP::archive);
    }
};
// The variant index is the saved one.
using Strategy = std::variant<Rand1, Best1, CurrentToPBest, CurrentToPBestRandomP>;

struct Fixed {
    double f = 0;
    double cr = 0;
    friend bool operator==(const Fixed&, const Fixed&) = default;
    static constexpr auto saved_fields() { return serial::fields(&Fixed::f, &Fixed::cr); }
};
struct Dither {
    double min_f = 0;
    double max_f = 0;
    double cr = 0;
    friend bool operator==(const Dither&, const Dither&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Dither::min_f, &Dither::max_f, &Dither::cr);
    }
};
struct Jade {
    double c = 0;
    friend bool operator==(const Jade&, const Jade&) = default;
    static constexpr auto saved_fields() { return serial::fields(&Jade::c); }
};
struct Shade {
    std::uint64_t memory = 0;
    friend bool operator==(const Shade&, const Shade&) = default;
    static constexpr auto saved_fields() { return serial::fields(&Shade::memory); }
};
using Control = std::variant<Fixed, Dither, Jade, Shade>;

struct Never : Tag<Never> {};
struct OnStagnation {
    double tolerance = 0;
    std::uint64_t patience = 0;
    friend bool operator==(const OnStagnation&, const OnStagnation&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&OnStagnation::tolerance, &OnStagnation::patience);
    }
};
using Restarts = std::variant<Never, OnStagnation>;

// L-SHADE: the size falls linearly from `initial` to `minimum` over
// `evaluations` fitness values.
struct LinearReduction {
    std::uint64_t initial = 0;
    std::uint64_t minimum = 0;
    std::uint64_t evaluations = 0;
    friend bool operator==(const LinearReduction&, const LinearReduction&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&LinearReduction::initial, &LinearReduction::minimum,
                              &LinearReduction::evaluations);
    }
};

// The asynchronous mode: the target of each trial out, in the order bred, the
// count of trials bred (the next target is it modulo the size), and the trial
// out the next ask returns for its value.
struct Steady {
    std::vector<std::size_t> targets;
    std::uint64_t bred = 0;
    std::optional<std::uint64_t> returning;
    friend bool operator==(const Steady&, const Steady&) = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Steady::targets, &Steady::bred, &Steady::returning);
    }
};
// Saved behind every other field, and only when the mode is on: a state
// without the mode keeps its bytes.
struct SteadyRecord {
    std::optional<Steady> state;
};

// The restart of a collapsed population: saved behind the asynchronous
// record, and only when set, so a state without it keeps its bytes.
struct CollapseRecord {
    std::optional<double> tolerance;
};

// The share of trials crossed at 1/D: saved behind the collapse record, and
// only when set, so a state without it keeps its bytes.
struct LowCrRecord {
    std::optional<double> share;
};

// The power the shrinking's share of the evaluations is raised to: saved
// behind the share of trials at 1/D, and only when set, so a state without
// it keeps its bytes.
struct ReductionRecord {
    std::optional<double> exponent;
};

// How a trial takes genes from its mutant: binomial, each gene with chance
// CR (one forced); exponential, a run of adjacent genes from the forced one,
// wrapping around, each further gene while a draw stays below CR.
enum class Crossover : std::uint8_t { binomial, exponential };

// The exponential crossover: saved behind the shrinking's exponent, and only
// when set (binomial is written as nothing), so a state without it keeps its
// bytes.
struct CrossoverRecord {
    std::optional<bool> exponential;
};

// The p current-to-pbest reaches at the end of the shrinking: saved behind the
// collapse genes, and only when set, so a state without it keeps its bytes.
struct PEndRecord {
    std::optional<double> p;
};

// Each member's own (F, CR) of the self-adaptive control, in the members'
// order: saved behind p_end, and only when set, so a state without it keeps
// its bytes.
struct SelfAdaptiveRecord {
    std::optional<std::vector<std::pair<double, double>>> own;
};

// The most genes a member restarted after a collapse draws anew: saved behind
// the crossover record, and only when set, so a state without it keeps its bytes.
struct CollapseGenesRecord {
    std::optional<std::uint64_t> most;
};

// (F, CR) of one trial, or (muF, muCR), or one memory entry.
using Pair = std::pair<double, double>;

// The strategy's checks: p or max_p, then the archive rate, then (when the
// population size is known) the archive capacity it implies.
Status check_strategy(const Strategy& strategy, std::uint64_t population);
Status check_control(const Control& control);

// A Cauchy draw of location `mean` and scale 0.1, drawn again until above
// 0, then at most 1.
double adaptive_f(rng::StreamRng& rng, double mean);
// mean + 0.1 z, clamped to [0, 1].
double adaptive_cr(rng::StreamRng& rng, double mean);

// Each setting's default, where the builder and the settings reader start;
// under L-SHADE the population starts no smaller than, and falls to, the minimum.
inline constexpr std::uint64_t POPULATION_SIZE = 100;
inline constexpr std::uint64_t L_SHADE_MINIMUM = 4;

class De;

class DeBuilder : public RepresentationBuilder<DeBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    DeBuilder&& population_size(std::uint64_t n) && { return set(population_size_, n); }
    DeBuilder&& strategy(Strategy s) && { return set(strategy_, s); }
    DeBuilder&& control(Control c) && { return set(control_, c); }
    // (minimum size, evaluations)
    DeBuilder&& linear_reduction(std::uint64_t minimum, std::uint64_t evaluations) && {
        return set(linear_reduction_, std::pair{minimum, evaluations});
    }
    DeBuilder&& restarts(Restarts r) && { return set(restarts_, r); }
    DeBuilder&& initial_genomes(std::vector<Reals> g) && { return set(initial_genomes_, std::move(g)); }
    DeBuilder&& parallel_breeding(bool on) && { return set(parallel_, on); }
    // One trial at a time: bred from the population as it stands, and selected
    // against its target when its value is told.
    DeBuilder&& asynchronous(bool on) && { return set(asynchronous_, on); }
    // The most evaluations: the generation that would pass it evaluates only
    // the trials that fit; a restart or re-evaluation that would pass it
    // doesn't happen.
    DeBuilder&& evaluation_budget(std::uint64_t n) && { return set(budget_, n); }
    // Every gene a whole number: the box gives each a width of one
    // (lo + 0.5 to hi - 0.5 are the numbers), and each trial and random
    // member is rounded to the nearest of them.
    DeBuilder&& whole_numbers(bool on) && { return set(whole_, on); }
    // A restart (the best kept, the others drawn anew) once the members' values
    // agree within `tolerance` times the best's magnitude: the population has
    // collapsed onto one point, and its differences can no longer move a gene
    // out of a basin. Not when the restart's evaluations would pass the budget.
    DeBuilder&& collapse_restart(double tolerance) && { return set(collapse_, tolerance); }
    // The chance of each trial to take its crossover rate as 1/D instead of
    // the control's: such a trial moves a gene or two, which a separable
    // function can accept one gene at a time (a gene out of a wrong basin
    // while the others stay). The rate used is what the control learns from.
    DeBuilder&& low_cr_share(double share) && { return set(low_cr_, share); }
    // With the linear reduction: the size at a share s of its evaluations is
    // initial + (minimum - initial) * s^exponent. Below 1 it falls fast while
    // the first population's spread is spent, and slowly near the end, where
    // a small population buys the most generations.
    DeBuilder&& reduction_exponent(double exponent) && { return set(exponent_, exponent); }
    // Exponential: a trial takes a run of adjacent genes, which keeps genes
    // that work together together and, at a low CR, moves a few of them at
    // once. The control's CR sets the run's length.
    DeBuilder&& crossover(Crossover c) && { return set(crossover_, c); }
    // With the collapse restart: the k-th of the n - 1 others draws exactly
    // ceil(k * m / (n - 1)) genes anew (m the most, at most the genes), dealt
    // in turn from one shuffle of the genes, so the members probe different
    // genes and each keeps the rest of the best. On a function that is a sum
    // over its genes a gene left in a wrong basin then gets out alone.
    DeBuilder&& collapse_genes(std::uint64_t most) && { return set(collapse_genes_, most); }
    // With the shrinking and a current-to-pbest strategy: the p (or max_p) that
    // the run reaches as the shrinking's evaluations run out, moving to it
    // linearly from the strategy's own, so the run turns greedier late.
    DeBuilder&& p_end(double p) && { return set(p_end_, p); }
    // Each member carries its own F and CR in place of the control's: a trial
    // takes its target's, each drawn anew with chance 0.1 (F uniform in
    // [0.1, 1), CR in [0, 1)), and a trial that replaces its target leaves
    // its pair there. Members start at (0.5, 0.9).
    DeBuilder&& self_adaptive(bool on) && { return set(self_adaptive_, on); }

    Result<De> build() &&;

  private:
    std::uint64_t population_size_ = POPULATION_SIZE;
    Strategy strategy_ = Rand1{};
    Control control_ = Fixed{0.5, 0.9};
    std::optional<std::pair<std::uint64_t, std::uint64_t>> linear_reduction_;
    Restarts restarts_ = Never{};
    std::vector<Reals> initial_genomes_;
    bool parallel_ = false;
    bool asynchronous_ = false;
    std::optional<std::uint64_t> budget_;
    bool whole_ = false;
    std::optional<double> collapse_;
    std::optional<double> low_cr_;
    std::optional<double> exponent_;
    Crossover crossover_ = Crossover::binomial;
    std::optional<std::uint64_t> collapse_genes_;
    std::optional<double> p_end_;
    std::optional<bool> self_adaptive_;
};

class IntegerDe;

class De final : public OnReals<De> {
  public:
    using Genome = Reals;

    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    // Between a tell and the next ask; a refused value changes nothing.
    Status set_strategy(const Strategy& strategy);
    Status set_control(const Control& control);
    // Migrants replace the worst members, whatever their fitness.
    Status immigrate(std::vector<Ind> migrants);

    // The best member: valid before invalid, then by fitness, lower index on ties.
    std::size_t best_index() const;
    bool stagnated() const;

    const Real& representation() const { return representation_; }
    const Strategy& strategy() const { return strategy_; }
    const Control& control() const { return control_; }
    bool parallel() const { return parallel_; }
    // In the asynchronous mode, after the first population's values, each
    // generation either breeds one trial and evaluates none, or returns the
    // trial out that `set_returning` named (the first when the population's
    // count of trials is out and none is named) for its value.
    bool asynchronous() const { return steady_.state.has_value(); }
    // Whether the next ask is one of the mode's.
    bool one_at_a_time() const { return asynchronous() && evaluated_ && reinitialized_.empty(); }
    std::span<const std::size_t> targets() const;
    Status set_returning(std::uint64_t index);
    std::span<const Ind> trials() const { return trials_; }
    std::span<const Pair> trial_parameters() const { return trial_parameters_; }
    std::span<const Reals> archive() const { return archive_; }
    Pair means() const { return means_; }
    std::span<const Pair> memory() const { return memory_; }
    std::uint64_t memory_position() const { return memory_position_; }
    const std::optional<LinearReduction>& linear_reduction() const { return linear_reduction_; }
    const Restarts& restarts() const { return restarts_; }
    const std::optional<double>& collapse_restart() const { return collapse_.tolerance; }
    const std::optional<double>& low_cr_share() const { return low_cr_.share; }
    const std::optional<double>& reduction_exponent() const { return reduction_.exponent; }
    Crossover crossover() const {
        return crossover_.exponential.value_or(false) ? Crossover::exponential
                                                      : Crossover::binomial;
    }
    const std::optional<std::uint64_t>& collapse_genes() const { return collapse_genes_.most; }
    const std::optional<double>& p_end() const { return p_end_.p; }
    const std::optional<std::vector<Pair>>& own_parameters() const { return own_.own; }
    std::span<const std::size_t> reinitialized() const { return reinitialized_; }
    std::uint64_t restart_count() const { return restart_count_; }
    const std::optional<fitness::Fitness>& reference() const { return reference_; }
    std::uint64_t reference_generation() const { return reference_generation_; }
    bool restart_pending() const { return restart_pending_; }
    std::span<const std::size_t> immigrants() const { return immigrants_; }
    bool evaluated() const { return evaluated_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> pending() const { return pending_; }
    std::size_t spare_count() const { return spares_.size(); }
    const std::optional<std::uint64_t>& evaluation_budget() const { return budget_; }
    // What the saved state leaves to the settings, from the run being resumed.
    void adopt_unsaved(const De& fresh) {
        budget_ = fresh.budget_;
        whole_ = fresh.whole_;
    }
    bool whole_numbers() const { return whole_; }

    // The strategy this generation breeds with (p_end moves its p).
    Strategy strategy_now() const;
    // The ranked pool size for the current strategy and N.
    std::size_t pool_size() const { return pool_size(strategy_now()); }
    std::size_t pool_size(const Strategy& strategy) const;

  private:
    friend class DeBuilder;
    friend class IntegerDe;
    friend class SavedAs<De, Real>;

    explicit De(Real representation) : representation_(std::move(representation)) {}

    void breed();
    void breed_one();
    void round_genes(Reals& genome) const;
    std::vector<std::size_t> ranked_pool(const Strategy& strategy) const;
    bool select(Ind& t, Ind& m, Pair parameters, std::uint64_t capacity, std::vector<double>& fs,
                std::vector<double>& crs, std::vector<double>& ws);
    Status tell_one();
    void restart();
    bool collapsed() const;
    void track_start();
    void adapt(std::span<const double> f, std::span<const double> cr, std::span<double> w);
    void reduce();
    void evict_to(std::uint64_t capacity, bool keep_buffers);
    double archive_rate() const;
    Candidates<Reals> view() const;
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real representation_;
    Strategy strategy_ = Rand1{};
    Control control_ = Fixed{0.5, 0.9};
    bool parallel_ = false;
    PopulationT population_;
    std::vector<Ind> trials_;
    std::vector<Pair> trial_parameters_;
    std::vector<Reals> archive_;
    Pair means_{0.5, 0.5};
    std::vector<Pair> memory_;
    std::uint64_t memory_position_ = 0;
    std::optional<LinearReduction> linear_reduction_;
    Restarts restarts_ = Never{};
    std::vector<std::size_t> reinitialized_;
    std::uint64_t restart_count_ = 0;
    std::optional<fitness::Fitness> reference_;
    std::uint64_t reference_generation_ = 0;
    bool restart_pending_ = false;
    std::vector<std::size_t> immigrants_;
    bool evaluated_ = false;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
    SteadyRecord steady_;
    CollapseRecord collapse_;
    LowCrRecord low_cr_;
    ReductionRecord reduction_;
    CrossoverRecord crossover_;
    CollapseGenesRecord collapse_genes_;
    PEndRecord p_end_;
    SelfAdaptiveRecord own_;
    std::vector<Reals> spares_;  // not saved
    // Not saved: the settings, which a resumed run must repeat, give it.
    std::optional<std::uint64_t> budget_;
    bool whole_ = false;  // not saved: the genome kind of the run gives it
};

}  // namespace brenvald::algorithm::de

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<de::De, Real>;
}  // namespace brenvald::algorithm
