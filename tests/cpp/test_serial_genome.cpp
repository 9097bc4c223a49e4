// Saved forms of the search spaces and genomes of every vector genome kind,
// and of individuals and populations over them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "serial/core.hpp"
#include "multi/scores.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_serial_genome {

using namespace brenvald;
using namespace brenvald::serial;
using fitness::Fitness;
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
using individual::Individual;
using population::Population;
using namespace serial_check::names;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

template <class T>
Bytes enc(const T& v) {
    return serial_check::encode(v);
}

// Counts, lengths and permutation entries share this form, a 64-bit varint. Being free of the
// constructors, it can also write numbers that they refuse.
Bytes index(std::size_t n) { return enc(std::uint64_t{n}); }

// The saved form of a list of real ranges.
Bytes real_ranges(std::initializer_list<std::pair<double, double>> ranges) {
    // The count comes first and then each low and high end. Nothing checks the ranges here, so
    // reversed, empty or NaN ones can be handed to the reader.
    Bytes b = index(ranges.size());
    for (auto [lo, hi] : ranges) b = cat({b, enc(lo), enc(hi)});
    return b;
}

// The same layout with signed varints, so the size of a range depends on its values.
Bytes int_ranges(std::initializer_list<std::pair<std::int64_t, std::int64_t>> ranges) {
    Bytes b = index(ranges.size());
    for (auto [lo, hi] : ranges) b = cat({b, enc(lo), enc(hi)});
    return b;
}

// The bit length is given apart from the words, so that a test can make the two disagree.
Bytes words(std::initializer_list<std::uint64_t> ws, std::size_t len) {
    Bytes b = index(ws.size());
    for (auto w : ws) b = cat({b, enc(w)});
    return cat({b, index(len)});
}

// Writes the entries as they are given, with repeats and values out of range left in.
Bytes entries(std::initializer_list<std::size_t> es) {
    Bytes b = index(es.size());
    for (auto e : es) b = cat({b, index(e)});
    return b;
}

}  // namespace

TEST(SerialGenome, Real) {
    struct Case {
        Bytes bytes;
        std::optional<DecodeError> error;
    };
    // A range is accepted when both ends and its width are finite and low does not exceed high.
    // From -1e308 to 1e308 the width would be 2e308, which overflows a double, yet the same span
    // split at 0 passes. One bad range refuses the whole list. The last input announces two ranges
    // and holds three numbers.
    const Case cases[] = {
        {real_ranges({}), Refused},
        {real_ranges({{1, 0}}), Refused},
        {real_ranges({{NaN, 1}}), Refused},
        {real_ranges({{-1e308, 1e308}}), Refused},
        {real_ranges({{-inf, 0}}), Refused},
        {real_ranges({{0, 1}, {3, 2}}), Refused},
        {real_ranges({{2, 2}}), ok},
        {real_ranges({{-1e308, 0}, {0, 1e308}}), ok},
        {cat({index(2), enc(0.0), enc(1.0), enc(2.0)}), End},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Real>(c.bytes), c.error) << hex(c.bytes);

    // A range of a single point is valid but leaves its gene nothing to vary, so the list of free
    // genes is empty.
    auto point = serial_check::decode<Real>(real_ranges({{2, 2}}));
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->free_genes().empty());
    // free_genes is not saved: the reader computes it again.
    Real space = *Real::make(std::vector<std::pair<double, double>>{{0, 1}, {2, 2}, {-1, 3}});
    EXPECT_EQ(enc(space), real_ranges({{0, 1}, {2, 2}, {-1, 3}}));
    Real back = round_trip(space);
    EXPECT_EQ(back, space);
    // Gene 1 is fixed at 2, so just the indices 0 and 2 are free. A reader that filled in the
    // ranges alone would fail here.
    EXPECT_EQ(back.free_genes(), (std::vector<std::size_t>{0, 2}));
    serial_check::fuzz<Real>(enc(space), 21);
}

