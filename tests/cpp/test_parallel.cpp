#include "parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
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
