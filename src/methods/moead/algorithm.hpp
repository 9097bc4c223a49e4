#pragma once
// MOEA/D for 2 to 6 objectives: one subproblem per weight vector, each with
// its own population member and neighbourhood of nearby weight vectors. Every
// generation makes one child per subproblem from two mates of its
// neighbourhood (or of the whole population), and each child replaces up to
// `max_replacements` members that it serves better on their own subproblems
// (Tchebycheff or penalty-based boundary intersection from the ideal point).
// On real genomes the child may also come from the differential-evolution
// step (DifferentialEvolutionCrossover), whose children replace anywhere in
// the population when their mates came from there.
//
// Neighbourhoods, decomposition values, the ideal point, the replacement
// walk and the differential-evolution child are compiled once (algorithm.cpp).
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "algorithm/builder.hpp"
#include "genome/real.hpp"
#include "methods/moead/record.hpp"
#include "methods/nsga3/algorithm.hpp"
#include "multi/skeleton.hpp"

namespace brenvald::multi::moead {

using fitness::Objective;
using scores::Scores;
using Cancel = std::atomic<bool>;

// The most weight vectors (subproblems) a run takes.
inline constexpr std::uint64_t max_weights = std::uint64_t{1} << 24;

// ---- compiled once ---------------------------------------------------------------------------

// The scalarising function: Tchebycheff, or penalty-based boundary
// intersection with the penalty theta; with `normalize`, taken on the
// objectives divided by their range from the ideal to the nadir estimate:
// the worst of the current front, or with `extremes` the intercepts of the
// hyperplane through the extreme points kept over the run (NSGA-III's).
struct Decomposition {
    std::optional<double> theta;
    bool normalize = false;
    bool extremes = false;
    friend bool operator==(const Decomposition& a, const Decomposition& b);
};

// N lists of the same length T (2 <= T <= N), list i starting with i.
struct Neighborhoods {
    std::size_t width = 0;
    std::vector<std::uint32_t> flat;

    std::size_t count() const { return width == 0 ? 0 : flat.size() / width; }
    std::span<const std::uint32_t> operator[](std::size_t i) const {
        return std::span<const std::uint32_t>(flat).subspan(i * width, width);
    }
    friend bool operator==(const Neighborhoods&, const Neighborhoods&) = default;
};

// Weight vectors stored row after row, M values each.
struct Weights {
    std::size_t m = 0;
    std::vector<double> flat;

