// The parts of SPEA2 that do not depend on the genome kind.
#include "methods/spea2/algorithm.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "genome/genome.hpp"
#include "multi/pareto.hpp"
#include "multi/skeleton_impl.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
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

namespace {

// One member's pairs with members b0 to b1 after it: the distances from the
// columns of `points` (after its n x M rows), the dominance bits both ways,
// and how many it dominates (returned); each of them that dominates it is
// counted in dominated[b - base], and `sums` holds terms from `base` on. A
// row of sums at a time, in a loop the compiler can vectorise. Equal values
// give a term of +0 here, which adds nothing, as skipping it would.
template <std::size_t M>
std::uint64_t pair_row(const double* points, std::size_t n, const double* divisor,
                       std::size_t words, std::size_t a, std::size_t b0, std::size_t b1,
                       std::size_t base, double* sums, std::uint64_t* dominated,
                       std::uint64_t* bits, double* dist) {
    const double* columns = points + n * M;
    double x[M];
    for (std::size_t j = 0; j < M; ++j) x[j] = points[a * M + j];
    for (std::size_t b = b0; b < b1; ++b) sums[b - base] = 0.0;
    for (std::size_t j = 0; j < M; ++j) {
        const double* y = columns + j * n;
        for (std::size_t b = b0; b < b1; ++b) {
            const double q = (x[j] - y[b]) / divisor[j];
            sums[b - base] += q * q;
        }
    }
    std::uint64_t dominates = 0;
    for (std::size_t b = b0; b < b1; ++b) {
        const double* y = points + b * M;
        bool lt = false, gt = false;
        for (std::size_t j = 0; j < M; ++j) {
            lt |= x[j] < y[j];
            gt |= x[j] > y[j];
        }
        if (lt != gt) {
            if (lt) {
                ++dominates;
                bits[a * words + b / 64] |= std::uint64_t{1} << (b % 64);
            } else {
                ++dominated[b - base];
                bits[b * words + a / 64] |= std::uint64_t{1} << (a % 64);
            }
        }
        const double d = std::sqrt(sums[b - base]);
        dist[a * n + b] = d;
        dist[b * n + a] = d;
    }
    return dominates;
}

// The pair pass when every member is feasible with finite values and no range
// overflows: every member's row of pairs in turn, the row of sums after the
// points' rows and columns.
template <std::size_t M>
void plain_pairs(double* points, std::size_t n, const Scale* scales, Scratch& s) {
    const std::size_t words = bit_row(n);
    double divisor[M];
    for (std::size_t j = 0; j < M; ++j) divisor[j] = scales[j].divisor;
    double* sums = points + 2 * n * M;
    std::uint64_t* strength = s.strength.data();
    for (std::size_t a = 0; a < n; ++a) {
        strength[a] += pair_row<M>(points, n, divisor, words, a, a + 1, n, 0, sums, strength,
                                   s.dominations.data(), s.distances.data());
    }
}

// Members on each side of a tile of the pair pass below: a multiple of 64,
// so that the words of the dominance bits a tile sets are set by no other.
constexpr std::size_t tile = 128;

// The pass of plain_pairs in square tiles of the pairs above the diagonal,
// each tile on its own, so that tiles go to the pool with each pair's
// arithmetic done once. A tile of rows r and columns c sets bits in words c
// of rows r and in words r of rows c, which no other tile of the upper half
// does; the counts of dominated members are added atomically, integers whose
// order changes nothing. Each row of a tile is pair_row, as in plain_pairs,
// so the bits are the same.
template <std::size_t M>
void plain_tiles(const double* points, std::size_t n, const Scale* scales, Scratch& s) {
    const std::size_t words = bit_row(n);
    double divisor[M];
    for (std::size_t j = 0; j < M; ++j) divisor[j] = scales[j].divisor;
    std::uint64_t* strength = s.strength.data();
    std::uint64_t* bits = s.dominations.data();
    double* dist = s.distances.data();
    const std::size_t blocks = (n + tile - 1) / tile;
    std::vector<std::pair<std::size_t, std::size_t>> tiles;
    tiles.reserve(blocks * (blocks + 1) / 2);
    for (std::size_t r = 0; r < blocks; ++r) {
        for (std::size_t c = r; c < blocks; ++c) tiles.emplace_back(r, c);
    }
    const auto add = [](std::uint64_t& to, std::uint64_t count) {
        std::atomic_ref<std::uint64_t>(to).fetch_add(count, std::memory_order_relaxed);
    };
    parallel::for_each_shared(tiles.size(), [&](std::size_t first, std::size_t last) {
        double sums[tile];
        // Per column member: how many of the tile's rows it dominates.
        std::uint64_t dominated[tile];
        for (std::size_t t = first; t < last; ++t) {
            const std::size_t c0 = tiles[t].second * tile, c1 = std::min(n, c0 + tile);
            const std::size_t r0 = tiles[t].first * tile, r1 = std::min(n, r0 + tile);
            std::fill(dominated, dominated + (c1 - c0), 0);
            for (std::size_t a = r0; a < r1; ++a) {
                const std::size_t b0 = std::max(c0, a + 1);
                if (b0 >= c1) continue;
                const std::uint64_t dominates = pair_row<M>(
                    points, n, divisor, words, a, b0, c1, c0, sums, dominated, bits, dist);
                if (dominates != 0) add(strength[a], dominates);
            }
            for (std::size_t b = c0; b < c1; ++b) {
                if (dominated[b - c0] != 0) add(strength[b], dominated[b - c0]);
            }
        }
    });
}

// Members from which the pair pass goes by tiles on a pool of two threads or
// more: fewer take too little time for the pool to win anything back.
constexpr std::size_t shared_tiles = 512;

template <std::size_t M>
void pair_pass(double* points, std::size_t n, const Scale* scales, Scratch& s) {
    if (n >= shared_tiles && parallel::max_threads() > 1) {
        plain_tiles<M>(points, n, scales, s);
    } else {
        plain_pairs<M>(points, n, scales, s);
    }
}

// The pair pass for any mix of failed, infeasible and infinite values.
void general_pairs(std::span<const Scores> scores, std::span<const Objective> senses,
                   std::span<const Scale> scales, Scratch& s) {
    const std::size_t n = scores.size();
    const std::size_t words = bit_row(n);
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
    for (std::size_t a = 0; a < n; ++a) {
        if (scores[a].is_failed()) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
            if (scores[b].is_failed()) continue;
            const double d = distance(scores[a], scores[b], scales);
            s.distances[a * n + b] = d;
            s.distances[b * n + a] = d;
        }
    }
}

