// The NEAT classes: C API heap types named in `brenvald.neat`, so that they
// report that module, keep exact signatures and refuse construction.
#include "neat.hpp"

// NumPy's headers read this macro while they are being included, so it must stay above the
// arrayobject.h include. Set lower down it would do nothing, and names deprecated up to this API
// level would compile again.
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "arguments.hpp"
#include "assemble/network/neat_policies.hpp"
#include "exceptions.hpp"
#include "hash.hpp"
#include "module_items.hpp"
#include "networks.hpp"
#include "owner.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding::neat {

// The binding's neat builds on the library's.
using namespace brenvald::assemble::neat;

namespace {

namespace genome = brenvald::neat::network;
using brenvald::text::fill;
using brenvald::text::plain;

// The five type pointers are null until register_neat fills them. Each holds the extra reference
// that heap_type takes for its caller, so the types outlive a deletion of the module's attributes.
// Instances are made from them and type checks compare against them, so nothing here may make an
// object before registration.
PyTypeObject* network_type = nullptr;
PyTypeObject* node_type = nullptr;
PyTypeObject* connection_type = nullptr;
PyTypeObject* feed_forward_type = nullptr;
PyTypeObject* recurrent_type = nullptr;

// Casts a method to the one pointer type that PyMethodDef holds, going through void(*)() so that
// compilers accept the change of signature. The cast drops all checking: the METH_ flags beside
// each use must match the real parameters, three for METH_VARARGS | METH_KEYWORDS and two for
// METH_NOARGS.
PyCFunction entry(auto f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

// NumPy's C functions are called through a table that must be loaded first. Once it is loaded the
// call costs little, so evaluator_activate makes it each time, before its first PyArray_ call.
void import_numpy() {
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
}

// The value-class names of node kinds and activations.
constexpr const char* KIND_NAMES[] = {"input", "bias", "output", "hidden"};
// Both name tables are indexed by the integer value of the gene's enum, with no range check. Their
// order must follow the enums', and a new enumerator needs its name added here.
constexpr const char* ACTIVATION_NAMES[] = {"identity", "tanh", "sigmoid", "relu",
                                            "steep_sigmoid"};

// ---- NodeGene, ConnectionGene -----------------------------------------------------

struct NodeObject {
    // The gene is a copy held inside the object, so a NodeGene stays valid after its network is
    // gone. Neither new_value nor plain_dealloc runs a constructor or destructor for it, so the
    // gene type must own nothing that needs freeing.
    PyObject_HEAD genome::NodeGene gene;
};
// Laid out and handled as NodeObject is, so the same rule holds: the gene must own no memory.
struct ConnectionObject {
    PyObject_HEAD genome::ConnectionGene gene;
};

// Reinterprets without a check. The callers are getters and repr slots, where the interpreter has
// already matched `self` to the type, and new_value, which has just allocated it.
template <class T>
T& object_of(PyObject* self) {
    return *reinterpret_cast<T*>(self);
}

// The type is read before the memory is freed, since `self` can't be read afterwards. An instance
// of a heap type owns a reference to its type, taken by tp_alloc. It is given back last, as
// tp_free is still reached through the type.
void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The plain getters skip `guarded`: they call nothing but the C API, which reports a failure by
// returning null with the error set.
PyObject* node_id(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(object_of<NodeObject>(self).gene.id);
}
PyObject* node_kind(PyObject* self, void*) {
    return PyUnicode_FromString(KIND_NAMES[static_cast<int>(object_of<NodeObject>(self).gene.kind)]);
}
PyObject* node_activation(PyObject* self, void*) {
    return PyUnicode_FromString(
        ACTIVATION_NAMES[static_cast<int>(object_of<NodeObject>(self).gene.activation)]);
}
// Runs in `guarded` because building the text can throw, and a C++ exception must not cross into
// the interpreter's C code.
PyObject* node_repr(PyObject* self) {
    const genome::NodeGene& g = object_of<NodeObject>(self).gene;
    return guarded([&] {
        return nb::str(fill("NodeGene(id={}, kind='{}', activation='{}')", g.id,
                            KIND_NAMES[static_cast<int>(g.kind)],
                            ACTIVATION_NAMES[static_cast<int>(g.activation)])
                           .c_str());
    });
}

// The null in the setter's place makes an attribute read-only, so assigning to it raises
// AttributeError. The row of nulls ends the table.
PyGetSetDef node_getset[] = {
    {"id", node_id, nullptr, "The node's id.", nullptr},
    {"kind", node_kind, nullptr, "\"input\", \"bias\", \"output\" or \"hidden\".", nullptr},
    {"activation", node_activation, nullptr, "The activation's name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot node_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(node_repr)},
    {Py_tp_getset, node_getset},
    {Py_tp_doc, const_cast<char*>("A node gene: its id, its kind (\"input\", \"bias\", \"output\" "
                                  "or \"hidden\") and its activation.")},
    {0, nullptr},
};

// With instantiation disallowed, calling the class from Python raises TypeError and new_value is
// the way to an instance. The size given here is what tp_alloc reserves, so it must be that of the
// struct which new_value and the getters cast to.
PyType_Spec node_spec = {
    "brenvald.neat.NodeGene", sizeof(NodeObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, node_slots,
};

PyObject* connection_innovation(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(object_of<ConnectionObject>(self).gene.innovation);
}
PyObject* connection_from(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(object_of<ConnectionObject>(self).gene.from);
}
PyObject* connection_to(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(object_of<ConnectionObject>(self).gene.to);
}
PyObject* connection_weight(PyObject* self, void*) {
    return PyFloat_FromDouble(object_of<ConnectionObject>(self).gene.weight);
}
PyObject* connection_enabled(PyObject* self, void*) {
    return PyBool_FromLong(object_of<ConnectionObject>(self).gene.enabled ? 1 : 0);
}
// The enabled flag is spelled out by hand so that it reads as Python's True or False.
PyObject* connection_repr(PyObject* self) {
    const genome::ConnectionGene& g = object_of<ConnectionObject>(self).gene;
    return guarded([&] {
        return nb::str(fill("ConnectionGene(innovation={}, from_={}, to={}, weight={}, enabled={})",
                            g.innovation, g.from, g.to, plain(g.weight),
                            g.enabled ? "True" : "False")
                           .c_str());
    });
}

// `from_` carries its underscore because `from` is a Python keyword and couldn't be written after
// a dot.
PyGetSetDef connection_getset[] = {
    {"innovation", connection_innovation, nullptr, "The innovation number.", nullptr},
    {"from_", connection_from, nullptr, "The id of the node it leaves.", nullptr},
    {"to", connection_to, nullptr, "The id of the node it enters.", nullptr},
    {"weight", connection_weight, nullptr, "The weight.", nullptr},
    {"enabled", connection_enabled, nullptr, "Whether it carries a signal.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot connection_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(connection_repr)},
    {Py_tp_getset, connection_getset},
    {Py_tp_doc,
     const_cast<char*>("A connection gene: its innovation number, the ids of the nodes it leaves "
                       "(`from_`) and enters\n(`to`), its weight, and whether it's enabled.")},
    {0, nullptr},
};

PyType_Spec connection_spec = {
    "brenvald.neat.ConnectionGene", sizeof(ConnectionObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    connection_slots,
};

// T must be the struct whose size the spec of `type` gives: NodeObject with node_type,
// ConnectionObject with connection_type. tp_alloc returns zeroed memory with the header set up,
// and the gene is then assigned into it. The result owns the new reference.
template <class T, class G>
nb::object new_value(PyTypeObject* type, const G& gene) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw nb::python_error();
    object_of<T>(self).gene = gene;
    return nb::steal(self);
}

// ---- Evaluators -------------------------------------------------------------------

// An evaluator with its borrow state: -1 held exclusively, else the number
// of shared holders.
template <class E>
struct Held {
    // Declared before the two buffers because members are built in declaration order and the
    // buffers' sizes are read from it.
    E evaluator;
    std::atomic<int> borrow{0};
    // Scratch space sized once and reused, so that a strided or converted row can be handed to the
    // evaluator as contiguous values without an allocation per call. It is written only while
    // Exclusive is held; two calls at once would mix their rows.
    std::vector<double> input;   // one input row
    // Used when the caller gives `out`: the outputs are completed here first and then copied
    // across.
    std::vector<double> output;  // one output row

    // The buffers are sized from the member `evaluator`, not from the parameter `e`, which has
    // been moved from by then.
    explicit Held(E e)
        : evaluator(std::move(e)), input(evaluator.inputs()), output(evaluator.outputs()) {}
};

// Does not check the type: `self` must be an evaluator of kind E. The slots get that from the
// interpreter, and evaluator_driver tests the type first.
template <class E>
Held<E>& held_of(PyObject* self) {
    return owned<Held<E>>(self);
}

// The error is set first because nb::python_error picks up the pending Python error when it is
// constructed. The calling thread must be attached to the interpreter.
[[noreturn]] void raise_runtime(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw nb::python_error();
}

// Holds the evaluator for a call that changes it. It goes from 0 to -1 in one atomic step or
// raises at once, and never waits: waiting would hang when the holder is further up the same
// thread's stack, as when converting the input runs user code that activates the same evaluator.
// With two shared holders the count is 2, not 0, so this raises and leaves the 2 as it was.
class Exclusive {
  public:
    explicit Exclusive(std::atomic<int>& b) : b_(b) {
        int free = 0;
        if (!b_.compare_exchange_strong(free, -1, std::memory_order_acquire)) {
            raise_runtime("Already borrowed");
        }
    }
    // A plain store is enough, since nobody else changes the count while it is -1: Exclusive needs
    // 0 and Shared refuses a negative. A constructor that threw never gets here, so a refused call
    // can't release somebody else's hold.
    ~Exclusive() { b_.store(0, std::memory_order_release); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

  private:
    // Refers to the count inside the evaluator object, which must therefore outlive the lock. The
    // caller's reference to `self` sees to that during a method call.
    std::atomic<int>& b_;
};

// Holds the evaluator for reading. Any number of readers may overlap, and each adds 1 to the
// count.
class Shared {
  public:
    explicit Shared(std::atomic<int>& b) : b_(b) {
        int seen = b_.load(std::memory_order_relaxed);
        // A failed exchange puts the current count into `seen`, so the test for an exclusive
        // holder is made again on each turn. If `seen` is 0 and another reader gets in first, the
        // exchange fails with `seen` now 1, and the next turn tries 1 to 2. The weak form may also
        // fail for no reason, which the loop absorbs.
        do {
            if (seen < 0) raise_runtime("Already mutably borrowed");
        } while (!b_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire));
    }
    // Subtracts rather than storing 0, because other readers may still hold the evaluator.
    ~Shared() { b_.fetch_sub(1, std::memory_order_release); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

  private:
    std::atomic<int>& b_;
};

// Any E other than FeedForward counts as Recurrent, here and in evaluator_type. A third kind of
// evaluator would need a branch in both.
template <class E>
constexpr const char* evaluator_name() {
    return std::is_same_v<E, genome::FeedForward> ? "FeedForward" : "Recurrent";
}

template <class E>
PyTypeObject* evaluator_type() {
    return std::is_same_v<E, genome::FeedForward> ? feed_forward_type : recurrent_type;
}

// Each call wraps the evaluator in a Held of its own, with a borrow count of 0 and its own
// buffers, and hands it to a Python object that owns it.
template <class E>
nb::object new_evaluator(E evaluator) {
    return make_owner(evaluator_type<E>(), std::make_unique<Held<E>>(std::move(evaluator)));
}

// Even this read takes the shared hold, so it raises RuntimeError when it is reached during an
// activation, for example from user code that the input's conversion runs.
template <class E>
PyObject* evaluator_inputs(PyObject* self, void*) {
    return guarded([&] {
        Shared s(held_of<E>(self).borrow);
        return nb::int_(held_of<E>(self).evaluator.inputs());
    });
}

template <class E>
PyObject* evaluator_outputs(PyObject* self, void*) {
    return guarded([&] {
        Shared s(held_of<E>(self).borrow);
        return nb::int_(held_of<E>(self).evaluator.outputs());
    });
}

template <class E>
PyObject* evaluator_repr(PyObject* self) {
    return guarded([&] {
        Held<E>& h = held_of<E>(self);
        Shared s(h.borrow);
        return nb::str(fill("{}(inputs={}, outputs={})", evaluator_name<E>(), h.evaluator.inputs(),
                            h.evaluator.outputs())
                           .c_str());
    });
}

// The input's "not an array of numbers" error, with its repr ("this" when
// repr fails), chained to `cause` when there is one.
[[noreturn]] void raise_not_numbers(nb::handle input, nb::object cause) {
    std::string shown = "this";
    // repr runs the object's own code and may fail. The error being reported is about the input,
    // so a failure here is dropped and the word "this" stays in the message.
    if (PyObject* r = PyObject_Repr(input.ptr())) {
        nb::str s = nb::steal<nb::str>(r);
        Py_ssize_t size = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(s.ptr(), &size)) {
            shown.assign(text, static_cast<std::size_t>(size));
        } else {
            // A repr can hold lone surrogates, which have no UTF-8 form. That error must be
            // cleared before the ValueError is built, as Python calls must not be made with
            // another error pending.
            PyErr_Clear();
        }
    } else {
        PyErr_Clear();
    }
    const std::string message = fill("the input is a 1-D or a 2-D array of numbers, not {}", shown);
    exceptions::restore(cause.is_valid()
                            ? exceptions::make_caused(PyExc_ValueError, message, std::move(cause))
                            : exceptions::make(PyExc_ValueError, message));
    throw nb::python_error();
}

// The type number alone isn't enough: an array of byte-swapped doubles has the same one, and its
// values would be misread. Such an array fails here and goes through NumPy's conversion instead.
// Strides are not looked at, so a slice such as a[::2] passes.
bool is_float64(PyObject* o) {
    if (!PyArray_Check(o)) return false;
    const PyArray_Descr* d = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(o));
    return d->type_num == NPY_DOUBLE && PyArray_ISNBO(d->byteorder);
}

// The input as a float64 array of 1 or 2 dimensions: given, or converted by
// NumPy. Errors of the conversion that are not ordinary
// ones (KeyboardInterrupt, MemoryError, ...) pass through unchanged.
nb::object input_array(PyObject* input) {
    // An array that is already float64 is returned as it is, without a copy, whatever its strides.
    // One with 0 or with 3 or more dimensions is refused at once, since converting it would not
    // change its shape.
    if (is_float64(input)) {
        const int nd = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(input));
        if (nd == 1 || nd == 2) return nb::borrow(input);
        raise_not_numbers(input, nb::object());
    }
    // As numpy.ascontiguousarray(input, "float64") converts, but a plain
    // number stays 0-dimensional.
    nb::object array = nb::steal(PyArray_FromAny(
        input, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
        NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST, nullptr));
    // The failed conversion's exception is taken off the interpreter and then either put back
    // untouched or passed on as the cause of the ValueError, so that the traceback shows why NumPy
    // refused.
    if (!array.is_valid()) {
        nb::object e = exceptions::fetch();
        if (!exceptions::is(e, PyExc_Exception) || exceptions::is(e, PyExc_MemoryError)) {
            exceptions::restore(std::move(e));
            throw nb::python_error();
        }
        raise_not_numbers(input, std::move(e));
    }
    if (!is_float64(array.ptr())) raise_not_numbers(input, nb::object());
    // The conversion was asked for no minimum or maximum depth, so the dimensions are checked
    // here: the number 3.0 arrives with 0 and a list nested three deep with 3, and both are
    // refused.
    const int nd = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(array.ptr()));
    if (nd != 1 && nd != 2) raise_not_numbers(input, nb::object());
    return array;
}

// The byte range an array's values span.
std::pair<std::uintptr_t, std::uintptr_t> extent(const ArrayData& a, int dims) {
    // Both ends start at the first value's address, and each dimension moves one of them by stride
    // × (length - 1): the upper end for a positive stride, the lower for a negative one. Four
    // values at address 1000 with stride -8 give a span of -24, so lo is 976 and hi stays 1000.
    auto lo = reinterpret_cast<std::intptr_t>(a.data), hi = lo;
    for (int d = 0; d < dims; ++d) {
        // An array with no values covers no bytes. {0, 0} overlaps nothing in the caller's test,
        // as no unsigned address is below 0.
        if (a.shape[d] == 0) return {0, 0};
        const std::int64_t span = a.strides[d] * static_cast<std::int64_t>(a.shape[d] - 1);
        (span < 0 ? lo : hi) += span;
    }
    // `hi` is where the last value starts, so the size of a double is added to make the range
    // half-open. The example above becomes 976 to 1008, which is 32 bytes for four doubles.
    return {static_cast<std::uintptr_t>(lo), static_cast<std::uintptr_t>(hi) + sizeof(double)};
}

// Takes the evaluator exclusively, checks `out`, converts the input, and then goes one of three
// ways: a 1-D input into a new vector, a 1-D input into `out`, or a 2-D input into a new matrix.
// On each way the shape checks and the result's allocation come before the first activation, so a
// call refused for its arguments leaves a recurrent network's state as it was.
template <class E>
PyObject* evaluator_activate(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"input", "out", nullptr};
    PyObject* input = nullptr;
    PyObject* out = Py_None;
    // Parsing happens before `guarded`: on failure it has set the Python error, and null is
    // returned straight away. `out` starts as None, so leaving it out and passing None mean the
    // same.
    if (!parse_arguments(args, kwargs, "O|O:activate", keywords, &input, &out)) return nullptr;
    return guarded([&]() -> nb::object {
        import_numpy();
        Held<E>& h = held_of<E>(self);
        // Taken before the input is converted, because the conversion may run user code. If that
        // code activates or resets this evaluator, it gets a RuntimeError instead of changing the
        // state and buffers under this call.
        Exclusive lock(h.borrow);
        const bool has_out = out != Py_None;
        std::optional<ArrayArgument> out_arg;
        if (has_out) out_arg = float64_array(out, "out", 1);
        const nb::object array = input_array(input);
        // Converting the input may have run user code: everything is located now.
        const int dims = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(array.ptr()));
        const ArrayData in = read_array(ArrayArgument{array, "input", dims});
        const std::size_t I = h.evaluator.inputs(), O = h.evaluator.outputs();
        if (dims == 1) {
            if (in.rows() != I) {
                raise_value(fill("the network has {} inputs, not {} input values", I, in.rows()));
            }
            if (!has_out) {
                double* data = nullptr;
                nb::object result = new_float64_vector(O, data);
                // The values are read one by one through `at`, since the input may be strided
                // while the evaluator takes a contiguous row. The outputs go straight into the new
                // vector, which nobody else can see yet.
                for (std::size_t i = 0; i < I; ++i) h.input[i] = in.at(i);
                h.evaluator.activate(h.input, std::span<double>(data, O));
                return result;
            }
            const ArrayData o = read_array(*out_arg);
            if (o.rows() != O) {
                raise_value(fill("out has {} values, but the network has {} outputs", o.rows(), O));
            }
            // The copy below writes one solid block, so neighbouring values must be 8 bytes apart.
            // A slice such as a[::2] has a stride of 16 and is refused. With one value or none the
            // stride says nothing, so it isn't tested.
            if (o.rows() > 1 && o.strides[0] != static_cast<std::int64_t>(sizeof(double))) {
                raise_value("out is a contiguous array");
            }
            if (!PyArray_ISWRITEABLE(reinterpret_cast<PyArrayObject*>(out))) {
                raise_value("out is read-only: the outputs cannot be written into it");
            }
            // Compares whole byte ranges, not single values, so interleaved views are refused too.
            // With a the base array, an input a[0:3] covers bytes 0 to 24; an `out` of a[2:4]
            // covers 16 to 32 and is refused, while a[3:5] starts at 24 and passes.
            const auto a = extent(in, 1), b = extent(o, 1);
            if (a.first < b.second && b.first < a.second) {
                raise_value("out shares memory with the input: the outputs cannot be written into it");
            }
            for (std::size_t i = 0; i < I; ++i) h.input[i] = in.at(i);
            h.evaluator.activate(h.input, h.output);
            // With no outputs the buffer's pointer may be null, which memcpy must not be given
            // even for 0 bytes. The const_cast is allowed because the array was found writeable
            // above, and memcpy asks no alignment of its target.
            if (O != 0) {
                std::memcpy(const_cast<unsigned char*>(o.data), h.output.data(), O * sizeof(double));
            }
            // Returns the caller's own array with a new reference, as a method's result must own
            // one.
            return nb::borrow(out);
        }
        if (has_out) raise_value("out is for a 1-D input: a 2-D input gets a new array");
        if (in.cols() != I) {
            raise_value(fill("the network has {} inputs, not {} input values", I, in.cols()));
        }
        const std::size_t rows = in.rows();
        double* data = nullptr;
        nb::object result = new_float64_matrix(rows, O, data);
        // Row r's outputs start at r × O: with 2 outputs, row 3 begins at value 6. A recurrent
        // network carries its state from one row to the next, so the rows must run in order, one
        // after another. With no rows the loop does nothing and the result is an empty matrix.
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t i = 0; i < I; ++i) h.input[i] = in.at(r, i);
            h.evaluator.activate(h.input, std::span<double>(data + r * O, O));
        }
        return result;
    });
}

