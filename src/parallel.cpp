#include "parallel.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "backoff.hpp"

namespace brenvald::parallel {

namespace {

std::array<std::atomic<std::uint64_t>, decision_kinds> decision_counts{};

void count(Decision d) {
    decision_counts[static_cast<std::size_t>(d)].fetch_add(1, std::memory_order_relaxed);
}

// The clock of the judgements: the steady clock, or a test's script.
std::atomic<bool> scripted{false};
std::atomic<std::int64_t> scripted_ns{0};

std::chrono::steady_clock::time_point now() {
    if (scripted.load(std::memory_order_relaxed)) {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::nanoseconds(scripted_ns.load(std::memory_order_relaxed))));
    }
    return std::chrono::steady_clock::now();
}

// A thread's first throw, and its first use of a thread-local of this
// module, allocate that thread's share of the loaded libraries' thread
// storage; when memory has run out by then, the loader ends the process
// instead of letting the exception through. Every thread that joins a loop
// makes both allocations as it arrives, so that a later std::bad_alloc
// reaches the caller as the error it is.
class ReadyThreads final : public tbb::task_scheduler_observer {
  public:
    ReadyThreads() { observe(true); }
    ~ReadyThreads() override { observe(false); }
    void on_scheduler_entry(bool worker) override {
        if (worker) is_worker = true;
        ready_this_thread();
    }

    static void ready_this_thread() {
        thread_local bool ready = false;
        // Kept, not discarded: the call is pure, and a discarded one is
        // dropped.
        if (!ready) ready = std::uncaught_exceptions() >= 0;
    }

    // A worker's loops run in the arena that is observed already.
    static inline thread_local bool is_worker = false;
};

void start_workers();

// The depth of shared loops' tasks the calling thread runs.
thread_local unsigned task_depth = 0;

struct InTask {
    InTask() { ++task_depth; }
    ~InTask() { --task_depth; }
    InTask(const InTask&) = delete;
    InTask& operator=(const InTask&) = delete;
};

std::atomic<bool> workers_started{false};
std::atomic<bool> inherited_workers{false};

// A child forked after the pool's workers started holds the pool library's
// records of workers that don't exist there, some perhaps caught halfway
// through a change at the fork: a loop there waited for ever, one fork in a
// hundred, on a task no thread would run. Such a child runs every loop on its
// calling thread and never calls the pool library; no result changes.
bool pool_left_behind() { return inherited_workers.load(std::memory_order_relaxed); }

// Observes the arena of the thread that starts a loop, once per thread, and
// starts the pool's workers where no run has (a loop of an indicator, a
// model's fit): only as many as there can be.
void ready_arena() {
    // Dropped at the thread's exit, but in a forked child: its copy's list in the
    // pool library may have been locked by a parent's worker at the fork, and the
    // child's exit would wait on it for ever. The child leaves it, as it leaves the
    // parent's workers.
    struct Held {
        std::unique_ptr<ReadyThreads> observer;
        pid_t owner = 0;
        Held() = default;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (owner != ::getpid()) static_cast<void>(observer.release());
        }
    };
    if (pool_left_behind()) return;
    thread_local Held held;
    if (!held.observer && !ReadyThreads::is_worker) {
        ReadyThreads::ready_this_thread();
        held.observer = std::make_unique<ReadyThreads>();
        held.owner = ::getpid();
        start_workers();
    }
}

// What a shared loop from one place has lately taken beyond its work spread
// over the threads it could use, in nanoseconds: a moving average of what
// each loop shared through share_work took. On a quiet machine it is the
// wake and the wait, small beside a loop worth sharing; where the host
// withholds the cores the pool was given, a task's thread can stall for
// milliseconds, and small loops then cost far more on the pool than here.
// Kept by place, since loops of tiny tasks cost more than loops of long
// ones; places that meet in a slot share it.
std::array<std::atomic<std::int64_t>, 64> pool_costs{};

std::atomic<std::int64_t>& pool_cost(const void* site) {
    const auto key = reinterpret_cast<std::uintptr_t>(site);
    return pool_costs[(key * 0x9E3779B97F4A7C15ull) >> 58];
}

// While a shared loop lately stalled (took a time slice beyond its share,
// and more than its whole work would here), some of the pool's threads lose
// their cores to other work: a loop then waits for a task whose thread is
// off its core, and only loops of several time slices' work still gain. The
// mark lasts for a number of loops judged, doubled by each stall and halved
// by a loop shared that ran as it should, so that quiet cores get their
// small loops back; the loops judged meanwhile test it again now and then.
// Only a guess of what sharing costs: the results are the same either way.
Backoff stalls{8, 4096};

// The least time the chunks after the first item take before they judge: a
// few short items run on cold caches and read the clock, which can tell ten
// times their time.
constexpr double judged_ns = 2'000.0;

// Beyond a loop's share, what only a thread off its core costs.
constexpr double stall_ns = 500'000.0;
// The least work a loop shares while the pool's threads lose their cores.
constexpr double stalled_work_ns = 10'000'000.0;

