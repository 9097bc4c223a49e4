#pragma once
// NSGA-III for 2 to 6 objectives: survival of feasible members first, whole
// non-dominated fronts while they fit, the front that does not fit cut by
// niching on reference directions in a normalised objective space; mating
// by tournaments on constraint violation, their contestants drawn at random or
// dealt from shuffles of the population; a front without duplicate genomes.
//
// The geometry (normalisation, nadir, association), the niching and the
// survivor selection are compiled once in methods/nsga3/algorithm.cpp.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "methods/nsga3/record.hpp"
#include "multi/skeleton.hpp"

namespace brenvald::multi::nsga3 {

using fitness::Objective;
using scores::Scores;

// ---- geometry, compiled once -----------------------------------------------------------------

// The solution x of rows · x = (1, ..., 1) for n rows of n values
// (row-major), by elimination with the largest pivot (the later row on equal
// magnitudes), checked against the rows given: nothing when a pivot is 0,
// infinite or NaN, a residual exceeds 1.001e-5 or is NaN, or x is not finite.
std::optional<std::vector<double>> solve(std::span<const double> rows, std::size_t n);

// The relative margin of the association's skip test, (m + 2) · 2^-50.
double margin(std::size_t m);

// The running ideal and worst points and the extreme point of each axis, in
// minimization form; `extremes` is m rows of m values when present.
struct Normalisation {
    serial::ArrayOwned<double> ideal;
    serial::ArrayOwned<double> worst;
    std::optional<std::vector<double>> extremes;

    // +inf, -inf and no extremes.
    static Normalisation fresh(std::size_t m);
    std::size_t objectives() const { return ideal.size(); }

    // Takes every point (n × m, row-major) into the ideal and worst points,
    // then chooses each axis's extreme point among the former ones and the
    // points of `first_front`, in that order, by the least achievement value.
    void normalize(std::span<const double> points, std::span<const std::size_t> first_front);

    // The nadir estimate from the hyperplane through the extreme points,
    // capped by the worst point; the worst of the first front when the
    // hyperplane fails; the worst of all points on axes that collapse.
    std::vector<double> nadir(std::span<const double> points,
                              std::span<const std::size_t> first_front) const;