// Exclusive like an activation, since it rewrites the state that a step reads.
PyObject* recurrent_reset(PyObject* self, PyObject*) {
    return guarded([&]() -> nb::object {
        Held<genome::Recurrent>& h = held_of<genome::Recurrent>(self);
        Exclusive lock(h.borrow);
        h.evaluator.reset();
        return nb::none();
    });
}

// A float argument, the conversion's exception noted with the argument's name.
double float_argument(PyObject* value, const char* argument) {
    // -1.0 is both a possible value and the sign of a failed conversion, so the pending error
    // tells them apart. The exception keeps its own type and gains a note naming the argument.
    const double v = float_value(value);
    if (v == -1.0 && PyErr_Occurred()) {
        nb::object e = exceptions::fetch();
        nb::object note = nb::str(fill("while processing '{}'", argument).c_str());
        e.attr("add_note")(note);
        exceptions::restore(std::move(e));
        throw nb::python_error();
    }
    return v;
}

// The `$` in the format makes both arguments keyword-only, and one that wasn't given stays null.
// Bools are refused before anything is converted, since Python counts them as numbers.
template <class E>
PyObject* evaluator_policy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"scale", "offset", nullptr};
    PyObject* scale_arg = nullptr;
    PyObject* offset_arg = nullptr;
    if (!parse_arguments(args, kwargs, "|$OO:policy", keywords, &scale_arg, &offset_arg)) {
        return nullptr;
    }
    return guarded([&]() -> nb::object {
        for (const auto& [value, name] : {std::pair{scale_arg, "scale"}, std::pair{offset_arg, "offset"}}) {
            // True would be a scale of 1 or an offset of 1.
            if (value != nullptr && PyBool_Check(value)) {
                raise_argument_error(PyExc_TypeError, name,
                                     fill("`{}` is a number, not a bool", name));
            }
        }
        Held<E>& h = held_of<E>(self);
        // Held until the driver is built, so that no activation changes the evaluator meanwhile.
        // It is also held while the arguments convert: a __float__ that activates this evaluator
        // gets "Already borrowed".
        Shared s(h.borrow);
        const double scale = scale_arg != nullptr ? float_argument(scale_arg, "scale") : 1.0;
        const double offset = offset_arg != nullptr ? float_argument(offset_arg, "offset") : 0.0;
        // The pair is judged after both defaults are filled in, so giving `scale` alone is checked
        // together with an offset of 0.
        if (auto m = scale_message(scale, offset)) raise_value(*m);
        return networks::make_policy(std::make_unique<NeatDriver<E>>(h.evaluator, scale, offset));
    });
}