TEST(SerialGenome, Integer) {
    // Unlike the real case, the full 64-bit range is accepted although its width, 2^64 - 1, does
    // not fit a signed 64-bit integer.
    EXPECT_EQ(error_of<Integer>(int_ranges({{i64_min, i64_max}})), ok);
    EXPECT_EQ(error_of<Integer>(int_ranges({{3, 1}})), Refused);
    EXPECT_EQ(error_of<Integer>(int_ranges({})), Refused);
    Integer space = *Integer::make(std::vector<std::pair<std::int64_t, std::int64_t>>{
        {0, 0}, {1, 5}, {-3, -3}, {i64_min, i64_max}});
    const Bytes saved = enc(space);
    EXPECT_EQ(saved, int_ranges({{0, 0}, {1, 5}, {-3, -3}, {i64_min, i64_max}}));
    // Signed values are zigzag coded: x from 0 up becomes 2x and a negative x becomes -2x - 1.
    // After the count 4 come 0 and 0, then 1 and 5 as 02 and 0A, then -3 twice as 05.
    EXPECT_EQ(hex(Bytes(saved.begin(), saved.begin() + 7)), "04 00 00 02 0A 05 05");
    Integer back = round_trip(space);
    EXPECT_EQ(back, space);
    // Genes 0 and 2 have equal ends and so are fixed.
    EXPECT_EQ(back.free_genes(), (std::vector<std::size_t>{1, 3}));
    serial_check::fuzz<Integer>(enc(space), 22);
}

TEST(SerialGenome, BinaryAndPermutationLengths) {
    // Lengths from 1 to 16777216, which is 2^24, are accepted. Both ends are tried here, and the
    // loop below takes the values just outside them and the largest size.
    for (std::size_t len : {std::size_t{1}, std::size_t{70}, std::size_t{16777216}}) {
        EXPECT_EQ(error_of<Binary>(index(len)), ok) << len;
        EXPECT_EQ(error_of<Permutation>(index(len)), ok) << len;
    }
    for (std::size_t len : {std::size_t{0}, std::size_t{16777217}, ~std::size_t{0}}) {
        EXPECT_EQ(error_of<Binary>(index(len)), Refused) << len;
        EXPECT_EQ(error_of<Permutation>(index(len)), Refused) << len;
    }
    EXPECT_EQ(round_trip(*Binary::make(70)).len(), 70u);
    EXPECT_EQ(round_trip(*Permutation::make(16777216)).len(), 16777216u);
    // The length is all that is saved: 300 as a varint, with nothing before or after it.
    EXPECT_EQ(hex(enc(*Binary::make(300))), "AC 02");
}

TEST(SerialGenome, AdaptiveReal) {
    // These ranges are valid, so in the cases below the step alone decides the result.
    const Bytes ranges = real_ranges({{0, 1}, {-2, 2}});
    struct Case {
        double step;
        std::optional<DecodeError> error;
    };
    // The step must be finite and above zero. The smallest denormal and the largest double both
    // pass, and -0.0 is refused like 0.0.
    const Case cases[] = {
        {std::numeric_limits<double>::denorm_min(), ok},
        {0.3, ok},
        {std::numeric_limits<double>::max(), ok},
        {0.0, Refused},
        {-0.0, Refused},
        {-1.0, Refused},
        {inf, Refused},
        {NaN, Refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<AdaptiveReal>(cat({ranges, enc(c.step)})), c.error) << c.step;
    }
    // The ranges are refused before the step is read.
    EXPECT_EQ(error_of<AdaptiveReal>(real_ranges({})), Refused);
    EXPECT_EQ(error_of<AdaptiveReal>(cat({ranges, Bytes(7, 0)})), End);
    AdaptiveReal space = *AdaptiveReal::make(std::vector<genome::real::Range>{{0, 1}, {5, 5}},
                                             std::numeric_limits<double>::denorm_min());
    AdaptiveReal back = round_trip(space);
    EXPECT_EQ(back, space);
    EXPECT_EQ(back.real().free_genes(), std::vector<std::size_t>{0});
    // The smallest denormal has the bit pattern 1. Comparing bits shows that the step was not
    // flushed to zero on the way.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.initial_step()), 1u);
    serial_check::fuzz<AdaptiveReal>(enc(space), 23);
}