    friend bool operator==(const Normalisation&, const Normalisation&) = default;
};

// A direction's squared length and its inverse (+inf outside [1e-120, 1e120]).
struct Length {
    double squared = 0.0;
    double inverse = 0.0;
};
std::vector<Length> lengths(std::span<const double> directions, std::size_t m);

// The nearest direction of a point normalised by (point - ideal) / (nadir -
// ideal), and its perpendicular distance; (0, +inf) when none compares.
struct Association {
    std::size_t direction = 0;
    double distance = 0.0;
};
Association associate(std::span<const double> point, std::span<const double> ideal,
                      std::span<const double> nadir, std::span<const double> directions,
                      std::span<const Length> lengths);

// ---- niching, compiled once ------------------------------------------------------------------

// A member of the front being cut: its position among the feasible members,
// its nearest direction and the distance to it.
struct Record {
    std::uint64_t member = 0;
    std::uint64_t direction = 0;
    double distance = 0.0;
};

// The niching's work lists, kept for their storage only; never saved.
struct Niching {
    std::vector<std::vector<std::uint64_t>> direction_candidates;
    std::vector<std::uint64_t> open_directions;
    std::vector<std::uint64_t> least_directions;
    std::vector<std::uint64_t> shuffled_candidates;
};

// Fisher-Yates from the last position down.
void shuffle(std::vector<std::uint64_t>& list, rng::StreamRng& rng);

// Takes `remaining` members of `records` into `taken`, pass after pass to the
// directions with the least niche counts (raised as members are taken).
void niche(std::span<const Record> records, std::vector<std::uint64_t>& counts,
           std::size_t remaining, std::vector<std::size_t>& taken, rng::StreamRng& rng,
           Niching& work);

// ---- selection and mating, compiled once -----------------------------------------------------

// What a selection reads besides the scores, and the state it changes.
struct Selector {
    std::span<const Objective> senses;
    std::span<const double> directions;
    Normalisation& z;
    rng::StreamRng& rng;
    Niching& work;
};

// The survivors of merged parents and children: merged indices in the new
// population's order, and the positions of its first front when known.
struct Survivors {
    std::vector<std::size_t> chosen;
    std::optional<std::vector<std::size_t>> first_front;
};

// Feasible members first: more than n of them are cut by fronts and niching
// (select_feasible), otherwise the places left go to the least violations.
Survivors survive(std::span<const Scores> merged, std::size_t n, const Selector& s);

// n of the `feasible` members (merged indices, more than n) appended to
// `chosen`; the size of their first front is returned.
std::size_t select_feasible(std::span<const Scores> merged, std::span<const std::size_t> feasible,
                            std::size_t n, const Selector& s, std::vector<std::size_t>& chosen);

// The violation by which members are compared: +inf for a failed or
// unscored member.
double violation_key(const std::optional<Scores>& fitness);

// The parent chooser: two distinct members, the smaller key wins, else one
// 64-bit draw decides (top bit set: the second drawn). Needs 2 keys at least.
std::size_t violation_tournament(std::span<const double> keys, rng::StreamRng& rng);

// `count` parents by the same tournaments, their contestants taken in turn
// from shuffles of all members (as many as needed, each shuffle drawn when
// reached), so that each member enters one tournament per shuffle; ties are
// decided as there. Draws from `rng` only. Needs 2 keys at least.
void shuffled_tournaments(std::span<const double> keys, std::size_t count, rng::StreamRng& rng,
                          std::vector<std::size_t>& order, std::vector<std::size_t>& parents);

// ---- settings --------------------------------------------------------------------------------

// The builder's checks after the population size is settled: the directions
// (present, each valid), the population size (2 to 2^24), the number of
// directions (at most 2^24) and the rates.
Status check_settings(std::span<const double> directions, std::size_t m,
                      std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines);

// The rows of "reference_directions" as one list of m values per direction;
// a row of another length is refused, the first one found.
std::expected<std::vector<double>, std::string> direction_rows(
    const std::vector<std::vector<double>>& rows, std::size_t m);

// ---- the algorithm ----------------------------------------------------------------------------

// The own saved fields: the directions (one row of M values each) before the
// population size and rates, and after the discarded members `z`: `ideal`,
// `worst` and `extremes`. With `shuffled` the parents come from
// shuffled_tournaments, else each from violation_tournament.
struct Own : skeleton::Sized {
    std::vector<double> reference_directions;
    Normalisation z;
    bool shuffled = false;
};
Status check(const Own& own, std::size_t m, bool recombines);
BRENVALD_SKELETON_HOOKS(Own)

template <class R, class X, class Mu>
class Nsga3Builder;

template <class R, class X, class Mu>
class Nsga3 final
    : public skeleton::Skeleton<Nsga3<R, X, Mu>, Own, R, X, Mu, Nsga3Builder<R, X, Mu>> {
    BRENVALD_SKELETON_MEMBERS(Nsga3)
    const Niching& niching() const { return niching_; }

  private:
    void breed();
    void later(std::span<const Scores> scores);

    Niching niching_;
    // Work lists of ask, kept only for their storage.
    std::vector<double> keys_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> parents_;
};

template <class R, class X, class Mu>
class Nsga3Builder
    : public skeleton::Builder<Nsga3<R, X, Mu>, Own, R, X, Mu, Nsga3Builder<R, X, Mu>> {
    using Base = skeleton::Builder<Nsga3<R, X, Mu>, Own, R, X, Mu, Nsga3Builder>;

  public:
    // Rates 1.0 and 1.0, duplicates eliminated, no directions.
    Nsga3Builder(R representation, X crossover, Mu mutation,
                 std::span<const Objective> senses)
        : Base(std::move(representation), std::move(crossover), std::move(mutation), senses) {
        this->crossover_rate_ = 1.0;
    }

    // M values per direction, one direction after another.
    Nsga3Builder reference_directions(std::vector<double> flat) && {
        directions_ = std::move(flat);
        return std::move(*this);
    }

    // Tournaments whose contestants come in turn from shuffles of the population.
    Nsga3Builder shuffled_tournaments(bool on) && {
        shuffled_ = on;
        return std::move(*this);
    }

    // Checks in order: directions present, each direction, the population
    // size (the number of directions when unset), the number of directions,
    // the rates; then the skeleton's.
    Result<Own> settled() {
        const std::size_t m = this->senses_.size();
        expect(directions_.size() % m == 0, "reference directions of one value per objective");
        const std::uint64_t n =
            this->population_size_ ? *this->population_size_ : directions_.size() / m;
        Own own{skeleton::Sized{n, this->crossover_rate_, this->mutation_rate_},
                std::move(directions_), Normalisation::fresh(m), shuffled_};
        if (auto ok = check(own, m, this->crossover_.recombines()); !ok) {
            return fail(std::move(ok.error()));
        }
        return own;
    }

  private:
    std::vector<double> directions_;
    bool shuffled_ = false;
};

// The builder a run's "nsga3" settings describe: rows of the objective count
// (else the message of `direction_rows`), population size and seed where
// given, rates 1.0 and duplicates eliminated unless given.
BRENVALD_SKELETON_FROM_SETTINGS(Nsga3);

}  // namespace brenvald::multi::nsga3