PyGetSetDef feed_forward_getset[] = {
    {"inputs", evaluator_inputs<genome::FeedForward>, nullptr, "The number of inputs.", nullptr},
    {"outputs", evaluator_outputs<genome::FeedForward>, nullptr, "The number of outputs.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef recurrent_getset[] = {
    {"inputs", evaluator_inputs<genome::Recurrent>, nullptr, "The number of inputs.", nullptr},
    {"outputs", evaluator_outputs<genome::Recurrent>, nullptr, "The number of outputs.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef feed_forward_methods[] = {
    {"activate", entry(evaluator_activate<genome::FeedForward>), METH_VARARGS | METH_KEYWORDS,
     "activate($self, input, out=None)\n--\n\n"
     "The outputs for `input`, a 1-D array (into `out` if given), or for each row of a 2-D\n"
     "array."},
    {"policy", entry(evaluator_policy<genome::FeedForward>), METH_VARARGS | METH_KEYWORDS,
     "policy($self, /, *, scale=1.0, offset=0.0)\n--\n\n"
     "A policy of the control tasks: the actions are `scale × output + offset`."},
    {nullptr, nullptr, 0, nullptr},
};
// The same methods as the feed-forward table plus `reset`, as this kind keeps state between
// activations.
PyMethodDef recurrent_methods[] = {
    {"activate", entry(evaluator_activate<genome::Recurrent>), METH_VARARGS | METH_KEYWORDS,
     "activate($self, input, out=None)\n--\n\n"
     "One step: the outputs for `input`, a 1-D array (into `out` if given); or a step for each\n"
     "row of a 2-D array, in order."},
    {"reset", entry(recurrent_reset), METH_NOARGS,
     "reset($self)\n--\n\nSets every node back to 0, as before the first step."},
    {"policy", entry(evaluator_policy<genome::Recurrent>), METH_VARARGS | METH_KEYWORDS,
     "policy($self, /, *, scale=1.0, offset=0.0)\n--\n\n"
     "A policy of the control tasks: the actions are `scale × output + offset`. Each episode\n"
     "starts from a reset network."},
    {nullptr, nullptr, 0, nullptr},
};

// The deallocator must name the same held type as the spec's size and as held_of: all three treat
// the object as an Owner<Held<FeedForward>>, and a mismatch would free or read it as something
// else. The recurrent table follows the same rule.
PyType_Slot feed_forward_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<Held<genome::FeedForward>>)},
    {Py_tp_repr, reinterpret_cast<void*>(evaluator_repr<genome::FeedForward>)},
    {Py_tp_getset, feed_forward_getset},
    {Py_tp_methods, feed_forward_methods},
    {Py_tp_doc, const_cast<char*>(
                    "A NEAT network compiled for feed-forward evaluation, from\n"
                    "`Network.feed_forward()`; also a policy of the control tasks, run natively,\n"
                    "whose actions are its outputs, clamped to [-1, 1] by the task. The default\n"
                    "steep sigmoid outputs lie in [0, 1] and push one way only:\n"
                    "`policy(scale=2.0, offset=-1.0)` makes the actions `2 × output - 1`.")},
    {0, nullptr},
};
PyType_Slot recurrent_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<Held<genome::Recurrent>>)},
    {Py_tp_repr, reinterpret_cast<void*>(evaluator_repr<genome::Recurrent>)},
    {Py_tp_getset, recurrent_getset},
    {Py_tp_methods, recurrent_methods},
    {Py_tp_doc, const_cast<char*>(
                    "A NEAT network compiled for recurrent evaluation, from `Network.recurrent()`;\n"
                    "each activation is one step of time until `reset`. Also a policy of the\n"
                    "control tasks, run natively, whose actions are its outputs, clamped to\n"
                    "[-1, 1] by the task. The default steep sigmoid outputs lie in [0, 1] and\n"
                    "push one way only: `policy(scale=2.0, offset=-1.0)` makes the actions\n"
                    "`2 × output - 1`.")},
    {0, nullptr},
};

