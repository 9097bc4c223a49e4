// The run-time choice of operators from settings records: checks and their
// messages, dispatch, the MOEA/D child step, and the saved forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assemble/operators/operators.hpp"
#include "operator/operator.hpp"
#include "genome/binary.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "operator/saved.hpp"
#include "rng.hpp"
#include "serial_check.hpp"

namespace test_operator_choice {

using namespace brenvald;
using namespace brenvald::assemble::operators;
using brenvald::assemble::Built;
namespace config = brenvald::config;
using config::Crossover;
using config::Mutate;
using config::Select;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Two calls with the same seed give equal generators. The tests run the code on one and a
// reference on the other, then compare the two to show that both drew the same amount.
StreamRng stream(std::uint64_t seed = 19) { return StreamRng::seed_from_u64(seed); }

// The inner record is boxed because a Select can hold another Select.
Select tarpeian(Select inner, double rate) {
    return Select{config::select::Tarpeian{json::Box<Select>(std::move(inner)), rate}};
}

// The message of a refused build, or "" when it builds.
template <class T>
std::string message(const Built<T>& b) {
    return b ? std::string() : b.error();
}

// Sizes run through 1, 2, 3 and fitness through 0, 2, 4, 1, 3, so both size and fitness vary and
// values repeat from the sixth member on. Member 4, for example, has 2 genes and fitness 28 % 5 =
// 3.
std::vector<individual::Individual<Reals>> individuals(std::size_t n) {
    std::vector<individual::Individual<Reals>> p;
    for (std::size_t i = 0; i < n; ++i) {
        p.emplace_back(Reals(std::vector<double>(1 + i % 3, 0.0)),
                       *Fitness::of(static_cast<double>((i * 7) % 5)), 0);
    }
    return p;
}

template <class T>
Bytes bytes_of(const T& v) {
    return serial_check::encode(v);
}

// Tells only that reading gave an error, not which one, so the byte forms passed to it should be
// wrong in one place.
template <class T>
bool refused(const Bytes& b) {
    return serial_check::error_of<T>(b).has_value();
}

// Checked at compile time: each choice must meet the operator concept for its genomes, so a
// signature that drifts fails here by name. ListCrossover has to serve binary, integer and
// adaptive real genomes alike.
static_assert(op::Crossover<RealCrossover, Real>);
static_assert(op::Crossover<ListCrossover, genome::binary::Binary>);
static_assert(op::Crossover<ListCrossover, genome::integer::Integer>);
static_assert(op::Crossover<ListCrossover, genome::adaptive::AdaptiveReal>);
static_assert(op::Crossover<OrderCrossovers, genome::permutation::Permutation>);
static_assert(op::Mutate<RealMutation, Real>);
static_assert(op::Mutate<OrderMutation, genome::permutation::Permutation>);
static_assert(op::Select<AnySelect, Reals>);

}  // namespace

TEST(AnySelectNew, Messages) {
    struct Case {
        Select record;
        const char* want;  // "" builds
    };
    namespace S = config::select;
    const std::string between = "must be between 1 and 16777216, got ";
    // The limits are tried on both sides: size 16777216 builds and 16777217 doesn't. Records with
    // two faults fix the order of the checks. A lexicographic size is reported before its ratio; a
    // Tarpeian builds its inner selection first, then refuses a nested Tarpeian, then checks its
    // own rate. So a nested one with an outer rate of 7 reports the nesting, and one with an inner
    // rate of 0 reports that rate.
    Case cases[] = {
        {{S::Tournament{0}},
         "invalid setting `Tournament.size`: must be between 1 and 16777216, got 0"},
        {{S::Tournament{16777216}}, ""},
        {{S::Tournament{16777217}},
         "invalid setting `Tournament.size`: must be between 1 and 16777216, got 16777217"},
        {{S::Rank{1}}, ""},
        {{S::Rank{2}}, ""},
        {{S::Rank{2.5}}, "invalid setting `Rank.pressure`: must be between 1 and 2, got 2.5"},
        {{S::Rank{0}}, "invalid setting `Rank.pressure`: must be between 1 and 2, got 0"},
        {{S::Rank{NaN}}, "invalid setting `Rank.pressure`: must be between 1 and 2, got NaN"},
        {{S::Truncation{1}}, ""},
        {{S::Truncation{0}},
         "invalid setting `Truncation.fraction`: must be greater than 0 and at most 1, got 0"},
        {{S::Truncation{1.5}},
         "invalid setting `Truncation.fraction`: must be greater than 0 and at most 1, got 1.5"},
        {{S::Roulette{}}, ""},
        {{S::StochasticUniversalSampling{}}, ""},
        {{S::Random{}}, ""},
        {{S::LexicographicTournament{0, std::nullopt}},
         "invalid setting `LexicographicTournament.size`: must be between 1 and 16777216, got 0"},
        {{S::LexicographicTournament{3, std::nullopt}}, ""},
        {{S::LexicographicTournament{3, 0.0}},
         "invalid setting `LexicographicTournament.bucket_ratio`: must be greater than 0 and at "
         "most 1, got 0"},
        {{S::LexicographicTournament{0, 5.0}},
         "invalid setting `LexicographicTournament.size`: must be between 1 and 16777216, got 0"},
        {{S::DoubleTournament{0, 3, true}},
         "invalid setting `DoubleTournament.fitness_size`: must be between 1 and 16777216, got 0"},
        {{S::DoubleTournament{2, 3, true}},
         "invalid setting `DoubleTournament.parsimony`: must be between 1 and 2, got 3"},
        {{S::DoubleTournament{2, 1.4, false}}, ""},
        {tarpeian({S::Tournament{0}}, 0.5),
         "invalid setting `Tournament.size`: must be between 1 and 16777216, got 0"},
        {tarpeian(tarpeian({S::Roulette{}}, 0.5), 7.0),
         "invalid setting `Tarpeian.select`: a selection other than Tarpeian"},
        {tarpeian(tarpeian({S::Roulette{}}, 0.0), 0.5),
         "invalid setting `Tarpeian.rate`: must be greater than 0 and at most 1, got 0"},
        {tarpeian({S::Roulette{}}, 0.0),
         "invalid setting `Tarpeian.rate`: must be greater than 0 and at most 1, got 0"},
        {tarpeian({S::Roulette{}}, 1.0), ""},
    };
    for (auto& c : cases) {
        // Read before the record is moved into the builder.
        const std::size_t index = c.record.index();
        auto built = any_select(std::move(c.record));
        EXPECT_EQ(message(built), c.want);
        if (built) {
            // The built selection and its record must list their kinds in the same order, since
            // one index stands for both.
            EXPECT_EQ(built->index(), index);
            EXPECT_TRUE(built->valid());
        }
    }
}