TEST(SerialGenome, Bits) {
    struct Case {
        Bytes bytes;
        std::optional<DecodeError> error;
    };
    // The word count must be the length divided by 64 and rounded up, and bits past the length
    // must be zero. For 129 bits that means three words with one usable bit in the last, so 1
    // passes and 2 does not. For 3 bits, 5 is binary 101 and fits, while 8 sets the fourth bit.
    // Length 0 takes no words at all.
    const Case cases[] = {
        {words({~0ull, ~0ull}, 128), ok},
        {words({0, 0, 1}, 129), ok},
        {words({0, 0, 2}, 129), Refused},
        {words({0, 0}, 129), Refused},
        {words({}, 0), ok},
        {words({0}, 0), Refused},
        {words({5}, 3), ok},
        {words({8}, 3), Refused},
        {words({~0ull}, 64), ok},
        {cat({index(2), enc(std::uint64_t{1})}), End},  // a word short, no length
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Bits>(c.bytes), c.error) << hex(c.bytes);

    const bool pattern[] = {true, false, true};
    Bits three = Bits::from_bools(pattern);
    // One word, its value 5 for the set bits 0 and 2, then the length 3.
    EXPECT_EQ(hex(enc(three)), "01 05 03");
    EXPECT_EQ(round_trip(three), three);
    rng::StreamRng s = rng::StreamRng::seed_from_u64(3);
    Bits random = Binary::make(200)->random_genome(s);
    Bits random_back = round_trip(random);
    EXPECT_EQ(random_back, random);
    // 200 bits need four words, since three hold 192. The last is partly used, so its unused bits
    // must be clear for the genome to be read back.
    EXPECT_EQ(random_back.words().size(), 4u);
    EXPECT_EQ(round_trip(Bits::zeros(0)), Bits::zeros(0));
    serial_check::fuzz<Bits>(enc(random), 24);
}

TEST(SerialGenome, Order) {
    // An order of n entries must hold each number from 0 to n - 1 once. With two entries, 0 0
    // repeats and 0 2 goes past 1. The empty order is accepted, although a permutation space of
    // length 0 is not.
    EXPECT_EQ(error_of<Order>(entries({2, 0, 1})), ok);
    EXPECT_EQ(error_of<Order>(entries({0, 0})), Refused);
    EXPECT_EQ(error_of<Order>(entries({0, 2})), Refused);
    EXPECT_EQ(error_of<Order>(entries({})), ok);
    // The largest 64-bit entry reads as a valid varint, so it must be turned down by the range
    // check, not cut to a smaller number first.
    EXPECT_EQ(error_of<Order>(entries({~std::size_t{0}})), Refused);
    EXPECT_EQ(hex(enc(*Order::make({2, 0, 1}))), "03 02 00 01");
    rng::StreamRng s = rng::StreamRng::seed_from_u64(4);
    // With 300 entries, those from 128 up take two bytes, so this order mixes both sizes.
    Order random = Permutation::make(300)->random_genome(s);
    EXPECT_EQ(round_trip(random), random);
    EXPECT_EQ(round_trip(Order()), Order());
    serial_check::fuzz<Order>(enc(random), 25);
}

