/*
 * Checks dense linear algebra kernels mostly by comparing bit patterns, not rounded values:
 * blocking, threads and vector instructions may change the speed but not one bit. Matrices are
 * flat row-major vectors, mostly built from fixed seeds; a kernel's result is set beside one from
 * a plain loop, a reference routine or a second path through the library. Where rounding is
 * unavoidable, the input is rebuilt from the factors and held to a tolerance. Bad matrices come
 * back as an error value naming a pivot or index, while a slice too short for its order throws
 * Bug.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "error.hpp"
#include "linalg/blas.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/eigen.hpp"
#include "linalg/triangular.hpp"
#include "math.hpp"
#include "parallel.hpp"

namespace test_linalg {

using namespace brenvald;
using namespace brenvald::linalg;
using cholesky::NotPositiveDefinite;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Small deterministic source of test matrices.
struct SplitMix {
    std::uint64_t s;
    double uniform() {  // in [-1, 1)
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly; times 2^-52 they cover [0, 2), and minus 1 gives
        // [-1, 1). All bits zero gives -1, all ones 1 - 2^-52.
        return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
    }
};

// Only the lower triangle is drawn, then mirrored, so n = 3 takes six draws. A seed fixes the
// whole matrix, which lets a test rebuild it to show that an input was left alone.
std::vector<double> random_symmetric(std::size_t n, std::uint64_t seed) {
    SplitMix rng{seed};
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = rng.uniform();
    return a;
}

// Diagonally dominant, hence positive definite, with a varied diagonal.
std::vector<double> random_spd(std::size_t n, std::uint64_t seed) {
    auto a = random_symmetric(n, seed);
    // The diagonal is at least n + 0.5, and the other n - 1 entries of a row are at most 1 in
    // size: for n = 3, 3.5 against a sum of 2.
    for (std::size_t i = 0; i < n; ++i) a[i * n + i] = static_cast<double>(n) + 1.5 + a[i * n + i];
    return a;
}

// The right-looking outer-product order that every variant must reproduce bit for bit.
std::expected<void, std::size_t> reference_cholesky(std::vector<double>& a, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const double p = a[k * n + k];
        // Written as a negated range so that NaN, which fails both comparisons, is refused along
        // with zero, negative and infinite pivots. The error is the index k, and a is left half
        // worked.
        if (!(p > 0.0 && p < Inf)) return std::unexpected(k);
        a[k * n + k] = std::sqrt(p);
        for (std::size_t r = k + 1; r < n; ++r) a[r * n + k] = a[r * n + k] / a[k * n + k];
        // Each entry has its products subtracted one at a time in the order k = 0, 1, 2 and so on;
        // summing them first and subtracting once would round differently.
        for (std::size_t r = k + 1; r < n; ++r)
            for (std::size_t c = k + 1; c <= r; ++c)
                a[r * n + c] = a[r * n + c] - a[r * n + k] * a[c * n + k];
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = 0.0;
    return {};
}

// Index of the first element whose bits differ, or -1.
long first_difference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return static_cast<long>(i);
    return -1;
}

// Stricter than ==, which takes +0 and -0 as equal, and also looser, since a NaN matches itself
// when its bits agree.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

// ---------------------------------------------------------------- Cholesky

TEST(Cholesky, SmallCases) {
    struct Case {
        std::size_t n;
        std::vector<double> a;
        std::vector<double> l;  // empty when the factorisation fails
        std::size_t fail;
    };
    // For rows (4, 9), (2, 5) the 9 is ignored: the factor has sqrt(4) = 2, 2 / 2 = 1 and sqrt(5 -
    // 1) = 2. The matrix of ones leaves 1 - 1 = 0 as its second pivot, so it fails at index 1.
    const Case cases[] = {
        {1, {4.0}, {2.0}, 0},
        {1, {5e-324}, {std::sqrt(5e-324)}, 0},
        {1, {0.0}, {}, 0},
        {1, {-0.0}, {}, 0},
        {1, {-1.0}, {}, 0},
        {1, {NaN}, {}, 0},
        {1, {Inf}, {}, 0},
        {2, {4.0, 9.0, 2.0, 5.0}, {2.0, 0.0, 1.0, 2.0}, 0},
        {2, {1.0, 1.0, 1.0, 1.0}, {}, 1},
        {3, {4.0, 0.0, 0.0, 2.0, -Inf, 0.0, 1.0, 0.0, 9.0}, {}, 1},
    };
    for (const auto& c : cases) {
        auto a = c.a;
        auto r = cholesky::cholesky(a, c.n);
        if (c.l.empty()) {
            ASSERT_FALSE(r) << c.a[0];
            EXPECT_EQ(r.error().pivot, c.fail);
        } else {
            ASSERT_TRUE(r) << c.a[0];
            EXPECT_EQ(first_difference(a, c.l), -1) << c.a[0];
        }
    }
}

TEST(Cholesky, EmptyMatrixSucceeds) {
    std::vector<double> none;
    EXPECT_TRUE(cholesky::cholesky(none, 0));
    std::vector<double> untouched{7.0};
    EXPECT_TRUE(cholesky::cholesky(untouched, 0));
    EXPECT_EQ(untouched[0], 7.0);
}

TEST(Cholesky, ShortSliceIsABug) {
    std::vector<double> a(3, 1.0);
    EXPECT_THROW((void)cholesky::cholesky(a, 2), Bug);
    std::vector<double> b(9, 1.0);
    EXPECT_THROW((void)cholesky::factor_diagonal(b, 3, 2, 4), Bug);
}

// Orders around the block width and past the point where the pool takes over (256 rows below a
// block); the upper triangle is NaN to show it is neither read nor kept.
TEST(Cholesky, EveryPathGivesTheReferenceBits) {
    for (std::size_t n : {1u, 2u, 7u, 128u, 129u, 300u, 520u}) {
        // With 128 columns in a block, 300 leaves 172 rows below the first one and 520 leaves 392,
        // so only the latter passes 256. 128 and 129 sit on either side of the block edge.
        auto a = random_spd(n, n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = NaN;
        auto expected = a;
        ASSERT_TRUE(reference_cholesky(expected, n));
        ASSERT_TRUE(cholesky::cholesky(a, n)) << n;
        EXPECT_EQ(first_difference(a, expected), -1) << "n = " << n;
    }
}

TEST(Cholesky, BlockedEqualsOneDiagonalBlock) {
    const std::size_t n = 200;
    auto whole = random_spd(n, 11);
    auto blocked = whole;
    ASSERT_TRUE(cholesky::factor_diagonal(whole, n, 0, n));
    // cholesky() returns zeros above the diagonal, so the same is done here before the whole
    // matrices are compared.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) whole[i * n + j] = 0.0;
    ASSERT_TRUE(cholesky::cholesky(blocked, n));
    EXPECT_EQ(first_difference(blocked, whole), -1);
}

TEST(Cholesky, OneThreadAndManyGiveTheSameBits) {
    const std::size_t n = 520;
    const auto a = random_spd(n, 5);
    auto many = a;
    ASSERT_TRUE(cholesky::cholesky(many, n));
    auto one = a;
    {
        parallel::ThreadLimit limit(1);
        ASSERT_TRUE(cholesky::cholesky(one, n));
    }
    EXPECT_EQ(first_difference(one, many), -1);
}

TEST(Cholesky, ACancelEndsTheWorkAsFailedAndNeverSpoilsASuccess) {
    const std::size_t n = 520;
    const auto a = random_spd(n, 5);
    auto expected = a;
    ASSERT_TRUE(cholesky::cholesky(expected, n));

    cholesky::Cancel cancel{false};
    auto lowered = a;
    ASSERT_TRUE(cholesky::cholesky(lowered, n, &cancel));
    EXPECT_EQ(first_difference(lowered, expected), -1);

    cancel = true;
    auto raised = a;
    const auto r = cholesky::cholesky(raised, n, &cancel);
    ASSERT_FALSE(r);
    // A cancel is reported as pivot 0, the same as a bad first pivot, so a caller has to look at
    // its own flag to tell them apart.
    EXPECT_EQ(r.error().pivot, 0u);
    // An indefinite matrix gets no jittered retry once the flag is up.
    const auto indefinite = random_symmetric(150, 8);
    // The same matrix and limits do succeed without a flag, in the jitter test further down, so
    // the failure here is due to the cancel.
    std::vector<double> out(indefinite.size());
    EXPECT_FALSE(cholesky::cholesky_with_jitter(indefinite, 150, out, 1e-3, 1e6, &cancel));

    // Raised from another thread at any moment: a failure, or the whole factor.
    for (int delay_us : {0, 100, 300, 1000, 3000, 10000}) {
        cholesky::Cancel flag{false};
        auto m = a;
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            flag = true;
        });
        const auto f = cholesky::cholesky(m, n, &flag);
        // The thread holds a reference to flag, and destroying a thread that has not been joined
        // ends the program, so the join comes before any check.
        raiser.join();
        if (f) {
            EXPECT_EQ(first_difference(m, expected), -1) << delay_us;
        }
    }
}

TEST(Cholesky, FailingPivotMatchesReferenceInBlocks) {
    const std::size_t n = 300;
    struct Case {
        std::size_t row, col;
        double value;
    };
    // A negative pivot in the second block, a NaN below the diagonal, an infinity in the third.
    for (const Case c : {Case{200, 200, -1e6}, Case{250, 3, NaN}, Case{290, 140, Inf}}) {
        auto a = random_spd(n, 3);
        a[c.row * n + c.col] = c.value;
        auto expected = a;
        // A bad value below the diagonal spoils its row, not the pivot of its column: the NaN at
        // (250, 3) leaves pivot 3 alone and first reaches a diagonal entry at 250, so 250 is the
        // index both must report.
        const auto ref = reference_cholesky(expected, n);
        ASSERT_FALSE(ref);
        const auto got = cholesky::cholesky(a, n);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().pivot, ref.error()) << c.row << "," << c.col;
    }
}

TEST(Cholesky, Reconstruction) {
    for (std::size_t n : {3u, 50u, 129u, 300u}) {
        const auto a = random_spd(n, 100 + n);
        auto l = a;
        ASSERT_TRUE(cholesky::cholesky(l, n));
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_GT(l[i * n + i], 0.0);
            for (std::size_t j = 0; j < n; ++j) {
                double s = 0.0;
                // k may run over all columns because the factor is zero above the diagonal;
                // leftovers there would spoil the sum.
                for (std::size_t k = 0; k < n; ++k) s += l[i * n + k] * l[j * n + k];
                worst = std::max(worst, std::abs(s - a[i * n + j]));
            }
        }
        EXPECT_LT(worst, 1e-13 * static_cast<double>(n * n)) << "n = " << n;
    }
}

TEST(CholeskyWithJitter, Cases) {
    const std::vector<double> ones{1.0, 1.0, 1.0, 1.0};
    const std::vector<double> nan_below{1.0, 0.0, NaN, 1.0};
    // What the target holds afterwards: the result of the attempt that ended the retries.
    enum class Probe { Equal, IsNaN, Huge };
    struct Case {
        const char* name;
        std::size_t n;
        std::vector<double> source;
        double initial, maximum;
        bool ok;
        double jitter;      // when ok
        std::size_t pivot;  // when not ok
        std::size_t probe;  // an element of the target
        Probe kind;
        double value;
    };
    // The first attempt adds nothing; then the jitter starts at initial and grows tenfold while it
    // does not pass maximum. In "third attempt", -1 fails as it is, becomes 0 with jitter 1 and 9
    // with jitter 10, whose root is 3. "up to the maximum" shows that the limit itself is still
    // tried. An initial value that is not positive and finite allows no retry.
    const Case cases[] = {
        {"needs none", 2, {4.0, 9.0, 2.0, 5.0}, 1e-10, 1.0, true, 0.0, 0, 1, Probe::Equal, 0.0},
        {"singular", 2, ones, 1e-10, 1.0, true, 1e-10, 0, 2, Probe::Equal,
         1.0 / std::sqrt(1.0 + 1e-10)},
        {"third attempt", 1, {-1.0}, 1.0, 1e3, true, 10.0, 0, 0, Probe::Equal, 3.0},
        {"up to the maximum", 1, {-5.0}, 1.0, 10.0, true, 10.0, 0, 0, Probe::Equal, std::sqrt(5.0)},
        {"zero initial", 1, {-1.0}, 0.0, 1.0, false, 0.0, 0, 0, Probe::Equal, -1.0},
        {"negative initial", 1, {-1.0}, -1.0, 1.0, false, 0.0, 0, 0, Probe::Equal, -1.0},
        {"maximum below initial", 1, {-1.0}, 2.0, 1.0, false, 0.0, 0, 0, Probe::Equal, -1.0},
        {"NaN initial", 1, {-1.0}, NaN, 1.0, false, 0.0, 0, 0, Probe::Equal, -1.0},
        {"NaN maximum", 2, ones, 1e-10, NaN, false, 0.0, 1, 3, Probe::Equal, 0.0},
        // An infinite maximum must still end: the jitters stop before they overflow to +inf.
        {"infinite maximum, NaN", 1, {NaN}, 1e-10, Inf, false, 0.0, 0, 0, Probe::IsNaN, 0.0},
        {"infinite maximum, -inf", 1, {-Inf}, 1.0, Inf, false, 0.0, 0, 0, Probe::Equal, -Inf},
        {"last finite jitter", 2, nan_below, 1.0, Inf, false, 0.0, 1, 0, Probe::Huge, 0.0},
        {"infinite initial", 1, {-1.0}, Inf, Inf, false, 0.0, 0, 0, Probe::Equal, -1.0},
    };
    for (const auto& c : cases) {
        std::vector<double> target(c.source.size(), 42.0);
        const auto r = cholesky::cholesky_with_jitter(c.source, c.n, target, c.initial, c.maximum);
        ASSERT_EQ(r.has_value(), c.ok) << c.name;
        if (c.ok)
            EXPECT_TRUE(same_bits(*r, c.jitter)) << c.name << ": " << *r;
        else
            EXPECT_EQ(r.error().pivot, c.pivot) << c.name;
        // Failed calls are checked too: the target keeps the state of the last attempt, such as -1
        // where no retry was allowed.
        const double v = target[c.probe];
        switch (c.kind) {
            case Probe::Equal:
                EXPECT_TRUE(same_bits(v, c.value)) << c.name << ": " << v;
                break;
            case Probe::IsNaN:
                EXPECT_TRUE(std::isnan(v)) << c.name;
                break;
            // The root of a jitter near 1e308 is about 1e154, so a value above 1e150 shows that
            // the retries went on almost to the end of the finite range.
            case Probe::Huge:
                EXPECT_TRUE(v > 1e150 && std::isfinite(v)) << c.name << ": " << v;
        }
    }
}

TEST(CholeskyWithJitter, EmptyCopiesAndKeepsSource) {
    const std::vector<double> source{3.0};
    std::vector<double> target{0.0};
    const auto r = cholesky::cholesky_with_jitter(source, 0, target, 1.0, 1.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0.0);
    EXPECT_EQ(target[0], 3.0);

    // A later attempt starts from the untouched source: the result equals a plain factorisation
    // of source + jitter·I.
    const std::size_t n = 150;
    auto a = random_symmetric(n, 8);  // indefinite
    std::vector<double> out(n * n);
    const auto j = cholesky::cholesky_with_jitter(a, n, out, 1e-3, 1e6);
    ASSERT_TRUE(j);
    EXPECT_GT(*j, 0.0);
    EXPECT_EQ(first_difference(a, random_symmetric(n, 8)), -1);
    auto shifted = a;
    // i * (n + 1) is the diagonal. The jitter is added once to the original value: attempts at
    // 0.001 and 0.01 give a + 0.01, not a + 0.011.
    for (std::size_t i = 0; i < n; ++i) shifted[i * (n + 1)] = shifted[i * (n + 1)] + *j;
    ASSERT_TRUE(cholesky::cholesky(shifted, n));
    EXPECT_EQ(first_difference(out, shifted), -1);
}

// ---------------------------------------------------------------- triangular solves

TEST(Triangular, WorkedExample) {
    const std::vector<double> l{2.0, 0.0, 1.0, 2.0};  // factor of rows (4, 2), (2, 5)
    std::vector<double> b{8.0, 9.0};
    // L·z = b gives z = 8 / 2 = 4 and (9 - 4) / 2 = 2.5; Lᵀ·x = z then gives 2.5 / 2 = 1.25 and (4
    // - 1.25) / 2 = 1.375.
    triangular::cholesky_solve(l, 2, b);
    EXPECT_EQ(b, (std::vector<double>{1.375, 1.25}));

    // This is the z from halfway through the solve above, so the second half alone must end at the
    // same x.
    std::vector<double> c{4.0, 2.5};
    triangular::solve_lower_transposed(l, 2, c);
    EXPECT_EQ(c, (std::vector<double>{1.375, 1.25}));

    std::vector<double> one{3.0};
    triangular::solve_lower_transposed(std::vector<double>{2.0}, 1, one);
    EXPECT_EQ(one[0], 1.5);

    std::vector<double> none{5.0};
    triangular::solve_lower_transposed({}, 0, none);
    triangular::cholesky_solve({}, 0, none);
    triangular::cholesky_solve_multi({}, 0, none, 1);
    triangular::cholesky_solve_multi(l, 2, none, 0);
    EXPECT_EQ(none[0], 5.0);
}

TEST(Triangular, SolvesAndMultiMatchesSingle) {
    const std::size_t n = 37, m = 5;
    const auto a = random_spd(n, 21);
    auto l = a;
    ASSERT_TRUE(cholesky::cholesky(l, n));
    SplitMix rng{99};
    // One right-hand side per column, stored by rows: entry i of side c is at i * 5 + c. The multi
    // solve has to do the same operations per column as the single one for the bits to match.
    std::vector<double> block(n * m);
    for (auto& v : block) v = rng.uniform();
    auto multi = block;
    triangular::cholesky_solve_multi(l, n, multi, m);
    for (std::size_t c = 0; c < m; ++c) {
        std::vector<double> b(n), x(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = x[i] = block[i * m + c];
        triangular::cholesky_solve(l, n, x);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(same_bits(x[i], multi[i * m + c])) << i << "," << c;
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += a[i * n + k] * x[k];
            EXPECT_NEAR(s, b[i], 1e-12);
        }
        // Lᵀ·y = b
        std::vector<double> y = b;
        triangular::solve_lower_transposed(l, n, y);
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            // Row i of Lᵀ is column i of L and starts at the diagonal, hence k = i and the index k
            // * n + i.
            for (std::size_t k = i; k < n; ++k) s += l[k * n + i] * y[k];
            EXPECT_NEAR(s, b[i], 1e-12);
        }
    }
}

// ---------------------------------------------------------------- gemv and chunks

TEST(Blas, Gemv) {
    std::vector<double> y(3, NaN);
    // The number of rows comes from y. Starting from NaN shows that the product overwrites y; with
    // no columns each sum is empty and gives 0.
    blas::gemv(0, {}, {}, y);
    EXPECT_EQ(y, (std::vector<double>(3, 0.0)));

    std::vector<double> y2(2);
    blas::gemv(2, std::vector<double>{1.0, 2.0, 3.0, 4.0}, std::vector<double>{1.0, 1.0}, y2);
    EXPECT_EQ(y2, (std::vector<double>{3.0, 7.0}));

    // Sums start at +0, so a row of negative zeros gives +0.
    std::vector<double> y3(1, NaN);
    blas::gemv(1, std::vector<double>{-0.0}, std::vector<double>{1.0}, y3);
    EXPECT_FALSE(std::signbit(y3[0]));

    // Row groups of four and the remainder both sum left to right.
    for (std::size_t rows : {1u, 4u, 7u, 9u}) {
        // 7 rows are one group and three left over, 9 are two groups and one; 1 has no full group
        // and 4 no remainder.
        const std::size_t c = 13;
        SplitMix rng{rows};
        std::vector<double> a(rows * c), x(c), got(rows);
        for (auto& v : a) v = rng.uniform() * 1e3;
        for (auto& v : x) v = rng.uniform();
        blas::gemv(c, a, x, got);
        for (std::size_t i = 0; i < rows; ++i) {
            double s = 0.0;
            for (std::size_t j = 0; j < c; ++j) s = s + a[i * c + j] * x[j];
            EXPECT_TRUE(same_bits(got[i], s)) << rows << ":" << i;
        }
    }

    // (1 + 2^-30)(1 - 2^-30) rounds to 1, so the sum is 0; a fused
    // multiply-add would keep -2^-60. Built for a CPU with FMA (a user's
    // -march=native), this fails if the library's flags let the compiler
    // contract.
    for (std::size_t rows : {1u, 5u}) {
        std::vector<double> a, x{1.0, 1.0 - 0x1p-30}, got(rows, NaN);
        for (std::size_t i = 0; i < rows; ++i) a.insert(a.end(), {-1.0, 1.0 + 0x1p-30});
        blas::gemv(2, a, x, got);
        for (std::size_t i = 0; i < rows; ++i) {
            EXPECT_TRUE(same_bits(got[i], 0.0)) << rows << ":" << i;
        }
    }
}

TEST(Blas, ForEachChunk) {
    std::vector<double> data(10, -1.0);
    for_each_chunk(data, 4, [](std::size_t i, std::span<double> chunk) {
        // 10 elements in fours make chunks of 4, 4 and 2; the last writes 2 * 10 + 2 = 22.
        for (auto& v : chunk) v = static_cast<double>(i * 10 + chunk.size());
    });
    EXPECT_EQ(data, (std::vector<double>{4, 4, 4, 4, 14, 14, 14, 14, 22, 22}));
    // Empty data never reaches the callback, while a chunk size of 0, which could make no
    // progress, is a caller's error.
    for_each_chunk({}, 4, [](std::size_t, std::span<double>) { FAIL(); });
    EXPECT_THROW(for_each_chunk(data, 0, [](std::size_t, std::span<double>) {}), Bug);
}

// ---------------------------------------------------------------- eigen-decomposition

TEST(Eigen, SmallCases) {
    {
        auto r = eigen::eigen_transposed({}, 0);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->values.empty());
        EXPECT_TRUE(r->vectors.empty());
    }
    for (double x : {5.0, -3.0, -0.0}) {
        auto r = eigen::eigen_transposed(std::vector<double>{x}, 1);
        ASSERT_TRUE(r);
        EXPECT_TRUE(same_bits(r->values[0], x == 0.0 ? 0.0 : x)) << x;
        EXPECT_EQ(r->vectors, (std::vector<double>{1.0}));
    }
    {
        auto r = eigen::eigen_transposed(std::vector<double>{3.0, 0.0, 0.0, 1.0}, 2);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->values, (std::vector<double>{3.0, 1.0}));
        EXPECT_EQ(r->vectors, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    }
    {
        auto r = eigen::eigen_transposed(std::vector<double>{2.0, 1.0, 1.0, 2.0}, 2);
        ASSERT_TRUE(r);
        // The exact eigenvalues are 3 and 1; the second is pinned with its rounding error in the
        // last bit, and the signs of the vectors are pinned too, so a new order of operations can
        // fail here.
        EXPECT_EQ(r->values, (std::vector<double>{3.0, 1.0000000000000002}));
        EXPECT_EQ(r->vectors, (std::vector<double>{0.7071067811865475, 0.7071067811865475,
                                                   0.7071067811865475, -0.7071067811865475}));
    }
}

TEST(Eigen, ReadsOnlyTheUpperTriangle) {
    const std::size_t n = 9;
    const auto a = random_symmetric(n, 4);
    // The opposite half from cholesky(), which reads the lower one: a caller that fills one
    // triangle has to fill the right one for each.
    auto odd = a;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) odd[i * n + j] = NaN;
    auto r1 = eigen::eigen_transposed(a, n);
    auto r2 = eigen::eigen_transposed(odd, n);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(first_difference(r1->values, r2->values), -1);
    EXPECT_EQ(first_difference(r1->vectors, r2->vectors), -1);
}

TEST(Eigen, ReconstructsAndIsOrthonormal) {
    for (std::size_t n : {2u, 5u, 20u, 64u}) {
        const auto a = random_symmetric(n, 40 + n);
        auto r = eigen::eigen_transposed(a, n);
        ASSERT_TRUE(r) << n;
        const auto& v = r->vectors;
        double worst_a = 0.0, worst_i = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // s rebuilds A as the sum of λ_k·v_k·v_kᵀ, where v_k is row k of the vectors; dot
                // compares rows i and j, which must give 1 for i = j and 0 otherwise.
                double s = 0.0, dot = 0.0;
                for (std::size_t k = 0; k < n; ++k) {
                    s += r->values[k] * v[k * n + i] * v[k * n + j];
                    dot += v[i * n + k] * v[j * n + k];
                }
                worst_a = std::max(worst_a, std::abs(s - a[i * n + j]));
                worst_i = std::max(worst_i, std::abs(dot - (i == j ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst_a, 1e-13 * static_cast<double>(n)) << n;
        EXPECT_LT(worst_i, 1e-13 * static_cast<double>(n)) << n;
    }
}

// Large matrices share the rotations and the back-transformation over the
// pool: the bits are those of the one-thread kernel before it did (pinned),
// on one thread and many.
TEST(Eigen, PooledStepsKeepTheirBits) {
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {5, 0xbb77e4017b2a3d89ULL}, {64, 0xaddb83bee3d7dd4cULL}, {420, 0x7110586a52df23b5ULL}};
    for (const auto& [n, pinned] : cases) {
        // The C++ standard fixes the output of this generator but not of its distributions, so the
        // doubles are formed by hand; otherwise a pinned value could differ between standard
        // libraries.
        std::mt19937_64 rng(n);
        std::vector<double> m(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                m[i * n + j] = m[j * n + i] =
                    static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5 + (i == j ? 2.0 : 0.0);
            }
        }
        auto digest = [&] {
            const auto d = linalg::eigen::eigen_transposed(m, n);
            // Takes in the bits of the values and then of the vectors, in order, so one changed
            // sign or last-place rounding gives another number.
            std::uint64_t h = 1469598103934665603ULL;
            for (double v : d->values) h = (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ULL;
            for (double v : d->vectors) h = (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ULL;
            return h;
        };
        EXPECT_EQ(digest(), pinned) << n;
        // The limit holds until the end of this pass of the loop, so the pooled run has to come
        // first; the next size starts without it.
        parallel::ThreadLimit one(1);
        EXPECT_EQ(digest(), pinned) << n << ", one thread";
    }
}

TEST(Eigen, StalledIterationIsReported) {
    // Ordered comparisons with NaN are false, so no test for a small enough entry can succeed; the
    // call has to give up and return an error instead of looping on.
    auto r = eigen::eigen_transposed(std::vector<double>{1.0, NaN, NaN, 1.0}, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().index, 0u);

    // A NaN off the diagonal of a larger matrix reaches the whole tridiagonal form.
    std::vector<double> a{2.0, 0.0, 0.0, 0.0, 1.0, NaN, 0.0, NaN, 1.0};
    auto r2 = eigen::eigen_transposed(a, 3);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().index, 0u);
}

TEST(Eigen, ShortSliceIsABug) {
    EXPECT_THROW((void)eigen::eigen_transposed(std::vector<double>(3), 2), Bug);
}

// The vector steps, portable and AVX2 (where the CPU has it), against the
// plain products, over odd ranges of columns.
TEST(Eigen, VectorStepsGiveThePlainBits) {
    std::mt19937_64 rng(17);
    auto draw = [&] { return static_cast<double>(rng() >> 11) * 0x1p-52 - 1.0; };
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    constexpr std::size_t n = 203;
    std::vector<double> row(n), e(n), d(n), a(n), b(n);
    for (std::size_t k = 0; k < n; ++k) {
        row[k] = draw();
        e[k] = draw();
        d[k] = draw();
        a[k] = draw();
        b[k] = draw();
    }
    const double f = draw(), g = draw(), c = draw(), s = draw();
    for (bool wide : {false, true}) {
        // AVX2 instructions would crash a CPU that lacks them, so there the portable pass alone
        // runs.
        if (wide && !math::cpu_has_avx2()) continue;
        using Range = std::pair<std::size_t, std::size_t>;
        // Ranges exclude their end. {3, 130} starts off a multiple of four and has 127 columns;
        // {7, 8} is one column, shorter than a vector.
        for (const auto& [from, to] : {Range{0, n}, Range{3, 130}, Range{7, 8}}) {
            std::vector<double> r = row, x = a, y = b;
            eigen::rank_two(r.data(), e.data(), d.data(), f, g, from, to, wide);
            eigen::rotation(x.data(), y.data(), c, s, from, to, wide);
            for (std::size_t k = 0; k < n; ++k) {
                const bool in = k >= from && k < to;
                // The two products are added before the one subtraction; taking them off row[k] in
                // turn would round differently.
                const double updated = row[k] - (f * e[k] + g * d[k]);
                ASSERT_EQ(bits(r[k]), bits(in ? updated : row[k])) << wide << k;
                // Both outputs use the old a and b, so a kernel that overwrote x before computing
                // y from it would fail. Columns outside the range must keep their bits.
                ASSERT_EQ(bits(x[k]), bits(in ? c * a[k] - s * b[k] : a[k])) << wide << k;
                ASSERT_EQ(bits(y[k]), bits(in ? s * a[k] + c * b[k] : b[k])) << wide << k;
            }
        }
    }
}

TEST(Eigen, TransposeInto) {
    std::vector<double> out{9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0};
    const auto capacity = out.capacity();
    // 3 is the number of columns: rows (1, 2, 3) and (4, 5, 6) become (1, 4), (2, 5), (3, 6). out
    // shrinks from 8 elements to 6 and keeps its capacity, so a caller can use one buffer again
    // and again.
    eigen::transpose_into(std::vector<double>{1, 2, 3, 4, 5, 6}, 3, out);
    EXPECT_EQ(out, (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(out.capacity(), capacity);
    eigen::transpose_into(std::vector<double>{1, 2}, 0, out);
    EXPECT_TRUE(out.empty());
    eigen::transpose_into({}, 3, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.capacity(), capacity);
}

}  // namespace test_linalg
