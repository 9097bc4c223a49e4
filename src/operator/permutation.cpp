/*
 * Recombines and mutates permutations in place, so that each value still occurs exactly once. The
 * crossovers write the children over the parents, so what the second child needs from the first
 * parent is saved before the first child is written. Working vectors come from one thread-local
 * set, which with_scratch lends out and takes back. The order and partially mapped crossovers
 * share one segment draw, while edge recombination builds a neighbour table per child and consumes
 * it.
 */
#include "operator/permutation.hpp"

#include <algorithm>

#include "error.hpp"

namespace brenvald::op::permutation {

namespace {

thread_local Scratch slot;

bool same_lengths(const Order& a, const Order& b) { return a.len() == b.len(); }

}  // namespace

namespace detail {

// Leaves an empty set in the slot, so a nested with_scratch can't touch the buffers its outer call
// is using.
Scratch take_scratch() { return std::exchange(slot, Scratch{}); }

void return_scratch(Scratch&& s) { slot = std::move(s); }

}  // namespace detail

void EdgeList::add(std::size_t self, std::size_t v) {
    if (v == self) return;
    for (std::uint8_t i = 0; i < len; ++i)
        if (values[i] == v) return;
    // Checked after the duplicate test, so adding a listed value to a full list is still allowed.
    expect(len < values.size(), "an edge list holds at most 4 neighbours");
    values[len++] = v;
}

void EdgeList::remove(std::size_t v) {
    for (std::uint8_t i = 0; i < len; ++i) {
        if (values[i] != v) continue;
        // Shifting instead of moving the last entry into the gap keeps insertion order, which
        // decides the order of tied candidates in edge_recombination and so what a given draw
        // picks.
        for (std::uint8_t j = i; j + 1 < len; ++j) values[j] = values[j + 1];
        --len;
        return;
    }
}

// Only (0, n) is drawn again, as a whole-genome segment would merely keep or exchange the parents.
// For n = 2, (0, 1) and (1, 2) remain; for n = 1 nothing would, and the loop would never end.
std::pair<std::size_t, std::size_t> crossover_segment(std::size_t n, rng::StreamRng& rng) {
    for (;;) {
        auto [lo, hi] = rng.sample_pair(n + 1);
        if (hi - lo < n) return {lo, hi};
    }
}

// For n = 2 only (0, 2) is accepted; a smaller n has no valid segment and would loop forever, so
// callers return first.
std::pair<std::size_t, std::size_t> mutation_segment(std::size_t n, rng::StreamRng& rng) {
    for (;;) {
        auto [lo, hi] = rng.sample_pair(n + 1);
        if (hi - lo >= 2) return {lo, hi};
    }
}

// ---- crossovers -----------------------------------------------------------------------

void ordered(std::span<std::size_t> child, std::span<const std::size_t> donor, std::size_t lo,
             std::size_t hi, std::vector<std::uint8_t>& flags) {
    // Child 0 1 2 3 4 with donor 4 3 2 1 0, lo = 1 and hi = 3 keeps 1 2, then takes 0, 4 and 3
    // into positions 3, 4 and 0, giving 3 1 2 0 4. Exactly n - (hi - lo) values are unflagged, so
    // writing stops at lo and the kept segment survives. The donor must not share storage with
    // child.
    const std::size_t n = child.size();
    flags.assign(n, 0);
    for (std::size_t i = lo; i < hi; ++i) flags[child[i]] = 1;
    // A segment ending at n has no position after it, so writing starts at 0.
    std::size_t write = hi == n ? 0 : hi;
    auto take = [&](std::size_t p) {
        const std::size_t v = donor[p];
        if (flags[v]) return;
        child[write] = v;
        write = write + 1 == n ? 0 : write + 1;
    };
    for (std::size_t p = hi; p < n; ++p) take(p);
    for (std::size_t p = 0; p < hi; ++p) take(p);
}

void partially_mapped(std::span<std::size_t> child, std::span<const std::size_t> donor_segment,
                      std::size_t lo, std::vector<std::size_t>& position) {
    // Child 0 1 2 3 4 with donor segment 3 0 at lo = 1 becomes 0 3 2 1 4, then 2 3 0 1 4. Each
    // step is a swap, so child stays a permutation.
    const std::size_t n = child.size();
    position.resize(n);
    for (std::size_t i = 0; i < n; ++i) position[child[i]] = i;
    for (std::size_t i = 0; i < donor_segment.size(); ++i) {
        const std::size_t v = donor_segment[i];
        const std::size_t k = lo + i;
        const std::size_t j = position[v];
        const std::size_t old = child[k];
        std::swap(child[k], child[j]);
        // Both entries are updated so that later steps find displaced values where they now stand.
        // If v was already at k, then j == k and nothing changes.
        position[v] = k;
        position[old] = j;
    }
}

namespace {

// A crossover around one segment [lo, hi) drawn for both children; orders of
// fewer than 2 entries stay as they are.
template <class F>
void segment_crossover(Order& a, Order& b, rng::StreamRng& rng, F children) {
    if (!same_lengths(a, b)) genome::different_lengths();
    const std::size_t n = a.len();
    if (n < 2) return;
    const auto [lo, hi] = crossover_segment(n, rng);
    with_scratch([&](Scratch& s) { children(s, lo, hi); });
}

}  // namespace

void OrderCrossover::crossover(const Permutation&, Order& a, Order& b, rng::StreamRng& rng) const {
    segment_crossover(a, b, rng, [&](Scratch& s, std::size_t lo, std::size_t hi) {
        auto ea = a.entries();
        // The first call overwrites a, yet b's child still needs a's original order as its donor.
        s.index1.assign(ea.begin(), ea.end());
        ordered(ea, b.entries(), lo, hi, s.flags);
        ordered(b.entries(), s.index1, lo, hi, s.flags);
    });
}

void PartiallyMappedCrossover::crossover(const Permutation&, Order& a, Order& b,
                                         rng::StreamRng& rng) const {
    segment_crossover(a, b, rng, [&](Scratch& s, std::size_t lo, std::size_t hi) {
        auto ea = a.entries();
        auto eb = b.entries();
        // Only a's segment is saved, since the second call reads nothing else of a.
        s.index1.assign(ea.begin() + lo, ea.begin() + hi);
        partially_mapped(ea, eb.subspan(lo, hi - lo), lo, s.index2);
        partially_mapped(eb, s.index1, lo, s.index2);
    });
}

void CycleCrossover::crossover(const Permutation&, Order& a, Order& b, rng::StreamRng&) const {
    if (!same_lengths(a, b)) genome::different_lengths();
    const std::size_t n = a.len();
    with_scratch([&](Scratch& s) {
        auto ea = a.entries();
        auto eb = b.entries();
        s.index2.resize(n);
        // Maps each value to its position in the original a. It stays valid during the exchanges,
        // because the walk only needs the original positions.
        for (std::size_t i = 0; i < n; ++i) s.index2[ea[i]] = i;
        s.flags.assign(n, 0);
        std::size_t cycle = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (s.flags[j]) continue;
            // With a = 0 1 2 3 4 and b = 1 0 3 4 2, positions 0 and 1 form cycle 0 and stay;
            // positions 2 to 4 form cycle 1 and are exchanged, giving a = 0 1 3 4 2. A position
            // where both parents agree is a cycle of its own and also shifts the parity.
            const bool exchange = cycle % 2 == 1;
            for (std::size_t f = j; !s.flags[f];) {
                s.flags[f] = 1;
                // Read before the swap, which replaces eb[f] and would lose the way to the next
                // position.
                const std::size_t next = s.index2[eb[f]];
                if (exchange) std::swap(ea[f], eb[f]);
                f = next;
            }
            ++cycle;
        }
    });
}

