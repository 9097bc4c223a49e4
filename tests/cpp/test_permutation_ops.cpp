// Crossovers and mutations of permutations, and their per-thread buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "genome/permutation.hpp"
#include "operator/mutate.hpp"
#include "operator/operator.hpp"
#include "operator/permutation.hpp"
#include "parallel.hpp"
#include "rng.hpp"

namespace test_permutation_ops {

using namespace brenvald;
using namespace brenvald::op::permutation;
using op::mutate::SwapMutation;
using rng::StreamRng;
using V = std::vector<std::size_t>;

namespace {

StreamRng stream(std::uint64_t seed = 17) { return StreamRng::seed_from_u64(seed); }

// The result is dereferenced without a check, so v must hold each of 0..n-1 exactly once.
Order order(V v) { return *Order::make(std::move(v)); }
Permutation space(std::size_t n) { return *Permutation::make(n); }
V of(const Order& o) { return V(o.entries().begin(), o.entries().end()); }

// Operators write genes in place, so the child is passed through Order::make again to have its
// values checked.
bool is_permutation(const Order& o) { return Order::make(of(o)).has_value(); }

// Counts the positions whose genes differ. The length is taken from a, so b must be at least as
// long.
std::size_t differences(const Order& a, const Order& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.len(); ++i) n += a[i] != b[i];
    return n;
}

// A seed whose stream gives this crossover segment first.
template <class Draw>
std::uint64_t seed_for(Draw draw, std::pair<std::size_t, std::size_t> want) {
    // The search has no upper bound: it ends only if draw can produce want. Each seed gets a fresh
    // stream, so a test that rebuilds stream(seed) makes the operator's first draws come out as
    // want.
    for (std::uint64_t seed = 0;; ++seed) {
        StreamRng r = stream(seed);
        if (draw(r) == want) return seed;
    }
}

// These fail at compile time if an operator stops meeting the interface for permutation genomes.
static_assert(op::Crossover<OrderCrossover, Permutation>);
static_assert(op::Crossover<PartiallyMappedCrossover, Permutation>);
static_assert(op::Crossover<CycleCrossover, Permutation>);
static_assert(op::Crossover<EdgeRecombinationCrossover, Permutation>);
static_assert(op::Mutate<InversionMutation, Permutation>);
static_assert(op::Mutate<InsertionMutation, Permutation>);
static_assert(op::Mutate<ScrambleMutation, Permutation>);

const V A9 = {0, 1, 2, 3, 4, 5, 6, 7, 8};
const V B9 = {8, 2, 6, 7, 1, 5, 4, 0, 3};

}  // namespace

TEST(OrderCrossover, WorkedExample) {
    const auto seed = seed_for([](StreamRng& r) { return crossover_segment(9, r); }, {3, 6});
    Order a = order(A9), b = order(B9);
    StreamRng r = stream(seed);
    OrderCrossover{}.crossover(space(9), a, b, r);
    // a keeps 3, 4, 5 at positions 3..5. The other parent is read from position 6 with
    // wrap-around, 4 0 3 8 2 6 7 1 5, and without the kept genes leaves 0 8 2 6 7 1. These fill
    // positions 6, 7, 8, then 0, 1, 2.
    EXPECT_EQ(of(a), (V{6, 7, 1, 3, 4, 5, 0, 8, 2}));
    EXPECT_EQ(of(b), (V{2, 3, 4, 7, 1, 5, 6, 8, 0}));
}

TEST(PartiallyMappedCrossover, WorkedExample) {
    const auto seed = seed_for([](StreamRng& r) { return crossover_segment(9, r); }, {3, 6});
    Order a = order(A9), b = order(B9);
    StreamRng r = stream(seed);
    PartiallyMappedCrossover{}.crossover(space(9), a, b, r);
    // a takes 7, 1, 5 from b at positions 3..5, where it held 3, 4, 5. Outside the segment its 1
    // and 7 would now be repeated, so each is replaced through the pairs 1-4 and 7-3: position 1
    // becomes 4 and position 7 becomes 3.
    EXPECT_EQ(of(a), (V{0, 4, 2, 7, 1, 5, 6, 3, 8}));
    EXPECT_EQ(of(b), (V{8, 2, 6, 3, 4, 5, 1, 0, 7}));
}