// What a loop from one place took per item, run here from start to end and
// shared over the pool, both timed from its start to its end, in picoseconds
// (0 while not measured): the judgement of a loop foretells its work from
// its first items, which can be far off when an item's cost depends on where
// a task begins. A place whose loops did not gain an eighth on the pool is
// kept here: what sharing costs beyond the loop (the pool's threads stay
// awake a while after it, on cores the host may share with the caller's) is
// not in the loop's own time, and close to even a guess would send loops
// back and forth. One loop of the place in 32 runs here, and one in 32 of a
// place kept here goes to the pool, to keep both rates up to date.
// A place's rates are kept in one of a few slots its address picks, so that
// two places of one run whose addresses pick the same slot keep theirs: in
// one slot, each lost its rates, its turns and its mark of a loop shared at
// every loop of the other, and NSGA-II at 1,000 on four threads bred rounds
// of a few pairs more and ran a tenth to a fifth slower, in about half of
// the processes (as the module's load address fell). Only where all the
// slots a place may take are held does it take over one, whose rates it
// clears: the rate of another place would foretell a long loop short and
// keep it here.
//
// Beside them, the stretch from the start of one of the place's loops to the
// start of its next, after a loop here and after one shared (in picoseconds,
// 0 while not measured). A place's loops come once or a few times a
// generation, so the stretch holds what a shared loop costs after its end:
// the caller's next steps reading what the pool's threads wrote from other
// cores' caches, and the workers awake beside it on cores the host may give
// to the caller's thread meanwhile. Only stretches that one thread runs from
// loop to loop count, and none longer than `longest_stretch_ns`.
struct SiteRates {
    std::atomic<const void*> place{nullptr};
    std::atomic<std::int64_t> here{0};
    std::atomic<std::int64_t> pooled{0};
    std::atomic<std::uint32_t> loops{0};
    std::atomic<std::int64_t> after_here{0};
    std::atomic<std::int64_t> after_pooled{0};
    // Where the last loop started on the clock (0: none to measure from), on
    // which thread, and whether it was shared.
    std::atomic<std::int64_t> last_start{0};
    std::atomic<std::uint64_t> last_thread{0};
    std::atomic<bool> last_pooled{false};
    // Whether the loop before the last was shared too: a stretch after a
    // shared loop counts only then, since one shared among loops here also
    // pays for waking the pool's threads and for caches the next loops warm
    // again, which loops shared in a row don't.
    std::atomic<bool> before_pooled{false};
    // The stretch from a shared loop's start to the next shared one's, on
    // any thread, loops run here between them or not (in picoseconds, 0
    // while not measured): how long the pool's workers linger for the next.
    // And where the last shared loop started (0: none).
    std::atomic<std::int64_t> between_shared{0};
    std::atomic<std::int64_t> last_shared{0};
    // For a place of calls kept here (route_calls): the loops between two
    // that measure the pool (0: the first gap), and the loops since the last.
    std::atomic<std::uint32_t> probe_gap{0};
    std::atomic<std::uint32_t> since_probe{0};

    void clear() {
        here.store(0, std::memory_order_relaxed);
        pooled.store(0, std::memory_order_relaxed);
        loops.store(0, std::memory_order_relaxed);
        after_here.store(0, std::memory_order_relaxed);
        after_pooled.store(0, std::memory_order_relaxed);
        last_start.store(0, std::memory_order_relaxed);
        last_thread.store(0, std::memory_order_relaxed);
        last_pooled.store(false, std::memory_order_relaxed);
        before_pooled.store(false, std::memory_order_relaxed);
        between_shared.store(0, std::memory_order_relaxed);
        last_shared.store(0, std::memory_order_relaxed);
        probe_gap.store(0, std::memory_order_relaxed);
        since_probe.store(0, std::memory_order_relaxed);
    }
};
std::array<SiteRates, 256> site_rates{};

// The slots a place's rates may take: `rate_ways` in a row from the one its
// address picks.
constexpr std::size_t rate_ways = 4;

std::size_t first_slot(const void* site) {
    const auto key = reinterpret_cast<std::uintptr_t>(site);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56);
}

SiteRates& slot_at(std::size_t first, std::size_t way) {
    return site_rates[(first + way) % site_rates.size()];
}

// The slot that holds the place's rates, if one does.
const SiteRates* slot_of(const void* site) {
    const std::size_t first = first_slot(site);
    for (std::size_t k = 0; k < rate_ways; ++k) {
        const SiteRates& rates = slot_at(first, k);
        if (rates.place.load(std::memory_order_relaxed) == site) return &rates;
    }
    return nullptr;
}

// The place's rates: its slot, else a free one of its slots, else one taken
// over (and cleared), the next of its slots in turn.
SiteRates& rates_of(const void* site) {
    const std::size_t first = first_slot(site);
    for (std::size_t k = 0; k < rate_ways; ++k) {
        SiteRates& rates = slot_at(first, k);
        if (rates.place.load(std::memory_order_relaxed) == site) return rates;
    }
    for (std::size_t k = 0; k < rate_ways; ++k) {
        SiteRates& rates = slot_at(first, k);
        const void* none = nullptr;
        if (rates.place.compare_exchange_strong(none, site, std::memory_order_relaxed)) {
            return rates;
        }
        // Another thread took it for this place meanwhile.
        if (none == site) return rates;
    }
    static std::atomic<std::size_t> turns{0};
    SiteRates& rates = slot_at(first, turns.fetch_add(1, std::memory_order_relaxed) % rate_ways);
    rates.place.store(site, std::memory_order_relaxed);
    rates.clear();
    return rates;
}

// A stretch longer than this spans more than a step of one run (a pause, a
// callback, the next run): the loops it would judge are short beside it.
constexpr double longest_stretch_ns = 100'000'000.0;

// A number of the calling thread's own, never given to another thread: a
// run's loops start on a thread of the run's own, and a thread-local's
// address, which a thread started after another ended may reuse, let the
// stretch from one run's last loop to the next run's first count as a
// stretch between two loops of one run.
std::uint64_t this_thread_tag() {
    static std::atomic<std::uint64_t> threads{0};
    thread_local const std::uint64_t tag = threads.fetch_add(1, std::memory_order_relaxed) + 1;
    return tag;
}

