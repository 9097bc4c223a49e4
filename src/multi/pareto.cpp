#include "multi/pareto.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "multi/dispatch.hpp"
#include "multi/key_sort.hpp"
#include "parallel.hpp"
#include "total_order.hpp"

namespace brenvald::multi::pareto {

namespace {

std::size_t point_count(std::span<const double> points, std::size_t m) {
    expect(m >= 2 && m <= 6, "points have 2 to 6 coordinates");
    expect(points.size() % m == 0, "a point list holds whole points");
    return points.size() / m;
}

// +0.0 folds -0.0 into +0.0: the order is the ordinary one, not the total one.
std::uint64_t ordinary_key(double x) { return total_key(x + 0.0); }

// Two objectives: the key of objective 0 and objective 1 (+0.0 for -0.0).
struct Pair {
    std::uint64_t key;
    double second;
};

// Working lists kept between calls on a thread, so that ranking large
// populations generation after generation neither allocates nor faults in
// fresh pages.
struct Workspace {
    std::vector<std::uint64_t> order, scratch;  // coarse key of objective 0 over position
    std::vector<Pair> pairs;                    // two objectives, per point
    std::vector<Pair> sorted;                   // two objectives, in order
    std::vector<std::uint64_t> first;           // more: the key of objective 0 per point
    std::vector<double> points;                 // more: minimization form, point by point
    std::vector<double> tails;                  // two objectives: one per front
    std::vector<std::uint32_t> ranks;           // per point
    std::vector<std::uint32_t> sizes;           // per front
    std::vector<std::size_t> feasible;          // score index per point
    std::vector<std::size_t*> cursors;          // per front
    std::vector<std::uint64_t> merged;          // order, as blocks are merged
    std::vector<std::vector<std::uint64_t>> block_scratch;  // per sorted block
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

void trim(Workspace& w) {
    trim(w.order);
    trim(w.scratch);
    trim(w.pairs);
    trim(w.sorted);
    trim(w.first);
    trim(w.points);
    trim(w.ranks);
    trim(w.feasible);
    trim(w.merged);
    for (auto& s : w.block_scratch) trim(s);
}

template <std::size_t M>
std::size_t point_total(const Workspace& w) {
    if constexpr (M == 2) {
        return w.pairs.size();
    } else {
        return w.first.size();
    }
}

// Fills the keys of the n points of M coordinates that ens_ranks and
// lexicographic_order take.
template <std::size_t M>
void keys_of(Workspace& w, std::span<const double> points, std::size_t n) {
    if constexpr (M == 2) {
        w.pairs.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            w.pairs[i] = {ordinary_key(points[2 * i]), points[2 * i + 1] + 0.0};
        }
    } else {
        w.first.resize(n);
        for (std::size_t i = 0; i < n; ++i) w.first[i] = ordinary_key(points[i * M]);
    }
}

constexpr std::uint64_t position_mask = 0xffffffff;

// Runs from which the records are sorted by the top 22 bits of their upper
// halves and then put in order by insertion, and up to which (larger runs
// keep the radix sort of the whole upper halves).
constexpr std::size_t short_radix_least = 512;
constexpr std::size_t short_radix_most = std::size_t{1} << 16;

// Sorts a run of records by their whole value: two passes of 11 bits over
// the top 22 bits of the upper halves, which leave few records out of
// place when the values spread over their range, then one insertion pass
// whose branches seldom turn. Where many records share those bits the
// insertions are cut short after a few moves per record and the run is
// sorted by comparisons instead.
void sort_records(std::span<std::uint64_t> run, std::vector<std::uint64_t>& scratch) {
    radix_sort<11, 42>(run, scratch, [](std::uint64_t r) { return r; });
    const std::size_t n = run.size();
    std::size_t budget = 4 * n;
    std::uint64_t* at = run.data();
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint64_t r = at[i];
        if (at[i - 1] <= r) continue;
        std::size_t k = i;
        for (; k > 0 && at[k - 1] > r && budget > 0; --k, --budget) at[k] = at[k - 1];
        at[k] = r;
        if (budget == 0) {
            std::sort(run.begin(), run.end());
            return;
        }
    }
}

// Sorts a run of records (a key over a position) into lexicographic order of
// objectives j to M - 1 of their points, ties by position, given key(p, j),
// the ordinary key of objective j of point p. A record's upper half becomes
// the top 32 bits of its key's offset from the run's least, which keep the
// order: neighbours with equal upper halves are sorted again, by objective j
// over their own narrower range, or by the next objective once their keys
// are equal. The run arrives in position order.
template <std::size_t M, class Key>
void sort_run(std::span<std::uint64_t> run, std::size_t j, std::vector<std::uint64_t>& scratch,
              const Key& key) {
    const std::size_t n = run.size();
    if (n < 2) return;
    if (n < 16) {
        const auto less = [&](std::uint64_t x, std::uint64_t y) {
            const std::size_t a = x & position_mask, b = y & position_mask;
            for (std::size_t i = j; i < M; ++i) {
                const std::uint64_t ka = key(a, i), kb = key(b, i);
                if (ka != kb) return ka < kb;
            }
            return a < b;
        };
        // Pairs are the most common ties (a child with a parent's value).
        if (n == 2) {
            if (less(run[1], run[0])) std::swap(run[0], run[1]);
        } else {
            std::sort(run.begin(), run.end(), less);
        }
        return;
    }
    std::uint64_t lo = key(run[0] & position_mask, j), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint64_t k = key(run[i] & position_mask, j);
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (lo == hi) {
        if (j + 1 < M) sort_run<M>(run, j + 1, scratch, key);
        return;
    }
    const int width = std::bit_width(hi - lo);
    const int drop = width > 32 ? width - 32 : 0;
    for (std::uint64_t& r : run) {
        const std::uint64_t at = r & position_mask;
        r = ((key(at, j) - lo) >> drop) << 32 | at;
    }
    const auto whole = [](std::uint64_t r) { return r; };
    if (n < short_radix_least) {
        std::sort(run.begin(), run.end());
    } else if (n <= short_radix_most) {
        sort_records(run, scratch);
    } else {
        radix_sort<8, 32>(run, scratch, whole);
    }
    for (std::size_t a = 0; a < n;) {
        std::size_t b = a + 1;
        while (b < n && run[b] >> 32 == run[a] >> 32) ++b;
        if (b - a > 1) sort_run<M>(run.subspan(a, b - a), j, scratch, key);
        a = b;
    }
}

// Points from which the lexicographic order is sorted in blocks on the pool
// and merged, and the least length of a block or a merged piece.
constexpr std::size_t shared_sort_points = 8192;
constexpr std::size_t sort_piece = 2048;

// How many of the first k records of the merge of a and b (each sorted by
// `less`, no two records equal) come from a.
template <class Less>
std::size_t from_first(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                       std::size_t k, const Less& less) {
    std::size_t lo = k > b.size() ? k - b.size() : 0, hi = std::min(k, a.size());
    // Too few from a while a's next record precedes the last one taken from b.
    while (lo < hi) {
        const std::size_t i = lo + (hi - lo) / 2;
        if (less(a[i], b[k - i - 1])) {
            lo = i + 1;
        } else {
            hi = i;
        }
    }
    return lo;
}

// Sorts the records of `order` (positions, in position order) by their
// whole keys: blocks sorted alone on the pool, then merged pairwise, each
// merge cut into pieces that are merged alone. The order is total, so it is
// the order of one sort.
template <std::size_t M, class Key>
void sort_shared(Workspace& w, const Key& key) {
    const std::size_t n = w.order.size();
    const auto less = [&key](std::uint64_t x, std::uint64_t y) {
        const std::size_t a = x & position_mask, b = y & position_mask;
        for (std::size_t j = 0; j < M; ++j) {
            const std::uint64_t ka = key(a, j), kb = key(b, j);
            if (ka != kb) return ka < kb;
        }
        return a < b;
    };
    std::size_t blocks = 1;
    while (blocks < parallel::max_threads() && n / (2 * blocks) >= sort_piece) blocks *= 2;
    const auto edge = [n, blocks](std::size_t b) {
        return n / blocks * b + std::min(b, n % blocks);
    };
    if (w.block_scratch.size() < blocks) w.block_scratch.resize(blocks);
    parallel::for_each_position(blocks, [&](std::size_t b) {
        const std::span<std::uint64_t> run(w.order.data() + edge(b), edge(b + 1) - edge(b));
        sort_run<M>(run, 0, w.block_scratch[b], key);
    });
    w.merged.resize(n);
    std::uint64_t* from = w.order.data();
    std::uint64_t* to = w.merged.data();
    for (std::size_t width = 1; width < blocks; width *= 2) {
        // Merge m takes blocks [2m, 2m + 1) and [2m + 1, 2m + 2) of this width.
        const std::size_t merges = blocks / (2 * width);
        std::vector<std::size_t> first_piece(merges + 1, 0);
        for (std::size_t m = 0; m < merges; ++m) {
            const std::size_t length = edge(2 * width * (m + 1)) - edge(2 * width * m);
            first_piece[m + 1] = first_piece[m] + std::max<std::size_t>(1, length / sort_piece);
        }
        parallel::for_each_position(first_piece[merges], [&](std::size_t p) {
            const std::size_t m = static_cast<std::size_t>(
                std::upper_bound(first_piece.begin(), first_piece.end(), p) -
                first_piece.begin() - 1);
            const std::size_t start = edge(2 * width * m), middle = edge(2 * width * m + width),
                              end = edge(2 * width * (m + 1));
            const std::span<const std::uint64_t> a(from + start, middle - start);
            const std::span<const std::uint64_t> b(from + middle, end - middle);
            const std::size_t pieces = first_piece[m + 1] - first_piece[m], q = p - first_piece[m];
            const std::size_t k0 = (end - start) * q / pieces;
            const std::size_t k1 = (end - start) * (q + 1) / pieces;
            const std::size_t i0 = from_first(a, b, k0, less), i1 = from_first(a, b, k1, less);
            std::merge(a.begin() + static_cast<std::ptrdiff_t>(i0),
                       a.begin() + static_cast<std::ptrdiff_t>(i1),
                       b.begin() + static_cast<std::ptrdiff_t>(k0 - i0),
                       b.begin() + static_cast<std::ptrdiff_t>(k1 - i1), to + start + k0, less);
        });
        std::swap(from, to);
    }
    if (from != w.order.data()) std::copy(from, from + n, w.order.data());
}

// Fills `order` with the positions in lexicographic order, ties by position.
// Two objectives take their keys from `pairs`; more from `first` and `points`.
template <std::size_t M>
void lexicographic(Workspace& w, std::span<const double> points) {
    const std::size_t n = point_total<M>(w);
    expect(n <= position_mask, "at most 2^32 - 1 points");
    w.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) w.order[i] = i;
    const bool shared = n >= shared_sort_points && parallel::max_threads() > 1;
    const auto sort = [&](const auto& key) {
        if (shared) {
            sort_shared<M>(w, key);
        } else {
            sort_run<M>(w.order, 0, w.scratch, key);
        }
    };
    if constexpr (M == 2) {
        const Pair* pairs = w.pairs.data();
        sort([pairs](std::size_t p, std::size_t j) {
            return j == 0 ? pairs[p].key : ordinary_key(pairs[p].second);
        });
    } else {
        const std::uint64_t* first = w.first.data();
        sort([first, points](std::size_t p, std::size_t j) {
            return j == 0 ? first[p] : ordinary_key(points[p * M + j]);
        });
    }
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

// Two doubles, and the comparison masks of two doubles.
using Pairs = double __attribute__((vector_size(16)));
using Lanes = long long __attribute__((vector_size(16)));

Pairs load(const double* at) {
    Pairs v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Tails never decrease; a tail equal to a point's value dominates it. NaN
// follows the last, as no value reaches it: the final count of the search
// always spans `tail_block` values.
constexpr std::size_t tail_block = 16;

// The number of the first `fronts` tails not greater than y.
std::size_t count_few(const double* tails, std::size_t fronts, double y) {
    std::size_t count = 0;
    for (std::size_t t = 0; t < fronts; ++t) count += tails[t] <= y ? 1 : 0;
    return count;
}

std::size_t count_many(const double* tails, std::size_t fronts, double y) {
    const double* base = tails;
    for (std::size_t len = fronts; len > tail_block;) {
        const std::size_t half = len / 2;
        base = base[half] <= y ? base + half : base;
        len -= half;
    }
    // Two lanes at a time; a lane that holds is -1.
    const Pairs v = {y, y};
    Lanes held{};
    for (std::size_t t = 0; t < tail_block; t += 2) held += load(base + t) <= v;
    return static_cast<std::size_t>(base - tails) + static_cast<std::size_t>(-(held[0] + held[1]));
}

// The number of the first `fronts` tails not greater than y.
std::size_t count_tails(const double* tails, std::size_t fronts, double y) {
    return fronts < 8 ? count_few(tails, fronts, y) : count_many(tails, fronts, y);
}

// Two objectives, points in lexicographic order: one tail (the last
// objective-1 value placed) per front. A point equal to the one before it
// shares its front and leaves the tail as it is.
//
// Each point's search waits on the tail the point before it wrote. Without
// NaN the tails never decrease and a search counts every tail not greater
// than y, so the search for a point runs on the tails as they were two
// points before, and is corrected by those two writes: each tail replaced
// leaves the count, each value written joins it. Three searches then
// overlap; the ranks are those of searching after each write.
void ranks_2(Workspace& w) {
    const std::size_t n = w.order.size();
    // The points in order, gathered first: the loads of one pass overlap.
    w.sorted.resize(n);
    Pair* sorted = w.sorted.data();
    bool any_nan = false;
    for (std::size_t i = 0; i < n; ++i) {
        sorted[i] = w.pairs[w.order[i] & position_mask];
        any_nan = any_nan || sorted[i].second != sorted[i].second;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double>& tails = w.tails;
    tails.reserve(n + tail_block);
    tails.assign(tail_block, nan);
    std::vector<std::uint32_t>& sizes = w.sizes;
    std::uint32_t* ranks = w.ranks.data();
    std::size_t fronts = 0, k = 0;
    // A NaN tail breaks their order: each search after the write before it.
    if (any_nan) {
        for (std::size_t i = 0; i < n; ++i) {
            const Pair p = sorted[i];
            if (i == 0 || p.key != sorted[i - 1].key || p.second != sorted[i - 1].second) {
                k = count_tails(tails.data(), fronts, p.second);
                if (k == fronts) {
                    ++fronts;
                    tails.push_back(nan);
                    sizes.push_back(0);
                }
                tails[k] = p.second;
            }
            ++sizes[k];
            ranks[w.order[i] & position_mask] = static_cast<std::uint32_t>(k);
        }
        return;
    }
    // The searches of the next two points, each made before the writes of
    // the two points before it, and those two writes (the latest first).
    std::size_t next = 0, after = 0;
    double written = nan, replaced = nan, written_before = nan, replaced_before = nan;
    // Sums of unsigned terms: a term taken away may pass below zero on the
    // way, never the count.
    const auto holds = [](double tail, double y) -> std::size_t { return tail <= y ? 1 : 0; };
    for (std::size_t i = 0; i < n; ++i) {
        const Pair p = sorted[i];
        const double y = p.second;
        const std::size_t count = next + holds(written, y) - holds(replaced, y) +
                                  holds(written_before, y) - holds(replaced_before, y);
        const bool same = i > 0 && p.key == sorted[i - 1].key && y == sorted[i - 1].second;
        k = same ? k : count;
        next = after;
        if (i + 2 < n) after = count_tails(tails.data(), fronts, sorted[i + 2].second);
        if (k == fronts) {
            ++fronts;
            tails.push_back(nan);
            sizes.push_back(0);
        }
        written_before = written;
        replaced_before = replaced;
        replaced = tails[k];
        written = y;
        tails[k] = y;
        ++sizes[k];
        ranks[w.order[i] & position_mask] = static_cast<std::uint32_t>(k);
    }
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
void ranks_n(Workspace& w, std::span<const double> points) {
    std::vector<Front> fronts;
    const double* prev = nullptr;
    std::size_t k = 0;
    for (const std::uint64_t record : w.order) {
        const std::size_t at = record & position_mask;
        const double* pt = &points[M * at];
        if (!prev || !equal_points<M>(pt, prev)) {
            std::size_t lo = 0, hi = fronts.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (fronts[mid].reaches(pt)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            if (lo == fronts.size()) {
                fronts.emplace_back();
                w.sizes.push_back(0);
            }
            fronts[lo].add(pt);
            k = lo;
        }
        ++w.sizes[k];
        w.ranks[at] = static_cast<std::uint32_t>(k);
        prev = pt;
    }
}

// Ranks the points whose keys are filled: w.ranks per point, w.sizes per front.
template <std::size_t M>
void rank_points(Workspace& w, std::span<const double> points) {
    lexicographic<M>(w, points);
    w.ranks.resize(w.order.size());
    w.sizes.clear();
    if constexpr (M == 2) {
        ranks_2(w);
    } else if constexpr (M == 3) {
        ranks_n<3, Stairs>(w, points);
    } else {
        ranks_n<M, Members<M>>(w, points);
    }
}

// Sorts the scores into w.feasible (with their keys and points, minimization
// form), infeasible and failed; a Bug if some score has the wrong size.
template <std::size_t M>
void classify(Workspace& w, std::span<const Scores> scores, std::span<const Objective> senses,
              std::vector<std::size_t>& infeasible, std::vector<std::size_t>& failed) {
    const std::size_t n = scores.size();
    // Room for every score, then the feasible ones.
    const auto hold = [&w](std::size_t count) {
        w.feasible.resize(count);
        if constexpr (M == 2) {
            w.pairs.resize(count);
        } else {
            w.first.resize(count);
            w.points.resize(count * M);
        }
    };
    hold(n);
    // The sign bit to flip per objective.
    std::array<std::uint64_t, M> flip{};
    for (std::size_t j = 0; j < M; ++j) {
        flip[j] = senses[j] == Objective::Maximize ? std::uint64_t{1} << 63 : 0;
    }
    const auto value = [&](const Scores& s, std::size_t j) {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s[j]) ^ flip[j]);
    };
    bool sized = true;
    std::size_t f = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Scores& s = scores[i];
        sized = sized && s.size() == M;
        if (s.is_failed()) {
            failed.push_back(i);
        } else if (s.violation() > 0.0) {
            infeasible.push_back(i);
        } else {
            w.feasible[f] = i;
            if constexpr (M == 2) {
                w.pairs[f] = {ordinary_key(value(s, 0)), value(s, 1) + 0.0};
            } else {
                w.first[f] = ordinary_key(value(s, 0));
                for (std::size_t j = 0; j < M; ++j) w.points[f * M + j] = value(s, j);
            }
            ++f;
        }
    }
    expect(sized, "every score has one value per sense");
    hold(f);
}

}  // namespace

std::vector<std::size_t> lexicographic_order(std::span<const double> points, std::size_t m) {
    const std::size_t n = point_count(points, m);
    Workspace& w = workspace();
    with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        keys_of<M>(w, points, n);
        lexicographic<M>(w, points);
    });
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = w.order[i] & position_mask;
    trim(w);
    return order;
}