PyType_Spec feed_forward_spec = {
    "brenvald.neat.FeedForward", sizeof(Owner<Held<genome::FeedForward>>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    feed_forward_slots,
};
PyType_Spec recurrent_spec = {
    "brenvald.neat.Recurrent", sizeof(Owner<Held<genome::Recurrent>>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    recurrent_slots,
};

// ---- Network ----------------------------------------------------------------------

const genome::Network& network_of(PyObject* self) { return owned<genome::Network>(self); }


// Networks need no borrow count, unlike the evaluators: network_of gives a const reference and the
// methods here only read through it.
PyObject* network_inputs(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(network_of(self).inputs);
}
PyObject* network_outputs(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(network_of(self).outputs);
}

// Readers refuse networks whose node count is below this, so no wrap-around.
std::size_t hidden_count(const genome::Network& n) {
    // The 1 is the bias node. A network of 2 inputs and 1 output with 5 nodes has 5 - (2 + 1 + 1)
    // = 1 hidden node. The sum is made in size_t, starting from the first term, so that it isn't
    // cut to 32 bits.
    return n.nodes.size() - (std::size_t{n.inputs} + n.outputs + 1);
}
std::size_t enabled_count(const genome::Network& n) {
    std::size_t k = 0;
    for (const auto& c : n.connections) k += c.enabled ? 1 : 0;
    return k;
}

PyObject* network_hidden(PyObject* self, PyObject*) {
    return PyLong_FromSize_t(hidden_count(network_of(self)));
}
PyObject* network_enabled(PyObject* self, PyObject*) {
    return PyLong_FromSize_t(enabled_count(network_of(self)));
}

// Builds new objects on each call, each with a copy of its gene. NodeGene defines no comparison,
// so the genes of two calls compare unequal even where their fields match.
PyObject* network_nodes(PyObject* self, PyObject*) {
    return guarded([&] {
        const genome::Network& n = network_of(self);
        nb::object t = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(n.nodes.size())));
        if (!t.is_valid()) throw nb::python_error();
        for (std::size_t i = 0; i < n.nodes.size(); ++i) {
            // PyTuple_SET_ITEM takes over the reference it is given, hence the release. If
            // new_value throws partway, `t` frees the tuple with its remaining places still null,
            // which a tuple's deallocation allows.
            PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i),
                             new_value<NodeObject>(node_type, n.nodes[i]).release().ptr());
        }
        return t;
    });
}