    std::size_t count() const { return m == 0 ? 0 : flat.size() / m; }
    std::span<const double> operator[](std::size_t i) const {
        return std::span<const double>(flat).subspan(i * m, m);
    }
    friend bool operator==(const Weights& a, const Weights& b);
};

// The T weight vectors nearest to each one by squared distance (summed left
// to right, no root), the own index first among equal distances, then the
// lower index. Lists are independent, so they are made in parallel with the
// same result for any thread count. A set cancel flag ends the work soon
// with lists that mean nothing.
Neighborhoods neighborhoods(const Weights& weights, std::size_t t, const Cancel* cancel = nullptr);

// The decomposition value of `s` (lower is better) for weight vector w and
// ideal point z (minimisation form); Tchebycheff skips NaN terms (-inf when
// all are NaN), PBI lets a NaN through. With `range` (one positive value per
// objective) each f - z is divided by it first; empty, nothing is divided.
double value(const Scores& s, std::span<const double> w, std::span<const double> z,
             const Decomposition& d, std::span<const Objective> senses,
             std::span<const double> range = {});

// The range of each objective from the ideal point to the nadir estimate:
// the worst finite value among the front's scores that are neither failed
// nor infeasible (a member far behind the front, such as a corner no
// trade-off needs, stretches no range). Where that range is not positive
// and finite (a front of one point), the members' worst gives it; where
// neither does, it is 1, so that it divides nothing.
void ranges(std::span<double> range, std::span<const double> ideal,
            std::span<const Scores> front, std::span<const Scores> members,
            std::span<const Objective> senses);

// The range of each objective from the ideal point to the nadir that `z`
// estimates from the extreme points, after `z` takes in `scores` (those
// neither failed nor infeasible; the extreme points are chosen among the
// former ones and the non-dominated of `scores`). The nadir is capped by the
// worst value seen; where the hyperplane fails it is the worst of that front,
// and where a range is still not positive and finite, as for `ranges`.
void extreme_ranges(std::span<double> range, std::span<const double> ideal, nsga3::Normalisation& z,
                    std::span<const Scores> scores, std::span<const Objective> senses);

// Folds each score that is neither failed nor infeasible into the ideal point.
void update_ideal(std::span<double> ideal, std::span<const Scores> scores,
                  std::span<const Objective> senses);

// The builder's checks in order: weight count, each vector's components, each
// vector's squared length (a positive normal number, so that both
// decompositions see a direction), neighbors, neighbor_mating,
// max_replacements, theta, the rates, the number of initial genomes.
Status check_settings(const Weights& weights, std::uint64_t neighbors, double neighbor_mating,
                      std::uint64_t max_replacements, std::optional<double> theta,
                      double crossover_rate, double mutation_rate, bool recombines,
                      std::size_t initial_genomes);

// Weight vectors from rows of M values each (a Bug otherwise).
Weights weights_of(std::span<const std::vector<double>> rows, std::size_t m);

// Work of one later tell, kept for its storage; never saved.
struct Scratch {
    std::vector<std::size_t> order;       // the offer order of the children
    std::vector<std::size_t> pool;        // the shuffled neighbourhood of the child offered
    std::vector<std::size_t> last;        // per slot: the last child placed, or `none`
    std::vector<double> cached;           // per slot: its member's value, when has_cached
    std::vector<std::uint8_t> has_cached;
    std::vector<Scores> slots;            // per slot: its member's current scores
    std::vector<std::uint8_t> taken;      // per child: placed in a slot it kept
};

inline constexpr std::size_t none = ~std::size_t{0};

// What a later tell decides from the scores alone: the offer order, each
// child's pool and walk, and the last child placed in every slot
// (scratch.last, `none` where no child took the slot). `index_scratch` is the
// whole-population order, refilled when a child needs it.
struct Walk {
    const Weights& weights;
    const Neighborhoods& neighborhoods;
    const Decomposition& decomposition;
    std::span<const Objective> senses;
    std::span<const double> ideal;
    const std::vector<bool>& from_population;
    std::uint64_t max_replacements;
    std::span<const double> range = {};  // empty unless the decomposition normalises
};
struct SplitScratch;
// `ahead`: the keystream a split breeding worked out ahead, where there is one.
void replace(const Walk& walk, std::span<const Scores> children, std::span<const Scores> slots,
             rng::StreamRng& rng, std::vector<std::size_t>& index_scratch, Scratch& scratch,
             const SplitScratch* ahead = nullptr);

// ---- split breeding --------------------------------------------------------------------------

// How a generation's children are bred: each in turn from the run's stream
// (serial), or, where the operators allow it (real genomes under the
// simulated binary crossover), with every draw made in that same order on
// the calling thread first and the costly arithmetic after, shared over the
// pool (split). Both give the same children and leave the stream alike.
enum class Breeding : std::uint8_t { serial, split };

// Work of a split breeding, kept for its storage; never saved.
struct SplitScratch {
    // One child: its parents, whether it crosses, which of the two children
    // of the crossover it is (else which parent it copies), and where its
    // crossover draws and its mutated genes end in the lists below.
    struct Plan {
        std::size_t first;
        std::size_t second;
        std::size_t draws_end;
        std::size_t changes_end;
        bool crosses;
        bool second_child;
    };
    // A gene the mutation changed, with its new value.
    struct Change {
        std::size_t gene;
        double value;
    };
    std::vector<Plan> plans;
    std::vector<op::crossover::SimulatedBinaryCrossover::Draw> draws;
    std::vector<Change> changes;
    std::vector<genome::real::Reals> genomes;
    // Per child: 0, or the parent (1 first, 2 second) whose scores it takes.
    std::vector<std::uint8_t> inherits;
    // The run's keystream from block `ahead_first` on, worked out on the pool beside the
    // crossover's arithmetic for the walk and the next breeding's draws, which take it from here
    // instead of computing it on the calling thread. `cycle` is the words a breeding and a walk
    // drew last, from one breeding's end to the next.
    std::vector<std::uint32_t> ahead;
    std::array<std::uint32_t, 8> ahead_key{};
    std::uint64_t ahead_stream = 0;
    std::uint64_t ahead_first = 0;
    std::uint64_t cycle = 0;
    std::optional<rng::u128> last_end;
};

// MOEA/D's breeding of real genomes, split: one child per member of
// `population` into `children` (emptied first), the same children and draws
// as the serial breeding. False, having drawn and changed nothing, unless
// the crossover is the simulated binary one and every member has a gene per
// range. With a `scorer`, each child that takes no parent's scores is also
// evaluated where it is written, its evaluation left in (*early)[child].
bool breed_split(const breed::RealVariation& v,
                 std::span<const breed::Member<genome::real::Reals>> population,
                 const Neighborhoods& neighborhoods, const rng::Chance& neighbor_chance,
                 rng::StreamRng& rng, std::vector<breed::Member<genome::real::Reals>>& children,
                 breed::Spares<genome::real::Reals>& spares, SplitScratch& scratch,
                 std::optional<breed::Scorer<genome::real::Reals>> scorer = std::nullopt,
                 std::vector<breed::EarlyScore>* early = nullptr);

// ---- the differential-evolution crossover ----------------------------------------------------

enum class Repair : std::uint8_t { bounce = 0, random = 1 };

// The child step of MOEA/D-DE: each gene that the cr chance picks becomes
// x + F (p1 - p2), repaired into its range when it leaves it.
class DifferentialEvolutionCrossover {
  public:
    // F in (0, 2], then CR in [0, 1]; InvalidSetting on "f" or "cr".
    static Result<DifferentialEvolutionCrossover> make(double f, double cr);
    // Fields as saved, unchecked.
    static DifferentialEvolutionCrossover saved(double f, double cr, rng::Chance cr_chance,
                                                Repair repair) {
        return DifferentialEvolutionCrossover(f, cr, cr_chance, repair);
    }

