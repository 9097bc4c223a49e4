// Saved forms of the core types: directions, fitness, streams, samplers,
// individuals and populations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "serial/core.hpp"
#include "serial_check.hpp"

namespace test_serial_core {

using namespace brenvald;
using namespace brenvald::serial;
using fitness::Fitness;
using fitness::Objective;
using rng::Chance;
using rng::StreamRng;
using namespace serial_check::names;

namespace {

// Comparing doubles as integers tells -0.0 from 0.0 and lets a NaN equal itself, which the plain
// == on doubles does not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Goes through the same encoder as the tested types, so expectations built from it check where a
// double lies in the layout, not how its eight bytes are ordered.
Bytes f64_bytes(double x) { return serial_check::encode(x); }

}  // namespace

TEST(SerialCore, Objective) {
    EXPECT_EQ(hex(serial_check::encode(Objective::Maximize)), "00");
    EXPECT_EQ(hex(serial_check::encode(Objective::Minimize)), "01");
    EXPECT_EQ(round_trip(Objective::Minimize), Objective::Minimize);
    EXPECT_EQ(error_of<Objective>({0x02}), Refused);
    // The index is a varint, and a longer spelling of zero is accepted: 0x80 carries no value bits
    // but says another byte follows, and 0x00 ends it. With 0x80 alone, the reader runs out of
    // data instead.
    EXPECT_EQ(*serial_check::decode<Objective>({0x80, 0x00}), Objective::Maximize);
    EXPECT_EQ(error_of<Objective>({0x80}), End);
}

TEST(SerialCore, FitnessReadsAsItsConstructorMakesIt) {
    // A negative NaN with its quiet bit clear and a payload of 0x123. The first case expects all
    // of that to be replaced by the one pattern 0x7FF8000000000000.
    const double nan_payload = std::bit_cast<double>(0xFFF4000000000123ull);
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        double value, violation;
        std::optional<DecodeError> error;
        std::uint64_t value_bits, violation_bits;  // of the fitness read back
    };
    // A NaN value decides the outcome before the violation is looked at, so -3.0 or NaN beside it
    // is accepted and read as 0. With an ordinary value, a NaN or negative violation is refused,
    // down to the smallest negative denormal, while -0.0 is not negative and becomes +0.0.
    // Infinite values and an infinite violation are kept.
    const Case cases[] = {
        {nan_payload, -3.0, ok, 0x7FF8000000000000ull, 0},
        {std::nan(""), std::nan(""), ok, 0x7FF8000000000000ull, 0},
        {1.0, -0.0, ok, bits(1.0), 0},
        {-0.0, 0.0, ok, 0, 0},
        {-0.0, -0.0, ok, 0, 0},
        {1.0, inf, ok, bits(1.0), bits(inf)},
        {-inf, 2.5, ok, bits(-inf), bits(2.5)},
        {1.0, std::nan(""), Refused, 0, 0},
        {1.0, -1.0, Refused, 0, 0},
        {1.0, -tiny, Refused, 0, 0},
    };
    for (const auto& c : cases) {
        // The bytes are joined by hand because a Fitness object could not carry the unnormalized
        // or refused pairs to the encoder.
        Bytes b = cat({f64_bytes(c.value), f64_bytes(c.violation)});
        auto f = serial_check::decode<Fitness>(b);
        if (c.error) {
            ASSERT_FALSE(f) << c.value << " " << c.violation;
            EXPECT_EQ(f.error(), *c.error);
            // The expected bits of a refused case are mere fillers, and there is no fitness to
            // read them from.
            continue;
        }
        ASSERT_TRUE(f) << c.value << " " << c.violation;
        EXPECT_EQ(bits(f->value()), c.value_bits);
        EXPECT_EQ(bits(f->violation()), c.violation_bits);
    }
    // One byte short of two doubles: the value can be read, the violation cannot.
    EXPECT_EQ(error_of<Fitness>(Bytes(15, 0)), End);

    for (auto f : {*Fitness::constrained(1.5, 0), *Fitness::constrained(-2, 1e300),
                   Fitness::invalid(), *Fitness::constrained(inf, 0)}) {
        // Two doubles of eight bytes, with no tag or count, even for an invalid fitness.
        EXPECT_EQ(serial_check::encode(f).size(), 16u);
        EXPECT_EQ(round_trip(f), f);
    }
}