PyObject* network_connections(PyObject* self, PyObject*) {
    return guarded([&] {
        const genome::Network& n = network_of(self);
        nb::object t = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(n.connections.size())));
        if (!t.is_valid()) throw nb::python_error();
        for (std::size_t i = 0; i < n.connections.size(); ++i) {
            PyTuple_SET_ITEM(
                t.ptr(), static_cast<Py_ssize_t>(i),
                new_value<ConnectionObject>(connection_type, n.connections[i]).release().ptr());
        }
        return t;
    });
}

// Compiles afresh on each call, and a network that can't be compiled this way is reported with the
// library's own text.
PyObject* network_feed_forward(PyObject* self, PyObject*) {
    return guarded([&] {
        auto built = network_of(self).feed_forward();
        if (!built) raise_value(built.error().text());
        return new_evaluator(std::move(*built));
    });
}

// Each call gives an evaluator with its own state, so two made from one network step
// independently.
PyObject* network_recurrent(PyObject* self, PyObject*) {
    return guarded([&] {
        auto built = network_of(self).recurrent();
        if (!built) raise_value(built.error().text());
        return new_evaluator(std::move(*built));
    });
}

// Its JSON form cannot hold a weight that is not finite: refused before it is
// written, so that every text made reads back.
void finite_weights(const genome::Network& n, const char* what) {
    // Disabled connections are checked as well, since the JSON form holds their weights too.
    // `what` ends the sentence of the message, as in "cannot be pickled".
    for (const auto& c : n.connections) {
        if (!std::isfinite(c.weight)) {
            raise_value(fill("a network with the weight {} cannot be {}: its JSON form holds "
                             "finite weights only",
                             plain(c.weight), what));
        }
    }
}

