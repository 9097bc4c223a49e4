/*
 * Passes genome batches from a run's thread to a Python caller and the scores back, one at a time.
 * The run calls values or multi_values, which flatten, post and block; the caller loops over wait,
 * genomes, then one of tell, answer or refuse. state_ says whose turn it is: batch and answer
 * fields are plain data, written before a release store of it and read after an acquire load. In
 * the indexed members side 0 is the caller, side 1 the run. A waiting side may spin first, then
 * sleeps on changed_.
 */
#include "exchange.hpp"

#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "attach.hpp"
#include "call_state.hpp"
#include "error.hpp"
#include "exceptions.hpp"
#include "genes.hpp"
#include "module_items.hpp"
#include "parallel.hpp"
#include "spin.hpp"

namespace binding {

namespace {

namespace flat = brenvald::assemble::genes;
using brenvald::engine::Value;
using brenvald::multi::engine::MultiValue;
using ExchangeClock = std::chrono::steady_clock;

// How long a sleeping side sleeps before it looks again: the caller for a
// Ctrl-C, the run for the interpreter's exit.
constexpr std::chrono::milliseconds exchange_look{50};
// A wait whose end the side never saw: taken as long, so the next one sleeps.
constexpr std::chrono::seconds exchange_unseen{1};

// Any type but double and int64 falls to the one-byte bool, so a new element type needs a branch
// of its own.
template <class T>
constexpr int numpy_type() {
    if constexpr (std::is_same_v<T, double>) {
        return NPY_FLOAT64;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return NPY_INT64;
    } else {
        return NPY_BOOL;
    }
}

bool exchange_spins() { return brenvald::parallel::max_threads() > 1; }

// A side saw the other's answer while awake.
void awake() {
    namespace hand_over = brenvald::engine::hand_over;
    hand_over::count(hand_over::Decision::relay_awake);
}

// A float64 array of native byte order, or null.
PyArrayObject* float64s(nb::handle o) {
    if (!PyArray_Check(o.ptr())) return nullptr;
    auto* a = reinterpret_cast<PyArrayObject*>(o.ptr());
    // The type number says nothing of byte order: a swapped float64 array has it too, hence the
    // further tests. The pointer is borrowed from `o`.
    if (PyArray_TYPE(a) != NPY_FLOAT64 || !PyArray_ISNOTSWAPPED(a) || !PyArray_ISALIGNED(a)) {
        return nullptr;
    }
    return a;
}

// The array's values in row-major order into `out` (its size).
void copy_float64s(PyArrayObject* a, double* out) {
    const int nd = PyArray_NDIM(a);
    if (PyArray_IS_C_CONTIGUOUS(a)) {
        std::memcpy(out, PyArray_DATA(a), static_cast<std::size_t>(PyArray_SIZE(a)) * 8);
        return;
    }
    // Strides are in bytes and may be negative: a reversed view of 3 doubles has stride -8 and its
    // data pointer at the last one. A one-dimensional array is read as a single column.
    const char* data = static_cast<const char*>(PyArray_DATA(a));
    const npy_intp rows = PyArray_DIM(a, 0);
    const npy_intp cols = nd == 2 ? PyArray_DIM(a, 1) : 1;
    const npy_intp s0 = PyArray_STRIDE(a, 0);
    const npy_intp s1 = nd == 2 ? PyArray_STRIDE(a, 1) : 0;
    for (npy_intp i = 0; i < rows; ++i) {
        for (npy_intp j = 0; j < cols; ++j) {
            std::memcpy(out++, data + i * s0 + j * s1, sizeof(double));
        }
    }
}

}  // namespace

Exchange::Exchange(nb::object abandoned)
    : abandoned_(std::move(abandoned)),
      policies_{brenvald::engine::hand_over::Policy(exchange_spins(), hand_over_gate()),
                brenvald::engine::hand_over::Policy(exchange_spins(), hand_over_gate())} {}

// This side's last wait, from its hand-over to the other's answer, tells
// its policy how long the next may stay awake.
void Exchange::stamp(std::size_t side) {
    // `mine` is this side's hand-over before this one, 0 if there was none. With the caller
    // handing over at 100 and again at 150, and the run posting at 140: mine = 100, theirs = 140,
    // a wait of 40. Both sides stamp under mutex_, so relaxed order is enough.
    const std::int64_t now = ExchangeClock::now().time_since_epoch().count();
    const std::int64_t mine = handed_at_[side].exchange(now, std::memory_order_relaxed);
    const std::int64_t theirs = handed_at_[1 - side].load(std::memory_order_relaxed);
    if (mine != 0) {
        const bool seen = theirs > mine;
        policies_[side].note_step(turns_.shortest(
            side, seen ? ExchangeClock::duration(theirs - mine) : exchange_unseen, seen));
    }
}

template <class G>
bool Exchange::fill(fitness::Shared& shared, std::span<const G* const> genomes) {
    using T = typename flat::Flat<G>::Element;
    if (flat::shape_of(genomes) != flat::Shape::Ok) {
        // The conversion's own refusal, as a batch fitness gets it.
        EngineAttached attached(shared.attachment);
        try {
            static_cast<void>(genes::PyGenome<G>::batch(genomes));
        } catch (const nb::python_error& e) {
            shared.fail(exceptions::of(e));
        }
        return false;
    }
    rows_ = genomes.size();
    // Needs at least one genome; both callers test for an empty batch first. These fields are
    // written without the lock, as the caller's methods read them only while a batch is posted.
    cols_ = flat::Flat<G>::len(*genomes[0]);
    element_ = numpy_type<T>();
    element_size_ = sizeof(T);
    genes_.resize(rows_ * cols_ * sizeof(T));
    flat::write_rows(genomes, reinterpret_cast<T*>(genes_.data()), cols_);
    return true;
}

template <class G>
std::vector<Value> Exchange::values(fitness::Shared& shared, std::span<const G* const> genomes) {
    const std::size_t n = genomes.size();
    // A batch that gets no scores gives every genome an invalid value; the reason, where there is
    // one, is in `shared`.
    if (n == 0 || shared.aborted() || !fill(shared, genomes) || !post_and_wait(shared, n, 1)) {
        return std::vector<Value>(n, Value::invalid());
    }
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(violated_ ? Value::of_constrained(scores_[k], violations_[k])
                                : Value::of_score(scores_[k]));
    }
    return out;
}

