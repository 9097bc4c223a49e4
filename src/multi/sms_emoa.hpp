#pragma once
// SMS-EMOA for 2 to 6 objectives: a (mu + lambda) algorithm that keeps whole
// non-dominated fronts while they fit and thins the first that does not by
// removing, one at a time, the member of least exclusive hypervolume
// contribution on normalised objectives (a random subset when that front is
// infeasible or failed). Parents are chosen by binary tournaments under
// constraint domination.
//
// What does not depend on the genome kind (normalisation, thinning, the
// choice of survivors, the tournament, the checks of a state read back) is
// compiled once in multi/sms_emoa.cpp. The record, its builder and its saved
// form are templates over the representation R, the crossover X and the
// mutation Mu, defined in multi/sms_emoa_impl.hpp and instantiated per genome
// kind (multi/sms_emoa_<kind>.cpp). M is a run-time value: the length of
// `senses`.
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
#include "multi/indicator.hpp"
#include "multi/scores.hpp"
#include "multi/stateful.hpp"
#include "operator/choice.hpp"
#include "operator/kinds.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::config::algorithm {
struct SmsEmoa;
}

namespace brenvald::multi::sms_emoa {

using fitness::Objective;
using indicator::Cancel;
using scores::Scores;

// ---- compiled once ---------------------------------------------------------------------------

// The coordinate of the reference point on every normalised axis.
inline constexpr double reference_coordinate = 11.0;

// Per objective, the least and greatest finite minimisation-form values among
// the valid feasible scores (0 and 1 for an objective with none).
struct Bounds {
    std::vector<double> lower;
    std::vector<double> upper;
};

// Absent when no score is valid and feasible (an empty list included).
std::optional<Bounds> normalization(std::span<const Scores> scores,
                                    std::span<const Objective> senses);

// How one axis maps a minimisation-form value: (v - lower) / range, or, when
// upper - lower overflows, the same over halves so that the coordinate stays
// finite and in [0, 1].
struct Axis {
    double lower = 0.0;
    double range = 1.0;
    bool halved = false;
    double upper = 0.0;  // read only when halved
};
std::vector<Axis> axes(const Bounds& bounds);

// The normalised coordinate of a minimisation-form value: 11 for +inf, -1 for
// -inf, NaN for NaN.
double coordinate(double v, const Axis& axis);

// The normalised point of a score, written to `out` (M values).
void normalised_point(const Scores& s, std::span<const Objective> senses,
                      std::span<const Axis> axes, double* out);

// Exactly `remaining` members of `members` (merged indices in front order,
// 1 <= remaining < members.size()): the hypervolume thinning when every
// member is valid and feasible and bounds exist (in front order, no draw),
// else the random subset (a full shuffle of a copy, the first `remaining`
// sorted ascending). A set cancel flag ends a thinning of 4 to 6 objectives
// early, keeping the last members in front order.
std::vector<std::size_t> thin(std::span<const Scores> scores, std::span<const Objective> senses,
                              const std::optional<Bounds>& bounds,
                              std::span<const std::size_t> members, std::size_t remaining,
                              rng::StreamRng& rng, const Cancel* cancel = nullptr);

// The survivors of one selection: merged indices in the order taken, and how
// many of them came from the first front.
struct Selection {
    std::vector<std::size_t> survivors;
    std::size_t first_front_count = 0;
};

// Whole fronts while they fit, the first that does not thinned once.
Selection select(std::span<const Scores> scores, std::span<const Objective> senses,
                 std::size_t population_size, rng::StreamRng& rng,
                 const Cancel* cancel = nullptr);

// The parent chooser: a binary tournament of two distinct members under
// constraint domination (a failed score counting as infinitely infeasible),
// ties by one coin. Needs at least 2 scores (a Bug otherwise).
std::size_t tournament(std::span<const Scores> scores, std::span<const Objective> senses,
                       rng::StreamRng& rng);

// The builder's checks of population size, offspring count and rates, in
// that order.
Status check_settings(std::uint64_t population_size, std::uint64_t offspring_count,
                      double crossover_rate, double mutation_rate, bool recombines);

// The checks of a state read back that do not depend on the genome kind.
struct Shape {
    std::uint64_t population_size = 0;
    std::uint64_t offspring_count = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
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
bool sound(const Shape& s);

// ---- the record ------------------------------------------------------------------------------

// The saved fields, in saved order.
template <class R, class X, class Mu>
struct SmsEmoaState {
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;