PyObject* network_json(PyObject* self, PyObject*) {
    return guarded([&] {
        const genome::Network& n = network_of(self);
        finite_weights(n, "written as a setting");
        const std::string text = genome::to_json(n);
        return nb::str(text.data(), text.size());
    });
}

// Pickle stores the returned function by its module and name, and calls it with the JSON text when
// loading. neat_network must therefore stay reachable under that name, or pickles already written
// will no longer load.
PyObject* network_reduce(PyObject* self, PyObject*) {
    return guarded([&] {
        const genome::Network& n = network_of(self);
        finite_weights(n, "pickled");
        const std::string text = genome::to_json(n);
        nb::object module = nb::steal(PyImport_ImportModule("brenvald._brenvald"));
        if (!module.is_valid()) throw nb::python_error();
        nb::object reader = nb::steal(PyObject_GetAttrString(module.ptr(), "neat_network"));
        if (!reader.is_valid()) throw nb::python_error();
        return nb::make_tuple(reader, nb::make_tuple(nb::str(text.data(), text.size())));
    });
}

// Counts the disabled connections too. Python also takes an object's truth from its length, so a
// network without connections is false in an `if`.
Py_ssize_t network_length(PyObject* self) {
    return static_cast<Py_ssize_t>(network_of(self).connections.size());
}

