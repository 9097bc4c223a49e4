// The Network and Policy classes: C API heap types, so that they carry the
// module name, keep exact signatures and (Policy) refuse construction.
#include "networks.hpp"
#include "attach.hpp"

#include <cstring>

#include "arguments.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "owner.hpp"
#include "text/fill.hpp"

namespace binding::networks {

namespace {

// ---- Policy --------------------------------------------------------------------

PyTypeObject* policy_type = nullptr;

// The reference points into the Owner held by `self`, so it must not outlive that object.
Driver& policy_driver(PyObject* self) { return owned<Driver>(self); }

PyObject* policy_repr(PyObject* self) {
    return guarded([&] { return nb::str(policy_driver(self).repr().c_str()); });
}

PyObject* policy_inputs(PyObject* self, void*) {
    return guarded([&] { return nb::int_(policy_driver(self).inputs()); });
}

PyObject* policy_outputs(PyObject* self, void*) {
    return guarded([&] { return nb::int_(policy_driver(self).outputs()); });
}

// The null setters make both attributes read-only: assigning to one raises AttributeError. The
// all-null entry ends the table.
PyGetSetDef policy_getset[] = {
    {"inputs", policy_inputs, nullptr, "The number of inputs: what the policy observes.", nullptr},
    {"outputs", policy_outputs, nullptr, "The number of outputs: its actions.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char POLICY_DOC[] =
    "A network with its weights, or a NEAT network's evaluator, as a policy of the control\n"
    "tasks, run natively. A network's actions are its outputs as they are; an evaluator's are\n"
    "`scale × output + offset`. The tasks clamp each action to [-1, 1].";

PyType_Slot policy_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<Driver>)},
    {Py_tp_repr, reinterpret_cast<void*>(policy_repr)},
    {Py_tp_getset, policy_getset},
    {Py_tp_doc, const_cast<char*>(POLICY_DOC)},
    {0, nullptr},
};

// Instances are sized for an Owner<Driver>, which lives inside the Python object itself. Without
// Py_TPFLAGS_BASETYPE Python code cannot subclass the type.
PyType_Spec policy_spec = {
    "brenvald._brenvald.Policy",
    sizeof(Owner<Driver>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    policy_slots,
};

// ---- Network -------------------------------------------------------------------

const Network& network_of(PyObject* self) { return owned<Network>(self); }

// Construction has two stages that can fail, reading the description and building the network from
// it. The Python object is made only after both succeed, so a bad description never yields a
// half-built Network.
PyObject* network_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", nullptr};
    PyObject* description = nullptr;
    if (!parse_arguments(args, kwargs, "O:Network", keywords, &description)) return nullptr;
    return guarded([&]() -> nb::object {
        // `text` is a named local so that the string stays alive while read_network works on its
        // contents.
        const nb::str text = str_argument(description, "description");
        auto config = read_network(str_text(text));
        if (!config) raise_value(config.error());
        auto built = Network::build(*config);
        if (!built) raise_value(built.error());
        return make_owner(type, std::make_unique<Network>(std::move(*built)));
    });
}

PyObject* network_inputs(PyObject* self, void*) {
    return guarded([&] { return nb::int_(network_of(self).inputs()); });
}
PyObject* network_outputs(PyObject* self, void*) {
    return guarded([&] { return nb::int_(network_of(self).outputs()); });
}
// This is the length that `forward` and `policy` require of their weights.
PyObject* network_parameters(PyObject* self, void*) {
    return guarded([&] { return nb::int_(network_of(self).parameters()); });
}

// Batches this small run on the calling thread, detached; larger ones on a
// worker that Ctrl-C can stop between rows.
constexpr std::size_t INLINE_WORK = std::size_t{1} << 20;

// Checks both shapes, copies the arrays, allocates the result, then computes into it by one of two
// routes. Errors from either route are kept in `failed` and raised at the end.
PyObject* network_forward(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"weights", "inputs", nullptr};
    PyObject* a[2] = {};
    if (!parse_arguments(args, kwargs, "OO:forward", keywords, &a[0], &a[1])) return nullptr;
    return guarded([&]() -> nb::object {
        const Network& net = network_of(self);
        const ArrayArgument weights_arg = float64_array(a[0], "weights", 1);
        const ArrayArgument inputs_arg = float64_array(a[1], "inputs", 2);
        const ArrayData weights_data = read_array(weights_arg);
        const ArrayData inputs_data = read_array(inputs_arg);
        // The row loop slices the flat input by net.inputs(), so the widths must agree. With 3
        // inputs and 5 rows there are 15 values, and the last row takes 12 to 14; narrower rows
        // would send that slice past the end.
        if (inputs_data.cols() != net.inputs()) {
            raise_value(
                brenvald::text::fill("the network has {} inputs, but the rows have {} values",
                                     net.inputs(), inputs_data.cols()));
        }
        if (weights_data.rows() != net.parameters()) {
            raise_value(weight_count_message(net.parameters(), weights_data.rows()));
        }
        // The copies are taken while the GIL is held. Once it is released, other Python threads
        // may write to the caller's arrays, and the computation must not see that.
        const std::vector<double> weights = copy_values(weights_data);
        const std::vector<double> inputs = copy_values(inputs_data);
        const std::size_t rows = inputs_data.rows();
        double* out = nullptr;
        // The matrix is allocated before the GIL is released, because creating Python objects
        // needs it. `outputs` is a view of its memory, which `result` keeps alive throughout.
        nb::object result = new_float64_matrix(rows, net.outputs(), out);
        const std::span<double> outputs(out, rows * net.outputs());
        std::optional<Message> failed;
        std::size_t work = 0;
        // Work is estimated as rows × (weights + 1); the added one lets rows count even for a
        // network without weights. With 1000 weights, 1047 rows give 1,048,047 and stay inline,
        // while 1048 rows give 1,049,048 and go to the worker. A product that overflows counts as
        // large.
        if (__builtin_mul_overflow(rows, weights.size() + 1, &work) || work > INLINE_WORK) {
            // Row blocks, so that a cancel stops between them.
            run_interruptible([&](const Cancel& cancel) {
                // One Policy serves the whole batch. Everything is captured by reference, so the
                // locals above must outlive this call.
                failed = net.with_policy(weights, [&](Policy& p) {
                    const std::size_t I = net.inputs(), O = net.outputs();
                    // The flag is tested before each row, so a row already begun is finished and
                    // the later ones stay unwritten.
                    for (std::size_t r = 0; r < rows && !cancelled(cancel); ++r) {
                        p.act(std::span<const double>(inputs).subspan(r * I, I),
                              outputs.subspan(r * O, O));
                    }
                });
            });
        } else {
            // The scope of this object ends with the branch, so the thread is attached again
            // before an error is raised below.
            Detached detached;
            failed = net.forward(weights, inputs, outputs);
        }
        // Raising a Python exception needs the GIL, hence the wait until both routes have ended.
        // On failure `result` is released as the exception unwinds.
        if (failed) raise_value(*failed);
        return result;
    });
}