std::int64_t clock_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void learn_rate(std::atomic<std::int64_t>& rate, double ns_per_item) {
    const auto now = static_cast<std::int64_t>(ns_per_item * 1000.0);
    const std::int64_t was = rate.load(std::memory_order_relaxed);
    rate.store(was == 0 ? now : was + (now - was) / 4, std::memory_order_relaxed);
}

// A loop of the place starts at `start`: the stretch since its last loop
// started, on this thread, is learnt for the kind that loop was.
void learn_stretch(SiteRates& rates, std::chrono::steady_clock::time_point start) {
    const std::int64_t last = rates.last_start.exchange(0, std::memory_order_relaxed);
    if (last == 0 || rates.last_thread.load(std::memory_order_relaxed) != this_thread_tag()) {
        return;
    }
    const auto stretch = static_cast<double>(clock_ns(start) - last);
    if (stretch <= 0.0 || stretch > longest_stretch_ns) return;
    const bool pooled = rates.last_pooled.load(std::memory_order_relaxed);
    if (pooled && !rates.before_pooled.load(std::memory_order_relaxed)) return;
    learn_rate(pooled ? rates.after_pooled : rates.after_here, stretch);
}

// The place's loop that started at `start` ended, shared or here.
void mark_loop(SiteRates& rates, std::chrono::steady_clock::time_point start, bool pooled) {
    rates.before_pooled.store(rates.last_pooled.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    rates.last_pooled.store(pooled, std::memory_order_relaxed);
    rates.last_thread.store(this_thread_tag(), std::memory_order_relaxed);
    rates.last_start.store(clock_ns(start), std::memory_order_relaxed);
}

// The turn of a loop of a place judged, `work` foretold: the last of every
// 32 runs here throughout, and the first too when its work is short, where
// a loop misjudged costs the most beside its work; the middle two go to
// the pool even where the place is kept here (kept_here). Each measures a
// rate. A long first loop is shared: one that comes once a run gains in the
// first run too. A place whose loops run at least twice as fast on the pool
// runs here only the last of every 256: each such turn costs more than the
// loop's whole work on the pool again (NSGA-II at 1,000 bred one generation
// in 16 on one thread of eight), and the rate it keeps up to date is far
// from the pool's.
enum class Turn { here, pool, any };

Turn turn_of(const void* site, double work) {
    constexpr std::uint32_t every = 32, every_gaining = 256;
    constexpr double short_work = 20.0 * static_cast<double>(task_work.count());
    SiteRates& rates = rates_of(site);
    const std::int64_t here = rates.here.load(std::memory_order_relaxed);
    const std::int64_t pooled = rates.pooled.load(std::memory_order_relaxed);
    const bool gaining = here > 0 && pooled > 0 && 2 * pooled <= here;
    const std::uint32_t turn = rates.loops.fetch_add(1, std::memory_order_relaxed);
    if (gaining) {
        if (turn % every_gaining == every_gaining - 1) return Turn::here;
    } else if (turn % every == every - 1 || (turn % every == 0 && work < short_work)) {
        return Turn::here;
    }
    const std::uint32_t k = turn % every;
    return k == every / 2 || k == every / 2 + 1 ? Turn::pool : Turn::any;
}

// Why a place's loop of `n` items stays here by its rates, if it does
// (keeps_here), `work` the loop's work foretold.
std::optional<Decision> kept_by_rates(const void* site, std::size_t n, double work) {
    const SiteRates& rates = rates_of(site);
    const auto ns = [](const std::atomic<std::int64_t>& ps) {
        return static_cast<double>(ps.load(std::memory_order_relaxed)) / 1000.0;
    };
    return keeps_here(PlaceTimes{.here = ns(rates.here),
                                 .pooled = ns(rates.pooled),
                                 .after_here = ns(rates.after_here),
                                 .after_pooled = ns(rates.after_pooled)},
                      n, work);
}

double width_for(double work) {
    // The tasks of about task_work the work makes, at most one per thread.
    const double tasks = std::max(1.0, work / static_cast<double>(task_work.count()));
    return std::min(tasks, static_cast<double>(max_threads()));
}

// pays_to_share, with the reason, but a loop `measuring` the pool's rate is
// not kept here.
// `n` is the loop's whole count where the place's rates judge it (0: they
// don't, as for pays_to_share's callers).
Decision judge(std::chrono::duration<double, std::nano> per_item, std::size_t rest,
               const void* site, bool measuring, std::size_t n) {
    if (max_threads() == 1) return Decision::alone;
    if (!fills_tasks(per_item, rest)) return Decision::too_little;
    const double work = per_item.count() * static_cast<double>(rest);
    if (stalls.take() && work < stalled_work_ns) return Decision::stalled;
    if (!measuring && n > 0) {
        if (const auto kept = kept_by_rates(site, n, per_item.count() * static_cast<double>(n))) {
            return *kept;
        }
    }
    const double saved = work - work / width_for(work);
    std::atomic<std::int64_t>& learnt = pool_cost(site);
    const std::int64_t cost = learnt.load(std::memory_order_relaxed);
    if (saved > static_cast<double>(cost)) return Decision::shared;
    // Refused for what the pool cost lately: that cost is let go a little at
    // each refusal, so that a loop is shared again now and then and the
    // pool's cost measured anew.
    learnt.store(cost - cost / 64, std::memory_order_relaxed);
    return Decision::costly;
}

// Whether the address space has room for `threads` more threads: a stack
// and an allocator arena (64 MiB of address space) each, and the arena's
// first map, twice that, reserved and let go at once.
bool room_for(std::size_t threads) {
    constexpr std::size_t arena = std::size_t{64} << 20;
    const std::size_t stack =
        tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    const std::size_t bytes = threads * (stack + arena) + arena;
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

}  // namespace

// A limit of processes (ulimit -u, a container's pids.max, both counting
// threads) may leave fewer threads than the CPUs. Each thread started waits
// for the rest, so that they all live together.
std::size_t startable(std::size_t wanted, ThreadMaker make) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return wanted;
    ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(PTHREAD_STACK_MIN, 1 << 16));
    std::vector<pthread_t> made;
    made.reserve(wanted);
    void* (*const wait)(void*) = [](void* g) -> void* {
        auto& gate = *static_cast<Gate*>(g);
        std::unique_lock lock(gate.mutex);
        gate.opened.wait(lock, [&] { return gate.open; });
        return nullptr;
    };
    while (made.size() < wanted) {
        pthread_t t;
        if (make(&t, &attr, wait, &gate) != 0) break;
        made.push_back(t);
    }
    ::pthread_attr_destroy(&attr);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t t : made) ::pthread_join(t, nullptr);
    return made.size();
}

