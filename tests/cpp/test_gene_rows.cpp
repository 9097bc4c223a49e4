/*
 * Tests the step that turns matrices of doubles, described by a byte pointer, a shape and byte
 * strides, into flat rows of reals, packed bit strings and integer genomes. Each matrix case fills
 * a buffer, lays a MatrixView over it and compares the result, or the exact error text, with
 * literals. A view borrows its buffer, so the buffer has to outlive the call. Matrix conversions
 * check the column count against the genome length before they look at values; the conversion of a
 * single bit string does it the other way round.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "native/gene_rows.hpp"

namespace test_gene_rows {

namespace {

using namespace brenvald::assemble::problems;
using brenvald::genome::binary::Bits;

// NaN is unequal to itself, so results holding it are tested with isnan or through the error text.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Describes v in row-major order with strides in bytes: for 2 rows of 3 columns the next row is 24
// bytes on, the next column 8. The shape is not compared with v.size(), so a test may view only
// the first rows of a longer vector, but must not ask for more than it holds.
MatrixView c_order(const std::vector<double>& v, std::size_t rows, std::size_t columns) {
    return MatrixView{reinterpret_cast<const unsigned char*>(v.data()), rows, columns,
                      static_cast<std::int64_t>(columns) * 8, 8};
}

TEST(GeneRows, RealRows) {
    const std::vector<double> v = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(*rows("Sphere", 3, c_order(v, 2, 3)), v);
    // The same values in Fortran order, and a step-sliced view.
    const std::vector<double> f = {1, 4, 2, 5, 3, 6};
    // Row stride 8, column stride 16: row 0 reads f[0], f[2], f[4], which are 1, 2, 3.
    EXPECT_EQ(*rows("Sphere", 3, MatrixView{reinterpret_cast<const unsigned char*>(f.data()), 2,
                                           3, 8, 16}),
              v);
    const std::vector<double> wide = {1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6, 9};
    // Column stride 16 steps over the nines, and row stride 48 starts row 1 at wide[6], which is
    // 4.
    EXPECT_EQ(*rows("Sphere", 3, MatrixView{reinterpret_cast<const unsigned char*>(wide.data()),
                                           2, 3, 48, 16}),
              v);
    // Unaligned storage is read bytewise.
    std::vector<unsigned char> raw(6 * 8 + 1);
    // The doubles start one byte into the buffer, off their natural alignment, so they are put
    // there with memcpy rather than through a double pointer.
    std::memcpy(raw.data() + 1, v.data(), 6 * 8);
    EXPECT_EQ(*rows("Sphere", 3, MatrixView{raw.data() + 1, 2, 3, 24, 8}), v);
    // NaN and infinities pass; zero rows give nothing.
    const std::vector<double> odd = {NaN, INF};
    const auto r = *rows("Sphere", 2, c_order(odd, 1, 2));
    EXPECT_TRUE(std::isnan(r[0]));
    EXPECT_EQ(r[1], INF);
    EXPECT_TRUE(rows("Sphere", 2, c_order(odd, 0, 2))->empty());
    const std::string wrong = "Sphere takes genomes of 3 genes, not 2";
    // Having no rows does not excuse a wrong column count.
    EXPECT_EQ(rows("Sphere", 3, c_order(odd, 0, 2)).error(), wrong);
    EXPECT_EQ(rows("Sphere", 3, c_order(v, 3, 2)).error(), wrong);
}

TEST(GeneRows, BitRows) {
    // -0.0 compares equal to 0, so the last gene of the first row becomes a clear bit.
    const std::vector<double> v = {0, 1, -0.0, 1, 1, 0};
    const auto b = *bit_rows("OneMax", 3, c_order(v, 2, 3));
    ASSERT_EQ(b.size(), 2u);
    using brenvald::genome::binary::Bits;
    EXPECT_EQ(b[0], Bits::from_bools(std::vector<bool>{false, true, false}));
    EXPECT_EQ(b[1], Bits::from_bools(std::vector<bool>{true, true, false}));
    // The first two values are the doubles next to 1.0 on either side: the comparison is exact,
    // with no rounding to a bit. The texts also pin the number format, with 2.0 written as 2.
    const std::pair<double, const char*> refused[] = {
        {1.0000000000000002, "OneMax takes bits, 0 or 1, as genes, not 1.0000000000000002"},
        {0.9999999999999999, "OneMax takes bits, 0 or 1, as genes, not 0.9999999999999999"},
        {0.5, "OneMax takes bits, 0 or 1, as genes, not 0.5"},
        {2.0, "OneMax takes bits, 0 or 1, as genes, not 2"},
        {NaN, "OneMax takes bits, 0 or 1, as genes, not NaN"},
        {-INF, "OneMax takes bits, 0 or 1, as genes, not -inf"},
    };
    for (const auto& [x, message] : refused) {
        // A valid 0 comes first, so the message has to name the offending value and not simply the
        // row's first.
        const std::vector<double> m = {0, x};
        EXPECT_EQ(bit_rows("OneMax", 2, c_order(m, 1, 2)).error(), message);
    }
    // The column count is checked before the values.
    const std::vector<double> bad = {2, 2, 2};
    EXPECT_EQ(bit_rows("OneMax", 2, c_order(bad, 1, 3)).error(),
              "OneMax takes genomes of 2 bits, not 3");
}

TEST(GeneRows, ManyBitRows) {
    // Large enough to be packed in parallel: the same bits on one thread and
    // many, and the first stray value in row order is the one reported.
    const std::size_t n = 3000, bits = 130;
    std::vector<double> v(n * bits);
    // The product is taken before the shift, so this picks bit 7 of i * 2654435761: a scattered
    // but repeatable pattern. For i = 1 the shifted value is 20737779, which is odd, giving 1.0.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i * 2654435761u >> 7) % 2 == 0 ? 0.0 : 1.0;
    const auto many = bit_rows("OneMax", bits, c_order(v, n, bits));
    std::vector<Bits> single;
    {
        // The limit holds only while this object lives, so the block ends it before the later
        // calls.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single = *bit_rows("OneMax", bits, c_order(v, n, bits));
    }
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(*many, single);
    for (std::size_t r : {0, 1234, 2999}) {
        for (std::size_t c = 0; c < bits; ++c) EXPECT_EQ((*many)[r].get(c), v[r * bits + c] == 1.0);
    }
    // Row 700 must win over row 2500, even if another thread meets the 7.0 sooner. The stray value
    // sits in the last column of its row, behind a -0.0 that counts as a valid bit.
    v[2500 * bits + 3] = 7.0;
    v[700 * bits + 129] = 0.5;
    v[700 * bits + 128] = -0.0;
    EXPECT_EQ(bit_rows("OneMax", bits, c_order(v, n, bits)).error(),
              "OneMax takes bits, 0 or 1, as genes, not 0.5");
}

TEST(GeneRows, OneBitString) {
    const std::vector<double> g = {1.0, -0.0, 0.0, 1.0};
    const auto b = bit_string("OneMax", 4, g);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, Bits::from_bools(std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(bit_string("OneMax", 3, g).error(), "OneMax takes genomes of 3 bits, not 4");
    // Values before the length.
    const std::vector<double> bad = {1.0, 2.0, 1.0};
    // Both the length (3, not 2) and the value 2.0 are wrong here; the value is reported.
    EXPECT_EQ(bit_string("OneMax", 2, bad).error(), "OneMax takes bits, 0 or 1, as genes, not 2");
    EXPECT_EQ(bit_string("OneMax", 3, std::vector<double>{NaN, 0.0, 1.0}).error(),
              "OneMax takes bits, 0 or 1, as genes, not NaN");
}

TEST(GeneRows, WholeNumbers) {
    // -2^63 is the smallest int64 and converts exactly. 2^63 is whole too but one past the largest
    // int64, so it is among the refused values below.
    EXPECT_EQ(*whole("GearTrain", -0x1p63), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*whole("GearTrain", 0x1p53), std::int64_t{1} << 53);
    EXPECT_EQ(*whole("GearTrain", -0.0), 0);
    // Large numbers appear with the shortest digits that identify the double, padded with zeros:
    // 2^63 is 9223372036854775808 but reads 9223372036854776000.
    const std::pair<double, const char*> refused[] = {
        {0x1p63, "GearTrain takes whole numbers as genes, not 9223372036854776000"},
        {2.5, "GearTrain takes whole numbers as genes, not 2.5"},
        {NaN, "GearTrain takes whole numbers as genes, not NaN"},
        {INF, "GearTrain takes whole numbers as genes, not inf"},
        {1e20, "GearTrain takes whole numbers as genes, not 100000000000000000000"},
    };
    for (const auto& [x, message] : refused) EXPECT_EQ(whole("GearTrain", x).error(), message);
    // As two rows of two, 2.5 falls in row 1 and spoils the batch. The one-row view further down
    // stops before it and succeeds.
    const std::vector<double> v = {12, 60, 13, 2.5};
    EXPECT_EQ(integer_rows("GearTrain", 2, c_order(v, 2, 2)).error(),
              "GearTrain takes whole numbers as genes, not 2.5");
    EXPECT_EQ(integer_rows("GearTrain", 4, c_order(v, 2, 2)).error(),
              "GearTrain takes genomes of 4 genes, not 2");
    const auto ok = *integer_rows("GearTrain", 2, c_order(v, 1, 2));
    EXPECT_EQ(ok[0].genes, (std::vector<std::int64_t>{12, 60}));
    EXPECT_EQ(flatten(ok), (std::vector<std::int64_t>{12, 60}));
}

TEST(GeneRows, LengthsAndZeros) {
    // The wanted length comes first and the actual one second; zero genes are fine when zero are
    // wanted.
    EXPECT_TRUE(check_length("Sphere", 0, 0).has_value());
    EXPECT_TRUE(check_length("Sphere", 4, 4).has_value());
    EXPECT_EQ(check_length("Sphere", 3, 4).error(), "Sphere takes genomes of 3 genes, not 4");
    EXPECT_EQ(zeros(3), (std::vector<double>{0, 0, 0}));
    const std::vector<brenvald::genome::real::Reals> g = {
        brenvald::genome::real::Reals({1, 2}), brenvald::genome::real::Reals({3, 4})};
    EXPECT_EQ(flatten(g), (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace

}  // namespace test_gene_rows
