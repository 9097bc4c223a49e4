/*
 * Gives each algorithm a namespace of its own with the same two entry points, so that a test can
 * swap one algorithm for another by changing the namespace. `builder` returns a builder that still
 * takes settings, and `built` goes on from it with a seed, builds, and unwraps the result without
 * testing it, so its arguments must be ones the algorithm accepts. Four of the builders go through
 * `on_unit_box`; those of `moead` start from weight vectors, which also fix the number of
 * objectives. The default operators come from `multi_check`, so the subjects differ in the
 * algorithm and not in the variation.
 */
#pragma once
// The multi-objective algorithms over real vectors as their tests build them:
// each one's builder over the unit box (ZDT-sized: five genes, two minimised
// objectives by default) and a record built with a size and a seed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "genome/real.hpp"
#include "methods/moead/algorithm.hpp"
#include "methods/nsga2/algorithm.hpp"
#include "methods/nsga3/algorithm.hpp"
#include "methods/sms_emoa/algorithm.hpp"
#include "methods/spea2/algorithm.hpp"
#include "multi_check.hpp"
#include "operator/choice.hpp"

namespace multi_subjects {

using brenvald::fitness::Objective;
using brenvald::genome::real::Real;
using brenvald::op::RealCrossover;
using brenvald::op::RealMutation;
using multi_check::Min;
using multi_check::pm;
using multi_check::sbx;
using multi_check::unit;

// The simplex lattice of m objectives with h divisions, row after row.
inline std::vector<double> lattice(std::size_t m, std::size_t h) {
    // Rows are stored flat, m numbers each, and the counts of a row sum to h, so its values sum to
    // 1. For m = 2 and h = 5 the rows are (1, 0), (0.8, 0.2) and so on to (0, 1), six in all. Both
    // m and h must be at least 1.
    std::vector<double> out;
    std::vector<std::size_t> c(m, 0);
    // `go` places the `left` divisions still unspent over the objectives from k on. It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(std::size_t, std::size_t)> go = [&](std::size_t k, std::size_t left) {
        if (k + 1 == m) {
            // The last objective has no choice: it takes what is left, which keeps the sum at h.
            c[k] = left;
            for (std::size_t i = 0; i < m; ++i) out.push_back(double(c[i]) / double(h));
            return;
        }
        // Counts from `left` down to 0 inclusive. The test comes before the decrement because v is
        // unsigned, and a condition such as v >= 0 would never end the loop.
        for (std::size_t v = left + 1; v-- > 0;) {
            c[k] = v;
            go(k + 1, left - v);
        }
    };
    go(0, h);
    return out;
}

// A builder over `genes` genes in the unit box, mutating one gene in `genes`.
template <class B>
B on_unit_box(std::size_t genes, std::vector<Objective> senses, RealCrossover x) {
    // Five genes give a mutation rate of 0.2 per gene. `genes` must not be 0, which would make the
    // rate infinite.
    return B(unit(genes), std::move(x), pm(1.0 / double(genes)), std::move(senses));
}

namespace nsga2 {
using Algo = brenvald::multi::nsga2::Nsga2<Real, RealCrossover, RealMutation>;
using Builder = brenvald::multi::nsga2::Nsga2Builder<Real, RealCrossover, RealMutation>;
inline Builder builder(std::size_t genes = 5, std::vector<Objective> senses = {Min, Min},
                       RealCrossover x = sbx()) {
    return on_unit_box<Builder>(genes, std::move(senses), std::move(x));
}
inline Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
                  std::vector<Objective> senses = {Min, Min}) {
    return *builder(genes, std::move(senses)).population_size(n).seed(seed).build();
}
}  // namespace nsga2

namespace spea2 {
using Algo = brenvald::multi::spea2::Spea2<Real, RealCrossover, RealMutation>;
using Builder = brenvald::multi::spea2::Spea2Builder<Real, RealCrossover, RealMutation>;
inline Builder builder(std::size_t genes = 5, std::vector<Objective> senses = {Min, Min},
                       RealCrossover x = sbx()) {
    return on_unit_box<Builder>(genes, std::move(senses), std::move(x));
}
inline Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
                  std::vector<Objective> senses = {Min, Min}) {
    return *builder(genes, std::move(senses)).population_size(n).seed(seed).build();
}
}  // namespace spea2

