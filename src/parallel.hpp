#pragma once
// Parallel loops on the process-wide thread pool. They are compiled once in
// parallel.cpp, so that no other file includes the pool's headers.
//
// Every loop waits for all of its tasks and is isolated: a thread waiting in
// it runs only this loop's tasks, never unrelated outer work that may call
// Python or take a lock held by the waiter. An exception thrown by a task
// cancels the tasks not yet started and is rethrown to the caller.
#include <pthread.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fn_ref.hpp"

namespace brenvald::parallel {

// fn(p) for every p in 0..n-1, one task per position.
void for_each_position(std::size_t n, FnRef<void(std::size_t)> fn);

// fn(begin, end) over disjoint ranges that together cover 0..n-1. Only a
// range longer than `grain` (taken as at least 1) may be split; how far the
// pool splits is its own choice.
void for_each_range(std::size_t n, std::size_t grain, FnRef<void(std::size_t, std::size_t)> fn);

// fn(begin, end) over disjoint ranges that together cover 0..n-1, shared over
// the pool only when the work repays it. The first items run on the calling
// thread, timed; when what is left repays sharing (pays_to_share), the rest
// goes to the pool in tasks of about `task_work` each (smaller where that
// leaves fewer than eight for each thread, larger where it makes more than
// 32), otherwise it runs here too. A
// loop that the time per item its place (the type of `fn`)
// lately took here foretells too short to share runs here in one call, and
// a place whose loops, or the stretches from each loop to its next, lately
// gained too little shared stays here (keeps_here).
// After a shared loop of a place whose shared loops come back within 2 ms,
// the pool's threads stay awake for the next one until it comes or that
// stretch has passed, unless they lately lost their cores to other work.
// Only for loops whose items are independent, so that where the split falls
// changes no bit.
void for_each_shared(std::size_t n, FnRef<void(std::size_t, std::size_t)> fn);

// The work a shared task is given at least: several times what handing a
// task to a worker and waiting for it costs.
inline constexpr std::chrono::nanoseconds task_work{50'000};

// Whether `rest` more items, each about `per_item` long, fill at least four
// tasks of about `task_work`.
bool fills_tasks(std::chrono::duration<double, std::nano> per_item, std::size_t rest);

// The judgement of for_each_shared: whether `rest` more items, each about
// `per_item` long, fill four tasks (fills_tasks), and what spreading them
// over the pool saves outweighs what the loops shared from `site` (any
// address that stands for the place) have lately cost beyond their work,
// as share_work measured it. A loop refused for that cost lowers it a
// little, so that one is shared again now and then. Refused too: a loop of
// less than 10 ms of work while the pool's threads lately lost their cores
// to other work (a loop shared, or the timed start of one, waited a time
// slice longer than its work), and a loop of a place whose loops lately ran
// less than an eighth faster on the pool than on one thread, as
// for_each_shared measures both.
bool pays_to_share(std::chrono::duration<double, std::nano> per_item, std::size_t rest,
                   const void* site);

// Whether the last loop of the place `site` (an FnRef's site()) went to the
// pool; false while it has run none. For a caller that prepares more work
// than it needs only where the work is shared.
bool lately_shared(const void* site);

// The time per item of a loop's first items, run on the calling thread in
// chunks and timed, for pays_to_share: the mean over the chunks after the
// first item, which runs on cold caches and speaks alone only when it is a
// task's worth by itself, once they took a couple of microseconds. A chunk
// that took far longer than the items before it foretell is left out: its
// thread lost its core to other work meanwhile, and the pool's threads may
// lose theirs too (pays_to_share).
class ItemTimes {
  public:
    ItemTimes();
    // `count` more items done since the last call, or since the start.
    void add(std::size_t count);
    // Whether per_item() can be judged yet.
    bool judged() const;
    std::chrono::duration<double, std::nano> per_item() const;

  private:
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
    double first_ = 0.0;
    double time_ = 0.0;
    std::size_t items_ = 0;
};

// Runs `loop`, which shares those `rest` items over the pool, and counts
// what it took beyond their work into the cost pays_to_share weighs for
// `site`.
void share_work(std::chrono::duration<double, std::nano> per_item, std::size_t rest,
                const void* site, FnRef<void()> loop);

// Makes the calling thread a user of the pool for as long as it lives, so
// that the pool's workers stay between the runs it starts: the pool lets its
// workers go when the last thread that used it ends, and a run's loops are
// started by a thread of the run's own, which ends with the run. The first
// call in the process also starts the workers.
void hold_pool();

// Allocates the calling thread's share of the loaded libraries' thread
// storage now, while memory is left: taken lazily, by the thread's first
// throw, it ends the process when memory has run out instead of letting
// std::bad_alloc through. The loops here do it for every thread they use;
// a thread of its own that may throw calls it first.
void ready_thread();

// The forks this process came through since the pool's workers started (a
// count each child inherits and raises), and whether the calling thread runs
// a task of a shared loop now. A process forked inside such a task holds a
// loop whose other tasks its parent's threads were running: it can't finish
// it, and the caller of what forked there ends the child instead.
unsigned forks_seen();
bool in_shared_task();

// Why the pool keeps to fewer threads than it wants.
enum class ThreadShortage : std::uint8_t {
    processes,      // no more threads could be started (a limit of processes)
    address_space,  // no room for more threads (a limit of the address space)
};

// The threads the pool keeps to, those it wanted and why.
struct ThreadCut {
    std::size_t threads = 0;
    std::size_t wanted = 0;
    ThreadShortage why = ThreadShortage::processes;
};

// Once, after the pool kept to fewer threads than it wanted because no more
// could be started.
std::optional<ThreadCut> take_thread_cut();

// How many of `wanted` more threads the pool starts, and why fewer where it
// does: the most the address space has room for (`room(k)`: room for k
// more), and of those the ones that can live at once (`startable(k)`: how
// many of k could be started together) but one, left for other threads.
struct ThreadPlan {
    std::size_t threads = 0;
    std::optional<ThreadShortage> why;
};
ThreadPlan plan_threads(std::size_t wanted, FnRef<bool(std::size_t)> room,
                        FnRef<std::size_t(std::size_t)> startable);

// Starts a thread as pthread_create does (0, or the error's number).
using ThreadMaker = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// How many of `wanted` threads started by `make` can live at once; they are
// all joined before it returns.
std::size_t startable(std::size_t wanted, ThreadMaker make);

// How many threads a loop started here may use (at least 1).
std::size_t max_threads();

// Caps the pool at `threads` for the process (0 lifts the cap), beside the
// CPUs it may run on and its quota: the smallest holds. A sweep that runs
// many runs side by side gives each its share this way; no result changes.
void cap_threads(std::size_t threads);

// The cap cap_threads set (0: none).
std::size_t thread_cap();

// The threads a run started now would share its loops over: those the
// process may run on now, its quota and the cap.
std::size_t run_threads();

// Whether `rest` more calls, each about as long as a first one that took
// `first`, are worth sharing over the pool: together they take long enough,
// and each outlasts several times what handing one call to another thread
// costs (`handoff`). Callers time their first call and stay on their own
// thread otherwise; the results are the same either way.
bool worth_sharing(std::chrono::nanoseconds first, std::size_t rest,
                   std::chrono::nanoseconds handoff = std::chrono::nanoseconds{0});

// Where a loop of calls that its caller runs itself goes: here unjudged
// (alone) where the calls are not worth sharing (worth_sharing) or there is
// one thread; else here, to the pool, or, while its place has no rate on
// the pool yet, a sample first: a call per thread here, as many on the pool
// and as many again there, timed (sample_pays). A call may hold a lock all
// the threads want (a library's, the interpreter's) or bring threads of its
// own that want the cores, and then the pool only adds hand-overs: so a
// place whose loops lately ran less than an eighth faster on the pool, or
// whose stretches to its next loop gained less than that, stays here
// (keeps_here), but for a loop that looks at the pool again (probe) after
// 32 such loops, then 64, and so on to 1,024. A place that shares runs one
// loop in 32 here to measure that rate, unless its loops lately took half
// their time here or less on the pool. `site` stands for the place (any
// address), `start` is when the first call started and `first` its time.
// Only for calls whose results don't depend on the thread they run on.
enum class CallRoute { alone, here, pool, probe, sample };
CallRoute route_calls(const void* site, std::size_t n, std::chrono::steady_clock::time_point start,
                      std::chrono::nanoseconds first, std::chrono::nanoseconds handoff);

// After a sample of `width` calls that took `here` in a row on the calling
// thread and `width` more that took `pooled` on the pool, whether the rest of
// the loop goes to the pool: the pool's ran more than an eighth faster. Both
// rates of the place are learnt.
bool sample_pays(const void* site, std::size_t width, std::chrono::nanoseconds here,
                 std::chrono::nanoseconds pooled);

// The loop of `n` calls that route_calls judged, started at `start`, ended
// `took` later, its calls after the sample (or all but the first) `shared`
// or not.
void calls_ended(const void* site, std::size_t n, std::chrono::steady_clock::time_point start,
                 std::chrono::nanoseconds took, CallRoute route, bool shared);

// Where a loop of for_each_shared, or a call of pays_to_share, went and why,
// counted for the process so that tests and benchmarks can see the
// judgements (they change no result).
enum class Decision : std::size_t {
    alone,         // one item, or one thread to run on
    short_lately,  // its place's recent rate foretold less than the tasks sharing needs
    done_timing,   // every item ran in the timed chunks
    short_rest,    // what was left once timed was less than a task
    turn_here,     // its turn to run here, to measure its place's rate here
    too_little,    // less work left than four tasks
    stalled,       // the pool's threads lately lost their cores, and the work is short
    kept_here,     // its place lately ran no faster on the pool
    costly,        // what sharing lately cost beyond the work outweighs what it saves
    shared,        // shared over the pool
    slower_after,  // its place's stretches to its next loop lately gained too little when shared
};
inline constexpr std::size_t decision_kinds = static_cast<std::size_t>(Decision::slower_after) + 1;
using Decisions = std::array<std::uint64_t, decision_kinds>;

// What a place's loops lately took, in nanoseconds (0: not measured): per
// item here and shared, each from the loop's start to its end, and the
// stretch from a loop's start to the place's next loop after one here and
// after one shared, which holds what sharing costs once the loop has ended.
struct PlaceTimes {
    double here = 0.0;
    double pooled = 0.0;
    double after_here = 0.0;
    double after_pooled = 0.0;
};

// Why a loop of `n` items (`work` foretold) of a place with these times stays
// on the calling thread, if it does: the pool ran its loops less than an
// eighth faster (kept_here), or the stretches after a loop shared were not
// shorter by an eighth of the loop's work here (slower_after). A place's
// loops are judged by this in for_each_shared but for the one in 32 that
// measures the pool.
std::optional<Decision> keeps_here(const PlaceTimes& times, std::size_t n, double work);

// The decisions counted since the process began or the last reset.
Decisions decisions();

// For tests: the judgements start afresh (no rates, costs or stall marks
// learnt, the counts at zero), and a clock the test moves replaces the
// steady clock while a ScriptedClock lives, so that a loop's decisions
// follow the timings the test scripts.
namespace testing {
void reset_judgements();

// The first of the slots whose rates a place (any address) may take: places
// with the same first slot meet there.
std::size_t first_rate_slot(const void* site);

class ScriptedClock {
  public:
    ScriptedClock();
    ~ScriptedClock();
    ScriptedClock(const ScriptedClock&) = delete;
    ScriptedClock& operator=(const ScriptedClock&) = delete;
    // Moves the clock on, from any thread.
    static void advance(std::chrono::nanoseconds by);
};
}  // namespace testing

// The folders of the process's control groups under `controller` ("cpu",
// "memory"), read under `root` (/ but in tests): for each of its groups the
// group's own folder first, then those of the groups above it up to the
// hierarchy's root; `v2` for the unified hierarchy, whose files differ.
struct GroupFolder {
    std::filesystem::path folder;
    bool v2 = false;
};
std::vector<GroupFolder> group_folders(std::string_view controller,
                                       const std::filesystem::path& root = "/");

// The CPUs the process's control groups give it, from their CPU quotas read
// under `root` (cgroup v2 cpu.max; v1 cpu.cfs_quota_us over
// cpu.cfs_period_us): the least over its own group and the groups above it,
// rounded up, as containers and job schedulers limit a process; none where no
// group sets a quota.
std::optional<std::size_t> quota_cpus(const std::filesystem::path& root = "/");

// Limits the pool, for the process's life, to the CPUs of its quota where
// that is fewer than the CPUs it may run on: threads beyond a quota only take
// turns, and the host stops them all when the quota is spent. Once; later
// calls do nothing.
void honour_quota();

// Limits the pool to `threads` threads while it lives (the tests compare one
// thread with many). Limits nest; the smallest one that lives holds.
class ThreadLimit {
  public:
    explicit ThreadLimit(std::size_t threads);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

  private:
    struct Control;
    std::unique_ptr<Control> control_;
};

}  // namespace brenvald::parallel
