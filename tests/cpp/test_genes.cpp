// The genome arrays for Python without Python: rows, bit unpacking, the shape
// check of a batch and when an existing array may be refilled.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "native/genes_flat.hpp"
#include "rng.hpp"

namespace test_genes {

using namespace brenvald::genome;
using brenvald::proven;
namespace genes = brenvald::assemble::genes;
using genes::ArrayFacts;
using genes::Flat;
using genes::Shape;

namespace {

// No bit unpacks to 9, so a byte that unpack leaves alone can be told from a written 0 or 1. With
// one word and n = 130, bytes 64 to 129 keep the 9.
std::vector<std::uint8_t> unpacked(const std::vector<std::uint64_t>& words, std::size_t n) {
    std::vector<std::uint8_t> out(n, 9);  // 9: not written
    genes::unpack(words, out);
    return out;
}

// Lays the genomes out as one row-major buffer. The column count comes from the first genome, or
// is 0 for an empty batch, so the genomes must have equal lengths: write_rows gets a bare pointer
// and cannot know where the buffer ends.
template <class G>
std::vector<typename Flat<G>::Element> rows_of(const std::vector<G>& gs) {
    std::size_t cols = gs.empty() ? 0 : Flat<G>::len(gs[0]);
    std::vector<typename Flat<G>::Element> out(gs.size() * cols);
    genes::write_rows(std::span<const G>(gs), out.data(), cols);
    return out;
}

// A C-contiguous float64 array of the given shape that only the binding holds.
ArrayFacts spare(std::size_t rows, std::size_t cols) {
    // Only a description, with no array behind it. Each fact has the value refillable wants, so a
    // test can spoil one and know that it alone caused the refusal.
    ArrayFacts a;
    a.is_array = true;
    a.ndim = 2;
    a.element_matches = true;
    a.rows = rows;
    a.cols = cols;
    a.only_reference = true;
    a.data_unshared = true;
    a.c_contiguous = true;
    a.aligned = true;
    a.writeable = true;
    a.has_data = true;
    return a;
}

}  // namespace

TEST(Genes, Unpack) {
    // w0 has just its lowest and highest bits set, which shows up a reversed order or a lost bit
    // 63. Of w2 only two bits fit, since 130 = 2 * 64 + 2, and the lowest comes first: 0, then 1.
    const std::uint64_t w0 = 0x8000000000000001ull, w1 = 0xF0, w2 = 0b10;
    auto out = unpacked({w0, w1, w2}, 130);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], (w0 >> i) & 1) << i;
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(out[64 + i], (w1 >> i) & 1) << i;
    EXPECT_EQ(out[128], 0);
    EXPECT_EQ(out[129], 1);
    // One word and 130 bytes: only bytes 0 to 63 are written.
    out = unpacked({~0ull}, 130);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], 1);
    for (std::size_t i = 64; i < 130; ++i) EXPECT_EQ(out[i], 9);
    // A partial last word stops at the output's end.
    out = unpacked({0, ~0ull}, 70);
    for (std::size_t i = 64; i < 70; ++i) EXPECT_EQ(out[i], 1);
    EXPECT_TRUE(unpacked({1, 2}, 0).empty());
}

// Every pairing of word count and output length: byte i is bit i % 64 of
// word i / 64 while that word exists, and nothing past 64 * words is written.
TEST(Genes, UnpackWritesOnlyTheWordsBits) {
    // A fixed seed makes a failure repeatable.
    auto rng = brenvald::rng::StreamRng::seed_from_u64(12);
    // Four words fill 256 bytes, so lengths up to 300 run past the end of the words for each word
    // count.
    for (std::size_t w = 0; w <= 4; ++w) {
        std::vector<std::uint64_t> words(w);
        for (auto& x : words) x = rng.next_u64();
        for (std::size_t n = 0; n <= 300; ++n) {
            auto out = unpacked(words, n);
            for (std::size_t i = 0; i < n; ++i) {
                // The word index is tested before words is read. With w = 1, byte 64 belongs to a
                // word that doesn't exist, so 9 is wanted.
                const std::uint8_t want =
                    i / 64 < w ? static_cast<std::uint8_t>((words[i / 64] >> (i % 64)) & 1) : 9;
                ASSERT_EQ(out[i], want) << w << " words, " << n << " bytes, byte " << i;
            }
        }
    }
}

