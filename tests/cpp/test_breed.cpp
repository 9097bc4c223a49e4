// Offspring breeding of the multi-objective algorithms, the spare genome
// buffers, duplicate rejection, the duplicate-free front copy and the saved
// variation settings.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/digest.hpp"
#include "genome_support.hpp"
#include "multi/breed.hpp"
#include "operator/saved.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_breed {

namespace {

using namespace brenvald;
using namespace brenvald::multi::breed;
using genome::adaptive::AdaptiveReal;
using genome::adaptive::AdaptiveReals;
using genome::binary::Binary;
using genome::binary::Bits;
using genome::integer::Integer;
using genome::integer::Integers;
using genome::permutation::Order;
using genome::permutation::Permutation;
using genome::real::Real;
using genome::real::Reals;
using genome_test::made;
using rng::Chance;
using rng::StreamRng;
using serial_check::Bytes;

// Genomes compare by bit pattern here, so a gene with this value equals a copy of itself. As a
// score it does not equal itself under ==, so score checks go through isnan or is_failed.
constexpr double nan_bits = std::numeric_limits<double>::quiet_NaN();

Scores scored(double a, double b) { return Scores::from_values(std::vector{a, b}).value(); }

// Without scores or age this gives an unscored member of age 0, the form a freshly bred child has.
// expected_children builds its children through it.
template <class G>
Member<G> member(G g, std::optional<Scores> s = std::nullopt, std::uint32_t age = 0) {
    return Member<G>(std::move(g), std::move(s), age);
}

Bits bits(std::initializer_list<int> v) {
    std::vector<bool> b;
    for (int x : v) b.push_back(x != 0);
    return Bits::from_bools(b);
}

// Puts every genome under one digest, so a result is right only if equal digests are followed by a
// comparison of the genomes themselves.
std::uint64_t constant_digest_reals(const Reals&) { return 7; }
// Leaves four possible digests, so both shared and differing digests occur within one small
// population.
std::uint64_t low_digest_reals(const Reals& g) { return engine::info::digest(g) & 3; }
// For a copy given every digest: computing one is a fault.
std::uint64_t refused_digest_reals(const Reals&) { throw std::logic_error("a digest computed"); }
std::uint64_t constant_digest_bits(const Bits&) { return 7; }
// Leaves two possible digests, 0 and 1, so three or more distinct genomes are certain to collide.
std::uint64_t low_digest_bits(const Bits& g) { return engine::info::digest(g) & 1; }

// The children of breed, worked out directly from the rules: pair k draws
// from base.derive(k), every child is compared with the whole population and
// every child accepted so far while the budget lasts.
template <class V>
std::vector<Member<typename V::Genome>> expected_children(
    const V& v, const std::vector<Member<typename V::Genome>>& population, std::size_t count,
    StreamRng rng, const std::function<std::size_t(StreamRng&)>& choose) {
    using G = typename V::Genome;
    // rng is a copy, so working out the children leaves the caller's stream where it was. No
    // digest is used here: duplicates are found by comparing genomes, which makes the result a
    // yardstick for every digest and filter mode.
    std::vector<Member<G>> out;
    if (count == 0) return out;
    // One number is drawn from the stream and all pairs derive from it. Because derive(k) depends
    // on k alone, a pair gets the same draws however many pairs were bred before it.
    const StreamRng base = rng.derive(rng.next_u64());
    // 100 rejections for each child wanted: 1 child gives 100, 5 give 500. The count is shared by
    // the whole call and is not renewed per child.
    std::uint64_t budget = count * 100;
    // k has no upper limit. The loop still ends, because once the budget is spent each further
    // child is accepted without a comparison.
    for (std::uint64_t k = 0; out.size() < count; ++k) {
        // The order of draws from s is part of the rule: parent A, parent B, the crossover chance,
        // the crossover, then for each child its mutation chance and mutation. Swapping any two
        // changes the children for a given seed.
        StreamRng s = base.derive(k);
        const std::size_t a = choose(s);
        const std::size_t b = choose(s);
        G kids[2] = {population[a].genome, population[b].genome};
        if (v.crossover_chance.test(s)) {
            v.crossover.crossover(v.representation, kids[0], kids[1], s);
        }
        // Both children go through mutation before either is judged, so a second child that turns
        // out to be surplus has still made its draws.
        for (auto& kid : kids) {
            if (v.mutation_chance.test(s)) v.mutation.mutate(v.representation, kid, s);
        }
        for (auto& kid : kids) {
            if (out.size() == count) break;
            // With the budget at 0 the comparison is skipped altogether, so a child accepted then
            // may repeat a member or an earlier child.
            if (v.eliminate_duplicates && budget > 0) {
                bool seen = false;
                // Members of out are compared as well as the population, so the second child of a
                // pair is also checked against the first if that one was just accepted.
                for (const auto& m : population) seen = seen || m.genome == kid;
                for (const auto& m : out) seen = seen || m.genome == kid;
                if (seen) {
                    // Only rejections spend the budget; an accepted child costs nothing.
                    --budget;
                    continue;
                }
            }
            std::optional<Scores> f;
            // The finished genome decides, not whether crossover or mutation took place: a child
            // changed back into its parent inherits too. Parent A is asked first, and if it is
            // equal but unscored the child stays unscored even when B has scores.
            if (kid == population[a].genome) {
                f = population[a].fitness;
            } else if (kid == population[b].genome) {
                f = population[b].fitness;
            }
            out.push_back(member(kid, f));
        }
    }
    return out;
}

template <class G>
void expect_same_members(const std::vector<Member<G>>& got, const std::vector<Member<G>>& want) {
    // The assertion ends this helper only, not the test that called it. It has to come first,
    // since the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].genome == want[i].genome) << "child " << i;
        // Presence is compared apart from the values, so a child that wrongly gained or lost its
        // scores is reported even though the value check below is then skipped.
        EXPECT_EQ(got[i].fitness.has_value(), want[i].fitness.has_value()) << "child " << i;
        if (got[i].fitness && want[i].fitness) {
            // Only objective 0 is compared. That tells parents apart as long as it differs between
            // members, and it needs populations without failed scores, because NaN would not
            // compare equal to NaN.
            EXPECT_EQ(got[i].fitness->values()[0], want[i].fitness->values()[0]);
        }
        EXPECT_EQ(got[i].age, 0u);
    }
}

// Breeds with a fresh pool of spares and compares the children with those
// worked out directly; gives the children.
template <class V, class C>
std::vector<Member<typename V::Genome>> breed_as_worked_out(
    const V& v, const std::vector<Member<typename V::Genome>>& population, std::size_t count,
    std::uint64_t seed, C choose,
    Digest<typename V::Genome> digest = &genome_digest<typename V::Genome>) {
    using G = typename V::Genome;
    // Both runs start from the same seed and call the same chooser, so choose must depend only on
    // the stream it is handed. One that counted its calls would answer differently the second
    // time.
    auto want = expected_children(v, population, count, StreamRng::seed_from_u64(seed),
                                  std::function<std::size_t(StreamRng&)>(choose));
    auto rng = StreamRng::seed_from_u64(seed);
    Spares<G> spares;
    std::vector<Member<G>> children;
    v.breed(population, count, rng, choose, children, spares, digest);
    expect_same_members(children, want);
    return children;
}

