/*
 * Checks how raw fitness values become evaluations and how lists of candidates are evaluated. Each
 * test builds a pool whose genes equal their index, hands its candidates to a step or batch
 * function that chooses an outcome from that gene, and then compares results, errors and attached
 * infos. Conversion comes first because the sequential, parallel and batch routes all take their
 * outcomes from it. The routes are then held to common rules: results follow candidate order, and
 * a failed candidate doesn't stop the others. The last test covers the slicing of flat gradient
 * and Jacobian buffers into rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "engine/evaluate.hpp"
#include "engine/extras.hpp"
#include "engine/value.hpp"
#include "engine_support.hpp"
#include "parallel.hpp"

namespace test_evaluate {

using namespace brenvald;
using namespace brenvald::engine;
using brenvald::algorithm::Candidates;
using testgenome::Ind;
using testgenome::Vec;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match the same NaN, neither of which
// == on doubles does.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Individuals whose first gene selects the value the step gives.
struct Pool {
    std::vector<Ind> individuals;
    // Starts as 0 to n-1, so position and gene agree. Tests overwrite it to reorder, shorten or
    // break the selection while the individuals stay as they are.
    std::vector<std::size_t> indices;
    explicit Pool(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            individuals.emplace_back(Vec{{double(i)}});
            indices.push_back(i);
        }
    }
    // Tests call this again after changing indices, so that the new selection is the one used.
    Candidates<Vec> candidates() const { return {individuals, indices}; }
};

// Folding success into "ok" lets one string comparison check both that a call succeeded and, if it
// didn't, which error it gave.
std::string text_of(const Status& s) { return s ? "ok" : s.error().text(); }
template <class T>
std::string text_of(const Result<T>& r) {
    return r ? "ok" : r.error().text();
}

}  // namespace

// The rows fix the order of the checks. A negative violation is reported before a NaN score, so
// (NaN, -1) names the violation, while (NaN, 0) names the NaN. Infinite scores and a violation of
// +inf are accepted. Values made by ready may hold a NaN score without an error, and invalid()
// converts to a NaN value with violation 0.
TEST(Conversion, ValuesIntoFitness) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value v;
        const char* outcome;  // "ok" or the error text
        // Compared only when the outcome is "ok"; the error rows fill them with zeros that are
        // never read.
        double value, violation;
    };
    Case cases[] = {
        {Value::of_score(-0.0), "ok", 0.0, 0.0},
        {Value::of_score(NaN), "fitness value is NaN", 0, 0},
        {Value::of_score(inf), "ok", inf, 0.0},
        {Value::of_constrained(1.0, -0.0), "ok", 1.0, 0.0},
        {Value::of_constrained(NaN, -1.0),
         "invalid fitness: a constraint violation can't be negative, got -1", 0, 0},
        {Value::of_constrained(1.0, NaN), "fitness value is NaN", 0, 0},
        {Value::of_constrained(NaN, NaN), "fitness value is NaN", 0, 0},
        {Value::of_constrained(NaN, 0.0), "fitness value is NaN", 0, 0},
        {Value::of_constrained(2.0, -1e-7),
         "invalid fitness: a constraint violation can't be negative, got -0.0000001", 0, 0},
        {Value::of_constrained(2.0, -inf),
         "invalid fitness: a constraint violation can't be negative, got -inf", 0, 0},
        {Value::of_constrained(-0.0, inf), "ok", 0.0, inf},
        {Value::ready(NaN, 3.0), "ok", NaN, 3.0},
        {Value::ready(-0.0, 0.0), "ok", 0.0, 0.0},
        {Value::ready(1.0, -0.0), "ok", 1.0, 0.0},
        {Value::ready(-inf, inf), "ok", -inf, inf},
        {Value::invalid(), "ok", NaN, 0.0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto e = into_evaluation(cases[i].v);
        EXPECT_EQ(text_of(e.result), cases[i].outcome) << i;
        EXPECT_FALSE(e.info);
        if (e.result) {
            // Bitwise, so the row that gives -0.0 passes only if conversion has turned it into
            // 0.0. The NaN rows could never pass with a plain comparison of doubles.
            EXPECT_EQ(bits(e.result->value()), bits(cases[i].value)) << i;
            EXPECT_EQ(bits(e.result->violation()), bits(cases[i].violation)) << i;
        }
    }
}

// A built-in problem never gives a NaN or negative violation: one that does
// is a fault of the program, not a result.
TEST(Conversion, ReadyViolationMustBeANumberNotBelowZero) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // -1e-300 shows that there is no tolerance around zero: the smallest step below it is refused
    // like -1.
    for (double v : {NaN, -1.0, -1e-300, -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(into_evaluation(Value::ready(1.0, v)), Bug) << v;
    }
}

TEST(Candidates, IterationFollowsTheIndexList) {
    Pool pool(6);
    // Out of order and shorter than the pool, so position 0 must lead to individual 4 and not to
    // individual 0.
    pool.indices = {4, 1};
    auto c = pool.candidates();
    std::vector<double> seen;
    for (const Vec& g : c) seen.push_back(g.genes[0]);
    EXPECT_EQ(seen, (std::vector<double>{4.0, 1.0}));
    auto list = c.collect();
    ASSERT_EQ(list.size(), 2u);
    // The addresses are compared: collect gives pointers to the genomes in the pool, not to copies
    // of them.
    EXPECT_EQ(list[0], &pool.individuals[4].genome);

    pool.indices = {};
    // A capacity of zero means that an empty selection reserves no memory.
    EXPECT_EQ(pool.candidates().collect().capacity(), 0u);

    // Two different range errors follow. Position 0 exists but names individual 6, one past the
    // last of six; position 1 is past the end of the one-entry index list.
    pool.indices = {6};
    EXPECT_THROW(pool.candidates().genome(0), Bug);
    EXPECT_THROW(pool.candidates().genome(1), Bug);
}

// Candidates 4 and 5 both fail, with violations -1 and -2. The step must still run for 5, each
// failure must leave an invalid fitness in its slot so that positions stay aligned, and the status
// must carry the error of 4, the earlier one.
TEST(Sequential, EvaluatesEveryCandidateAndKeepsTheFirstError) {
    Pool pool(6);
    pool.indices = {1, 4, 5};
    std::vector<double> order;
    auto step = [&](const Vec& g) {
        double i = g.genes[0];
        order.push_back(i);
        if (i == 1) return into_evaluation(Value::of_score(5.0));
        if (i == 4) return into_evaluation(Value::of_constrained(1.0, -1.0));
        return into_evaluation(Value::of_constrained(1.0, -2.0));
    };
    std::vector<fitness::Fitness> out;
    PendingInfos<Vec> pending;
    auto s = evaluate_scores(pool.candidates(), step, false, out, pending);
    EXPECT_EQ(order, (std::vector<double>{1, 4, 5}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], *fitness::Fitness::of(5.0));
    EXPECT_EQ(out[1], fitness::Fitness::invalid());
    EXPECT_EQ(out[2], fitness::Fitness::invalid());
    EXPECT_EQ(text_of(s), "invalid fitness: a constraint violation can't be negative, got -1");
}

// Without strict, a NaN score becomes an invalid fitness and is no error, so "ni" reports the
// violation of the second candidate. With strict, the NaN is itself an error and comes first. A
// negative violation is an error in both modes, and "x" passes even under strict because a missing
// value isn't a NaN score.
TEST(Sequential, NanRuleDependsOnStrict) {
    // One letter per candidate: n a NaN score, i violation -1, j violation
    // -2, x no value, v the score 1.
    struct Case {
        const char* outcomes;
        bool strict;
        const char* returned;
    };
    const Case cases[] = {
        {"ni", false, "invalid fitness: a constraint violation can't be negative, got -1"},
        {"ni", true, "fitness value is NaN"},
        {"in", true, "invalid fitness: a constraint violation can't be negative, got -1"},
        {"ji", false, "invalid fitness: a constraint violation can't be negative, got -2"},
        {"n", false, "ok"},
        {"vn", true, "fitness value is NaN"},
        {"x", true, "ok"},
        {"", true, "ok"},
    };
    for (const auto& c : cases) {
        const std::string codes = c.outcomes;
        // Gene i is also the index into codes, so the step finds its letter from the genome alone.
        // An empty string gives an empty pool and the step never runs.
        Pool pool(codes.size());
        auto step = [&](const Vec& g) {
            switch (codes[static_cast<std::size_t>(g.genes[0])]) {
                case 'n':
                    return into_evaluation(Value::of_score(NaN));
                case 'i':
                    return into_evaluation(Value::of_constrained(0.0, -1.0));
                case 'j':
                    return into_evaluation(Value::of_constrained(0.0, -2.0));
                case 'x':
                    return into_evaluation(Value::invalid());
                default:
                    return into_evaluation(Value::of_score(1.0));
            }
        };
        std::vector<fitness::Fitness> out = {fitness::Fitness::invalid()};  // appended to
        PendingInfos<Vec> pending;
        EXPECT_EQ(text_of(evaluate_scores(pool.candidates(), step, c.strict, out, pending)),
                  c.returned)
            << codes << c.strict;
        ASSERT_EQ(out.size(), codes.size() + 1);
        for (std::size_t p = 0; p < codes.size(); ++p) {
            // Offset by one for the entry already in out. The invalid cases rely on two invalid
            // fitnesses comparing equal, although the value they hold is NaN.
            EXPECT_EQ(out[p + 1],
                      codes[p] == 'v' ? *fitness::Fitness::of(1.0) : fitness::Fitness::invalid());
        }
    }
}

// This route has no strict flag and returns no single status: the NaN and the negative violation
// stay as separate errors at their own positions, for the caller to judge later.
TEST(Sequential, MultiRouteKeepsEveryOutcome) {
    Pool pool(3);
    auto step = [](const Vec& g) {
        double i = g.genes[0];
        return into_evaluation(i == 0   ? Value::of_score(NaN)
                               : i == 1 ? Value::of_constrained(0.0, -1.0)
                                        : Value::of_score(3.0));
    };
    std::vector<Result<fitness::Fitness>> results;
    PendingInfos<Vec> pending;
    evaluate_sequential(pool.candidates(), step, results, pending);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(text_of(results[0]), "fitness value is NaN");
    EXPECT_EQ(text_of(results[1]),
              "invalid fitness: a constraint violation can't be negative, got -1");
    EXPECT_EQ(*results[2], *fitness::Fitness::of(3.0));
}

TEST(Parallel, ResultsInCandidateOrderWhateverFinishesFirst) {
    Pool pool(16);
    // Position 0 now holds gene 15 and sleeps longest, 3000 microseconds, while position 15 holds
    // gene 0 and doesn't wait. Results stored in order of completion would come out wrong.
    std::reverse(pool.indices.begin(), pool.indices.end());
    // Atomic because the step may run on several threads at once.
    std::atomic<int> calls{0};
    auto step = [&](const Vec& g) {
        ++calls;
        // Early candidates finish last.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * static_cast<int>(g.genes[0])));
        return into_evaluation(Value::of_score(g.genes[0] * 10));
    };
    // Both outputs start with a leftover entry. A size of 16 afterwards, not 17, shows that
    // evaluate_all replaces the contents where evaluate_scores appends to them.
    std::vector<Result<fitness::Fitness>> results = {fitness::Fitness::invalid()};
    PendingInfos<Vec> pending = {{Vec{}, nullptr}};
    evaluate_all(pool.candidates(), true, step, results, pending);
    EXPECT_EQ(calls.load(), 16);
    ASSERT_EQ(results.size(), 16u);
    EXPECT_TRUE(pending.empty());
    for (std::size_t p = 0; p < 16; ++p) {
        // Position 0 has gene 15 and expects 150; position 15 has gene 0 and expects 0.
        EXPECT_EQ(results[p]->value(), (15.0 - p) * 10) << p;
    }
}

// Candidates 3, 7 and 50 fail, yet the step must run 100 times. The error reported is that of the
// lowest position, 3, with violation -1, whichever failure happened first in time. Evaluation only
// stores the outcomes; take_results then picks the error and leaves results empty.
TEST(Parallel, EveryCandidateEvaluatedAndFirstFailureReported) {
    Pool pool(100);
    std::atomic<int> calls{0};
    auto step = [&](const Vec& g) {
        ++calls;
        double i = g.genes[0];
        if (i == 3) return into_evaluation(Value::of_constrained(0.0, -1.0));
        if (i == 7) return into_evaluation(Value::of_constrained(0.0, -7.0));
        if (i == 50) return into_evaluation(Value::of_score(NaN));
        return into_evaluation(Value::of_score(i));
    };
    std::vector<Result<fitness::Fitness>> results;
    PendingInfos<Vec> pending;
    evaluate_all(pool.candidates(), true, step, results, pending);
    EXPECT_EQ(calls.load(), 100);
    std::vector<fitness::Fitness> out;
    EXPECT_EQ(text_of(take_results(results, false, out, fitness::Fitness::invalid())),
              "invalid fitness: a constraint violation can't be negative, got -1");
    EXPECT_TRUE(results.empty());
}

TEST(Parallel, InfosPairedWithGenomeCopiesInOrder) {
    struct Tag : info::InfoObject {};
    Pool pool(8);
    auto step = [](const Vec& g) {
        auto e = into_evaluation(Value::of_score(g.genes[0]));
        // Of genes 0 to 7 only 0, 3 and 6 get an info. Candidates without one add no entry to
        // pending, hence the size of 3 below.
        if (static_cast<int>(g.genes[0]) % 3 == 0) e.info = std::make_shared<const Tag>();
        return e;
    };
    std::vector<Result<fitness::Fitness>> results;
    PendingInfos<Vec> pending;
    evaluate_all(pool.candidates(), true, step, results, pending);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].first, Vec{{0.0}});
    EXPECT_EQ(pending[1].first, Vec{{3.0}});
    EXPECT_EQ(pending[2].first, Vec{{6.0}});
    // The sequential route gives the same.
    PendingInfos<Vec> seq;
    std::vector<fitness::Fitness> out;
    ASSERT_TRUE(evaluate_scores(pool.candidates(), step, false, out, seq));
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[2].first, Vec{{6.0}});
}

// The number of threads must not change a single bit of a score. The sum of square roots makes
// rounding visible, and candidate 13 fails so that errors are compared too.
TEST(Parallel, SameResultsWithOneThreadAndMany) {
    Pool pool(257);
    auto step = [](const Vec& g) {
        double x = g.genes[0];
        double acc = 0.0;
        for (int k = 1; k < 200; ++k) acc += std::sqrt(x + k) / k;
        return into_evaluation(x == 13 ? Value::of_score(NaN) : Value::of_score(acc));
    };
    auto run = [&] {
        std::vector<Result<fitness::Fitness>> results;
        PendingInfos<Vec> pending;
        evaluate_all(pool.candidates(), true, step, results, pending);
        std::vector<std::uint64_t> out;
        // An error is written as 1. As a double, that bit pattern is the smallest positive number,
        // far below any sum produced here, so an error can't pass for a score.
        for (auto& r : results) out.push_back(r ? bits(r->value()) : 1);
        return out;
    };
    std::vector<std::uint64_t> one, many;
    {
        // The inner block ends the limit's lifetime before the second run, which then uses the
        // normal number of threads.
        parallel::ThreadLimit c(1);
        one = run();
    }
    many = run();
    EXPECT_EQ(one, many);
    std::vector<Result<fitness::Fitness>> seq;
    PendingInfos<Vec> pending;
    // The flag is false here, so the sequential route is held to the same bits as the parallel
    // one.
    evaluate_all(pool.candidates(), false, step, seq, pending);
    for (std::size_t p = 0; p < seq.size(); ++p) {
        EXPECT_EQ(seq[p] ? bits(seq[p]->value()) : 1, many[p]);
    }
}

TEST(Parallel, CheapCandidatesStayOnTheCallingThread) {
    // A fitness too cheap to pay for the pool stays here; a slow one shares.
    auto threads_used = [](std::size_t n, std::chrono::microseconds cost) {
        Pool pool(n);
        std::mutex m;
        std::set<std::thread::id> seen;
        auto step = [&](const Vec& g) {
            // The sleep comes before the lock. Sleeping while holding the mutex would make the
            // slow steps wait for one another and hide the gain from sharing.
            if (cost.count() > 0) std::this_thread::sleep_for(cost);
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
            return into_evaluation(Value::of_score(g.genes[0]));
        };
        std::vector<Result<fitness::Fitness>> results;
        PendingInfos<Vec> pending;
        evaluate_all(pool.candidates(), true, step, results, pending);
        EXPECT_EQ(results.size(), n);
        for (std::size_t p = 0; p < n; ++p) EXPECT_EQ(results[p]->value(), double(p));
        return seen;
    };
    // The choice is timed, and a busy machine can stall any one try (a
    // sanitizer build beside a dozen other tests stalled five in a row): a
    // judgement that is wrong is wrong on every try.
    const std::set<std::thread::id> here{std::this_thread::get_id()};
    bool stayed = false;
    for (int attempt = 0; attempt < 20 && !stayed; ++attempt) {
        // Equality with the one-element set demands that the calling thread did all the work; one
        // step on another thread fails the try. The loop ends at the first success.
        stayed = threads_used(100, std::chrono::microseconds(0)) == here;
    }
    EXPECT_TRUE(stayed);
    // With a single thread nothing can be shared, so this half is skipped.
    if (parallel::max_threads() > 1) {
        bool shared = false;
        for (int attempt = 0; attempt < 5 && !shared; ++attempt) {
            // 64 candidates at 500 microseconds take at least 32 milliseconds on one thread,
            // enough work to be worth spreading.
            shared = threads_used(64, std::chrono::microseconds(500)).size() > 1;
        }
        EXPECT_TRUE(shared);
    }
}

TEST(Parallel, NoCandidatesCallsNothing) {
    // On both routes the entries of the previous generation are gone.
    for (bool parallel : {false, true}) {
        Pool pool(3);
        // The three individuals remain; only the selection is empty. An evaluation that walked the
        // pool instead of the index list would call the step.
        pool.indices.clear();
        int calls = 0;
        auto step = [&](const Vec&) {
            ++calls;
            return into_evaluation(Value::of_score(1));
        };
        std::vector<Result<fitness::Fitness>> results = {fitness::Fitness::invalid()};
        PendingInfos<Vec> pending = {{Vec{}, nullptr}};
        evaluate_all(pool.candidates(), parallel, step, results, pending);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(pending.empty());
    }
}

TEST(Parallel, BrokenIndexReachesTheCaller) {
    Pool pool(3);
    // Index 5 lies outside a pool of three, between two good entries. Whichever thread meets it,
    // the Bug must come out of evaluate_all itself, where the caller can catch it.
    pool.indices = {0, 5, 1};
    auto step = [](const Vec& g) { return into_evaluation(Value::of_score(g.genes[0])); };
    std::vector<Result<fitness::Fitness>> results;
    PendingInfos<Vec> pending;
    EXPECT_THROW(evaluate_all(pool.candidates(), true, step, results, pending), Bug);
}

// Four genomes go in and three or five values come back, one too few and one too many. The batch
// function has run once by then, but the mismatch is reported before results is touched, so its
// old entry survives. The pending infos are cleared all the same.
TEST(Batch, CountCheckedBeforeAnythingIsConverted) {
    Pool pool(4);
    auto convert = [](Value v) { return into_evaluation(std::move(v)); };
    std::vector<Result<fitness::Fitness>> results = {fitness::Fitness::invalid()};
    PendingInfos<Vec> pending = {{Vec{}, nullptr}};
    for (std::size_t k : {3u, 5u}) {
        int calls = 0;
        auto batch = [&](std::span<const Vec* const> genomes) {
            ++calls;
            EXPECT_EQ(genomes.size(), 4u);
            return std::vector<Value>(k, Value::of_score(1.0));
        };
        auto s = evaluate_batch(pool.candidates(), batch, convert, results, pending);
        EXPECT_EQ(text_of(s), "expected 4 fitness values, got " + std::to_string(k));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(results.size(), 1u);  // left as it was
        EXPECT_TRUE(pending.empty());
    }
}

TEST(Batch, EveryValueConvertedInPlace) {
    Pool pool(4);
    // The batch function receives the genomes in this order, so its first value belongs to
    // individual 3.
    pool.indices = {3, 0, 2};
    auto batch = [](std::span<const Vec* const> genomes) {
        std::vector<Value> out;
        for (const Vec* g : genomes) {
            double i = g->genes[0];
            out.push_back(i == 3   ? Value::of_constrained(1.0, -1.0)
                          : i == 0 ? Value::of_score(-0.0)
                                   : Value::of_constrained(NaN, -2.0));
        }
        return out;
    };
    auto convert = [](Value v) { return into_evaluation(std::move(v)); };
    std::vector<Result<fitness::Fitness>> results;
    PendingInfos<Vec> pending;
    // The status is a success although two values are bad: it covers the batch as a whole, and
    // failures of single candidates are kept in results.
    ASSERT_TRUE(evaluate_batch(pool.candidates(), batch, convert, results, pending));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(text_of(results[0]),
              "invalid fitness: a constraint violation can't be negative, got -1");
    EXPECT_EQ(bits(results[1]->value()), bits(0.0));
    // Gene 2 gave a NaN score with violation -2, and here too the violation is reported before the
    // NaN.
    EXPECT_EQ(text_of(results[2]),
              "invalid fitness: a constraint violation can't be negative, got -2");

    // No candidates: the call still happens, with an empty list.
    pool.indices.clear();
    int calls = 0;
    auto empty = [&](std::span<const Vec* const> genomes) {
        ++calls;
        return std::vector<Value>{};
    };
    // The three results of the previous call are still in the vector, so the check for emptiness
    // also shows that they are dropped.
    ASSERT_TRUE(evaluate_batch(pool.candidates(), empty, convert, results, pending));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(results.empty());
}

TEST(Extras, RowsAndJacobianBlocks) {
    std::vector<double> g = {1, 2, 3, 4, 5, 6};
    std::vector<double> j = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The trailing 3 and 2 set the layout: a gradient row has 3 numbers and a Jacobian block 2
    // times 3, or 6. Row 1 therefore starts at g[3], which is 4, and at j[6], which is 7.
    extras::BatchExtras b{std::span<double>(g), std::nullopt, std::span<double>(j), 3, 2};
    auto r = b.get(1);
    ASSERT_TRUE(r.gradient);
    EXPECT_EQ((*r.gradient)[0], 4);
    EXPECT_FALSE(r.constraint_values);
    ASSERT_TRUE(r.jacobian);
    EXPECT_EQ(r.jacobian->size(), 6u);
    EXPECT_EQ((*r.jacobian)[0], 7);
    // Row 2 would start at g[6] and j[12], just past both buffers. The answer is an empty
    // optional, not an error.
    auto past = b.get(2);
    EXPECT_FALSE(past.gradient);
    EXPECT_FALSE(past.jacobian);
    // 2^40 times 2^40 is 2^80, which wraps to 0 in a 64-bit size. A block of length 0 would seem
    // to fit any buffer, so the overflow has to be noticed before the bounds are compared.
    extras::BatchExtras huge{std::span<double>(g), std::nullopt, std::span<double>(j),
                             std::size_t(1) << 40, std::size_t(1) << 40};
    EXPECT_FALSE(huge.get(0).jacobian);  // the product overflows
    EXPECT_FALSE(huge.get(SIZE_MAX).gradient);

    std::vector<fitness::Fitness> values(2, fitness::Fitness::invalid());
    extras::Evaluations e{
        values, std::span<const double>(g), std::nullopt, std::span<const double>(j), 3, 2};
    // Block 1 covers j[6] to j[11], so its last element is 12.
    EXPECT_EQ((*e.constraint_jacobian(1))[5], 12);
    EXPECT_FALSE(e.constraint_jacobian(2));
    // Ten numbers hold block 0 whole but only four of the six in block 1. A partial block is
    // refused, not shortened.
    extras::Evaluations short_buffer{
        values, std::nullopt, std::nullopt, std::span<const double>(j).first(10), 3, 2};
    EXPECT_TRUE(short_buffer.constraint_jacobian(0));
    EXPECT_FALSE(short_buffer.constraint_jacobian(1));
    extras::Evaluations none{values, std::nullopt, std::nullopt, std::nullopt, 3, 2};
    EXPECT_FALSE(none.constraint_jacobian(0));
}

}  // namespace test_evaluate
