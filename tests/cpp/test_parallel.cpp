#include "parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace test_parallel {

using namespace brenvald;

namespace {

TEST(ParallelLoop, EveryPositionRunsOnce) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> hits(n);
        parallel::for_each_position(n, [&](std::size_t p) { ++hits[p]; });
        for (std::size_t p = 0; p < n; ++p) EXPECT_EQ(hits[p].load(), 1) << n << " " << p;
    }
}

TEST(ParallelLoop, RangesCoverEveryPositionOnce) {
    struct Case {
        std::size_t n;
        std::size_t grain;
    };
    for (auto c : {Case{0, 4}, Case{1, 4}, Case{10, 1}, Case{1000, 64}, Case{1000, 0}, Case{5, 100}}) {
        std::vector<std::atomic<int>> hits(c.n);
        std::mutex m;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        parallel::for_each_range(c.n, c.grain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) ++hits[p];
            std::lock_guard lock(m);
            ranges.emplace_back(begin, end);
        });
        for (std::size_t p = 0; p < c.n; ++p) EXPECT_EQ(hits[p].load(), 1) << c.n << " " << p;
        for (auto [begin, end] : ranges) EXPECT_LT(begin, end);
        // A range no longer than the grain is never split.
        if (c.n > 0 && c.n <= c.grain) {
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges[0], std::make_pair(std::size_t{0}, c.n));
        }
        if (c.n == 0) {
            EXPECT_TRUE(ranges.empty());
        }
    }
}

TEST(ParallelLoop, ExceptionOfATaskReachesTheCaller) {
    EXPECT_THROW(parallel::for_each_position(100,
                                             [](std::size_t p) {
                                                 if (p == 37) throw std::runtime_error("37");
                                             }),
                 std::runtime_error);
    EXPECT_THROW(parallel::for_each_range(100, 10,
                                          [](std::size_t begin, std::size_t) {
                                              if (begin >= 50) throw std::logic_error("half");
                                          }),
                 std::logic_error);
}

// Busy for about `micros` microseconds, as a costly item of a loop is.
void busy(long micros) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (std::chrono::steady_clock::now() < end) {
    }
}

TEST(SharedLoop, CoversEveryItemOnceCheapOrCostly) {
    struct Case {
        std::size_t n;
        long micros;  // per item
    };
    for (auto c : {Case{0, 0}, Case{1, 0}, Case{5, 0}, Case{100000, 0}, Case{3, 200},
                   Case{300, 20}}) {
        std::vector<std::atomic<int>> hits(c.n);
        parallel::for_each_shared(c.n, [&](std::size_t begin, std::size_t end) {
            EXPECT_LT(begin, end);
            for (std::size_t p = begin; p < end; ++p) {
                busy(c.micros);
                ++hits[p];
            }
        });
        for (std::size_t p = 0; p < c.n; ++p) EXPECT_EQ(hits[p].load(), 1) << c.n << " " << p;
    }
}

TEST(SharedLoop, CheapWorkStaysOnTheCallingThreadCostlyWorkIsShared) {
    // `first`: what the first item costs, when it is not `micros` (a loop's
    // first item often runs on cold caches).
    auto threads_of = [](std::size_t n, long micros, long first = -1) {
        std::set<std::thread::id> seen;
        std::mutex m;
        parallel::for_each_shared(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) busy(p == 0 && first >= 0 ? first : micros);
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
        });
        return seen;
    };
    // A busy machine may stall one try; of several, one must show the rule.
    bool alone = false;
    for (int t = 0; t < 20 && !alone; ++t) {
        const auto seen = threads_of(64, 0);
        alone = seen.size() == 1 && *seen.begin() == std::this_thread::get_id();
    }
    EXPECT_TRUE(alone);
    // A slow first item alone, short of a task's worth, shares nothing more.
    alone = false;
    for (int t = 0; t < 20 && !alone; ++t) {
        const auto seen = threads_of(48, 3, 30);
        alone = seen.size() == 1 && *seen.begin() == std::this_thread::get_id();
    }
    EXPECT_TRUE(alone);
    if (parallel::max_threads() > 1) {
        bool shared = false;
        for (int t = 0; t < 5 && !shared; ++t) shared = threads_of(400, 50).size() > 1;
        EXPECT_TRUE(shared);
    }
    {
        parallel::ThreadLimit limit(1);
        const auto seen = threads_of(400, 50);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
    }
}