TEST(AnySelect, DispatchAndCopy) {
    const auto pop = individuals(12);
    auto lexi = *any_select({config::select::LexicographicTournament{3, 0.5}});
    // Equal streams: a drives the run-time choice and b the operator called directly.
    StreamRng a = stream(), b = stream();
    EXPECT_EQ(lexi.select(pop, Objective::Minimize, 9, a),
              (op::select::LexicographicTournament{3, 0.5}.select(pop, Objective::Minimize, 9, b)));
    // Equal picks alone could hide an extra draw, which would shift whatever uses the generator
    // next.
    EXPECT_EQ(a, b);
    // Random: uniform indices; none on an empty population, with no draw.
    auto random = *any_select({config::select::Random{}});
    const std::vector<individual::Individual<Reals>> empty;
    // A snapshot, to show that an empty population costs no draw.
    const StreamRng before = a;
    EXPECT_TRUE(random.select(empty, Objective::Maximize, 4, a).empty());
    EXPECT_EQ(a, before);
    // b can still serve as the reference because the empty call before left a untouched.
    EXPECT_EQ(random.select(pop, Objective::Maximize, 4, a), op::select::uniform_indices(12, 4, b));
    // A Tarpeian's copy is deep and equal.
    auto t = *any_select(tarpeian({config::select::Rank{1.5}}, 0.25));
    AnySelect copy = t;
    EXPECT_EQ(copy, t);
    const auto& inner = std::get<AnySelect::TARPEIAN>(copy.variant()).inner();
    // Different addresses show that the copy owns its inner selection and doesn't share it with
    // the original.
    EXPECT_NE(&inner.get(), &std::get<AnySelect::TARPEIAN>(t.variant()).inner().get());
    // The ban on a Tarpeian inside a Tarpeian also holds when the wrapper is constructed directly,
    // past the checks of any_select; there it throws instead of returning a message.
    EXPECT_THROW(InnerSelect(AnySelect(std::get<AnySelect::TARPEIAN>(t.variant()))), Bug);
}

// Evaluations of every kind (none, invalid, violated, tied) and genome sizes 1 to 4.
std::vector<individual::Individual<Reals>> mixed(std::size_t n, std::uint64_t seed) {
    StreamRng r = stream(seed);
    std::vector<individual::Individual<Reals>> p;
    for (std::size_t i = 0; i < n; ++i) {
        // Stays empty for case 0, which makes a member that was never evaluated.
        std::optional<Fitness> f;
        // Out of five outcomes, one leaves the fitness out, one makes it invalid, one adds a
        // constraint violation and two give a plain value.
        switch (r.below(5)) {
            case 0:
                break;
            case 1:
                f = Fitness::invalid();
                break;
            case 2:
                f = *Fitness::constrained(static_cast<double>(r.below(4)), 0.5 * r.below(3));
                break;
            default:
                // Only the six values -2 to 3, so larger pools contain ties, and negative fitness
                // occurs too.
                f = *Fitness::of(static_cast<double>(r.below(6)) - 2.0);
        }
        p.emplace_back(Reals(std::vector<double>(1 + r.below(4), 0.0)), f, 0);
    }
    return p;
}