// SMS-EMOA, with the children of a generation when given.
namespace sms_emoa {
using Algo = brenvald::multi::sms_emoa::SmsEmoa<Real, RealCrossover, RealMutation>;
using Builder = brenvald::multi::sms_emoa::SmsEmoaBuilder<Real, RealCrossover, RealMutation>;
inline Builder builder(std::size_t genes = 5, std::vector<Objective> senses = {Min, Min},
                       RealCrossover x = sbx()) {
    return on_unit_box<Builder>(genes, std::move(senses), std::move(x));
}
inline Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
                  std::vector<Objective> senses = {Min, Min},
                  std::optional<std::size_t> offspring = {}) {
    // The builder has a name here because `offspring` is set only on request; it is then moved
    // through the setter and into `build`. Without a count the builder keeps its own default.
    auto b = builder(genes, std::move(senses)).population_size(n).seed(seed);
    if (offspring) b = std::move(b).offspring(*offspring);
    return *std::move(b).build();
}
}  // namespace sms_emoa

// NSGA-III, with the lattice of 5 divisions in two objectives, of 4 in more.
namespace nsga3 {
using Algo = brenvald::multi::nsga3::Nsga3<Real, RealCrossover, RealMutation>;
using Builder = brenvald::multi::nsga3::Nsga3Builder<Real, RealCrossover, RealMutation>;
inline Builder builder(std::size_t genes = 5, std::vector<Objective> senses = {Min, Min},
                       RealCrossover x = sbx()) {
    // The count is taken before `senses` is moved away, since a moved-from vector no longer has a
    // dependable size.
    const std::size_t m = senses.size();
    // Two objectives give 6 directions, three give 15.
    return on_unit_box<Builder>(genes, std::move(senses), std::move(x))
        .reference_directions(lattice(m, m == 2 ? 5 : 4));
}
inline Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
                  std::vector<Objective> senses = {Min, Min}) {
    return *builder(genes, std::move(senses)).population_size(n).seed(seed).build();
}
}  // namespace nsga3

// MOEA/D over weight vectors, with the usual crossover or its DE child.
namespace moead {
using brenvald::multi::moead::DifferentialEvolutionCrossover;
using brenvald::multi::moead::Weights;
using Algo = brenvald::multi::moead::Moead<Real, RealCrossover, RealMutation>;
using Builder = brenvald::multi::moead::MoeadBuilder<Real, RealCrossover, RealMutation>;
using DeAlgo = brenvald::multi::moead::Moead<Real, DifferentialEvolutionCrossover, RealMutation>;
using DeBuilder =
    brenvald::multi::moead::MoeadBuilder<Real, DifferentialEvolutionCrossover, RealMutation>;

inline Weights rows(std::vector<std::vector<double>> r) {
    // The first row sets the number of objectives; an empty list counts as 2, so that r[0] is not
    // read.
    return brenvald::multi::moead::weights_of(r, r.empty() ? 2 : r[0].size());
}

// n evenly spread weight vectors of 2 objectives, or a simplex lattice of 3.
inline Weights spread(std::size_t n, std::size_t m = 2) {
    // The meaning of n depends on m: for m = 2 it is the number of vectors, otherwise the number
    // of divisions of a lattice that has 3 objectives whatever m says.
    std::vector<std::vector<double>> r;
    if (m == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            // n = 5 gives a = 0, 0.25, 0.5, 0.75, 1. n must be at least 2, as n = 1 would divide 0
            // by 0.
            const double a = double(i) / double(n - 1);
            r.push_back({a, 1 - a});
        }
        return rows(r);
    }
    // Gives (n + 1)(n + 2) / 2 rows, so 15 for n = 4. The inner bound i + j <= n also keeps the
    // unsigned n - i - j from wrapping.
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; i + j <= n; ++j) {
            r.push_back({double(i) / double(n), double(j) / double(n),
                         double(n - i - j) / double(n)});
        }
    }
    return rows(r);
}

inline Builder builder(Weights w, std::size_t genes = 5, RealCrossover x = sbx(20)) {
    // One minimised objective for each column of the weights, read before `w` is moved into the
    // builder.
    std::vector<Objective> senses(w.m, Min);
    return Builder(std::move(w), unit(genes), std::move(x), pm(1.0 / double(genes)), senses);
}

inline DeBuilder de_builder(Weights w, double f = 0.5, double cr = 1.0, std::size_t genes = 5) {
    std::vector<Objective> senses(w.m, Min);
    return DeBuilder(std::move(w), unit(genes), *DifferentialEvolutionCrossover::make(f, cr),
                     pm(1.0 / double(genes)), senses);
}

inline Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5) {
    // No population size is set: n goes in as the number of weight vectors, and must be at least 2
    // for `spread`.
    return *builder(spread(n), genes).seed(seed).build();
}
}  // namespace moead

}  // namespace multi_subjects