TEST(CycleCrossover, Examples) {
    struct Case {
        V a, b, want_a, want_b;
    };
    // Positions fall into cycles that hold the same values in both parents, and every second cycle
    // is exchanged. In the first case the cycles are positions 0..3, 4..5 and 6..7, so only 4 and
    // 5 trade genes. With equal parents an exchange changes nothing.
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7},
         {1, 2, 3, 0, 5, 4, 7, 6},
         {0, 1, 2, 3, 5, 4, 6, 7},
         {1, 2, 3, 0, 4, 5, 7, 6}},
        {{0, 1, 2}, {0, 2, 1}, {0, 2, 1}, {0, 1, 2}},
        {{3, 1, 0, 2}, {3, 1, 0, 2}, {3, 1, 0, 2}, {3, 1, 0, 2}},
        {{0}, {0}, {0}, {0}},
    };
    for (const auto& c : cases) {
        Order a = order(c.a), b = order(c.b);
        StreamRng r = stream();
        const StreamRng before = r;
        CycleCrossover{}.crossover(space(c.a.size()), a, b, r);
        EXPECT_EQ(of(a), c.want_a);
        EXPECT_EQ(of(b), c.want_b);
        // The cycles follow from the parents alone, so the stream must be left untouched.
        EXPECT_EQ(r, before);
    }
}

TEST(PermutationCrossovers, ShortGenomesAndSegments) {
    // Length 1 for every crossover, length 2 for edge recombination: no change, no draw.
    StreamRng r = stream();
    const StreamRng before = r;
    Order a = order({0}), b = order({0});
    OrderCrossover{}.crossover(space(1), a, b, r);
    PartiallyMappedCrossover{}.crossover(space(1), a, b, r);
    EdgeRecombinationCrossover{}.crossover(space(1), a, b, r);
    Order c = order({0, 1}), d = order({1, 0});
    EdgeRecombinationCrossover{}.crossover(space(2), c, d, r);
    EXPECT_EQ(of(c), (V{0, 1}));
    EXPECT_EQ(of(d), (V{1, 0}));
    EXPECT_EQ(r, before);
    // n = 2: the order crossover keeps one gene and refills the other from itself.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        StreamRng s = stream(seed);
        Order e = order({0, 1}), f = order({1, 0});
        OrderCrossover{}.crossover(space(2), e, f, s);
        EXPECT_EQ(of(e), (V{0, 1}));
        EXPECT_EQ(of(f), (V{1, 0}));
    }
    // The segment is never the whole genome, and always at least one gene.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        StreamRng s = stream(seed);
        auto [lo, hi] = crossover_segment(5, s);
        EXPECT_LT(lo, hi);
        EXPECT_LT(hi - lo, 5u);
        auto [mlo, mhi] = mutation_segment(5, s);
        // One gene cannot be reversed or reordered, so a mutation segment has at least two
        // positions. Unlike a crossover segment it may cover the whole genome, which is the only
        // choice at length 2.
        EXPECT_GE(mhi - mlo, 2u);
        EXPECT_LE(mhi, 5u);
    }
}

TEST(PermutationCrossovers, ChildrenArePermutations) {
    const std::size_t n = 37;
    const auto rep = space(n);
    StreamRng r = stream();
    for (int trial = 0; trial < 60; ++trial) {
        const Order pa = rep.random_genome(r), pb = rep.random_genome(r);
        auto check = [&](const auto& op) {
            // Crossover overwrites both arguments with the children, so every operator starts from
            // new copies of the same parents.
            Order a = pa, b = pb;
            op.crossover(rep, a, b, r);
            EXPECT_TRUE(is_permutation(a));
            EXPECT_TRUE(is_permutation(b));
            EXPECT_EQ(a.len(), n);
        };
        check(OrderCrossover{});
        check(PartiallyMappedCrossover{});
        check(CycleCrossover{});
        check(EdgeRecombinationCrossover{});
    }
}

TEST(PartiallyMappedCrossover, HoldsTheDonorSegment) {
    const std::size_t n = 12;
    StreamRng r = stream(4);
    for (int trial = 0; trial < 40; ++trial) {
        const Order pa = space(n).random_genome(r), pb = space(n).random_genome(r);
        // The probe is copied after the parents are drawn, so it yields the very segment the
        // crossover is about to use. The later comparison of streams shows that the segment is all
        // the crossover draws.
        StreamRng probe = r;
        auto [lo, hi] = crossover_segment(n, probe);
        Order a = pa, b = pb;
        PartiallyMappedCrossover{}.crossover(space(n), a, b, r);
        EXPECT_EQ(r, probe);
        for (std::size_t i = lo; i < hi; ++i) {
            EXPECT_EQ(a[i], pb[i]);
            EXPECT_EQ(b[i], pa[i]);
        }
    }
}

