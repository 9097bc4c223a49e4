#include "parallel.hpp"

#include "backoff.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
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
    for (auto c :
         {Case{0, 4}, Case{1, 4}, Case{10, 1}, Case{1000, 64}, Case{1000, 0}, Case{5, 100}}) {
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
        // Each try afresh: on an overloaded machine the pool's threads lose
        // their cores, and the stall marks then keep loops here, as they should.
        bool shared = false;
        for (int t = 0; t < 20 && !shared; ++t) {
            parallel::testing::reset_judgements();
            shared = threads_of(400, 50).size() > 1;
        }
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
    // Most of them: a loaded machine's timings now and then favour the pool.
    EXPECT_GE(here, 24);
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

TEST(ParallelLoop, ARunStartedOnFewerCpusKeepsToThem) {
    // The pool library counted the CPUs as it loaded; a run's start counts them again.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two CPUs";
    const std::size_t before = parallel::max_threads();
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    parallel::hold_pool();
    const std::size_t narrowed = parallel::max_threads();
    ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
    parallel::hold_pool();
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(parallel::max_threads(), before);
}

TEST(ParallelLoop, ACapLowersThePoolNeverRaisesItAndLifts) {
    const std::size_t whole = parallel::run_threads();
    struct Case {
        std::size_t cap;
        std::size_t threads;
    };
    const std::vector<Case> cases = {
        {1, 1}, {2, std::min<std::size_t>(2, whole)}, {whole + 7, whole}, {0, whole}};
    for (const Case& c : cases) {
        parallel::cap_threads(c.cap);
        EXPECT_EQ(parallel::thread_cap(), c.cap);
        EXPECT_EQ(parallel::run_threads(), c.threads) << "cap " << c.cap;
        std::atomic<std::size_t> items{0};
        parallel::for_each_position(64, [&](std::size_t) { items.fetch_add(1); });
        EXPECT_EQ(items.load(), 64u);
    }
    // a tighter limit within the cap holds while it lives
    parallel::cap_threads(2);
    {
        parallel::ThreadLimit one(1);
        EXPECT_EQ(parallel::max_threads(), 1u);
    }
    parallel::cap_threads(0);
    EXPECT_EQ(parallel::run_threads(), whole);
}

TEST(CpuQuota, ReadFromTheProcesssGroupAndTheGroupsAboveIt) {
    struct File {
        const char* path;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::optional<std::size_t> cpus;
    };
    const char* v2 = "0::/job/step\n";
    const char* v1 = "3:cpuset:/\n2:cpu,cpuacct:/docker/abc\n1:name=systemd:/x\n";
    const std::vector<Case> cases = {
        {"no cgroup file", {}, std::nullopt},
        {"v2 no limit",
         {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/job/step/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 own group",
         {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/job/step/cpu.max", "200000 100000\n"}},
         2},
        {"v2 rounded up",
         {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/job/step/cpu.max", "150000 100000\n"}},
         2},
        {"v2 below one",
         {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/job/step/cpu.max", "10000 100000\n"}},
         1},
        {"v2 parent tighter",
         {{"proc/self/cgroup", v2},
          {"sys/fs/cgroup/job/step/cpu.max", "800000 100000\n"},
          {"sys/fs/cgroup/job/cpu.max", "300000 100000\n"}},
         3},
        {"v2 container root",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}}, 4},
        {"v2 host path absent, root set",
         {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/cpu.max", "50000 50000\n"}}, 1},
        {"v2 garbage", {{"proc/self/cgroup", v2}, {"sys/fs/cgroup/job/step/cpu.max", "2e5 1e5\n"}},
         std::nullopt},
        {"v1 cpu folder",
         {{"proc/self/cgroup", v1},
          {"sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 joined folder, no quota",
         {{"proc/self/cgroup", v1},
          {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1 container root",
         {{"proc/self/cgroup", v1},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "600000\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         6},
        {"v1 other controller only",
         {{"proc/self/cgroup", "2:cpuacct:/a\n"},
          {"sys/fs/cgroup/cpuacct/a/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/cpuacct/a/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::string dir = (std::filesystem::temp_directory_path() / "quota-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        const std::filesystem::path root = dir;
        for (const File& f : c.files) {
            std::filesystem::create_directories((root / f.path).parent_path());
            std::ofstream(root / f.path) << f.text;
        }
        EXPECT_EQ(parallel::quota_cpus(root), c.cpus) << c.name;
        std::filesystem::remove_all(root);
    }
}

TEST(ParallelLoop, NestedLoopsFinish) {
    std::atomic<int> total{0};
    parallel::for_each_position(8, [&](std::size_t) {
        parallel::for_each_position(8, [&](std::size_t) { ++total; });
    });
    EXPECT_EQ(total.load(), 64);
}

// ---- the judgements on scripted timings ------------------------------------

using Clock = parallel::testing::ScriptedClock;
using parallel::Decision;
using Nanos = std::chrono::nanoseconds;

std::uint64_t counted(Decision d) {
    return parallel::decisions()[static_cast<std::size_t>(d)];
}

// A loop of n items, each `per_item` on the scripted clock, from whichever
// thread runs it: a pool that runs the loop no faster than one thread.
template <int Place>
void scripted_loop(std::size_t n, Nanos per_item) {
    parallel::for_each_shared(n, [per_item](std::size_t begin, std::size_t end) {
        Clock::advance(per_item * static_cast<std::int64_t>(end - begin));
        // The place: each instantiation is a loop of its own.
        static_assert(Place >= 0);
    });
}

// The single decision a fresh judgement of one loop makes.
template <int Place>
Decision first_decision(std::size_t n, Nanos per_item) {
    parallel::testing::reset_judgements();
    Clock clock;
    scripted_loop<Place>(n, per_item);
    const parallel::Decisions all = parallel::decisions();
    std::uint64_t total = 0;
    std::size_t which = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        total += all[i];
        if (all[i] != 0) which = i;
    }
    EXPECT_EQ(total, 1u);
    return static_cast<Decision>(which);
}

TEST(SharedLoopJudgement, AFreshLoopIsJudgedByItsScriptedCost) {
    using namespace std::chrono_literals;
    EXPECT_EQ(first_decision<0>(1, 1ms), Decision::alone);
    {
        parallel::ThreadLimit limit(1);
        EXPECT_EQ(first_decision<3>(1000, 10us), Decision::alone);
    }
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // 1,000 items of 10 ns: timed for 2 us of items, what is left is short of a task.
    EXPECT_EQ(first_decision<1>(1000, 10ns), Decision::short_rest);
    // 20 items of 100 ns: the loop ends while its chunks are timed.
    EXPECT_EQ(first_decision<2>(20, 100ns), Decision::done_timing);
    // Under 1 ms of work left, a place's first loop runs here and times it.
    EXPECT_EQ(first_decision<4>(100, 10us), Decision::turn_here);
    // Longer: shared at once.
    EXPECT_EQ(first_decision<5>(1000, 10us), Decision::shared);
}

TEST(SharedLoopJudgement, WhatSharingTakesIsWeighedAtEveryCall) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    static const char site = 0;
    // Less than four tasks' work.
    EXPECT_FALSE(parallel::pays_to_share(1us, 10, &site));
    EXPECT_EQ(counted(Decision::too_little), 1u);
    // 200 items of 1 us whose shared loops took 450 us: 400 us and more
    // beyond their share, more than sharing saves, though no stall.
    for (int i = 0; i < 20; ++i) {
        parallel::share_work(1us, 200, &site, [] { Clock::advance(450us); });
    }
    EXPECT_FALSE(parallel::pays_to_share(1us, 200, &site));
    EXPECT_EQ(counted(Decision::costly), 1u);
    // Each refusal lets the cost go a little, so such loops are shared again
    // after a number of refusals the script fixes.
    int refused = 1;
    while (!parallel::pays_to_share(1us, 200, &site) && refused < 1000) ++refused;
    EXPECT_GT(refused, 20);
    EXPECT_LT(refused, 200);
    EXPECT_EQ(counted(Decision::costly), static_cast<std::uint64_t>(refused));
    EXPECT_EQ(counted(Decision::shared), 1u);
    EXPECT_EQ(counted(Decision::stalled), 0u);
}

TEST(SharedLoopJudgement, AStalledChunkKeepsShortLoopsHere) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    static const char site = 0;
    // A chunk of a loop being timed that took a millisecond beyond what the
    // items before it foretold: its thread lost its core meanwhile.
    parallel::ItemTimes times;
    Clock::advance(1us);
    times.add(1);
    Clock::advance(2us);
    times.add(2);
    Clock::advance(4us + 1ms);
    times.add(4);
    EXPECT_EQ(times.per_item().count(), 1000.0);
    // Loops short of 10 ms of work stay here for a while; longer ones are
    // still shared.
    EXPECT_FALSE(parallel::pays_to_share(1us, 1000, &site));
    EXPECT_EQ(counted(Decision::stalled), 1u);
    EXPECT_TRUE(parallel::pays_to_share(1us, 20000, &site));
    // The mark lasts the back-off's 16 calls judged, the long loop's among
    // them; then short loops are shared again.
    int held = 1;
    while (!parallel::pays_to_share(1us, 1000, &site) && held < 100) ++held;
    EXPECT_EQ(held, 15);
}

TEST(SharedLoopJudgement, APlaceNoFasterOnThePoolIsKeptHere) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    // Loops of 10 ms of work that the pool runs no faster than one thread:
    // the place's 31 first loops are shared but for the last, which runs
    // here; from then on its loops stay here but for the two in a row that
    // measure the pool again.
    for (int i = 0; i < 32; ++i) scripted_loop<10>(1000, 10us);
    EXPECT_EQ(counted(Decision::shared), 31u);
    EXPECT_EQ(counted(Decision::turn_here), 1u);
    for (int i = 0; i < 32; ++i) scripted_loop<10>(1000, 10us);
    EXPECT_EQ(counted(Decision::kept_here), 29u);
    EXPECT_EQ(counted(Decision::shared), 33u);
    EXPECT_EQ(counted(Decision::turn_here), 2u);
}

// A loop of n items, each `here` on the scripted clock where the calling
// thread runs it and `pooled` in the pool's tasks.
template <int Place>
void cheaper_in_tasks(std::size_t n, Nanos here, Nanos pooled) {
    parallel::for_each_shared(n, [here, pooled](std::size_t begin, std::size_t end) {
        const Nanos per_item = parallel::in_shared_task() ? pooled : here;
        Clock::advance(per_item * static_cast<std::int64_t>(end - begin));
        static_assert(Place >= 0);
    });
}

TEST(SharedLoopJudgement, APlaceTwiceAsFastOnThePoolRunsHereOnceIn256Loops) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // (item here, item in a task, loops run here of 512): a place that gains
    // less than half keeps its turn here in every 32 loops; one that runs at
    // least twice as fast on the pool, once its rate here is known (the 32nd
    // loop), takes it only in every 256.
    struct Case {
        Nanos here, pooled;
        std::uint64_t turns;
    };
    for (const Case c : {Case{10us, 10us, 16}, Case{10us, 6us, 16}, Case{10us, 2us, 3},
                         Case{10us, 1us, 3}}) {
        parallel::testing::reset_judgements();
        Clock clock;
        for (int i = 0; i < 512; ++i) cheaper_in_tasks<11>(1000, c.here, c.pooled);
        EXPECT_EQ(counted(Decision::turn_here), c.turns)
            << c.here.count() << " ns here, " << c.pooled.count() << " ns pooled";
    }
}

TEST(SharedLoopJudgement, AShortPlaceRunsInOneCallAtItsRecentRate) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    auto loop = [&] {
        calls.clear();
        parallel::for_each_shared(100, [&](std::size_t begin, std::size_t end) {
            calls.emplace_back(begin, end);
            Clock::advance(100ns * static_cast<std::int64_t>(end - begin));
        });
    };
    loop();
    EXPECT_GT(calls.size(), 1u);  // timed in chunks
    loop();
    ASSERT_EQ(calls.size(), 1u);  // its rate known: one call
    EXPECT_EQ(calls[0], (std::pair<std::size_t, std::size_t>{0, 100}));
    EXPECT_EQ(counted(Decision::short_lately), 1u);
}

TEST(SharedLoopJudgement, ASharedLoopHandsOutTasksOfATasksWorkAndEightTo32ForEachThread) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // (items, scripted cost of each, threads): what bounds a task, its work
    // or the eight to 32 tasks for each thread that the items left after the
    // timed chunks make (long items: 32 tasks, not one an item).
    struct Case {
        std::size_t n;
        Nanos per_item;
        std::size_t threads;
    };
    const std::size_t all = parallel::max_threads();
    for (const Case c : {Case{4000, 1us, 2}, Case{4000, 1us, 4}, Case{4000, 1us, all},
                         Case{1300, 1us, 4}, Case{1300, 1us, all}, Case{100000, 100ns, 4},
                         Case{2000, 10us, 4}, Case{2000, 10us, all}, Case{20000, 100us, 2},
                         Case{20000, 100us, all}}) {
        parallel::testing::reset_judgements();
        parallel::ThreadLimit limit(c.threads);
        const std::size_t threads = parallel::max_threads();
        Clock clock;
        std::mutex m;
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        std::vector<std::atomic<int>> hits(c.n);
        parallel::for_each_shared(c.n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) ++hits[p];
            Clock::advance(c.per_item * static_cast<std::int64_t>(end - begin));
            std::lock_guard lock(m);
            calls.emplace_back(begin, end);
        });
        ASSERT_EQ(counted(Decision::shared), 1u) << c.n;
        for (std::size_t p = 0; p < c.n; ++p) ASSERT_EQ(hits[p].load(), 1) << c.n << " " << p;
        // The chunks timed here double from one item until those after the
        // first took 2 us.
        std::size_t timed = 1;
        Nanos after{0};
        for (std::size_t chunk = 2; after < 2us; chunk *= 2) {
            after += c.per_item * static_cast<std::int64_t>(chunk);
            timed += chunk;
        }
        const auto by_work = static_cast<std::size_t>(parallel::task_work / c.per_item);
        const std::size_t least = (c.n - timed + 32 * threads - 1) / (32 * threads);
        const std::size_t bound = std::clamp(
            by_work, least, std::max<std::size_t>((c.n - timed) / (8 * threads), 1));
        std::size_t longest = 0;
        std::size_t tasks = 0;
        for (auto [begin, end] : calls) {
            if (begin < timed) continue;
            longest = std::max(longest, end - begin);
            ++tasks;
        }
        EXPECT_LE(longest, bound) << c.n << " on " << threads;
        EXPECT_GE(longest, bound / 2) << c.n << " on " << threads;
        EXPECT_LE(tasks, 64 * threads) << c.n << " on " << threads;
    }
}

// The CPU time the process took while the calling thread slept for `span`.
std::chrono::nanoseconds cpu_while_sleeping(std::chrono::milliseconds span) {
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto before = cpu();
    std::this_thread::sleep_for(span);
    return cpu() - before;
}

TEST(SharedLoop, ThePoolsThreadsKeptAwakeForAPlacesNextLoopStopOnTheirOwn) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // Loops of a place shared one after another, a millisecond apart, keep
    // the pool's threads awake for the next; once no loop comes they stop
    // by the steady clock, even while a test's clock stands still. Then the
    // process is idle but for what the host takes of it: a thread left
    // spinning would take the whole window.
    // On the scripted clock only the calling thread's items take time, so
    // that the pool runs the loops faster and they stay shared.
    auto loops = [](bool scripted) {
        const auto caller = std::this_thread::get_id();
        for (int i = 0; i < 6; ++i) {
            parallel::for_each_shared(1000, [&](std::size_t begin, std::size_t end) {
                for (std::size_t p = begin; p < end; ++p) busy(1);
                if (scripted && std::this_thread::get_id() == caller) {
                    Clock::advance(1us * static_cast<std::int64_t>(end - begin));
                }
            });
            std::this_thread::sleep_for(1ms);
        }
    };
    for (bool scripted : {false, true}) {
        parallel::testing::reset_judgements();
        std::optional<Clock> clock;
        if (scripted) clock.emplace();
        loops(scripted);
        // The least of a few windows: a busy machine may hold a thread off
        // its core, and the pool's own wait may spin a while after its loop.
        auto least = std::chrono::nanoseconds::max();
        for (int t = 0; t < 5; ++t) least = std::min(least, cpu_while_sleeping(100ms));
        EXPECT_LT(least, 50ms) << "scripted clock: " << scripted;
        // The next loop still covers every item once.
        std::vector<std::atomic<int>> hits(500);
        parallel::for_each_range(500, 10, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) ++hits[p];
        });
        for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    }
}

TEST(SharedLoopJudgement, APlaceIsKeptHereByItsRatesAndByTheStretchesAfterIt) {
    using parallel::keeps_here;
    using parallel::PlaceTimes;
    struct Case {
        const char* name;
        PlaceTimes times;
        std::optional<Decision> kept;
    };
    // Loops of 100 items, 10 us each here: 1 ms of work, of which an eighth
    // is 125 us. The stretches are from a loop's start to the place's next.
    const Case cases[] = {
        {"nothing measured", {}, std::nullopt},
        {"the pool twice as fast", {.here = 10'000, .pooled = 5'000}, std::nullopt},
        {"the pool less than an eighth faster",
         {.here = 10'000, .pooled = 9'000},
         Decision::kept_here},
        {"the stretches after gain what the loop gains",
         {.here = 10'000, .pooled = 5'000, .after_here = 3'000'000, .after_pooled = 2'500'000},
         std::nullopt},
        {"the stretches after gain less than an eighth of the loop",
         {.here = 10'000, .pooled = 5'000, .after_here = 3'000'000, .after_pooled = 2'900'000},
         Decision::slower_after},
        {"longer stretches after a loop shared",
         {.here = 10'000, .pooled = 5'000, .after_here = 3'000'000, .after_pooled = 3'400'000},
         Decision::slower_after},
        {"only one kind of stretch measured",
         {.here = 10'000, .pooled = 5'000, .after_pooled = 3'400'000},
         std::nullopt},
        {"no rate here: the work foretold weighs the stretches",
         {.pooled = 5'000, .after_here = 3'000'000, .after_pooled = 2'900'000},
         Decision::slower_after},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keeps_here(c.times, 100, 1'000'000.0), c.kept) << c.name;
    }
}

// A loop of 1,000 items of 10 us on the scripted clock, counted for the
// thread `caller` only, which really works a little at each item, so that
// the pool's threads take items meanwhile.
void scripted_loop(std::thread::id caller) {
    using namespace std::chrono_literals;
    parallel::for_each_shared(1000, [&](std::size_t begin, std::size_t end) {
        if (std::this_thread::get_id() != caller) return;
        Clock::advance(10us * static_cast<std::int64_t>(end - begin));
        const auto until = std::chrono::steady_clock::now() + 1us * (end - begin);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
}

TEST(SharedLoopJudgement, APlaceWhoseStepsAfterASharedLoopRunSlowerIsKeptHere) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    const std::thread::id caller = std::this_thread::get_id();
    // Shared, the scripted loops take less than here. What follows a shared
    // loop until the place's next one costs 20 ms more than what follows a
    // loop here, far beyond what sharing saves.
    auto generation = [&] {
        const std::uint64_t shared = counted(Decision::shared);
        scripted_loop(caller);
        Clock::advance(counted(Decision::shared) > shared ? 21ms : 1ms);
    };
    for (int i = 0; i < 64; ++i) generation();
    // Once both stretches are measured (the first loop here, a later one
    // shared), the place stays here but for the loops that measure the
    // pool or its turn here; whether its loops themselves ran faster shared
    // depends on the pool's threads, which either keeps them here.
    const std::uint64_t shared_before = counted(Decision::shared);
    const std::uint64_t kept_before =
        counted(Decision::slower_after) + counted(Decision::kept_here);
    for (int i = 0; i < 64; ++i) generation();
    EXPECT_LE(counted(Decision::shared) - shared_before, 4u);
    EXPECT_GE(counted(Decision::slower_after) + counted(Decision::kept_here) - kept_before, 56u);
}

TEST(SharedLoopJudgement, NoStretchIsLearntFromOneThreadsLoopToAnothersAfterTheFirstEnds) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    parallel::testing::reset_judgements();
    Clock clock;
    // The scripted loops, each started by the thread of its generation;
    // 1 ms follows a loop shared, 10 ms one run here. Shared, a loop and
    // what follows it take at most 11 ms, run here 20 ms: the place is
    // never kept here for its stretches.
    auto generation = [] {
        const std::thread::id caller = std::this_thread::get_id();
        const std::uint64_t shared = counted(Decision::shared);
        scripted_loop(caller);
        Clock::advance(counted(Decision::shared) > shared ? 1ms : 10ms);
    };
    // A run of its own thread, as each run's loops start on a thread that
    // ends with it: its 32nd loop runs here, the eight after it are shared.
    auto run = [&](int loops) {
        std::thread t([&] {
            for (int i = 0; i < loops; ++i) generation();
        });
        t.join();
    };
    run(40);
    // The next run starts 90 ms later, on another thread, which may take the
    // ended one's storage. Learnt as a stretch after a loop shared, the gap
    // would outweigh what the loop saves for the next few loops.
    Clock::advance(90ms);
    const std::uint64_t before = counted(Decision::slower_after);
    run(8);
    EXPECT_EQ(counted(Decision::slower_after) - before, 0u);
}

// ---- the back-off, alone ------------------------------------------------------

// A thread maker that starts `allowed` threads and then fails as a limit of
// processes makes pthread_create fail.
std::atomic<int> allowed_threads{0};
int failing_maker(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
    if (allowed_threads.fetch_sub(1) <= 0) return EAGAIN;
    return ::pthread_create(t, attr, fn, arg);
}

TEST(PoolThreads, ThoseThatCanLiveTogetherAreCountedAndJoined) {
    for (const int allowed : {0, 1, 3, 9}) {
        allowed_threads.store(allowed);
        EXPECT_EQ(parallel::startable(6, failing_maker), std::min<std::size_t>(allowed, 6))
            << allowed;
    }
    EXPECT_EQ(parallel::startable(3, &::pthread_create), 3u);
}

TEST(PoolThreads, ThePoolKeepsToTheThreadsThereCanBeAndSaysWhy) {
    using parallel::ThreadShortage;
    struct Case {
        std::size_t room;  // the most threads the address space has room for
        int allowed;       // the threads the maker starts before it fails
        std::size_t threads;
        std::optional<ThreadShortage> why;
    };
    const std::vector<Case> cases{
        {.room = 99, .allowed = 99, .threads = 7, .why = std::nullopt},
        {.room = 7, .allowed = 8, .threads = 7, .why = std::nullopt},
        // One beyond those the pool keeps must start, left for the run's own threads.
        {.room = 7, .allowed = 7, .threads = 6, .why = ThreadShortage::processes},
        {.room = 99, .allowed = 3, .threads = 2, .why = ThreadShortage::processes},
        {.room = 99, .allowed = 1, .threads = 0, .why = ThreadShortage::processes},
        {.room = 99, .allowed = 0, .threads = 0, .why = ThreadShortage::processes},
        {.room = 4, .allowed = 99, .threads = 4, .why = ThreadShortage::address_space},
        {.room = 1, .allowed = 99, .threads = 1, .why = ThreadShortage::address_space},
        {.room = 0, .allowed = 99, .threads = 0, .why = ThreadShortage::address_space},
        {.room = 4, .allowed = 2, .threads = 1, .why = ThreadShortage::processes},
    };
    for (const Case& c : cases) {
        allowed_threads.store(c.allowed);
        std::size_t asked = 0;
        const auto plan = parallel::plan_threads(
            7, [&](std::size_t k) { return k <= c.room; },
            [&](std::size_t k) {
                asked = k;
                return parallel::startable(k, failing_maker);
            });
        EXPECT_EQ(plan.threads, c.threads) << c.room << " " << c.allowed;
        EXPECT_EQ(plan.why, c.why) << c.room << " " << c.allowed;
        // Never more started than there is room for, and one to spare.
        EXPECT_LE(asked, std::min<std::size_t>(c.room, 7) + 1);
    }
}

TEST(Backoff, HoldsForAWhileThatDoublesWithHitsAndHalvesWithCalm) {
    Backoff b{2, 8};
    auto held_calls = [&] {
        int n = 0;
        while (b.take()) ++n;
        return n;
    };
    EXPECT_FALSE(b.holding());
    EXPECT_FALSE(b.take());
    // Each hit doubles the while, up to the most; the calls held are counted.
    struct Step {
        int hits, calms, held;
    };
    for (const Step& s : {Step{1, 0, 4}, Step{1, 0, 8}, Step{1, 0, 8}, Step{0, 1, 0},
                          Step{1, 0, 8}, Step{0, 3, 0}, Step{1, 0, 4}}) {
        for (int i = 0; i < s.calms; ++i) b.calm();
        for (int i = 0; i < s.hits; ++i) b.hit();
        EXPECT_EQ(b.holding(), s.held > 0);
        EXPECT_EQ(held_calls(), s.held) << s.hits << " " << s.calms;
        EXPECT_FALSE(b.holding());
    }
    // A hit while held starts the count again at the doubled while.
    b.hit();  // 8
    EXPECT_TRUE(b.take());
    b.hit();
    EXPECT_EQ(held_calls(), 8);
    b.reset();
    EXPECT_FALSE(b.holding());
    b.hit();
    EXPECT_EQ(held_calls(), 4);
}

// The routes of `loops` loops of 64 calls of one place, each call taking
// `here` on the calling thread and, shared, `pooled` a call on the pool until
// loop `change`, `later` after it; 1 ms of other work between loops.
std::string call_routes(std::size_t loops, std::chrono::nanoseconds first,
                        std::chrono::nanoseconds here, std::chrono::nanoseconds pooled,
                        std::size_t change = 0, std::chrono::nanoseconds later = {}) {
    using namespace std::chrono_literals;
    using parallel::CallRoute;
    parallel::testing::reset_judgements();
    static const char site = 0;
    constexpr std::size_t n = 64, width = 4;
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    std::string out;
    for (std::size_t k = 0; k < loops; ++k) {
        const auto pool = change > 0 && k >= change ? later : pooled;
        const CallRoute route = parallel::route_calls(&site, n, t, first, 5us);
        bool shared = route == CallRoute::pool || route == CallRoute::probe;
        if (route == CallRoute::sample) {
            shared = parallel::sample_pays(&site, width, here * width, pool * width);
        }
        const auto took = (shared ? pool : here) * static_cast<std::int64_t>(n);
        out += "AHPpS"[static_cast<int>(route)];
        if (route != CallRoute::alone) {
            parallel::calls_ended(&site, n, t, took, route, shared);
        }
        t += took + 1ms;
    }
    return out;
}

TEST(CallLoopJudgement, CallsStayHereWhereThePoolLostAndLookAgainEverLessOften) {
    using namespace std::chrono_literals;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // A: alone, H: here, P: pool, p: a look at the pool, S: a sample.
    const std::string here(31, 'H');
    struct Case {
        const char* name;
        std::string routes;
        std::string expected;
    };
    const Case cases[] = {
        {"calls too short to judge", call_routes(40, 3us, 3us, 1us), std::string(40, 'A')},
        {"a pool a little less than twice as fast", call_routes(40, 100us, 100us, 60us),
         "S" + std::string(31, 'P') + "H" + std::string(7, 'P')},
        {"a pool four times as fast", call_routes(40, 100us, 100us, 25us),
         "S" + std::string(39, 'P')},
        {"a pool a tenth faster", call_routes(40, 100us, 100us, 90us),
         "S" + here + "p" + std::string(7, 'H')},
        {"a slower pool: each look waits twice as long",
         call_routes(1 + 32 + 64 + 128, 100us, 100us, 300us),
         "S" + here + "p" + std::string(63, 'H') + "p" + std::string(127, 'H') + "p"},
        {"a pool that became faster", call_routes(40, 100us, 100us, 300us, 10, 25us),
         "S" + here + "p" + "PPPPPPP"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.routes, c.expected) << c.name;
}

TEST(CallLoopJudgement, PlacesThatMeetInASlotKeepTheirOwnRates) {
    using namespace std::chrono_literals;
    using parallel::CallRoute;
    if (parallel::max_threads() == 1) GTEST_SKIP() << "one thread";
    // Four places whose addresses pick one slot, their loops in turn: each
    // keeps its rate on the pool (no sample after its first loop) and its
    // mark of a loop shared; a fifth there takes a slot, and its own mark holds.
    static const std::array<char, 1 << 16> places{};
    std::vector<const void*> met;
    const std::size_t slot = parallel::testing::first_rate_slot(&places[0]);
    for (const char& p : places) {
        if (met.size() < 5 && parallel::testing::first_rate_slot(&p) == slot) met.push_back(&p);
    }
    ASSERT_EQ(met.size(), 5U);
    parallel::testing::reset_judgements();
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    const auto loop = [&](const void* site) {
        const CallRoute route = parallel::route_calls(site, 64, t, 100us, 5us);
        const bool shared = route == CallRoute::sample
                                ? parallel::sample_pays(site, 4, 400us, 100us)
                                : route == CallRoute::pool || route == CallRoute::probe;
        parallel::calls_ended(site, 64, t, shared ? 1600us : 6400us, route, shared);
        t += 10ms;
        return route;
    };
    for (int round = 0; round < 8; ++round) {
        for (std::size_t k = 0; k < 4; ++k) {
            const CallRoute route = loop(met[k]);
            EXPECT_EQ(route == CallRoute::sample, round == 0) << round << " " << k;
            EXPECT_TRUE(parallel::lately_shared(met[k])) << round << " " << k;
        }
    }
    EXPECT_EQ(loop(met[4]), CallRoute::sample);
    EXPECT_TRUE(parallel::lately_shared(met[4]));
}

}  // namespace

}  // namespace test_parallel
