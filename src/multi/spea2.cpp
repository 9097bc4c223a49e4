// The parts of SPEA2 that do not depend on the genome kind.
#include "multi/spea2.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "genome/genome.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"
#include "total_order.hpp"

namespace brenvald::multi::spea2 {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// How an objective's differences are scaled before they are squared.
struct Scale {
    double divisor = 1.0;
    // The range overflows: differences and divisor are taken in halves.
    bool halves = false;
};

Scale scale_of(std::span<const Scores> scores, std::size_t j) {
    double lo = inf, hi = -inf;
    for (const Scores& s : scores) {
        if (s.is_failed()) continue;
        const double v = s[j];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(lo < hi)) return {};
    const double range = hi - lo;
    if (std::isfinite(range)) return {range, false};
    return {hi * 0.5 - lo * 0.5, true};
}

double distance(const Scores& a, const Scores& b, std::span<const Scale> scales) {
    double sum = 0.0;
    for (std::size_t j = 0; j < scales.size(); ++j) {
        const double x = a[j], y = b[j];
        if (x == y) continue;
        const double q = scales[j].halves ? (x * 0.5 - y * 0.5) / scales[j].divisor
                                          : (x - y) / scales[j].divisor;
        sum += q * q;
    }
    return std::sqrt(sum);
}

// pareto::dominates both ways in one pass: 1 when a dominates b, -1 when b
// dominates a, else 0.
int relation(const Scores& a, const Scores& b, std::span<const Objective> senses) {
    const bool fa = a.is_failed(), fb = b.is_failed();
    if (fa || fb) return fa == fb ? 0 : (fa ? -1 : 1);
    const double va = a.violation(), vb = b.violation();
    if (va != vb) return va < vb ? 1 : (vb < va ? -1 : 0);
    if (va > 0.0) return 0;
    expect(a.size() == senses.size() && b.size() == senses.size(),
           "scores have one value per sense");
    bool less = false, greater = false;
    for (std::size_t j = 0; j < senses.size(); ++j) {
        const double x = a[j], y = b[j];
        const bool lt = senses[j] == Objective::Minimize ? x < y : x > y;
        const bool gt = senses[j] == Objective::Minimize ? x > y : x < y;
        less = less || lt;
        greater = greater || gt;
        if (less && greater) return 0;
    }
    return less && !greater ? 1 : (greater && !less ? -1 : 0);
}

// Entries of a row of the dominance bits.
std::size_t bit_row(std::size_t n) { return (n + 63) / 64; }

}  // namespace

std::size_t neighbour_rank(std::size_t n) {
    auto k = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    k = std::max<std::size_t>(k, 1);
    return std::min<std::size_t>(k, std::max<std::size_t>(n > 0 ? n - 1 : 0, 1));
}

void strength_fitness(std::span<const Scores> scores, std::span<const Objective> senses,
                      Scratch& s) {
    const std::size_t n = scores.size();
    const std::size_t words = bit_row(n);
    s.strength.assign(n, 0);
    s.dominations.assign(n * words, 0);
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t i = b + 1; i < n; ++i) {
            const int r = relation(scores[b], scores[i], senses);
            if (r > 0) {
                ++s.strength[b];
                s.dominations[b * words + i / 64] |= std::uint64_t{1} << (i % 64);
            } else if (r < 0) {
                ++s.strength[i];
                s.dominations[i * words + b / 64] |= std::uint64_t{1} << (b % 64);
            }
        }
    }
    // Integer sums: the order of the additions does not matter.
    s.raw.assign(n, 0);
    for (std::size_t d = 0; d < n; ++d) {
        if (s.strength[d] == 0) continue;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t bits = s.dominations[d * words + w];
            while (bits != 0) {
                const auto e = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                s.raw[e] += s.strength[d];
                bits &= bits - 1;
            }
        }
    }

    const std::size_t m = senses.size();
    std::vector<Scale> scales(m);
    for (std::size_t j = 0; j < m; ++j) scales[j] = scale_of(scores, j);
    s.distances.assign(n * n, inf);
    for (std::size_t a = 0; a < n; ++a) {
        if (scores[a].is_failed()) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
            if (scores[b].is_failed()) continue;
            const double d = distance(scores[a], scores[b], scales);
            s.distances[a * n + b] = d;
            s.distances[b * n + a] = d;
        }
    }

    const std::size_t k = neighbour_rank(n);
    s.fitness.clear();
    // Keys of the total order: equal keys are equal bits, so the k-th key
    // gives the k-th distance exactly.
    s.row.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* d = s.distances.data() + i * n;
        for (std::size_t j = 0; j < n; ++j) s.row[j] = total_key(d[j]);
        const auto kth = s.row.begin() + static_cast<std::ptrdiff_t>(k - 1);
        std::nth_element(s.row.begin(), kth, s.row.end());
        const double sigma = from_total_key(*kth);
        const double density = std::isnan(sigma) ? 0.0 : 1.0 / (sigma + 2.0);
        s.fitness.push_back(static_cast<double>(s.raw[i]) + density);
    }
}