// RepeatedSelect must be indistinguishable from calling the selection afresh for each pick: same
// indices and same draws. That is checked for each selection on each pool in both directions.
TEST(RepeatedSelect, PicksAndDrawsAsTheSelectionCalledEachTime) {
    // The list includes edge settings such as a tournament of 1 and a rank pressure of 1.0, and
    // both forms of the options: with and without a bucket ratio, size first or fitness first.
    const std::vector<Select> selections = {
        {config::select::Tournament{1}},
        {config::select::Tournament{3}},
        {config::select::Rank{1.0}},
        {config::select::Rank{1.8}},
        {config::select::Roulette{}},
        {config::select::StochasticUniversalSampling{}},
        {config::select::Truncation{0.3}},
        {config::select::Random{}},
        {config::select::LexicographicTournament{2, std::nullopt}},
        {config::select::LexicographicTournament{3, 0.25}},
        {config::select::DoubleTournament{3, 1.4, false}},
        {config::select::DoubleTournament{2, 1.7, true}},
        tarpeian({config::select::Truncation{0.5}}, 0.5),
    };
    // Uniform fitness leaves the proportional selections without weights.
    std::vector<individual::Individual<Reals>> flat = individuals(9);
    for (auto& m : flat) m.fitness = *Fitness::of(1.0);
    // From no members and a single one up to 300, so the empty and one-member paths are covered as
    // well as large pools.
    const std::vector<std::vector<individual::Individual<Reals>>> pools = {
        {}, mixed(1, 3), mixed(2, 4), mixed(7, 5), mixed(300, 6), individuals(40), flat};
    for (const Select& record : selections) {
        const AnySelect s = *any_select(record);
        const bool tournament = std::holds_alternative<op::select::Tournament>(s.variant());
        for (const bool shuffled : {false, true}) {
            // Only a tournament has a shuffled form, so other selections are tried once.
            if (shuffled && !tournament) continue;
            for (const auto& pop : pools) {
                for (const Objective o : {Objective::Minimize, Objective::Maximize}) {
                    SCOPED_TRACE(testing::Message() << "selection " << s.index() << " shuffled "
                                                    << shuffled << " n " << pop.size());
                    const op::select::Pool pool(pop);
                    // Built once per pool and kept for all 40 picks, so whatever it holds on to
                    // between calls is put to the test. The reference below starts from the
                    // selection each time.
                    op::RepeatedSelect again(s, shuffled, pool, o);
                    StreamRng a = stream(), b = stream();
                    for (std::size_t pick = 0; pick < 40; ++pick) {
                        // Counts run 0, 1, 2, 3 in turn, ten times each. A request for none must
                        // match in its draws as well.
                        const std::size_t count = pick % 4;
                        // Null for other selections; it is dereferenced only when shuffled is
                        // true, which the skip above limits to tournaments.
                        const auto& t = std::get_if<op::select::Tournament>(&s.variant());
                        const auto want = shuffled ? t->select_shuffled(pool, o, count, b)
                                                   : s.select(pool, o, count, b);
                        // ASSERT rather than EXPECT: once the two generators part, the later picks
                        // would fail as well and bury the first difference.
                        ASSERT_EQ(again.select(count, a), want);
                        ASSERT_EQ(a, b);
                    }
                }
            }
        }
    }
}

TEST(AnySelectSaved, Bytes) {
    struct Case {
        Select record;
        const char* bytes;
    };
    // Each form starts with the kind's index, followed by its settings. Sizes take seven bits per
    // byte: 200 is 72 + 1 * 128, so it becomes C8 (72 with the continue bit) and 01. Doubles are
    // little-endian, so 1.5 ends in F8 3F. An option is a byte 00, or 01 and the value. A Tarpeian
    // holds the full form of its inner selection, then its rate.
    Case cases[] = {
        {{config::select::Tournament{3}}, "00 03"},
        {{config::select::Tournament{200}}, "00 C8 01"},
        {{config::select::Roulette{}}, "02"},
        {{config::select::Rank{1.5}}, "01 00 00 00 00 00 00 F8 3F"},
        {tarpeian({config::select::Roulette{}}, 0.5), "08 02 00 00 00 00 00 00 E0 3F"},
        {{config::select::LexicographicTournament{2, std::nullopt}}, "06 02 00"},
        {{config::select::LexicographicTournament{2, 0.5}}, "06 02 01 00 00 00 00 00 00 E0 3F"},
        {{config::select::DoubleTournament{7, 1.0, true}}, "07 07 00 00 00 00 00 00 F0 3F 01"},
        {{config::select::Random{}}, "05"},
        {{config::select::StochasticUniversalSampling{}}, "03"},
        {{config::select::Truncation{0.5}}, "04 00 00 00 00 00 00 E0 3F"},
    };
    for (auto& c : cases) {
        const AnySelect s = *any_select(std::move(c.record));
        EXPECT_EQ(hex(bytes_of(s)), c.bytes);
        EXPECT_EQ(serial_check::round_trip(s), s);
    }
}

// Saved bytes don't pass through any_select, so reading has to enforce the same limits itself;
// otherwise a state could hold a selection that no settings record can build.
TEST(AnySelectSaved, RefusesWhatTheChecksRefuse) {
    const char* refused_forms[] = {
        "09",                                                        // no such variant
        "00 00",                                                     // tournament of 0
        "00 FF FF FF FF FF FF FF FF FF 01",                          // of 2^64 - 1
        "01 00 00 00 00 00 00 08 40",                                // pressure 3
        "04 00 00 00 00 00 00 00 00",                                // fraction 0
        "06 02 01 00 00 00 00 00 00 00 00",                          // bucket ratio 0
        "06 02 02",                                                  // option byte 2
        "07 02 00 00 00 00 00 00 F0 3F 02",                          // size_first byte 2
        "08 08 02 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E0 3F",  // Tarpeian in Tarpeian
        "08 02 00 00 00 00 00 00 00 00",                             // rate 0
    };
    for (const char* form : refused_forms) {
        const std::string text(form);
        Bytes b;
        // Each byte takes two digits and a space, hence the step of 3. The test on i + 1 makes
        // sure both digits are there.
        for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
            b.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        }
        EXPECT_TRUE(refused<AnySelect>(b)) << form;
    }
    // A long chain of Tarpeian indices is refused at the second one.
    Bytes chain(1 << 20, 0x08);
    brenvald::serial::Reader r(chain);
    EXPECT_FALSE(brenvald::serial::read<AnySelect>(r));
    // Only two bytes are consumed: the outer index and the nested one that is refused. This shows
    // that the reader stops before going deeper, and not after unwinding a long chain.
    EXPECT_EQ(r.remaining(), chain.size() - 2);
    serial_check::fuzz<AnySelect>(
        bytes_of(*any_select(tarpeian({config::select::DoubleTournament{4, 1.2, true}}, 0.3))), 5);
}

