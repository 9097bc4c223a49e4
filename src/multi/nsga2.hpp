#pragma once
// NSGA-II for 2 to 6 objectives: elitist survival of the best half of parents
// and children by constrained non-dominated sorting and crowding distance,
// mating by the crowded tournament, and a front without duplicate genomes.
//
// What does not depend on the genome kind (ranking, crowding, the cut of the
// last front, the tournament, the checks of a state read back) is compiled
// once in multi/nsga2.cpp. The record, its builder and its saved form are
// templates over the representation R, the crossover X and the mutation Mu,
// defined in multi/nsga2_impl.hpp and instantiated per genome kind
// (multi/nsga2_<kind>.cpp). M is a run-time value: the length of `senses`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

namespace brenvald::config::algorithm {
struct Nsga2;
}

namespace brenvald::multi::nsga2 {

using fitness::Objective;
using scores::Scores;

// ---- compiled once ---------------------------------------------------------------------------

// The parent chooser of breeding: a tournament of two distinct members, the
// lower rank first, then the larger crowding distance, else one fair coin
// (top bit set: the second drawn). Two bounded draws, then a third 64-bit
// draw only on a tie. Needs at least 2 ranks and as many distances (a Bug
// otherwise).
std::size_t crowded_tournament(std::span<const std::uint64_t> ranks,
                               std::span<const double> crowding, rng::StreamRng& rng);

// One 64-bit draw per member of a front that has to be cut, in front order.
std::vector<std::uint64_t> tie_keys(std::size_t count, rng::StreamRng& rng);

// A member chosen to survive: its index in the ranked list, its front and its
// crowding distance within that whole front.
struct Survivor {
    std::size_t member = 0;
    std::uint64_t front = 0;
    double distance = 0.0;
};

// Ranks a whole list: each member's front index and crowding distance, in
// list order. No draw.
void rank_all(std::span<const Scores> scores, std::span<const Objective> senses,
              std::vector<std::uint64_t>& ranks, std::vector<double>& crowding);

// The best `count` members of a list: whole fronts in order, then the front
// that does not fit cut by crowding distance (largest first, IEEE total
// order), ties by tie keys drawn for that front only, then by front order.
// Draws nothing when a front boundary meets `count`.
std::vector<Survivor> survive(std::span<const Scores> scores, std::span<const Objective> senses,
                              std::size_t count, rng::StreamRng& rng);

// The checks of a state read back that do not depend on the genome kind:
// true when they all hold. `population` and `children` are list lengths;
// `scored` tells whether every population member carries scores.
struct Shape {
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
    bool recombines = true;
    std::size_t population = 0;
    bool scored = false;
    std::span<const std::uint64_t> ranks;
    std::span<const double> crowding;
    std::size_t children = 0;
    std::span<const std::size_t> pending;
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t last_improvement = 0;
};
bool sound(const Shape& s);

// The builder's check of the population size, then of the rates.
Status check_settings(std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines);

// The message of a vector-genome run whose settings hold initial genomes.
inline constexpr std::string_view initial_genomes_refused =
    "initial_genomes are the trees of a bv.gp.Gp genome";

// ---- the record ------------------------------------------------------------------------------

// The saved fields, in saved order.
template <class R, class X, class Mu>
struct Nsga2State {
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;

    breed::Variation<R, X, Mu> variation;
    serial::ArrayOwned<Objective> senses;
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    population::Population<Genome, Scores> population{};
    std::vector<std::uint64_t> ranks{};
    std::vector<double> crowding{};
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

template <class R, class X, class Mu>
class Nsga2Builder;

template <class R, class X, class Mu>
class Nsga2 final : public algorithm::Stateful<typename R::Genome, Nsga2State<R, X, Mu>> {
  public:
    using State = Nsga2State<R, X, Mu>;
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
    static std::optional<Nsga2> restore(State state);

    Nsga2(Nsga2&&) noexcept = default;
    Nsga2& operator=(Nsga2&&) noexcept = default;

    // Whether a restored algorithm has the settings of a freshly built one:
    // variation (samplers included), senses, population size and rates.
    bool same_settings(const Nsga2& fresh) const;

    CandidatesT ask() override;
    Status tell(std::span<const Scores> scores) override;

  private:
    friend class Nsga2Builder<R, X, Mu>;
    explicit Nsga2(State s) : Common(std::move(s)) {}

    void breed();
    void survive(std::span<const Scores> scores);
    void update_front();
    // The scores of each member, the failed score for a member without.
    void score_list(std::span<const Member> members);

    using Common::s_;
    using Common::spares_;
    // Work lists of tell, kept only for their storage.
    std::vector<Member> merged_;
    std::vector<Scores> scores_;
    std::vector<Scores> old_front_;
};

template <class R, class X, class Mu>
class Nsga2Builder : public record::BuilderBase<R, X, Mu, Nsga2Builder<R, X, Mu>> {
    using Base = record::BuilderBase<R, X, Mu, Nsga2Builder<R, X, Mu>>;

  public:
    using Genome = typename R::Genome;
    using Algorithm = Nsga2<R, X, Mu>;
    using State = Nsga2State<R, X, Mu>;
    using Member = breed::Member<Genome>;

    using Base::Base;

    // Checks in order: population size (missing, below 2, above 2^24), the
    // rates, the number of initial genomes, each initial genome; only then
    // the seed (from entropy when none is set), the initial genomes followed
    // by random ones.
    Result<Algorithm> build() &&;

};

// The builder a run's "nsga2" settings describe: their population size, seed
// and the variation's rates and duplicate switch where given, the builder's
// defaults elsewhere. Settings holding initial genomes (any list) are refused
// with `initial_genomes_refused` before anything else.
template <class R, class X, class Mu>
std::expected<Nsga2Builder<R, X, Mu>, std::string> from_settings(
    const config::algorithm::Nsga2& settings, R representation, X crossover, Mu mutation,
    std::span<const Objective> senses);

// The genome kinds compiled, one source file each.
#define BRENVALD_NSGA2_EXTERN(R, X, Mu)          \
    extern template class Nsga2<R, X, Mu>;      \
    extern template class Nsga2Builder<R, X, Mu>;
BRENVALD_VECTOR_KINDS(BRENVALD_NSGA2_EXTERN)
#undef BRENVALD_NSGA2_EXTERN

}  // namespace brenvald::multi::nsga2

namespace brenvald::serial {

// The saved fields in order, with no count or tag: the reader takes M from
// Reader::objectives() and checks the encoding only.
template <class R, class X, class Mu>
struct Codec<multi::nsga2::Nsga2State<R, X, Mu>> {
    using S = multi::nsga2::Nsga2State<R, X, Mu>;
    static void write(Writer& w, const S& s);
    static Decoded<S> read(Reader& r);
};

// The state's form; a state that could not arise from the builder and the
// generation step is Refused.
template <class R, class X, class Mu>
struct Codec<multi::nsga2::Nsga2<R, X, Mu>> {
    using A = multi::nsga2::Nsga2<R, X, Mu>;
    static void write(Writer& w, const A& a);
    static Decoded<A> read(Reader& r);
};

}  // namespace brenvald::serial