TEST(SerialCore, ChanceVariants) {
    EXPECT_EQ(hex(serial_check::encode(Chance::never())), "00");
    EXPECT_EQ(hex(serial_check::encode(Chance::always())), "01");
    EXPECT_EQ(hex(serial_check::encode(Chance::half())), "02");
    // The largest 64-bit threshold needs the longest varint: 64 bits at 7 per byte take 10 bytes,
    // and the variant index makes 11.
    Chance top = Chance::threshold(~std::uint64_t{0});
    EXPECT_EQ(serial_check::encode(top).size(), 11u);
    EXPECT_EQ(round_trip(top), top);
    EXPECT_EQ(error_of<Chance>({0x05}), Refused);
    EXPECT_EQ(error_of<Chance>({0x03}), End);
    // Index 4 is followed by a varint, here 1, and then a double, of which just one byte is
    // present.
    EXPECT_EQ(error_of<Chance>({0x04, 0x01, 0x00}), End);
    // Fields are taken as stored, even ones no probability makes.
    Chance odd = Chance::geometric(7, std::bit_cast<double>(0x7FF0000000000001ull));
    // The stored double is a NaN, so this comparison can hold only if Chance equality does not
    // rest on the plain == of doubles.
    EXPECT_EQ(round_trip(odd), odd);
    // The probabilities include both ends, values outside 0 to 1, and the close pair 0.3999 and
    // 0.4, so that the constructor's different choices of form are carried through saving.
    for (double p : {-1.0, 0.0, 1e-12, 1e-8, 0.01, 0.3999, 0.4, 0.5, 0.75, 1.0, 2.0}) {
        Chance c(p);
        Chance back = round_trip(c);
        EXPECT_EQ(back, c) << p;
        EXPECT_EQ(bits(back.log_q()), bits(c.log_q())) << p;
    }
    serial_check::fuzz<Chance>(serial_check::encode(Chance(0.01)), 11);
}

namespace {

// Drawing moves the caller's stream forward, so two streams stay comparable only if both are asked
// for the same number of words.
std::vector<std::uint32_t> words(StreamRng& s, int n) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(s.next_u32());
    return out;
}

}  // namespace

TEST(SerialCore, StreamKeepsItsPositionByWord) {
    // After k draws of 64 bits, the word positions of the edge cases.
    const std::pair<int, unsigned> draws[] = {{0, 0},   {1, 2},   {7, 14}, {8, 16},
                                              {31, 62}, {32, 64}, {33, 66}};
    // One 64-bit draw uses two 32-bit words, so k draws leave the position at 2k. The counts fall
    // just before, on and after multiples of 16 and 64 words: 7 draws give 14, 8 give 16, 32 give
    // 64.
    for (auto [k, position] : draws) {
        StreamRng s = StreamRng::seed_from_u64(42);
        for (int i = 0; i < k; ++i) s.next_u64();
        Bytes b = serial_check::encode(s);
        // The position sits after 32 key bytes and a one-byte stream id.
        Reader r(b);
        // Moves the reader past key and id, so that the next varint it takes is the position.
        ASSERT_TRUE(r.bytes(33));
        EXPECT_TRUE(*r.u128() == position) << k;
        StreamRng back = round_trip(s);
        EXPECT_TRUE(back == s);
        // The saved copy was taken before this loop, so both streams start level and are drawn in
        // step. A hundred draws are 200 words, enough to cross many blocks.
        for (int i = 0; i < 100; ++i) ASSERT_EQ(back.next_u64(), s.next_u64()) << k;
    }
    // Every position within and around the buffer, odd ones included.
    for (int n = 0; n <= 140; ++n) {
        StreamRng s = StreamRng::seed_from_u64(7);
        // Single words reach odd positions, which whole 64-bit draws from a fresh stream would
        // never stop at.
        words(s, n);
        EXPECT_TRUE(s.word_position() == static_cast<unsigned>(n));
        StreamRng back = round_trip(s, n % 17 == 0);
        EXPECT_EQ(words(back, 150), words(s, 150)) << n;
    }
}

TEST(SerialCore, StreamBytes) {
    // Each key word is stored with its lowest byte first: 0x03020100 becomes 00 01 02 03. The
    // eight words therefore come out as the bytes 0 to 31, and byte i must equal i.
    StreamRng s = StreamRng::from_key({0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x13121110,
                                       0x17161514, 0x1B1A1918, 0x1F1E1D1C},
                                      300);
    Bytes b = serial_check::encode(s);
    ASSERT_EQ(b.size(), 32u + 2 + 1 + 1);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(b[i], i);
    // The id 300 is 2 * 128 + 44, so its varint is 44 with the continuation bit, AC, and then 02.
    // The last two bytes are position 0 and the tag for no spare.
    EXPECT_EQ(hex(Bytes(b.begin() + 32, b.end())), "AC 02 00 00");
    // A stream read at a position equals one that drew up to it.
    StreamRng walked = StreamRng::seed_from_u64(5);
    words(walked, 1001);
    Bytes at = serial_check::encode(StreamRng::seed_from_u64(5));
    // Keeps the key and one-byte id and cuts off the position and spare tag, which the writer then
    // appends anew. Position 1001 is word 9 of block 62, so the reader has to land inside a block.
    at.resize(33);
    Writer w(at);
    w.u128(1001);
    w.tag(false);
    auto read = serial_check::decode<StreamRng>(at);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == walked);
    EXPECT_EQ(words(*read, 70), words(walked, 70));
    // Derived streams keep their own key.
    StreamRng child = StreamRng::seed_from_u64(5).derive(9);
    words(child, 3);
    StreamRng child_back = round_trip(child);
    EXPECT_EQ(words(child_back, 80), words(child, 80));
}