RealVariation real_variation(std::size_t genes, double crossover_rate, double mutation_rate,
                             bool eliminate) {
    // Two chances act on mutation: mutation_rate decides whether a child is mutated at all, and 1
    // / genes then applies to each gene. With 4 genes that is 0.25 per gene, about one changed
    // gene per mutated child.
    return RealVariation{made(Real::uniform(genes, {0.0, 1.0})),
                         op::crossover::SimulatedBinaryCrossover{15.0},
                         made(op::mutate::PolynomialMutation::per_gene(1.0 / genes, 20.0)),
                         Chance(crossover_rate), Chance(mutation_rate), eliminate};
}

std::vector<Member<Reals>> real_population(std::size_t n, std::size_t genes, std::uint64_t seed) {
    auto rng = StreamRng::seed_from_u64(seed);
    std::vector<Member<Reals>> pop;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> g(genes);
        for (auto& x : g) x = rng.u53();
        pop.push_back(member(Reals(g), scored(rng.u53(), rng.u53())));
    }
    return pop;
}

// A variation over few distinct genes and members whose genes are the bits of
// their index, so that children repeat members and each other.
RealVariation few_genes_variation(std::size_t genes, double crossover_rate,
                                  double mutation_rate, bool eliminate) {
    // Crossover mixes the parents' genes without making new values, and mutation is set to a count
    // of one gene, so children stay close to members that already exist.
    return RealVariation{made(Real::uniform(genes, {0.0, 1.0})), op::UniformCrossover{0.5},
                         op::mutate::UniformMutation{op::mutate::Mode::of_count(1)},
                         Chance(crossover_rate), Chance(mutation_rate), eliminate};
}

std::vector<Member<Reals>> bit_population(std::size_t n, std::size_t genes) {
    std::vector<Member<Reals>> pop;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> g(genes);
        // Gene j is bit j of the index: member 5 with 3 genes is {1, 0, 1}. Only 2^genes patterns
        // exist, so with 6 members of 2 genes, members 4 and 5 repeat 0 and 1.
        for (std::size_t j = 0; j < genes; ++j) g[j] = ((i >> j) & 1) ? 1.0 : 0.0;
        // Objective 0 is the member's index, so an inherited score shows which of several equal
        // members it came from.
        pop.push_back(member(Reals(g), scored(double(i), 0.0)));
    }
    return pop;
}

// ---- the digest table ---------------------------------------------------------------

TEST(BreedDigestTable, FirstInsertWinsAndCollidingSlotsProbe) {
    DigestTable t;
    t.reset(0);
    // A table reset for no entries must still answer a lookup.
    EXPECT_EQ(t.find(5), DigestTable::none);
    t.reset(3);  // 8 slots or more: keys 1, 1 + 2^20, 1 + 2^40 share a slot
    // The keys agree in their low 20 bits and differ only above them.
    const std::uint64_t keys[] = {1, 1 + (std::uint64_t{1} << 20), 1 + (std::uint64_t{1} << 40)};
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(t.insert(keys[i], i));
    // A repeated key is refused and keeps its first value: the next line still finds 1 under
    // keys[1], not 9.
    EXPECT_FALSE(t.insert(keys[1], 9));
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(t.find(keys[i]), i);
    EXPECT_EQ(t.find(2), DigestTable::none);
    // This key shares its low bits with the three held ones but was not inserted. Finding it would
    // mean that the slot had been trusted without comparing the whole key.
    EXPECT_EQ(t.find(1 + (std::uint64_t{1} << 30)), DigestTable::none);
    // Entries from before a reset must be gone, or digests of an earlier call would be taken for
    // genomes of the present one.
    t.reset(1);
    EXPECT_EQ(t.find(keys[0]), DigestTable::none);
    // The key is passed through unchanged, with no second round of hashing.
    EXPECT_EQ(Identity{}(0x1234), 0x1234u);
}

// ---- spare buffers -------------------------------------------------------------------

TEST(BreedSpares, CopyFromAnEmptyPoolHasExactlyTheSourcesLength) {
    Spares<Reals> spares;
    // Both special values show whether bits are copied and compared: -0.0 equals 0.0 under ==, and
    // NaN does not equal itself.
    Reals src({1.0, -0.0, nan_bits});
    Reals c = spares.copy(src);
    EXPECT_TRUE(c == src);
    // With nothing to reuse, the copy allocates room for its 3 genes and no more.
    EXPECT_EQ(c.genes.capacity(), 3u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.genes[1]), std::bit_cast<std::uint64_t>(-0.0));
    // Copying an empty genome from an empty pool allocates nothing.
    Reals none = spares.copy(Reals());
    EXPECT_EQ(none.genes.capacity(), 0u);
}

TEST(BreedSpares, ReusesTheLastSpareAndItsStorage) {
    Spares<Reals> spares;
    Reals longer(std::vector<double>(10, 5.0));
    // Moving a vector hands over its buffer, so this address still identifies the storage once the
    // genome has gone into the pool.
    const double* storage = longer.genes.data();
    // The short genome goes in first and the long one last, so taking from the wrong end would
    // show up as different storage.
    spares.put_back(Reals({9.0}));
    spares.put_back(std::move(longer));
    Reals c = spares.copy(Reals({1.0, 2.0}));
    EXPECT_EQ(c.genes, (std::vector{1.0, 2.0}));
    EXPECT_EQ(c.genes.data(), storage);  // the spare put back last
    // Shortening from 10 genes to 2 keeps the room for 10, so later growth of this genome need not
    // allocate.
    EXPECT_GE(c.genes.capacity(), 10u);
    // The one spare left holds a single gene, so its contents have to be replaced and extended to
    // three.
    Reals d = spares.copy(Reals({3.0, 4.0, 5.0}));  // shorter spare: grows
    EXPECT_EQ(d.genes, (std::vector{3.0, 4.0, 5.0}));
    // Each copy used up one spare, so two copies emptied the pool.
    EXPECT_TRUE(spares.empty());
}