void edges(std::span<const std::size_t> x, std::span<const std::size_t> y,
           std::vector<EdgeList>& table) {
    const std::size_t n = x.size();
    table.assign(n, EdgeList{});
    for (auto p : {x, y}) {
        for (std::size_t i = 0; i < n; ++i) {
            EdgeList& e = table[p[i]];
            // Adding n before subtracting 1 avoids unsigned wraparound at i = 0. For x = 0 1 2 3
            // and y = 0 2 1 3, value 0 gets the list 3, 1, 2: the 3 from y is a duplicate.
            e.add(p[i], p[(i + n - 1) % n]);
            e.add(p[i], p[(i + 1) % n]);
        }
    }
}

void edge_recombination(std::vector<EdgeList>& table, std::size_t start,
                        std::span<std::size_t> child, std::vector<std::size_t>& unplaced,
                        std::vector<std::size_t>& where, rng::StreamRng& rng) {
    const std::size_t n = child.size();
    unplaced.resize(n);
    where.resize(n);
    for (std::size_t v = 0; v < n; ++v) unplaced[v] = where[v] = v;
    std::size_t current = start;
    for (std::size_t out = 0; out < n; ++out) {
        child[out] = current;
        // Removes current in constant time by moving the last unplaced value into its place; where
        // must follow that move, or a later removal would drop the wrong value.
        const std::size_t at = where[current];
        const std::size_t last = unplaced.back();
        unplaced[at] = last;
        where[last] = at;
        unplaced.pop_back();
        if (unplaced.empty()) return;

        // A copy, because the list in the table is emptied next. Removing current from its
        // neighbours' lists keeps the lists free of placed values, so a candidate can't be placed
        // twice.
        const EdgeList neighbours = table[current];
        table[current].len = 0;
        for (std::size_t v : neighbours.view()) table[v].remove(current);

        // Dead end: no neighbour is left to follow, so the next value is drawn from all unplaced
        // ones.
        if (neighbours.len == 0) {
            current = unplaced[rng.below(unplaced.size())];
            continue;
        }
        std::uint8_t fewest = 255;
        for (std::size_t v : neighbours.view()) fewest = std::min(fewest, table[v].len);
        std::array<std::size_t, 4> candidates;
        std::size_t count = 0;
        for (std::size_t v : neighbours.view())
            if (table[v].len == fewest) candidates[count++] = v;
        // A single candidate costs no draw, so the number of draws depends on the ties met.
        current = count == 1 ? candidates[0] : candidates[rng.below(count)];
    }
}

