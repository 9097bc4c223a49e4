#include "multi/pareto.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "multi/dispatch.hpp"
#include "multi/key_sort.hpp"
#include "total_order.hpp"

namespace brenvald::multi::pareto {

namespace {

std::size_t point_count(std::span<const double> points, std::size_t m) {
    expect(m >= 2 && m <= 6, "points have 2 to 6 coordinates");
    expect(points.size() % m == 0, "a point list holds whole points");
    return points.size() / m;
}

struct Keyed {
    std::uint64_t key;
    std::size_t at;
};

// +0.0 folds -0.0 into +0.0: the order is the ordinary one, not the total one.
std::uint64_t ordinary_key(double x) { return total_key(x + 0.0); }

// Working lists kept between calls on a thread, so that ranking large
// populations generation after generation does not fault in fresh pages.
struct Workspace {
    std::vector<Keyed> keyed, scratch;
    std::vector<double> points;
};

Workspace& workspace() {
    thread_local Workspace w;
    return w;
}

// Keeps at most a few dozen MiB between calls.
template <class T>
void trim(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > (std::size_t{64} << 20)) {
        v.clear();
        v.shrink_to_fit();
    }
}

// Fills `keyed` with the positions in lexicographic order.
template <std::size_t M>
void lexicographic(std::span<const double> points, std::size_t n, std::vector<Keyed>& keyed,
                   std::vector<Keyed>& scratch) {
    keyed.resize(n);
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {ordinary_key(points[i * M]), i};
    // By objective 0 (in any order among equals)...
    if (n < 2048) {
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    } else {
        stable_key_sort<Keyed>(keyed, scratch, [](const Keyed& k) { return k.key; });
    }
    // ...then runs of equal values by the other objectives and the position.
    sort_ties<Keyed>(
        keyed, [](const Keyed& k) { return k.key; },
        [&](const Keyed& x, const Keyed& y) {
            for (std::size_t j = 1; j < M; ++j) {
                const auto kx = ordinary_key(points[x.at * M + j]);
                const auto ky = ordinary_key(points[y.at * M + j]);
                if (kx != ky) return kx < ky;
            }
            return x.at < y.at;
        });
}

template <std::size_t M>
bool equal_points(const double* a, const double* b) {
    for (std::size_t j = 0; j < M; ++j) {
        if (a[j] != b[j]) return false;
    }
    return true;
}

// The number of values not greater than x in a non-decreasing list: halving
// steps that depend only on the length (no mispredicted branches), then a
// count over the last few values, which needs no chain of loads.
std::size_t count_not_greater(const std::vector<double>& values, double x) {
    const double* base = values.data();
    std::size_t len = values.size();
    while (len > 16) {
        const std::size_t half = len / 2;
        base = base[half] <= x ? base + half : base;
        len -= half;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < len; ++i) count += base[i] <= x ? 1 : 0;
    return static_cast<std::size_t>(base - values.data()) + count;
}

// Walks the points in lexicographic order and ranks each: a point equal to
// the one before it shares its front, and `again(point, rank)` is told;
// another gets the rank `place(point)` gives.
template <std::size_t M, class Place, class Again>
std::vector<std::size_t> sweep(std::span<const double> points, std::size_t n, Place place,
                               Again again) {
    Workspace& w = workspace();
    lexicographic<M>(points, n, w.keyed, w.scratch);
    std::vector<std::size_t> ranks(n);
    const double* prev = nullptr;
    std::size_t prev_rank = 0;
    for (const Keyed& entry : w.keyed) {
        const std::size_t p = entry.at;
        const double* pt = &points[M * p];
        std::size_t k;
        if (prev && equal_points<M>(pt, prev)) {
            k = prev_rank;
            again(pt, k);
        } else {
            k = place(pt);
        }
        ranks[p] = k;
        prev = pt;
        prev_rank = k;
    }
    return ranks;
}

// Two objectives: one tail (last objective-1 value placed) per front.
std::vector<std::size_t> ranks_2(std::span<const double> points, std::size_t n) {
    std::vector<double> tails;
    return sweep<2>(
        points, n,
        [&](const double* pt) {
            // Tails never decrease; a tail equal to p's value dominates p.
            const std::size_t k = count_not_greater(tails, pt[1]);
            if (k == tails.size()) {
                tails.push_back(pt[1]);
            } else {
                tails[k] = pt[1];
            }
            return k;
        },
        [&](const double* pt, std::size_t k) { tails[k] = pt[1]; });
}

// Equal points are adjacent in lexicographic order and share a front, so a
// point that differs from the one before it equals no earlier point. Every
// earlier point is nowhere greater in objective 0, so it dominates p exactly
// when it is nowhere greater in the other objectives.

// Three objectives: whether a front dominates p is whether the minimal
// (objective 1, objective 2) pairs of its members reach below p: a staircase
// per front, searched in logarithmic time.
struct Stairs {
    std::vector<double> first;   // ascending
    std::vector<double> second;  // strictly descending