TEST(SerialCore, StreamSpareAndRefusals) {
    StreamRng s = StreamRng::seed_from_u64(1);
    // Normals come in pairs: the first call returns one and leaves the other as the spare, which
    // has to be saved or the restored stream would skip it.
    double first = s.normal();
    (void)first;
    ASSERT_TRUE(s.spare());
    Bytes b = serial_check::encode(s);
    // The tag is already among the 35 bytes of a stream without a spare, so the spare adds just
    // its eight bytes.
    EXPECT_EQ(b.size(), 35u + 8u);
    StreamRng back = round_trip(s);
    ASSERT_TRUE(back.spare());
    // The first normal of the copy must be the saved spare. The original has not used its own yet,
    // so it can still be read here.
    EXPECT_EQ(bits(back.normal()), bits(*s.spare()));
    // The copy has already spent its spare. The comma expression makes the original spend its own
    // first, so both sides compare the first newly made normal.
    EXPECT_EQ(bits(back.normal()), bits((s.normal(), s.normal())));

    Bytes fresh = serial_check::encode(StreamRng::seed_from_u64(1));
    ASSERT_EQ(fresh.size(), 35u);
    Bytes tag2 = fresh;
    tag2.back() = 0x02;
    EXPECT_EQ(error_of<StreamRng>(tag2), std::optional(DecodeError::BadOptionTag));
    Bytes no_value = fresh;
    no_value.back() = 0x01;
    // The tag promises a spare of eight bytes and seven follow.
    no_value.insert(no_value.end(), 7, 0);
    EXPECT_EQ(error_of<StreamRng>(no_value), End);

    // Positions from 2^68 on name no block of a 64-bit counter: refused, not cut.
    auto with_position = [&](u128 p) {
        Bytes out(fresh.begin(), fresh.begin() + 33);
        Writer w(out);
        w.u128(p);
        w.tag(false);
        return out;
    };
    // A block holds 16 words, so 2^64 blocks hold 2^68 words, and the last valid position is 2^68
    // - 1.
    const u128 limit = u128{1} << 68;
    EXPECT_EQ(error_of<StreamRng>(with_position(limit)), Refused);
    EXPECT_EQ(error_of<StreamRng>(with_position(limit + 5)), Refused);
    EXPECT_EQ(error_of<StreamRng>(with_position(~u128{0})), Refused);
    // The last words of the stream: the final block, at its start and inside it.
    for (u128 p : {limit - 16, limit - 1}) {
        auto last = serial_check::decode<StreamRng>(with_position(p));
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->word_position() == p);
        // Saving again must give the same bytes, so the position is neither rounded to its block
        // nor wrapped at the end of the counter.
        EXPECT_EQ(serial_check::encode(*last), with_position(p));
    }
    serial_check::fuzz<StreamRng>(b, 3);
}