void EdgeRecombinationCrossover::crossover(const Permutation&, Order& a, Order& b,
                                           rng::StreamRng& rng) const {
    if (!same_lengths(a, b)) genome::different_lengths();
    const std::size_t n = a.len();
    if (n < 3) return;
    with_scratch([&](Scratch& s) {
        auto ea = a.entries();
        auto eb = b.entries();
        // Both tables must exist before either child is written, since each needs both parents
        // intact.
        edges(ea, eb, s.edges1);
        edges(eb, ea, s.edges2);
        const std::size_t start_a = ea[0];
        const std::size_t start_b = eb[0];
        edge_recombination(s.edges1, start_a, ea, s.index1, s.index2, rng);
        edge_recombination(s.edges2, start_b, eb, s.index1, s.index2, rng);
    });
}

// ---- mutations ----------------------------------------------------------------------------

void InversionMutation::mutate(const Permutation&, Order& g, rng::StreamRng& rng) const {
    const std::size_t n = g.len();
    if (n < 2) return;
    const auto [lo, hi] = mutation_segment(n, rng);
    auto e = g.entries();
    std::reverse(e.begin() + lo, e.begin() + hi);
}

void InsertionMutation::mutate(const Permutation&, Order& g, rng::StreamRng& rng) const {
    const std::size_t n = g.len();
    if (n <= 1) return;
    const std::size_t from = static_cast<std::size_t>(rng.below(n));
    std::size_t to = static_cast<std::size_t>(rng.below(n - 1));
    // Skips from, so the entry always moves and each other position is equally likely: with from =
    // 2, draws 0 and 1 stay, while 2 and 3 become 3 and 4.
    if (to >= from) ++to;
    auto e = g.entries();
    if (from < to) {
        // The entries between shift by one to close the gap: in 0 1 2 3 4, moving from 1 to 3
        // gives 0 2 3 1 4, and from 3 to 1 gives 0 3 1 2 4.
        std::rotate(e.begin() + from, e.begin() + from + 1, e.begin() + to + 1);
    } else {
        std::rotate(e.begin() + to, e.begin() + from, e.begin() + from + 1);
    }
}

void ScrambleMutation::mutate(const Permutation&, Order& g, rng::StreamRng& rng) const {
    const std::size_t n = g.len();
    if (n < 2) return;
    const auto [lo, hi] = mutation_segment(n, rng);
    auto seg = g.entries().subspan(lo, hi - lo);
    with_scratch([&](Scratch& s) {
        s.index1.assign(seg.begin(), seg.end());
        // Ends because the segment holds at least two distinct values, so a different order
        // exists.
        do {
            rng.shuffle(seg);
        } while (std::equal(seg.begin(), seg.end(), s.index1.begin()));
    });
}

}  // namespace brenvald::op::permutation