// The k-th smallest key of a row (1 <= k <= n): a sorted run of the k
// smallest so far, which most entries pass with one comparison.
std::uint64_t kth_key(const double* d, std::size_t n, std::size_t k, std::uint64_t* best) {
    std::size_t filled = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t key = total_key(d[j]);
        std::size_t at;
        if (filled < k) {
            at = filled++;
        } else if (key < best[k - 1]) {
            at = k - 1;
        } else {
            continue;
        }
        while (at > 0 && best[at - 1] > key) {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = key;
    }
    return best[k - 1];
}

// The k-th smallest of n keys (1 <= k <= n), reordering them.
std::uint64_t kth_key(std::uint64_t* keys, std::size_t n, std::size_t k) {
    std::nth_element(keys, keys + (k - 1), keys + n);
    return keys[k - 1];
}

}  // namespace

void strength_fitness(std::span<const Scores> scores, std::span<const Objective> senses,
                      Scratch& s) {
    const std::size_t n = scores.size();
    const std::size_t m = senses.size();
    s.strength.assign(n, 0);
    s.dominations.assign(n * bit_row(n), 0);

    Scale scales[scores::max_objectives];
    expect(m <= scores::max_objectives, "at most the largest number of objectives");
    bool plain = true;
    for (std::size_t j = 0; j < m; ++j) {
        scales[j] = scale_of(scores, j);
        plain = plain && !scales[j].halves;
    }
    s.points.clear();
    for (const Scores& x : scores) {
        expect(x.size() == m, "scores have one value per sense");
        plain = plain && x.is_feasible();
        for (std::size_t j = 0; j < m; ++j) {
            const double v = x[j];
            plain = plain && std::isfinite(v);
            s.points.push_back(senses[j] == Objective::Minimize ? v : -v);
        }
    }
    if (plain) {
        // The plain passes write every distance but a member's own, so only
        // the diagonal needs its value beforehand.
        s.distances.resize(n * n);
        for (std::size_t i = 0; i < n; ++i) s.distances[i * n + i] = inf;
        // Behind the rows: the columns, then a row of sums.
        s.points.resize(2 * n * m + n);
        double* p = s.points.data();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < m; ++j) p[n * m + j * n + i] = p[i * m + j];
        }
        switch (m) {
            case 2:
                pair_pass<2>(p, n, scales, s);
                break;
            case 3:
                pair_pass<3>(p, n, scales, s);
                break;
            case 4:
                pair_pass<4>(p, n, scales, s);
                break;
            case 5:
                pair_pass<5>(p, n, scales, s);
                break;
            case 6:
                pair_pass<6>(p, n, scales, s);
                break;
            default:
                general_pairs(scores, senses, {scales, m}, s);
                break;
        }
    } else {
        s.distances.assign(n * n, inf);
        general_pairs(scores, senses, {scales, m}, s);
    }

    // Integer sums: the order of the additions does not matter. Each range of
    // words is a range of dominated members of its own, so ranges share out.
    const std::size_t words = bit_row(n);
    s.raw.assign(n, 0);
    parallel::for_each_shared(words, [&](std::size_t first, std::size_t last) {
        for (std::size_t d = 0; d < n; ++d) {
            if (s.strength[d] == 0) continue;
            for (std::size_t w = first; w < last; ++w) {
                std::uint64_t bits = s.dominations[d * words + w];
                while (bits != 0) {
                    const auto e = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    s.raw[e] += s.strength[d];
                    bits &= bits - 1;
                }
            }
        }
    });

    const std::size_t k = neighbour_rank(n);
    s.fitness.clear();
    // Keys of the total order: equal keys are equal bits, so the k-th key
    // gives the k-th distance exactly.
    // The points are no longer needed: their room keeps each row's k-th distance.
    s.points.resize(n);
    double* sigmas = s.points.data();
    s.fitness.resize(n);
    // Rows are found alone, each bounded by the rows before it in its range.
    parallel::for_each_shared(n, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint64_t> near(n);
        for (std::size_t i = begin; i < end; ++i) {
            const double* d = s.distances.data() + i * n;
            // Member j and its k nearest lie within d[j] + sigma_j of member i:
            // the least such bound keeps about k candidates. Whatever the bound,
            // k candidates at or below it hold the k nearest; with fewer (a bound
            // rounded low), the whole row is read.
            double bound = inf;
            for (std::size_t j = begin; j < i; ++j) bound = std::min(bound, d[j] + sigmas[j]);
            std::size_t c = 0;
            for (std::size_t j = 0; j < n; ++j) {
                near[c] = total_key(d[j]);
                c += d[j] <= bound ? 1 : 0;
            }
            const std::uint64_t key =
                c >= k ? kth_key(near.data(), c, k) : kth_key(d, n, k, near.data());
            const double sigma = from_total_key(key);
            sigmas[i] = sigma;
            const double density = std::isnan(sigma) ? 0.0 : 1.0 / (sigma + 2.0);
            s.fitness[i] = static_cast<double>(s.raw[i]) + density;
        }
    });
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

