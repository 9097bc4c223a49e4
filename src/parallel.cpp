#include "parallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>

namespace brenvald::parallel {

void for_each_position(std::size_t n, FnRef<void(std::size_t)> fn) {
    if (n == 0) return;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, 1),
            [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t p = r.begin(); p != r.end(); ++p) fn(p);
            },
            tbb::simple_partitioner());
    });
}

void for_each_range(std::size_t n, std::size_t grain, FnRef<void(std::size_t, std::size_t)> fn) {
    if (n == 0) return;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::max<std::size_t>(grain, 1)),
                          [&](const tbb::blocked_range<std::size_t>& r) { fn(r.begin(), r.end()); });
    });
}

bool worth_sharing(std::chrono::nanoseconds first, std::size_t rest,
                   std::chrono::nanoseconds handoff) {
    // Below this much sequential work the pool's own start and wait cost more.
    constexpr std::chrono::nanoseconds least{20'000};
    return first * static_cast<std::int64_t>(rest) >= least && first >= 4 * handoff;
}

std::size_t max_threads() {
    return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

struct ThreadLimit::Control {
    explicit Control(std::size_t threads)
        : control(tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(threads, 1)) {}
    tbb::global_control control;
};

ThreadLimit::ThreadLimit(std::size_t threads) : control_(std::make_unique<Control>(threads)) {}

ThreadLimit::~ThreadLimit() = default;

}  // namespace brenvald::parallel