template <class G>
std::vector<MultiValue> Exchange::multi_values(fitness::Shared& shared,
                                               std::span<const G* const> genomes,
                                               std::size_t objectives) {
    const std::size_t n = genomes.size();
    if (n == 0 || shared.aborted() || !fill(shared, genomes) ||
        !post_and_wait(shared, n, objectives)) {
        return std::vector<MultiValue>(n, MultiValue::invalid(objectives));
    }
    std::vector<MultiValue> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::span<const double> row(scores_.data() + i * objectives, objectives);
        out.push_back(violated_ ? MultiValue::of_constrained(row, violations_[i])
                                : MultiValue::of_scores(row));
    }
    return out;
}

bool Exchange::post_and_wait(fitness::Shared& shared, std::size_t rows, std::size_t objectives) {
    bool let_go = false;
    {
        // The interpreter is not held across the wait, whatever the run kept.
        std::optional<Detached> detached;
        if (attached_now()) detached.emplace();
        {
            std::lock_guard lock(mutex_);
            // abandon sets the flag under the same mutex, so either it finds the batch posted and
            // drops it, or the flag is seen here and nothing is posted.
            let_go = let_go_.load(std::memory_order_relaxed);
            if (!let_go) {
                objectives_ = objectives;
                // Sized before posting: tell copies straight into it, and answer checks its array
                // against this size.
                scores_.resize(rows * objectives);
                violated_ = false;
                stamp(1);
                state_.store(posted, std::memory_order_release);
            }
        }
        if (!let_go) {
            changed_.notify_all();
            // True for any state but posted, so for refused and dropped as well. It hides the
            // state of the same name up to the end of this block.
            auto answered = [&] { return state_.load(std::memory_order_acquire) != posted; };
            const ExchangeClock::duration spin = policies_[1].relay_spin();
            if (spin > ExchangeClock::duration::zero() &&
                turns_.spin(1, answered, policies_[1], spin)) {
                awake();
                policies_[1].answered_awake();
            }
            std::unique_lock lock(mutex_);
            while (!answered()) {
                // The interpreter's exit raises the abort flag of every run.
                if (shared.aborted()) {
                    state_.store(running, std::memory_order_release);
                    return false;
                }
                changed_.wait_for(lock, exchange_look);
            }
        }
        turns_.here(1);
    }
    // Takes the answer and frees the exchange for the next batch. When let go, nothing was posted
    // and the state is left as it is.
    const int state = let_go ? dropped : state_.exchange(running, std::memory_order_acq_rel);
    if (state == answered) return true;
    EngineAttached attached(shared.attachment);
    if (state == refused) {
        shared.fail(std::move(error_));
        error_ = nb::object();
        return false;
    }
    PyObject* e = PyObject_CallNoArgs(abandoned_.ptr());
    shared.fail(e ? nb::steal(e) : exceptions::fetch());
    return false;
}