namespace {

// One truncation's distance lists. The list of chosen position e holds the
// other positions; its first `sorted` entries are the nearest ones in
// distance order, the rest are farther and unordered until a comparison
// reaches them. A removed member's entries stay where they are and are
// skipped, so a removal touches no list.
class Lists {
  public:
    Lists(std::span<const std::size_t> chosen, std::span<const double> distances, std::size_t n,
          std::vector<std::uint64_t>& lists, std::vector<std::size_t>& book)
        : chosen_(chosen),
          distances_(distances.data()),
          n_(n),
          m_(chosen.size()),
          width_(m_ - 1),
          lists_(lists) {
        // slots: the live map, then per list its first live entry, its sorted
        // length, its member's liveness, its 8th distance, the head entry and
        // key by live position, room for one list and its keys, and per list
        // its next twin and whether it leads them.
        book.resize(11 * m_);
        live_ = book.data();
        first_ = live_ + m_;
        sorted_ = first_ + m_;
        alive_ = sorted_ + m_;
        eighth_ = alive_ + m_;
        head_member_ = eighth_ + m_;
        head_key_ = head_member_ + m_;
        temp_ = head_key_ + m_;
        temp_keys_ = temp_ + m_;
        twin_ = temp_keys_ + m_;
        leads_ = twin_ + m_;
        lists_.resize(m_ * width_);
        for (std::size_t e = 0; e < m_; ++e) {
            live_[e] = e;
            first_[e] = 0;
            alive_[e] = 1;
            lay_out(e);
        }
        find_twins();
        if (m_ < 2) return;
        for (std::size_t e = 0; e < m_; ++e) refresh(e);
    }

