#include "multi/pareto.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "multi/dispatch.hpp"
#include "multi/total_order.hpp"

namespace brenvald::multi::pareto {

namespace {

std::size_t point_count(std::span<const double> points, std::size_t m) {
    expect(m >= 2 && m <= 6, "points have 2 to 6 coordinates");
    expect(points.size() % m == 0, "a point list holds whole points");
    return points.size() / m;
}

template <std::size_t M>
struct Keyed {
    std::array<std::uint64_t, M> key;
    std::size_t at;

    friend bool operator<(const Keyed& a, const Keyed& b) {
        for (std::size_t j = 0; j < M; ++j) {
            if (a.key[j] != b.key[j]) return a.key[j] < b.key[j];
        }
        return a.at < b.at;
    }
};

template <std::size_t M>
std::vector<std::size_t> lexicographic(std::span<const double> points, std::size_t n) {
    std::vector<Keyed<M>> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        // +0.0 folds -0.0 into +0.0: the order is the ordinary one, not the total one.
        for (std::size_t j = 0; j < M; ++j) keyed[i].key[j] = total_key(points[i * M + j] + 0.0);
        keyed[i].at = i;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].at;
    return order;
}

// Two objectives: one tail (last objective-1 value placed) per front.
std::vector<std::size_t> ranks_2(std::span<const double> points, std::size_t n) {
    auto order = lexicographic<2>(points, n);
    std::vector<std::size_t> ranks(n);
    std::vector<double> tails;
    const double* prev = nullptr;
    std::size_t prev_rank = 0;
    for (std::size_t p : order) {
        const double* pt = &points[2 * p];
        std::size_t k;
        if (prev && pt[0] == prev[0] && pt[1] == prev[1]) {
            k = prev_rank;
            tails[k] = pt[1];
        } else {
            // Tails never decrease; a tail equal to p's value dominates p.
            k = static_cast<std::size_t>(std::upper_bound(tails.begin(), tails.end(), pt[1]) -
                                         tails.begin());
            if (k == tails.size()) {
                tails.push_back(pt[1]);
            } else {
                tails[k] = pt[1];
            }
        }
        ranks[p] = k;
        prev = pt;
        prev_rank = k;
    }
    return ranks;
}

// A member placed earlier is never greater in objective 0, so only p can be
// greater there.
template <std::size_t M>
bool member_dominates(const double* m, const double* p) {
    bool strict = p[0] > m[0];
    for (std::size_t j = 1; j < M; ++j) {
        if (m[j] > p[j]) return false;
        strict = strict || p[j] > m[j];
    }
    return strict;
}

template <std::size_t M>
std::vector<std::size_t> ranks_n(std::span<const double> points, std::size_t n) {
    auto order = lexicographic<M>(points, n);
    std::vector<std::size_t> ranks(n);
    // Members of each front, copied in placing order.
    std::vector<std::vector<std::array<double, M>>> fronts;
    auto dominated_by = [&](std::size_t f, const double* p) {
        const auto& members = fronts[f];
        for (std::size_t i = members.size(); i-- > 0;) {
            if (member_dominates<M>(members[i].data(), p)) return true;
        }
        return false;
    };
    for (std::size_t p : order) {
        const double* pt = &points[M * p];
        // The fronts that dominate p form a prefix.
        std::size_t lo = 0, hi = fronts.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (dominated_by(mid, pt)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == fronts.size()) fronts.emplace_back();
        std::array<double, M> copy;
        std::copy(pt, pt + M, copy.begin());
        fronts[lo].push_back(copy);
        ranks[p] = lo;
    }
    return ranks;
}

double minimization(double v, Objective sense) {
    if (sense == Objective::Minimize) return v;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63));
}

}  // namespace

std::vector<std::size_t> lexicographic_order(std::span<const double> points, std::size_t m) {
    std::size_t n = point_count(points, m);
    return with_count(m, [&](auto c) { return lexicographic<decltype(c)::value>(points, n); });
}

std::vector<std::size_t> ens_ranks(std::span<const double> points, std::size_t m) {
    std::size_t n = point_count(points, m);
    return with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        if constexpr (M == 2) {
            return ranks_2(points, n);
        } else {
            return ranks_n<M>(points, n);
        }
    });
}

Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    expect(m >= 2 && m <= 6, "scores have 2 to 6 objectives");
    std::vector<std::size_t> feasible, infeasible, failed;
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
        std::vector<double> points(feasible.size() * m);
        for (std::size_t f = 0; f < feasible.size(); ++f) {
            const Scores& s = scores[feasible[f]];
            for (std::size_t j = 0; j < m; ++j) points[f * m + j] = minimization(s[j], senses[j]);
        }
        auto ranks = ens_ranks(points, m);
        std::size_t count = *std::max_element(ranks.begin(), ranks.end()) + 1;
        std::vector<std::size_t> sizes(count, 0);
        for (std::size_t r : ranks) ++sizes[r];
        fronts.resize(count);
        for (std::size_t r = 0; r < count; ++r) fronts[r].reserve(sizes[r]);
        for (std::size_t f = 0; f < feasible.size(); ++f) fronts[ranks[f]].push_back(feasible[f]);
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
    std::size_t cursor = 0;
    for (const Scores& q : new_front) {
        // Fronts change little between generations: try the member in step first.
        if (cursor < old_front.size() && old_front[cursor] == q) {
            ++cursor;
            continue;
        }
        bool covered = false;
        for (std::size_t i = 0; i < old_front.size(); ++i) {
            if (old_front[i] == q) {
                cursor = i + 1;
                covered = true;
                break;
            }
            if (dominates(old_front[i], q, senses)) {
                covered = true;
                break;
            }
        }
        if (!covered) return true;
    }
    return false;
}

}  // namespace brenvald::multi::pareto
