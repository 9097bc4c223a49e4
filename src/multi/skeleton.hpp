#pragma once
// The one skeleton of the population-based multi-objective algorithms: the
// saved state, its form and its checks, the generation loop (ask, tell), the
// builder's common steps and the instantiation per genome kind. An algorithm
// supplies only what makes it itself:
//
//   - `Own`, a plain struct of its own saved fields (settings and standing),
//     with the hooks of BRENVALD_SKELETON_HOOKS (the checks of a state read
//     back, the settings compared on resume, the saved form of each section)
//     and, unless the algorithm has its own `settled` and `admits`,
//     `check(own, m, recombines)` (the builder's checks of the settings),
//     all found by argument-dependent lookup and compiled once; `size_of(own)`
//     unless Own is Sized;
//   - the algorithm class, derived from Skeleton, with its breeding and its
//     survival or replacement step (`breed`, `first`, `later`);
//   - its builder: skeleton::Builder when its own settings are the population
//     size and the rates, else a BuilderBase with its setters and
//     `settled()`;
//   - `from_settings` (settings record, representation, crossover, mutation,
//     senses; gives `Described`), with the record declared beside it, and
//     one instantiation macro BRENVALD_INSTANTIATE_<NAME> over
//     BRENVALD_INSTANTIATE_SKELETON, which the build instantiates per genome
//     kind from the algorithm's row in config/registry.hpp.
//
// The bodies live in multi/skeleton_impl.hpp, the parts that do not
// depend on the genome kind in multi/skeleton.cpp.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "multi/algorithm.hpp"
#include "multi/breed.hpp"
#include "multi/scores.hpp"
#include "operator/choice.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::multi::skeleton {

// The population size and the two rates, as most algorithms save them.
struct Sized {
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
};
// Equal sizes, rates of the same bits.
bool same(const Sized& a, const Sized& b);
inline std::uint64_t size_of(const Sized& s) { return s.population_size; }
void write_sized(serial::Writer& w, const Sized& s);
serial::Check read_sized(serial::Reader& r, Sized& s);

template <class A, class O, class R, class X, class Mu, class Self = void>
class Builder;
template <class D, class Own, class R, class X, class Mu, class B = Builder<D, Own, R, X, Mu>>
class Skeleton;

// GCC 12 takes the bytes that the implicit move copies from a disengaged
// std::optional (the seed unless set) for a read of uninitialised memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The settings that the builders of the multi-objective algorithms share,
// with consuming setters that store a value without checking it (`build`
// checks); Self is the builder.
template <class R, class X, class Mu, class Self>
class BuilderBase {
#pragma GCC diagnostic pop
  public:
    using Genome = typename R::Genome;

    // Rates 0.9 and 1.0, duplicates eliminated, no seed, no initial genomes.
    // 2 to 6 senses (a Bug otherwise).
    BuilderBase(R representation, X crossover, Mu mutation,
                std::span<const fitness::Objective> senses)
        : representation_(std::move(representation)),
          crossover_(std::move(crossover)),
          mutation_(std::move(mutation)) {
        expect(senses.size() >= scores::min_objectives && senses.size() <= scores::max_objectives,
               "a multi-objective algorithm takes 2 to 6 objectives");
        senses_ = serial::ArrayOwned<fitness::Objective>(senses);
    }

    Self population_size(std::uint64_t n) && {
        population_size_ = n;
        return std::move(self());
    }
    Self seed(std::uint64_t s) && {
        seed_ = s;
        return std::move(self());
    }
    Self crossover_rate(double p) && {
        crossover_rate_ = p;
        return std::move(self());
    }
    Self mutation_rate(double p) && {
        mutation_rate_ = p;
        return std::move(self());
    }
    Self eliminate_duplicates(bool on) && {
        eliminate_duplicates_ = on;
        return std::move(self());
    }
    Self initial_genomes(std::vector<Genome> genomes) && {
        initial_genomes_ = std::move(genomes);
        return std::move(self());
    }