    // Whether list e is the first live one of its twins: the others have the
    // same list behind it, so only it can be the first smallest.
    bool leads(std::size_t e) const { return leads_[e] != 0; }

    // Hands the lead of e's twins to the next one.
    void pass_lead(std::size_t e) {
        if (twin_[e] != none) leads_[twin_[e]] = 1;
    }

    // The live map and, by live position, the member at the head of each
    // live list and its key.
    std::size_t* live() { return live_; }
    std::size_t* head_members() { return head_member_; }
    std::size_t* head_keys() { return head_key_; }

    // Moves live position i's head past removed members.
    void refresh(std::size_t i) {
        const std::size_t e = live_[i];
        first_[e] = next_live(e, first_[e]);
        head_member_[i] = list(e)[first_[e]];
        head_key_[i] = key(e, first_[e]);
    }

    // The key of entry i of list e.
    std::uint64_t key(std::size_t e, std::size_t i) const {
        return total_key(distances_[chosen_[e] * n_ + chosen_[list(e)[i]]]);
    }

    // The first live entry of list e at i or after, width when none.
    std::size_t next_live(std::size_t e, std::size_t i) {
        const std::uint64_t* l = list(e);
        for (; i < width_; ++i) {
            if (i == sorted_[e]) extend(e);
            if (alive_[l[i]]) return i;
        }
        return width_;
    }

    // The first live entry of list e, remembered for the next look.
    std::size_t head(std::size_t e) { return first_[e] = next_live(e, first_[e]); }

    // Whether the live list of a is lexicographically smaller than that of
    // b; both have as many live entries.
    bool before(std::size_t a, std::size_t b) {
        std::size_t i = head(a), j = head(b);
        while (i < width_) {
            const std::uint64_t x = key(a, i), y = key(b, j);
            if (x != y) return x < y;
            i = next_live(a, i + 1);
            j = next_live(b, j + 1);
        }
        return false;
    }

    void remove(std::size_t e) { alive_[e] = 0; }

  private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // Twins: members whose distances to every other chosen member are the
    // same bits. Their live lists stay equal whatever is removed, so a run of
    // equal members costs one comparison a step instead of a full walk per
    // member. Only pairs at distance 0 or +inf are tried (equal or failed
    // members); a wrong guess costs a row walk and changes nothing.
    void find_twins() {
        std::fill(twin_, twin_ + m_, none);
        std::fill(leads_, leads_ + m_, std::size_t{0});
        const std::uint64_t zero = total_key(0.0), far = total_key(inf);
        for (std::size_t e = 0; e < m_; ++e) {
            if (leads_[e] == 2) continue;  // already a later twin
            leads_[e] = 1;
            const double* row = distances_ + chosen_[e] * n_;
            std::size_t last = e;
            for (std::size_t t = e + 1; t < m_; ++t) {
                if (leads_[t] != 0) continue;
                const std::uint64_t k = total_key(row[chosen_[t]]);
                if ((k != zero && k != far) || !same_row(e, t)) continue;
                twin_[last] = t;
                last = t;
                leads_[t] = 2;
            }
        }
        for (std::size_t e = 0; e < m_; ++e) leads_[e] = leads_[e] == 1 ? 1 : 0;
    }