TEST(BreedSpares, ScalarsComeFromTheSource) {
    Spares<Bits> bit_spares;
    // The spare is far longer than the source. If only the words were copied, the old length of
    // 130 would survive and the copy would be a different genome.
    bit_spares.put_back(Bits::zeros(130));
    Bits b = bit_spares.copy(bits({1, 0, 1}));
    EXPECT_EQ(b.len(), 3u);
    EXPECT_TRUE(b == bits({1, 0, 1}));

    Spares<AdaptiveReals> adaptive_spares;
    // The step lies outside the gene list, so a copy that reused the spare and replaced only its
    // genes would keep 0.25.
    adaptive_spares.put_back(AdaptiveReals({1.0, 2.0, 3.0}, 0.25));
    AdaptiveReals a = adaptive_spares.copy(AdaptiveReals({7.0}, 0.5));
    EXPECT_EQ(a.step, 0.5);
    EXPECT_EQ(a.genes, (std::vector{7.0}));
}

TEST(BreedSpares, PutsBackTheGenomesOfDepartingMembers) {
    Spares<Integers> spares;
    std::vector<Member<Integers>> gone;
    gone.push_back(member(Integers({1, 2})));
    gone.push_back(member(Integers({3})));
    spares.put_back_all(std::move(gone));
    // The vector given away is left empty, so its owner can fill it again at once.
    EXPECT_TRUE(gone.empty());
    ASSERT_EQ(spares.size(), 2u);
    // Spares come out last in, first out: the genome of the second member precedes that of the
    // first.
    EXPECT_EQ(spares.take().genes, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(spares.take().genes, (std::vector<std::int64_t>{1, 2}));
    // Taking from a pool that has run dry gives an empty genome, not an error.
    EXPECT_EQ(spares.take().genes.size(), 0u);
}

// ---- breeding --------------------------------------------------------------------------

TEST(Breed, NoChildrenDrawsNothingAndEmptiesTheOutput) {
    auto v = real_variation(3, 0.9, 1.0, true);
    auto pop = real_population(4, 3, 1);
    auto rng = StreamRng::seed_from_u64(5);
    const auto before = rng.word_position();
    // A leftover child from an earlier call, so that an output left untouched would be noticed.
    std::vector<Member<Reals>> children{member(Reals({1.0, 1.0, 1.0}))};
    Spares<Reals> spares;
    spares.put_back(Reals({0.0}));
    int calls = 0;
    v.breed(pop, 0, rng, [&](StreamRng&) -> std::size_t { return ++calls, 0; }, children, spares);
    EXPECT_TRUE(children.empty());
    // Zero children must not even make the one draw that seeds the pairs, or every later draw of
    // the caller would shift.
    EXPECT_EQ(rng.word_position(), before);
    // The leftover child's genome is dropped and not pooled: the pool holds the same single spare
    // as before.
    EXPECT_EQ(spares.size(), 1u);
    EXPECT_EQ(calls, 0);
}

TEST(Breed, OneDrawFromTheStreamPerCall) {
    auto v = real_variation(5, 0.9, 1.0, true);
    auto pop = real_population(10, 5, 2);
    auto rng = StreamRng::seed_from_u64(6);
    const auto before = rng.word_position();
    std::vector<Member<Reals>> children;
    Spares<Reals> spares;
    v.breed(pop, 10, rng, [&](StreamRng& s) { return std::size_t(s.below(10)); }, children,
            spares);
    // The position counts words, and the one 64-bit draw takes two of them. Parent choices,
    // crossover and mutation for all 10 children draw from derived streams and leave no trace
    // here.
    EXPECT_EQ(rng.word_position(), before + 2);
}

// Five children: three pairs, the last child B goes back to the spares.
TEST(Breed, SurplusChildGoesBackToTheSpares) {
    // The filter is off, so no child can be rejected and the number of pairs is fixed by the count
    // alone.
    auto v = real_variation(4, 1.0, 1.0, false);
    auto pop = real_population(6, 4, 3);
    Spares<Reals> spares;
    // Eight spares of full length cover the six children bred, so neither a missing spare nor
    // growth gives a reason to allocate.
    for (int i = 0; i < 8; ++i) spares.put_back(Reals(std::vector<double>(4, -1.0)));
    // The addresses are noted before breeding, since afterwards the buffers are spread over
    // children and pool.
    std::set<const double*> storage;
    for (const auto& g : spares.genomes()) storage.insert(g.genes.data());
    auto rng = StreamRng::seed_from_u64(9);
    int calls = 0;
    std::vector<Member<Reals>> children;
    v.breed(pop, 5, rng, [&](StreamRng& s) { return ++calls, std::size_t(s.below(6)); }, children,
            spares);
    EXPECT_EQ(children.size(), 5u);
    // Three pairs with two parents each. The third pair is bred whole although only one of its
    // children is wanted.
    EXPECT_EQ(calls, 6);
    // Six spares are taken for three pairs and one comes back with the surplus child, which leaves
    // 3 of 8.
    EXPECT_EQ(spares.size(), 8u - 6u + 1u);
    // Every child and every spare reuses storage that was in the pool.
    for (const auto& c : children) EXPECT_EQ(storage.count(c.genome.genes.data()), 1u);
    for (const auto& g : spares.genomes()) EXPECT_EQ(storage.count(g.genes.data()), 1u);
}

TEST(Breed, OneChildPerPairWhenOneIsWanted) {
    auto v = real_variation(4, 1.0, 1.0, true);
    auto pop = real_population(6, 4, 4);
    Spares<Reals> spares;
    auto rng = StreamRng::seed_from_u64(10);
    std::vector<Member<Reals>> children;
    int calls = 0;
    v.breed(pop, 1, rng, [&](StreamRng& s) { return ++calls, std::size_t(s.below(6)); }, children,
            spares);
    EXPECT_EQ(children.size(), 1u);
    // One pair is enough because its first child is new. A rejected pair would have called the
    // chooser twice more.
    EXPECT_EQ(calls, 2);
    // The pool started empty, so this one spare is the second child, which was bred but not
    // wanted.
    EXPECT_EQ(spares.size(), 1u);
}

// Children equal to a parent carry that parent's scores (A before B), present or absent.
TEST(Breed, ScoreInheritance) {
    const Reals g1({0.5, 0.5});
    const Reals g2({0.25, 0.75});
    std::vector<Member<Reals>> pop{
        member(g1),                          // 0: unscored
        member(g1, scored(1.0, 1.0)),        // 1: scored, same genome as 0
        member(g2, scored(2.0, 2.0)),        // 2
        member(g2, Scores::failed(2)),       // 3: failed, same genome as 2
    };
    // Parents a and b are indices into pop. An empty child_a or child_b means no scores at all,
    // while NaN stands for scores that are present but failed.
    struct Case {
        std::size_t a, b;
        std::optional<double> child_a, child_b;  // objective 0 of the inherited scores
    };
    const double failed = nan_bits;
    // In {3, 2} both children equal member 3, which is asked first, so both are failed although
    // member 2 holds good scores. Turned round, {2, 3} gives 2.0 twice.
    const Case cases[] = {
        {2, 0, 2.0, std::nullopt},
        {0, 1, std::nullopt, std::nullopt},  // A unscored: nothing, though B is equal and scored
        {1, 0, 1.0, 1.0},                    // B equal to A: A's scores
        {3, 2, failed, failed},
        {2, 3, 2.0, 2.0},
        {1, 2, 1.0, 2.0},
        {2, 2, 2.0, 2.0},                    // A = B: both copies of one member
    };
    // With both chances at 0 the children are exact copies of their parents. The filter has to be
    // off, as it would reject such copies.
    auto v = real_variation(2, 0.0, 0.0, false);
    for (const auto& c : cases) {
        // The script names the two parents of a single pair. Two children need no second pair,
        // which would read past its end.
        std::vector<std::size_t> script{c.a, c.b};
        std::size_t next = 0;
        Spares<Reals> spares;
        std::vector<Member<Reals>> children;
        auto rng = StreamRng::seed_from_u64(1);
        v.breed(pop, 2, rng, [&](StreamRng&) { return script[next++]; }, children, spares);
        ASSERT_EQ(children.size(), 2u);
        const std::optional<double> want[2] = {c.child_a, c.child_b};
        for (int i = 0; i < 2; ++i) {
            const auto& f = children[i].fitness;
            ASSERT_EQ(f.has_value(), want[i].has_value()) << c.a << "," << c.b << " child " << i;
            // A NaN expectation cannot be checked with ==, so it is turned into a question about
            // the failed state. The assertion above has made sure that want[i] holds a value
            // whenever f does.
            if (f && std::isnan(*want[i])) {
                EXPECT_TRUE(f->is_failed());
            } else if (f) {
                EXPECT_EQ((*f)[0], *want[i]);
            }
        }
        EXPECT_TRUE(children[0].genome == pop[c.a].genome);
        EXPECT_TRUE(children[1].genome == pop[c.b].genome);
    }
}

// Both chances never, one child wanted, every member alike: 100 children are
// rejected, the 101st is taken unexamined with parent A's scores.
TEST(Breed, RejectionBudgetRunsOut) {
    std::vector<Member<Reals>> pop{member(Reals({0.5}), scored(1.0, 2.0)),
                                   member(Reals({0.5}), scored(3.0, 4.0))};
    auto v = real_variation(1, 0.0, 0.0, true);
    auto rng = StreamRng::seed_from_u64(2);
    Spares<Reals> spares;
    std::vector<Member<Reals>> children;
    int calls = 0;
    std::vector<std::size_t> firsts;
    v.breed(
        pop, 1, rng,
        [&](StreamRng& s) {
            const std::size_t i = s.below(2);
            // Calls come in twos, parent A on the even ones counted from 0, so firsts ends with
            // parent A of the last pair bred.
            if (calls++ % 2 == 0) firsts.push_back(i);
            return i;
        },
        children, spares);
    ASSERT_EQ(children.size(), 1u);
    // 50 pairs give the 100 rejected children. Pair 51 supplies the accepted one, which makes 51
    // pairs and 102 calls.
    EXPECT_EQ(calls, 2 * 51);
    // Both members have the same genome, so only the score tells whether parent A of the last pair
    // was used.
    EXPECT_EQ((*children[0].fitness)[0], pop[firsts.back()].fitness->values()[0]);
    EXPECT_EQ(spares.size(), 1u);  // the rejected ones were taken again; one surplus
    EXPECT_EQ(rejection_budget(1), 100u);
    // The budget stops at the largest value instead of wrapping round, which could otherwise leave
    // a huge count with a small budget.
    EXPECT_EQ(rejection_budget(std::numeric_limits<std::size_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(Breed, FilterModes) {
    struct Case {
        bool eliminate;
        std::size_t population, count;
        FilterMode mode;
    };
    // Comparing one by one holds at 64 members and 8 children; a 65th member or a 9th child brings
    // in the table. Switching elimination off wins over both sizes.
    const Case cases[] = {
        {false, 1000, 100, FilterMode::off}, {true, 1000, 8, FilterMode::table},
        {true, 64, 8, FilterMode::linear},   {true, 65, 8, FilterMode::table},
        {true, 2, 9, FilterMode::table},     {true, 2, 0, FilterMode::linear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_mode(c.eliminate, c.population, c.count), c.mode)
            << c.population << " " << c.count;
    }
}

// The children agree with the rules worked out directly, in every filter
// mode, with true digests and with colliding ones.
TEST(Breed, DuplicateRejectionTable) {
    struct Case {
        std::size_t population, count, genes;
        double crossover_rate, mutation_rate;
        bool eliminate;
    };
    // Counts 8 and 9 with 6 members, and 70 members with 8 children, fall on either side of the
    // change from linear to table. With both chances 0 every child repeats a member: for 5
    // children from 2 members, 500 are rejected before copies are let in.
    const Case cases[] = {
        {6, 8, 2, 0.5, 0.5, true},   {6, 9, 2, 0.5, 0.5, true},  {70, 8, 2, 0.5, 0.5, true},
        {2, 5, 1, 0.0, 0.0, true},   {3, 9, 1, 0.0, 0.1, true},  {6, 7, 3, 0.9, 1.0, false},
        {40, 40, 5, 0.9, 0.2, true}, {3, 2, 1, 0.0, 0.0, true},
    };
    // A digest may only save comparisons, not decide equality. The expected children use none, so
    // all three functions have to lead to the same result.
    const Digest<Reals> digests[] = {&genome_digest<Reals>, &constant_digest_reals,
                                     &low_digest_reals};
    for (const auto& c : cases) {
        auto v = few_genes_variation(c.genes, c.crossover_rate, c.mutation_rate, c.eliminate);
        const auto pop = bit_population(c.population, c.genes);
        auto choose = [&](StreamRng& s) { return std::size_t(s.below(c.population)); };
        for (std::uint64_t seed = 0; seed < 5; ++seed) {
            for (auto d : digests) {
                SCOPED_TRACE(testing::Message() << "population " << c.population << " count "
                                                << c.count << " seed " << seed);
                breed_as_worked_out(v, pop, c.count, seed, choose, d);
            }
        }
    }
}

// Children of bit strings: equal words of another bit length are another genome.
TEST(Breed, DuplicateRejectionOfBitStrings) {
    // Three bits allow 8 genomes. The population holds 3 of them, which leaves 5 for children.
    auto v = BinaryVariation{made(Binary::make(3)), op::UniformCrossover{0.5},
                             op::mutate::BitFlip{op::mutate::Mode::of_count(1)}, Chance(0.5),
                             Chance(0.7), true};
    std::vector<Member<Bits>> pop{member(bits({0, 0, 0})), member(bits({1, 1, 0})),
                                  member(bits({0, 1, 1}))};
    auto choose = [&](StreamRng& s) { return std::size_t(s.below(3)); };
    const Digest<Bits> digests[] = {&genome_digest<Bits>, &constant_digest_bits, &low_digest_bits};
    // Up to 5 children can all be new; 8, 9 and 12 force the budget to run out. 8 and 9 also
    // straddle the change from linear filter to table.
    for (std::size_t count : {1, 4, 5, 8, 9, 12}) {
        std::vector<Member<Bits>> want;
        // count serves as the seed too. Each round overwrites want, which is harmless because
        // every round is compared with the same expected children.
        for (auto d : digests) want = breed_as_worked_out(v, pop, count, count, choose, d);
        // Only five genomes are new: the first five children are distinct and new.
        std::set<std::uint64_t> seen{0b000, 0b011, 0b110};
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 5); ++i) {
            EXPECT_TRUE(seen.insert(want[i].genome.words()[0]).second) << count << " " << i;
        }
    }
}

TEST(Breed, EveryGenomeKindBreeds) {
    auto choose4 = [](StreamRng& s) { return std::size_t(s.below(4)); };
    {
        auto v = IntegerVariation{made(Integer::uniform(5, {-3, 3})),
                                  op::crossover::PointCrossover{2},
                                  op::mutate::UniformMutation{op::mutate::Mode::of_count(1)},
                                  Chance(0.9), Chance(1.0), true};
        std::vector<Member<Integers>> pop;
        // With i up to 3 the genes i and -i stay inside the range of -3 to 3.
        for (int i = 0; i < 4; ++i) pop.push_back(member(Integers({i, -i, 0, 1, 2})));
        breed_as_worked_out(v, pop, 11, 3, choose4);
    }
    {
        auto v = AdaptiveVariation{made(AdaptiveReal::make(std::vector<genome::real::Range>(
                                                               3, {0.0, 1.0}),
                                                           0.1)),
                                   op::UniformCrossover{0.5},
                                   made(op::mutate::SelfAdaptiveMutation::make(std::nullopt, 1e-6)),
                                   Chance(0.5), Chance(0.5), true};
        std::vector<Member<AdaptiveReals>> pop;
        // The members differ in their first gene alone and share one step, so crossover by itself
        // mostly gives repeats.
        for (int i = 0; i < 4; ++i) pop.push_back(member(AdaptiveReals({0.1 * i, 0.5, 0.5}, 0.1)));
        breed_as_worked_out(v, pop, 10, 4, choose4);
    }
    {
        auto v = PermutationVariation{made(Permutation::make(6)), op::permutation::OrderCrossover{},
                                      op::mutate::SwapMutation{1}, Chance(0.9), Chance(0.5), true};
        std::vector<Member<Order>> pop;
        // The starting orders come from a stream of their own, apart from the one seeded for
        // breeding.
        auto r = StreamRng::seed_from_u64(8);
        for (int i = 0; i < 4; ++i) pop.push_back(member(v.representation.random_genome(r)));
        auto children = breed_as_worked_out(v, pop, 12, 5, choose4);
        for (const auto& c : children) {
            auto e = c.genome.entries();
            // Rebuilding each child from its entries checks that crossover and mutation left a
            // valid order, which agreement with the expected children alone would not show.
            EXPECT_TRUE(Order::make(std::vector<std::size_t>(e.begin(), e.end())));
        }
    }
}

TEST(Breed, SameChildrenWithAnyThreadCount) {
    auto v = real_variation(30, 0.9, 1.0, true);
    auto pop = real_population(300, 30, 11);
    // The choice rests on nothing but the pair's own stream, so it cannot depend on which thread
    // breeds the pair or when.
    auto choose = [](StreamRng& s) {
        auto [i, j] = s.sample_pair(300);
        return s.coin() ? i : j;
    };
    auto run = [&] {
        auto rng = StreamRng::seed_from_u64(12);
        Spares<Reals> spares;
        std::vector<Member<Reals>> children;
        v.breed(pop, 300, rng, choose, children, spares);
        return children;
    };
    std::vector<Member<Reals>> one, eight;
    {
        parallel::ThreadLimit c(1);
        one = run();
    }
    {
        parallel::ThreadLimit c(8);
        eight = run();
    }
    expect_same_members(eight, one);
    // Equal results with one and eight threads could still be equally wrong, so one of them is
    // also held against the directly worked out children.
    auto want = expected_children(v, pop, 300, StreamRng::seed_from_u64(12),
                                  std::function<std::size_t(StreamRng&)>(choose));
    expect_same_members(one, want);
}

// Breeding ahead by the last call's rejections and taking the population's
// digests from a cache changes no child, and leaves every digest it knows
// right, with one thread or many.
TEST(Breed, KnownDigestsAndBreedingAhead) {
    struct Case {
        std::size_t population, count, genes;
        std::uint64_t judged, rejected;  // of the last call
        bool known_population;
    };
    // The last call's record runs from none at all, through 1 rejected in 1000, to 10 in 10, where
    // the share accepted is zero and no estimate may divide by it. 16 members of 4 genes also
    // cover every bit pattern, so only mutation can bring a new child.
    const Case cases[] = {
        {6, 9, 2, 0, 0, false},      {6, 9, 2, 10, 9, true},      {40, 40, 5, 100, 30, false},
        {40, 40, 5, 100, 30, true},  {70, 60, 3, 1000, 1, true},  {16, 200, 4, 10, 10, true},
    };
    for (const auto& c : cases) {
        auto v = few_genes_variation(c.genes, 0.5, 0.5, true);
        const auto pop = bit_population(c.population, c.genes);
        auto choose = [&](StreamRng& s) { return std::size_t(s.below(c.population)); };
        for (std::size_t threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "population " << c.population << " count "
                                            << c.count << " threads " << threads);
            parallel::ThreadLimit limit(threads);
            auto want = expected_children(v, pop, c.count, StreamRng::seed_from_u64(c.count),
                                          std::function<std::size_t(StreamRng&)>(choose));
            Known known;
            known.judged = c.judged;
            known.rejected = c.rejected;
            // Left empty, the list has to be filled by breed; given, it is taken over. The checks
            // after the call are the same for both.
            if (c.known_population) {
                for (const auto& m : pop) known.population.push_back(genome_digest(m.genome));
            }
            auto rng = StreamRng::seed_from_u64(c.count);
            Spares<Reals> spares;
            std::vector<Member<Reals>> children;
            v.breed(pop, c.count, rng, choose, children, spares, &genome_digest<Reals>, &known);
            expect_same_members(children, want);
            ASSERT_EQ(known.population.size(), pop.size());
            for (std::size_t i = 0; i < pop.size(); ++i) {
                EXPECT_EQ(known.population[i], genome_digest(pop[i].genome)) << "member " << i;
            }
            // Digests of the children are matched to their positions, so a digest kept for a
            // rejected or surplus child would shift the list and show up here.
            ASSERT_EQ(known.children.size(), children.size());
            for (std::size_t i = 0; i < children.size(); ++i) {
                EXPECT_EQ(known.children[i], genome_digest(children[i].genome)) << "child " << i;
            }
            EXPECT_GE(known.judged, c.count);
            // Each child judged was either rejected or kept, so the difference is the number of
            // children. It also shows that the old record is replaced: left at 1000 and 1, it
            // would give 999 instead of 60.
            EXPECT_EQ(known.judged - known.rejected, c.count);
        }
    }
    // Bred ahead, a stray parent is still a Bug.
    auto v = real_variation(2, 0.9, 1.0, true);
    auto pop = real_population(3, 2, 1);
    auto rng = StreamRng::seed_from_u64(1);
    Spares<Reals> spares;
    std::vector<Member<Reals>> children;
    Known known;
    // Two of four rejected is a record that makes breeding ahead worthwhile, so the error has to
    // come through from that path as well.
    known.judged = 4;
    known.rejected = 2;
    parallel::ThreadLimit limit(8);
    // A population of 3 has parents 0 to 2, so 3 is the first index outside.
    EXPECT_EQ(bug_text([&] {
                  v.breed(pop, 4, rng, [](StreamRng&) { return std::size_t(3); }, children,
                          spares, &genome_digest<Reals>, &known);
              }),
              "the mating chooser gave parent 3 of a population of 3");
}

TEST(Breed, BreachedLimitsAreBugs) {
    auto v = real_variation(2, 0.9, 1.0, true);
    auto pop = real_population(3, 2, 1);
    auto rng = StreamRng::seed_from_u64(1);
    Spares<Reals> spares;
    std::vector<Member<Reals>> children;
    EXPECT_EQ(bug_text([&] {
                  v.breed(pop, 4, rng, [](StreamRng&) { return std::size_t(3); }, children, spares);
              }),
              "the mating chooser gave parent 3 of a population of 3");
    // Parent 0 is a valid choice here, so the size of the population is the only thing left to
    // complain about.
    std::span<const Member<Reals>> one(pop.data(), 1);
    EXPECT_EQ(bug_text([&] {
                  v.breed(one, 4, rng, [](StreamRng&) { return std::size_t(0); }, children, spares);
              }),
              "breeding needs at least 2 parents, got 1");
}

// ---- the front copy --------------------------------------------------------------------

TEST(FrontCopy, KeepsTheFirstOfEachGenome) {
    std::vector<Member<Reals>> source{
        member(Reals({1.0}), scored(1, 1), 4),   // 0
        member(Reals({1.0}), scored(2, 2), 5),   // 1: equal to 0
        member(Reals({-0.0}), std::nullopt, 6),  // 2
        member(Reals({0.0}), scored(3, 3), 7),   // 3: differs from -0.0
        member(Reals({nan_bits}), scored(4, 4), 8),  // 4
        member(Reals({nan_bits}), scored(5, 5), 9),  // 5: the same NaN
        member(Reals(), scored(6, 6), 1),        // 6: empty
        member(Reals(), scored(7, 7), 2),        // 7: empty, equal to 6
    };
    // positions are indices into source in the order they are to be visited; kept lists the source
    // indices expected in the destination, in that order.
    struct Case {
        std::vector<std::size_t> positions;
        std::vector<std::size_t> kept;
    };
    // First means first in the list, not lowest index: {1, 0} keeps 1. In {5, 4, 6, 7, 2}, 4
    // repeats 5 and 7 repeats 6, which leaves 5, 6 and 2.
    const Case cases[] = {
        {{}, {}},
        {{0, 1}, {0}},
        {{1, 0}, {1}},
        {{3, 3, 3}, {3}},
        {{2, 3, 0, 1}, {2, 3, 0}},
        {{5, 4, 6, 7, 2}, {5, 6, 2}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 2, 3, 4, 6}},
    };
    const Digest<Reals> digests[] = {&genome_digest<Reals>, &constant_digest_reals,
                                     &low_digest_reals};
    for (const auto& c : cases) {
        for (auto d : digests) {
            // Destinations of 0, 2 and 9 old members make the copy grow, overwrite some members
            // and cut off leftovers. The old genome, scores and age of 99 occur nowhere in the
            // source, so a remnant would be seen.
            for (std::size_t old : {0, 2, 9}) {
                std::vector<Member<Reals>> dest(old, member(Reals({42.0, 43.0}), scored(9, 9), 99));
                distinct_into<Reals>(dest, source, Positions::list(c.positions), d);
                ASSERT_EQ(dest.size(), c.kept.size());
                for (std::size_t i = 0; i < dest.size(); ++i) {
                    EXPECT_EQ(dest[i], source[c.kept[i]]) << i;
                }
                // The destination still holds the result of the first copy, so this run also
                // repeats the copy onto its own result.
                distinct_into<Reals>(dest, source, c.positions, d);  // owned list
                EXPECT_EQ(dest.size(), c.kept.size());
                // The source's digests given: taken, none computed.
                std::vector<std::uint64_t> known;
                // One digest for each source member, at the member's own index and not at its
                // place in positions. They come from d, so colliding digests are tried here too.
                for (const auto& m : source) known.push_back(d(m.genome));
                distinct_into<Reals>(dest, source, Positions::list(c.positions),
                                     &refused_digest_reals, known);
                ASSERT_EQ(dest.size(), c.kept.size());
                for (std::size_t i = 0; i < dest.size(); ++i) {
                    EXPECT_EQ(dest[i], source[c.kept[i]]) << i;
                }
                // A list of another length is not theirs: they are computed.
                known.pop_back();
                distinct_into<Reals>(dest, source, Positions::list(c.positions), d, known);
                EXPECT_EQ(dest.size(), c.kept.size());
            }
        }
    }
}