TEST(CrossoverChoiceNew, Messages) {
    namespace C = config::crossover;
    const char* real_kinds =
        "SimulatedBinaryCrossover, BlendCrossover, ArithmeticCrossover, "
        "UniformCrossover, PointCrossover or NoCrossover";
    // One record goes through three builders, and each column holds the text expected from one of
    // them; an empty text means it builds.
    struct Case {
        Crossover record;
        std::string real, list, order;
    };
    const std::string points = "invalid setting `PointCrossover.points`: must be at least 1";
    // Puts together the text for an operator of the wrong genome kind, ending in the list of
    // operators that would work.
    auto kind = [](const char* cls, const char* k, const char* accepted) {
        return std::string(cls) + " doesn't work with " + k + " genomes; use " + accepted;
    };
    const char* list_kinds = "UniformCrossover, PointCrossover or NoCrossover";
    const char* order_kinds =
        "OrderCrossover, PartiallyMappedCrossover, CycleCrossover, "
        "EdgeRecombinationCrossover or NoCrossover";
    // The kind of genome is checked before the values: Point{0} reports its points for real and
    // binary genomes but the wrong kind for permutations, and an eta of -1 is reported for real
    // genomes only. An eta of -0.0 counts as 0 and builds. Differential evolution has a text of
    // its own for real genomes, because there the obstacle is the algorithm and not the genome.
    const Case cases[] = {
        {{C::Uniform{}}, "", "", kind("UniformCrossover", "permutation", order_kinds)},
        {{C::Point{0}}, points, points, kind("PointCrossover", "permutation", order_kinds)},
        {{C::Point{1}}, "", "", kind("PointCrossover", "permutation", order_kinds)},
        {{C::None{}}, "", "", ""},
        {{C::SimulatedBinary{-0.0}},
         "",
         kind("SimulatedBinaryCrossover", "binary", list_kinds),
         kind("SimulatedBinaryCrossover", "permutation", order_kinds)},
        {{C::SimulatedBinary{-1}},
         "invalid setting `SimulatedBinaryCrossover.eta`: must be 0 or more and finite, got -1",
         kind("SimulatedBinaryCrossover", "binary", list_kinds),
         kind("SimulatedBinaryCrossover", "permutation", order_kinds)},
        {{C::SimulatedBinary{NaN}},
         "invalid setting `SimulatedBinaryCrossover.eta`: must be 0 or more and finite, got NaN",
         kind("SimulatedBinaryCrossover", "binary", list_kinds),
         kind("SimulatedBinaryCrossover", "permutation", order_kinds)},
        {{C::SimulatedBinary{INF}},
         "invalid setting `SimulatedBinaryCrossover.eta`: must be 0 or more and finite, got inf",
         kind("SimulatedBinaryCrossover", "binary", list_kinds),
         kind("SimulatedBinaryCrossover", "permutation", order_kinds)},
        {{C::Blend{0}},
         "",
         kind("BlendCrossover", "binary", list_kinds),
         kind("BlendCrossover", "permutation", order_kinds)},
        {{C::Blend{-2}},
         "invalid setting `BlendCrossover.alpha`: must be 0 or more and finite, got -2",
         kind("BlendCrossover", "binary", list_kinds),
         kind("BlendCrossover", "permutation", order_kinds)},
        {{C::Arithmetic{}},
         "",
         kind("ArithmeticCrossover", "binary", list_kinds),
         kind("ArithmeticCrossover", "permutation", order_kinds)},
        {{C::Order{}},
         kind("OrderCrossover", "real", real_kinds),
         kind("OrderCrossover", "binary", list_kinds),
         ""},
        {{C::PartiallyMapped{}},
         kind("PartiallyMappedCrossover", "real", real_kinds),
         kind("PartiallyMappedCrossover", "binary", list_kinds),
         ""},
        {{C::Cycle{}},
         kind("CycleCrossover", "real", real_kinds),
         kind("CycleCrossover", "binary", list_kinds),
         ""},
        {{C::EdgeRecombination{}},
         kind("EdgeRecombinationCrossover", "real", real_kinds),
         kind("EdgeRecombinationCrossover", "binary", list_kinds),
         ""},
        {{C::Subtree{0.5}},
         kind("SubtreeCrossover", "real", real_kinds),
         kind("SubtreeCrossover", "binary", list_kinds),
         kind("SubtreeCrossover", "permutation", order_kinds)},
        {{C::OnePoint{}},
         kind("OnePointCrossover", "real", real_kinds),
         kind("OnePointCrossover", "binary", list_kinds),
         kind("OnePointCrossover", "permutation", order_kinds)},
        {{C::DifferentialEvolution{0.5, 0.9, std::nullopt}},
         "DifferentialEvolutionCrossover works with Moead only; use SimulatedBinaryCrossover",
         kind("DifferentialEvolutionCrossover", "binary", list_kinds),
         kind("DifferentialEvolutionCrossover", "permutation", order_kinds)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(real_crossover(c.record)), c.real) << c.record.index();
        EXPECT_EQ(message(list_crossover(c.record, "binary")), c.list) << c.record.index();
        EXPECT_EQ(message(order_crossovers(c.record)), c.order) << c.record.index();
    }
    // The genome name is passed in by the caller and must appear in the text, since this one
    // builder serves several genome kinds.
    EXPECT_EQ(message(list_crossover({C::Order{}}, "adaptive real")),
              kind("OrderCrossover", "adaptive real", list_kinds));
}