namespace {

// The pool's width where fewer threads than it wanted could be started, the
// width it wanted and why, until told.
std::atomic<std::size_t> cut_to{0};
std::atomic<std::size_t> cut_from{0};
std::atomic<ThreadShortage> cut_why{ThreadShortage::processes};

// Keeps the pool to `threads` for the process's life (never destroyed:
// loops may still run while the process exits).
void cut_pool(std::size_t threads, std::size_t wanted, ThreadShortage why) {
    static std::array<tbb::global_control*, 2> kept{};
    static std::size_t cuts = 0;
    kept[cuts++ % kept.size()] =
        new tbb::global_control(tbb::global_control::max_allowed_parallelism, threads);
    cut_from.store(wanted, std::memory_order_relaxed);
    cut_why.store(why, std::memory_order_relaxed);
    cut_to.store(threads, std::memory_order_release);
}

// A forked child holds the pool library's record of its parent's workers, which
// it detaches at exit; a thread the child starts may have taken over such a
// worker's stack, and with it what the record points to, so the detach ends
// the child. A child that inherited workers leaves at its exit before the
// library's destructors run, as a child of multiprocessing does.
void leave_before_the_pool(int status, void*) {
    if (!inherited_workers.load()) return;
    std::fflush(nullptr);
    ::_exit(status);
}

std::atomic<unsigned> forks{0};

void mark_inherited_workers() {
    inherited_workers.store(workers_started.load());
    forks.fetch_add(1, std::memory_order_relaxed);
}

// Registered once workers may start: after the library's own exit handlers,
// so that this one runs before them.
void watch_forks() {
    static const bool watched = ::on_exit(&leave_before_the_pool, nullptr) == 0 &&
                                ::pthread_atfork(nullptr, nullptr, &mark_inherited_workers) == 0;
    static_cast<void>(watched);
}

// Starts the pool's workers at a run's start (or a first loop), while memory
// is left. The pool starts a worker when a loop first wants one, and a
// worker that cannot be started then (no room left for its stack, no thread
// left under a limit of processes) ends the process from inside the pool
// library, or throws from the loop that wanted it: the pool keeps to the
// threads there can be. Each task waits for the others or a moment, so that
// no thread takes two; a worker that does not come in that moment starts
// later.
void start_workers() {
    static std::atomic<bool> started{false};
    static std::mutex starting;
    if (started.load(std::memory_order_acquire) || pool_left_behind()) return;
    std::lock_guard lock(starting);
    std::size_t n = max_threads();
    if (started.load(std::memory_order_relaxed) || n < 2) return;
    watch_forks();
    workers_started.store(true);
    const ThreadPlan plan = plan_threads(
        n - 1, [](std::size_t k) { return room_for(k); },
        [](std::size_t k) { return startable(k, &::pthread_create); });
    if (plan.why) {
        cut_pool(plan.threads + 1, n, *plan.why);
        n = plan.threads + 1;
        if (n < 2) {
            started.store(true, std::memory_order_release);
            return;
        }
    }
    std::atomic<std::size_t> arrived{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    try {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(
                tbb::blocked_range<std::size_t>(0, n, 1),
                [&](const tbb::blocked_range<std::size_t>&) {
                    arrived.fetch_add(1, std::memory_order_relaxed);
                    while (arrived.load(std::memory_order_relaxed) < n &&
                           std::chrono::steady_clock::now() < until) {
                        std::this_thread::yield();
                    }
                },
                tbb::simple_partitioner());
        });
    } catch (const std::runtime_error&) {
        // The threads went to others meanwhile: this one alone.
        cut_pool(1, max_threads(), ThreadShortage::processes);
    }
    started.store(true, std::memory_order_release);
}

// Loops handed to the pool so far: a worker that lingers for the next one
// leaves when it moves.
std::atomic<std::uint64_t> pool_loops{0};

// The longest stretch to a place's next loop over which the pool's workers
// are kept awake.
constexpr double longest_linger_ns = 2'000'000.0;