TEST(FrontCopy, RangesAndFilters) {
    std::vector<Member<Integers>> source;
    // The genomes are 0, 1, 2, 3, 0, 1, and the age records the source index, so a kept member can
    // be traced to its origin.
    for (int i = 0; i < 6; ++i) source.push_back(member(Integers({i % 4}), std::nullopt, i));
    std::vector<Member<Integers>> dest;
    distinct_into<Integers>(dest, source, Positions::range(0, 6));
    ASSERT_EQ(dest.size(), 4u);
    EXPECT_EQ(dest[3].age, 3u);
    distinct_into<Integers>(dest, source, Positions::range(4, 4));
    EXPECT_TRUE(dest.empty());
    // An empty result gives back no storage, which leaves room for the next front.
    EXPECT_GE(dest.capacity(), 4u);
    // A range whose end lies before its start counts as empty instead of wrapping round to a huge
    // length.
    distinct_into<Integers>(dest, source, Positions::range(5, 2));
    EXPECT_TRUE(dest.empty());
    auto keep = [](std::size_t p) { return p % 2 == 1; };
    distinct_into<Integers>(dest, source, Positions::filtered(0, 6, keep));
    ASSERT_EQ(dest.size(), 2u);  // 1, 3 (5 repeats 1)
    EXPECT_EQ(dest[0].age, 1u);
    EXPECT_EQ(dest[1].age, 3u);
    // The bound is the length of the span, 10 - 3 = 7, and does not ask the filter. It is an upper
    // limit: only 3, 5, 7 and 9 would pass.
    EXPECT_EQ(Positions::filtered(3, 10, keep).bound(), 7u);
    EXPECT_EQ(Positions::range(3, 1).bound(), 0u);
}