    breed::Variation<R, X, Mu> variation;
    serial::ArrayOwned<Objective> senses;
    std::uint64_t population_size = 0;
    std::uint64_t offspring_count = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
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

template <class R, class X, class Mu>
class SmsEmoaBuilder;

template <class R, class X, class Mu>
class SmsEmoa final : public algorithm::Stateful<typename R::Genome, SmsEmoaState<R, X, Mu>> {
  public:
    using State = SmsEmoaState<R, X, Mu>;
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
    static std::optional<SmsEmoa> restore(State state);

    SmsEmoa(SmsEmoa&&) noexcept = default;
    SmsEmoa& operator=(SmsEmoa&&) noexcept = default;

    // Whether a restored algorithm has the settings of a freshly built one:
    // variation, senses, sizes and rates.
    bool same_settings(const SmsEmoa& fresh) const;

    // A flag that, once set, ends a long thinning early (the run is being
    // given up); never saved.
    void set_cancel(const Cancel* flag) { cancel_ = flag; }

    CandidatesT ask() override;
    Status tell(std::span<const Scores> scores) override;

  private:
    friend class SmsEmoaBuilder<R, X, Mu>;
    explicit SmsEmoa(State s) : Common(std::move(s)) {}

    void breed();
    void select(std::span<const Scores> scores);
    void update_front(std::optional<std::size_t> first_front_count);

    using Common::s_;
    using Common::spares_;
    const Cancel* cancel_ = nullptr;
    // Work lists of tell, kept only for their storage.
    std::vector<Member> merged_;
    std::vector<Scores> scores_;
    std::vector<Scores> old_front_;
};

template <class R, class X, class Mu>
class SmsEmoaBuilder : public record::BuilderBase<R, X, Mu, SmsEmoaBuilder<R, X, Mu>> {
    using Base = record::BuilderBase<R, X, Mu, SmsEmoaBuilder<R, X, Mu>>;

  public:
    using Genome = typename R::Genome;
    using Algorithm = SmsEmoa<R, X, Mu>;
    using State = SmsEmoaState<R, X, Mu>;
    using Member = breed::Member<Genome>;

    using Base::Base;
    // Children per generation; as many as the population when not set.
    SmsEmoaBuilder offspring(std::uint64_t n) && {
        offspring_ = n;
        return std::move(*this);
    }

    // Checks in order: population size (missing, below 2, above 2^24), the
    // offspring count (0, above 2^24), the rates, the number of initial
    // genomes, each initial genome; only then the seed (from entropy when
    // none is set), the initial genomes followed by random ones.
    Result<Algorithm> build() &&;

  private:
    std::optional<std::uint64_t> offspring_;
};

// The builder a run's "sms_emoa" settings describe: their population size,
// offspring count, seed and the variation's rates and duplicate switch where
// given, the builder's defaults elsewhere.
template <class R, class X, class Mu>
SmsEmoaBuilder<R, X, Mu> from_settings(const config::algorithm::SmsEmoa& settings,
                                       R representation, X crossover, Mu mutation,
                                       std::span<const Objective> senses);

// The genome kinds compiled, one source file each.
#define BRENVALD_SMS_EMOA_EXTERN(R, X, Mu)       \
    extern template class SmsEmoa<R, X, Mu>;    \
    extern template class SmsEmoaBuilder<R, X, Mu>;
BRENVALD_VECTOR_KINDS(BRENVALD_SMS_EMOA_EXTERN)
#undef BRENVALD_SMS_EMOA_EXTERN

}  // namespace brenvald::multi::sms_emoa

namespace brenvald::serial {

// The saved fields in order, with no count or tag: the reader takes M from
// Reader::objectives() and checks the encoding only.
template <class R, class X, class Mu>
struct Codec<multi::sms_emoa::SmsEmoaState<R, X, Mu>> {
    using S = multi::sms_emoa::SmsEmoaState<R, X, Mu>;
    static void write(Writer& w, const S& s);
    static Decoded<S> read(Reader& r);
};

// The state's form; a state that could not arise from the builder and the
// generation step is Refused.
template <class R, class X, class Mu>
struct Codec<multi::sms_emoa::SmsEmoa<R, X, Mu>> {
    using A = multi::sms_emoa::SmsEmoa<R, X, Mu>;
    static void write(Writer& w, const A& a);
    static Decoded<A> read(Reader& r);
};

}  // namespace brenvald::serial