    // Rows a and b agree, bit for bit, at every chosen member but a and b.
    bool same_row(std::size_t a, std::size_t b) const {
        const double* ra = distances_ + chosen_[a] * n_;
        const double* rb = distances_ + chosen_[b] * n_;
        for (std::size_t t = 0; t < m_; ++t) {
            if (t == a || t == b) continue;
            const std::size_t c = chosen_[t];
            if (total_key(ra[c]) != total_key(rb[c])) return false;
        }
        return true;
    }

    // List e's first layout: the members within a bound of e sorted in
    // front, every other member behind them. Member t and its 8 nearest lie
    // within d(e, t) plus t's 8th distance of e, so the least such bound over
    // the lists laid out before keeps about 8 in front. Any bound keeps the
    // layout sound: nothing behind is nearer than what is in front.
    void lay_out(std::size_t e) {
        std::uint64_t* l = list(e);
        const double* row = distances_ + chosen_[e] * n_;
        double bound = inf;
        for (std::size_t t = 0; t < e; ++t) {
            bound = std::min(bound, row[chosen_[t]] + std::bit_cast<double>(eighth_[t]));
        }
        std::size_t front = 0, back = width_;
        for (std::size_t t = 0; t < m_; ++t) {
            if (t == e) continue;
            const double d = row[chosen_[t]];
            if (d <= bound) {
                temp_keys_[front] = total_key(d);
                temp_[front++] = t;
            } else {
                l[--back] = t;
            }
        }
        // Insertion sort by key: the front is short.
        for (std::size_t i = 1; i < front; ++i) {
            const std::size_t k = temp_keys_[i], t = temp_[i];
            std::size_t j = i;
            for (; j > 0 && temp_keys_[j - 1] > k; --j) {
                temp_keys_[j] = temp_keys_[j - 1];
                temp_[j] = temp_[j - 1];
            }
            temp_keys_[j] = k;
            temp_[j] = t;
        }
        for (std::size_t i = 0; i < front; ++i) l[i] = temp_[i];
        sorted_[e] = front;
        eighth_[e] = std::bit_cast<std::size_t>(front >= 8 ? from_total_key(temp_keys_[7]) : inf);
    }

    std::uint64_t* list(std::size_t e) { return lists_.data() + e * width_; }
    const std::uint64_t* list(std::size_t e) const { return lists_.data() + e * width_; }

    // Puts the nearest of list e's unordered tail in order before it: the
    // first time its 8 nearest in one pass, after that all of it.
    void extend(std::size_t e) {
        std::uint64_t* l = list(e);
        const std::size_t lo = sorted_[e], rest = width_ - lo;
        const double* row = distances_ + chosen_[e] * n_;
        constexpr std::size_t near = 8;
        if (lo > 0 || rest <= near) {
            std::sort(l + lo, l + width_, [this, row](std::uint64_t t, std::uint64_t u) {
                return total_key(row[chosen_[t]]) < total_key(row[chosen_[u]]);
            });
            sorted_[e] = width_;
            return;
        }
        // The 8 smallest keys and where they are, kept sorted; a tie with the
        // 8th stays behind, which keeps every key behind at least as large.
        std::uint64_t keys[near];
        std::size_t at[near];
        std::size_t filled = 0;
        for (std::size_t i = 0; i < rest; ++i) {
            const std::uint64_t key = total_key(row[chosen_[l[i]]]);
            std::size_t j;
            if (filled < near) {
                j = filled++;
            } else if (key < keys[near - 1]) {
                j = near - 1;
            } else {
                continue;
            }
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                at[j] = at[j - 1];
            }
            keys[j] = key;
            at[j] = i;
        }
        std::size_t* copy = temp_;
        std::copy(l, l + rest, copy);
        for (std::size_t j = 0; j < near; ++j) l[j] = copy[at[j]];
        std::sort(at, at + near);
        std::size_t w = near, skip = 0;
        for (std::size_t i = 0; i < rest; ++i) {
            if (skip < near && at[skip] == i) {
                ++skip;
            } else {
                l[w++] = copy[i];
            }
        }
        sorted_[e] = near;
    }