TEST(CrossoverChoice, Dispatch) {
    const Real rep = *Real::uniform(6, {0.0, 1.0});
    StreamRng seed = stream();
    const Reals p1 = rep.random_genome(seed), p2 = rep.random_genome(seed);
    // Each choice draws exactly what the held operator draws.
    auto check = [&](const RealCrossover& choice, const auto& held) {
        // Crossover changes both genomes in place, so each side gets its own copies of the
        // parents.
        Reals a = p1, b = p2, c = p1, d = p2;
        StreamRng r = stream(5), s = stream(5);
        choice.crossover(rep, a, b, r);
        held.crossover(rep, c, d, s);
        EXPECT_EQ(a, c);
        EXPECT_EQ(b, d);
        EXPECT_EQ(r, s);
    };
    check(*real_crossover({config::crossover::SimulatedBinary{3}}),
          op::crossover::SimulatedBinaryCrossover{3});
    check(*real_crossover({config::crossover::Blend{0.5}}), op::crossover::BlendCrossover{0.5});
    check(*real_crossover({config::crossover::Point{2}}), op::crossover::PointCrossover{2});
    check(*real_crossover({config::crossover::Arithmetic{}}), op::crossover::ArithmeticCrossover{});
    // The settings record has no probability of its own; the built operator swaps each gene with
    // probability 0.5.
    check(*real_crossover({config::crossover::Uniform{}}), op::UniformCrossover{0.5});
    // None: nothing changes, nothing drawn, and it doesn't recombine.
    auto none = *real_crossover({config::crossover::None{}});
    Reals a = p1, b = p2;
    StreamRng r = stream();
    const StreamRng before = r;
    none.crossover(rep, a, b, r);
    EXPECT_EQ(a, p1);
    EXPECT_EQ(b, p2);
    EXPECT_EQ(r, before);
    // All three builders accept None, and recombines() tells a caller that crossing would change
    // nothing.
    EXPECT_FALSE(none.recombines());
    EXPECT_FALSE(list_crossover({config::crossover::None{}}, "binary")->recombines());
    EXPECT_FALSE(order_crossovers({config::crossover::None{}})->recombines());
    EXPECT_TRUE(real_crossover({config::crossover::Arithmetic{}})->recombines());
    EXPECT_TRUE(order_crossovers({config::crossover::Cycle{}})->recombines());
    // Uniform on bit strings: one draw per word as the exchange mask.
    const auto bits = *genome::binary::Binary::make(100);
    // With x all zeros and y all ones, a bit of x becomes 1 exactly where the two are exchanged,
    // so x ends up equal to the mask.
    auto x = genome::binary::Bits::zeros(100);
    auto y = x;
    for (std::size_t i = 0; i < 100; ++i) y.flip(i);
    StreamRng s = stream(), ref = stream();
    list_crossover({config::crossover::Uniform{}}, "binary")->crossover(bits, x, y, s);
    EXPECT_EQ(x.words()[0], ref.next_u64());
    // 100 bits take one word of 64 and one of 36, so the second draw is cut to its low 36 bits.
    // The unused high bits must stay 0.
    EXPECT_EQ(x.words()[1], ref.next_u64() & ((std::uint64_t{1} << 36) - 1));
    EXPECT_EQ(s, ref);
}

namespace {

// A spare pool as MOEA/D keeps one: a stack of buffers.
struct Spares {
    std::vector<Reals> buffers;
    int allocations = 0;
    // Takes the last spare buffer if there is one and counts an allocation if there is none. That
    // count is how the test tells reuse from fresh copies.
    Reals copy(const Reals& g) {
        if (buffers.empty()) {
            ++allocations;
            return g;
        }
        Reals out = std::move(buffers.back());
        buffers.pop_back();
        // Assigning into the old buffer reuses its storage when it is large enough; replacing the
        // vector would throw that storage away.
        out.genes.assign(g.genes.begin(), g.genes.end());
        return out;
    }
    // Takes ownership of the genome, whose storage the next copy can hand out again.
    void put_back(Reals&& g) { buffers.push_back(std::move(g)); }
};

}  // namespace

TEST(CrossoverChoice, MoeadChild) {
    const Real rep = *Real::uniform(4, {0.0, 1.0});
    const Reals own({0.5, 0.5, 0.5, 0.5}), p1({0.1, 0.2, 0.3, 0.4}), p2({0.9, 0.8, 0.7, 0.6});
    const auto sbx = *real_crossover({config::crossover::SimulatedBinary{10}});
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        // Without crossing: one coin, a fresh copy of one parent, nothing put back.
        Spares pool;
        StreamRng r = stream(seed), ref = stream(seed);
        const Reals child = sbx.child(rep, own, p1, p2, false, pool, r);
        // The expected parent is picked with the reference coin, so the check holds whichever way
        // the coin falls for a seed. Only one parent may be copied, which the count of 1 confirms.
        EXPECT_EQ(child, ref.coin() ? p2 : p1);
        EXPECT_EQ(r, ref);
        EXPECT_EQ(pool.allocations, 1);
        EXPECT_TRUE(pool.buffers.empty());
        // Crossing with two spare buffers: no allocation, the pool one shorter.
        Spares full{{Reals({0, 0, 0, 0}), Reals({1, 1, 1, 1})}, 0};
        StreamRng s = stream(seed), sref = stream(seed);
        const Reals crossed = sbx.child(rep, own, p1, p2, true, full, s);
        Reals a = p1, b = p2;
        // The reference crosses first and tosses the coin afterwards. The order matters, since a
        // coin tossed first would shift the draws of the crossover.
        sbx.crossover(rep, a, b, sref);
        const bool second = sref.coin();
        EXPECT_EQ(crossed, second ? b : a);
        EXPECT_EQ(full.buffers.size(), 1u);
        // The buffer put back is the sibling that wasn't chosen. If the chosen child were still in
        // the pool, a later copy could overwrite it.
        EXPECT_EQ(full.buffers[0], second ? a : b);
        EXPECT_EQ(full.allocations, 0);
        EXPECT_EQ(s, sref);
    }
}