TEST(FrontCopy, OverwritesInPlaceAndCopiesScoresAndAges) {
    std::vector<Member<Reals>> source{member(Reals({1.0, 2.0}), std::nullopt, 3),
                                      member(Reals({4.0}), scored(1, 2), 0)};
    // The first old member has a longer genome and scores to lose. The second has neither genes
    // nor scores and must gain both, so the two cover opposite changes.
    std::vector<Member<Reals>> dest{member(Reals({9.0, 9.0, 9.0}), scored(5, 5), 7),
                                    member(Reals(), std::nullopt, 8)};
    const double* storage = dest[0].genome.genes.data();
    distinct_into<Reals>(dest, source, Positions::range(0, 2));
    ASSERT_EQ(dest.size(), 2u);
    // Two genes fit into room for three, so the genome is overwritten where it lies and its buffer
    // stays the same.
    EXPECT_EQ(dest[0].genome.genes.data(), storage);
    EXPECT_EQ(dest[0], source[0]);  // loses its scores, takes the age
    EXPECT_EQ(dest[1], source[1]);  // gains the scores
}

TEST(FrontCopy, KindsCompareEverythingTheyHold) {
    {
        // The first two strings have the same bits set and differ only in length, so comparing
        // words alone would merge them.
        std::vector<Member<Bits>> s{member(bits({1, 0, 1})), member(bits({1, 0, 1, 0, 0})),
                                    member(bits({1, 0, 1}))};
        std::vector<Member<Bits>> d;
        distinct_into<Bits>(d, s, Positions::range(0, 3));
        EXPECT_EQ(d.size(), 2u);
    }
    {
        // A different step makes a different genome, even when there are no genes. Only the fourth
        // member repeats another, the third, so 0, 1, 2 and 4 are kept.
        std::vector<Member<AdaptiveReals>> s{
            member(AdaptiveReals({1.0}, 0.5)), member(AdaptiveReals({1.0}, 0.25)),
            member(AdaptiveReals({}, 0.5)), member(AdaptiveReals({}, 0.5)),
            member(AdaptiveReals({}, -0.5))};
        std::vector<Member<AdaptiveReals>> d;
        distinct_into<AdaptiveReals>(d, s, Positions::range(0, 5));
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[1].genome.step, 0.25);
        EXPECT_EQ(d[3].genome.step, -0.5);
    }
    {
        // The two identities are built separately, so they can only match by their entries.
        std::vector<Member<Order>> s{member(Order::identity(3)), member(Order::identity(3)),
                                     member(made(Order::make({2, 1, 0})))};
        std::vector<Member<Order>> d;
        distinct_into<Order>(d, s, Positions::range(0, 3));
        EXPECT_EQ(d.size(), 2u);
    }
}

