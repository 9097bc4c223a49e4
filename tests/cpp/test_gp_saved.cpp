// Saved forms of the tree representation, trees and tree operators: the
// documented bytes, round trips, and refusals of what the checks refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gp/saved.hpp"
#include "operator/saved.hpp"

namespace test_gp_saved {

using namespace brenvald;
using namespace brenvald::gp;

namespace {

// The tests below change single bytes of this by index: 10 for the count of constants, 11 for the
// root type, 12 for the initial method and 14 for the last initial depth. Editing the bytes means
// checking those positions.
const std::vector<std::uint8_t> SEVENTEEN = {0x01, 0x01, 0x74, 0x01, 0x01, 0x78, 0x02, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x05, 0x64};

template <class T>
serial::Decoded<T> decode(const std::vector<std::uint8_t>& bytes) {
    serial::Reader r(bytes);
    auto v = serial::read<T>(r);
    // Bytes left over count as a refusal. Otherwise a reader that stopped too early would pass the
    // round trips.
    if (v && !r.at_end()) return serial::fail(serial::DecodeError::Refused);
    return v;
}

template <class T>
std::vector<std::uint8_t> encode(const T& v) {
    std::vector<std::uint8_t> out;
    serial::Writer w(out);
    serial::write(w, v);
    return out;
}

}  // namespace

TEST(GpSaved, TheSeventeenByteRepresentationRoundTrips) {
    auto g = decode<OpGp>(SEVENTEEN);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->primitives().types(), std::vector<std::string>{"t"});
    EXPECT_EQ(g->primitives().size(), 1u);
    EXPECT_EQ(g->max_depth(), 5u);
    EXPECT_EQ(g->max_size(), 100u);
    // Encoding gives back the same bytes, so this representation has one saved form and not just
    // an equivalent one.
    EXPECT_EQ(encode(*g), SEVENTEEN);
}

TEST(GpSaved, BrokenRepresentationsAreRefused) {
    auto method = SEVENTEEN;
    method[12] = 0x03;
    auto cut = SEVENTEEN;
    // Drops the last byte, so the reader runs out of input within the final field.
    cut.pop_back();
    auto depths = SEVENTEEN;
    depths[14] = 0x06;  // last initial depth above max_depth 5
    auto root = SEVENTEEN;
    root[11] = 0x01;  // root type 1 of one type
    // Integers 5..2 as the one constants entry.
    auto bad_constants = SEVENTEEN;
    bad_constants[10] = 0x01;
    // The new entry goes in before the root byte, which moves back by four with the rest. The
    // reader thus gets past the entry in step, and the empty range is what it has to refuse.
    bad_constants.insert(bad_constants.begin() + 11, {0x00, 0x01, 0x0A, 0x04});
    for (const auto& bytes : {method, cut, depths, root, bad_constants}) {
        EXPECT_FALSE(decode<OpGp>(bytes));
    }
}

TEST(GpSaved, TreesAndOperatorsRoundTrip) {
    tree::Tree t;
    // No set is involved, so the indices needn't form a valid tree. 300 needs two bytes of seven
    // bits each: 44 with the continuation bit is 0xAC, then 2, as 2 * 128 + 44 = 300. The negative
    // zero checks that the sign survives.
    t.nodes = {tree::Node::primitive(300), tree::Node::make_constant(2, -0.0)};
    const auto bytes = encode(t);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x02, 0x00, 0xAC, 0x02}));
    EXPECT_EQ(*decode<tree::Tree>(bytes), t);

    const TreeCrossover c = operators::SubtreeCrossover{0.3};
    EXPECT_EQ(*decode<TreeCrossover>(encode(c)), c);
    // Weights pair with mutations by position. One of them is 0, which is allowed as long as
    // another is positive.
    const TreeMutate m = *mutations::MutationsBuilder{
        {operators::SubtreeMutation{3}, mutations::PointMutation{op::mutate::Mode::of_count(2)},
         mutations::Hoist{}, mutations::Shrink{}, mutations::ConstantMutation{0.5}},
        {1, 2, 0, 4, 5}}.build();
    EXPECT_EQ(*decode<TreeMutate>(encode(m)), m);
}

TEST(GpSaved, OperatorReadersCheckTheirValues) {
    // Writes the fields by hand, since the encoder starts from an operator that already exists and
    // these rates are meant to be refused on reading.
    auto with_rate = [](double rate) {
        std::vector<std::uint8_t> out;
        serial::Writer w(out);
        w.variant(0);
        w.f64(rate);
        return out;
    };
    EXPECT_TRUE(decode<TreeCrossover>(with_rate(1.0)));
    EXPECT_FALSE(decode<TreeCrossover>(with_rate(1.5)));
    // NaN fails any comparison, so a check that just looks for rates below 0 or above 1 would let
    // it through.
    EXPECT_FALSE(decode<TreeCrossover>(with_rate(NAN)));
    EXPECT_FALSE(decode<TreeCrossover>({0x03}));
    EXPECT_FALSE(decode<TreeMutate>({0x00, 0x05}));                       // kind 5
    EXPECT_FALSE(decode<TreeMutate>({0x00, 0x00, 0x81, 0x80, 0x80, 0x08}));  // depth 2^24 + 1
    EXPECT_FALSE(decode<TreeMutate>({0x01, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00}));  // a mix whose only weight is 0
    EXPECT_FALSE(decode<TreeMutate>({0x01, 0x01, 0x02, 0x00}));  // one mutation, no weight
}

}  // namespace test_gp_saved