std::vector<std::size_t> ens_ranks(std::span<const double> points, std::size_t m) {
    const std::size_t n = point_count(points, m);
    Workspace& w = workspace();
    with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        keys_of<M>(w, points, n);
        rank_points<M>(w, points);
    });
    std::vector<std::size_t> ranks(w.ranks.begin(), w.ranks.end());
    trim(w);
    return ranks;
}

namespace {

// The fronts, and their orders where `orders` is given.
Fronts sorted_fronts(std::span<const Scores> scores, std::span<const Objective> senses,
                     Fronts* orders) {
    if (orders) orders->clear();
    const std::size_t m = senses.size();
    expect(m >= 2 && m <= 6, "scores have 2 to 6 objectives");
    Workspace& w = workspace();
    std::vector<std::size_t> infeasible, failed;
    with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        classify<M>(w, scores, senses, infeasible, failed);
        if (!w.feasible.empty()) rank_points<M>(w, w.points);
    });
    Fronts fronts;
    if (!w.feasible.empty()) {
        // Each front takes its members in ascending score order.
        const std::size_t count = w.sizes.size();
        fronts.resize(count);
        w.cursors.resize(count);
        for (std::size_t r = 0; r < count; ++r) {
            fronts[r].resize(w.sizes[r]);
            w.cursors[r] = fronts[r].data();
        }
        const std::uint32_t* ranks = w.ranks.data();
        std::size_t** cursors = w.cursors.data();
        for (std::size_t f = 0; f < w.feasible.size(); ++f) *cursors[ranks[f]]++ = w.feasible[f];
        if (orders && m == 2) {
            // A member's position in its front, from the ranks in score order;
            // then the positions in the order sorted.
            std::vector<std::uint32_t>& seen = w.sizes;
            std::fill(seen.begin(), seen.end(), 0);
            orders->resize(count);
            for (std::size_t r = 0; r < count; ++r) (*orders)[r].resize(fronts[r].size());
            w.sorted.resize(w.feasible.size());
            for (std::size_t f = 0; f < w.feasible.size(); ++f) {
                w.sorted[f].key = seen[ranks[f]]++;
            }
            std::fill(seen.begin(), seen.end(), 0);
            for (const std::uint64_t record : w.order) {
                const std::size_t f = record & position_mask;
                (*orders)[ranks[f]][seen[ranks[f]]++] = w.sorted[f].key;
            }
        }
    }
    trim(w);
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

}  // namespace

Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses) {
    return sorted_fronts(scores, senses, nullptr);
}

Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses,
                          Fronts& orders) {
    return sorted_fronts(scores, senses, &orders);
}