TEST(FrontCopy, BreachedLimitsAreBugs) {
    std::vector<Member<Reals>> s{member(Reals({1.0}))};
    std::vector<Member<Reals>> d;
    // Position 0 is valid, so the error is about position 1 alone, the first one past a single
    // member.
    EXPECT_EQ(bug_text([&] { distinct_into<Reals>(d, s, std::vector<std::size_t>{0, 1}); }),
              "front position 1 outside a population of 1");
    // Source and destination are one vector. Overwriting in place would destroy members that are
    // still to be read, so the call is refused even for a single member.
    EXPECT_EQ(bug_text([&] { distinct_into<Reals>(s, s, Positions::range(0, 1)); }),
              "the front copy needs a destination apart from its source");
}

// ---- the saved variation settings --------------------------------------------------------

Bytes encoded(const auto& v) { return serial_check::encode(v); }

TEST(BreedSaved, WorkedExamples) {
    const op::mutate::BitFlip flip{op::mutate::Mode::of_chance(Chance(0.5))};
    const auto binary = BinaryVariation{made(Binary::make(100)), op::UniformCrossover{0.5}, flip,
                                        Chance(1.0), Chance(0.0), true};
    EXPECT_EQ(serial_check::hex(encoded(binary)),
              "64 00 00 00 00 00 00 00 E0 3F 00 02 01 00 01");
    auto wide = binary;
    // 128 no longer fits into seven bits, so the length takes two bytes where 100 took one.
    wide.representation = made(Binary::make(128));
    EXPECT_EQ(serial_check::hex(encoded(wide)).substr(0, 5), "80 01");

    auto real = real_variation(3, 0.9, 1.0, true);
    const Bytes r = encoded(real);
    EXPECT_EQ(r[0], 3);
    // The text has two digits and a space per byte, less the last space. The 49 bytes are one for
    // the number of genes and 16 for the two bounds of each of the 3 genes.
    EXPECT_EQ(serial_check::hex(encoded(real.representation)).size(), 49u * 3 - 1);
    // SBX (index 3, eta 15), then the samplers 0.9 and 1.0, then the flag.
    const Bytes tail(r.begin() + 49, r.end());
    EXPECT_EQ(serial_check::hex(tail).substr(0, 2), "03");
    // Only the crossover's index and the last 13 bytes are pinned down. What lies between, the
    // mutation settings among it, is left to the round trips.
    EXPECT_EQ(serial_check::hex(Bytes(tail.end() - 13, tail.end())),
              "03 80 D0 99 B3 E6 CC 99 B3 E6 01 01 01");
    EXPECT_EQ(serial_check::hex(encoded(Chance(0.5))), "02");
    // A chance given as a threshold is written out in full and not folded into the single byte
    // that Chance(0.5) takes.
    EXPECT_EQ(serial_check::hex(encoded(Chance::threshold(std::uint64_t{1} << 63))),
              "03 80 80 80 80 80 80 80 80 80 01");

    // No setting here is stored as a floating-point number, so the whole record comes to nine
    // bytes.
    auto integer = IntegerVariation{made(Integer::uniform(1, {-1, 1})), op::NoCrossover{},
                                    op::mutate::UniformMutation{op::mutate::Mode::of_count(1)},
                                    Chance(1.0), Chance(1.0), false};
    EXPECT_EQ(serial_check::hex(encoded(integer)), "01 01 02 02 01 01 01 01 00");
}