bool Exchange::wait() {
    auto ready = [&] {
        const int s = state_.load(std::memory_order_acquire);
        return s == posted || s == ended;
    };
    // After a hand-over this side may stay awake a while for the run's answer,
    // a choice made (and counted) once for each hand-over, as the relay's.
    if (std::exchange(handed_, false)) {
        const ExchangeClock::duration spin = policies_[0].relay_spin();
        if (spin > ExchangeClock::duration::zero() && !ready()) {
            // The run may need the interpreter before it can post or fail: fill attaches to report
            // a refused batch.
            Detached detached;
            if (turns_.spin(0, ready, policies_[0], spin)) {
                awake();
                policies_[0].answered_awake();
            }
        }
    }
    bool slept = false;
    while (!ready()) {
        slept = true;
        {
            // Declared before the lock, so the mutex is freed before the interpreter is taken
            // back. The other order could deadlock with a thread that holds the interpreter and
            // waits for the mutex, as hand does.
            Detached detached;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, exchange_look, ready);
        }
        if (ready()) break;
        if (PyErr_CheckSignals() != 0) throw nb::python_error();
    }
    if (slept) turns_.here(0);
    return state_.load(std::memory_order_acquire) == posted;
}

nb::object Exchange::genomes() {
    if (state_.load(std::memory_order_acquire) != posted) {
        throw brenvald::Bug("_Exchange.genomes: no batch is posted");
    }
    npy_intp dims[2] = {static_cast<npy_intp>(rows_), static_cast<npy_intp>(cols_)};
    // A fresh copy: the caller may write to it or keep it, and genes_ stays as posted for
    // unchanged to compare with.
    PyObject* a = PyArray_SimpleNew(2, dims, element_);
    if (!a) throw nb::python_error();
    if (!genes_.empty()) {
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a)), genes_.data(),
                    rows_ * cols_ * element_size_);
    }
    asked_ = true;
    return nb::steal(a);
}

bool Exchange::unchanged(nb::handle genomes) const {
    if (state_.load(std::memory_order_acquire) != posted || !PyArray_Check(genomes.ptr())) {
        return false;
    }
    auto* a = reinterpret_cast<PyArrayObject*>(genomes.ptr());
    if (PyArray_TYPE(a) != element_ || PyArray_NDIM(a) != 2 ||
        PyArray_DIM(a, 0) != static_cast<npy_intp>(rows_) ||
        PyArray_DIM(a, 1) != static_cast<npy_intp>(cols_) || !PyArray_IS_C_CONTIGUOUS(a)) {
        return false;
    }
    // Compares bytes, not numbers: 0.0 against -0.0 counts as changed, a NaN with the same bits
    // doesn't.
    return genes_.empty() ||
           std::memcmp(PyArray_DATA(a), genes_.data(), rows_ * cols_ * element_size_) == 0;
}

void Exchange::hand(State to) {
    {
        std::lock_guard lock(mutex_);
        stamp(0);
        // The answer must be complete before this store: from here on the run may read it and post
        // the next batch.
        state_.store(to, std::memory_order_release);
    }
    handed_ = true;
    asked_ = false;
    changed_.notify_all();
}

bool Exchange::tell(nb::handle values) {
    // False is no error: nothing is written and a posted batch stays posted, so answer or refuse
    // can still follow.
    if (!PyArray_CheckExact(values.ptr())) return false;
    PyArrayObject* a = float64s(values);
    if (!a || state_.load(std::memory_order_acquire) != posted) return false;
    const auto rows = static_cast<npy_intp>(rows_);
    // One objective takes shape (n,) only, more take (n, m): 10 genomes with one objective refuse
    // a (10, 1) array, which answer accepts.
    const bool shaped = objectives_ == 1
                            ? PyArray_NDIM(a) == 1 && PyArray_DIM(a, 0) == rows
                            : PyArray_NDIM(a) == 2 && PyArray_DIM(a, 0) == rows &&
                                  PyArray_DIM(a, 1) == static_cast<npy_intp>(objectives_);
    if (!shaped) return false;
    copy_float64s(a, scores_.data());
    violated_ = false;
    hand(answered);
    return true;
}