// After a loop of a place whose loops come back shared within a short
// stretch, keeps the pool's workers awake, spinning, until the next loop
// reaches the pool or that stretch has passed on the steady clock (a test's
// scripted clock may stand still). Woken only as a loop starts, they came
// tens of microseconds apart, one after another, and a loop of a few
// hundred microseconds ran a fifth of its time on fewer threads than it
// had. Not while the pool's threads lose their cores to other work
// (stalls): spinning then takes time from that work and from the caller.
void linger(const SiteRates& rates) {
    const double stretch =
        static_cast<double>(rates.between_shared.load(std::memory_order_relaxed)) / 1000.0;
    if (stretch <= 0.0 || stretch > longest_linger_ns || stalls.holding()) return;
    const std::size_t workers = max_threads() - 1;
    const std::uint64_t seen = pool_loops.load(std::memory_order_relaxed);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::nanoseconds(static_cast<std::int64_t>(stretch));
    for (std::size_t k = 0; k < workers; ++k) {
        tbb::this_task_arena::enqueue([seen, until] {
            // A thread of the caller's own that waits for other work never spins here.
            if (!ReadyThreads::is_worker) return;
            while (pool_loops.load(std::memory_order_relaxed) == seen &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
        });
    }
}

// fn(begin, end) over ranges of at most `grain` items, each a task of its
// own. The pool's own split hands out a few large ranges at the start and
// splits further only where a thread steals; threads woken late then find
// nothing left to take, and a loop of some hundred microseconds ran on two
// of four threads. Tasks of a set size leave work for every thread that
// comes.
void for_each_task(std::size_t n, std::size_t grain, FnRef<void(std::size_t, std::size_t)> fn) {
    pool_loops.fetch_add(1, std::memory_order_relaxed);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, grain),
            [&](const tbb::blocked_range<std::size_t>& r) {
                const InTask task;
                fn(r.begin(), r.end());
            },
            tbb::simple_partitioner());
    });
}

}  // namespace

void for_each_position(std::size_t n, FnRef<void(std::size_t)> fn) {
    if (n == 0) return;
    if (pool_left_behind()) {
        for (std::size_t p = 0; p != n; ++p) fn(p);
        return;
    }
    ready_arena();
    pool_loops.fetch_add(1, std::memory_order_relaxed);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, 1),
            [&](const tbb::blocked_range<std::size_t>& r) {
                const InTask task;
                for (std::size_t p = r.begin(); p != r.end(); ++p) fn(p);
            },
            tbb::simple_partitioner());
    });
}

void for_each_range(std::size_t n, std::size_t grain, FnRef<void(std::size_t, std::size_t)> fn) {
    if (n == 0) return;
    if (pool_left_behind()) return fn(0, n);
    ready_arena();
    pool_loops.fetch_add(1, std::memory_order_relaxed);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, std::max<std::size_t>(grain, 1)),
            [&](const tbb::blocked_range<std::size_t>& r) {
                const InTask task;
                fn(r.begin(), r.end());
            });
    });
}

void for_each_shared(std::size_t n, FnRef<void(std::size_t, std::size_t)> fn) {
    if (n == 0) return;
    ready_arena();
    if (n == 1 || max_threads() == 1) {
        fn(0, n);
        return count(Decision::alone);
    }
    const double task = static_cast<double>(std::chrono::nanoseconds(task_work).count());
    SiteRates& rates = rates_of(fn.site());
    const auto start = now();
    learn_stretch(rates, start);
    // The judgement that kept the loop here, once there was one.
    std::optional<Decision> kept;
    auto ran_here = [&](Decision why) {
        const auto took = now() - start;
        learn_rate(rates.here, static_cast<double>(std::chrono::nanoseconds(took).count()) /
                                   static_cast<double>(n));
        mark_loop(rates, start, false);
        count(kept.value_or(why));
    };
    // A loop that, at the rate its place lately ran here, falls short of
    // the tasks sharing needs runs in one call: each serial chunk that times
    // a loop is a call of its own, and a body that sets something up, or
    // bounds its items by the ones before them in its range, pays for that
    // at every chunk.
    const std::int64_t lately = rates.here.load(std::memory_order_relaxed);
    const std::chrono::duration<double, std::nano> lately_per_item(static_cast<double>(lately) /
                                                                   1000.0);
    if (lately > 0 && !fills_tasks(lately_per_item, n)) {
        fn(0, n);
        return ran_here(Decision::short_lately);
    }
    // Serial chunks that double, until the time per item so far tells that
    // the rest is worth sharing or the loop is done.
    ItemTimes times;
    // Once judged: which turn this loop has (turn_of).
    std::optional<Turn> here;
    std::size_t done = 0;
    for (std::size_t chunk = 1; done < n; chunk *= 2) {
        const std::size_t end = done + std::min(chunk, n - done);
        fn(done, end);
        times.add(end - done);
        done = end;
        if (done == n) return ran_here(Decision::done_timing);
        if (!times.judged()) continue;
        const std::chrono::duration<double, std::nano> item = times.per_item();
        // What is left is less than one task: no more timing.
        if (item.count() * static_cast<double>(n - done) < task) {
            fn(done, n);
            return ran_here(Decision::short_rest);
        }
        if (!here) {
            here = turn_of(fn.site(), item.count() * static_cast<double>(n - done));
            if (*here == Turn::here) kept = Decision::turn_here;
        }
        if (*here == Turn::here) continue;
        kept = judge(item, n - done, fn.site(), *here == Turn::pool, n);
        if (*kept == Decision::shared) {
            // Tasks of about task_work, yet at least eight for each thread:
            // the last task to end sets the loop's end, and the threads the
            // pool wakes come tens of microseconds apart. And at most 32 for
            // each: a call's own setup (a row of the whole set, say) is paid
            // per task, and a loop of long items asked for one each.
            const std::size_t from = done;
            const std::size_t tasks = 8 * max_threads();
            const std::size_t most = std::max<std::size_t>((n - from) / tasks, 1);
            const std::size_t least = (n - from + 4 * tasks - 1) / (4 * tasks);
            const auto grain = std::clamp(
                static_cast<std::size_t>(task / std::max(item.count(), 1.0)), least, most);
            share_work(item, n - from, fn.site(), [&] {
                for_each_task(n - from, std::max<std::size_t>(grain, 1),
                              [&](std::size_t b, std::size_t e) { fn(from + b, from + e); });
            });
            // Timed as a loop run here is: from its start, its first items too.
            const auto took = now() - start;
            learn_rate(rates.pooled, static_cast<double>(std::chrono::nanoseconds(took).count()) /
                                         static_cast<double>(n));
            mark_loop(rates, start, true);
            const std::int64_t last =
                rates.last_shared.exchange(clock_ns(start), std::memory_order_relaxed);
            const auto stretch = static_cast<double>(clock_ns(start) - last);
            if (last > 0 && stretch > 0.0 && stretch <= longest_stretch_ns) {
                learn_rate(rates.between_shared, stretch);
            }
            linger(rates);
            return count(Decision::shared);
        }
    }
}