    std::span<const std::size_t> chosen_;
    const double* distances_;
    std::size_t n_, m_, width_;
    std::vector<std::uint64_t>& lists_;
    std::size_t* live_ = nullptr;
    std::size_t* first_ = nullptr;
    std::size_t* sorted_ = nullptr;
    std::size_t* alive_ = nullptr;
    std::size_t* eighth_ = nullptr;
    std::size_t* head_member_ = nullptr;
    std::size_t* head_key_ = nullptr;
    std::size_t* temp_ = nullptr;
    std::size_t* temp_keys_ = nullptr;
    std::size_t* twin_ = nullptr;
    std::size_t* leads_ = nullptr;
};

}  // namespace

void truncate(std::vector<std::size_t>& chosen, std::span<const double> distances, std::size_t n,
              std::size_t target, std::vector<std::uint64_t>& lists,
              std::vector<std::size_t>& slots) {
    const std::size_t m = chosen.size();
    if (m <= target) return;
    Lists l(chosen, distances, n, lists, slots);
    std::size_t* live = l.live();
    std::size_t* head_member = l.head_members();
    std::size_t* head_key = l.head_keys();
    std::size_t c = m;
    while (c > target) {
        // Most lists part at their nearest distance: one key each.
        // The first live list leads its twins; the others follow theirs.
        std::size_t p = 0;
        for (std::size_t i = 1; i < c; ++i) {
            if (!l.leads(live[i])) continue;
            if (head_key[i] < head_key[p] ||
                (head_key[i] == head_key[p] && l.before(live[i], live[p]))) {
                p = i;
            }
        }
        const std::size_t removed = live[p];
        l.remove(removed);
        l.pass_lead(removed);
        for (std::size_t* a : {live, head_member, head_key}) std::copy(a + p + 1, a + c, a + p);
        --c;
        // Only the lists whose nearest was the removed member change head.
        if (c < 2) continue;
        for (std::size_t i = 0; i < c; ++i) {
            if (head_member[i] == removed) l.refresh(i);
        }
    }
    // The survivors in their order.
    for (std::size_t i = 0; i < c; ++i) chosen[i] = chosen[live[i]];
    chosen.resize(c);
}

std::size_t tournament(std::span<const double> violations, std::span<const double> fitness,
                       rng::StreamRng& rng) {
    const std::size_t n = violations.size();
    if (n < 2 || fitness.size() < n) {
        throw Bug(
            text::fill("the SPEA2 tournament needs at least 2 violations and as many "
                       "fitness values, got {} and {}",
                       n, fitness.size()));
    }
    const auto [first, second] = skeleton::contenders(n, rng);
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
    if (auto ok = skeleton::check_population("SPEA2", population_size); !ok) return ok;
    if (population_size > max_population()) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("SPEA2 keeps the distances between all parents and children within 2 "
                       "GiB: at most {}, got {}",
                       max_population(), population_size)));
    }
    return skeleton::check_rates(crossover_rate, mutation_rate, recombines);
}

Status check(const Own& own, std::size_t, bool recombines) {
    return check_settings(own.population_size, own.crossover_rate, own.mutation_rate, recombines);
}

bool sound(const skeleton::Outline& o, const Own& own) {
    const std::size_t n = own.population_size;
    if (own.fitness.size() != (o.initialized ? n : 0)) return false;
    // Fitness is a count plus a density in [0, 0.5]: never negative, NaN or infinite.
    for (double f : own.fitness) {
        if (!(f >= 0.0) || !std::isfinite(f)) return false;
    }
    return skeleton::settled_cycle(o, n);
}

bool same(const Own& a, const Own& b) { return skeleton::same(a, b); }

void write_own(serial::Writer& w, const Own& own, std::size_t, skeleton::Section part) {
    if (part == skeleton::Section::settings) skeleton::write_sized(w, own);
    if (part == skeleton::Section::after_population) serial::write(w, own.fitness);
}

serial::Check read_own(serial::Reader& r, Own& own, std::size_t, skeleton::Section part) {
    if (part == skeleton::Section::settings) return skeleton::read_sized(r, own);
    if (part == skeleton::Section::after_population) return serial::read_into(r, own.fitness);
    return {};
}

}  // namespace brenvald::multi::spea2