    // The builder's own checks (`settled`), then the number of initial
    // genomes, each initial genome; only then the seed (from entropy when
    // none is set), the initial genomes followed by random ones.
    auto build() && { return Self::Algorithm::make(std::move(self())); }

    // The algorithm's own fields once checked, for builders whose own
    // settings are the population size (missing is refused) and the rates,
    // completed by `complete` and checked by `check(own, m, recombines)`.
    template <class S = Self>
    Result<typename S::Own> settled() {
        if (!population_size_) return fail(error::missing_setting("population_size"));
        typename S::Own own{};
        static_cast<Sized&>(own) = Sized{*population_size_, crossover_rate_, mutation_rate_};
        self().complete(own);
        if (auto ok = check(own, senses_.size(), crossover_.recombines()); !ok) {
            return fail(std::move(ok.error()));
        }
        return own;
    }

  protected:
    template <class, class, class, class, class, class>
    friend class Skeleton;

    template <class Own>
    void complete(Own&) {}

    Self& self() { return static_cast<Self&>(*this); }

    // The breeding settings, moved out of the builder by its `build`.
    breed::Variation<R, X, Mu> take_variation(bool eliminate_duplicates) {
        return {std::move(representation_), std::move(crossover_), std::move(mutation_),
                rng::Chance(crossover_rate_), rng::Chance(mutation_rate_), eliminate_duplicates};
    }

    R representation_;
    X crossover_;
    Mu mutation_;
    serial::ArrayOwned<fitness::Objective> senses_;
    std::optional<std::uint64_t> population_size_;
    std::optional<std::uint64_t> seed_;
    std::vector<Genome> initial_genomes_;
    double crossover_rate_ = 0.9;
    double mutation_rate_ = 1.0;
    bool eliminate_duplicates_ = true;
};


// What every population-based multi-objective algorithm keeps alike: its
// saved state (senses, population, front, discarded members, counters) and
// the spare genomes of its breeding, and the engine's view of them.
template <class G, class State>
class Stateful : public algorithm::MultiAlgorithm<G> {
  public:
    using typename algorithm::MultiAlgorithm<G>::IndividualT;
    using typename algorithm::MultiAlgorithm<G>::PopulationT;

    const State& state() const {
        hold_front();
        return s_;
    }
    const breed::Spares<G>& spares() const { return spares_; }

    std::size_t objectives() const override { return s_.senses.size(); }
    const PopulationT& population() const override { return s_.population; }
    std::span<const IndividualT> front() const override {
        hold_front();
        return s_.front;
    }
    std::span<const IndividualT> discarded() const override { return s_.discarded; }
    std::uint64_t generation() const override { return s_.generation; }
    std::uint64_t evaluations() const override { return s_.evaluations; }
    std::uint64_t last_improvement() const override { return s_.last_improvement; }

  protected:
    explicit Stateful(State s) : s_(std::move(s)) {}

    // Where the front stands: in s_.front; named by the population positions
    // of front_from_ and copied when first read, as nothing reads most fronts
    // before the next tell replaces them; or being rebuilt by a tell, which
    // moves the members those positions named.
    enum class FrontCopy : std::uint8_t { held, due, rebuilding };

    // The front copied into s_.front if due: every reader of the front or
    // of the state comes here, between tells only.
    void hold_front() const {
        if (front_copy_ == FrontCopy::held) return;
        expect(front_copy_ == FrontCopy::due, "the front read while a tell rebuilds it");
        // The algorithm is never a const object: its reads are const to their callers only.
        auto& front = const_cast<std::vector<IndividualT>&>(s_.front);
        breed::copy_members<G>(front, s_.population.individuals, front_from_);
        front_copy_ = FrontCopy::held;
    }

    State s_;
    breed::Spares<G> spares_;
    mutable FrontCopy front_copy_ = FrontCopy::held;
    std::vector<std::size_t> front_from_;
};

// Set by the tests only: every rebuilt front copied at once, the former
// front's scores taken from it, as the one eager route to compare with.
inline bool copy_front_when_rebuilt = false;

}  // namespace brenvald::multi::skeleton