ItemTimes::ItemTimes() : last_(now()) {}

void ItemTimes::add(std::size_t count) {
    const auto at = now();
    const double took = static_cast<double>(std::chrono::nanoseconds(at - last_).count());
    last_ = at;
    const double items = static_cast<double>(count);
    if (!started_) {
        started_ = true;
        first_ = took / items;
        return;
    }
    const double foretold = (items_ > 0 ? time_ / static_cast<double>(items_) : first_) * items;
    if (took - foretold >= stall_ns) {
        stalls.hit();
        return;
    }
    time_ += took;
    items_ += count;
}

bool ItemTimes::judged() const {
    return (items_ > 0 && time_ >= judged_ns) ||
           (started_ && first_ >= static_cast<double>(std::chrono::nanoseconds(task_work).count()));
}

std::chrono::duration<double, std::nano> ItemTimes::per_item() const {
    return std::chrono::duration<double, std::nano>(items_ > 0 ? time_ / static_cast<double>(items_)
                                                               : first_);
}

bool fills_tasks(std::chrono::duration<double, std::nano> per_item, std::size_t rest) {
    // Fewer tasks than this save less than waking the sleeping workers costs.
    constexpr double least_tasks = 4.0;
    return per_item.count() * static_cast<double>(rest) >=
           least_tasks * static_cast<double>(task_work.count());
}

bool pays_to_share(std::chrono::duration<double, std::nano> per_item, std::size_t rest,
                   const void* site) {
    const Decision d = judge(per_item, rest, site, false, 0);
    count(d);
    return d == Decision::shared;
}

std::optional<Decision> keeps_here(const PlaceTimes& t, std::size_t n, double work) {
    if (t.here > 0.0 && t.pooled > 0.0 && t.pooled + t.pooled / 8.0 >= t.here) {
        return Decision::kept_here;
    }
    // The stretches after a loop shared must be shorter by an eighth of the
    // loop's work here, as the loops themselves must be.
    const double loop = t.here > 0.0 ? t.here * static_cast<double>(n) : work;
    if (t.after_here > 0.0 && t.after_pooled > 0.0 && t.after_pooled + loop / 8.0 >= t.after_here) {
        return Decision::slower_after;
    }
    return std::nullopt;
}

bool lately_shared(const void* site) {
    const SiteRates* rates = slot_of(site);
    return rates != nullptr && rates->last_pooled.load(std::memory_order_relaxed);
}

void share_work(std::chrono::duration<double, std::nano> per_item, std::size_t rest,
                const void* site, FnRef<void()> loop) {
    const auto start = now();
    loop();
    const double took = static_cast<double>(std::chrono::nanoseconds(now() - start).count());
    const double work = per_item.count() * static_cast<double>(rest);
    const double beyond = std::max(0.0, took - work / width_for(work));
    if (beyond >= stall_ns && took > work) {
        stalls.hit();
    } else if (beyond < stall_ns) {
        stalls.calm();
    }
    std::atomic<std::int64_t>& learnt = pool_cost(site);
    const std::int64_t cost = learnt.load(std::memory_order_relaxed);
    learnt.store(cost + (static_cast<std::int64_t>(beyond) - cost) / 8, std::memory_order_relaxed);
}