TEST(SerialGenome, GenesAreTakenAsStored) {
    // Unlike a fitness, genes are not normalized: a NaN keeps its sign and payload, and -0.0 keeps
    // its sign.
    const double odd[] = {NaN, -0.0, inf, std::bit_cast<double>(0xFFF0000000000009ull), 1e300};
    Reals reals(std::vector<double>(std::begin(odd), std::end(odd)));
    Reals back = round_trip(reals);
    EXPECT_EQ(back, reals);  // bitwise
    // One count byte and five genes of eight bytes.
    EXPECT_EQ(enc(reals).size(), 1u + 40u);

    Integers ints({i64_min, -1, 0, 1, i64_max});
    // The smallest 64-bit integer zigzags to all ones, so the first varint byte after the count 5
    // is FF.
    EXPECT_EQ(hex(enc(ints)).substr(0, 5), "05 FF");
    EXPECT_EQ(round_trip(ints), ints);

    AdaptiveReals adaptive({0.5, -0.0}, -3.0);  // a step no space would accept
    AdaptiveReals a_back = round_trip(adaptive);
    EXPECT_EQ(a_back, adaptive);
    // The step follows the genes directly, with no tag, so a list of genes alone ends too early
    // for this type.
    EXPECT_EQ(enc(adaptive), cat({enc(std::vector<double>{0.5, -0.0}), enc(-3.0)}));
    EXPECT_EQ(error_of<AdaptiveReals>(enc(std::vector<double>{0.5})), End);

    serial_check::fuzz<Reals>(enc(reals), 26);
    serial_check::fuzz<Integers>(enc(ints), 27);
    serial_check::fuzz<AdaptiveReals>(enc(adaptive), 28);
}

// The failure kinds each reader can give besides Refused: data that end
// early, and varints (counts, lengths, words, integer genes) that run past
// their width.
TEST(SerialGenome, FailureKindsOfEachReader) {
    const auto Var = std::optional(DecodeError::BadVarint);
    const Bytes long64(10, 0xFF);                        // ten bytes, the last still continuing
    // Nine bytes carry 63 bits, which leaves room for bit 63 alone in the tenth. A last byte of 01
    // would be valid and 02 is too wide.
    const Bytes wide64 = cat({Bytes(9, 0xFF), {0x02}});  // bit 64 set
    struct Case {
        const char* what;
        std::optional<DecodeError> got, want;
    };
    // What precedes the field named is valid, so the reader must reach that field to give the
    // error. Data that stop early give End, and a varint too long or too wide gives BadVarint,
    // whether it is a count, a gene, a word or a length.
    const Case cases[] = {
        {"Real count", error_of<Real>(long64), Var},
        {"Real cut in a range", error_of<Real>(cat({index(1), enc(0.0)})), End},
        {"Integer lo", error_of<Integer>(cat({index(1), wide64, enc(std::int64_t{0})})), Var},
        {"Integer cut in a range", error_of<Integer>(cat({index(1), enc(std::int64_t{0})})), End},
        {"Binary empty", error_of<Binary>({}), End},
        {"Binary len", error_of<Binary>(wide64), Var},
        {"Permutation len", error_of<Permutation>(long64), Var},
        {"Bits word", error_of<Bits>(cat({index(1), wide64, index(64)})), Var},
        {"Bits len", error_of<Bits>(cat({index(1), enc(std::uint64_t{1}), long64})), Var},
        {"Bits no len", error_of<Bits>(cat({index(1), enc(std::uint64_t{1})})), End},
        {"Order entry", error_of<Order>(cat({index(2), index(0), wide64})), Var},
        {"Order cut", error_of<Order>(cat({index(2), index(0)})), End},
        {"Reals count", error_of<Reals>(wide64), Var},
        {"Reals cut", error_of<Reals>(cat({index(2), enc(1.0), Bytes(7, 0)})), End},
        {"Integers gene", error_of<Integers>(cat({index(1), long64})), Var},
        {"AdaptiveReals no step", error_of<AdaptiveReals>(cat({index(1), enc(1.0)})), End},
        {"AdaptiveReal count", error_of<AdaptiveReal>(long64), Var},
    };
    // The errors were worked out while the table was built, so the label is what tells a failing
    // case from the others.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(SerialGenome, IndividualOfReals) {
    Individual<Reals> fresh(Reals({0.5, 2.0}));
    Bytes b = enc(fresh);
    // Stops the test on a wrong size, because the code below writes to byte 17.
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(b, cat({{0x02}, enc(0.5), enc(2.0), {0x00, 0x00}}));
    EXPECT_EQ(round_trip(fresh), fresh);

    Individual<Reals> aged(Reals({0.5, 2.0}), *Fitness::constrained(1.5, 0), 300);
    Bytes a = enc(aged);
    // Skips the gene count and two genes. What is left is the fitness tag, value, violation and
    // the age 300 as AC 02.
    EXPECT_EQ(Bytes(a.begin() + 17, a.end()), cat({{0x01}, enc(1.5), enc(0.0), {0xAC, 0x02}}));
    EXPECT_EQ(round_trip(aged), aged);
    Bytes tag2 = b;
    // Byte 17 held 00 for no fitness. Tags other than 00 and 01 are an error of their own, not a
    // refusal.
    tag2[17] = 0x02;
    EXPECT_EQ(error_of<Individual<Reals>>(tag2), std::optional(DecodeError::BadOptionTag));
}

