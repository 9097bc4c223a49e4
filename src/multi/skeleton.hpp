#pragma once
// The one skeleton of the population-based multi-objective algorithms: the
// saved state, its form and its checks, the generation loop (ask, tell), the
// builder's common steps and the instantiation per genome kind. An algorithm
// supplies only what makes it itself:
//
//   - `Own`, a plain struct of its own saved fields (settings and standing),
//     with hooks found by argument-dependent lookup and compiled once:
//       Status check(const Own&, std::size_t m, bool recombines);
//       bool sound(const record::Outline&, const Own&);
//       bool same(const Own&, const Own&);
//       std::uint64_t size_of(const Own&);
//       void write_own(serial::Writer&, const Own&, std::size_t m, record::Part);
//       serial::Check read_own(serial::Reader&, Own&, std::size_t m, record::Part);
//   - the algorithm class, derived from Skeleton, with its breeding and its
//     survival or replacement step (`breed`, `first`, `later`);
//   - the builder, derived from BuilderBase, with `settled()` when its own
//     settings are more than the population size.
//
// The bodies live in multi/skeleton_impl.hpp and are instantiated with each
// algorithm (BRENVALD_INSTANTIATE_SKELETON).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "multi/algorithm.hpp"
#include "multi/breed.hpp"
#include "multi/builder_base.hpp"
#include "multi/scores.hpp"
#include "multi/stateful.hpp"
#include "operator/choice.hpp"
#include "operator/kinds.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

// The settings records the algorithms are built from.
namespace brenvald::config::algorithm {
struct Moead;
struct Nsga2;
struct Nsga3;
struct SmsEmoa;
struct Spea2;
}  // namespace brenvald::config::algorithm

namespace brenvald::multi::record {

using fitness::Objective;
using scores::Scores;

// Where an algorithm's own fields stand in the saved form: its settings right
// after the senses, its standing after the population or after the
// discarded members.
enum class Part : std::uint8_t { settings, after_population, after_discarded };

// What the checks of a state read back see of its common part, apart from
// the genomes: list lengths, pending positions, flags and counters.
struct Outline {
    std::size_t objectives = 0;
    bool recombines = true;
    std::size_t population = 0;
    bool scored = false;
    std::size_t children = 0;
    std::span<const std::size_t> pending;
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t last_improvement = 0;
};

// The builder's checks of a population size: at least 2 ("{algorithm} needs
// at least 2 individuals, got {n}"), at most 2^24.
Status check_population(std::string_view algorithm, std::uint64_t n);
// The builder's check of the two rates.
Status check_rates(double crossover_rate, double mutation_rate, bool recombines);

// The cycle checks of an algorithm that breeds n children of n parents,
// every member scored once initialized.
bool settled_cycle(const Outline& o, std::size_t n);

// The saved fields: the algorithm's own ones (Own) and, in saved order, the
// common ones.
template <class Own, class R, class X, class Mu>
struct State : Own {
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;

    explicit State(breed::Variation<R, X, Mu> v) : variation(std::move(v)) {}

    breed::Variation<R, X, Mu> variation;
    serial::ArrayOwned<Objective> senses;
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    population::Population<Genome, Scores> population{};
    std::vector<Member> children{};
    std::vector<std::size_t> pending{};
    std::vector<Member> front{};
    std::vector<Member> discarded{};
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t last_improvement = 0;
};

// The algorithm D over its own fields Own, built by B. D calls back (as a
// friend): `breed()` for a later ask; `first(scores)` once the initial
// population holds its scores; `later(scores)` for every later tell; and,
// when it checks a state read back beyond `sound`, `admits(state)`.
template <class D, class Own, class R, class X, class Mu, class B>
class Skeleton : public algorithm::Stateful<typename R::Genome, State<Own, R, X, Mu>> {
  public:
    using State = record::State<Own, R, X, Mu>;
    using Common = algorithm::Stateful<typename R::Genome, State>;
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;
    using Base = algorithm::MultiAlgorithm<Genome>;
    using typename Base::CandidatesT;
    using typename Base::IndividualT;
    using typename Base::PopulationT;

    // A state read back: nothing unless it holds as a built and stepped one
    // does (the builder's checks, list lengths, pending positions, scores,
    // a duplicate-free front, genomes of the representation).
    static std::optional<D> restore(State state);

    // Whether a restored algorithm has the settings of a freshly built one:
    // variation (samplers included), senses and the algorithm's own settings.
    bool same_settings(const D& fresh) const;

    CandidatesT ask() override;
    Status tell(std::span<const Scores> scores) override;

  protected:
    explicit Skeleton(State s) : Common(std::move(s)) {}
    Skeleton(Skeleton&&) noexcept = default;
    Skeleton& operator=(Skeleton&&) noexcept = default;

    // The checks of a state read back beyond the common ones (a template, so
    // that an algorithm that declares its own needs no `sound` of this form).
    template <class S = State>
    static bool admits(const S& s);

    // The population's children for the next ask: `count` of them, parents
    // chosen by `choose` (see breed::Variation::breed). A template, so that
    // an algorithm that breeds otherwise does not instantiate it.
    template <class F>
    void breed_with(std::size_t count, F&& choose) {
        s_.variation.breed(s_.population.individuals, count, s_.rng, choose, s_.children,
                           spares_);
    }
    // The scores of each member into scores_, the failed score for one without.
    void score_list(std::span<const Member> members);
    // A later tell of a (mu + lambda) algorithm: the children take their
    // scores, parents and children are merged and scored, `choose` gives the
    // survivors (merged positions, in order) from their scores, and they settle.
    template <class F>
    void survive_by(std::span<const Scores> scores, F&& choose);
    // The front rebuilt from the population members at `positions`.
    void refresh_front(const breed::Positions& positions);
    // The front rebuilt from the first front of the population, sorted here.
    void refresh_sorted_front();

    using Common::s_;
    using Common::spares_;
    // Work lists of tell, kept only for their storage.
    std::vector<Member> merged_;
    std::vector<Scores> scores_;
    std::vector<Scores> old_front_;

  private:
    template <class, class, class, class>
    friend class BuilderBase;

    D& self() { return static_cast<D&>(*this); }
    // The builder's common steps after its own checks.
    static Result<D> make(B&& builder);
};

// The saved form of an algorithm: its state's; a state that could not arise
// from the builder and the generation step is Refused.
template <class A>
struct AlgorithmCodec {
    static void write(serial::Writer& w, const A& a);
    static serial::Decoded<A> read(serial::Reader& r);
};

}  // namespace brenvald::multi::record

namespace brenvald::serial {

// The saved fields in order, the algorithm's own ones where they stand, with
// no count or tag: the reader takes M from Reader::objectives() and checks
// the encoding only.
template <class Own, class R, class X, class Mu>
struct Codec<multi::record::State<Own, R, X, Mu>> {
    using S = multi::record::State<Own, R, X, Mu>;
    static void write(Writer& w, const S& s);
    static Decoded<S> read(Reader& r);
};

}  // namespace brenvald::serial

// The algorithm `Name` and its builder `Name##Builder` of namespace
// brenvald::multi::ns, compiled elsewhere for the kind (R, X, Mu).
#define BRENVALD_EXTERN_SKELETON(Name, R, X, Mu) \
    extern template class Name<R, X, Mu>;        \
    extern template class Name##Builder<R, X, Mu>;