// The policy gets its own copy of the weights, so later changes to the caller's array do not
// affect it. The count is checked before the driver is built.
PyObject* network_policy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"weights", nullptr};
    PyObject* w = nullptr;
    if (!parse_arguments(args, kwargs, "O:policy", keywords, &w)) return nullptr;
    return guarded([&]() -> nb::object {
        const Network& net = network_of(self);
        const ArrayArgument weights_arg = float64_array(w, "weights", 1);
        const ArrayData data = read_array(weights_arg);
        if (data.rows() != net.parameters()) {
            raise_value(weight_count_message(net.parameters(), data.rows()));
        }
        return make_policy(std::make_unique<FixedDriver>(net, copy_values(data)));
    });
}

PyGetSetDef network_getset[] = {
    {"inputs", network_inputs, nullptr, "The number of inputs.", nullptr},
    {"outputs", network_outputs, nullptr, "The number of outputs.", nullptr},
    {"parameters", network_parameters, nullptr, "The number of weights.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// METH_KEYWORDS functions take three arguments, unlike PyCFunction's two; the flags tell Python
// the real signature, and the step through void (*)() keeps compilers from warning about the cast.
// Python reads the text before "--" as the signature for introspection.
PyMethodDef network_methods[] = {
    {"forward", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(network_forward)),
     METH_VARARGS | METH_KEYWORDS,
     "forward($self, weights, inputs)\n--\n\n"
     "The outputs for `inputs`, a row each, with `weights`, computed without the GIL."},
    {"policy", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(network_policy)),
     METH_VARARGS | METH_KEYWORDS,
     "policy($self, weights)\n--\n\n"
     "The network with `weights`, as a policy for the control tasks."},
    {nullptr, nullptr, 0, nullptr},
};

const char NETWORK_DOC[] =
    "Network(description)\n--\n\n"
    "A network of `bv.nn`, from its description. (That is the library's kit of networks,\n"
    "which has no Python module: this class is how Python reaches it.) The description is\n"
    "the JSON of {\"type\": \"mlp\", \"layers\": [...], \"activation\", \"output_activation\",\n"
    "\"bias\"} or of the recurrent {\"type\": \"elman\", \"inputs\", \"hidden\", \"outputs\",\n"
    "\"activation\", \"output_activation\", \"bias\"}; the weights go to `forward` and `policy`.";

// There is no Py_tp_init: network_new does all the setup, and the inherited object initialiser
// accepts the extra argument because tp_new is overridden.
PyType_Slot network_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(network_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<Network>)},
    {Py_tp_getset, network_getset},
    {Py_tp_methods, network_methods},
    {Py_tp_doc, const_cast<char*>(NETWORK_DOC)},
    {0, nullptr},
};

PyType_Spec network_spec = {
    "brenvald._brenvald.Network",
    sizeof(Owner<Network>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    network_slots,
};

}  // namespace

// Takes ownership of the driver. It needs `policy_type`, so register_networks must have run first.
nb::object make_policy(std::unique_ptr<Driver> driver) {
    return make_owner(policy_type, std::move(driver));
}

// The pointer is borrowed from the Policy object and is valid only while that object lives. Any
// other type gives nullptr, with no Python error set.
const Driver* driver_of(nb::handle object) {
    if (!PyObject_TypeCheck(object.ptr(), policy_type)) return nullptr;
    return &owned<Driver>(object.ptr());
}

}  // namespace binding::networks

namespace binding {

// The Policy type is kept because make_policy and driver_of need it later. Network's is not, since
// network_new receives its type from Python.
void register_networks(Registry& reg) {
    reg.heap_type(networks::network_spec, "Network");
    networks::policy_type = reg.heap_type(networks::policy_spec, "Policy");
}

}  // namespace binding