    DifferentialEvolutionCrossover with_repair(Repair r) const {
        DifferentialEvolutionCrossover c = *this;
        c.repair_ = r;
        return c;
    }

    double f() const { return f_; }
    double cr() const { return cr_; }
    const rng::Chance& cr_chance() const { return cr_chance_; }
    Repair repair() const { return repair_; }
    bool recombines() const { return true; }

    // A copy of the own member x from the spares; when `crosses`, the genes
    // the cr chance picks take the step (one U draw per repaired gene, between
    // the picking draws).
    genome::real::Reals child(const genome::real::Real& rep, const genome::real::Reals& x,
                              const genome::real::Reals& p1, const genome::real::Reals& p2,
                              bool crosses, breed::Spares<genome::real::Reals>& spares,
                              rng::StreamRng& rng) const;

    friend bool operator==(const DifferentialEvolutionCrossover& a,
                           const DifferentialEvolutionCrossover& b);

  private:
    DifferentialEvolutionCrossover(double f, double cr, rng::Chance c, Repair r)
        : f_(f), cr_(cr), cr_chance_(c), repair_(r) {}

    double f_;
    double cr_;
    rng::Chance cr_chance_;
    Repair repair_;
};

// One gene of the step: v = x + F (p1 - p2), kept when within [lo, hi],
// else repaired with one U draw.
double de_gene(double x, double p1, double p2, double f, genome::real::Range range, Repair repair,
               rng::StreamRng& rng);

// ---- the algorithm ----------------------------------------------------------------------------

// The own saved fields: the settings, and after the discarded members the
// mating pool of each child (DE only) and the ideal point, then with the
// extreme points' nadir its running ideal, worst and extreme points.
struct Own {
    Weights weights;
    Neighborhoods neighborhoods;
    double neighbor_mating = 0.0;
    rng::Chance neighbor_chance = rng::Chance::never();
    std::uint64_t max_replacements = 0;
    Decomposition decomposition;
    std::vector<bool> from_population;
    serial::ArrayOwned<double> ideal;
    std::optional<nsga3::Normalisation> extremes;
};
inline std::uint64_t size_of(const Own& own) { return own.weights.count(); }
BRENVALD_SKELETON_HOOKS(Own)
// The mating pools recorded: one per child while a DE run breeds, none
// otherwise (`de`: the differential-evolution combination).
bool pools_sound(const skeleton::Outline& o, const Own& own, bool de);

template <class R, class X, class Mu>
class MoeadBuilder;

template <class R, class X, class Mu>
class Moead final
    : public skeleton::Skeleton<Moead<R, X, Mu>, Own, R, X, Mu, MoeadBuilder<R, X, Mu>> {
    BRENVALD_SKELETON_MEMBERS(Moead)
    using typename Common::Genome;
    using typename Common::Member;
    using typename Common::State;

    // The differential-evolution combination: DE children, the own member
    // compared first, and the mating pool recorded per child.
    static constexpr bool de = std::is_same_v<X, DifferentialEvolutionCrossover>;

    std::span<const std::size_t> index_scratch() const { return index_scratch_; }

    // The decomposition value of `s` for subproblem j under the current ideal.
    double value(const Scores& s, std::size_t j) const;

  private:
    // Besides the common checks: no duplicate switch, DE's chance of its CR,
    // the weights, neighbourhoods and ideal point.
    static bool admits(const State& s);

    void breed();
    void first(std::span<const Scores> scores);
    void later(std::span<const Scores> scores);

    std::vector<std::size_t> index_scratch_;
    Scratch scratch_;
    SplitScratch split_;
    std::vector<Scores> child_scores_;
    std::vector<double> range_;
    std::vector<Scores> both_scores_;
};

template <class R, class X, class Mu>
class MoeadBuilder
    : public skeleton::Builder<Moead<R, X, Mu>, Own, R, X, Mu, MoeadBuilder<R, X, Mu>> {
    using Base = skeleton::Builder<Moead<R, X, Mu>, Own, R, X, Mu, MoeadBuilder>;

  public:
    // neighbors 20, neighbor_mating 0.9, max_replacements 2, Tchebycheff,
    // both rates 1.0, no seed, no initial genomes. 2 to 6 senses, as many
    // values per weight vector (a Bug otherwise).
    MoeadBuilder(Weights weights, R representation, X crossover, Mu mutation,
                 std::span<const Objective> senses)
        : Base(std::move(representation), std::move(crossover), std::move(mutation), senses),
          weights_(std::move(weights)) {
        expect(weights_.m == senses.size(), "a weight per objective");
        this->crossover_rate_ = 1.0;
        this->eliminate_duplicates_ = false;
    }

    MoeadBuilder neighbors(std::uint64_t t) && { return set(neighbors_, t); }
    MoeadBuilder neighbor_mating(double p) && { return set(neighbor_mating_, p); }
    MoeadBuilder max_replacements(std::uint64_t n) && { return set(max_replacements_, n); }
    MoeadBuilder theta(std::optional<double> t) && { return set(theta_, t); }
    // Objectives divided by their range from the ideal to the nadir estimate.
    MoeadBuilder normalize(bool on) && { return set(normalize_, on); }
    // The nadir from the extreme points rather than the front's worst; needs
    // `normalize`.
    MoeadBuilder extreme_nadir(bool on) && { return set(extremes_, on); }

    // The checks in order, then the neighbourhoods (ended early, with no
    // record, when `cancel` is set), the seed, the genomes.
    Result<Moead<R, X, Mu>> build(const Cancel* cancel = nullptr) && {
        cancel_ = cancel;
        return std::move(*this).Base::build();
    }

    // The checks (initial genomes included), then the neighbourhoods.
    Result<Own> settled() {
        if (auto ok = check_settings(weights_, neighbors_, neighbor_mating_, max_replacements_,
                                     theta_, this->crossover_rate_, this->mutation_rate_,
                                     this->crossover_.recombines(), this->initial_genomes_.size());
            !ok) {
            return fail(std::move(ok.error()));
        }
        if (extremes_ && !normalize_) {
            return fail(error::invalid_setting(
                "nadir",
                "\"extremes\" estimates the nadir for normalize, which is off: give "
                "normalize=true or leave nadir out"));
        }
        if (auto ok =
                brenvald::algorithm::check_starts(this->representation_, this->initial_genomes_);
            !ok) {
            return fail(std::move(ok.error()));
        }
        const std::size_t n = weights_.count();
        const auto t = static_cast<std::size_t>(std::min<std::uint64_t>(neighbors_, n));
        Own own;
        own.neighborhoods = neighborhoods(weights_, t, cancel_);
        if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
            return fail(error::invalid_setting("neighbors", "interrupted"));
        }
        own.weights = std::move(weights_);
        own.neighbor_mating = neighbor_mating_;
        own.neighbor_chance = rng::Chance(neighbor_mating_);
        own.max_replacements = max_replacements_;
        own.decomposition = Decomposition{theta_, normalize_, extremes_};
        own.ideal = serial::ArrayOwned<double>(
            std::vector<double>(this->senses_.size(), std::numeric_limits<double>::infinity()));
        if (extremes_) own.extremes = nsga3::Normalisation::fresh(this->senses_.size());
        return own;
    }

