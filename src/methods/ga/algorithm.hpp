#pragma once
// The genetic algorithm: selection of all parents at once, breeding of
// parent pairs (on the calling thread or on the pool, with a stream per
// pair), an optional memetic step, and four replacement schemes. What does
// not depend on the genome kind lives in algorithm.cpp; the template bodies are in
// algorithm_impl.hpp, instantiated once per genome kind (ga_<kind>.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/builder.hpp"
#include "algorithm/reevaluate.hpp"
#include "algorithm/reported.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "operator/choice.hpp"
#include "operator/kinds.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "operator/saved.hpp"

namespace brenvald::algorithm::ga {

namespace scheme {

struct Generational {
    std::uint64_t elitism = 0;
    static constexpr auto saved_fields() { return serial::fields(&Generational::elitism); }
    friend bool operator==(const Generational&, const Generational&) = default;
};
struct SteadyState {
    std::uint64_t replacements = 0;
    static constexpr auto saved_fields() { return serial::fields(&SteadyState::replacements); }
    friend bool operator==(const SteadyState&, const SteadyState&) = default;
};
// (mu + lambda) (Comma false) or (mu, lambda): the same setting, told apart
// by type.
template <bool Comma>
struct MuLambda {
    std::uint64_t lambda = 0;
    static constexpr auto saved_fields() { return serial::fields(&MuLambda::lambda); }
    friend bool operator==(const MuLambda&, const MuLambda&) = default;
};
using MuPlusLambda = MuLambda<false>;
using MuCommaLambda = MuLambda<true>;

}  // namespace scheme

// The replacement scheme; the variant index is the saved one.
struct Scheme : std::variant<scheme::Generational, scheme::SteadyState, scheme::MuPlusLambda,
                             scheme::MuCommaLambda> {
    using variant::variant;

    // InvalidSetting "scheme" when the counts don't fit population size n.
    Status validate(std::uint64_t n, std::uint64_t capacity) const;
    // Children bred per generation.
    std::uint64_t children(std::uint64_t n) const;
    // Members of the old population that survive a generation.
    std::uint64_t survivors(std::uint64_t n) const;
    // Generational { elitism: 1 }
    std::string text() const;
};

// (parents, neighbors) of the memetic step.
using Memetic = std::pair<std::uint64_t, std::uint64_t>;

// InvalidSetting "memetic" unless the pair fits the scheme.
Status check_memetic(const Memetic& memetic, const Scheme& scheme, std::uint64_t n);

// Genome buffers the next breeding needs: children rounded up to even, plus
// the memetic neighbours.
std::uint64_t spare_need(const Scheme& scheme, std::uint64_t n,
                         const std::optional<Memetic>& memetic);

enum class Phase : std::uint8_t { Initial = 0, Evolving = 1 };
constexpr std::uint32_t saved_count(Phase) { return 2; }

// Compiled once: the index-level decisions of tell over fitness views.
namespace detail {

using population::detail::FitnessView;

// The index of the individual that ends as best after visiting v in order
// (none when nothing replaced the given best); `best` null means no best.
std::optional<std::size_t> update_best_index(const std::optional<fitness::Fitness>* best,
                                             FitnessView v, fitness::Objective o);
// Whether a memetic neighbour takes its parent's place (ties to the neighbour).
bool neighbor_replaces(const std::optional<fitness::Fitness>& parent,
                       const std::optional<fitness::Fitness>& neighbor, fitness::Objective o);
// InvalidSetting "shuffled_tournaments" unless the selection is a Tournament.
Status shuffled_select(const op::AnySelect& select);
// Runs fn(ctx, i) for i in 0..n-1, on the thread pool when the work repays it.
void parallel_items(std::size_t n, void (*fn)(void*, std::size_t), void* ctx);

template <class G>
FitnessView view(std::span<const individual::Individual<G>> s) {
    if (s.empty()) return {nullptr, sizeof(individual::Individual<G>), 0};
    return {reinterpret_cast<const std::byte*>(&s[0].fitness), sizeof(individual::Individual<G>),
            s.size()};
}

}  // namespace detail

// A pool of genome buffers whose storage is reused, taken from its end.
template <class G>
struct Spare {
    std::vector<G> buffers;