TEST(EdgeRecombination, Edges) {
    std::vector<EdgeList> table;
    edges(V{0, 1, 2, 3, 4}, V{0, 2, 4, 1, 3}, table);
    std::vector<V> lists;
    for (const auto& e : table) lists.emplace_back(e.view().begin(), e.view().end());
    // The list at index v holds the neighbours of v: before and after it in the first parent, then
    // the same in the second, with both parents closed into rings. For 0 that is 4, 1 and then 3,
    // 2.
    EXPECT_EQ(lists, (std::vector<V>{
                         {4, 1, 3, 2}, {0, 2, 4, 3}, {1, 3, 0, 4}, {2, 4, 1, 0}, {3, 0, 2, 1}}));
    // The table still holds five lists from the first call, so edges must shrink it to three and
    // clear old neighbours. The second parent is the first reversed, so its neighbours are repeats
    // and each list keeps two.
    edges(V{0, 1, 2}, V{2, 1, 0}, table);
    lists.clear();
    for (const auto& e : table) lists.emplace_back(e.view().begin(), e.view().end());
    EXPECT_EQ(lists, (std::vector<V>{{2, 1}, {0, 2}, {1, 0}}));
}

TEST(EdgeRecombination, IdenticalParentsGiveTheRing) {
    const V p = {4, 2, 0, 5, 1, 3};
    V forward = p, backward = {4, 3, 1, 5, 0, 2};
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        Order a = order(p), b = order(p);
        StreamRng r = stream(seed);
        StreamRng ref = r;
        EdgeRecombinationCrossover{}.crossover(space(6), a, b, r);
        EXPECT_TRUE(of(a) == forward || of(a) == backward);
        EXPECT_TRUE(of(b) == forward || of(b) == backward);
        // The child starts at the parent's first gene, 4, whose neighbours are listed as 3, 2.
        // Both have one neighbour left, so a draw breaks the tie: 0 takes 3 and runs backward, 1
        // takes 2 and runs forward. After that each gene has a single unplaced neighbour and
        // nothing more is drawn.
        EXPECT_EQ(of(a) == forward, ref.below(2) == 1);
        EXPECT_EQ(of(b) == forward, ref.below(2) == 1);
        EXPECT_EQ(r, ref);  // one draw per child
    }
}

TEST(EdgeRecombination, DeadEndsChooseAmongTheUnplaced) {
    // 0's only neighbour is 1, whose only neighbour is 0: after 0, 1 the
    // next value is a uniform choice among the unplaced 2, 3, 4 (list order
    // after the swap-removals: 4, 3, 2).
    std::vector<EdgeList> table(5);
    table[0].add(0, 1);
    table[1].add(1, 0);
    table[2].add(2, 3);
    table[3].add(3, 2);
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        // Each seed works on its own copy, so no run can see changes made to the table by an
        // earlier one.
        auto t = table;
        V child(5), unplaced, where;
        StreamRng r = stream(seed);
        StreamRng ref = r;
        edge_recombination(t, 0, child, unplaced, where, r);
        EXPECT_EQ(child[0], 0u);
        EXPECT_EQ(child[1], 1u);
        // A removal moves the last entry into the gap: 0 1 2 3 4 becomes 4 1 2 3 once 0 is placed,
        // then 4 3 2 once 1 is. The draw indexes this order, so another way of removing would
        // change the results for a given seed.
        const V rest = {4, 3, 2};
        EXPECT_EQ(child[2], rest[ref.below(3)]);
        Order o = order(child);
        EXPECT_TRUE(is_permutation(o));
    }
}

TEST(PermutationMutations, ShortGenomesDrawNothing) {
    StreamRng r = stream();
    const StreamRng before = r;
    Order g = order({0});
    for (std::uint64_t c : {1, 3}) SwapMutation{c}.mutate(space(1), g, r);
    InversionMutation{}.mutate(space(1), g, r);
    InsertionMutation{}.mutate(space(1), g, r);
    ScrambleMutation{}.mutate(space(1), g, r);
    EXPECT_EQ(of(g), V{0});
    EXPECT_EQ(r, before);
}

TEST(SwapMutation, Pairs) {
    struct Case {
        std::uint64_t count;
        std::size_t n, changed;
    };
    // The swapped pairs share no position, so the number of changed genes is twice the smaller of
    // count and n / 2, rounded down. With n = 5 there is room for two pairs, so both 3 and 1000
    // swaps change 4 genes.
    const Case cases[] = {{1, 2, 2},    {1, 9, 2},  {3, 5, 4},  {3, 6, 6},
                          {1000, 5, 4}, {4, 40, 8}, {6, 40, 12}};
    StreamRng r = stream();
    for (const auto& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const Order start = space(c.n).random_genome(r);
            Order g = start;
            SwapMutation{c.count}.mutate(space(c.n), g, r);
            EXPECT_EQ(differences(start, g), c.changed) << c.count << " " << c.n;
            EXPECT_TRUE(is_permutation(g));
        }
    }
}

