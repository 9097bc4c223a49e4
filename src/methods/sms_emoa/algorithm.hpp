#pragma once
// SMS-EMOA for 2 to 6 objectives: a (mu + lambda) algorithm that keeps whole
// non-dominated fronts while they fit and thins the first that does not by
// removing, one at a time, the member of least exclusive hypervolume
// contribution on normalised objectives (a random subset when that front is
// infeasible or failed). Parents are chosen by binary tournaments under
// constraint domination.
//
// Normalisation, thinning and the choice of survivors need no genome and
// live in methods/sms_emoa/algorithm.cpp.
#include <optional>
#include <span>
#include <vector>

#include "multi/indicator.hpp"
#include "methods/sms_emoa/record.hpp"
#include "multi/skeleton.hpp"

namespace brenvald::multi::sms_emoa {

using fitness::Objective;
using scores::Scores;
using indicator::Cancel;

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

// ---- the algorithm ----------------------------------------------------------------------------

// The own saved fields: the settings (the offspring count after the
// population size).
struct Own : skeleton::Sized {
    std::uint64_t offspring_count = 0;
};
Status check(const Own& own, std::size_t m, bool recombines);
BRENVALD_SKELETON_HOOKS(Own)

template <class R, class X, class Mu>
class SmsEmoaBuilder;

template <class R, class X, class Mu>
class SmsEmoa final
    : public skeleton::Skeleton<SmsEmoa<R, X, Mu>, Own, R, X, Mu, SmsEmoaBuilder<R, X, Mu>> {
    BRENVALD_SKELETON_MEMBERS(SmsEmoa)
    // A flag that, once set, ends a long thinning early (the run is being
    // given up); never saved.
    void set_cancel(const Cancel* flag) { cancel_ = flag; }

  private:
    void breed();
    void later(std::span<const Scores> scores);

    const Cancel* cancel_ = nullptr;
};

// Checks in order: population size (missing, below 2, above 2^24), the
// offspring count (0, above 2^24), the rates, then the skeleton's.
template <class R, class X, class Mu>
class SmsEmoaBuilder
    : public skeleton::Builder<SmsEmoa<R, X, Mu>, Own, R, X, Mu, SmsEmoaBuilder<R, X, Mu>> {
    using Base = skeleton::Builder<SmsEmoa<R, X, Mu>, Own, R, X, Mu, SmsEmoaBuilder>;

  public:
    using Base::Base;

    // Children per generation; as many as the population when not set.
    SmsEmoaBuilder offspring(std::uint64_t n) && {
        offspring_ = n;
        return std::move(*this);
    }

  private:
    friend skeleton::BuilderBase<R, X, Mu, SmsEmoaBuilder>;
    void complete(Own& own) const {
        own.offspring_count = offspring_ ? *offspring_ : own.population_size;
    }

    std::optional<std::uint64_t> offspring_;
};

// The builder a run's "sms_emoa" settings describe: their population size,
// offspring count, seed and the variation's rates and duplicate switch where
// given, the builder's defaults elsewhere.
BRENVALD_SKELETON_FROM_SETTINGS(SmsEmoa);

}  // namespace brenvald::multi::sms_emoa