  private:
    // The population size is the number of weight vectors, and children
    // replace members one at a time: neither is a setting here.
    using Base::eliminate_duplicates;
    using Base::population_size;

    template <class F, class V>
    MoeadBuilder set(F& field, V&& v) {
        field = std::forward<V>(v);
        return std::move(*this);
    }

    Weights weights_;
    std::uint64_t neighbors_ = 20;
    double neighbor_mating_ = 0.9;
    std::uint64_t max_replacements_ = 2;
    std::optional<double> theta_;
    bool normalize_ = false;
    bool extremes_ = false;
    const Cancel* cancel_ = nullptr;
};

// The builder a run's "moead" settings describe: their weight rows (each
// of one value per sense, a Bug otherwise) and settings where given, the
// builder's defaults elsewhere.
BRENVALD_SKELETON_FROM_SETTINGS(Moead);

}  // namespace brenvald::multi::moead

namespace brenvald::serial {

// f64 F, f64 CR, the cr chance, the repair index; F and CR are not checked again.
template <>
struct Codec<multi::moead::DifferentialEvolutionCrossover> {
    static void write(Writer& w, const multi::moead::DifferentialEvolutionCrossover& c);
    static Decoded<multi::moead::DifferentialEvolutionCrossover> read(Reader& r);
};

// 0 for Tchebycheff; 1 then theta as f64; normalised, 2 and 3 for the same;
// normalised by the extreme points' nadir, 6 and 7.
template <>
struct Codec<multi::moead::Decomposition> {
    static void write(Writer& w, const multi::moead::Decomposition& d);
    static Decoded<multi::moead::Decomposition> read(Reader& r);
};

// The count, then M f64 per vector (M from Reader::objectives()).
template <>
struct Codec<multi::moead::Weights> {
    static void write(Writer& w, const multi::moead::Weights& x);
    static Decoded<multi::moead::Weights> read(Reader& r);
};

// The count, then per list its length and indices; lists of unequal length,
// shorter than 2, or an index at or above 2^24 are Refused.
template <>
struct Codec<multi::moead::Neighborhoods> {
    static void write(Writer& w, const multi::moead::Neighborhoods& x);
    static Decoded<multi::moead::Neighborhoods> read(Reader& r);
};

}  // namespace brenvald::serial
