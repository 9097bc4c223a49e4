#pragma once
// The contracts every selection, crossover and mutation fulfils, and the
// small checks around them that every breeding algorithm makes.
//
// `operator` is a keyword, so the module is brenvald::op.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "doubles.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "rng.hpp"

namespace brenvald::op {

// A selection: count indices into the population (repetitions allowed; none
// for an empty population). Reads only the evaluations and, for the
// size-aware ones, the genome sizes; never changes the population or itself.
template <class S, class G>
concept Select = requires(const S& s, const std::vector<individual::Individual<G>>& population,
                          fitness::Objective direction, std::size_t count, rng::StreamRng& rng) {
    { s.select(population, direction, count, rng) } -> std::same_as<std::vector<std::size_t>>;
};

// A crossover for the representation R: a and b enter as copies of the two
// parents and leave as the two children (vectors keep their length; trees
// exchange subtrees and may grow or shrink).
// `recombines` is false only for the choices that leave both as they are.
template <class C, class R>
concept Crossover = requires(const C& c, const R& rep, typename R::Genome& a, typename R::Genome& b,
                             rng::StreamRng& rng) {
    c.crossover(rep, a, b, rng);
    { c.recombines() } -> std::same_as<bool>;
};

// A mutation for the representation R: changes one genome in place, every
// gene staying within its bounds.
template <class M, class R>
concept Mutate = requires(const M& m, const R& rep, typename R::Genome& g, rng::StreamRng& rng) {
    m.mutate(rep, g, rng);
};

// The crossover and mutation rates of breeding, unchanged, or the first
// failure: each must lie in [0, 1], and a mutation rate of 0 needs a
// crossover that recombines at a positive rate.
Result<std::pair<double, double>> check_rates(double crossover_rate, double mutation_rate,
                                              bool recombines);

// n unchanged when n <= 2^24, else InvalidSetting on `setting`.
Result<std::uint64_t> check_size(std::string_view setting, std::uint64_t n);

// Checks of operator settings shared by several operators; each refuses
// NaN. `setting` is a literal of the program. The predicates, the errors
// (InvalidSetting on `setting` with the reason quoted) and the checks; the
// predicates are doubles.hpp's.
// "must be positive and finite, got {}": x > 0 and finite (subnormals pass).
Error not_positive_finite(std::string_view setting, double x);
Status check_positive_finite(std::string_view setting, double x);
// "must be 0 or more and finite, got {}": x >= 0 (-0.0 counts as 0) and finite.
Error not_non_negative_finite(std::string_view setting, double x);
// "must be greater than 0 and at most 1, got {}": 0 < x <= 1.
inline bool unit_rate(double x) { return 0.0 < x && x <= 1.0; }
Error not_unit_rate(std::string_view setting, double x);
Status check_unit_rate(std::string_view setting, double x);
// "must be at least 1": n >= 1.
Error not_at_least_one(std::string_view setting);
Status check_at_least_one(std::string_view setting, std::uint64_t n);

// A rule on a setting's value: its test, and the reason a refusal gives
// ("{reason}, got {value}").
struct Rule {
    bool (*ok)(double);
    std::string_view reason;
};
inline constexpr Rule POSITIVE_FINITE{positive_finite, "must be positive and finite"};
inline constexpr Rule NON_NEGATIVE_FINITE{non_negative_finite, "must be 0 or more and finite"};
inline constexpr Rule UNIT_RATE{unit_rate, "must be greater than 0 and at most 1"};
// InvalidSetting on `setting`: "{reason}, got {x}".
Error refused(const Rule& rule, std::string_view setting, double x);
// Nothing, or that refusal.
Status check(const Rule& rule, std::string_view setting, double x);

// v, or the failure of the check it had to pass.
template <class T>
Result<T> checked(Status s, T v) {
    if (!s) return fail(std::move(s.error()));
    return v;
}

// How many times `neighbor` mutates before it gives up on finding a change.
inline constexpr int NEIGHBOR_TRIES = 100;

// A copy of `genome` that `mutation` has changed, mutated again on the same
// copy until it differs (by the genome's ==) or 100 calls have been made; after
// the 100th call the copy is returned even if it equals the given genome.
template <class M, class R>
requires Mutate<M, R>
typename R::Genome neighbor(const M& mutation, const R& rep, const typename R::Genome& genome,
                            rng::StreamRng& rng) {
    typename R::Genome copy = genome;
    for (int i = 0; i < NEIGHBOR_TRIES; ++i) {
        mutation.mutate(rep, copy, rng);
        if (!(copy == genome)) break;
    }
    return copy;
}

}  // namespace brenvald::op