void Exchange::answer(nb::handle scores, nb::handle violations) {
    // A run that no longer waits (ended at the interpreter's exit) takes no
    // answer: the caller's next wait sees its end.
    if (state_.load(std::memory_order_acquire) != posted) return;
    PyArrayObject* s = float64s(scores);
    // For 10 genomes with 2 objectives, (10, 2) passes, while (20,) and (5, 4) have the right size
    // but the wrong first dimension.
    if (!s || static_cast<std::size_t>(PyArray_SIZE(s)) != scores_.size() || PyArray_NDIM(s) < 1 ||
        PyArray_NDIM(s) > 2 || PyArray_DIM(s, 0) != static_cast<npy_intp>(rows_)) {
        throw brenvald::Bug("_Exchange.answer: scores of another shape than the batch's");
    }
    PyArrayObject* v = nullptr;
    if (!violations.is_none()) {
        v = float64s(violations);
        if (!v || PyArray_NDIM(v) != 1 || PyArray_DIM(v, 0) != static_cast<npy_intp>(rows_)) {
            throw brenvald::Bug("_Exchange.answer: violations of another shape than the batch's");
        }
    }
    // Both arrays are checked before the first write, so a refused answer leaves the batch posted
    // and unanswered.
    copy_float64s(s, scores_.data());
    violated_ = v != nullptr;
    if (v) {
        violations_.resize(rows_);
        copy_float64s(v, violations_.data());
    }
    hand(answered);
}

void Exchange::refuse(nb::object error) {
    if (state_.load(std::memory_order_acquire) != posted) return;
    error_ = std::move(error);
    hand(refused);
}

void Exchange::end() {
    {
        // Under the mutex, so that a caller between its test and its sleep can't miss the wake-up.
        std::lock_guard lock(mutex_);
        state_.store(ended, std::memory_order_release);
    }
    changed_.notify_all();
}

void Exchange::abandon() {
    {
        std::lock_guard lock(mutex_);
        // Nothing here clears the flag: a batch posted now is dropped, and a run that is still
        // computing fails at its next post_and_wait.
        let_go_.store(true, std::memory_order_relaxed);
        if (state_.load(std::memory_order_relaxed) == posted) {
            state_.store(dropped, std::memory_order_release);
        }
    }
    changed_.notify_all();
}

#define BRENVALD_EXCHANGE(G)                                                                      \
    template std::vector<Value> Exchange::values<G>(fitness::Shared&, std::span<const G* const>); \
    template std::vector<MultiValue> Exchange::multi_values<G>(                                   \
        fitness::Shared&, std::span<const G* const>, std::size_t);
// The templates' bodies are in this .cpp, so each genome type that other code uses must be
// instantiated here.
BRENVALD_EXCHANGE(genes::Reals)
BRENVALD_EXCHANGE(genes::AdaptiveReals)
BRENVALD_EXCHANGE(genes::Integers)
BRENVALD_EXCHANGE(genes::Order)
BRENVALD_EXCHANGE(genes::Bits)
#undef BRENVALD_EXCHANGE

void register_exchange(Registry& reg) {
    // Loads the table through which numpy's C functions are called, so it must run before an
    // Exchange is used.
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
    nb::class_<Exchange>(reg.module, "_Exchange")
        .def(nb::init<nb::object>(), nb::arg("abandoned"))
        .def("wait", &Exchange::wait)
        .def("genomes", &Exchange::genomes)
        .def("asked", &Exchange::asked)
        .def("unchanged", &Exchange::unchanged, nb::arg("genomes"))
        .def("tell", &Exchange::tell, nb::arg("values").none())
        .def("answer", &Exchange::answer, nb::arg("scores"), nb::arg("violations").none())
        .def("refuse", &Exchange::refuse, nb::arg("error"))
        .def("end", &Exchange::end)
        .def("abandon", &Exchange::abandon);
}

}  // namespace binding