namespace brenvald::multi::skeleton {

using fitness::Objective;
using scores::Scores;

// Where an algorithm's own fields stand in the saved form: its settings right
// after the senses, its standing after the population or after the
// discarded members.
enum class Section : std::uint8_t { settings, after_population, after_discarded };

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

// The refusal of settings holding initial genomes (trees) for a builder of
// other genomes.
inline constexpr std::string_view initial_genomes_refused =
    "initial_genomes are the trees of a bv.gp.Gp genome";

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

// The algorithm D over its own fields Own, built by B (by default the plain
// skeleton::Builder). The skeleton calls
// back (as D's friend): `breed()` for a later ask; `first(scores)` once the
// initial population holds its scores (the front by default); `later(scores)`
// for every later tell; and `admits(state)` when D checks a state read back
// otherwise than by `check` and `sound`.
template <class D, class Own, class R, class X, class Mu, class B>
class Skeleton : public Stateful<typename R::Genome, State<Own, R, X, Mu>> {
  public:
    using State = skeleton::State<Own, R, X, Mu>;
    using Common = Stateful<typename R::Genome, State>;
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;
    using Base = algorithm::MultiAlgorithm<Genome>;
    using typename Base::CandidatesT;
    using typename Base::IndividualT;
    using typename Base::PopulationT;
    using Builder = B;
    // What `from_settings` gives: the builder, or the message of a refusal.
    using Described = std::expected<B, std::string>;
    // What the saved form recognises the algorithms of the skeleton by.
    using Skeletal = Skeleton;

    // A state read back: nothing unless it holds as a built and stepped one
    // does (the builder's checks, list lengths, pending positions, scores,
    // a duplicate-free front, genomes of the representation).
    static std::optional<D> restore(State state);

    // Whether a restored algorithm has the settings of a freshly built one:
    // variation (samplers included), senses and the algorithm's own settings.
    bool same_settings(const D& fresh) const;

    CandidatesT ask() override;
    Status tell(std::span<const Scores> scores) override;

    void score_while_breeding(const engine::MultiFitnessFunction<Genome>* f) override {
        scorer_ = f;
    }
    std::span<::brenvald::engine::Evaluated<Scores>> early_scores() override {
        if (!s_.asked || !s_.initialized || known_.early.size() != s_.children.size()) return {};
        return known_.early;
    }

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
    // With a fitness to score while breeding, the children are evaluated
    // where they are bred.
    // With `parents`, the pairs take them in turn first (see breed::Variation::breed).
    template <class F>
    void breed_with(std::size_t count, F&& choose, std::span<const std::size_t> parents = {}) {
        const engine::MultiFitnessFunction<Genome>* f = scorer_;
        auto evaluate = [f](const Genome& g) { return engine::into_evaluation(f->evaluate(g)); };
        std::optional<breed::Scorer<Genome>> scorer;
        if (f != nullptr) scorer.emplace(evaluate);
        s_.variation.breed(s_.population.individuals, count, s_.rng, choose, s_.children,
                           spares_, &breed::genome_digest<Genome>, &known_, scorer, parents);
    }
    // The scores of each member into scores_, the failed score for one without.
    void score_list(std::span<const Member> members);
    // A later tell of a (mu + lambda) algorithm: the children take their
    // scores, parents then children are scored, `choose` gives the survivors
    // (merged positions, distinct, in order) from their scores, and they settle.
    template <class F>
    void survive_by(std::span<const Scores> scores, F&& choose);
    // The front rebuilt from the population members at `positions`.
    void refresh_front(const breed::Positions& positions);
    // The scores of the front as the tell under way found it.
    std::span<const Scores> former_front_scores() const { return front_scores_held_; }
    // The front rebuilt from the first front of the population, sorted here.
    void refresh_sorted_front();
    // The step once the initial population holds its scores, unless the
    // algorithm has its own: the front.
    void first(std::span<const Scores>) { refresh_sorted_front(); }