// The failure kinds of the stream, sampler and direction readers besides
// Refused, each where its field lies.
TEST(SerialCore, FailureKindsOfEachReader) {
    const auto Var = std::optional(DecodeError::BadVarint);
    const auto Tag = std::optional(DecodeError::BadOptionTag);
    const Bytes key(32, 7);
    // Eighteen bytes carry 126 bits, so a 19th may add just bits 126 and 127, a value up to 3. The
    // 0x04 below is bit 128.
    Bytes wide128(18, 0xFF);
    wide128.push_back(0x04);  // the 19th byte holds bits past 128
    struct Case {
        const char* what;
        std::optional<DecodeError> got, want;
    };
    // Each input is sound up to the field named, so the error comes from there. An index is 32
    // bits wide: four bytes give 28 bits and the fifth may hold four more, so 0x10 is too much.
    // Ten FF bytes likewise overrun a 64-bit varint.
    const Case cases[] = {
        {"Objective index", error_of<Objective>({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), Var},
        {"Objective empty", error_of<Objective>({}), End},
        {"Chance index", error_of<Chance>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Var},
        {"Chance t", error_of<Chance>(cat({{0x03}, Bytes(10, 0xFF)})), Var},
        {"Chance l", error_of<Chance>(cat({{0x04, 0x01}, Bytes(7, 0)})), End},
        {"stream key", error_of<StreamRng>(Bytes(31, 7)), End},
        {"stream id", error_of<StreamRng>(cat({key, Bytes(10, 0xFF)})), Var},
        {"stream position", error_of<StreamRng>(cat({key, {0x00}, wide128, {0x00}})), Var},
        {"stream no spare tag", error_of<StreamRng>(cat({key, {0x00, 0x00}})), End},
        {"stream spare tag", error_of<StreamRng>(cat({key, {0x00, 0x00, 0x02}})), Tag},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The same key with id 0, position 0 and no spare is accepted, so the key itself causes none
    // of the failures above.
    EXPECT_EQ(error_of<StreamRng>(cat({key, {0x00, 0x00, 0x00}})), ok);
}

namespace {

// The real genome's saved form is a sequence of f64: a vector stands in for it.
using Genes = std::vector<double>;
using Ind = individual::Individual<Genes>;

}  // namespace

TEST(SerialCore, IndividualBytes) {
    Ind fresh(Genes{0.5, 2.0});
    Bytes b = serial_check::encode(fresh);
    // One byte for the gene count, sixteen for two genes, one for the absent fitness and one for
    // age 0.
    EXPECT_EQ(b.size(), 19u);
    EXPECT_EQ(b, cat({{0x02}, f64_bytes(0.5), f64_bytes(2.0), {0x00, 0x00}}));
    round_trip(fresh);

    Ind scored(Genes{0.5, 2.0}, *Fitness::constrained(1.5, 0), 300);
    Bytes e = serial_check::encode(scored);
    EXPECT_EQ(Bytes(e.begin() + 17, e.end()),
              cat({{0x01}, f64_bytes(1.5), f64_bytes(0.0), {0xAC, 0x02}}));
    Ind back = round_trip(scored);
    EXPECT_EQ(back.genome, scored.genome);
    EXPECT_EQ(back.fitness, scored.fitness);
    EXPECT_EQ(back.age, 300u);

    Bytes tag2 = b;
    // Byte 17 is the fitness tag, right after the count and the two genes.
    tag2[17] = 0x02;
    EXPECT_EQ(error_of<Ind>(tag2), std::optional(DecodeError::BadOptionTag));
    Bytes no_tag(b.begin(), b.begin() + 17);
    EXPECT_EQ(error_of<Ind>(no_tag), End);

    // The largest 32-bit age fills five varint bytes, ending in 0F. Raising that last byte to 10
    // sets bit 32, which must be an error rather than wrap to a small age.
    Ind old(Genes{}, std::nullopt, 4294967295u);
    Bytes o = serial_check::encode(old);
    EXPECT_EQ(hex(o), "00 00 FF FF FF FF 0F");
    EXPECT_EQ(round_trip(old).age, 4294967295u);
    Bytes too_old = o;
    too_old.back() = 0x10;
    EXPECT_EQ(error_of<Ind>(too_old), std::optional(DecodeError::BadVarint));

    // A refused fitness refuses the individual.
    Bytes bad_violation = cat({{0x00, 0x01}, f64_bytes(1.0), f64_bytes(-1.0), {0x00}});
    EXPECT_EQ(error_of<Ind>(bad_violation), Refused);
}

TEST(SerialCore, Populations) {
    using P = population::Population<Genes>;
    EXPECT_EQ(hex(serial_check::encode(P())), "00");
    EXPECT_EQ(round_trip(P()).size(), 0u);
    P p;
    // The three individuals differ in genome length and cover a scored, an invalid and a missing
    // fitness, so an error in the size of one would shift the reading of the next.
    p.individuals.emplace_back(Genes{1, 2}, *Fitness::constrained(3, 0), 2);
    p.individuals.emplace_back(Genes{-1}, Fitness::invalid(), 0);
    p.individuals.emplace_back(Genes{0.25, 0.5, 0.75}, std::nullopt, 7);
    P back = round_trip(p);
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].genome, p[i].genome);
        EXPECT_EQ(back[i].fitness, p[i].fitness);
        EXPECT_EQ(back[i].age, p[i].age);
    }
    // A plain vector of individuals has the same form.
    EXPECT_EQ(serial_check::encode(p.individuals), serial_check::encode(p));
    serial_check::fuzz<P>(serial_check::encode(p), 5, 600);
}

}  // namespace test_serial_core
