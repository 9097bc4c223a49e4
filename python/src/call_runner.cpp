#include "call_runner.hpp"

#include "attach.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/evaluate.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "interrupt.hpp"
#include "parallel.hpp"
#include "tree_run.hpp"
#include "watch.hpp"

namespace binding::fitness {

namespace ex = exceptions;
using genes::PyGenome;

namespace {

// The fitness callable's answer (null when it raised), converted; a failure
// recorded. Steals `result`.
template <class V>
std::optional<V> answer(Shared& shared, PyObject* result, Converter<V> convert) {
    if (!result) {
        shared.fail(ex::fetch());
        return std::nullopt;
    }
    Converted<V> converted = into_python([&] { return convert(result); });
    Py_DECREF(result);
    if (!converted) {
        shared.fail(std::move(converted.error()));
        return std::nullopt;
    }
    return std::move(*converted);
}

PyObject* call_callable(const Shared& shared, nb::handle f, nb::handle argument,
                        bool watched_here = true) {
    const watch::Watched watched(watch::Callable::fitness, shared.time_stop, shared.caller,
                                 watched_here);
    return into_python([&] { return PyObject_CallOneArg(f.ptr(), argument.ptr()); });
}

// The batch fitness's call.
PyObject* call_fitness(Shared& shared, nb::handle argument) {
    return call_callable(shared, shared.fitness, argument, shared.watch_batch && !shared.told);
}

// `call` with the callable `f` in place of the fitness.
template <class V>
std::optional<V> call_with(Shared& shared, nb::handle f,
                           std::expected<nb::object, nb::object> argument, Converter<V> convert) {
    if (!argument) {
        shared.fail(std::move(argument.error()));
        return std::nullopt;
    }
    PyObject* result = call_callable(shared, f, *argument, !shared.told);
    argument->reset();
    return answer(shared, result, convert);
}

}  // namespace

template <class V>
std::optional<V> call(Shared& shared, std::expected<nb::object, nb::object> argument,
                      Converter<V> convert) {
    return call_with(shared, shared.fitness, std::move(argument), convert);
}

template <class G>
std::expected<nb::object, nb::object> python_form(const G& genome) {
    try {
        return PyGenome<G>::object(genome);
    } catch (const nb::python_error& e) {
        return std::unexpected(ex::of(e));
    }
}

namespace {

// The thread state that pool calls on this thread attach with: made by the
// thread's first call and freed when the thread ends (the pool ends idle
// threads and starts new ones; so does each parallel batch's driver), unless
// the interpreter is gone or going by then.
struct KeptState {
    PyThreadState* state = nullptr;
    ~KeptState() {
        if (!state || interpreter_leaving()) return;
        restore_or_park(state);
        PyGILState_Release(PyGILState_UNLOCKED);  // the last release frees the state
    }
};
thread_local KeptState kept;

// Attaches a pool thread for one call. Each thread keeps the thread state of
// its first call, so later calls only take the lock: making and freeing a
// thread state per call costs many times a trivial call.
class PoolAttach {
  public:
    PoolAttach() {
        if (attached_now()) return;
        if (!kept.state) {
            ensure_or_park();  // released when the thread ends
            kept.state = PyEval_SaveThread();
        }
        restore_or_park(kept.state);
        attached_ = true;
    }
    ~PoolAttach() {
        if (attached_) PyEval_SaveThread();
    }
    PoolAttach(const PoolAttach&) = delete;
    PoolAttach& operator=(const PoolAttach&) = delete;