PyObject* network_repr(PyObject* self) {
    return guarded([&] {
        const genome::Network& n = network_of(self);
        return nb::str(
            fill("Network(inputs={}, outputs={}, hidden={}, enabled={} of {} connections)",
                 n.inputs, n.outputs, hidden_count(n), enabled_count(n), n.connections.size())
                .c_str());
    });
}

// Given explicitly because a type that defines comparison without a hash is unhashable. It must
// agree with network_richcompare: networks that compare equal have to hash alike, or sets and
// dicts would miss them.
Py_hash_t network_hash(PyObject* self) {
    return static_cast<Py_hash_t>(brenvald::hash::python_hash(genome::sip_hash(network_of(self))));
}

PyObject* network_richcompare(PyObject* a, PyObject* b, int op) {
    // For < and the other orderings Python then raises TypeError. For == against another type it
    // falls back on identity, so the answer is False rather than an error.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, network_type) ||
        !PyObject_TypeCheck(a, network_type)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    const bool equal = network_of(a) == network_of(b);
    // One expression serves both operators. For != on equal networks, (op == Py_EQ) is false and
    // `equal` is true, so they differ and the result is False.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

// The weights of `fully_connected`: a sequence of numbers, not a text.
std::vector<double> weight_list(PyObject* weights, std::size_t n) {
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each item is fetched by index from the live sequence, because converting the one before
        // may have run user code. If that code shortened the list, this raises IndexError instead
        // of reading past its end.
        nb::object item = nb::steal(PySequence_GetItem(weights, static_cast<Py_ssize_t>(i)));
        if (!item.is_valid()) throw nb::python_error();
        out.push_back(float_argument(item.ptr(), "weights"));
    }
    return out;
}

// Keeps the arithmetic below in range: the largest product, 2^24 × (2^24 + 1), is just over 2^48
// and fits 64 bits, and both counts fit the 32 bits they are cast to.
constexpr std::uint64_t MAX_COUNT = 16777216;  // 2^24

PyObject* network_fully_connected(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"inputs", "outputs", "weights", nullptr};
    PyObject* a[3] = {};
    if (!parse_arguments(args, kwargs, "OOO:fully_connected", keywords, &a[0], &a[1], &a[2])) {
        return nullptr;
    }
    return guarded([&] {
        for (const auto& [value, name] : {std::pair{a[0], "inputs"}, std::pair{a[1], "outputs"}}) {
            // True would be one of them.
            if (PyBool_Check(value)) {
                raise_argument_error(PyExc_TypeError, name,
                                     fill("`{}` is a whole number, not a bool", name));
            }
        }
        const std::uint64_t inputs = count_argument(a[0], "inputs");
        const std::uint64_t outputs = count_argument(a[1], "outputs");
        PyObject* weights = a[2];
        // Text and byte strings pass Python's sequence test, so they are ruled out by name. The
        // items of a bytes object are whole numbers and would otherwise be taken as weights.
        if (PyUnicode_Check(weights) || PyBytes_Check(weights) || PyByteArray_Check(weights) ||
            !PySequence_Check(weights)) {
            raise_argument_error(
                PyExc_TypeError, "weights",
                fill("expected a sequence of numbers, got {}", python_type_name(weights)));
        }
        const Py_ssize_t length = PySequence_Size(weights);
        if (length < 0) throw nb::python_error();
        // Must come before the product is formed: counts without a bound could wrap around and
        // match a wrong length.
        if (inputs < 1 || inputs > MAX_COUNT || outputs < 1 || outputs > MAX_COUNT) {
            raise_value(fill("inputs and outputs are 1 to 2^24, not {} and {}", inputs, outputs));
        }
        // Each output has a weight from each input and one from the bias: 2 inputs and 3 outputs
        // need 3 × (2 + 1) = 9.
        const std::uint64_t expected = outputs * (inputs + 1);
        if (static_cast<std::uint64_t>(length) != expected) {
            raise_value(fill("a network of {} inputs and {} outputs has {} weights, a weight for "
                             "each input and the bias, for each output, not {}",
                             inputs, outputs, expected, length));
        }
        // Converted after the length check, so a sequence of the wrong size is refused before any
        // of its items is touched.
        const std::vector<double> w = weight_list(weights, expected);
        return new_network(genome::Network::fully_connected(static_cast<std::uint32_t>(inputs),
                                                            static_cast<std::uint32_t>(outputs), w));
    });
}