// The first byte is the index within the choice type and not the index of the settings record. For
// real genomes the forms here show 00 Uniform, 01 Point, 02 None, 03 SimulatedBinary and 05
// Arithmetic. Moving a kind within its variant would make older bytes read as another operator.
TEST(CrossoverChoiceSaved, Forms) {
    const RealCrossover sbx = *real_crossover({config::crossover::SimulatedBinary{15}});
    EXPECT_EQ(hex(bytes_of(sbx)), "03 00 00 00 00 00 00 2E 40");
    EXPECT_EQ(serial_check::round_trip(sbx), sbx);
    EXPECT_EQ(hex(bytes_of(*real_crossover({config::crossover::Uniform{}}))),
              "00 00 00 00 00 00 00 E0 3F");
    EXPECT_EQ(hex(bytes_of(*real_crossover({config::crossover::Point{3}}))), "01 03");
    EXPECT_EQ(hex(bytes_of(*real_crossover({config::crossover::None{}}))), "02");
    // The 00 after the index says that no fixed weight is set.
    EXPECT_EQ(hex(bytes_of(*real_crossover({config::crossover::Arithmetic{}}))), "05 00");
    EXPECT_EQ(hex(bytes_of(*list_crossover({config::crossover::Point{2}}, "integer"))), "01 02");
    EXPECT_EQ(hex(bytes_of(*order_crossovers({config::crossover::EdgeRecombination{}}))), "03");
    // The last entry is constructed directly, because the settings record for Arithmetic carries
    // no weight; its saved form has to keep the 0.75.
    for (const auto& c : {*real_crossover({config::crossover::Blend{0.25}}),
                          *real_crossover({config::crossover::Arithmetic{}}),
                          RealCrossover(op::crossover::ArithmeticCrossover{0.75})}) {
        EXPECT_EQ(serial_check::round_trip(c), c);
    }
    EXPECT_EQ(serial_check::round_trip(*order_crossovers({config::crossover::Cycle{}})),
              *order_crossovers({config::crossover::Cycle{}}));
    // Each of these three is the first index past the last kind: six for real genomes, three for
    // lists and five for permutations.
    EXPECT_TRUE(refused<RealCrossover>({0x06}));
    EXPECT_TRUE(refused<ListCrossover>({0x03}));
    EXPECT_TRUE(refused<OrderCrossovers>({0x05}));
    EXPECT_TRUE(refused<RealCrossover>({0x01, 0x00}));                                // points 0
    EXPECT_TRUE(refused<RealCrossover>({0x03, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}));        // eta -1
    EXPECT_TRUE(refused<RealCrossover>({0x05, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}));  // NaN weight
    EXPECT_TRUE(refused<ListCrossover>({0x00, 0, 0, 0, 0, 0, 0, 0, 0x40}));  // probability 2
    serial_check::fuzz<RealCrossover>(bytes_of(sbx), 3);
}

TEST(MutationChoiceNew, Messages) {
    namespace M = config::mutate;
    const std::string strength = "a mutation needs either `rate` (per gene) or `count` (genes)";
    // Each record is tried on real genomes, and on permutations where that column applies; the
    // loop below decides when it does.
    struct Case {
        Mutate record;
        std::string real, order;
    };
    auto kind = [](const char* cls, const char* k, const char* accepted) {
        return std::string(cls) + " doesn't work with " + k + " genomes; use " + accepted;
    };
    const char* real_kinds = "PolynomialMutation, GaussianMutation or UniformMutation";
    const char* order_kinds =
        "SwapMutation, InversionMutation, InsertionMutation or ScrambleMutation";
    // Rate and count exclude each other, and giving both or neither yields the same text. The
    // chosen one is checked before sigma or eta: a Gaussian with count 0 and sigma -1 reports the
    // count. A rate of 1 is allowed and 0 isn't. An eta of 0 or -0.0 builds, while sigma must be
    // above 0. A swap count of 1000 builds too, so there is no upper limit at this point.
    const Case cases[] = {
        {{M::Uniform{0.1, 2}}, strength, kind("UniformMutation", "permutation", order_kinds)},
        {{M::Uniform{}}, strength, kind("UniformMutation", "permutation", order_kinds)},
        {{M::Uniform{1.0, std::nullopt}}, "", kind("UniformMutation", "permutation", order_kinds)},
        {{M::Uniform{0.0, std::nullopt}},
         "invalid setting `UniformMutation.rate`: must be greater than 0 and at most 1, got 0",
         ""},
        {{M::Uniform{NaN, std::nullopt}},
         "invalid setting `UniformMutation.rate`: must be greater than 0 and at most 1, got NaN",
         ""},
        {{M::Uniform{std::nullopt, 0}},
         "invalid setting `UniformMutation.count`: must be at least 1",
         ""},
        {{M::Gaussian{std::nullopt, 2, 0.0}},
         "invalid setting `GaussianMutation.sigma`: must be positive and finite, got 0",
         ""},
        {{M::Gaussian{std::nullopt, 0, -1.0}},
         "invalid setting `GaussianMutation.count`: must be at least 1",
         ""},
        {{M::Gaussian{0.0, std::nullopt, 0.0}},
         "invalid setting `GaussianMutation.rate`: must be greater than 0 and at most 1, got 0",
         ""},
        {{M::Gaussian{0.2, std::nullopt, INF}},
         "invalid setting `GaussianMutation.sigma`: must be positive and finite, got inf",
         ""},
        {{M::Gaussian{0.2, 3, 1.0}}, strength, ""},
        {{M::Polynomial{std::nullopt, 2, 0.0}}, "", ""},
        {{M::Polynomial{std::nullopt, 2, -0.0}}, "", ""},
        {{M::Polynomial{0.5, std::nullopt, -1.0}},
         "invalid setting `PolynomialMutation.eta`: must be 0 or more and finite, got -1",
         ""},
        {{M::Polynomial{std::nullopt, 0, 1.0}},
         "invalid setting `PolynomialMutation.count`: must be at least 1",
         ""},
        {{M::Swap{0}},
         kind("SwapMutation", "real", real_kinds),
         "invalid setting `SwapMutation.count`: must be at least 1"},
        {{M::Swap{1000}}, kind("SwapMutation", "real", real_kinds), ""},
        {{M::Scramble{}}, kind("ScrambleMutation", "real", real_kinds), ""},
        {{M::Inversion{}}, kind("InversionMutation", "real", real_kinds), ""},
        {{M::Insertion{}}, kind("InsertionMutation", "real", real_kinds), ""},
        {{M::Mutations{{{1.0, Mutate{M::Hoist{}}}}}},
         kind("Mutations", "real", real_kinds),
         kind("Mutations", "permutation", order_kinds)},
        {{M::BitFlip{0.1, std::nullopt}},
         kind("BitFlip", "real", real_kinds),
         kind("BitFlip", "permutation", order_kinds)},
        {{M::Constant{0.1}},
         kind("ConstantMutation", "real", real_kinds),
         kind("ConstantMutation", "permutation", order_kinds)},
    };
    for (const auto& c : cases) {
        // The permutation column only matters for the permutation records.
        EXPECT_EQ(message(real_mutation(c.record)), c.real) << c.record.index();
        const auto idx = c.record.index();
        // Indices 4 to 7 are the permutation mutations, where an empty text means that the record
        // must build. For other records an empty text only means that this column isn't checked,
        // so a new permutation record outside this range would slip by.
        if (idx >= 4 && idx <= 7) {
            EXPECT_EQ(message(order_mutation(c.record)), c.order) << idx;
        } else if (!c.order.empty()) {
            EXPECT_EQ(message(order_mutation(c.record)), c.order) << idx;
        }
    }
}

