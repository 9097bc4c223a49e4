#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string_view>

#include "engine/digest.hpp"
#include "engine/info.hpp"
#include "engine_support.hpp"
#include "hash.hpp"

using namespace brenvald;
using namespace brenvald::engine::info;
using testgenome::Vec;
using testgenome::vec;

namespace {

std::uint64_t fed(std::initializer_list<std::uint64_t> values) {
    GenomeHasher h;
    for (auto v : values) h.write(v);
    return h.finish();
}
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

struct Tag : InfoObject {
    explicit Tag(int v) : value(v) {}
    int value;
};
Info tag(int v) { return std::make_shared<const Tag>(v); }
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

TEST(SipHash13, ZeroKeyValues) {
    // Zero-key SipHash-1-3 values, read as signed 64-bit numbers.
    struct Case {
        std::string_view bytes;
        std::int64_t hash;
    };
    Case cases[] = {
        {"a", 4644417185603328019LL},
        {"abc", -4594863902769663758LL},
        {"hello world", -5642461784034726774LL},
        {"0123456789abcdef0123", 6201128165018579354LL},
    };
    for (const auto& c : cases) {
        auto span = std::as_bytes(std::span<const char>(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(static_cast<std::int64_t>(hash::siphash13(span)), c.hash) << c.bytes;
        // Written in pieces: the same digest.
        hash::SipHasher13 h;
        for (char ch : c.bytes) h.write(std::string_view(&ch, 1));
        EXPECT_EQ(static_cast<std::int64_t>(h.finish()), c.hash) << c.bytes;
    }
    hash::SipHasher13 a, b;
    a.write_u64(0x0102030405060708ULL);
    a.write_u16(0x0a09);
    b.write(std::string_view("\x08\x07\x06\x05\x04\x03\x02\x01\x09\x0a", 10));
    EXPECT_EQ(a.finish(), b.finish());
    EXPECT_EQ(hash::python_hash(~0ULL), -2);
    EXPECT_EQ(hash::python_hash(5), 5);
}

TEST(InfoStore, StampsAndSweeps) {
    InfoStore<Vec> store;
    PendingInfos<Vec> pending;
    std::vector<Vec> live = {vec({1.0}), vec({2.0})};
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
    store.update(pending, visit_live);
    auto stamp = store.stamp();
    store.update(pending, visit_live);
    EXPECT_EQ(store.stamp(), stamp);
}

TEST(InfoStore, KeysCompareBitwise) {
    InfoStore<Vec> store;
    PendingInfos<Vec> pending;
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
