// What every multi-objective algorithm over genomes keeps alike: its builder's
// messages in their order, every genome kind, the ask-and-tell protocol, and
// the saved state (exact bytes, round trip and resume, encoding errors,
// crafted states refused). One typed suite; each algorithm's traits give what
// differs: how to build it, its messages, its bytes, its crafted states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "methods/moead/algorithm.hpp"
#include "methods/nsga2/algorithm.hpp"
#include "methods/nsga3/algorithm.hpp"
#include "multi/problems/problem.hpp"
#include "multi/problems/zdt.hpp"
#include "methods/sms_emoa/algorithm.hpp"
#include "methods/spea2/algorithm.hpp"
#include "multi_check.hpp"
#include "multi_subjects.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace test_multi_protocol {

namespace {

using namespace brenvald;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiFitnessFunction;
using multi::engine::MultiValue;
using multi::scores::Scores;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::Problem;
using multi_check::RunResult;
using multi_check::sbx;
using multi_check::sc;
using multi_check::step;
using multi_check::unit;

// A builder that must fail with this message.
template <class B>
struct Refusal {
    // Printed when a case fails. It also says what the case is about, often an order: "size 1
    // before a bad rate" has two bad settings and expects the message of the first one checked.
    const char* name;
    // A function rather than a finished builder, so that the suite makes each builder only when
    // its case runs and can call build() on the temporary.
    std::function<B()> make;
    // Compared whole with the error's text, so a change of wording, of number format (1.5, NaN,
    // 1e200) or of the setting named fails the case.
    std::string text;
};

// The rates every algorithm checks, on a builder valid but for them.
template <class T>
std::vector<Refusal<typename T::Builder>> rate_refusals() {
    // Each entry spoils the rates alone on T::valid(), so no earlier check can answer first. A
    // rate of 0 is refused only where nothing else could change a child: both rates 0, or mutation
    // rate 0 beside NoCrossover. In both cases the message names mutation_rate.
    return {
        {"crossover rate 1.5", [] { return T::valid().crossover_rate(1.5); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {"crossover rate NaN", [] { return T::valid().crossover_rate(nan); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got NaN"},
        {"mutation rate -0.5", [] { return T::valid().mutation_rate(-0.5); },
         "invalid setting `mutation_rate`: must be between 0 and 1, got -0.5"},
        {"mutation rate NaN", [] { return T::valid().mutation_rate(nan); },
         "invalid setting `mutation_rate`: must be between 0 and 1, got NaN"},
        {"both rates 0", [] { return T::valid().crossover_rate(0).mutation_rate(0); },
         "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
         "child would be a copy of a parent"},
        {"no crossover, mutation rate 0",
         [] { return T::valid(op::NoCrossover{}).mutation_rate(0); },
         "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
         "(NoCrossover), so every child would be a copy of a parent"},
    };
}

// Genomes of these lengths, every gene 0.5.
std::vector<Reals> genomes(std::vector<std::size_t> lengths) {
    // One genome for each length, so {5, 4, 9} gives three genomes of which the first alone fits a
    // problem of five genes. The value 0.5 lies inside the unit box, which leaves the length as
    // the one thing that can be wrong.
    std::vector<Reals> out;
    for (std::size_t n : lengths) out.emplace_back(std::vector<double>(n, 0.5));
    return out;
}

// The messages of an algorithm sized by a population (named so in them), on
// builders of five genes in the unit box.
template <class B>
std::vector<Refusal<B>> population_refusals(std::function<B()> fresh, const std::string& name) {
    // The common start of the messages for sizes 0 and 1; each case appends the number it passed.
    const std::string few = "invalid setting `population_size`: " + name +
                            " needs at least 2 individuals, got ";
    // Several cases hold two mistakes to pin the order of checks: a missing size is named before
    // bad rates, a size too small before a bad rate, and the number of initial genomes before
    // their contents. With size 2 and three genomes of one gene the count is reported, although
    // none of the three has the five genes needed.
    return {
        {"no size, bad rates", [fresh] { return fresh().crossover_rate(2).mutation_rate(-1); },
         "missing setting `population_size`"},
        {"size 0", [fresh] { return fresh().population_size(0); }, few + "0"},
        {"size 1 before a bad rate",
         [fresh] { return fresh().population_size(1).crossover_rate(1.5); }, few + "1"},
        {"size 2^24 + 1", [fresh] { return fresh().population_size(16777217); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"one genome too many, none validated",
         [fresh] { return fresh().population_size(2).initial_genomes(genomes({1, 1, 1})); },
         "invalid setting `initial_genomes`: at most the population size 2, got 3"},
        {"the second genome short, the third not validated",
         [fresh] { return fresh().population_size(4).initial_genomes(genomes({5, 4, 9})); },
         "invalid genome: expected 5 genes, got 4"},
        {"a gene outside its range",
         [fresh] {
             // Genes are numbered from 0 in the message, so 1.5 in the third place is reported as
             // gene 2.
             return fresh().population_size(4).initial_genomes({Reals({0.5, 0.5, 1.5, 0.5, 0.5})});
         },
         "invalid genome: gene 2 is 1.5, outside 0.0..=1.0"},
    };
}

// The records crafted states start from: as built, after two generations,
// asked after one, asked before the first tell.
enum class From { fresh, stepped, asked, first_asked };

// A case starts from one of the four records in From, gets a copy of its state, applies `change`
// and encodes the result. The change should break a single rule and keep the other lists
// consistent with it, or the refusal might come from another check than the one named.
template <class State>
struct Crafted {
    const char* name;
    From from;
    std::function<void(State&)> change;
};

// Crafted states every algorithm refuses: lists of the wrong length or
// order, members without scores, genomes that don't fit.
template <class State>
std::vector<Crafted<State>> shared_crafted() {
    using enum From;
    // The changes count on the crafted subjects: four members of three genes, stepped twice where
    // the record is `stepped`, so its generation is 1. Hence last_improvement = 3 lies ahead of
    // the generation, index 4 lies past any list of children, and gene 2 is the last gene of a
    // genome.
    std::vector<Crafted<State>> out = {
        {"a member short", stepped, [](State& s) { s.population.individuals.pop_back(); }},
        {"pending beyond the children", asked, [](State& s) { s.pending.push_back(4); }},
        {"pending not rising", asked, [](State& s) { s.pending = {1, 1}; }},
        {"pending beyond N between generations", stepped, [](State& s) { s.pending = {9}; }},
        {"first tell pending not every member", first_asked, [](State& s) { s.pending = {0, 2}; }},
        {"first tell pending reordered", first_asked, [](State& s) { s.pending = {1, 0, 2, 3}; }},
        {"children while not asked", stepped,
         [](State& s) { s.children = s.population.individuals; }},
        {"children short while asked", asked,
         [](State& s) {
             // The pending list is cleared along with the dropped child. Left as it was, it could
             // still hold the dropped child's index, and the record would be refused for that
             // index instead of for the missing child.
             s.children.pop_back();
             s.pending.clear();
         }},
        {"an unscored member", stepped, [](State& s) { s.population[2].fitness.reset(); }},
        {"last improvement ahead", stepped, [](State& s) { s.last_improvement = 3; }},
        {"a short genome", stepped, [](State& s) { s.population[0].genome.genes.pop_back(); }},
        {"a gene out of range", stepped, [](State& s) { s.population[0].genome.genes[0] = 7; }},
        {"a child's short genome", asked, [](State& s) { s.children[0].genome.genes.clear(); }},
        {"a front duplicate", stepped, [](State& s) { s.front.push_back(s.front[0]); }},
        {"an unscored front member", stepped, [](State& s) { s.front[0].fitness.reset(); }},
        {"a discarded genome out of range", stepped,
         [](State& s) {
             // The copied member keeps its scores and its three genes, so the value -1, below the
             // lower bound 0, is what makes the record unacceptable.
             s.discarded.push_back(s.population[0]);
             s.discarded.back().genome.genes[2] = -1;
         }},
    };
    // The settings of an algorithm sized by a population.
    if constexpr (requires(State s) { s.population_size; }) {
        // Added only when the state has a population_size field. MOEA/D takes its number of
        // members from its weight vectors, so its state lacks the field and its own crafted list
        // covers the weights instead. The size 1u << 30 is far beyond both the cap of 2^24 and the
        // four members present.
        out.insert(out.end(), {
            {"population size 0", fresh, [](State& s) { s.population_size = 0; }},
            {"population size 2^24 + 1", fresh, [](State& s) { s.population_size = 16777217; }},
            {"population size beyond the members", stepped,
             [](State& s) { s.population_size = 1u << 30; }},
            {"crossover rate 2", fresh, [](State& s) { s.crossover_rate = 2; }},
            {"mutation rate NaN", fresh, [](State& s) { s.mutation_rate = nan; }},
            {"both rates 0", fresh, [](State& s) { s.crossover_rate = s.mutation_rate = 0; }},
        });
    }
    return out;
}

// The record's own bytes, its head just after the variation and its tail.
template <class A>
struct BytesFixture {
    // The algorithm as built, before any ask or tell. The expected bytes depend on its exact
    // settings and seed, so a change to the builder call must be followed in the strings.
    A fresh;
    // Both are written as hex() prints them, two digits a byte with single spaces between. The
    // head is matched right behind the encoded variation, the tail against the end of the record;
    // what lies between, such as the random stream and the population, is left to the round trips.
    std::string head, tail;
};

// The plain way through the engine, on the shared test problem with as many objectives as the
// algorithm has. SMS-EMOA's traits replace it, because their engine subject is built on ZDT1.
template <class A>
RunResult run_engine(std::unique_ptr<A> a, std::uint64_t generations) {
    // Read before the call below, where `a` is moved from and no longer points to the algorithm.
    const std::size_t m = a->objectives();
    return multi_check::run_engine(std::move(a), std::make_unique<Problem>(m), generations);
}

// The record as the tests compare it; equal bytes stand for equal state throughout the suite.
template <class A>
Bytes encode(const A& a) {
    return serial::encode(a);
}

// The reader is told the number of objectives from outside, so a caller whose algorithm has other
// than two must pass m. With six objectives the tests call decode<A>(bytes, 6).
template <class A>
serial::Decoded<A> decode(const Bytes& b, std::size_t m = 2) {
    return multi_check::decode<A>(b, m);
}

// A list of one record (records are moved, never copied).
template <class A>
std::vector<A> only(A a) {
    std::vector<A> out;
    out.push_back(std::move(a));
    return out;
}

// A round trip through the saved bytes. It takes the number of objectives from the algorithm
// itself, and it is also how the tests get a second instance to run beside the first. The result
// must be checked or dereferenced by the caller.
template <class A>
serial::Decoded<A> back(const A& a) {
    return decode<A>(encode(a), a.objectives());
}

// Four later generations of six members, each stepped by an ask that
// repeats its candidates: six members stay, all scored; the discarded are
// children; `more` checks the algorithm's own lists.
template <class A, class More>
void later_generations(A& a, More more) {
    // Starts at 1 because the caller has already told the first scores, which leave the generation
    // at 0; the counter then equals g after each step.
    for (int g = 1; g <= 4; ++g) {
        auto k = a.ask();
        EXPECT_EQ(k.individuals().size(), 6u);
        // Copied here because step() asks again and tells. Finding the same list afterwards shows
        // both that the repeated ask kept the candidates and that a tell leaves the pending list
        // in place while it empties the children.
        const auto pending = a.state().pending;
        step(a);
        EXPECT_EQ(a.state().pending, pending);
        EXPECT_TRUE(a.state().children.empty());
        EXPECT_EQ(a.population().size(), 6u);
        more(a.state());
        EXPECT_EQ(a.generation(), std::uint64_t(g));
        EXPECT_LE(a.discarded().size(), 6u);
        for (const auto& m : a.population()) EXPECT_TRUE(m.fitness);
        // Age 0 marks a member born in this generation, so the check says that parents which lost
        // their place are not reported here.
        for (const auto& m : a.discarded()) EXPECT_EQ(m.age, 0u);
    }
}

// What the traits of most algorithms leave as it is: seven scores for a
// request of six, the integer genomes scored in three objectives, the seeds
// of the damaged copies, no scratch kept and no checks past the shared ones.
struct Defaults {
    // One score too many for a request of six. The value must differ from 6, and the suite writes
    // it into the expected message, "got 7". MOEA/D's traits hide it with 5 to cover too few.
    static constexpr std::size_t wrong_count = 7;
    // The suite builds three senses and adds a fourth when this is 4, as it is for SMS-EMOA.
    static constexpr std::size_t integer_objectives = 3;
    // fuzz_seed drives the random damage to the bytes, damage_seed the damaged copies that are
    // stepped afterwards. Fixed seeds make a failure repeatable; some traits set their own.
    static constexpr std::uint64_t fuzz_seed = 77, damage_seed = 5;
    template <class Run>
    static void more_kinds(Run) {}
    // Says yes for an algorithm that exposes no scratch to look at. Traits that have an accessor
    // hide it and look at the real buffer after a load.
    template <class A>
    static bool scratch_empty(const A&) {
        return true;
    }
    // The hooks with empty bodies let the typed tests call the same names for each algorithm. A
    // traits struct replaces one by declaring a static member of that name, which hides this one;
    // nothing is virtual, so a misspelt replacement would go unnoticed and the empty body would
    // run.
    template <class A>
    static void more_bytes(const A&) {}
    static void more_round_trips() {}
    template <class A>
    static void more_encoding_errors(const A&, const Bytes&) {}
    static void more_crafted() {}
};

// The records of an algorithm sized by a population, from a builder made by
// `make(genes, senses, crossover)`; `Kind` is its builder over any genome.
template <class A, class B, B (*make)(std::size_t, std::vector<Objective>, op::RealCrossover),
          template <class, class, class> class Kind>
struct Sized : Defaults {
    using Algo = A;
    using State = typename A::State;
    using Builder = B;

    // The short way to a subject: the builder's defaults but for size, seed, genes and senses. The
    // result of build() is dereferenced unchecked, so the arguments must be settings that the
    // builder accepts.
    static A built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
                   std::vector<Objective> senses = {Min, Min}) {
        return *make(genes, std::move(senses), sbx()).population_size(n).seed(seed).build();
    }
    // Accepted as it stands, with four members and five genes. The rate cases change one setting
    // of it, and the crossover is a parameter so that they can also try NoCrossover.
    static B valid(op::RealCrossover x = sbx()) {
        return make(5, {Min, Min}, std::move(x)).population_size(4);
    }
    // Takes any genome space with a matching crossover and mutation. The six members are not free
    // to change: steps_and_reads_back() expects a population of six whatever the genome.
    template <class G, class X, class M>
    static auto kind(G g, X x, M mutation, std::vector<Objective> senses) {
        return *Kind<G, X, M>(std::move(g), std::move(x), std::move(mutation), senses)
                    .population_size(6)
                    .seed(5)
                    .build();
    }
    // Six members, since the Protocol test spells out the indices 0 to 5 and "expected 6 fitness
    // values".
    static A protocol_subject() { return built(6, 11); }
    static std::vector<A> round_trip_subjects() { return only(built(10, 17, 4)); }
    static A unbroken() { return built(12, 5, 6); }
    static A asked_subject() { return built(8, 9); }
    // Returned through a pointer because the engine takes ownership. The test calls this several
    // times and relies on equal subjects: the run of 10 generations and the one of 5 must begin
    // alike.
    static std::unique_ptr<A> engine_subject() {
        return std::make_unique<A>(*make(8, {Min, Min}, sbx()).population_size(20).seed(3).build());
    }
    static RunResult run(std::unique_ptr<A> a, std::uint64_t generations) {
        return run_engine(std::move(a), generations);
    }
    // `half` was saved from engine_subject() and loaded again. The builder call repeats that
    // subject's settings and changes the size from 20 to 21, so the size is what has to tell the
    // two apart.
    static void settings_compared(const A& half) {
        EXPECT_FALSE(
            half.same_settings(*make(8, {Min, Min}, sbx()).population_size(21).seed(3).build()));
    }
    // Six maximised objectives over three genes. It covers records whose senses and scores are
    // longer than those of the two-objective subjects.
    static A six() { return built(6, 4, 3, std::vector<Objective>(6, Max)); }
    static A damaged_subject() { return built(5, 8, 3); }
    static A crafted_subject() { return built(4, 1, 3); }
    // Passed to damaged_copies_step() to read a size off a decoded copy. For these algorithms it
    // is the population size; MOEA/D counts its weight vectors.
    static std::size_t members(const A& a) { return a.state().population_size; }
};

// ---- NSGA-II ---------------------------------------------------------------------------------

namespace nsga2_protocol {

using namespace brenvald::multi::nsga2;
using multi_subjects::nsga2::Algo;
using multi_subjects::nsga2::Builder;
using multi_subjects::nsga2::builder;
using multi_subjects::nsga2::built;
using State = Algo::State;

// The builder function passed here fills in genes, senses and crossover, and Nsga2Builder is the
// template that kind() uses for other genomes. The members below add what NSGA-II has beyond the
// shared records: ranks and crowding distances, one of each for a member.
struct Traits : Sized<Algo, Builder, &builder, Nsga2Builder> {
    static constexpr const char* name = "Nsga2";

    // The shared messages are enough, as size, rates and genomes are what this builder checks; the
    // name goes into the text "NSGA-II needs at least 2 individuals".
    static std::vector<Refusal<Builder>> refusals() {
        return population_refusals<Builder>([] { return builder(); }, "NSGA-II");
    }

    static void accepted() {
        // The other side of the refusals: one rate may be 0 as long as the other can still change
        // a child. Mutation rate 0 passes with crossover at 0.9, and crossover rate 0 passes with
        // NoCrossover when mutation is at 0.1.
        EXPECT_TRUE(builder().population_size(4).crossover_rate(0.9).mutation_rate(0).build());
        EXPECT_TRUE(builder(5, {Min, Min}, op::NoCrossover{})
                        .population_size(4)
                        .crossover_rate(0)
                        .mutation_rate(0.1)
                        .build());
        // Two is the smallest size accepted, one above the refused size 1.
        EXPECT_TRUE(builder().population_size(2).build());
        // The largest size passes the checks (building it is left out: 2^24 genomes).
        EXPECT_TRUE(check_settings(16777216, 0.9, 1.0, true));
    }


    static void protocol_rest(Algo& a, const StreamRng& start) {
        std::vector<Scores> s;
        // Member p gets (p, 6 - p): (0, 6), (1, 5) up to (5, 1). What one member gains in the
        // first objective it loses in the second, so none dominates another. That gives rank 0 for
        // each and a front of all six.
        for (std::size_t p = 0; p < 6; ++p) s.push_back(sc({double(p), 6.0 - double(p)}));
        // The genomes are copied out before the tell, since the check below compares them with the
        // population that the tell leaves, position by position.
        const std::vector<Reals> order = [&] {
            std::vector<Reals> g;
            for (const auto& m : a.population()) g.push_back(m.genome);
            return g;
        }();
        // The scores answer the ask made by the Protocol test, which is still open: the tell with
        // the wrong count before this was refused without closing it.
        ASSERT_TRUE(a.tell(s));
        EXPECT_FALSE(a.tell(s));  // a second tell
        const State& st = a.state();
        EXPECT_TRUE(st.initialized);
        EXPECT_EQ(st.generation, 0u);
        EXPECT_EQ(st.evaluations, 6u);
        EXPECT_EQ(st.last_improvement, 0u);
        // Neither the asks nor the first tell may draw random numbers: there is nothing to breed
        // or select yet. The stream still equals the copy taken before the first ask.
        EXPECT_EQ(st.rng, start);
        EXPECT_EQ(st.ranks, std::vector<std::uint64_t>(6, 0));
        EXPECT_EQ(st.crowding.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            // With the initial population there are no children to choose among, so the tell must
            // leave the members in their places, each with age 0.
            EXPECT_EQ(st.population[i].genome, order[i]);
            EXPECT_EQ(st.population[i].age, 0u);
        }
        EXPECT_EQ(st.front.size(), 6u);

        // For NSGA-II the extra check is that the ranks are renewed along with the members and
        // stay six.
        later_generations(a, [](const State& st) { EXPECT_EQ(st.ranks.size(), 6u); });
    }

    // Eleven zero bytes after the population: six empty lists, two flags,
    // three counters. Between the variation and the stream: senses, N, the
    // rates, the seed.
    static BytesFixture<Algo> bytes_fixture() {
        // The size 100 shows as 64 and the seed 42 as 2A, each in a single byte because both are
        // below 128.
        return {built(100, 42, 3),
                "01 01 64 CD CC CC CC CC CC EC 3F 00 00 00 00 00 00 F0 3F 2A", hex(Bytes(11, 0))};
    }
    static void more_bytes(const Algo& fresh) {
        const Bytes b = encode(fresh);
        const std::size_t v = serial::encode(fresh.state().variation).size();
        // 128 as two bytes; six senses with M = 6.
        Algo big = built(128, 1, 3, std::vector<Objective>(6, Max));
        const Bytes bb = encode(big);
        // The six zeros are the maximised senses; minimising is written as 1. Then comes the size:
        // 128 no longer fits in seven bits, so its low seven bits go out as 80 with the
        // continuation bit set, followed by 01.
        EXPECT_EQ(hex(Bytes(bb.begin() + v, bb.begin() + v + 8)), "00 00 00 00 00 00 80 01");
        // The largest counters take ten bytes each; +inf is its bit pattern.
        State s = fresh.state();
        s.generation = s.evaluations = s.last_improvement = ~std::uint64_t{0};
        // Each of the three counters grows from one byte to ten, so the record grows by 3 * 9 = 27
        // bytes.
        EXPECT_EQ(serial::encode(s).size(), b.size() + 27);
        Algo stepped = built(4, 3);
        step(stepped);
        State t = stepped.state();
        // The distances are set by hand to infinity, which a record must be able to hold. Four
        // values match the four members.
        t.crowding.assign(4, inf);
        const Bytes tb = serial::encode(t);
        const Bytes inf_bits = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
        // The position of the distances depends on the encoded population before them, so the
        // eight bytes are searched for instead of being addressed.
        EXPECT_NE(std::search(tb.begin(), tb.end(), inf_bits.begin(), inf_bits.end()), tb.end());
    }

    static void more_round_trips() {
        // The pending list of the first generation is 0..N-1 and comes back so.
        Algo first = built(6, 2);
        // The tell has emptied the children by now, but the list of what was asked stays and is
        // part of the record.
        step(first);
        EXPECT_EQ(back(first)->state().pending, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    }


    static std::vector<Crafted<State>> crafted() {
        using enum From;
        return {
            {"population size 1", stepped,
             [](State& s) {
                 // Ranks, distances and members are cut to one together with the size. All lists
                 // then agree with each other, and the size below two is what is left to refuse.
                 s.population_size = 1;
                 s.population.individuals.erase(s.population.individuals.begin() + 1,
                                                s.population.individuals.end());
                 s.ranks.erase(s.ranks.begin() + 1, s.ranks.end());
                 s.crowding.erase(s.crowding.begin() + 1, s.crowding.end());
             }},
            {"ranks short", stepped, [](State& s) { s.ranks.pop_back(); }},
            {"distances long", stepped, [](State& s) { s.crowding.push_back(1); }},
            {"ranks before the first tell", fresh, [](State& s) { s.ranks.assign(4, 0); }},
            {"a negative distance", stepped, [](State& s) { s.crowding[1] = -1; }},
            {"a NaN distance", stepped, [](State& s) { s.crowding[1] = nan; }},
            {"a front longer than the population", stepped,
             [](State& s) {
                 // The front starts as the four members and gets two more, six in all against a
                 // population of four. The additions are copies with gene 1 set to 0.001 and
                 // 0.002, so that they aren't repeats of the members they came from.
                 s.front = s.population.individuals;
                 for (std::size_t i = 0; i < 2; ++i) {
                     s.front.push_back(s.population[i]);
                     s.front.back().genome.genes[1] = 0.001 * double(i + 1);
                 }
             }},
        };
    }
};

}  // namespace nsga2_protocol

// ---- NSGA-III --------------------------------------------------------------------------------

namespace nsga3_protocol {

using namespace brenvald::multi::nsga3;
using multi_subjects::nsga3::Algo;
using multi_subjects::nsga3::Builder;
using multi_subjects::nsga3::builder;
using multi_subjects::nsga3::built;
using multi_subjects::lattice;
using State = Algo::State;

// Two objectives over three genes, with these directions.
Builder two(std::vector<double> d) {
    // The directions come as one flat list, two numbers each: {1, 0, nan, 1} means (1, 0) and
    // (nan, 1). The population size is left unset, in which case the builder takes it from the
    // number of directions.
    return Builder(unit(3), sbx(), pm(0.3), std::vector<Objective>{Min, Min})
        .reference_directions(std::move(d));
}

// Builds on the records for sized algorithms, but its builder needs reference directions as well,
// which brings its own refusals, its own kind() and checks of the extreme points kept for
// normalising.
struct Traits : Sized<Algo, Builder, &builder, Nsga3Builder> {
    static constexpr const char* name = "Nsga3";
    // One direction alone would give a population of one, which is refused, so the size is set to
    // 4 here.
    static Builder valid(op::RealCrossover x = sbx()) {
        return Builder(unit(3), std::move(x), pm(0.3), std::vector<Objective>{Min, Min})
            .reference_directions({1, 0})
            .population_size(4);
    }

    static std::vector<Refusal<Builder>> refusals() {
        // The order pinned here is directions, then population size, then rates, then initial
        // genomes. Among the directions the first bad one is printed: for {-1, 2, inf, 1} that is
        // [-1.0, 2.0], and the infinite one isn't mentioned. The case "one direction, N from it"
        // shows the size being derived from the count, since it reports a size of 1 that was not
        // set.
        return {
            {"no directions, bad size and rate",
             [] { return two({}).population_size(0).crossover_rate(2); },
             "invalid setting `reference_directions`: at least 1 reference direction is needed"},
            {"all zero", [] { return two({0, 0}); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [0.0, 0.0]"},
            {"negative zeros", [] { return two({-0.0, -0.0}); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [-0.0, -0.0]"},
            {"NaN", [] { return two({1, 0, nan, 1}); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [NaN, 1.0]"},
            {"negative, the first bad one", [] { return two({-1, 2, inf, 1}); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [-1.0, 2.0]"},
            {"infinite", [] { return two({0, inf}); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [0.0, inf]"},
            {"direction before population size", [] { return two({0, 0}).population_size(1); },
             "invalid setting `reference_directions`: must be non-negative, finite and not all "
             "0, got [0.0, 0.0]"},
            {"one direction, N from it", [] { return two({1, 0}); },
             "invalid setting `population_size`: NSGA-III needs at least 2 individuals, got 1"},
            {"size 0", [] { return two({1, 0}).population_size(0); },
             "invalid setting `population_size`: NSGA-III needs at least 2 individuals, got 0"},
            {"size 2^24 + 1", [] { return two({1, 0}).population_size(16777217); },
             "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
            {"size before rate",
             [] { return two({1, 0}).population_size(1).crossover_rate(1.5); },
             "invalid setting `population_size`: NSGA-III needs at least 2 individuals, got 1"},
            {"too many initial genomes",
             [] {
                 // Three genomes for two places. The last has a single gene, yet the message is
                 // about the count, which is checked first.
                 return two({1, 0}).population_size(2).initial_genomes(
                     {Reals({0.1, 0.1, 0.1}), Reals({0.2, 0.2, 0.2}), Reals({9})});
             },
             "invalid setting `initial_genomes`: at most the population size 2, got 3"},
            {"second genome short, third never looked at",
             [] {
                 // Two mistakes again: the second genome has two genes and the third has values
                 // far outside 0..1. Genomes are checked in order, so the message stops at the
                 // second.
                 return two({1, 0}).population_size(3).initial_genomes(
                     {Reals({0.1, 0.1, 0.1}), Reals({0.2, 0.2}), Reals({9, 9, 9})});
             },
             "invalid genome: expected 3 genes, got 2"},
        };
    }

    static void accepted() {
        // Directions beyond 2^24 with a population size set: the count is capped.
        std::vector<double> many(2 * (16777216 + 1), 0.5);
        // The list holds 2 * 16777217 numbers, about 268 MB as doubles, so it is moved into the
        // builder and not copied. The size 10 keeps the population out of the question, and the
        // message is about the number of directions.
        auto r = two(std::move(many)).population_size(10).build();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  "invalid setting `reference_directions`: must be at most 16777216 (2^24), got "
                  "16777217");
        // Without it the population size names the excess, as N comes from the count.
        std::vector<double> again(2 * (16777216 + 1), 0.5);
        // The same list without a size: N becomes 16777217, and the size is what the message
        // names, though the excess comes from the directions.
        auto s = two(std::move(again)).build();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(),
                  "invalid setting `population_size`: must be at most 16777216 (2^24), got "
                  "16777217");
        // These build.
        EXPECT_TRUE(two({-0.0, 1}).population_size(2).build());
        // The smallest positive double still counts as a direction, and the line above allows a
        // negative zero beside a positive component. What is refused is a negative, NaN or
        // infinite component or a direction of zeros.
        EXPECT_TRUE(two({5e-324, 0}).population_size(2).build());
        EXPECT_TRUE(two({1, 0}).population_size(2).build());
        EXPECT_FALSE(two({1, 0}).population_size(16777216).crossover_rate(2).build());
    }

    template <class G, class X, class M>
    static auto kind(G g, X x, M mutation, std::vector<Objective> senses) {
        // Needed for the lattice as well as for the objectives, so that directions and senses
        // agree in length. Two objectives use 4 divisions, which gives 5 directions. The size is
        // set to 6 afterwards, or it would follow that number.
        const std::size_t m = senses.size();
        return *Nsga3Builder<G, X, M>(std::move(g), std::move(x), std::move(mutation), senses)
                    .reference_directions(lattice(m, m == 3 ? 3 : 4))
                    .population_size(6)
                    .seed(5)
                    .build();
    }
    template <class Run>
    static void more_kinds(Run run) {
        using namespace genome;
        // Genomes that carry their own mutation step beside the genes. The crossover cuts the list
        // at one point, and the mutation is the one made for such genomes. `run` is the suite's
        // lambda, so the same checks apply as for the other genome kinds.
        run(kind(*adaptive::AdaptiveReal::make(std::vector<real::Range>{{0, 1}, {0, 1}}, 0.1),
                 op::ListCrossover(op::crossover::PointCrossover{1}),
                 *op::mutate::SelfAdaptiveMutation::make(std::nullopt, std::nullopt),
                 std::vector<Objective>{Min, Min}),
            [](const adaptive::AdaptiveReals& g) {
                return sc({g.genes[0], 1 - g.genes[0] + g.genes[1]});
            });
    }

    static Algo protocol_subject() { return built(6, 3); }
    static void protocol_rest(Algo& a, const StreamRng&) {
        // The Protocol test has asked already and had one tell refused, so the six positions must
        // still be pending.
        EXPECT_EQ(a.state().pending, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
        // step() asks once more before it tells. That ask has to repeat the open request instead
        // of breeding.
        step(a);  // the same request again, then its scores
        EXPECT_TRUE(a.state().initialized);
        EXPECT_EQ(a.state().generation, 0u);
        EXPECT_EQ(a.state().evaluations, 6u);
        EXPECT_FALSE(a.state().z.extremes);  // the first tell does not normalise
        EXPECT_FALSE(a.front().empty());
        for (int g = 1; g <= 5; ++g) {
            step(a);
            EXPECT_EQ(a.state().generation, std::uint64_t(g));
            EXPECT_EQ(a.population().size(), 6u);
            EXPECT_TRUE(a.state().children.empty());
            // Extreme points appear with the first selection among parents and children and stay
            // from then on, whereas the tell of the initial population above left them empty.
            EXPECT_TRUE(a.state().z.extremes);
        }
        // Six for the initial population and six in each of the five generations after it: 6 + 5 *
        // 6 = 36.
        EXPECT_EQ(a.state().evaluations, 36u);
        EXPECT_LE(a.state().discarded.size(), 6u);
    }

    // Four empty lists, ideal +inf, worst -inf, extremes absent, flags and
    // counters 0. After the variation: senses, two directions, N, the rates,
    // the seed.
    static BytesFixture<Algo> bytes_fixture() {
        // Built in pieces because of the infinities: four bytes for the lists, two doubles of
        // +inf, two of -inf, and six single zeros for the absent extremes, two flags and three
        // counters. That makes 4 + 16 + 16 + 6 = 42 bytes.
        std::string tail = "00 00 00 00";
        for (int i = 0; i < 2; ++i) tail += " 00 00 00 00 00 00 F0 7F";
        for (int i = 0; i < 2; ++i) tail += " 00 00 00 00 00 00 F0 FF";
        tail += " 00 00 00 00 00 00";
        // The directions (1, 0) and (0, 1) stand in the head as four doubles after their count 02.
        // The next 02 is the population size, and the seed 7 closes the head.
        return {*two({1, 0, 0, 1}).population_size(2).seed(7).build(),
                "01 01 02 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 F0 3F 02 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 3F 07",
                tail};
    }
    static void more_bytes(const Algo& fresh) {
        const std::size_t v = serial::encode(fresh.state().variation).size();
        // Extremes present: 1 + M·M doubles; 300 directions take two count bytes.
        Algo stepped = built(4, 3);
        step(stepped);
        // The second step is needed: the first tell does not normalise, so there would be no
        // extremes to measure.
        step(stepped);
        State without = stepped.state();
        // Dropping the matrix leaves its presence byte in the record. The two encodings therefore
        // differ by the doubles alone, 2 * 2 * 8 = 32 bytes.
        without.z.extremes.reset();
        EXPECT_EQ(encode(stepped).size(), serial::encode(without).size() + 32);
        Algo wide = *two(lattice(2, 299)).population_size(4).seed(1).build();
        const Bytes wb = encode(wide);
        // The offset 2 skips the two senses. 300 is 2 * 128 + 44, so it is written as 44 with the
        // continuation bit, AC, and then 02.
        EXPECT_EQ(hex(Bytes(wb.begin() + v + 2, wb.begin() + v + 4)), "AC 02");
        // Six objectives: six senses, 48 bytes each for ideal and worst, 289 for extremes.
        Algo s6 = six();
        // As above, the first step scores the initial population and the second brings the
        // extremes, here a matrix of 6 * 6 doubles.
        step(s6);
        step(s6);
        ASSERT_TRUE(s6.state().z.extremes);
        EXPECT_TRUE(decode<Algo>(encode(s6), 6));
    }

    // The candidate list is working memory of the niching step. It isn't saved, so a loaded
    // algorithm must start with it empty.
    static bool scratch_empty(const Algo& a) { return a.niching().direction_candidates.empty(); }
    // Three objectives, unlike the shared subject with two. Its records are read with back(),
    // which passes the algorithm's own number of objectives.
    static Algo unbroken() { return built(12, 5, 6, {Min, Min, Min}); }
    static std::unique_ptr<Algo> engine_subject() {
        return std::make_unique<Algo>(
            *builder(8, {Min, Min, Min}).population_size(20).seed(3).build());
    }
    static void settings_compared(const Algo& half) {
        EXPECT_FALSE(
            half.same_settings(*builder(8, {Min, Min, Min}).population_size(21).seed(3).build()));
    }
    // The size is set because it would otherwise follow the number of directions the builder
    // function makes for six objectives.
    static Algo six() {
        return *builder(3, std::vector<Objective>(6, Max)).population_size(4).seed(2).build();
    }

    static constexpr std::uint64_t fuzz_seed = 78, damage_seed = 6;
    static void more_encoding_errors(const Algo& a, const Bytes& b) {
        // The extremes tag stands before the flags and the 2 x 2 matrix.
        Bytes bad = b;
        // Counted from the end: five bytes of flags and counters, 32 of the matrix, then the tag.
        // It works only on a record with extremes, which `a` has after two steps. A tag may be 0
        // or 1, so 2 is reported as BadOptionTag.
        bad[b.size() - 5 - 32 - 1] = 2;
        EXPECT_EQ(decode<Algo>(bad).error(), serial::DecodeError::BadOptionTag);
        // A count of 2^40 directions reserves nothing and runs out of input.
        const std::size_t v = serial::encode(a.state().variation).size();
        // Keeps the variation and the two senses, so the next thing the reader meets is the count
        // of directions.
        Bytes huge(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(v + 2));
        // Five bytes with no payload and then 20 hex: 32 shifted by 35 bits is 2^5 * 2^35 = 2^40.
        // One zero byte follows as data. A reader that reserved room for the count first would ask
        // for terabytes; this one has to report the end of the data.
        for (std::uint8_t x : {0x80, 0x80, 0x80, 0x80, 0x80, 0x20}) huge.push_back(x);
        huge.push_back(0);
        EXPECT_EQ(decode<Algo>(huge).error(), serial::DecodeError::EndOfData);
    }

    static std::vector<Crafted<State>> crafted() {
        using enum From;
        return {
            {"no directions", stepped, [](State& s) { s.reference_directions.clear(); }},
            {"no directions, shuffled tournaments", stepped,
             [](State& s) {
                 // With the shuffled flag on, the missing directions must still be noticed, so the
                 // check can't depend on how tournaments are drawn.
                 s.reference_directions.clear();
                 s.shuffled = true;
             }},
            {"an all-zero direction", stepped, [](State& s) { s.reference_directions[0] = 0; }},
            {"a negative direction", stepped, [](State& s) { s.reference_directions[1] = -1; }},
            {"a NaN direction", fresh, [](State& s) { s.reference_directions[2] = nan; }},
            {"population size 1", stepped,
             [](State& s) {
                 // The front is cut along with the population. Otherwise it could be longer than
                 // the one member left and be refused for that.
                 s.population_size = 1;
                 s.population.individuals.erase(s.population.individuals.begin() + 1,
                                                s.population.individuals.end());
                 s.front.erase(s.front.begin() + 1, s.front.end());
             }},
        };
    }
};

}  // namespace nsga3_protocol

// ---- MOEA/D ----------------------------------------------------------------------------------

namespace moead_protocol {

using namespace brenvald::multi::moead;
using multi_subjects::moead::Algo;
using multi_subjects::moead::Builder;
using multi_subjects::moead::DeAlgo;
using multi_subjects::moead::DeBuilder;
using multi_subjects::moead::rows;
using multi_subjects::moead::spread;
using multi_subjects::moead::builder;
using multi_subjects::moead::de_builder;
using multi_subjects::moead::built;
using State = Algo::State;

// Rests on Defaults, not on Sized: a member belongs to a weight vector, so there is no population
// size to set. Several subjects use the differential-evolution variant, DeAlgo, because it keeps a
// flag for each child that the real crossover doesn't need. The crafted states cover the weights,
// the neighbour lists and those flags.
struct Traits : Defaults {
    static constexpr const char* name = "Moead";
    using Algo = moead_protocol::Algo;
    using State = moead_protocol::State;
    using Builder = moead_protocol::Builder;
    // Four weight vectors mean four members, the same number as the valid() of the other
    // algorithms.
    static Builder valid(op::RealCrossover x = sbx(20)) {
        return builder(spread(4), 5, std::move(x));
    }

    static std::vector<Refusal<Builder>> refusals() {
        // The pairs of mistakes fix this order: weights, neighbors, neighbor_mating,
        // max_replacements, theta, rates, initial genomes. For example, neighbors(1) with
        // neighbor_mating(2) is answered with the neighbours. Weight vectors are checked one after
        // another, each for bad components and for a usable length, but the infinite component of
        // the second vector is named before the tiny length of the first.
        return {
            {"no weights", [] { return builder(rows({})).neighbors(0); },
             "invalid setting `weights`: MOEA/D needs at least 2 weight vectors, got 0"},
            {"one weight vector", [] { return builder(rows({{1, 0}})).max_replacements(0); },
             "invalid setting `weights`: MOEA/D needs at least 2 weight vectors, got 1"},
            {"all zero", [] { return builder(rows({{0, 0}, {1, 0}})).neighbors(1); },
             "invalid setting `weights`: must be non-negative, finite and not all 0, got [0.0, "
             "0.0]"},
            {"negative zero only", [] { return builder(rows({{1, 0}, {-0.0, 0.0}})); },
             "invalid setting `weights`: must be non-negative, finite and not all 0, got [-0.0, "
             "0.0]"},
            {"a negative component, three objectives",
             [] { return builder(rows({{0, -1, 0.5}, {1, 0, 0}})); },
             "invalid setting `weights`: must be non-negative, finite and not all 0, got [0.0, "
             "-1.0, 0.5]"},
            {"NaN beside a positive one", [] { return builder(rows({{1, 0}, {nan, 1}})); },
             "invalid setting `weights`: must be non-negative, finite and not all 0, got [NaN, "
             "1.0]"},
            {"infinity, before a subnormal vector",
             [] { return builder(rows({{5e-324, 0}, {1, inf}})); },
             "invalid setting `weights`: must be non-negative, finite and not all 0, got [1.0, "
             "inf]"},
            {"subnormal only", [] { return builder(rows({{1e-5, 1}, {5e-324, 0}})); },
             "invalid setting `weights`: must give a direction: the sum of the squared "
             "components underflows or overflows, got [5e-324, 0.0]"},
            {"squares that underflow", [] { return builder(rows({{1e-170, 1e-170}, {1, 0}})); },
             "invalid setting `weights`: must give a direction: the sum of the squared "
             "components underflows or overflows, got [1e-170, 1e-170]"},
            {"squares that overflow", [] { return builder(rows({{1, 0}, {1e200, 1e200}})); },
             "invalid setting `weights`: must give a direction: the sum of the squared "
             "components underflows or overflows, got [1e200, 1e200]"},
            {"neighbors 1", [] { return builder(spread(4)).neighbors(1).neighbor_mating(2); },
             "invalid setting `neighbors`: at least 2, got 1"},
            {"neighbors 0", [] { return builder(spread(4)).neighbors(0); },
             "invalid setting `neighbors`: at least 2, got 0"},
            {"neighbor_mating 1.5", [] { return builder(spread(4)).neighbor_mating(1.5); },
             "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.5"},
            {"neighbor_mating just above 1",
             [] { return builder(spread(4)).neighbor_mating(1.0000001); },
             "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.0000001"},
            {"neighbor_mating NaN", [] { return builder(spread(4)).neighbor_mating(nan); },
             "invalid setting `neighbor_mating`: must be between 0 and 1, got NaN"},
            {"max_replacements 0", [] { return builder(spread(4)).max_replacements(0).theta(-1); },
             "invalid setting `max_replacements`: must be at least 1"},
            {"theta -1", [] { return builder(spread(4)).theta(-1).crossover_rate(5); },
             "invalid setting `theta`: must be 0 or more and finite, got -1"},
            {"theta -0.5", [] { return builder(spread(4)).theta(-0.5); },
             "invalid setting `theta`: must be 0 or more and finite, got -0.5"},
            {"theta inf", [] { return builder(spread(4)).theta(inf); },
             "invalid setting `theta`: must be 0 or more and finite, got inf"},
            {"crossover rate 1.5 before too many genomes",
             [] {
                 // Three genomes for two weight vectors would be refused too, but the rates are
                 // checked before the genomes are counted.
                 return builder(spread(2)).crossover_rate(1.5).initial_genomes(genomes({5, 5, 5}));
             },
             "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
            {"one genome too many, none validated",
             [] { return builder(spread(2)).initial_genomes(genomes({1, 1, 1})); },
             "invalid setting `initial_genomes`: at most the 2 weight vectors, got 3"},
            {"the second genome short",
             [] { return builder(spread(4)).initial_genomes(genomes({5, 4, 9})); },
             "invalid genome: expected 5 genes, got 4"},
        };
    }

    static void accepted() {
        EXPECT_TRUE(builder(rows({{1, -0.0}, {0, 1}})).build());
        // 1e-5 squared is 1e-10, well within a double. The refused vectors differ in that: 1e-170
        // squared underflows to 0 and 1e200 squared overflows to infinity, so neither gives a
        // length to divide by.
        EXPECT_TRUE(builder(rows({{1e-5, 0}, {0, 1}})).build());
        // More neighbours than there are weight vectors is a valid request, so a caller may keep
        // one setting for small and large runs.
        EXPECT_TRUE(builder(spread(10)).neighbors(50).build());
        for (double p : {0.0, 1.0}) EXPECT_TRUE(builder(spread(4)).neighbor_mating(p).build());
        // A negative zero is not below 0 and passes, while -0.5 and -1 are refused.
        for (double t : {0.0, -0.0}) EXPECT_TRUE(builder(spread(4)).theta(t).build());
        EXPECT_TRUE(builder(spread(4)).crossover_rate(0.5).mutation_rate(0).build());
        EXPECT_TRUE(de_builder(spread(4)).mutation_rate(0).build());
        // The rule that both rates must not be 0 holds for differential evolution too; mutation
        // rate 0 alone passes in the line above.
        EXPECT_FALSE(de_builder(spread(4)).crossover_rate(0).mutation_rate(0).build());
    }

    // Six weight vectors: a lattice of 3 objectives with 2 divisions, or 6 spread.
    template <class G, class X, class M>
    static auto kind(G g, X x, M mutation, std::vector<Objective> senses) {
        // Both branches give six vectors, because the number of members follows from the weights
        // and the caller checks for six. The other algorithms simply set a population size here.
        Weights w = senses.size() == 3 ? spread(2, 3) : spread(6);
        return *MoeadBuilder<G, X, M>(std::move(w), std::move(g), std::move(x), std::move(mutation),
                                      senses)
                    .seed(5)
                    .build();
    }
    template <class Run>
    static void more_kinds(Run run) {
        // Real genomes again, but bred by differential evolution and compared with the penalty
        // form, theta 5. The typed test's own kinds use recombining or order crossovers on other
        // genomes.
        run(*de_builder(spread(6)).theta(5.0).seed(5).build(),
            [](const Reals& g) { return multi_check::problem(g.genes, 2); });
    }

    static Algo protocol_subject() { return built(6, 11); }
    // One score too few for six candidates. Here the refusal must name 5.
    static constexpr std::size_t wrong_count = 5;
    static void protocol_rest(Algo& a, const StreamRng& before) {
        std::vector<Scores> s;
        // Member i gets (i, 5 - i), from (0, 5) to (5, 0). None dominates another, so the front
        // has six members, and the best value of each objective is 0, which the ideal point must
        // show after the tell.
        for (std::size_t i = 0; i < 6; ++i) s.push_back(sc({double(i), 5.0 - double(i)}));
        ASSERT_TRUE(a.tell(s));
        // Scoring the initial population draws nothing; the stream is as it was before the first
        // ask.
        EXPECT_EQ(a.state().rng, before);
        EXPECT_EQ(a.generation(), 0u);
        EXPECT_EQ(a.evaluations(), 6u);
        EXPECT_EQ(a.last_improvement(), 0u);
        EXPECT_EQ(a.state().ideal[0], 0.0);
        EXPECT_EQ(a.state().ideal[1], 0.0);
        EXPECT_EQ(a.front().size(), 6u);
        // The request was answered by the first tell. The same scores again have no ask before
        // them and must be refused.
        EXPECT_FALSE(a.tell(s));
        // A later ask: N children, pending those without scores.
        auto k = a.ask();
        EXPECT_EQ(k.size(), 6u);
        // The pool flags belong to differential evolution. With the real crossover the list stays
        // empty, and a saved state that fills it is refused, see crafted().
        EXPECT_TRUE(a.state().from_population.empty());
        // Pending positions point into the children, and each must lead to a child that still
        // lacks scores.
        for (std::size_t p : k.indices()) EXPECT_FALSE(a.state().children[p].fitness);
    }

    // The flags, three counters, the ideal point at +inf; senses, then five
    // weight vectors of 16 bytes.
    static BytesFixture<Algo> bytes_fixture() {
        // Five vectors with three neighbours each keep the lists short enough to be spelt out in
        // more_bytes().
        return {*builder(rows({{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0.25, 0.75}, {0, 1}}), 3)
                     .neighbors(3)
                     .seed(42)
                     .build(),
                "01 01 05",
                "00 00 00 00 00 00 00 00 00 00 00 F0 7F 00 00 00 00 00 00 F0 7F 00 00 00 00 00"};
    }
    static void more_bytes(const Algo& fresh) {
        const Bytes b = encode(fresh);
        const std::size_t v = serial::encode(fresh.state().variation).size();
        // Two senses and the count take 3 bytes, and the five vectors of two doubles take 5 * 16 =
        // 80.
        const std::size_t after_weights = v + 3 + 80;
        // The five lists, 0.9, then the chance's index (threshold, 3).
        EXPECT_EQ(hex(Bytes(b.begin() + after_weights, b.begin() + after_weights + 30)),
                  "05 03 00 01 02 03 01 00 02 03 02 01 03 03 03 02 04 03 04 03 02 CD CC CC CC CC "
                  "CC EC 3F 03");
        EXPECT_EQ(hex(serial::encode(fresh.state().max_replacements)), "02");
        // Without a theta the first form is written as its index alone; the penalty form writes
        // index 1 and then theta as a double. A reader must therefore know the index before it can
        // tell how long the field is.
        Decomposition tch{}, pbi{5.0};
        EXPECT_EQ(hex(serial::encode(tch)), "00");
        EXPECT_EQ(hex(serial::encode(pbi)), "01 00 00 00 00 00 00 14 40");
        // One minimised and one maximised objective, to see that the senses are written in their
        // order: 01 for Min, then 00 for Max.
        Algo mixed = *Builder(spread(3), unit(2), sbx(), pm(0.5), std::vector<Objective>{Min, Max})
                          .seed(1)
                          .build();
        const Bytes mb = encode(mixed);
        const std::size_t mv = serial::encode(mixed.state().variation).size();
        EXPECT_EQ(hex(Bytes(mb.begin() + mv, mb.begin() + mv + 2)), "01 00");
        // After the first tell: flags 01 00, generation 0, evaluations 5, last improvement 0.
        Algo told = *back(fresh);
        step(told);
        const Bytes t = encode(told);
        EXPECT_EQ(hex(Bytes(t.end() - 5, t.end())), "01 00 00 05 00");
    }

    // Both decompositions.
    static std::vector<Algo> round_trip_subjects() {
        std::vector<Algo> out;
        // No theta and theta 5 produce records of different length, so the fields behind the
        // decomposition are read at two offsets.
        for (std::optional<double> theta : {std::optional<double>(), std::optional<double>(5)}) {
            out.push_back(*builder(spread(10), 4).seed(17).theta(theta).build());
        }
        return out;
    }
    // The index buffer is working memory; a loaded algorithm must begin without it.
    static bool scratch_empty(const Algo& a) { return a.index_scratch().empty(); }
    static Algo unbroken() { return built(12, 5, 6); }
    // Differential evolution is chosen here because RoundTripAndResume compares from_population
    // where a state has it, and with the real crossover the list would be empty on both sides.
    static DeAlgo asked_subject() { return *de_builder(spread(8)).seed(9).build(); }
    static std::unique_ptr<DeAlgo> engine_subject() {
        return std::make_unique<DeAlgo>(*de_builder(spread(20), 0.5, 1.0, 8).seed(3).build());
    }
    static RunResult run(std::unique_ptr<DeAlgo> a, std::uint64_t generations) {
        return run_engine(std::move(a), generations);
    }
    static void settings_compared(const DeAlgo&) {
        // A different number of neighbours makes the settings differ, while another seed, 8
        // instead of 1, does not: the seed decides where a run starts, not how it works. The
        // records go through back() first, so the comparison also covers settings that were
        // loaded.
        EXPECT_FALSE(back(built(6, 1))->same_settings(*builder(spread(6)).neighbors(3).build()));
        EXPECT_TRUE(back(built(6, 1))->same_settings(*builder(spread(6)).seed(8).build()));
    }
    static Algo six() {
        std::vector<std::vector<double>> r6;
        // Vector i has 1 for objective i and 0.1 for the others, for example {1, 0.1, 0.1, 0.1,
        // 0.1, 0.1}. Six vectors, one for each objective, mean six members.
        for (int i = 0; i < 6; ++i) {
            std::vector<double> w(6, 0.1);
            w[i] = 1;
            r6.push_back(w);
        }
        return *Builder(rows(r6), unit(6), sbx(), pm(0.3), std::vector<Objective>(6, Max))
                    .seed(2)
                    .build();
    }

    static DeAlgo damaged_subject() {
        // Theta is set so that the record holds decomposition index 1 followed by a double;
        // more_encoding_errors() looks for exactly that.
        return *de_builder(spread(5), 0.5, 0.5, 3).seed(8).theta(5.0).build();
    }
    static std::size_t members(const DeAlgo& a) { return a.state().weights.count(); }
    static void more_encoding_errors(const DeAlgo& a, const Bytes& b) {
        // The decomposition index stands after weights, lists, 0.9, chance, max_replacements.
        Bytes prefix = serial::encode(a.state().variation);
        {
            serial::Writer w(prefix);
            // Writes the fields that stand before the decomposition, in the order of the record.
            // The length reached is then the offset of the decomposition index. If a field is
            // added or moved in the saved state, this list has to follow.
            serial::write_all(w, a.state().senses, a.state().weights, a.state().neighborhoods,
                              a.state().neighbor_mating, a.state().neighbor_chance,
                              a.state().max_replacements);
        }
        const std::size_t d = prefix.size();
        // Confirms the offset before the byte is changed. With a wrong offset the damage would
        // land in another field and the tests below would prove nothing.
        ASSERT_EQ(b[d], 1);
        Bytes bad = b;
        // 2 and 3 are the normalised decompositions.
        bad[d] = 4;
        // The index reads well as a number but names no decomposition, hence Refused and not an
        // error of the encoding.
        EXPECT_EQ(decode<DeAlgo>(bad).error(), serial::DecodeError::Refused);
        bad = b;
        bad[d] = 0x81;
        // 81 00 is the number 1 spread over two bytes. The reader accepts the longer form, and
        // theta, which now stands one byte later, still comes back as 5.
        bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(d) + 1, 0x00);
        auto longer = decode<DeAlgo>(bad);
        ASSERT_TRUE(longer);
        EXPECT_EQ(longer->state().decomposition.theta, 5.0);
        // The DE record: F, CR, chance, then the repair index.
        Bytes xb = serial::encode(a.state().variation.crossover);
        // The repair index is the last byte of the crossover's record. This also shows that index
        // 0 is in use before 2, which names no repair, is put there.
        ASSERT_EQ(xb.back(), 0);
        xb.back() = 2;
        serial::Reader xr(xb);
        EXPECT_EQ(serial::read<DifferentialEvolutionCrossover>(xr).error(),
                  serial::DecodeError::Refused);
        // The five in F is far from the usual fraction and must still survive the trip, as must
        // the other repair rule.
        auto five = DifferentialEvolutionCrossover::saved(5, 0.5, rng::Chance(0.5), Repair::random);
        Bytes fb = serial::encode(five);
        serial::Reader fr(fb);
        auto fback = serial::read<DifferentialEvolutionCrossover>(fr);
        ASSERT_TRUE(fback);
        EXPECT_EQ(fback->f(), 5);
        EXPECT_EQ(fback->repair(), Repair::random);
        // Varints of the weight count.
        for (auto [n, text] : std::vector<std::pair<std::uint64_t, const char*>>{
                 {127, "7F"}, {128, "80 01"}, {300, "AC 02"}, {16777216, "80 80 80 08"}}) {
            Bytes vb;
            serial::Writer w(vb);
            w.index(n);
            EXPECT_EQ(hex(vb), text);
        }
    }

    // Four members of three genes, the shape that the shared crafted cases count on.
    static Algo crafted_subject() { return built(4, 1, 3); }
    static std::vector<Crafted<State>> crafted() {
        using enum From;
        return {
            {"one weight vector", fresh,
             [](State& s) {
                 // A whole record for one member is put together: two numbers are one weight
                 // vector, neighborhoods(spread(2), 2) cut to two entries is one list of width 2,
                 // and three of the four members go. The lists agree in length, so the single
                 // weight vector is the thing refused.
                 s.weights.flat.resize(2);
                 s.neighborhoods = neighborhoods(spread(2), 2);
                 s.neighborhoods.flat.resize(2);
                 s.population.individuals.pop_back();
                 s.population.individuals.pop_back();
                 s.population.individuals.pop_back();
             }},
            {"a negative weight", stepped, [](State& s) { s.weights.flat[1] = -1; }},
            {"a subnormal weight vector", stepped,
             [](State& s) { s.weights.flat[0] = 5e-324, s.weights.flat[1] = 0; }},
            {"a weight vector too many", stepped,
             [](State& s) { s.weights.flat.insert(s.weights.flat.end(), {1.0, 1.0}); }},
            {"a neighbourhood too few", stepped,
             [](State& s) {
                 // Takes off `width` entries, which is exactly one list, so the remaining lists
                 // are whole and only their number is wrong.
                 s.neighborhoods.flat.resize(s.neighborhoods.flat.size() - s.neighborhoods.width);
             }},
            {"a neighbour index out of range", stepped,
             [](State& s) { s.neighborhoods.flat[1] = 4; }},
            {"a list not starting with its own index", stepped,
             [](State& s) { std::swap(s.neighborhoods.flat[0], s.neighborhoods.flat[1]); }},
            {"a repeated neighbour", stepped,
             [](State& s) { s.neighborhoods.flat[2] = s.neighborhoods.flat[1]; }},
            {"neighbor_mating 2", stepped, [](State& s) { s.neighbor_mating = 2; }},
            {"a chance of another probability", stepped,
             [](State& s) { s.neighbor_chance = rng::Chance(0.5); }},
            {"max_replacements 0", stepped, [](State& s) { s.max_replacements = 0; }},
            {"theta NaN", stepped, [](State& s) { s.decomposition.theta = nan; }},
            {"theta -1", stepped, [](State& s) { s.decomposition.theta = -1; }},
            {"a NaN ideal point", stepped, [](State& s) { s.ideal[0] = nan; }},
            {"duplicates eliminated", stepped,
             [](State& s) { s.variation.eliminate_duplicates = true; }},
            {"pending before any ask", fresh, [](State& s) { s.pending = {0}; }},
            {"a pool flag without DE", asked, [](State& s) { s.from_population.assign(4, true); }},
            {"a generation before the first tell", fresh, [](State& s) { s.generation = 1; }},
        };
    }
    // DE: the pool flags are one per child, and the cr chance is CR's.
    static void more_crafted() {
        // The control parameters are F 0.5, CR 0.3 and three neighbours. One step scores the first
        // population, and the ask after it breeds children, so the state holds pool flags to
        // tamper with.
        DeAlgo de = *de_builder(spread(4), 0.5, 0.3, 3).seed(2).build();
        step(de);
        de.ask();
        // Works on a copy of the state each time, so the changes don't add up.
        auto de_state = [&](auto change) {
            auto s = de.state();
            change(s);
            return decode<DeAlgo>(serial::encode(s));
        };
        // The unchanged state reads back, which shows that the refusals below come from the change
        // and not from the subject.
        EXPECT_TRUE(de_state([](auto&) {}));
        EXPECT_FALSE(de_state([](auto& s) { s.from_population.pop_back(); }));
        EXPECT_FALSE(de_state([](auto& s) {
            // CR stays 0.3 but the stored chance stands for 0.9. The chance is derived from CR, so
            // a record in which they disagree can't have come from the builder.
            s.variation.crossover =
                DifferentialEvolutionCrossover::saved(0.5, 0.3, rng::Chance(0.9), Repair::bounce);
        }));
    }
};

}  // namespace moead_protocol

// ---- SMS-EMOA --------------------------------------------------------------------------------

namespace sms_emoa_protocol {

using namespace brenvald::multi::sms_emoa;
using multi_subjects::sms_emoa::Algo;
using multi_subjects::sms_emoa::Builder;
using multi_subjects::sms_emoa::builder;
using multi_subjects::sms_emoa::built;
using State = Algo::State;

using ProblemPtr = std::shared_ptr<const multi::problems::DynMultiProblem>;
// Twelve genes, the length that the settings check and the mutation rate 1.0 / 12 below also use.
// The engine subject takes its ranges from one such object and the run its fitness from another.
ProblemPtr zdt1() {
    return std::make_shared<multi::problems::Boxed<multi::problems::zdt::Zdt1>>(
        multi::problems::zdt::Zdt1(12));
}

// Adds the number of children in a generation, which SMS-EMOA can set apart from the population
// size. Most subjects use unequal numbers so that a mix-up of the two would show in the sizes
// checked.
struct Traits : Sized<Algo, Builder, &builder, SmsEmoaBuilder> {
    static constexpr const char* name = "SmsEmoa";

    static std::vector<Refusal<Builder>> refusals() {
        auto shared = population_refusals<Builder>([] { return builder(); }, "SMS-EMOA");
        // Pins where the offspring count is checked: after the population size and before the
        // rates. With size 0 and offspring 0 the size is named; with size 4, offspring 0 and a bad
        // rate it is the offspring.
        std::vector<Refusal<Builder>> own = {
            {"no size, bad offspring", [] { return builder().offspring(0).crossover_rate(2); },
             "missing setting `population_size`"},
            {"size 0 and offspring 0", [] { return builder().population_size(0).offspring(0); },
             "invalid setting `population_size`: SMS-EMOA needs at least 2 individuals, got 0"},
            {"size 1", [] { return builder().population_size(1); },
             "invalid setting `population_size`: SMS-EMOA needs at least 2 individuals, got 1"},
            {"offspring 0 before a bad rate",
             [] { return builder().population_size(4).offspring(0).crossover_rate(2); },
             "invalid setting `offspring`: must be at least 1"},
            {"offspring 2^24 + 1", [] { return builder().population_size(4).offspring(16777217); },
             "invalid setting `offspring`: must be at most 16777216 (2^24), got 16777217"},
            {"eleven genomes for ten, some invalid",
             [] {
                 // Eleven genomes of one gene for ten places. None would fit the five genes, but
                 // the count comes first.
                 return builder().population_size(10).initial_genomes(
                     genomes(std::vector<std::size_t>(11, 1)));
             },
             "invalid setting `initial_genomes`: at most the population size 10, got 11"},
            {"the third genome short",
             [] { return builder().population_size(4).initial_genomes(genomes({5, 5, 4})); },
             "invalid genome: expected 5 genes, got 4"},
        };
        // The shared cases follow the algorithm's own; each case makes its own builder, so the
        // order affects only which failure is met first.
        own.insert(own.end(), shared.begin(), shared.end());
        return own;
    }

    static void accepted() {
        EXPECT_TRUE(builder().population_size(2).offspring(1).build());
        // The children may be fewer or more than the members: 1 and 9 are both accepted for a
        // population of two.
        EXPECT_TRUE(builder().population_size(2).offspring(9).build());
        EXPECT_TRUE(builder().population_size(4).crossover_rate(0).build());
        // Both counts may reach 2^24. The settings are checked by themselves, without making a
        // population of that size.
        EXPECT_TRUE(check_settings(16777216, 16777216, 0.9, 1.0, true));
    }

    // Four children a generation; the integer genomes are scored in four objectives.
    static constexpr std::size_t integer_objectives = 4;
    template <class G, class X, class M>
    static auto kind(G g, X x, M mutation, std::vector<Objective> senses) {
        // Four children for six members. The population must stay at six while each ask after the
        // first asks for at most four scores.
        return *SmsEmoaBuilder<G, X, M>(std::move(g), std::move(x), std::move(mutation), senses)
                    .population_size(6)
                    .offspring(4)
                    .seed(5)
                    .build();
    }

    // The name is qualified because a bare built() would find the static member inherited from
    // Sized, which takes no offspring count. The last argument here is that count, 4 children for
    // 6 members.
    static Algo protocol_subject() { return sms_emoa_protocol::built(6, 4, 5, {Min, Min}, 4); }
    static void protocol_rest(Algo& a, const StreamRng&) {
        auto c = a.ask();
        std::vector<Scores> s;
        // Scored by the shared problem from each candidate's genes, unlike the hand-made scores
        // for other algorithms, so the front is only known to be non-empty.
        for (std::size_t p = 0; p < 6; ++p) s.push_back(multi_check::problem(c.genome(p).genes, 2));
        ASSERT_TRUE(a.tell(s));
        EXPECT_EQ(a.generation(), 0u);
        EXPECT_EQ(a.evaluations(), 6u);
        EXPECT_EQ(a.last_improvement(), 0u);
        // The first tell has no children to turn away, so there is nothing to discard.
        EXPECT_TRUE(a.discarded().empty());
        EXPECT_FALSE(a.front().empty());
        EXPECT_FALSE(a.tell(s));
        // A later generation: N parents, L - kept discarded.
        auto k = a.ask();
        EXPECT_EQ(k.size(), 4u);
        // The first of two asks has bred the children and moved the stream. The second must hand
        // out the same four and leave the stream at this point.
        const StreamRng asked = a.state().rng;
        EXPECT_EQ(a.ask().size(), 4u);
        EXPECT_EQ(a.state().rng, asked);
        std::vector<Scores> t;
        // One score for each pending position, in the order of the list; the tell matches scores
        // to children by that order.
        for (std::size_t i : a.state().pending) {
            t.push_back(multi_check::problem(a.state().children[i].genome.genes, 2));
        }
        ASSERT_TRUE(a.tell(t));
        EXPECT_EQ(a.generation(), 1u);
        EXPECT_EQ(a.population().size(), 6u);
        std::size_t kept_children = 0;
        // Survivors from the former population have aged, so age 0 picks out the children that
        // were kept. Discarded holds the other children: if three of four were kept, one is left
        // there. Parents that lost their place are not counted.
        for (const auto& m : a.population().individuals) kept_children += m.age == 0;
        EXPECT_EQ(a.discarded().size(), 4u - kept_children);
        EXPECT_TRUE(a.state().children.empty());
    }

    // Nine zero bytes after the population: four empty lists, two flags, three
    // counters. Between the variation and the stream: senses, N, L, the rates,
    // the seed.
    static BytesFixture<Algo> bytes_fixture() {
        // The offspring count was not set and appears as the second 64, equal to the population
        // size of 100.
        return {sms_emoa_protocol::built(100, 42, 3),
                "01 01 64 64 CD CC CC CC CC CC EC 3F 00 00 00 00 00 00 F0 3F 2A", hex(Bytes(9, 0))};
    }
    static void more_bytes(const Algo&) {
        // 16384 is 2^14, the first number that takes three bytes, 80 80 01. One gene for each
        // genome keeps the record small, and the offspring count 3 follows in one byte.
        Algo big = sms_emoa_protocol::built(16384, 1, 1, {Min, Max}, 3);
        const Bytes bb = encode(big);
        const std::size_t bv = serial::encode(big.state().variation).size();
        EXPECT_EQ(hex(Bytes(bb.begin() + bv, bb.begin() + bv + 6)), "01 00 80 80 01 03");
        // After the first tell: children 00, pending 0..N-1, the front, then
        // discarded 00, flags 01 00, counters 00 N 00.
        Algo first = sms_emoa_protocol::built(3, 5);
        step(first);
        const Bytes f = encode(first);
        // The middle counter is the 3 evaluations of the first tell; generation and last
        // improvement are still 0.
        EXPECT_EQ(hex(Bytes(f.end() - 6, f.end())), "00 01 00 00 03 00");
        State s = first.state();
        // The front's encoding varies with the genomes and would stand between the fields of
        // interest. Without it the last twelve bytes are known in full, with the pending list 03
        // 00 01 02 near their start.
        s.front.clear();
        const Bytes nf = serial::encode(s);
        EXPECT_EQ(hex(Bytes(nf.end() - 12, nf.end())), "00 03 00 01 02 00 00 01 00 00 03 00");
    }

    static std::vector<Algo> round_trip_subjects() {
        // Seven children for ten members, so that N and L can't be exchanged on the way through a
        // record.
        return only(sms_emoa_protocol::built(10, 17, 4, {Min, Min}, 7));
    }
    static Algo unbroken() { return sms_emoa_protocol::built(12, 5, 6, {Min, Min}, 5); }
    static std::unique_ptr<Algo> engine_subject() {
        // Built on ZDT1's own ranges with two objectives, size 20 and seed 3. The builder
        // function's unit problem isn't used, since the run below evaluates ZDT1 with twelve
        // genes.
        return std::make_unique<Algo>(
            *Builder(zdt1()->real(), sbx(), pm(1.0 / 12), std::vector<Objective>{Min, Min})
                 .population_size(20)
                 .seed(3)
                 .build());
    }
    // Replaces the shared run so that the fitness fits the subject's twelve genes. It also takes a
    // problem from the problem library through the engine by way of ProblemFitness.
    static RunResult run(std::unique_ptr<Algo> a, std::uint64_t generations) {
        return multi_check::run_engine(
            std::move(a), std::make_unique<multi::problems::ProblemFitness>(zdt1()), generations);
    }
    static void settings_compared(const Algo& half) {
        // Compared with a population of 21 where the engine subject has 20.
        EXPECT_FALSE(half.same_settings(sms_emoa_protocol::built(21, 3, 12)));
    }
    static Algo six() { return sms_emoa_protocol::built(6, 4, 6, std::vector<Objective>(6, Max)); }

    static Algo damaged_subject() { return sms_emoa_protocol::built(5, 8, 3, {Min, Min}, 3); }
    static constexpr std::uint64_t fuzz_seed = 91;

    // Two children for four members; the crafted cases below depend on both numbers.
    static Algo crafted_subject() { return sms_emoa_protocol::built(4, 1, 3, {Min, Min}, 2); }
    static std::vector<Crafted<State>> crafted() {
        using enum From;
        // With two children, an offspring count of 3 is one more than the list holds, and a
        // pending index of 2 is the first past its end. The last case puts in exactly two
        // children, the right number, so what is wrong is that they exist while nothing was asked.
        return {
            {"population size 1", stepped,
             [](State& s) {
                 // The size and the members are cut together, so the lengths agree and the size
                 // alone is wrong.
                 s.population_size = 1;
                 auto& members = s.population.individuals;
                 members.erase(members.begin() + 1, members.end());
             }},
            {"offspring 0", stepped, [](State& s) { s.offspring_count = 0; }},
            {"offspring 2^24 + 1", stepped, [](State& s) { s.offspring_count = 16777217; }},
            {"offspring beyond the children", asked, [](State& s) { s.offspring_count = 3; }},
            {"pending beyond the two children", asked, [](State& s) { s.pending = {0, 2}; }},
            {"two children while not asked", stepped,
             [](State& s) { s.children = {s.population[0], s.population[1]}; }},
        };
    }
};

}  // namespace sms_emoa_protocol

// ---- SPEA2 -----------------------------------------------------------------------------------

namespace spea2_protocol {

using namespace brenvald::multi::spea2;
using multi_subjects::spea2::Algo;
using multi_subjects::spea2::Builder;
using multi_subjects::spea2::builder;
using multi_subjects::spea2::built;
using State = Algo::State;

// The state keeps one fitness value for each member, and selection needs the distances between
// parents and children, which bounds the population far below the 2^24 of other algorithms.
struct Traits : Sized<Algo, Builder, &builder, Spea2Builder> {
    static constexpr const char* name = "Spea2";

    static std::vector<Refusal<Builder>> refusals() {
        // Asked of the algorithm at run time, so the messages follow the bound if the memory limit
        // changes.
        const std::string bound = std::to_string(max_population());
        const std::string above = std::to_string(max_population() + 1);
        auto shared = population_refusals<Builder>([] { return builder(); }, "SPEA2");
        // 2^24 passes the general cap on sizes, so it is the memory bound that has to refuse it.
        // One above the bound gives the same message, and accepted() shows that the bound itself
        // still passes.
        std::vector<Refusal<Builder>> own = {
            {"size 2^24", [] { return builder().population_size(16777216); },
             "invalid setting `population_size`: SPEA2 keeps the distances between all parents "
             "and children within 2 GiB: at most " + bound + ", got 16777216"},
            {"one above the memory bound",
             [] { return builder().population_size(max_population() + 1); },
             "invalid setting `population_size`: SPEA2 keeps the distances between all parents "
             "and children within 2 GiB: at most " + bound + ", got " + above},
            {"crossover rate 1.5 before too many genomes",
             [] {
                 // Three genomes for two members would be refused too; the rate is named because
                 // it is checked first.
                 return builder().population_size(2).crossover_rate(1.5).initial_genomes(
                     genomes({5, 5, 5}));
             },
             "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        };
        own.insert(own.end(), shared.begin(), shared.end());
        return own;
    }

    static void accepted() {
        EXPECT_TRUE(builder().population_size(4).crossover_rate(0.9).mutation_rate(0).build());
        // Mutation alone may vary the children: crossover rate 0 is fine as long as the mutation
        // rate is above 0.
        EXPECT_TRUE(builder(5, {Min, Min}, op::NoCrossover{})
                        .population_size(4)
                        .crossover_rate(0)
                        .mutation_rate(0.1)
                        .build());
        EXPECT_TRUE(builder().population_size(2).build());
        // The largest size within the bound passes the checks.
        EXPECT_TRUE(check_settings(max_population(), 0.9, 1.0, true));
        // Keeps the bound within a range, so a change in how the distances are stored shows here
        // as well as in the messages.
        EXPECT_GE(max_population(), 5000u);
        EXPECT_LE(max_population(), 6000u);
    }


    static void protocol_rest(Algo& a, const StreamRng& start) {
        std::vector<Scores> s;
        // The scores (p, 6 - p) trade one objective for the other, so none of the six dominates
        // another and the front has all of them.
        for (std::size_t p = 0; p < 6; ++p) s.push_back(sc({double(p), 6.0 - double(p)}));
        ASSERT_TRUE(a.tell(s));
        EXPECT_FALSE(a.tell(s));
        const State& st = a.state();
        EXPECT_TRUE(st.initialized);
        EXPECT_EQ(st.generation, 0u);
        EXPECT_EQ(st.evaluations, 6u);
        EXPECT_EQ(st.last_improvement, 0u);
        EXPECT_EQ(st.rng, start);
        // The first tell keeps the fitness of the initial population, computed over it alone.
        Scratch x;
        // Recomputed from the six scores by the algorithm's own function with a separate scratch,
        // then compared exactly, without a tolerance.
        strength_fitness(s, std::vector<Objective>{Min, Min}, x);
        EXPECT_EQ(st.fitness, x.fitness);
        EXPECT_EQ(st.front.size(), 6u);
        // The extra check is that the fitness list is renewed with the members and stays at six
        // values.
        later_generations(a, [](const State& st) { EXPECT_EQ(st.fitness.size(), 6u); });
    }

    // Ten zero bytes after the population: five empty lists (fitness,
    // children, pending, front, discarded), two flags, three counters.
    static BytesFixture<Algo> bytes_fixture() {
        // The same head as for NSGA-II, as both save senses, size, rates and seed in this order;
        // the tail is one byte shorter, having one list less.
        return {built(100, 42, 3),
                "01 01 64 CD CC CC CC CC CC EC 3F 00 00 00 00 00 00 F0 3F 2A", hex(Bytes(10, 0))};
    }
    static void more_bytes(const Algo& fresh) {
        const std::size_t v = serial::encode(fresh.state().variation).size();
        // Mixed senses show their order as 01 00 01, and 300 members take two bytes, AC 02.
        Algo big = built(300, 1, 3, {Min, Max, Min});
        const Bytes bb = encode(big);
        EXPECT_EQ(hex(Bytes(bb.begin() + v, bb.begin() + v + 5)), "01 00 01 AC 02");

        // The strength fitness 1/3 and 4/3 of two members, then no children and
        // the pending positions of the first ask.
        std::vector<Reals> two = {Reals({0, 0, 0}), Reals({1, 0, 0})};
        // The first member, scored (0, 0), dominates the second at (1, 0). The raw fitness is 0
        // for the first and 1 for the second, whose one dominator has strength 1. The distance
        // between them is 1, which adds 1 / (1 + 2) to each: 1/3 and 4/3.
        auto a = *builder(3).population_size(2).seed(1).initial_genomes(two).build();
        a.ask();
        ASSERT_TRUE(a.tell(std::vector<Scores>{sc({0, 0}), sc({1, 0})}));
        const Bytes ab = encode(a);
        // 02 counts the fitness values, two doubles follow, then 00 for no children and 02 00 01
        // for the two pending positions. The run of 21 bytes is searched for because its place
        // depends on the population before it.
        const Bytes want = {0x02, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5, 0x3F, 0x55, 0x55,
                            0x55, 0x55, 0x55, 0x55, 0xF5, 0x3F, 0x00, 0x02, 0x00, 0x01};
        EXPECT_NE(std::search(ab.begin(), ab.end(), want.begin(), want.end()), ab.end()) << hex(ab);
    }

    // The distances are rebuilt when needed and are not saved, so a loaded algorithm must hold
    // none.
    static bool scratch_empty(const Algo& a) { return a.scratch().distances.empty(); }
    static void settings_compared(const Algo& half) {
        EXPECT_FALSE(half.same_settings(*builder(8).population_size(21).seed(3).build()));
        // Another seed leaves the settings the same, while the size 21 in the line above makes
        // them differ.
        EXPECT_TRUE(half.same_settings(*builder(8).population_size(20).seed(9).build()));
    }


    static std::vector<Crafted<State>> crafted() {
        using enum From;
        return {
            {"population size 1", stepped,
             [](State& s) {
                 // Cuts the fitness list along with the members, so the lengths agree and the size
                 // 1 is what gets refused.
                 s.population_size = 1;
                 s.population.individuals.erase(s.population.individuals.begin() + 1,
                                                s.population.individuals.end());
                 s.fitness.resize(1);
             }},
            {"population size beyond the memory bound", fresh,
             [](State& s) { s.population_size = max_population() + 1; }},
            {"fitness short", stepped, [](State& s) { s.fitness.pop_back(); }},
            {"fitness long", stepped, [](State& s) { s.fitness.push_back(1); }},
            {"fitness before the first tell", fresh, [](State& s) { s.fitness.assign(4, 0); }},
            {"a negative fitness", stepped, [](State& s) { s.fitness[1] = -1; }},
            {"a NaN fitness", stepped, [](State& s) { s.fitness[1] = nan; }},
            {"an infinite fitness", stepped, [](State& s) { s.fitness[1] = inf; }},
        };
    }
};

}  // namespace spea2_protocol

// ---- the suite -------------------------------------------------------------------------------

using Algorithms = testing::Types<nsga2_protocol::Traits, nsga3_protocol::Traits,
                                  moead_protocol::Traits, sms_emoa_protocol::Traits,
                                  spea2_protocol::Traits>;

// GoogleTest calls GetName for each type in the list and puts the result in the test's name, so a
// failure reads as MultiSaved/Moead and not as a bare index.
struct AlgorithmName {
    template <class T>
    static std::string GetName(int) {
        return T::name;
    }
};

// The three fixtures hold nothing; they divide the tests into building, stepping and saving, so
// that a filter can pick one group. Each is registered below for the same five traits.
template <class T>
class MultiBuilder : public testing::Test {};
template <class T>
class MultiStep : public testing::Test {};
template <class T>
class MultiSaved : public testing::Test {};
TYPED_TEST_SUITE(MultiBuilder, Algorithms, AlgorithmName);
TYPED_TEST_SUITE(MultiStep, Algorithms, AlgorithmName);
TYPED_TEST_SUITE(MultiSaved, Algorithms, AlgorithmName);

TYPED_TEST(MultiBuilder, MessagesInTheirOrder) {
    // The algorithm's own cases are joined by the rate cases, which are the same for each
    // algorithm but are made on its own valid() builder.
    auto cases = TypeParam::refusals();
    for (auto& c : rate_refusals<TypeParam>()) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        auto r = c.make().build();
        // Stops here if a builder was accepted, since the next line reads an error that would not
        // be there.
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    // The refusals are followed by settings at the edge that must build, so a check that became
    // too strict fails as well.
    TypeParam::accepted();
}

// Six members of a genome kind, stepped so many times with these scores, keep
// six members and a front, and read back to the same bytes.
template <class A, class Score>
void steps_and_reads_back(A a, Score score, int tells) {
    for (int g = 0; g < tells; ++g) {
        auto c = a.ask();
        std::vector<Scores> s;
        // Asks for the genome by position among the candidates, so the scores come in the order
        // the tell expects, whether they are initial members or children.
        for (std::size_t p = 0; p < c.size(); ++p) s.push_back(score(c.genome(p)));
        ASSERT_TRUE(a.tell(s));
    }
    // The first tell scores the initial population and leaves the generation at 0, so four tells
    // end at generation 3.
    EXPECT_EQ(a.generation(), std::uint64_t(tells - 1));
    EXPECT_EQ(a.population().size(), 6u);
    EXPECT_FALSE(a.front().empty());
    multi_check::expect_reads_back(a);
}

TYPED_TEST(MultiBuilder, EveryGenomeKindBuildsAndSteps) {
    using T = TypeParam;
    using namespace genome;
    // A generic lambda, because both the algorithm's and the score function's type change with the
    // genome. It is also handed to T::more_kinds, which adds genomes that only some algorithms
    // try.
    const auto run = [](auto a, auto score) { steps_and_reads_back(std::move(a), score, 4); };
    const std::vector<Objective> mm = {Min, Min};
    std::vector<Objective> senses = {Min, Max, Min};
    // SMS-EMOA is tried with four objectives here. The score lambda below has to add a fourth
    // value under the same condition, or scores and senses would differ in length.
    if (T::integer_objectives == 4) senses.push_back(Min);
    run(T::kind(*integer::Integer::uniform(4, {-3, 3}),
                op::ListCrossover(op::crossover::PointCrossover{1}),
                op::mutate::UniformMutation{*op::mutate::Mode::per_gene("rate", 0.3)}, senses),
        [](const integer::Integers& g) {
            // Genes lie in -3..3. For 3, -1, 2, -3 the scores are 3, -1 and 2 - (-3) = 5, and with
            // four objectives also (-3) * (-1) = 3.
            std::vector<double> s = {double(g.genes[0]), double(g.genes[1]),
                                     double(g.genes[2] - g.genes[3])};
            if (T::integer_objectives == 4) s.push_back(double(g.genes[3] * g.genes[1]));
            return sc(s);
        });
    run(T::kind(*binary::Binary::make(9), op::ListCrossover(op::NoCrossover{}),
                op::mutate::BitFlip{*op::mutate::Mode::per_gene("rate", 0.2)}, mm),
        [](const binary::Bits& g) {
            // The count of ones against the count of zeros, both minimised: three ones give (3,
            // 6). No genome can dominate another, as the two always add up to 9.
            double ones = 0;
            for (std::size_t i = 0; i < g.len(); ++i) ones += g.get(i) ? 1 : 0;
            return sc({ones, 9 - ones});
        });
    run(T::kind(*permutation::Permutation::make(6),
                op::OrderCrossovers(op::permutation::OrderCrossover{}),
                op::OrderMutation(op::permutation::InversionMutation{}), mm),
        [](const permutation::Order& g) { return sc({double(g[0]), double(g[5])}); });
    // Last, the kinds that an algorithm adds itself: adaptive genomes for NSGA-III, differential
    // evolution for MOEA/D, none for the others.
    T::more_kinds(run);
}

// The first ask evaluates the six members in order and draws nothing; a tell
// before it, or with a wrong count, is refused and changes nothing.
TYPED_TEST(MultiStep, Protocol) {
    // Each traits struct supplies six members here, which the indices and messages below spell
    // out.
    auto a = TypeParam::protocol_subject();
    // An empty list, since nothing has been asked. The message must be about the missing ask and
    // not about the number of scores.
    auto t = a.tell({});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "`tell` was called without a preceding `ask`");

    // Kept to the end of the test and passed on to protocol_rest(), so the stream can be compared
    // after the first tell too.
    const StreamRng start = a.state().rng;
    auto c = a.ask();
    EXPECT_EQ(std::vector<std::size_t>(c.indices().begin(), c.indices().end()),
              (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    // The same address, not just equal contents: the first request is a view of the population
    // itself, and no copy of the initial members is made.
    EXPECT_EQ(c.individuals().data(), a.population().individuals.data());
    EXPECT_EQ(a.state().rng, start);

    const std::size_t wrong = TypeParam::wrong_count;
    // The scores would be usable ones; their number alone is wrong, and the message gives both
    // numbers.
    t = a.tell(std::vector<Scores>(wrong, sc({1, 1})));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "expected 6 fitness values, got " + std::to_string(wrong));
    // The refused tell must leave the request open, so the caller can correct the scores and tell
    // again.
    EXPECT_TRUE(a.state().asked);
    auto again = a.ask();
    // Compares addresses again: the repeated ask returns the stored list and doesn't build a new
    // one. It also means that `c`, taken earlier, still views the same list.
    EXPECT_EQ(again.indices().data(), c.indices().data());
    EXPECT_EQ(a.state().rng, start);
    // Continues with the request still open, so each version begins by answering it, asking again
    // or both.
    TypeParam::protocol_rest(a, start);
}

TYPED_TEST(MultiSaved, ExactBytes) {
    const auto f = TypeParam::bytes_fixture();
    const Bytes b = encode(f.fresh);
    // The variation is the first field of the record, and its length depends on the operators.
    // Encoding it alone gives the offset where the senses begin.
    const std::size_t v = serial::encode(f.fresh.state().variation).size();
    // Turns the length of the hex text into bytes: n bytes are printed as 3n - 1 characters, so
    // (3n - 1 + 1) / 3 = n. "01 01 05" has 8 characters and stands for 3 bytes.
    const std::size_t head = (f.head.size() + 1) / 3, tail = (f.tail.size() + 1) / 3;
    // The two size checks come before the slices below, which would otherwise run past the ends of
    // the record.
    ASSERT_GE(b.size(), v + head);
    ASSERT_GE(b.size(), tail);
    EXPECT_EQ(hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(v),
                        b.begin() + static_cast<std::ptrdiff_t>(v + head))),
              f.head);
    EXPECT_EQ(hex(Bytes(b.end() - static_cast<std::ptrdiff_t>(tail), b.end())), f.tail);
    // The last counter, at its largest, takes ten bytes.
    auto s = f.fresh.state();
    s.generation = s.evaluations = s.last_improvement = ~std::uint64_t{0};
    const Bytes cb = serial::encode(s);
    // Seven bits go into each byte, so nine bytes of FF carry 63 bits and the last byte holds the
    // one that remains.
    EXPECT_EQ(hex(Bytes(cb.end() - 10, cb.end())), "FF FF FF FF FF FF FF FF FF 01");
    TypeParam::more_bytes(f.fresh);
}

TYPED_TEST(MultiSaved, RoundTripAndResume) {
    using T = TypeParam;
    // Saved between generations at several points, every field comes back
    // and no scratch does.
    for (auto& a : T::round_trip_subjects()) {
        // Round 0 saves the algorithm before its first ask, round 1 after the first tell, and the
        // later ones after whole generations, so empty and filled lists are both covered.
        for (int g = 0; g < 6; ++g) {
            Bytes b = encode(a);
            auto r = decode<std::remove_cvref_t<decltype(a)>>(b);
            ASSERT_TRUE(r) << g;
            // Comparing the encoding again covers the saved fields together, without naming them
            // for each algorithm.
            EXPECT_EQ(hex(encode(*r)), hex(b));
            // Spares are buffers kept for reuse. They aren't in the record, so the loaded
            // algorithm has none, even though the running one may have collected some.
            EXPECT_TRUE(r->spares().empty());
            EXPECT_TRUE(T::scratch_empty(*r));
            EXPECT_TRUE(r->same_settings(a));
            step(a);
        }
    }
    // Resumed at every generation, the run goes on as the unbroken one.
    auto unbroken = T::unbroken();
    // Starts as a loaded twin of the unbroken run and, further down, is replaced by its own
    // reloaded self after each step. A field left out of the record would make the two drift apart
    // within a few generations.
    auto copy = *back(unbroken);
    for (int g = 0; g < 10; ++g) {
        step(unbroken);
        step(copy);
        copy = *back(copy);
        ASSERT_EQ(hex(encode(copy)), hex(encode(unbroken))) << g;
    }
    // Saved while asked, before and after the first tell: the same candidates,
    // and the ask that repeats them draws nothing.
    for (int steps : {0, 1, 2}) {
        // With 0 steps the open request is for the initial population, which has no children; with
        // 1 or 2 it is for bred children. The subject is made anew for each count, so the cases
        // don't build on one another.
        auto asked = T::asked_subject();
        for (int i = 0; i < steps; ++i) step(asked);
        asked.ask();
        auto restored = *back(asked);
        EXPECT_EQ(restored.state().children, asked.state().children) << steps;
        EXPECT_EQ(restored.state().pending, asked.state().pending) << steps;
        // Checked where the state has such a list, as MOEA/D's does. The others are compiled
        // without this line.
        if constexpr (requires { asked.state().from_population; }) {
            EXPECT_EQ(restored.state().from_population, asked.state().from_population) << steps;
        }
        const StreamRng before = restored.state().rng;
        restored.ask();
        EXPECT_EQ(restored.state().rng, before) << steps;
        // step() asks first, and here that ask repeats the open request on both sides. The
        // restored one has already repeated it once, which must make no difference to the bytes.
        step(asked);
        step(restored);
        EXPECT_EQ(hex(encode(restored)), hex(encode(asked))) << steps;
    }
    // Through the engine: 5 generations, saved, restored, 5 more, against 10.
    using Engined = typename decltype(T::engine_subject())::element_type;
    // The run to compare with. Each subject is made anew and given away to the engine, so none of
    // the runs can affect another.
    RunResult whole = T::run(T::engine_subject(), 10);
    RunResult half = T::run(T::engine_subject(), 5);
    // Read off a new subject, because those above were moved into their runs.
    const std::size_t m = T::engine_subject()->objectives();
    auto resumed = decode<Engined>(half.state, m);
    ASSERT_TRUE(resumed);
    // The limit counts the generations of the algorithm and not of this run: starting from 5, a
    // limit of 10 gives the 5 that are missing.
    RunResult rest = T::run(std::make_unique<Engined>(std::move(*resumed)), 10);
    EXPECT_EQ(hex(rest.state), hex(whole.state));
    EXPECT_EQ(rest.front, whole.front);
    // The counter is part of the saved state, so the resumed run reports the evaluations of both
    // halves, as many as the unbroken one.
    EXPECT_EQ(rest.evaluations, whole.evaluations);
    // A restored record differs from a fresh one in its settings when they differ.
    T::settings_compared(*decode<Engined>(half.state, m));
    // Six objectives read back too, fresh and stepped.
    auto six = T::six();
    // Round 0 reads back the fresh record, round 1 the one after the first tell, round 2 the one
    // after the first bred generation. The number 6 is passed explicitly, since decode assumes
    // two.
    for (int g = 0; g < 3; ++g) {
        auto six_back = decode<decltype(six)>(encode(six), 6);
        ASSERT_TRUE(six_back) << g;
        EXPECT_EQ(six_back->objectives(), 6u);
        EXPECT_EQ(hex(encode(*six_back)), hex(encode(six))) << g;
        step(six);
    }
    T::more_round_trips();
}

TYPED_TEST(MultiSaved, ChildrenScoredWhereBredGiveTheBitsOfScoringThemAfter) {
    using T = TypeParam;
    using A = typename decltype(T::engine_subject())::element_type;
    const std::size_t m = T::engine_subject()->objectives();
    // Uses a problem that can be evaluated while the children are being bred, and passes on
    // whether the engine may do so. It stands apart from T::run because that has no such switch.
    auto run = [m](std::unique_ptr<A> a, std::uint64_t generations, bool parallel) {
        return multi_check::run_engine(std::move(a),
                                       std::make_unique<multi_check::NativeProblem>(m),
                                       generations, parallel);
    };
    // Without the pool every child is evaluated after the ask, in turn.
    RunResult after;
    {
        parallel::ThreadLimit one(1);
        // The reference run, on one thread with the parallel way switched off. The runs below are
        // compared with its bytes.
        after = run(T::engine_subject(), 10, false);
    }
    for (std::size_t threads : {1u, 2u, 4u, 8u}) {
        // Declared inside the loop, so each limit ends with its round before the next begins. One
        // thread is included, which separates the effect of scoring early from that of sharing the
        // work.
        parallel::ThreadLimit limit(threads);
        const RunResult bred = run(T::engine_subject(), 10, true);
        EXPECT_EQ(hex(bred.state), hex(after.state)) << threads;
        EXPECT_EQ(bred.front, after.front) << threads;
        EXPECT_EQ(bred.evaluations, after.evaluations) << threads;
    }
    // Resumed halfway, the run goes on as the unbroken one.
    const RunResult half = run(T::engine_subject(), 5, true);
    auto resumed = decode<A>(half.state, m);
    ASSERT_TRUE(resumed);
    const RunResult rest = run(std::make_unique<A>(std::move(*resumed)), 10, true);
    EXPECT_EQ(hex(rest.state), hex(after.state));
    // Each pending child's evaluation is left as the fitness gives it, and
    // none once told; MOEA/D's differential-evolution breeding leaves none
    // (its split breeding is checked in test_moead.cpp).
    {
        auto a = T::engine_subject();
        const multi_check::NativeProblem f(m);
        // Two steps: the first scores the initial population and the second completes a bred
        // generation, so the next ask breeds children from scored parents.
        step(*a);
        step(*a);
        // Set before the ask, since that is where breeding happens. The algorithm gets a plain
        // pointer, and `f` lives until the end of this block; the pointer is taken back below.
        a->score_while_breeding(&f);
        const auto c = a->ask();
        const auto early = a->early_scores();
        ASSERT_FALSE(c.empty());
        // There is one entry for each child, pending or not, which is why the loop looks entries
        // up by c.indices()[p] and not by p. For MOEA/D the list is empty and the loop doesn't
        // run.
        ASSERT_EQ(early.size(), std::string(T::name) == "Moead" ? 0 : c.individuals().size());
        for (std::size_t p = 0; p < c.size() && !early.empty(); ++p) {
            const auto want = multi::engine::into_scores(f.evaluate(c.genome(p)));
            // The pending position p is turned into the child's index. If children 0 and 2 of
            // three are pending, p = 1 reads entry 2.
            const auto& got = early[c.indices()[p]].result;
            // A failed evaluation has no value on either side, so whether there is one is compared
            // before the scores are.
            ASSERT_EQ(got.has_value(), want.has_value()) << p;
            if (want) {
                EXPECT_EQ(*got, *want) << p;
            }
        }
        // From here on the algorithm no longer holds the address of `f`. The early scores already
        // made stay until the tell.
        a->score_while_breeding(nullptr);
        std::vector<Scores> told;
        for (std::size_t p = 0; p < c.size(); ++p) {
            told.push_back(multi_check::problem(c.genome(p).genes, m));
        }
        ASSERT_TRUE(a->tell(told));
        // They belong to the children just told. Kept any longer, they could be taken for the
        // scores of the next generation's children.
        EXPECT_TRUE(a->early_scores().empty());
    }
}

TYPED_TEST(MultiSaved, EncodingErrors) {
    using T = TypeParam;
    // Its type is not the same for all: for MOEA/D it is the differential-evolution variant, so
    // the type is taken from the object. Two steps follow, to fill the lists that a fresh record
    // leaves empty.
    auto a = T::damaged_subject();
    using A = decltype(a);
    step(a);
    step(a);
    const Bytes b = encode(a);
    // Every cut ends inside a field.
    for (std::size_t n = 0; n < b.size(); ++n) {
        auto r = decode<A>(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), serial::DecodeError::EndOfData) << n;
    }
    const std::size_t v = serial::encode(a.state().variation).size();
    Bytes bad = b;
    // The first sense stands right behind the variation. 0 and 1 are the two senses, so 2 is a
    // number that reads well but has no meaning: Refused and not a fault of the encoding.
    bad[v] = 2;  // a sense
    ASSERT_FALSE(decode<A>(bad));
    EXPECT_EQ(decode<A>(bad).error(), serial::DecodeError::Refused);
    bad = b;
    // 81 00 holds the same 1 in two bytes. It is accepted on reading, and writing it out again
    // gives the short form, so the bytes match the original record.
    bad[v] = 0x81;  // a longer form of minimize
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(v) + 1, 0x00);
    auto longer = decode<A>(bad);
    ASSERT_TRUE(longer);
    EXPECT_EQ(hex(encode(*longer)), hex(b));
    // The counters (generation 1, a few evaluations, last improvement at most
    // 1) take a byte each; the two flags stand before them.
    for (std::size_t at : {5u, 4u}) {
        bad = b;
        bad[b.size() - at] = 2;
        auto r = decode<A>(bad);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error(), serial::DecodeError::BadBool) << at;
    }
    // A counter past its width.
    bad = b;
    bad.pop_back();
    // Nine bytes carry 63 bits, so a tenth may add just one more. 02 sets the bit above it, which
    // no 64-bit counter can hold.
    for (int i = 0; i < 9; ++i) bad.push_back(0xFF);
    bad.push_back(0x02);
    EXPECT_EQ(decode<A>(bad).error(), serial::DecodeError::BadVarint);
    // Now the tenth byte adds a permitted bit but says that another follows. An eleventh byte is
    // refused even though it is zero.
    bad.back() = 0x81;
    bad.push_back(0x00);
    EXPECT_EQ(decode<A>(bad).error(), serial::DecodeError::BadVarint);
    // One byte too many: the record reads, the byte is left.
    bad = b;
    bad.push_back(0);
    // Reads with a Reader of its own, since the question is what is left after the record, and
    // decode() returns only the algorithm. The number of objectives has to be set before the read.
    serial::Reader r(bad);
    r.set_objectives(2);
    ASSERT_TRUE(serial::read<A>(r));
    EXPECT_FALSE(r.at_end());
    T::more_encoding_errors(a, b);
    // Damaged copies never crash; what reads back steps without fault.
    serial_check::WithObjectives two(2);
    // 3000 rounds from the traits' seed. These two calls take no number of objectives, so it is in
    // force through `two`, declared just above.
    serial_check::fuzz<A>(b, T::fuzz_seed, 3000);
    // The functions say how to load a copy, how to step one and how many members it has. Loading
    // may refuse a copy; one that loads must also stand a step, which is what the checks on
    // loading are there for.
    multi_check::damaged_copies_step(
        b, T::damage_seed, [](const Bytes& d) { return decode<A>(d); },
        [](auto& x) { step(x); }, [](const A& x) { return T::members(x); });
}

// Crafted records that decode but could not come from the builder and the
// step are refused at load: each would read or write outside a list, loop
// without bound, or score the wrong members.
TYPED_TEST(MultiSaved, CraftedStatesAreRefused) {
    using T = TypeParam;
    // Left as built, the record for From::fresh. The others begin as equal subjects and are taken
    // to the points that From lists.
    const typename T::Algo fresh = T::crafted_subject();
    typename T::Algo stepped = T::crafted_subject(), asked = T::crafted_subject(),
                     first_asked = T::crafted_subject();
    // Two steps bring the stepped record to generation 1, with a population that has been through
    // one selection.
    step(stepped);
    step(stepped);
    step(asked);
    // One step and an ask leave children that are waiting for their scores.
    asked.ask();
    // No step at all: the open request is for the four initial members, so its pending list must
    // be 0, 1, 2, 3.
    first_asked.ask();
    const auto from = [&](From f) -> const typename T::Algo& {
        switch (f) {
            case From::fresh: return fresh;
            case From::stepped: return stepped;
            case From::asked: return asked;
            case From::first_asked: return first_asked;
        }
        // Reached by no value of the enum; it gives the lambda a result on each path.
        return fresh;
    };
    auto cases = shared_crafted<typename T::State>();
    // The algorithm's own cases go through the same loop as the shared ones and so must keep to
    // the same rule: one change, and an otherwise consistent state.
    for (auto& c : T::crafted()) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        // A copy, so the records stay as they are for the next case.
        typename T::State s = from(c.from).state();
        // Guards against a case that passes for the wrong reason: if the starting state were
        // itself unreadable, the refusal below would say nothing about the change.
        ASSERT_TRUE(decode<typename T::Algo>(serial::encode(s)))
            << c.name << ": the unchanged state";
        c.change(s);
        auto r = decode<typename T::Algo>(serial::encode(s));
        ASSERT_FALSE(r) << c.name;
        // The bytes are well formed, as they were written by the encoder itself. The error must
        // therefore come from the checks on the values and not from the reader.
        EXPECT_EQ(r.error(), serial::DecodeError::Refused) << c.name;
        EXPECT_EQ(serial::payload_error(r.error()).text(),
                  serial::payload_error(serial::DecodeError::Refused).text());
    }
    // The sentence a user gets to see is checked once, outside the loop, because the loop has
    // compared each case's text with it.
    EXPECT_NE(serial::payload_error(serial::DecodeError::Refused).text().find(
                  "doesn't hold an algorithm of this type: "),
              std::string::npos);
    // Last, the states that need another type than T::Algo, as MOEA/D's do with differential
    // evolution.
    T::more_crafted();
}

}  // namespace

}  // namespace test_multi_protocol