TEST(MutationChoiceNew, OtherKinds) {
    namespace M = config::mutate;
    EXPECT_EQ(message(bit_flip({M::BitFlip{std::nullopt, 0}})),
              "invalid setting `BitFlip.count`: must be at least 1");
    EXPECT_EQ(message(bit_flip({M::BitFlip{1.5, std::nullopt}})),
              "invalid setting `BitFlip.rate`: must be greater than 0 and at most 1, got 1.5");
    EXPECT_EQ(message(bit_flip({M::BitFlip{}})),
              "a mutation needs either `rate` (per gene) or `count` (genes)");
    EXPECT_EQ(message(bit_flip({M::Uniform{0.1, std::nullopt}})),
              "UniformMutation doesn't work with binary genomes; use BitFlip");
    // Three flips stay a count and aren't turned into a rate.
    EXPECT_EQ(bit_flip({M::BitFlip{std::nullopt, 3}})->mode.count(), 3u);
    EXPECT_EQ(message(integer_mutation({M::Gaussian{0.2, std::nullopt, 0.1}})),
              "GaussianMutation doesn't work with integer genomes; use UniformMutation");
    // Sigma is bad as well, but the wrong kind is reported first, as with the crossovers.
    EXPECT_EQ(message(integer_mutation({M::Gaussian{0.2, std::nullopt, -5.0}})),
              "GaussianMutation doesn't work with integer genomes; use UniformMutation");
    EXPECT_EQ(message(integer_mutation({M::Uniform{std::nullopt, 0}})),
              "invalid setting `UniformMutation.count`: must be at least 1");
    EXPECT_EQ(message(self_adaptive({M::Swap{2}})),
              "SwapMutation doesn't work with adaptive real genomes; use SelfAdaptiveMutation");
    // A smallest step above the ceiling of 10 is lowered to it without a message.
    EXPECT_EQ(self_adaptive({M::SelfAdaptive{std::nullopt, 50.0}})->min_step, 10.0);
    // An unset learning rate stays unset in the operator, and no number is filled in at this
    // stage; the smallest step does get a default, 1e-12.
    auto plain = *self_adaptive({M::SelfAdaptive{}});
    EXPECT_FALSE(plain.learning_rate);
    EXPECT_EQ(plain.min_step, 1e-12);
    // Both settings are out of range, and the learning rate is reported first.
    EXPECT_EQ(message(self_adaptive({M::SelfAdaptive{-1.0, -1.0}})),
              "invalid setting `SelfAdaptiveMutation.learning_rate`: must be positive and finite, "
              "got -1");
    EXPECT_EQ(
        message(self_adaptive({M::SelfAdaptive{std::nullopt, 0.0}})),
        "invalid setting `SelfAdaptiveMutation.min_step`: must be positive and finite, got 0");
}