namespace {

// Every genome kind in single-objective individuals and populations: the
// population read back equals the one written, and damaged copies fail cleanly.
template <class Space>
void population_round_trip(const Space& space, std::uint64_t seed) {
    using G = typename Space::Genome;
    // The seed fixes the genomes and also goes to the fuzzing below, so a failure can be repeated.
    rng::StreamRng s = rng::StreamRng::seed_from_u64(seed);
    Population<G> p;
    // The four individuals cover a fitness with a violation, an invalid one, none at all with the
    // largest 32-bit age, and a value of minus infinity.
    p.individuals.emplace_back(space.random_genome(s), *Fitness::constrained(1.0, 0.5), 3);
    p.individuals.emplace_back(space.random_genome(s), Fitness::invalid(), 0);
    p.individuals.emplace_back(space.random_genome(s), std::nullopt, 4294967295u);
    p.individuals.emplace_back(space.random_genome(s), *Fitness::constrained(-inf, 0), 1);
    Population<G> back = round_trip(p);
    // Whole populations are compared, so genome, fitness and age all have to survive, unlike a
    // check of the sizes alone.
    EXPECT_EQ(back, p);
    // The plain vectors of individuals that states hold (children, fronts) read alike.
    EXPECT_EQ(enc(p.individuals), enc(p));
    EXPECT_EQ(round_trip(p.individuals), p.individuals);
    serial_check::fuzz<Population<G>>(enc(p), seed, 400);
}

}  // namespace

TEST(SerialGenome, PopulationsOfEveryKind) {
    population_round_trip(*Real::make(std::vector<std::pair<double, double>>{{0, 1}, {-5, 5}}), 1);
    population_round_trip(
        *Integer::make(std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}, {-100, 100}}), 2);
    population_round_trip(*Binary::make(130), 3);
    population_round_trip(*Permutation::make(9), 4);
    // The last range is a single point, so a fixed gene is saved among free ones.
    population_round_trip(
        *AdaptiveReal::make(std::vector<genome::real::Range>{{0, 1}, {2, 3}, {4, 4}}, 0.25), 5);
}