bool worth_sharing(std::chrono::nanoseconds first, std::size_t rest,
                   std::chrono::nanoseconds handoff) {
    // Below this much sequential work the pool's own start and wait cost more.
    constexpr std::chrono::nanoseconds least{20'000};
    return first * static_cast<std::int64_t>(rest) >= least && first >= 4 * handoff;
}

CallRoute route_calls(const void* site, std::size_t n, std::chrono::steady_clock::time_point start,
                      std::chrono::nanoseconds first, std::chrono::nanoseconds handoff) {
    if (n < 2 || max_threads() == 1 || !worth_sharing(first, n - 1, handoff)) {
        return CallRoute::alone;
    }
    SiteRates& rates = rates_of(site);
    learn_stretch(rates, start);
    const auto ns = [](const std::atomic<std::int64_t>& ps) {
        return static_cast<double>(ps.load(std::memory_order_relaxed)) / 1000.0;
    };
    const double pooled = ns(rates.pooled);
    if (pooled <= 0.0) return n >= 4 ? CallRoute::sample : CallRoute::pool;
    const double work = static_cast<double>(first.count()) * static_cast<double>(n);
    if (kept_by_rates(site, n, work)) {
        // A pool that lost costs its whole loop again at each look: the gap
        // to the next look doubles.
        constexpr std::uint32_t least_gap = 32, most_gap = 1024;
        const std::uint32_t gap =
            std::max(rates.probe_gap.load(std::memory_order_relaxed), least_gap);
        if (rates.since_probe.fetch_add(1, std::memory_order_relaxed) + 1 < gap) {
            return CallRoute::here;
        }
        rates.since_probe.store(0, std::memory_order_relaxed);
        rates.probe_gap.store(std::min(2 * gap, most_gap), std::memory_order_relaxed);
        return CallRoute::probe;
    }
    rates.probe_gap.store(0, std::memory_order_relaxed);
    rates.since_probe.store(0, std::memory_order_relaxed);
    constexpr std::uint32_t every = 32;
    const std::uint32_t k = rates.loops.fetch_add(1, std::memory_order_relaxed) % every;
    if (k == every - 1 && 2.0 * pooled > ns(rates.here)) return CallRoute::here;
    return CallRoute::pool;
}

bool sample_pays(const void* site, std::size_t width, std::chrono::nanoseconds here,
                 std::chrono::nanoseconds pooled) {
    if (width == 0) return true;
    SiteRates& rates = rates_of(site);
    const double per_here = static_cast<double>(here.count()) / static_cast<double>(width);
    const double per_pooled = static_cast<double>(pooled.count()) / static_cast<double>(width);
    learn_rate(rates.here, per_here);
    learn_rate(rates.pooled, per_pooled);
    return per_pooled + per_pooled / 8.0 < per_here;
}

void calls_ended(const void* site, std::size_t n, std::chrono::steady_clock::time_point start,
                 std::chrono::nanoseconds took, CallRoute route, bool shared) {
    SiteRates& rates = rates_of(site);
    const double per_item = static_cast<double>(took.count()) / static_cast<double>(n);
    // A sample's loop mixes both kinds; sample_pays learnt its rates. A
    // look at the pool after a long gap replaces what it had learnt.
    if (route == CallRoute::probe) {
        rates.pooled.store(static_cast<std::int64_t>(per_item * 1000.0), std::memory_order_relaxed);
    } else if (route != CallRoute::sample) {
        learn_rate(shared ? rates.pooled : rates.here, per_item);
    }
    mark_loop(rates, start, shared);
    count(shared ? Decision::shared : Decision::kept_here);
}

namespace {

// The CPUs this process may run on now; 0 where that can't be read.
std::size_t affinity_cpus() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    return static_cast<std::size_t>(CPU_COUNT(&set));
#else
    return 0;
#endif
}

// The pool library reads the CPUs a process may use once, as it loads: a
// process narrowed later (a pool worker's initializer setting its affinity
// after the script imported brenvald) would keep as many threads as its
// parent had, on fewer cores. Each run sizes the pool by the CPUs of its
// start; the limit follows them back up when they widen again.
void honour_affinity() {
    if (pool_left_behind()) return;
    static std::mutex guard;
    static tbb::global_control* limit = nullptr;
    static std::size_t held = 0;
    const std::size_t cpus = affinity_cpus();
    const auto whole = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
    const std::size_t wanted = cpus == 0 || cpus >= whole ? 0 : cpus;
    std::lock_guard lock(guard);
    if (wanted == held) return;
    tbb::global_control* const before = limit;
    limit = wanted == 0 ? nullptr
                        : new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                                  wanted);
    held = wanted;
    delete before;
}

}  // namespace

void hold_pool() {
    if (pool_left_behind()) return;
    honour_affinity();
    // Entering an arena once binds the thread to the pool until it exits.
    tbb::this_task_arena::isolate([] {});
    ready_arena();
    start_workers();
}

void ready_thread() { ReadyThreads::ready_this_thread(); }

unsigned forks_seen() { return forks.load(std::memory_order_relaxed); }

bool in_shared_task() { return task_depth > 0; }

namespace {
std::mutex cap_guard;
tbb::global_control* cap_control = nullptr;
std::size_t cap_held = 0;
}  // namespace

void cap_threads(std::size_t threads) {
    std::lock_guard lock(cap_guard);
    if (threads == cap_held) return;
    if (pool_left_behind()) {
        cap_held = threads;
        return;
    }
    tbb::global_control* const before = cap_control;
    cap_control = threads == 0 ? nullptr
                               : new tbb::global_control(
                                     tbb::global_control::max_allowed_parallelism, threads);
    cap_held = threads;
    delete before;
}

std::size_t thread_cap() {
    std::lock_guard lock(cap_guard);
    return cap_held;
}

std::size_t run_threads() {
    honour_affinity();
    return max_threads();
}

std::optional<ThreadCut> take_thread_cut() {
    const std::size_t to = cut_to.exchange(0, std::memory_order_acquire);
    if (to == 0) return std::nullopt;
    return ThreadCut{.threads = to,
                     .wanted = cut_from.load(std::memory_order_relaxed),
                     .why = cut_why.load(std::memory_order_relaxed)};
}

ThreadPlan plan_threads(std::size_t wanted, FnRef<bool(std::size_t)> room,
                        FnRef<std::size_t(std::size_t)> startable) {
    // Room for k threads holds for fewer too: the most by halving.
    std::size_t fit = wanted;
    if (!room(wanted)) {
        std::size_t low = 0;
        std::size_t high = wanted;  // low fits (none needs no room), high doesn't
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            (room(mid) ? low : high) = mid;
        }
        fit = low;
    }
    // One thread beyond them must start too: the last there can be is left
    // for a run's own (an AskTell's), which has no pool to fall back on.
    const std::size_t made = fit == 0 ? 1 : std::min(startable(fit + 1), fit + 1);
    if (made <= fit) return {made == 0 ? 0 : made - 1, ThreadShortage::processes};
    if (fit < wanted) return {fit, ThreadShortage::address_space};
    return {wanted, std::nullopt};
}