TEST(SharedLoop, APoolThatStallsIsLeftUntilMeasuredAgain) {
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    using Micros = std::chrono::duration<double, std::micro>;
    // 100 items of 5 us: half a millisecond, four tasks and more.
    const Micros item(5);
    EXPECT_TRUE(parallel::fills_tasks(item, 100));
    static const char site = 0;
    // Loops of 10 us of work that took 20 ms each, as where the host stalls
    // the threads it lent.
    for (int i = 0; i < 20; ++i) {
        parallel::share_work(Micros(1), 10, &site,
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    EXPECT_FALSE(parallel::pays_to_share(item, 100, &site));
    // Each refusal lowers the cost learnt; in time a loop is shared again,
    // and a loop that went well brings the cost down. The cost is left low
    // for the tests after this one.
    int refused = 1;
    while (!parallel::pays_to_share(item, 100, &site) && refused < 100000) ++refused;
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 100000);
    for (int i = 0; i < 50; ++i) parallel::share_work(item, 100, &site, [] {});
    EXPECT_TRUE(parallel::pays_to_share(item, 100, &site));
}

TEST(SharedLoop, AfterAStallSmallLoopsStayOnTheCallingThreadWithTheSameAnswers) {
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // Each item writes its own slot; 200 items of 10 us, 2 ms of work.
    auto squares = [](std::set<std::thread::id>& seen) {
        std::vector<std::uint64_t> out(200);
        std::mutex m;
        parallel::for_each_shared(out.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                busy(10);
                out[p] = p * p;
            }
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
        });
        return out;
    };
    std::set<std::thread::id> before;
    const auto expected = squares(before);
    // A loop of 10 us of work that took 20 ms, as where other work holds the
    // pool's cores.
    static const char site = 0;
    parallel::share_work(std::chrono::microseconds(1), 10, &site,
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    std::set<std::thread::id> after;
    EXPECT_EQ(squares(after), expected);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(*after.begin(), std::this_thread::get_id());
    // The mark wears off with the loops judged; loops that then run well
    // leave it short for the tests after this one.
    const std::chrono::duration<double, std::micro> item(5);
    int refused = 0;
    while (!parallel::pays_to_share(item, 100, &site) && refused < 100000) ++refused;
    EXPECT_LT(refused, 100000);
    for (int i = 0; i < 20; ++i) parallel::share_work(item, 100, &site, [] {});
}

TEST(SharedLoop, APlaceThatGainsNothingOnThePoolStaysOnTheCallingThread) {
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // Every item takes one lock, so the pool cannot run the loop faster than
    // here; its first items, slower than the rest, foretell several times its
    // work, so that a shared loop looks neither stalled nor cheap.
    std::mutex one_at_a_time;
    auto alone = [&] {
        std::set<std::thread::id> seen;
        parallel::for_each_shared(200, [&](std::size_t begin, std::size_t end) {
            std::lock_guard lock(one_at_a_time);
            for (std::size_t p = begin; p < end; ++p) busy(p < 3 ? 40 : 10);
            seen.insert(std::this_thread::get_id());
        });
        return seen.size() == 1 && *seen.begin() == std::this_thread::get_id();
    };
    // The first 32 loops time the place both ways; after them its loops stay
    // here but for the few that time the pool again.
    for (int i = 0; i < 32; ++i) alone();
    int here = 0;
    for (int i = 0; i < 32; ++i) here += alone() ? 1 : 0;
    EXPECT_GE(here, 28);
}

TEST(SharedLoop, ExceptionReachesTheCaller) {
    for (std::size_t at : {0u, 150u}) {
        EXPECT_THROW(parallel::for_each_shared(200,
                                               [&](std::size_t begin, std::size_t end) {
                                                   busy(10 * static_cast<long>(end - begin));
                                                   if (begin <= at && at < end) {
                                                       throw std::runtime_error("item");
                                                   }
                                               }),
                     std::runtime_error)
            << at;
    }
}

TEST(ParallelLoop, OneThreadUnderALimitOfOne) {
    std::set<std::thread::id> seen;
    std::mutex m;
    {
        parallel::ThreadLimit limit(1);
        parallel::for_each_position(200, [&](std::size_t) {
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
        });
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
}

TEST(ParallelLoop, NestedLoopsFinish) {
    std::atomic<int> total{0};
    parallel::for_each_position(8, [&](std::size_t) {
        parallel::for_each_position(8, [&](std::size_t) { ++total; });
    });
    EXPECT_EQ(total.load(), 64);
}

}  // namespace

}  // namespace test_parallel