    bool reaches(const double* p) const {
        const std::size_t k = count_not_greater(first, p[1]);
        return k > 0 && second[k - 1] <= p[2];
    }

    // p is below the staircase.
    void add(const double* p) {
        const std::size_t at = count_not_greater(first, p[1]);
        std::size_t end = at;
        while (end < first.size() && second[end] >= p[2]) ++end;
        const auto a = static_cast<std::ptrdiff_t>(at), e = static_cast<std::ptrdiff_t>(end);
        if (end == at) {
            first.insert(first.begin() + a, p[1]);
            second.insert(second.begin() + a, p[2]);
        } else {
            first[at] = p[1];
            second[at] = p[2];
            first.erase(first.begin() + a + 1, first.begin() + e);
            second.erase(second.begin() + a + 1, second.begin() + e);
        }
    }
};

// Two doubles, and the comparison masks of two doubles.
using Pairs = double __attribute__((vector_size(16)));
using Lanes = long long __attribute__((vector_size(16)));

Pairs load(const double* at) {
    Pairs v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Four or more objectives: the members of a front, objective by objective,
// scanned newest first in blocks of four.
template <std::size_t M>
struct Members {
    std::array<std::vector<double>, M - 1> columns;  // objectives 1 to M - 1
    std::size_t last = 0;                            // the member that dominated last

    std::size_t size() const { return columns[0].size(); }

    bool member_reaches(std::size_t i, const double* p) const {
        for (std::size_t j = 1; j < M; ++j) {
            if (columns[j - 1][i] > p[j]) return false;
        }
        return true;
    }

    bool reaches(const double* p) {
        std::size_t i = size();
        if (i == 0) return false;
        // Consecutive points are often dominated by the same member.
        if (last < i && member_reaches(last, p)) return true;
        while (i % 4 != 0) {
            --i;
            if (member_reaches(i, p)) return found(i);
        }
        while (i > 0) {
            i -= 4;
            // Two lanes per vector, four members per block; no branch inside.
            Lanes low = ~Lanes{}, high = ~Lanes{};
            for (std::size_t j = 1; j < M; ++j) {
                const double* col = columns[j - 1].data() + i;
                const Pairs v = {p[j], p[j]};
                low &= load(col) <= v;
                high &= load(col + 2) <= v;
            }
            const Lanes any = low | high;
            if (any[0] | any[1]) {
                return found(high[1] ? i + 3 : high[0] ? i + 2 : low[1] ? i + 1 : i);
            }
        }
        return false;
    }

    bool found(std::size_t i) {
        last = i;
        return true;
    }

    void add(const double* p) {
        for (std::size_t j = 1; j < M; ++j) columns[j - 1].push_back(p[j]);
    }
};

// The efficient non-dominated sort: points in lexicographic order, each
// placed in the first front that does not dominate it, found by binary
// search since the fronts that dominate a point form a prefix.
template <std::size_t M, class Front>
std::vector<std::size_t> ranks_n(std::span<const double> points, std::size_t n) {
    std::vector<Front> fronts;
    return sweep<M>(
        points, n,
        [&](const double* pt) {
            std::size_t lo = 0, hi = fronts.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (fronts[mid].reaches(pt)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            if (lo == fronts.size()) fronts.emplace_back();
            fronts[lo].add(pt);
            return lo;
        },
        [](const double*, std::size_t) {});
}

}  // namespace

std::vector<std::size_t> lexicographic_order(std::span<const double> points, std::size_t m) {
    std::size_t n = point_count(points, m);
    Workspace& w = workspace();
    with_count(m,
               [&](auto c) { lexicographic<decltype(c)::value>(points, n, w.keyed, w.scratch); });
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = w.keyed[i].at;
    trim(w.keyed);
    trim(w.scratch);
    return order;
}

std::vector<std::size_t> ens_ranks(std::span<const double> points, std::size_t m) {
    std::size_t n = point_count(points, m);
    auto ranks = with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        if constexpr (M == 2) {
            return ranks_2(points, n);
        } else if constexpr (M == 3) {
            return ranks_n<3, Stairs>(points, n);
        } else {
            return ranks_n<M, Members<M>>(points, n);
        }
    });
    Workspace& w = workspace();
    trim(w.keyed);
    trim(w.scratch);
    return ranks;
}

Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    expect(m >= 2 && m <= 6, "scores have 2 to 6 objectives");
    std::vector<std::size_t> feasible, infeasible, failed;
    feasible.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const Scores& s = scores[i];
        expect(s.size() == m, "every score has one value per sense");
        if (s.is_failed()) {
            failed.push_back(i);
        } else if (s.violation() > 0.0) {
            infeasible.push_back(i);
        } else {
            feasible.push_back(i);
        }
    }
    Fronts fronts;
    if (!feasible.empty()) {
        std::vector<double>& points = workspace().points;
        points.resize(feasible.size() * m);
        // The sign bit to flip per objective.
        std::array<std::uint64_t, scores::max_objectives> flip{};
        for (std::size_t j = 0; j < m; ++j) {
            flip[j] = senses[j] == Objective::Maximize ? std::uint64_t{1} << 63 : 0;
        }
        for (std::size_t f = 0; f < feasible.size(); ++f) {
            const Scores& s = scores[feasible[f]];
            for (std::size_t j = 0; j < m; ++j) {
                points[f * m + j] =
                    std::bit_cast<double>(std::bit_cast<std::uint64_t>(s[j]) ^ flip[j]);
            }
        }
        auto ranks = ens_ranks(points, m);
        std::size_t count = *std::max_element(ranks.begin(), ranks.end()) + 1;
        std::vector<std::size_t> filled(count, 0);
        for (std::size_t r : ranks) ++filled[r];
        fronts.resize(count);
        for (std::size_t r = 0; r < count; ++r) {
            fronts[r].resize(filled[r]);
            filled[r] = 0;
        }
        for (std::size_t f = 0; f < feasible.size(); ++f) {
            const std::size_t r = ranks[f];
            fronts[r][filled[r]++] = feasible[f];
        }
        trim(points);
    }
    if (!infeasible.empty()) {
        std::stable_sort(infeasible.begin(), infeasible.end(), [&](std::size_t a, std::size_t b) {
            return scores[a].violation() < scores[b].violation();
        });
        std::size_t start = 0;
        for (std::size_t i = 1; i <= infeasible.size(); ++i) {
            if (i == infeasible.size() ||
                scores[infeasible[i]].violation() != scores[infeasible[start]].violation()) {
                fronts.emplace_back(infeasible.begin() + static_cast<std::ptrdiff_t>(start),
                                    infeasible.begin() + static_cast<std::ptrdiff_t>(i));
                start = i;
            }
        }
    }
    if (!failed.empty()) fronts.push_back(std::move(failed));
    return fronts;
}

