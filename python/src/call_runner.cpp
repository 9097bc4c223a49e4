#include "call_runner.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/evaluate.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "interrupt.hpp"
#include "parallel.hpp"
#include "tree_run.hpp"

namespace binding::fitness {

namespace ex = exceptions;
using genes::PyGenome;

template <class V>
std::optional<V> call(Shared& shared, std::expected<nb::object, nb::object> argument,
                      Converter<V> convert) {
    if (!argument) {
        shared.fail(std::move(argument.error()));
        return std::nullopt;
    }
    PyObject* result = PyObject_CallOneArg(shared.fitness.ptr(), argument->ptr());
    argument->reset();
    if (!result) {
        shared.fail(ex::fetch());
        return std::nullopt;
    }
    Converted<V> converted = convert(result);
    Py_DECREF(result);
    if (!converted) {
        shared.fail(std::move(converted.error()));
        return std::nullopt;
    }
    return std::move(*converted);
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

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// Whether this thread is attached to the interpreter now. Before 3.12 the
// current thread state is one for the whole process (whoever holds the
// lock), so it is compared with this thread's own.
bool attached_now() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    PyThreadState* mine = PyGILState_GetThisThreadState();
    return mine != nullptr && mine == _PyThreadState_UncheckedGet();
#endif
}

// Set by the exit hook, before the interpreter starts to finalize: a thread
// that waits for the lock after that is ended by the interpreter, which in a
// thread-exit destructor terminates the process. From then on the states of
// ending threads are left to the interpreter, which frees them all.
std::atomic<bool> interpreter_leaving{false};
// Ending threads between their check of the flag and their last release.
std::atomic<int> states_freeing{0};

void before_exit() {
    interpreter_leaving.store(true);
    if (states_freeing.load() == 0) return;
    nb::gil_scoped_release detached;
    while (states_freeing.load() != 0) std::this_thread::yield();
}

// The thread state that pool calls on this thread attach with: made by the
// thread's first call and freed when the thread ends (the pool ends idle
// threads and starts new ones; so does each parallel batch's driver), unless
// the interpreter is gone or going by then.
struct KeptState {
    PyThreadState* state = nullptr;
    ~KeptState() {
        if (!state) return;
        states_freeing.fetch_add(1);
        if (!interpreter_leaving.load() && Py_IsInitialized() && !finalizing()) {
            PyEval_RestoreThread(state);
            PyGILState_Release(PyGILState_UNLOCKED);  // the last release frees the state
        }
        states_freeing.fetch_sub(1);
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
            PyGILState_Ensure();  // released when the thread ends
            kept.state = PyEval_SaveThread();
        }
        PyEval_RestoreThread(kept.state);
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

}  // namespace

void guard_pool_states() {
    static bool registered = false;
    if (registered) return;
    nb::module_::import_("atexit").attr("register")(nb::cpp_function(&before_exit));
    registered = true;
}

template <class G, class V>
std::optional<V> call_genome(Shared& shared, const G& genome, Converter<V> convert) {
    if (shared.aborted()) return std::nullopt;
    if constexpr (std::is_same_v<G, genes::Tree>) {
        std::expected<nb::object, nb::object> argument;
        try {
            argument = genes::tree_object(shared, genome);
        } catch (const nb::python_error& e) {
            argument = std::unexpected(ex::of(e));
        }
        return call(shared, std::move(argument), convert);
    } else {
        return call(shared, python_form(genome), convert);
    }
}

template <class G, class V>
std::vector<V> call_genomes(Shared& shared, std::span<const G* const> genomes, Converter<V> convert,
                            const V& invalid) {
    const std::size_t n = genomes.size();
    if (!shared.parallel) {
        std::vector<V> out;
        out.reserve(n);
        nb::gil_scoped_acquire attached;
        for (const G* g : genomes) {
            std::optional<V> v = call_genome(shared, *g, convert);
            out.push_back(v ? std::move(*v) : invalid);
        }
        return out;
    }
    std::vector<V> out(n, invalid);
    if (n == 0) return out;
    // The first call, timed on this thread, tells whether the rest are worth
    // the pool: a call handed to another thread waits for the interpreter's
    // lock, which costs a cheap call many times its own time.
    std::size_t from = 1;
    {
        nb::gil_scoped_acquire attached;
        const auto t0 = std::chrono::steady_clock::now();
        if (std::optional<V> v = call_genome(shared, *genomes[0], convert)) out[0] = std::move(*v);
        constexpr std::chrono::microseconds handoff{5};
        if (!brenvald::parallel::worth_sharing(std::chrono::steady_clock::now() - t0, n - 1,
                                               handoff)) {
            for (; from < n; ++from) {
                if (std::optional<V> v = call_genome(shared, *genomes[from], convert)) {
                    out[from] = std::move(*v);
                }
            }
        }
    }
    if (from == n) return out;
    run_polling_signals(
        [&] {
            brenvald::parallel::for_each_position(n - from, [&](std::size_t i) {
                PoolAttach attached;
                if (std::optional<V> v = call_genome(shared, *genomes[from + i], convert)) {
                    out[from + i] = std::move(*v);
                }
            });
        },
        [&](nb::object e) { shared.fail(std::move(e)); });
    return out;
}

template <class G, class V>
std::vector<V> call_batch(Shared& shared, std::span<const G* const> genomes,
                          const BatchConverter<V>& convert, const V& invalid) {
    nb::gil_scoped_acquire attached;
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
    if (PyObject* result = PyObject_CallOneArg(shared.fitness.ptr(), argument->ptr())) {
        Converted<std::vector<V>> converted = convert(result);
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
                                             const BatchConverter<V>&, const V&);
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