namespace {

using multi::scores::Scores;

// Multi-objective individuals of M objectives: the evaluation is M values
// and a violation with no count; the reader takes M from the state.
template <class Space>
void scored_round_trip(const Space& space, std::size_t m, std::uint64_t seed) {
    using G = typename Space::Genome;
    using I = Individual<G, Scores>;
    // The bytes do not say how many objectives there are, so this object must be in place before
    // the first read and stay alive through the fuzzing. With another M, the reader would take the
    // wrong number of doubles and misread what follows.
    serial_check::WithObjectives with(m);
    rng::StreamRng s = rng::StreamRng::seed_from_u64(seed);
    std::vector<double> values(m);
    // Gives each objective its own value, so that swapped values would show: for three objectives
    // -1.0, -0.5 and 0.0.
    for (std::size_t j = 0; j < m; ++j) values[j] = 0.5 * static_cast<double>(j) - 1.0;
    std::vector<I> v;
    v.emplace_back(space.random_genome(s), *Scores::try_constrained(values, 0.0), 2);
    // A failed evaluation is still an evaluation and is saved with its tag and doubles, unlike the
    // missing one that follows.
    v.emplace_back(space.random_genome(s), Scores::failed(m), 0);
    v.emplace_back(space.random_genome(s), std::nullopt, 9);
    v.emplace_back(space.random_genome(s), *Scores::try_constrained(values, 2.5), 1);
    EXPECT_EQ(round_trip(v), v) << m;
    // Genome, tag, M + 1 f64, age.
    const std::size_t genome_bytes = enc(v[0].genome).size();
    // For three objectives this is the genome plus 1 + 32 + 1 bytes. The final 1 holds because the
    // age is 2, and ages from 128 up would take more.
    EXPECT_EQ(enc(v[0]).size(), genome_bytes + 1 + 8 * (m + 1) + 1);
    Bytes tag2 = enc(v[0]);
    // The tag comes right after the genome, so the length of the genome is its offset, whatever
    // the kind.
    tag2[genome_bytes] = 0x02;
    EXPECT_EQ(error_of<I>(tag2), std::optional(DecodeError::BadOptionTag));
    serial_check::fuzz<std::vector<I>>(enc(v), seed + m, 100);
}

}  // namespace

TEST(SerialGenome, ScoredIndividualsOfEveryKind) {
    const Real real = *Real::make(std::vector<std::pair<double, double>>{{0, 1}, {-5, 5}});
    const Integer integer =
        *Integer::make(std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}, {-9, 9}});
    const Binary binary = *Binary::make(70);
    const Permutation permutation = *Permutation::make(6);
    const AdaptiveReal adaptive =
        *AdaptiveReal::make(std::vector<genome::real::Range>{{0, 1}, {2, 3}}, 0.1);
    // Runs each of the five kinds with two to six objectives. The spaces are shared between
    // rounds, while the count is set anew inside each call.
    for (std::size_t m = 2; m <= 6; ++m) {
        scored_round_trip(real, m, 10);
        scored_round_trip(integer, m, 11);
        scored_round_trip(binary, m, 12);
        scored_round_trip(permutation, m, 13);
        scored_round_trip(adaptive, m, 14);
    }
}

TEST(SerialGenome, ScoredIndividualBytes) {
    serial_check::WithObjectives with(3);
    // The second value is -0.0, yet the expected bytes below hold +0.0 in its place, so the sign
    // of a zero score does not reach the saved form.
    const double values[] = {1.0, -0.0, 2.0};
    Individual<Reals, Scores> ind(Reals({0.25}), *Scores::try_constrained(values, 0.0), 300);
    Bytes b = enc(ind);
    // One gene, then 1 + 32 bytes of evaluation, then the age.
    EXPECT_EQ(b, cat({{0x01}, enc(0.25), {0x01}, enc(1.0), enc(0.0), enc(2.0), enc(0.0),
                      {0xAC, 0x02}}));
    EXPECT_EQ(round_trip(ind), ind);
    // Some but not all values NaN is refused.
    Bytes partial = cat({{0x01}, enc(0.25), {0x01}, enc(1.0), enc(NaN), enc(2.0), enc(0.0), {0}});
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma between the template arguments.
    EXPECT_EQ((error_of<Individual<Reals, Scores>>(partial)), Refused);
}

}  // namespace test_serial_genome
