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
    // The k smallest keys of a row, ascending: a key not below the k-th so
    // far is passed over, which with k near sqrt(n) is most of them.
    s.row.resize(n > 0 ? k : 0);
    for (std::size_t i = 0; i < n; ++i) {
        const double* d = s.distances.data() + i * n;
        std::size_t held = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t key = total_key(d[j]);
            if (held == k && !(key < s.row[k - 1])) continue;
            std::size_t at = held < k ? held++ : k - 1;
            for (; at > 0 && key < s.row[at - 1]; --at) s.row[at] = s.row[at - 1];
            s.row[at] = key;
        }
        const double sigma = from_total_key(s.row[k - 1]);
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
    // Per member (by its first position in `chosen`) the distances to the
    // others as total-order keys (integer comparisons; equal keys are equal
    // bits, so the order is that of the distances) with the other's position.
    // A list is sorted only as far as comparisons have read it: its front
    // part is sorted and nothing behind it is smaller. A removed member's
    // entries stay where they are and are skipped.
    lists.resize(m * width);
    std::vector<std::uint32_t> other(m * width);
    for (std::size_t e = 0; e < m; ++e) {
        std::size_t at = e * width;
        for (std::size_t t = 0; t < m; ++t) {
            if (t == e) continue;
            lists[at] = total_key(distances[chosen[e] * n + chosen[t]]);
            other[at] = static_cast<std::uint32_t>(t);
            ++at;
        }
    }
    std::vector<std::size_t> head(m, 0), sorted(m, 0);
    std::vector<std::uint8_t> alive(m, 1);
    // Sorts the next part of list e; false when all of it is sorted.
    auto extend = [&](std::size_t e) {
        const std::size_t begin = e * width + sorted[e], end = (e + 1) * width;
        if (begin == end) return false;
        const std::size_t take = std::min(end - begin, std::max<std::size_t>(8, (end - begin) / 8));
        std::vector<std::size_t> order(end - begin);
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = begin + j;
        auto by_key = [&](std::size_t x, std::size_t y) { return lists[x] < lists[y]; };
        if (take < order.size()) {
            std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take - 1),
                             order.end(), by_key);
        }
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), by_key);
        std::vector<std::uint64_t> keys(order.size());
        std::vector<std::uint32_t> others(order.size());
        for (std::size_t j = 0; j < order.size(); ++j) {
            keys[j] = lists[order[j]];
            others[j] = other[order[j]];
        }
        std::copy(keys.begin(), keys.end(), lists.begin() + static_cast<std::ptrdiff_t>(begin));
        std::copy(others.begin(), others.end(), other.begin() + static_cast<std::ptrdiff_t>(begin));
        sorted[e] += take;
        return true;
    };
    // The place of the live entry of list e at or after `at` (a place within
    // the list); width when none is left.
    auto live_from = [&](std::size_t e, std::size_t at) {
        for (;;) {
            if (at == sorted[e] && !extend(e)) return width;
            if (at == width) return width;
            if (alive[other[e * width + at]]) return at;
            ++at;
        }
    };
    // Whether list x is smaller than list y over their `live` entries.
    auto smaller = [&](std::size_t x, std::size_t y, std::size_t live) {
        head[x] = live_from(x, head[x]);
        head[y] = live_from(y, head[y]);
        std::size_t ax = head[x], ay = head[y];
        for (std::size_t c = 0; c < live; ++c) {
            const std::uint64_t kx = lists[x * width + ax], ky = lists[y * width + ay];
            if (kx != ky) return kx < ky;
            ax = live_from(x, ax + 1);
            ay = live_from(y, ay + 1);
        }
        return false;
    };
    slots.resize(m);
    for (std::size_t i = 0; i < m; ++i) slots[i] = i;
    std::size_t c = m;
    while (c > target) {
        const std::size_t live = c - 1;
        std::size_t p = 0;
        for (std::size_t i = 1; i < c; ++i) {
            if (smaller(slots[i], slots[p], live)) p = i;
        }
        alive[slots[p]] = 0;
        chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(p));
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(p));
        --c;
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