TEST(BreedSaved, RoundTripsEveryVariant) {
    using op::mutate::Mode;
    const Mode modes[] = {Mode::of_chance(Chance(0.3)), Mode::of_chance(Chance(0.5)),
                          Mode::of_chance(Chance(0.7)), Mode::of_count(2)};
    // 0, 1 and 0.5 are saved as a single byte each, while other chances carry their value, so both
    // forms take part.
    const Chance chances[] = {Chance(0.0), Chance(1.0), Chance(0.5), Chance(0.7), Chance(0.1)};
    // The arithmetic crossover appears twice because its setting is optional: once absent, once
    // 0.25.
    const op::RealCrossover real_crossovers[] = {
        op::UniformCrossover{0.5}, op::crossover::PointCrossover{2}, op::NoCrossover{},
        op::crossover::SimulatedBinaryCrossover{15.0}, op::crossover::BlendCrossover{0.5},
        op::crossover::ArithmeticCrossover{std::nullopt}, op::crossover::ArithmeticCrossover{0.25}};
    const op::ListCrossover list_crossovers[] = {
        op::UniformCrossover{0.5}, op::crossover::PointCrossover{3}, op::NoCrossover{}};
    for (const auto& x : real_crossovers) {
        for (const auto& mode : modes) {
            const op::RealMutation mutations[] = {op::mutate::UniformMutation{mode},
                                                  op::mutate::GaussianMutation{mode, 0.1},
                                                  op::mutate::PolynomialMutation{mode, 20.0}};
            for (const auto& mu : mutations) {
                for (const auto& c : chances) {
                    // The second range has equal bounds, which is allowed: a gene may be fixed to
                    // one value and must survive saving.
                    RealVariation v{made(Real::make(std::vector<genome::real::Range>{
                                        {-1.0, 2.0}, {0.0, 0.0}})),
                                    x, mu, c, chances[1], false};
                    EXPECT_EQ(serial_check::round_trip(v), v);
                }
            }
        }
    }
    for (const auto& x : list_crossovers) {
        for (const auto& mode : modes) {
            BinaryVariation b{made(Binary::make(70)), x, op::mutate::BitFlip{mode}, chances[3],
                              chances[4], true};
            EXPECT_EQ(serial_check::round_trip(b), b);
            // Bounds on both sides of zero make sure that negative numbers are saved as well.
            IntegerVariation i{made(Integer::uniform(2, {-5, 5})), x,
                               op::mutate::UniformMutation{mode}, chances[2], chances[0], false};
            EXPECT_EQ(serial_check::round_trip(i), i);
        }
        // The optional rate is tried both absent and present, since a reader has to tell these
        // apart before it can go on to the next field.
        for (std::optional<double> rate : {std::optional<double>(), std::optional(0.3)}) {
            const std::vector<genome::real::Range> one{{0.0, 1.0}};
            AdaptiveVariation a{made(AdaptiveReal::make(one, 0.2)),
                                x, op::mutate::SelfAdaptiveMutation{rate, 1e-9}, chances[1],
                                chances[1], true};
            EXPECT_EQ(serial_check::round_trip(a), a);
        }
    }
    const op::OrderCrossovers order_crossovers[] = {
        op::permutation::OrderCrossover{}, op::permutation::PartiallyMappedCrossover{},
        op::permutation::CycleCrossover{}, op::permutation::EdgeRecombinationCrossover{},
        op::NoCrossover{}};
    const op::OrderMutation order_mutations[] = {
        op::mutate::SwapMutation{2}, op::permutation::InversionMutation{},
        op::permutation::InsertionMutation{}, op::permutation::ScrambleMutation{}};
    // Five crossovers with four mutations give 20 pairings, so each choice is read back next to
    // each of the others.
    for (const auto& x : order_crossovers) {
        for (const auto& mu : order_mutations) {
            PermutationVariation p{made(Permutation::make(9)), x, mu, chances[2], chances[3], true};
            EXPECT_EQ(serial_check::round_trip(p), p);
        }
    }
}