std::vector<double> crowding_distance(std::span<const Scores> scores,
                                      std::span<const std::size_t> members) {
    const std::size_t k = members.size();
    std::vector<double> distances(k, 0.0);
    for (std::size_t i : members) {
        expect(i < scores.size(), "a member indexes the scores");
        if (scores[i].is_failed()) return distances;
    }
    const double inf = std::numeric_limits<double>::infinity();
    if (k <= 2) {
        std::fill(distances.begin(), distances.end(), inf);
        return distances;
    }
    const std::size_t m = scores[members[0]].size();
    std::vector<std::size_t> order(k);
    std::vector<double> values(k);
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t i = 0; i < k; ++i) {
            expect(scores[members[i]].size() == m, "every member has the same objective count");
            values[i] = scores[members[i]][j];
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (values[a] < values[b]) return true;
            if (values[b] < values[a]) return false;
            return a < b;
        });
        const std::size_t first = order.front(), last = order.back();
        const double range = values[last] - values[first];
        // Zero, infinite and NaN ranges say nothing about spacing.
        if (!(range > 0.0 && range < inf)) continue;
        distances[first] = inf;
        distances[last] = inf;
        for (std::size_t i = 1; i + 1 < k; ++i) {
            distances[order[i]] += (values[order[i + 1]] - values[order[i - 1]]) / range;
        }
    }
    return distances;
}

bool dominates(const Scores& a, const Scores& b, std::span<const Objective> senses) {
    if (a.is_failed()) return false;
    if (b.is_failed()) return true;
    if (a.violation() != b.violation()) return a.violation() < b.violation();
    if (a.violation() > 0.0) return false;
    expect(a.size() == senses.size() && b.size() == senses.size(),
           "scores have one value per sense");
    bool better = false;
    for (std::size_t j = 0; j < senses.size(); ++j) {
        const double x = a[j], y = b[j];
        if (senses[j] == Objective::Minimize) {
            if (x > y) return false;
            better = better || x < y;
        } else {
            if (x < y) return false;
            better = better || x > y;
        }
    }
    return better;
}

bool gains(std::span<const Scores> new_front, std::span<const Scores> old_front,
           std::span<const Objective> senses) {
    const std::size_t n = old_front.size();
    std::size_t cursor = 0;
    for (const Scores& q : new_front) {
        // Fronts change little between generations and keep their order: the
        // search starts at the member in step and wraps around, so the members
        // kept cost a step each rather than a scan from the start.
        bool covered = false;
        for (std::size_t t = 0; t < n && !covered; ++t) {
            std::size_t i = cursor + t;
            if (i >= n) i -= n;
            if (old_front[i] == q) {
                cursor = i + 1;
                covered = true;
            } else {
                covered = dominates(old_front[i], q, senses);
            }
        }
        if (!covered) return true;
    }
    return false;
}

}  // namespace brenvald::multi::pareto