  private:
    bool attached_ = false;
};

template <class G>
std::expected<nb::object, nb::object> batch_form(const Shared& shared,
                                                 std::span<const G* const> genomes) {
    try {
        if constexpr (std::is_same_v<G, genes::Tree>) return genes::tree_batch(shared, genomes);
        else return PyGenome<G>::batch(genomes);
    } catch (const nb::python_error& e) {
        return std::unexpected(ex::of(e));
    }
}

// `call_genome` with the callable `f` in place of the fitness.
template <class G, class V>
std::optional<V> call_genome_with(Shared& shared, nb::handle f, const G& genome,
                                  Converter<V> convert) {
    if (shared.aborted()) return std::nullopt;
    if constexpr (std::is_same_v<G, genes::Tree>) {
        std::expected<nb::object, nb::object> argument;
        try {
            argument = genes::tree_object(shared, genome);
        } catch (const nb::python_error& e) {
            argument = std::unexpected(ex::of(e));
        }
        return call_with(shared, f, std::move(argument), convert);
    } else {
        return call_with(shared, f, python_form(genome), convert);
    }
}

}  // namespace

void guard_pool_states() { guard_interpreter_exit(); }

template <class G, class V>
std::optional<V> call_genome(Shared& shared, const G& genome, Converter<V> convert) {
    return call_genome_with(shared, shared.fitness, genome, convert);
}

template <class G, class V>
std::vector<V> call_genomes(Shared& shared, std::span<const G* const> genomes, Converter<V> convert,
                            const V& invalid) {
    const std::size_t n = genomes.size();
    if (!shared.parallel) {
        std::vector<V> out;
        out.reserve(n);
        EngineAttached attached(shared.attachment);
        for (const G* g : genomes) {
            std::optional<V> v = call_genome(shared, *g, convert);
            out.push_back(v ? std::move(*v) : invalid);
        }
        return out;
    }
    std::vector<V> out(n, invalid);
    if (n == 0) return out;
    auto one = [&](std::size_t i) {
        if (std::optional<V> v = call_genome(shared, *genomes[i], convert)) out[i] = std::move(*v);
    };
    auto on_pool = [&](std::size_t from, std::size_t count) {
        run_polling_signals(
            [&] {
                brenvald::parallel::for_each_position(count, [&](std::size_t i) {
                    PoolAttach attached;
                    one(from + i);
                });
            },
            [&](nb::object e) { shared.fail(std::move(e)); });
    };
    using brenvald::parallel::CallRoute;
    // The first call, timed on this thread, tells whether the rest are worth
    // the pool: a call handed to another thread waits for the interpreter's
    // lock, which costs a cheap call many times its own time. Past that, the
    // rates of the fitness's loops decide: a call that holds the lock, or
    // whose library serialises its callers or spins threads of its own, ran
    // slower on the pool than here.
    const void* const site = shared.fitness.ptr();
    const auto t0 = std::chrono::steady_clock::now();
    CallRoute route = CallRoute::alone;
    std::chrono::nanoseconds first{};
    {
        Attached attached;
        one(0);
        first = std::chrono::steady_clock::now() - t0;
        constexpr std::chrono::microseconds handoff{5};
        route = brenvald::parallel::route_calls(site, n, t0, first, handoff);
        if (route == CallRoute::alone || route == CallRoute::here) {
            for (std::size_t i = 1; i < n; ++i) one(i);
        }
    }
    auto ended = [&](bool on_threads) {
        brenvald::parallel::calls_ended(site, n, t0, std::chrono::steady_clock::now() - t0, route,
                                        on_threads);
    };
    if (route == CallRoute::alone) return out;
    if (route == CallRoute::here) {
        ended(false);
        return out;
    }
    std::size_t from = 1;
    if (route == CallRoute::sample) {
        // A call per thread here after the first (on cold caches), then as
        // many on the pool twice: the first round wakes its threads (and the
        // first time starts them, their thread states and their memory), and
        // fewer calls than threads a round left some asleep. The rest where
        // the second round ran faster.
        const std::size_t width = std::min(brenvald::parallel::max_threads(), (n - 1) / 3);
        std::chrono::nanoseconds here{};
        {
            Attached attached;
            const auto began = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < width; ++i) one(from + i);
            here = std::chrono::steady_clock::now() - began;
        }
        from += width;
        on_pool(from, width);
        from += width;
        const auto began = std::chrono::steady_clock::now();
        on_pool(from, width);
        from += width;
        if (!brenvald::parallel::sample_pays(site, width, here,
                                             std::chrono::steady_clock::now() - began)) {
            {
                Attached attached;
                for (std::size_t i = from; i < n; ++i) one(i);
            }
            ended(false);
            return out;
        }
    }
    if (from < n) on_pool(from, n - from);  // CallRoute::pool, probe or a sample that paid
    ended(true);
    return out;
}