    std::size_t size() const { return buffers.size(); }
    bool empty() const { return buffers.empty(); }
    void put(G&& g) { buffers.push_back(std::move(g)); }
    std::optional<G> take() {
        if (buffers.empty()) return std::nullopt;
        G g = std::move(buffers.back());
        buffers.pop_back();
        return g;
    }
    // A copy of `from`, in the last buffer when there is one.
    G copy(const G& from) {
        if (buffers.empty()) return G(from);
        G g = std::move(buffers.back());
        buffers.pop_back();
        g = from;
        return g;
    }
};

// `best` becomes the first best of itself followed by the individuals; true
// when it changed.
template <class G>
bool update_best(std::optional<individual::Individual<G>>& best,
                 std::span<const individual::Individual<G>> individuals, fitness::Objective o) {
    auto i = detail::update_best_index(best ? &best->fitness : nullptr,
                                       detail::view(individuals), o);
    if (!i) return false;
    if (best) {
        best->copy_from(individuals[*i]);
    } else {
        best.emplace(individuals[*i]);
    }
    return true;
}

// The individual with its age grown by one, saturating.
template <class G>
individual::Individual<G> aged(individual::Individual<G> ind) {
    if (ind.age != UINT32_MAX) ++ind.age;
    return ind;
}

// The pool sorted stably best first, cut after `count`: (kept, rest).
template <class G>
std::pair<std::vector<individual::Individual<G>>, std::vector<individual::Individual<G>>> best_of(
    std::vector<individual::Individual<G>> pool, std::size_t count, fitness::Objective o) {
    population::detail::apply_order(pool, population::detail::stable_order(
                                              population::detail::view(pool), o));
    std::vector<individual::Individual<G>> rest;
    if (count < pool.size()) rest = population::detail::cut_after(pool, count);
    return {std::move(pool), std::move(rest)};
}

// What one breeding step reads of the algorithm; shared read-only by the
// threads of parallel breeding.
template <class R, class C, class M>
struct Breeding {
    using G = typename R::Genome;
    using Ind = individual::Individual<G>;

    rng::Chance crossover_chance;
    rng::Chance mutation_chance;
    const R& representation;
    const C& crossover;
    const M& mutate;
    const std::vector<Ind>& population;

    // Consecutive pairs of `parents` give two children each, at most `count`
    // in all, appended to `offspring`; a child equal to a parent inherits its
    // fitness.
    void pairs(std::span<const std::size_t> parents, std::size_t count, rng::StreamRng& rng,
               Spare<G>& spares, std::vector<Ind>& offspring) const;
};

// Parallel breeding: pair b draws from base.derive(b); children in pair order.
template <class R, class C, class M>
void breed_pairs(const Breeding<R, C, M>& breeding, std::span<const std::size_t> parents,
                 std::vector<std::optional<typename R::Genome>>& slots,
                 const rng::StreamRng& base, std::size_t count,
                 std::vector<individual::Individual<typename R::Genome>>& offspring);

// Each setting's default, where the builder and the settings reader start.
inline constexpr double CROSSOVER_RATE = 0.9;
inline constexpr double MUTATION_RATE = 1.0;
// The generational scheme's elite count.
inline constexpr std::uint64_t ELITISM = 1;
// How many times a child equal to a member or an earlier child is bred
// again, when duplicates are eliminated; the last try stays.
inline constexpr int DUPLICATE_TRIES = 10;

template <class R, class C, class M>
class Ga;

template <class R, class C, class M>
class GaBuilder : public Builder<GaBuilder<R, C, M>> {
  public:
    using G = typename R::Genome;

    explicit GaBuilder(R representation) : representation_(std::move(representation)) {}

    GaBuilder&& population_size(std::uint64_t n) && { return this->set(population_size_, n); }
    GaBuilder&& seed(std::uint64_t s) && { return this->set(seed_, s); }
    GaBuilder&& select(op::AnySelect s) && { return this->set(select_, std::move(s)); }
    GaBuilder&& crossover(C c) && { return this->set(crossover_, std::move(c)); }
    GaBuilder&& mutate(M m) && { return this->set(mutate_, std::move(m)); }
    GaBuilder&& crossover_rate(double p) && { return this->set(crossover_rate_, p); }
    GaBuilder&& mutation_rate(double p) && { return this->set(mutation_rate_, p); }
    GaBuilder&& scheme(Scheme s) && { return this->set(scheme_, std::move(s)); }
    GaBuilder&& memetic(std::uint64_t parents, std::uint64_t neighbors) && {
        return this->set(memetic_, Memetic{parents, neighbors});
    }
    GaBuilder&& objective(fitness::Objective o) && { return this->set(objective_, o); }
    GaBuilder&& parallel_breeding(bool on) && { return this->set(parallel_breeding_, on); }
    GaBuilder&& eliminate_duplicates(bool on) && { return this->set(eliminate_duplicates_, on); }
    // A Tournament's contestants dealt from shuffles of the population
    // (Tournament::select_shuffled); refused with another selection, which a
    // control may set later (it then draws as it does).
    GaBuilder&& shuffled_tournaments(bool on) && { return this->set(shuffled_tournaments_, on); }
    // Replaces the list given before.
    template <class Range>
    GaBuilder&& initial_genomes(Range&& genomes) && {
        initial_genomes_.assign(std::begin(genomes), std::end(genomes));
        return std::move(*this);
    }

    Result<Ga<R, C, M>> build() &&;

  private:
    R representation_;
    std::optional<std::uint64_t> population_size_;
    std::optional<std::uint64_t> seed_;
    std::optional<Memetic> memetic_;
    std::optional<op::AnySelect> select_;
    std::optional<C> crossover_;
    std::optional<M> mutate_;
    Scheme scheme_ = scheme::Generational{ELITISM};
    double crossover_rate_ = CROSSOVER_RATE;
    double mutation_rate_ = MUTATION_RATE;
    std::vector<G> initial_genomes_;
    fitness::Objective objective_ = fitness::Objective::Maximize;
    bool parallel_breeding_ = false;
    bool eliminate_duplicates_ = false;
    bool shuffled_tournaments_ = false;
};

template <class R, class C, class M>
class Ga final : public Reported<typename R::Genome>, public Reevaluate, public Seeded {
  public:
    using G = typename R::Genome;
    using Ind = individual::Individual<G>;
    using PopulationT = population::Population<G>;