    using Common::s_;
    using Common::spares_;
    // Work lists of tell, kept only for their storage.
    std::vector<Member> next_;
    // The digests of the population and the children, never saved.
    breed::Known known_;
    std::vector<Scores> scores_;
    std::vector<Scores> old_front_;
    // The front's scores, for the next gain test and readers of the scores
    // alone; filled from the front itself at the first tell after a build or
    // a resume.
    std::vector<Scores> front_scores_held_;
    bool front_scores_known_ = false;
    // The fitness to score children with while breeding, or null.
    const engine::MultiFitnessFunction<Genome>* scorer_ = nullptr;

  private:
    template <class, class, class, class>
    friend class BuilderBase;

    D& self() { return static_cast<D&>(*this); }
    // The builder's common steps after its own checks.
    static Result<D> make(B&& builder);
};

// The builder of an algorithm A over its own fields O: as it stands when
// A's own settings are the population size and the rates alone, else the
// base of A's builder Self.
template <class A, class O, class R, class X, class Mu, class Self>
class Builder : public BuilderBase<R, X, Mu,
                                   std::conditional_t<std::is_void_v<Self>, Builder<A, O, R, X, Mu>,
                                                      Self>> {
  public:
    using Algorithm = A;
    using Own = O;
    using BuilderBase<R, X, Mu,
                      std::conditional_t<std::is_void_v<Self>, Builder, Self>>::BuilderBase;
};

template <class A>
concept Skeletal = requires { typename A::Skeletal; } && std::derived_from<A, typename A::Skeletal>;

// The saved form of an algorithm: its state's; a state that could not arise
// from the builder and the generation step is Refused.
template <class A>
struct AlgorithmCodec {
    static void write(serial::Writer& w, const A& a);
    static serial::Decoded<A> read(serial::Reader& r);
};

}  // namespace brenvald::multi::skeleton

namespace brenvald::serial {

// The saved fields in order, the algorithm's own ones where they stand, with
// no count or tag: the reader takes M from Reader::objectives() and checks
// the encoding only.
template <class Own, class R, class X, class Mu>
struct Codec<multi::skeleton::State<Own, R, X, Mu>> {
    using S = multi::skeleton::State<Own, R, X, Mu>;
    static void write(Writer& w, const S& s);
    static Decoded<S> read(Reader& r);
};

template <multi::skeleton::Skeletal A>
struct Codec<A> : multi::skeleton::AlgorithmCodec<A> {};

}  // namespace brenvald::serial

// The first members of an algorithm class D, through which the skeleton
// drives it (D's steps are private): the skeleton befriended as `Common`, D
// built from a state, and the state and the score list in reach.
#define BRENVALD_SKELETON_MEMBERS(D)                                \
  private:                                                          \
    using Common = typename D::Skeletal;                            \
    friend Common;                                                  \
    explicit D(typename Common::State s) : Common(std::move(s)) {}  \
    using Common::s_;                                               \
    using Common::scores_;                                          \
                                                                    \
  public:

// The head of `from_settings` of the algorithm `Name`: the builder
// (`Name##Builder`) its settings record config::algorithm::Name describes over
// the representation, the operators and the senses, or the message of a
// refusal.
#define BRENVALD_SKELETON_FROM_SETTINGS(Name)                                                   \
    template <class R, class X, class Mu>                                                       \
    std::expected<Name##Builder<R, X, Mu>, std::string> from_settings(                          \
        const ::brenvald::config::algorithm::Name& settings, R representation, X crossover,    \
        Mu mutation, std::span<const ::brenvald::fitness::Objective> senses)

// Declares the hooks of an algorithm's own fields `Own` that every
// algorithm gives the skeleton, compiled once in its .cpp.
#define BRENVALD_SKELETON_HOOKS(Own)                                                            \
    bool sound(const ::brenvald::multi::skeleton::Outline& o, const Own& own);                    \
    bool same(const Own& a, const Own& b);                                                      \
    void write_own(::brenvald::serial::Writer& w, const Own& own, std::size_t m,                \
                   ::brenvald::multi::skeleton::Section part);                                       \
    ::brenvald::serial::Check read_own(::brenvald::serial::Reader& r, Own& own, std::size_t m,  \
                                       ::brenvald::multi::skeleton::Section part);