TEST(InversionMutation, Segments) {
    StreamRng r = stream();
    for (int trial = 0; trial < 10; ++trial) {
        Order g = order({0, 1});
        InversionMutation{}.mutate(space(2), g, r);
        EXPECT_EQ(of(g), (V{1, 0}));
    }
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        StreamRng s = stream(seed);
        StreamRng probe = s;
        auto [lo, hi] = mutation_segment(8, probe);
        Order g = Order::identity(8);
        InversionMutation{}.mutate(space(8), g, s);
        V want = of(Order::identity(8));
        // The segment is half open: bounds 2 and 5 turn 0 1 2 3 4 5 6 7 into 0 1 4 3 2 5 6 7.
        std::reverse(want.begin() + lo, want.begin() + hi);
        EXPECT_EQ(of(g), want);
        EXPECT_EQ(s, probe);
    }
}

TEST(InsertionMutation, Examples) {
    auto draws = [](StreamRng& r) {
        std::size_t from = r.below(6), to = r.below(5);
        // The target is drawn from one value fewer and stepped over from, so the two never match
        // and each other position is equally likely. With from = 1, a draw of 3 means position 4.
        // The draws must stay in the operator's order, or the seed found will not give the wanted
        // move.
        if (to >= from) ++to;
        return std::pair{from, to};
    };
    struct Case {
        std::size_t from, to;
        V want;
    };
    // to is the gene's index in the finished genome, not a gap in the old one. Moving 1 to 4
    // shifts 2, 3 and 4 left by one and leaves gene 1 at index 4.
    const Case cases[] = {{1, 4, {0, 2, 3, 4, 1, 5}},
                          {4, 1, {0, 4, 1, 2, 3, 5}},
                          {0, 5, {1, 2, 3, 4, 5, 0}},
                          {5, 0, {5, 0, 1, 2, 3, 4}},
                          {2, 3, {0, 1, 3, 2, 4, 5}}};
    for (const auto& c : cases) {
        StreamRng r = stream(seed_for(draws, {c.from, c.to}));
        Order g = Order::identity(6);
        InsertionMutation{}.mutate(space(6), g, r);
        EXPECT_EQ(of(g), c.want);
    }
}

TEST(ScrambleMutation, AlwaysChanges) {
    StreamRng r = stream();
    for (int trial = 0; trial < 20; ++trial) {
        Order g = order({0, 1});
        ScrambleMutation{}.mutate(space(2), g, r);
        // A plain shuffle of two genes would leave them as they were about half the time, so this
        // holds only if the unchanged arrangement is ruled out.
        EXPECT_EQ(of(g), (V{1, 0}));
    }
    for (int trial = 0; trial < 100; ++trial) {
        const Order start = space(5).random_genome(r);
        Order g = start;
        StreamRng probe = r;
        auto [lo, hi] = mutation_segment(5, probe);
        ScrambleMutation{}.mutate(space(5), g, r);
        EXPECT_GT(differences(start, g), 0u);
        EXPECT_TRUE(is_permutation(g));
        for (std::size_t i = 0; i < 5; ++i) {
            // Genes outside the segment must stay in place; the differences counted above all have
            // to come from inside it.
            if (i < lo || i >= hi) {
                EXPECT_EQ(g[i], start[i]);
            }
        }
    }
}

TEST(PermutationOperators, SameResultsOnManyThreads) {
    // Each task has its own stream; the per-thread buffers must not leak
    // between tasks, whatever the thread count.
    const std::size_t n = 50, tasks = 64;
    const auto rep = space(n);
    auto run = [&] {
        std::vector<V> out(tasks);
        const StreamRng root = stream(99);
        parallel::for_each_position(tasks, [&](std::size_t t) {
            // The stream depends only on the root and t, not on which thread runs the task or
            // when, which is what makes the two runs comparable.
            StreamRng r = root.derive(t);
            Order a = rep.random_genome(r), b = rep.random_genome(r);
            switch (t % 5) {
                case 0:
                    OrderCrossover{}.crossover(rep, a, b, r);
                    break;
                case 1:
                    PartiallyMappedCrossover{}.crossover(rep, a, b, r);
                    break;
                case 2:
                    CycleCrossover{}.crossover(rep, a, b, r);
                    break;
                case 3:
                    EdgeRecombinationCrossover{}.crossover(rep, a, b, r);
                    break;
                default:
                    ScrambleMutation{}.mutate(rep, a, r);
                    break;
            }
            // Each task writes only its own slot of a vector sized beforehand, so no locking is
            // needed. Both genomes are joined so that a difference in either child is seen; the
            // scramble case leaves b as drawn.
            out[t] = of(a);
            V rest = of(b);
            out[t].insert(out[t].end(), rest.begin(), rest.end());
        });
        return out;
    };
    std::vector<V> one;
    {
        // The limit lives in its own block so that it ends before the second run, which then uses
        // the default thread count.
        parallel::ThreadLimit limit(1);
        one = run();
    }
    EXPECT_EQ(run(), one);
}

}  // namespace test_permutation_ops