TEST(Genes, UnpackAgreesWithTheBitOrder) {
    auto rng = brenvald::rng::StreamRng::seed_from_u64(8);
    // Lengths just below, at and just above the 64-bit word boundary, and some that need several
    // words.
    for (std::size_t len : {1u, 63u, 64u, 65u, 70u, 128u, 200u}) {
        auto bits = proven(binary::Binary::make(len), "len").random_genome(rng);
        std::vector<std::uint8_t> out(len);
        // write takes a bare pointer, so out must already hold len bytes, one for each bit.
        Flat<binary::Bits>::write(bits, out.data());
        for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(out[i], bits.get(i) ? 1 : 0) << len;
    }
}

TEST(Genes, Rows) {
    std::vector<real::Reals> reals{real::Reals({1, 2}), real::Reals({3, 4})};
    EXPECT_EQ(rows_of(reals), (std::vector<double>{1, 2, 3, 4}));
    std::vector<adaptive::AdaptiveReals> ad{adaptive::AdaptiveReals({1, 2}, 0.5)};
    EXPECT_EQ(rows_of(ad), (std::vector<double>{1, 2}));  // no step
    // INT64_MAX has no exact double, so a detour through floating point would show here.
    std::vector<integer::Integers> ints{integer::Integers({-1, INT64_MAX})};
    EXPECT_EQ(rows_of(ints), (std::vector<std::int64_t>{-1, INT64_MAX}));
    std::vector<permutation::Order> orders{proven(permutation::Order::make({2, 0, 1}), "o"),
                                           permutation::Order::identity(3)};
    EXPECT_EQ(rows_of(orders), (std::vector<std::int64_t>{2, 0, 1, 0, 1, 2}));
    // 70-bit rows: bits 64 to 69 from the low bits of the second word.
    std::vector<bool> pattern(70, false);
    // The first bit of each word and the last bit in use.
    pattern[0] = pattern[64] = pattern[69] = true;
    std::vector<binary::Bits> bits{binary::Bits::from_bools(pattern), binary::Bits::zeros(70)};
    auto r = rows_of(bits);
    // One byte per bit and no padding to whole words: the second row starts at byte 70, not 128.
    ASSERT_EQ(r.size(), 140u);
    for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(r[i], pattern[i] ? 1 : 0) << i;
    for (std::size_t i = 70; i < 140; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(Genes, Shapes) {
    // Builds a batch from lengths alone; the genes are zeros because only lengths matter to the
    // shape.
    auto batch = [](std::vector<std::size_t> lens) {
        std::vector<real::Reals> gs;
        for (auto n : lens) gs.emplace_back(std::vector<double>(n, 0.0));
        return genes::shape_of(std::span<const real::Reals>(gs));
    };
    EXPECT_EQ(batch({}), Shape::Ok);
    EXPECT_EQ(batch({3, 3, 3}), Shape::Ok);
    EXPECT_EQ(batch({3, 2}), Shape::OutOfBounds);
    EXPECT_EQ(batch({3, 4}), Shape::Incompatible);
    // A genome shorter than the first gives OutOfBounds, a longer one Incompatible. Where both
    // occur, the result here follows the last genome and not the first that differs: 3, 2, 4 ends
    // long, while 3, 4, 1 ends short.
    EXPECT_EQ(batch({3, 2, 4}), Shape::Incompatible);
    EXPECT_EQ(batch({3, 4, 1}), Shape::OutOfBounds);
    EXPECT_EQ(batch({0, 1}), Shape::Incompatible);
    // Bit strings count bits, orders entries.
    std::vector<binary::Bits> bits{binary::Bits::zeros(70), binary::Bits::zeros(69)};
    // 69, 70 and 71 bits each need two 64-bit words, so comparing word counts would miss these
    // differences.
    EXPECT_EQ(genes::shape_of(std::span<const binary::Bits>(bits)), Shape::OutOfBounds);
    bits[1] = binary::Bits::zeros(71);
    EXPECT_EQ(genes::shape_of(std::span<const binary::Bits>(bits)), Shape::Incompatible);
    bits[1] = binary::Bits::zeros(70);
    EXPECT_EQ(genes::shape_of(std::span<const binary::Bits>(bits)), Shape::Ok);
    std::vector<permutation::Order> orders{permutation::Order::identity(3),
                                           permutation::Order::identity(2)};
    EXPECT_EQ(genes::shape_of(std::span<const permutation::Order>(orders)), Shape::OutOfBounds);
    // Only the leading name is pinned; the wording after it may change.
    EXPECT_EQ(genes::shape_text(Shape::OutOfBounds).substr(0, 11), "OutOfBounds");
    EXPECT_EQ(genes::shape_text(Shape::Incompatible).substr(0, 17), "IncompatibleShape");
}

TEST(Genes, Refillable) {
    std::vector<real::Reals> ten(10, real::Reals(std::vector<double>(5, 1.0)));
    std::span<const real::Reals> batch(ten);
    EXPECT_TRUE(genes::refillable(spare(10, 5), batch));
    // Nine genomes don't fill ten rows: the row count must match exactly.
    EXPECT_FALSE(genes::refillable(spare(10, 5), batch.first(9)));
    std::vector<real::Reals> six(10, real::Reals(std::vector<double>(6, 1.0)));
    EXPECT_FALSE(genes::refillable(spare(10, 5), std::span<const real::Reals>(six)));
    // An array without elements is refused even though its shape agrees with the batch; the same
    // goes for ten rows of no columns below.
    EXPECT_FALSE(genes::refillable(spare(0, 0), std::span<const real::Reals>()));
    std::vector<real::Reals> empty_rows(10);
    EXPECT_FALSE(genes::refillable(spare(10, 0), std::span<const real::Reals>(empty_rows)));

    // Each fact that forbids writing row by row refuses on its own.
    bool ArrayFacts::*const flags[] = {
        &ArrayFacts::is_array,      &ArrayFacts::element_matches, &ArrayFacts::only_reference,
        &ArrayFacts::data_unshared, &ArrayFacts::c_contiguous,    &ArrayFacts::aligned,
        &ArrayFacts::writeable,     &ArrayFacts::has_data,
    };
    // Each pass clears one flag in a fresh copy, so refusals don't mask each other. A new boolean
    // fact needs an entry in this list and a value in spare.
    for (auto flag : flags) {
        ArrayFacts a = spare(10, 5);
        a.*flag = false;
        EXPECT_FALSE(genes::refillable(a, batch));
    }
    // ndim is a number and not a flag, so it is spoiled separately.
    ArrayFacts flat = spare(10, 5);
    flat.ndim = 1;
    EXPECT_FALSE(genes::refillable(flat, batch));

    // A later genome of another length never reaches a row it would overrun.
    ten[4] = real::Reals(std::vector<double>(7, 0.0));
    EXPECT_FALSE(genes::refillable(spare(10, 5), batch));
}

// The engine hands a batch as a list of genome references: every check and
// row reads the same through it as through the genomes themselves.
TEST(Genes, ReferenceListsReadLikeGenomes) {
    std::vector<std::vector<std::size_t>> batches = {{}, {3, 3, 3}, {3, 2}, {3, 4}, {3, 4, 1}};
    for (const auto& lens : batches) {
        std::vector<real::Reals> gs;
        for (std::size_t i = 0; i < lens.size(); ++i) {
            std::vector<double> v(lens[i]);
            // Each gene tells its place, e.g. 12 for gene 2 of genome 1, so swapped rows or
            // columns would show.
            for (std::size_t j = 0; j < v.size(); ++j) v[j] = 10.0 * i + j;
            gs.emplace_back(v);
        }
        std::vector<const real::Reals*> refs;
        // Addresses are taken only once gs is complete, because growing the vector could move the
        // genomes and leave these pointers dangling.
        for (const auto& g : gs) refs.push_back(&g);
        std::span<const real::Reals> values(gs);
        std::span<const real::Reals* const> list(refs);
        EXPECT_EQ(genes::shape_of(list), genes::shape_of(values));
        if (!gs.empty()) {
            EXPECT_EQ(genes::refillable(spare(gs.size(), lens[0]), list),
                      genes::refillable(spare(gs.size(), lens[0]), values));
        }
        // write_rows runs only on batches of even shape: lengths 3 and 4 would put 7 values into a
        // buffer of 6.
        if (genes::shape_of(values) == Shape::Ok && !gs.empty()) {
            std::vector<double> a(gs.size() * lens[0]), b(a.size());
            genes::write_rows(values, a.data(), lens[0]);
            genes::write_rows(list, b.data(), lens[0]);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, rows_of(gs));
        }
    }
    std::vector<binary::Bits> bits{binary::Bits::zeros(70), binary::Bits::zeros(69)};
    std::vector<const binary::Bits*> bit_refs{&bits[0], &bits[1]};
    EXPECT_EQ(genes::shape_of(std::span<const binary::Bits* const>(bit_refs)), Shape::OutOfBounds);
}

}  // namespace test_genes