PyGetSetDef network_getset[] = {
    {"inputs", network_inputs, nullptr, "The number of inputs, without the bias.", nullptr},
    {"outputs", network_outputs, nullptr, "The number of outputs.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// fully_connected is METH_STATIC: it is called without an instance, which is why its function
// leaves the first parameter unnamed and unused.
PyMethodDef network_methods[] = {
    {"hidden", entry(network_hidden), METH_NOARGS,
     "hidden($self)\n--\n\nThe number of hidden nodes."},
    {"enabled", entry(network_enabled), METH_NOARGS,
     "enabled($self)\n--\n\nThe number of enabled connections."},
    {"nodes", entry(network_nodes), METH_NOARGS, "nodes($self)\n--\n\nThe node genes, by id."},
    {"connections", entry(network_connections), METH_NOARGS,
     "connections($self)\n--\n\nThe connection genes, by innovation number."},
    {"feed_forward", entry(network_feed_forward), METH_NOARGS,
     "feed_forward($self)\n--\n\nThe network compiled for feed-forward evaluation."},
    {"recurrent", entry(network_recurrent), METH_NOARGS,
     "recurrent($self)\n--\n\nThe network compiled for recurrent evaluation."},
    {"_json", entry(network_json), METH_NOARGS,
     "_json($self)\n--\n\nThe network's JSON text, as settings hold it (initial_genomes)."},
    {"__reduce__", entry(network_reduce), METH_NOARGS,
     "__reduce__($self)\n--\n\nPickles the network as its JSON text."},
    {"fully_connected", entry(network_fully_connected), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "fully_connected(inputs, outputs, weights)\n--\n\n"
     "The network of `inputs` inputs and the bias, each connected to each of `outputs` outputs\n"
     "with the steepened sigmoid, the weights output by output: the inputs', then the bias's."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot network_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<genome::Network>)},
    {Py_tp_repr, reinterpret_cast<void*>(network_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(network_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(network_richcompare)},
    {Py_sq_length, reinterpret_cast<void*>(network_length)},
    {Py_tp_getset, network_getset},
    {Py_tp_methods, network_methods},
    {Py_tp_doc,
     const_cast<char*>("A NEAT network: node genes and connection genes. A NEAT run's genome.")},
    {0, nullptr},
};

PyType_Spec network_spec = {
    "brenvald.neat.Network", sizeof(Owner<genome::Network>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    network_slots,
};

// ---- neat_network -----------------------------------------------------------------

PyObject* neat_network_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"json", nullptr};
    PyObject* json = nullptr;
    if (!parse_arguments(args, kwargs, "O:neat_network", keywords, &json)) return nullptr;
    return guarded([&] {
        const nb::str text = str_argument(json, "json");
        auto read = brenvald::json::from_text<genome::Network>(str_text(text));
        if (!read) raise_value(fill("not a NEAT network: {}", read.error().text()));
        // Only networks a run could make: duplicated or misplaced genes would
        // give wrong outputs rather than an error.
        if (auto fault = genome::invariant_fault(*read)) {
            raise_value(fill("not a NEAT network: {}", *fault));
        }
        return new_network(std::move(*read));
    });
}

// The registry keeps the name and doc pointers for the module's life, which string literals
// satisfy. `exported` is left at its default of true and the name has no leading underscore, so it
// is added to __all__.
constexpr Function functions[] = {
    {"neat_network", neat_network_entry,
     "neat_network(json)\n--\n\n"
     "The network that `json` describes, as `__reduce__` writes it: for pickling."},
};

}  // namespace

// Takes the network over by value, and the Python object then owns it. network_type must be set,
// so this can't be used before register_neat.
nb::object new_network(genome::Network network) {
    return make_owner(network_type, std::make_unique<genome::Network>(std::move(network)));
}

// Gives a NEAT evaluator's driver with a scale of 1 and an offset of 0, the same as `policy()`
// without arguments. Null means that the object is neither kind of evaluator, and no Python error
// is set for it. The shared hold throws when the evaluator is being activated, so callers must be
// ready for nb::python_error.
std::unique_ptr<networks::Driver> evaluator_driver(nb::handle object) {
    if (PyObject_TypeCheck(object.ptr(), feed_forward_type)) {
        Held<genome::FeedForward>& h = held_of<genome::FeedForward>(object.ptr());
        Shared s(h.borrow);
        return std::make_unique<NeatDriver<genome::FeedForward>>(h.evaluator, 1.0, 0.0);
    }
    if (PyObject_TypeCheck(object.ptr(), recurrent_type)) {
        Held<genome::Recurrent>& h = held_of<genome::Recurrent>(object.ptr());
        Shared s(h.borrow);
        return std::make_unique<NeatDriver<genome::Recurrent>>(h.evaluator, 1.0, 0.0);
    }
    return nullptr;
}

}  // namespace binding::neat

namespace binding {

// The calls fix the items' order in __all__. The first name differs from the class's own: the
// module's attribute is NeatNetwork, while the type reports itself as brenvald.neat.Network. The
// types are set before neat_network is added, as that function makes a network_type object.
void register_neat(Registry& reg) {
    neat::network_type = reg.heap_type(neat::network_spec, "NeatNetwork");
    neat::node_type = reg.heap_type(neat::node_spec, "NodeGene");
    neat::connection_type = reg.heap_type(neat::connection_spec, "ConnectionGene");
    neat::feed_forward_type = reg.heap_type(neat::feed_forward_spec, "FeedForward");
    neat::recurrent_type = reg.heap_type(neat::recurrent_spec, "Recurrent");
    reg.functions(neat::functions);
}

}  // namespace binding
