/*
 * Checks the digests of genomes and the store that keeps an info object for live genomes. Digests
 * are compared with pinned constants or with words fed by hand to the same hasher, which fixes
 * their layout. The store tests queue pairs in pending and call update, which moves them in,
 * stamps the entries of live genomes and sweeps out the rest. The typed tests at the end run a
 * whole engine on a fixed population for five genome kinds and check that infos reach both the
 * store and the outcome.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string_view>

#include "engine/digest.hpp"
#include "engine/engine.hpp"
#include "engine/info.hpp"
#include "engine_support.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"

namespace test_info {

using namespace brenvald;
using namespace brenvald::engine::info;
using testgenome::Vec;
using testgenome::vec;

namespace {

// Hashes the words in the order given, so a test can spell out a genome's layout: fed({3, 1, 2,
// 3}) is the length 3 followed by the genes 1, 2 and 3.
std::uint64_t fed(std::initializer_list<std::uint64_t> values) {
    GenomeHasher h;
    for (auto v : values) h.write(v);
    return h.finish();
}
// Gives the raw 64-bit pattern, in which 0.0 and -0.0 differ although they compare equal as
// doubles.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

struct Tag : InfoObject {
    explicit Tag(int v) : value(v) {}
    int value;
};
Info tag(int v) { return std::make_shared<const Tag>(v); }
// The cast result is dereferenced unchecked, so the info must be non-null and hold a Tag.
int tag_of(const Info& i) { return std::dynamic_pointer_cast<const Tag>(i)->value; }

}  // namespace

TEST(GenomeDigest, PinnedValues) {
    EXPECT_EQ(fed({0}), 0x6d8315b9dee0feb1ULL);  // empty Reals, Integers, Order
    EXPECT_EQ(digest(Vec{}), 0x6d8315b9dee0feb1ULL);
    EXPECT_EQ(digest(vec({1.0, 2.0})), 0x5e55c1735fdc4842ULL);
    EXPECT_EQ(digest(vec({0.0})), 0xe072f51004df07a0ULL);
    EXPECT_EQ(digest(vec({-0.0})), 0x9cfe8101f73a0e2dULL);
    EXPECT_EQ(fed({3, 1, 2, 3}), 0x3909f3bab13bdd93ULL);  // Integers [1, 2, 3]
    // A network: 2 inputs, 1 output; nodes (0, Input, Identity), (5, Hidden, Tanh);
    // connection (innovation 7, 0 -> 5, weight 0.5, enabled).
    EXPECT_EQ(fed({2, 1, 2, 0, 0, 0, 5, 3, 1, 1, 7, 0, 5, bits(0.5), 1}), 0x52b945e0c06749d4ULL);
}

TEST(InfoStore, StampsAndSweeps) {
    InfoStore<Vec> store;
    PendingInfos<Vec> pending;
    std::vector<Vec> live = {vec({1.0}), vec({2.0})};
    // Captures live by reference, so later assignments to live change what the next update sees.
    auto visit_live = [&](const auto& visit) {
        for (const auto& g : live) visit(g);
    };

    // Nothing pending, nothing stored: the stamp stays.
    store.update(pending, visit_live);
    EXPECT_EQ(store.stamp(), 0u);

    pending.emplace_back(vec({1.0}), tag(1));
    store.update(pending, visit_live);
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store.stamp(), 1u);
    EXPECT_EQ(store.find(vec({1.0}))->stamp, 1u);
    // Pending is empty now, but one entry is stored: the stamp still advances from 1 to 2 and the
    // live entry is stamped again.
    store.update(pending, visit_live);
    EXPECT_EQ(store.stamp(), 2u);
    EXPECT_EQ(store.find(vec({1.0}))->stamp, 2u);

    // A pending genome that is not alive is removed in the same call.
    pending.emplace_back(vec({9.0}), tag(9));
    store.update(pending, visit_live);
    EXPECT_EQ(store.stamp(), 3u);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.find(vec({9.0})), nullptr);

    // Equal genomes: the later info is kept and replaces the stored one.
    pending.emplace_back(vec({2.0}), tag(20));
    pending.emplace_back(vec({2.0}), tag(21));
    pending.emplace_back(vec({1.0}), tag(10));
    store.update(pending, visit_live);
    EXPECT_EQ(tag_of(store.find(vec({2.0}))->info), 21);
    EXPECT_EQ(tag_of(store.find(vec({1.0}))->info), 10);

    // Leaving the live genomes removes the entry at the next update.
    live = {vec({2.0})};
    store.update(pending, visit_live);
    EXPECT_EQ(store.find(vec({1.0})), nullptr);
    EXPECT_EQ(store.size(), 1u);

    // Emptied store: the stamp no longer advances.
    live.clear();
    // This call sweeps out the last entry. The stamp is read after it, so the comparison covers
    // just the update that starts with an empty store.
    store.update(pending, visit_live);
    auto stamp = store.stamp();
    store.update(pending, visit_live);
    EXPECT_EQ(store.stamp(), stamp);
}

TEST(InfoStore, KeysCompareBitwise) {
    InfoStore<Vec> store;
    PendingInfos<Vec> pending;
    // A NaN with a payload. NaN is unequal to itself under ==, so a store comparing doubles that
    // way could not find this key again.
    const double nan = std::bit_cast<double>(0x7ff8000000000123ULL);
    pending.emplace_back(vec({0.0}), tag(0));
    pending.emplace_back(vec({-0.0}), tag(1));
    pending.emplace_back(vec({nan}), tag(2));
    std::vector<Vec> live = {vec({0.0}), vec({-0.0}), vec({nan})};
    store.update(pending, [&](const auto& visit) {
        for (const auto& g : live) visit(g);
    });
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(tag_of(store.find(vec({-0.0}))->info), 1);
    EXPECT_EQ(tag_of(store.find(vec({nan}))->info), 2);
}

// Reals must give the same digests as Vec for the same values; the constants repeat those in
// PinnedValues.
TEST(GenomeDigest, RealsGenomes) {
    using genome::real::Reals;
    EXPECT_EQ(digest(Reals{}), 0x6d8315b9dee0feb1ULL);
    EXPECT_EQ(digest(Reals({1.0, 2.0})), 0x5e55c1735fdc4842ULL);
    EXPECT_EQ(digest(Reals({0.0})), 0xe072f51004df07a0ULL);
    EXPECT_EQ(digest(Reals({-0.0})), 0x9cfe8101f73a0e2dULL);
    InfoStore<Reals> store;
    PendingInfos<Reals> pending;
    pending.emplace_back(Reals({0.0}), tag(1));
    pending.emplace_back(Reals({-0.0}), tag(2));
    store.update(pending, [](const auto& visit) {
        visit(Reals({0.0}));
        visit(Reals({-0.0}));
    });
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(engine::length_of(Reals({1.0, 2.0, 3.0})), 3u);
}

TEST(GenomeDigest, EveryGenomeKind) {
    using genome::adaptive::AdaptiveReals;
    using genome::binary::Bits;
    using genome::integer::Integers;
    using genome::permutation::Order;
    const std::uint64_t empty = 0x6d8315b9dee0feb1ULL;
    struct Case {
        const char* what;
        std::uint64_t digest, expected;
    };
    // A gene of -1 is hashed as its 64-bit two's complement pattern, all ones. Bits are packed
    // from the lowest bit up: true, false, true gives 1 + 4 = 5 in one word, then the count 3. The
    // bit count is needed because two zero words alone could stand for 70 bits or for 128.
    const Case cases[] = {
        {"Integers []", digest(Integers{}), empty},
        {"Integers [1, 2, 3]", digest(Integers({1, 2, 3})), 0x3909f3bab13bdd93ULL},
        {"Integers [-1]", digest(Integers({-1})), fed({1, ~0ULL})},
        {"Order []", digest(Order{}), empty},
        {"Order [2, 0, 1]", digest(*Order::make({2, 0, 1})), fed({3, 2, 0, 1})},
        // Words, then the number of bits.
        {"Bits 0", digest(Bits::zeros(0)), fed({0, 0})},
        {"Bits 101", digest(Bits::from_bools(std::vector<bool>{true, false, true})),
         fed({1, 5, 3})},
        {"Bits 70", digest(Bits::zeros(70)), fed({2, 0, 0, 70})},
        // Genes, then the step.
        {"AdaptiveReals", digest(AdaptiveReals({1.0, 2.0}, 0.5)),
         fed({2, bits(1.0), bits(2.0), bits(0.5)})},
        {"AdaptiveReals step -0.0", digest(AdaptiveReals({}, -0.0)), fed({0, bits(-0.0)})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest, c.expected) << c.what;
    EXPECT_NE(digest(AdaptiveReals({1.0}, 0.5)), digest(AdaptiveReals({1.0}, 0.25)));
    EXPECT_EQ(engine::length_of(Bits::zeros(70)), 70u);
    EXPECT_EQ(engine::length_of(AdaptiveReals({1.0, 2.0}, 0.5)), 2u);
}

// The engine of every genome kind, as the library instantiates it: infos are
// kept under each kind's digest and equality, and the best genome's info
// reaches the outcome.
namespace {

// Algorithm that proposes the same genomes in each generation, so the live set is known beforehand
// and the number of evaluations can be worked out. ask hands out the candidates, and tell takes
// their fitness values in the same order.
template <class G>
class FixedAlgorithm final : public algorithm::Algorithm<G> {
  public:
    using Ind = individual::Individual<G>;
    explicit FixedAlgorithm(std::vector<G> genomes) {
        for (std::size_t i = 0; i < genomes.size(); ++i) {
            pop_.individuals.emplace_back(std::move(genomes[i]));
            indices_.push_back(i);
        }
    }
    algorithm::Candidates<G> ask() override {
        // Both spans point into vectors that are filled in the constructor and not resized later,
        // so they stay valid across generations.
        return {std::span<const Ind>(pop_.individuals), std::span<const std::size_t>(indices_)};
    }
    Status tell(std::span<const fitness::Fitness> values) override {
        for (std::size_t k = 0; k < values.size(); ++k) pop_[k].fitness = values[k];
        evaluations_ += values.size();
        // best_ is empty until the first tell, so the first evaluation counts as generation 0 and
        // the second tell makes it 1.
        if (best_) ++generation_;
        // Stores a copy, so best() does not point into the population. The index is dereferenced
        // unchecked, which needs at least one individual.
        best_.emplace(pop_[*pop_.best_index(fitness::Objective::Minimize)]);
        return {};
    }
    const population::Population<G>& population() const override { return pop_; }
    std::span<const Ind> discarded() const override { return {}; }
    const Ind* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return 0; }
    fitness::Objective objective() const override { return fitness::Objective::Minimize; }

  private:
    population::Population<G> pop_;
    std::vector<std::size_t> indices_;
    std::optional<Ind> best_;
    std::uint64_t generation_ = 0, evaluations_ = 0;
};

// Genome k of the list scores k and carries the info k.
template <class G>
struct ListedFitness final : engine::FitnessFunction<G> {
    std::vector<G> genomes;
    // Finds the genome by its own equality and takes the first match. The objective is to
    // minimize, so genome 0 with score 0 is the expected best. The list is read without being
    // changed, which the parallel run relies on.
    engine::Value evaluate(const G& g) const override {
        for (std::size_t k = 0; k < genomes.size(); ++k) {
            if (genomes[k] == g) {
                auto v = engine::Value::of_score(double(k));
                v.info = tag(int(k));
                return v;
            }
        }
        return engine::Value::invalid();
    }
};

// Three genomes of each kind; the last two differ in one part only.
template <class G>
std::vector<G> samples();
template <>
std::vector<genome::real::Reals> samples() {
    // The last two differ in the sign of zero alone.
    return {genome::real::Reals({1.0}), genome::real::Reals({0.0}), genome::real::Reals({-0.0})};
}
template <>
std::vector<genome::integer::Integers> samples() {
    using genome::integer::Integers;
    // The extra trailing zero checks that length counts towards identity.
    return {Integers({3, 4}), Integers({1, 2}), Integers({1, 2, 0})};
}
template <>
std::vector<genome::binary::Bits> samples() {
    using genome::binary::Bits;
    // 64 zero bits fit one word and 65 need a second, so the pair crosses a word boundary.
    return {Bits::zeros(3), Bits::zeros(64), Bits::zeros(65)};
}
template <>
std::vector<genome::permutation::Order> samples() {
    using genome::permutation::Order;
    return {*Order::make({0, 1, 2}), *Order::make({2, 1, 0}), *Order::make({2, 0, 1})};
}
template <>
std::vector<genome::adaptive::AdaptiveReals> samples() {
    using genome::adaptive::AdaptiveReals;
    return {AdaptiveReals({1.0}, 0.5), AdaptiveReals({2.0}, 0.5), AdaptiveReals({2.0}, 0.25)};
}

}  // namespace

// Outside the anonymous namespace: the typed tests derive from it.
template <class G>
class EngineOfEveryKind : public ::testing::Test {};
using Kinds = ::testing::Types<genome::real::Reals, genome::integer::Integers, genome::binary::Bits,
                               genome::permutation::Order, genome::adaptive::AdaptiveReals>;
TYPED_TEST_SUITE(EngineOfEveryKind, Kinds);

// Runs serially and then in parallel with the same expectations. The stop at generation 2 comes
// after three evaluations of three genomes, because the first one is generation 0: 3 x 3 = 9
// evaluations.
TYPED_TEST(EngineOfEveryKind, KeepsInfosOfLiveGenomes) {
    using G = TypeParam;
    // Shared by both runs: three observed generations in each give six entries.
    std::vector<std::size_t> sizes;
    for (bool parallel : {false, true}) {
        auto fitness = std::make_unique<ListedFitness<G>>();
        fitness->genomes = samples<G>();
        engine::Engine<G> e(std::make_unique<FixedAlgorithm<G>>(samples<G>()), std::move(fitness));
        e.set_parallel(parallel);
        auto out = std::move(e)
                       .stop_when(engine::stop::Stop::generations(2))
                       .observe(std::make_unique<engine::FnObserver<G>>(
                           [&](const engine::GenerationView<G>& v) {
                               sizes.push_back(v.info_store.size());
                           }))
                       .run();
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_EQ(out->best.genome, samples<G>()[0]);
        // Checked first because tag_of dereferences the info.
        ASSERT_TRUE(out->info);
        EXPECT_EQ(tag_of(out->info), 0);
        EXPECT_EQ(out->evaluations, 9u);
    }
    // Parentheses matter here: this is six elements of value 3, where braces would mean the two
    // elements 6 and 3.
    EXPECT_EQ(sizes, std::vector<std::size_t>(6, 3));
}

}  // namespace test_info