    Candidates<G> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    // Clears every member's fitness and goes back to the first generation's
    // form: the next ask lists the whole population, the next tell stores
    // values as the first tell does and counts no generation.
    Status reevaluate() override;
    // Migrants from other islands, between a tell and the next ask: the
    // worst members make room for them, and they keep their fitness and age.
    Status immigrate(std::vector<Ind> migrants);

    const PopulationT& population() const override { return population_; }

    // Changes between a tell and the next ask; nothing changes on error.
    Status set_crossover_rate(double p) { return set_rates(p, mutation_rate_); }
    Status set_mutation_rate(double p) { return set_rates(crossover_rate_, p); }
    Status set_crossover(C c);
    // With shuffled tournaments, a selection other than a Tournament draws as
    // it does (the builder refuses one).
    void set_select(op::AnySelect s) { select_ = std::move(s); }
    void set_mutate(M m) { mutate_ = std::move(m); }

    // Read access for callers that inspect the state.
    const R& representation() const { return representation_; }
    const op::AnySelect& select() const { return select_; }
    const C& crossover() const { return crossover_; }
    const M& mutate() const { return mutate_; }
    std::uint64_t population_size() const { return population_size_; }
    double crossover_rate() const { return crossover_rate_; }
    double mutation_rate() const { return mutation_rate_; }
    const rng::Chance& crossover_chance() const { return crossover_chance_; }
    const rng::Chance& mutation_chance() const { return mutation_chance_; }
    const Scheme& scheme() const { return scheme_; }
    bool parallel_breeding() const { return parallel_breeding_; }
    bool eliminate_duplicates() const { return eliminate_duplicates_; }
    bool shuffled_tournaments() const { return shuffled_tournaments_; }
    std::span<const Ind> offspring() const { return offspring_; }
    const std::optional<Memetic>& memetic() const { return memetic_; }
    std::span<const std::size_t> neighbor_parents() const { return neighbor_parents_; }
    Phase phase() const { return phase_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> pending() const { return pending_; }
    std::size_t spare_count() const { return spares_.size(); }

    // The saved state: every field but the spare buffers, in declaration
    // order. The reader refuses a state whose fields don't hold together
    // (settings out of range, genomes of another shape, indices out of range).
    void save(serial::Writer& w) const;
    static serial::Decoded<Ga> load(serial::Reader& r);

  private:
    friend class GaBuilder<R, C, M>;

    Ga(R representation, op::AnySelect select, C crossover, M mutate)
        : representation_(std::move(representation)),
          select_(std::move(select)),
          crossover_(std::move(crossover)),
          mutate_(std::move(mutate)) {}

    Candidates<G> candidates() const;
    Status set_rates(double crossover, double mutation);
    void breed();
    std::vector<std::size_t> pick(std::size_t count);
    void breed_again_duplicates(std::size_t count);
    void recycle(G&& genome, std::uint64_t need);
    bool consistent() const;

    R representation_;
    op::AnySelect select_;
    C crossover_;
    M mutate_;
    std::uint64_t population_size_ = 0;
    double crossover_rate_ = 0.0;
    double mutation_rate_ = 0.0;
    rng::Chance crossover_chance_ = rng::Chance::never();
    rng::Chance mutation_chance_ = rng::Chance::never();
    Scheme scheme_ = scheme::Generational{1};
    bool parallel_breeding_ = false;
    // Saved in the byte of parallel_breeding_ (as 2), which is 0 or 1 without it.
    bool eliminate_duplicates_ = false;
    // Saved in the same byte, as 4.
    bool shuffled_tournaments_ = false;
    PopulationT population_;
    std::vector<Ind> offspring_;
    std::optional<Memetic> memetic_;
    std::vector<std::size_t> neighbor_parents_;
    Phase phase_ = Phase::Initial;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
    Spare<G> spares_;
};

// The six genome kinds' combinations, instantiated in ga_<kind>.cpp.
using RealGa = Ga<genome::real::Real, op::RealCrossover, op::RealMutation>;
using BinaryGa = Ga<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>;
using IntegerGa = Ga<genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation>;
using AdaptiveGa =
    Ga<genome::adaptive::AdaptiveReal, op::ListCrossover, op::mutate::SelfAdaptiveMutation>;
using PermutationGa =
    Ga<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>;

#define BRENVALD_GA_EXTERN(R, C, M)            \
    extern template class Ga<R, C, M>;         \
    extern template class GaBuilder<R, C, M>;  \
    extern template struct Breeding<R, C, M>;
BRENVALD_VECTOR_KINDS(BRENVALD_GA_EXTERN)
#undef BRENVALD_GA_EXTERN

}  // namespace brenvald::algorithm::ga