Crowding crowding_kind(std::span<const Scores> scores, std::span<const std::size_t> members) {
    for (std::size_t i : members) {
        expect(i < scores.size(), "a member indexes the scores");
        if (scores[i].is_failed()) return Crowding::zeros;
    }
    return members.size() <= 2 ? Crowding::ends : Crowding::shares;
}

namespace {

// A member's value of one objective, sorted by its ordinary key (no member
// of a front of shares is failed, so no value is NaN), ties by position.
struct Ranked {
    std::uint64_t key;
    std::uint64_t at;
    double value;
};

// The share of each member from the front ranked by one objective: false,
// with `share` left as it was, when the range is zero, infinite or NaN.
bool share_of(std::span<const Ranked> ranked, std::vector<double>& share) {
    const std::size_t k = ranked.size();
    const double inf = std::numeric_limits<double>::infinity();
    const double range = ranked[k - 1].value - ranked[0].value;
    // Zero, infinite and NaN ranges say nothing about spacing.
    if (!(range > 0.0 && range < inf)) return false;
    share.resize(k);
    share[ranked[0].at] = inf;
    share[ranked[k - 1].at] = inf;
    for (std::size_t i = 1; i + 1 < k; ++i) {
        share[ranked[i].at] = (ranked[i + 1].value - ranked[i - 1].value) / range;
    }
    return true;
}

}  // namespace