std::size_t max_threads() {
    if (pool_left_behind()) return 1;
    // The arena's width, or less while a ThreadLimit lives.
    const auto arena =
        static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::size_t limit =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    return std::max<std::size_t>(1, std::min(arena, limit));
}

Decisions decisions() {
    Decisions out{};
    for (std::size_t i = 0; i < decision_kinds; ++i) {
        out[i] = decision_counts[i].load(std::memory_order_relaxed);
    }
    return out;
}

namespace testing {

void reset_judgements() {
    for (auto& c : pool_costs) c.store(0, std::memory_order_relaxed);
    for (SiteRates& r : site_rates) {
        r.place.store(nullptr, std::memory_order_relaxed);
        r.clear();
    }
    stalls.reset();
    for (auto& c : decision_counts) c.store(0, std::memory_order_relaxed);
}

std::size_t first_rate_slot(const void* site) { return first_slot(site); }

ScriptedClock::ScriptedClock() {
    // Far from zero, so that a time point minus a duration stays positive.
    scripted_ns.store(std::int64_t{1} << 40, std::memory_order_relaxed);
    scripted.store(true, std::memory_order_relaxed);
}

ScriptedClock::~ScriptedClock() { scripted.store(false, std::memory_order_relaxed); }

void ScriptedClock::advance(std::chrono::nanoseconds by) {
    scripted_ns.fetch_add(by.count(), std::memory_order_relaxed);
}

}  // namespace testing

namespace {

// The first line of a file, if it can be read.
std::optional<std::string> first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// A whole number written in full, if `text` is one.
std::optional<std::int64_t> whole(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The CPUs of a quota of `quota` microseconds each `period`, rounded up:
// none for no quota (-1, "max") or numbers that make none.
std::optional<std::size_t> quota_of(std::optional<std::int64_t> quota,
                                    std::optional<std::int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<std::size_t>(*quota / *period + (*quota % *period != 0 ? 1 : 0));
}

// A group's quota, under the folder of its hierarchy.
std::optional<std::size_t> group_quota(const std::filesystem::path& group, bool v2) {
    if (v2) {
        const auto line = first_line(group / "cpu.max");
        if (!line) return std::nullopt;
        const std::string_view text = *line;
        const auto space = text.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        return quota_of(whole(text.substr(0, space)), whole(text.substr(space + 1)));
    }
    const auto quota = first_line(group / "cpu.cfs_quota_us");
    const auto period = first_line(group / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return quota_of(whole(*quota), whole(*period));
}

bool names(std::string_view controllers, std::string_view controller) {
    while (!controllers.empty()) {
        const auto comma = controllers.find(',');
        if (controllers.substr(0, comma) == controller) return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// A group's folder under its hierarchy and those of the groups above it, up
// to the hierarchy's root. Inside a container the group's own path names the
// host's group, which is not there, and the folder's root is the container's.
void add_folders(std::vector<GroupFolder>& folders, const std::filesystem::path& hierarchy,
                 std::string_view group, bool v2) {
    std::string path(group);
    for (;;) {
        folders.push_back({hierarchy / std::filesystem::path(path).relative_path(), v2});
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || path.empty() || path == "/") break;
        path.erase(slash == 0 ? 1 : slash);
    }
}

}  // namespace

std::vector<GroupFolder> group_folders(std::string_view controller,
                                       const std::filesystem::path& root) {
    std::ifstream in(root / "proc/self/cgroup");
    const std::filesystem::path mounts = root / "sys/fs/cgroup";
    std::vector<GroupFolder> folders;
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy:controllers:path; v2's has no controllers.
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view text = line;
        const std::string_view controllers = text.substr(first + 1, second - first - 1);
        const std::string_view group = text.substr(second + 1);
        if (controllers.empty()) {
            add_folders(folders, mounts, group, true);
            add_folders(folders, mounts / "unified", group, true);
        } else if (names(controllers, controller)) {
            add_folders(folders, mounts / std::string(controller), group, false);
            add_folders(folders, mounts / std::string(controllers), group, false);
        }
    }
    return folders;
}

std::optional<std::size_t> quota_cpus(const std::filesystem::path& root) {
    std::optional<std::size_t> least;
    for (const auto& [folder, v2] : group_folders("cpu", root)) {
        const auto here = group_quota(folder, v2);
        if (here && (!least || *here < *least)) least = here;
    }
    return least;
}

void honour_quota() {
    static std::once_flag once;
    if (pool_left_behind()) return;
    std::call_once(once, [] {
        const auto cpus = quota_cpus();
        const auto here = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
        if (!cpus || *cpus >= here) return;
        // Kept for the process's life, never destroyed: loops may still run
        // while the process exits.
        static auto* const limit = new tbb::global_control(
            tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(*cpus, 1));
        static_cast<void>(limit);
    });
}

struct ThreadLimit::Control {
    explicit Control(std::size_t threads)
        : control(tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(threads, 1)) {
    }
    tbb::global_control control;
};

ThreadLimit::ThreadLimit(std::size_t threads)
    : control_(pool_left_behind() ? nullptr : std::make_unique<Control>(threads)) {}

ThreadLimit::~ThreadLimit() = default;

}  // namespace brenvald::parallel