TEST(MutationChoice, DispatchAndSaved) {
    const Real rep = *Real::uniform(8, {-1.0, 1.0});
    StreamRng seed = stream();
    const Reals g = rep.random_genome(seed);
    const RealMutation gauss = *real_mutation({config::mutate::Gaussian{0.3, std::nullopt, 0.2}});
    Reals a = g, b = g;
    StreamRng r = stream(), s = stream();
    gauss.mutate(rep, a, r);
    // Alternative 1 is the Gaussian mutation; calling it directly must change the same genes with
    // the same draws as going through the choice.
    std::get<1>(gauss.variant()).mutate(rep, b, s);
    EXPECT_EQ(a, b);
    EXPECT_EQ(r, s);
    EXPECT_EQ(serial_check::round_trip(gauss), gauss);
    const RealMutation poly = *real_mutation({config::mutate::Polynomial{std::nullopt, 3, 20.0}});
    // Index 02 for Polynomial, then the mode: 01 for a count, with the count 03. The eta of 20
    // follows as a double.
    EXPECT_EQ(hex(bytes_of(poly)), "02 01 03 00 00 00 00 00 00 34 40");
    // The first 00 is the kind, the second says that the mode is a rate. Rates of 1 and 0.5 have
    // short forms, 01 and 02, with no double after them.
    EXPECT_EQ(hex(bytes_of(*real_mutation({config::mutate::Uniform{1.0, std::nullopt}}))),
              "00 00 01");
    EXPECT_EQ(hex(bytes_of(*real_mutation({config::mutate::Uniform{0.5, std::nullopt}}))),
              "00 00 02");
    EXPECT_EQ(hex(bytes_of(*order_mutation({config::mutate::Swap{2}}))), "00 02");
    EXPECT_EQ(hex(bytes_of(*order_mutation({config::mutate::Scramble{}}))), "03");
    EXPECT_EQ(
        serial_check::round_trip(*real_mutation({config::mutate::Uniform{0.1, std::nullopt}})),
        *real_mutation({config::mutate::Uniform{0.1, std::nullopt}}));
    EXPECT_EQ(hex(bytes_of(*self_adaptive({config::mutate::SelfAdaptive{}}))),
              hex(bytes_of(op::mutate::SelfAdaptiveMutation{std::nullopt, 1e-12})));
    EXPECT_TRUE(refused<RealMutation>({0x03}));
    EXPECT_TRUE(refused<OrderMutation>({0x04}));
    EXPECT_TRUE(refused<OrderMutation>({0x00, 0x00}));                               // swap count 0
    EXPECT_TRUE(refused<RealMutation>({0x00, 0x01, 0x00}));                          // count 0
    // A mode is either 00 for a rate or 01 for a count, so 02 is refused before any value is read.
    EXPECT_TRUE(refused<RealMutation>({0x00, 0x02}));                                // mode index 2
    EXPECT_TRUE(refused<RealMutation>({0x01, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));  // sigma 0
    // A floor of the step size above its ceiling never reaches a mutation.
    EXPECT_TRUE(refused<op::mutate::SelfAdaptiveMutation>({0x00, 0, 0, 0, 0, 0, 0, 0x26, 0x40}));
    // The bytes hold 10.0, the ceiling itself, which is still accepted; the line above holds 11.0.
    // Reading refuses a value over the ceiling, whereas the settings builder lowers it.
    EXPECT_FALSE(refused<op::mutate::SelfAdaptiveMutation>({0x00, 0, 0, 0, 0, 0, 0, 0x24, 0x40}));
    serial_check::fuzz<RealMutation>(bytes_of(poly), 9);
    serial_check::fuzz<op::mutate::SelfAdaptiveMutation>(
        bytes_of(op::mutate::SelfAdaptiveMutation{0.5, 0.25}), 10);
}

TEST(MutationChoice, NeighborOfAPermutation) {
    const auto rep = *genome::permutation::Permutation::make(6);
    // The identity order, whose neighbours are easy to tell apart from it.
    const auto g = genome::permutation::Order::identity(6);
    for (Mutate m : {Mutate{config::mutate::Swap{1}}, Mutate{config::mutate::Inversion{}},
                     Mutate{config::mutate::Insertion{}}, Mutate{config::mutate::Scramble{}}}) {
        StreamRng r = stream();
        auto n = op::neighbor(*order_mutation(m), rep, g, r);
        // A neighbour must differ from where it started, or a search step would score the same
        // order again. A scramble is the case to watch, since a shuffle can leave the order as it
        // was.
        EXPECT_NE(n, g);
    }
}

TEST(OperatorSaved, PlainOperatorsRoundTrip) {
    using op::mutate::Mode;
    // One count and four chances, among them 0.5 and 1.0, which have short saved forms, and others
    // that need their value written out.
    const op::mutate::BitFlip flips[] = {{Mode::of_count(4)},
                                         {Mode::of_chance(rng::Chance(0.05))},
                                         {Mode::of_chance(rng::Chance(0.5))},
                                         {Mode::of_chance(rng::Chance(0.7))},
                                         {Mode::of_chance(rng::Chance(1.0))}};
    for (const auto& f : flips) EXPECT_EQ(serial_check::round_trip(f), f);
    // Saved by itself an operator has no kind index in front: the bytes start with the mode, 01
    // for a count, and then the 4.
    EXPECT_EQ(hex(bytes_of(flips[0])), "01 04");
    EXPECT_EQ(hex(bytes_of(flips[4])), "00 01");
    const op::mutate::UniformMutation integer{Mode::of_count(2)};
    EXPECT_EQ(serial_check::round_trip(integer), integer);
    const op::mutate::SwapMutation swap{3};
    // Just the count. Inside an OrderMutation a swap is written with an extra 00 before it, so the
    // two forms can't be read in place of each other.
    EXPECT_EQ(hex(bytes_of(swap)), "03");
    EXPECT_EQ(serial_check::round_trip(swap), swap);
    const op::mutate::SelfAdaptiveMutation adaptive{0.25, 1e-6};
    EXPECT_EQ(serial_check::round_trip(adaptive), adaptive);
    // 00 for the unset learning rate, then 10.0, the largest smallest step that reading accepts.
    EXPECT_EQ(hex(bytes_of(op::mutate::SelfAdaptiveMutation{std::nullopt, 10.0})),
              "00 00 00 00 00 00 00 24 40");
    const ListCrossover uniform = *list_crossover({config::crossover::Uniform{}}, "binary");
    EXPECT_EQ(serial_check::round_trip(uniform), uniform);
    // 01 marks a fixed weight and the double 0.5 follows; compare the single 00 written when no
    // weight is set.
    EXPECT_EQ(hex(bytes_of(op::crossover::ArithmeticCrossover{0.5})), "01 00 00 00 00 00 00 E0 3F");
    EXPECT_TRUE(refused<op::mutate::BitFlip>({0x01, 0x00}));  // count 0
    // The smallest step that follows is a valid 1.0, so the infinite learning rate is the only
    // reason to refuse.
    EXPECT_TRUE(refused<op::mutate::SelfAdaptiveMutation>(
        {0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));  // rate inf
}

}  // namespace test_operator_choice