bool crowding_share(std::span<const Scores> scores, std::span<const std::size_t> members,
                    std::size_t j, std::vector<double>& share) {
    const std::size_t k = members.size();
    const std::size_t m = scores[members[0]].size();
    thread_local std::vector<Ranked> ranked, scratch;
    ranked.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        const Scores& s = scores[members[i]];
        expect(s.size() == m, "every member has the same objective count");
        ranked[i] = {ordinary_key(s[j]), i, s[j]};
    }
    // Stable by key from position order: ties by position.
    stable_key_sort(std::span<Ranked>(ranked), scratch, [](const Ranked& r) { return r.key; });
    const bool valid = share_of(ranked, share);
    trim(ranked);
    trim(scratch);
    return valid;
}

namespace {

// Both shares of a front of two objectives from objective 0's order
// (`by_first`, its ties in position order). Objective 1 along that order,
// backwards: where it never falls, as on a front of feasible members, it is
// objective 1's order but for the runs of equal values, which a stable sort
// leaves in position order.
std::array<bool, 2> shares_from_first(std::span<const Scores> scores,
                                      std::span<const std::size_t> members,
                                      std::vector<Ranked>& by_first, std::vector<Ranked>& by_second,
                                      std::vector<Ranked>& scratch, std::vector<double>& first,
                                      std::vector<double>& second) {
    const std::size_t k = members.size();
    const auto key = [](const Ranked& r) { return r.key; };
    by_second.resize(k);
    for (std::size_t t = 0; t < k; ++t) {
        const std::uint64_t at = by_first[k - 1 - t].at;
        const double v = scores[members[at]][1];
        by_second[t] = {ordinary_key(v), at, v};
    }
    bool rising = true;
    for (std::size_t t = 1; t < k && rising; ++t) rising = by_second[t - 1].key <= by_second[t].key;
    if (rising) {
        sort_ties(std::span<Ranked>(by_second), key,
                  [](const Ranked& a, const Ranked& b) { return a.at < b.at; });
    } else {
        for (std::size_t i = 0; i < k; ++i) {
            const double v = scores[members[i]][1];
            by_second[i] = {ordinary_key(v), i, v};
        }
        stable_key_sort(std::span<Ranked>(by_second), scratch, key);
    }
    const std::array<bool, 2> valid{share_of(by_first, first), share_of(by_second, second)};
    trim(by_first);
    trim(by_second);
    trim(scratch);
    return valid;
}

}  // namespace