TEST(BreedSaved, DamagedInput) {
    using serial_check::cat;
    using serial_check::End;
    using serial_check::error_of;
    using serial_check::ok;
    using serial_check::Refused;
    // All that lies between the number of bits and the final flag, known to be valid from the case
    // "whole". Cases built around it can therefore fail only through the count or the flag.
    const Bytes binary_tail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x3f,
                               0x00, 0x02, 0x01, 0x00};
    struct Case {
        std::string name;
        Bytes bytes;
        std::optional<serial::DecodeError> error;
    };
    // The limits are approached from both sides: 2^24 bits are read and one more is refused.
    // Crossover index 3 exists for real genomes, but bit strings have only the choices 0 to 2, so
    // it is refused here.
    const Case cases[] = {
        {"whole", cat({{0x64}, binary_tail, {0x01}}), ok},
        {"flag missing", cat({{0x64}, binary_tail}), End},
        {"flag 2", cat({{0x64}, binary_tail, {0x02}}), std::optional(serial::DecodeError::BadBool)},
        {"crossover index 3", cat({{0x64, 0x03, 0x00, 0x02, 0x01, 0x00, 0x01}}), Refused},
        {"chance index 5", cat({{0x64, 0x02, 0x00, 0x02, 0x05, 0x00, 0x01}}), Refused},
        {"no bits", cat({{0x00}, binary_tail, {0x01}}), Refused},
        {"2^24 + 1 bits", cat({{0x81, 0x80, 0x80, 0x08}, binary_tail, {0x01}}), Refused},
        {"2^24 bits", cat({{0x80, 0x80, 0x80, 0x08}, binary_tail, {0x01}}), ok},
        {"point count 0", cat({{0x64, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01}}), Refused},
        {"overlong varint", cat({{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}}),
         std::optional(serial::DecodeError::BadVarint)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<BinaryVariation>(c.bytes), c.error) << c.name;
    }

    // Real ranges: reversed or unbounded ones are refused.
    auto real_bytes = [](double lo, double hi) {
        Bytes b{0x01};
        serial::Writer w(b);
        w.f64(lo);
        w.f64(hi);
        b.insert(b.end(), {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
        return b;
    };
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(error_of<RealVariation>(real_bytes(0.0, 1.0)), ok);
    EXPECT_EQ(error_of<RealVariation>(real_bytes(1.0, 0.0)), Refused);
    // The bounds are in the right order here, so this is refused only for being infinite.
    EXPECT_EQ(error_of<RealVariation>(real_bytes(-inf, 0.0)), Refused);
    // Every ordered comparison with NaN is false, so a test for lo > hi alone would let this range
    // pass.
    EXPECT_EQ(error_of<RealVariation>(real_bytes(0.0, nan_bits)), Refused);

    const BinaryVariation points{made(Binary::make(100)), op::crossover::PointCrossover{2},
                                 op::mutate::BitFlip{op::mutate::Mode::of_count(3)}, Chance(0.1),
                                 Chance(0.7), true};
    // The fuzzing starts from valid records, which lets altered bytes reach the later fields
    // instead of failing at the first one.
    serial_check::fuzz<BinaryVariation>(encoded(points), 1);
    serial_check::fuzz<RealVariation>(encoded(real_variation(4, 0.9, 0.1, true)), 2);
}

}  // namespace

}  // namespace test_breed