std::vector<std::size_t> non_dominated(std::size_t begin, std::size_t end,
                                       std::span<const double> fitness) {
    std::vector<std::size_t> out;
    for (std::size_t i = begin; i < end; ++i) {
        if (fitness[i] < 1.0) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> dominated(std::size_t begin, std::size_t end,
                                   std::span<const double> fitness) {
    std::vector<std::size_t> out;
    for (std::size_t i = begin; i < end; ++i) {
        if (fitness[i] >= 1.0) out.push_back(i);
    }
    return out;
}

void truncate(std::vector<std::size_t>& chosen, std::span<const double> distances, std::size_t n,
              std::size_t target, std::vector<std::uint64_t>& lists,
              std::vector<std::size_t>& slots) {
    const std::size_t m = chosen.size();
    if (m <= target) return;
    const std::size_t width = m - 1;
    // Lists of total-order keys: integer comparisons, and equal keys are
    // equal bits, so the order is that of the distances.
    lists.clear();
    for (std::size_t e : chosen) {
        const std::size_t start = lists.size();
        for (std::size_t t : chosen) {
            if (t != e) lists.push_back(total_key(distances[e * n + t]));
        }
        std::sort(lists.begin() + static_cast<std::ptrdiff_t>(start), lists.end());
    }
    slots.resize(m);
    for (std::size_t i = 0; i < m; ++i) slots[i] = i;
    // Where each list's live entries start: a removal shifts the shorter side
    // of its list, so an entry near the front moves the front up instead.
    std::vector<std::size_t> first(m, 0);
    auto list_at = [&](std::size_t slot) { return lists.data() + slot * width + first[slot]; };

    std::size_t c = m;
    while (c > target) {
        const std::size_t live = c - 1;
        std::size_t p = 0;
        const std::uint64_t* lp = list_at(slots[0]);
        for (std::size_t i = 1; i < c; ++i) {
            const std::uint64_t* li = list_at(slots[i]);
            // Most lists part at their first entry.
            if (li[0] != lp[0]) {
                if (li[0] < lp[0]) {
                    p = i;
                    lp = li;
                }
                continue;
            }
            const auto [a, b] = std::mismatch(li + 1, li + live, lp + 1);
            if (a != li + live && *a < *b) {
                p = i;
                lp = li;
            }
        }
        const std::size_t removed = chosen[p];
        chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(p));
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(p));
        --c;
        for (std::size_t j = 0; j < c; ++j) {
            std::uint64_t* list = list_at(slots[j]);
            const std::uint64_t d = total_key(distances[chosen[j] * n + removed]);
            std::uint64_t* at = std::lower_bound(list, list + live, d);
            if (static_cast<std::size_t>(at - list) < live / 2) {
                std::copy_backward(list, at, at + 1);
                ++first[slots[j]];
            } else {
                std::copy(at + 1, list + live, at);
            }
        }
    }
}

std::size_t tournament(std::span<const double> violations, std::span<const double> fitness,
                       rng::StreamRng& rng) {
    const std::size_t n = violations.size();
    if (n < 2 || fitness.size() < n) {
        throw Bug(text::fill("the SPEA2 tournament needs at least 2 violations and as many "
                             "fitness values, got {} and {}",
                             n, fitness.size()));
    }
    const std::size_t first = rng.below(n);
    std::size_t second = rng.below(n - 1);
    if (second >= first) ++second;
    double k1 = violations[first], k2 = violations[second];
    if (!(k1 > 0.0) && !(k2 > 0.0)) {
        k1 = fitness[first];
        k2 = fitness[second];
    }
    if (k1 < k2) return first;
    if (k2 < k1) return second;
    return rng.coin() ? second : first;
}

namespace {

// Bytes a later tell keeps for N parents and N children: the distance
// matrix, the truncation lists and the dominance bits.
std::uint64_t working_bytes(std::uint64_t population_size) {
    const std::uint64_t n = 2 * population_size;
    return 8 * n * n + 8 * n * (n - 1) + 8 * n * bit_row(n);
}

constexpr std::uint64_t memory_bound = std::uint64_t{1} << 31;

}  // namespace

std::uint64_t max_population() {
    static const std::uint64_t largest = [] {
        std::uint64_t lo = 1, hi = std::uint64_t{1} << 24;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo + 1) / 2;
            if (working_bytes(mid) <= memory_bound) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }();
    return largest;
}

Status check_settings(std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines) {
    if (population_size < 2) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("SPEA2 needs at least 2 individuals, got {}", population_size)));
    }
    if (auto ok = check_size("population_size", population_size); !ok) return ok;
    if (population_size > max_population()) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("SPEA2 keeps the distances between all parents and children within 2 "
                       "GiB: at most {}, got {}",
                       max_population(), population_size)));
    }
    if (auto rates = op::check_rates(crossover_rate, mutation_rate, recombines); !rates) {
        return fail(std::move(rates.error()));
    }
    return {};
}

bool sound(const Shape& s) {
    if (!check_settings(s.population_size, s.crossover_rate, s.mutation_rate, s.recombines)) {
        return false;
    }
    const std::size_t n = s.population_size;
    if (s.initialized) {
        if (s.fitness.size() != n || !s.scored) return false;
    } else if (!s.fitness.empty()) {
        return false;
    }
    // Fitness is a count plus a density in [0, 0.5]: never negative, NaN or infinite.
    for (double f : s.fitness) {
        if (!(f >= 0.0) || !std::isfinite(f)) return false;
    }
    return record::cycle_sound({n, s.population, n, s.children, s.pending, n, s.initialized,
                                s.asked, s.generation, s.last_improvement});
}

}  // namespace brenvald::multi::spea2