std::array<bool, 2> crowding_shares_2(std::span<const Scores> scores,
                                      std::span<const std::size_t> members,
                                      std::vector<double>& first, std::vector<double>& second) {
    const std::size_t k = members.size();
    thread_local std::vector<Ranked> by_first, by_second, scratch;
    by_first.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        const Scores& s = scores[members[i]];
        expect(s.size() == 2, "every member has two objectives");
        by_first[i] = {ordinary_key(s[0]), i, s[0]};
    }
    stable_key_sort(std::span<Ranked>(by_first), scratch, [](const Ranked& r) { return r.key; });
    return shares_from_first(scores, members, by_first, by_second, scratch, first, second);
}

std::array<bool, 2> crowding_shares_2(std::span<const Scores> scores,
                                      std::span<const std::size_t> members,
                                      std::span<const std::size_t> order, Objective sense,
                                      std::vector<double>& first, std::vector<double>& second) {
    const std::size_t k = members.size();
    expect(order.size() == k, "an order of the front's members");
    thread_local std::vector<Ranked> by_first, by_second, scratch;
    by_first.resize(k);
    const bool ascending = sense == Objective::Minimize;
    for (std::size_t t = 0; t < k; ++t) {
        const std::size_t at = order[ascending ? t : k - 1 - t];
        expect(at < k, "an order of the front's members");
        const Scores& s = scores[members[at]];
        expect(s.size() == 2, "every member has two objectives");
        by_first[t] = {ordinary_key(s[0]), at, s[0]};
    }
    // Reversed, the runs of equal values stand in falling position order.
    if (!ascending) {
        sort_ties(std::span<Ranked>(by_first), [](const Ranked& r) { return r.key; },
                  [](const Ranked& a, const Ranked& b) { return a.at < b.at; });
    }
    return shares_from_first(scores, members, by_first, by_second, scratch, first, second);
}

void add_share(std::span<const double> share, std::span<double> distances) {
    expect(share.size() == distances.size(), "a share per member");
    // An end's +inf replaces the sum so far; later shares leave it +inf.
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < share.size(); ++i) {
        distances[i] = share[i] == inf ? inf : distances[i] + share[i];
    }
}

std::vector<double> crowding_distance(std::span<const Scores> scores,
                                      std::span<const std::size_t> members) {
    const std::size_t k = members.size();
    const Crowding kind = crowding_kind(scores, members);
    if (kind == Crowding::zeros) return std::vector<double>(k, 0.0);
    if (kind == Crowding::ends) {
        return std::vector<double>(k, std::numeric_limits<double>::infinity());
    }
    std::vector<double> distances(k, 0.0), share;
    const std::size_t m = scores[members[0]].size();
    for (std::size_t j = 0; j < m; ++j) {
        if (crowding_share(scores, members, j, share)) add_share(share, distances);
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