template <class G, class V>
std::optional<std::vector<V>> call_one_by_one(Shared& shared, std::span<const G* const> genomes,
                                              Converter<V> convert, const V& invalid) {
    EngineAttached attached(shared.attachment);
    nb::object callable;
    {
        nb::object count = nb::steal(PyLong_FromSize_t(genomes.size()));
        nb::object seconds = nb::steal(PyFloat_FromDouble(shared.one_by_one_seconds));
        if (!count.is_valid() || !seconds.is_valid()) {
            shared.fail(ex::fetch());
            return std::vector<V>(genomes.size(), invalid);
        }
        shared.one_by_one_seconds = 0.0;
        PyObject* const args[] = {count.ptr(), seconds.ptr()};
        PyObject* r = into_python(
            [&] { return PyObject_Vectorcall(shared.one_by_one.ptr(), args, 2, nullptr); });
        if (!r) {
            shared.fail(ex::fetch());
            return std::vector<V>(genomes.size(), invalid);
        }
        callable = nb::steal(r);
    }
    if (callable.is_none()) return std::nullopt;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<V> out;
    out.reserve(genomes.size());
    for (const G* g : genomes) {
        std::optional<V> v = call_genome_with(shared, callable, *g, convert);
        out.push_back(v ? std::move(*v) : invalid);
    }
    shared.one_by_one_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

template <class G, class V>
std::vector<V> call_batch(Shared& shared, std::span<const G* const> genomes,
                          const BatchConverter<V>& convert, const V& invalid) {
    EngineAttached attached(shared.attachment);
    std::expected<nb::object, nb::object> argument =
        shared.take_spare([&](nb::handle spare) {
            if constexpr (std::is_same_v<G, genes::Tree>) return false;
            else return PyGenome<G>::refill(spare, genomes);
        });
    if (!argument->is_valid()) argument = batch_form(shared, genomes);
    if (!argument) {
        shared.fail(std::move(argument.error()));
        return std::vector<V>(genomes.size(), invalid);
    }
    std::optional<std::vector<V>> out;
    if (PyObject* result = call_fitness(shared, *argument)) {
        Converted<std::vector<V>> converted = into_python([&] { return convert(result); });
        Py_DECREF(result);
        if (converted) {
            out = std::move(*converted);
        } else {
            shared.fail(std::move(converted.error()));
        }
    } else {
        shared.fail(ex::fetch());
    }
    shared.put_spare(std::move(*argument));
    if (!out) return std::vector<V>(genomes.size(), invalid);
    return std::move(*out);
}

#define BRENVALD_CALLS(G, V)                                                                     \
    template std::optional<V> call_genome<G, V>(Shared&, const G&, Converter<V>);                \
    template std::vector<V> call_genomes<G, V>(Shared&, std::span<const G* const>, Converter<V>, \
                                               const V&);                                        \
    template std::vector<V> call_batch<G, V>(Shared&, std::span<const G* const>,                 \
                                             const BatchConverter<V>&, const V&);                \
    template std::optional<std::vector<V>> call_one_by_one<G, V>(                                \
        Shared&, std::span<const G* const>, Converter<V>, const V&);
#define BRENVALD_CALLS_KIND(G)                                               \
    template std::expected<nb::object, nb::object> python_form<G>(const G&); \
    BRENVALD_CALLS(G, Value) BRENVALD_CALLS(G, MultiValue)
BRENVALD_CALLS_KIND(genes::Reals)
BRENVALD_CALLS_KIND(genes::AdaptiveReals)
BRENVALD_CALLS_KIND(genes::Integers)
BRENVALD_CALLS_KIND(genes::Order)
BRENVALD_CALLS_KIND(genes::Bits)
BRENVALD_CALLS_KIND(genes::Network)
BRENVALD_CALLS(genes::Tree, Value)
BRENVALD_CALLS(genes::Tree, MultiValue)
#undef BRENVALD_CALLS_KIND
#undef BRENVALD_CALLS
template std::optional<Value> call<Value>(Shared&, std::expected<nb::object, nb::object>,
                                          Converter<Value>);
template std::optional<MultiValue> call<MultiValue>(Shared&, std::expected<nb::object, nb::object>,
                                                    Converter<MultiValue>);

}  // namespace binding::fitness
