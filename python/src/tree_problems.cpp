// The classes Sample, Dataset, Regression, RegressionProblem, BooleanProblem
// and WithSize, and the evaluation of a tree on arrays (Tree.evaluate).
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "assemble/tree/tree_fitness.hpp"
#include "attach.hpp"
#include "errors.hpp"
#include "gp/boolean.hpp"
#include "gp/evaluate.hpp"
#include "gp/op.hpp"
#include "gp/regression_fit.hpp"
#include "gp/regression_problems.hpp"
#include "gp/text.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "tree_types.hpp"
#include "watch.hpp"

namespace binding {

namespace {

using brenvald::text::fill;
namespace gp = brenvald::gp;
namespace reg = brenvald::gp::regression;
using brenvald::assemble::trees::Set;
using brenvald::assemble::trees::Tree;
using brenvald::assemble::trees::TreeFitness;

// Python's error indicator has to be set before nb::python_error is constructed, because that
// constructor takes over whatever error is pending. The message is turned into a Python string at
// once, so a temporary std::string may be passed.
[[noreturn]] void type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw nb::python_error();
}

// Unwraps a Result, turning a failure into a Python exception that carries the error's own text.
// The dereference below the test relies on value_error not returning.
template <class T>
T checked(brenvald::Result<T> r) {
    if (!r) value_error(r.error().text());
    return std::move(*r);
}

const char* const OTHER_SET = "the tree is of another primitive set: use a tree of this one";

// Type first, then set: a wrong type is a TypeError, a tree of another set a ValueError. The set
// matters because a tree's nodes name their primitives by index, and an index means something only
// in the set it was made for. The reference points into the Python object, so it is valid while
// the caller keeps that object alive.
const PyTree& tree_of(nb::handle value, const SharedSet& set) {
    if (!nb::isinstance<PyTree>(value)) {
        type_error(fill("tree is a Tree, not {}", python_type_name(value)));
    }
    const auto& t = nb::cast<const PyTree&>(value);
    if (!same_set(t.set, set)) value_error(OTHER_SET);
    return t;
}

// Writes the shape for error messages, so a 2 by 3 by 4 array gives "[2, 3, 4]" and a 0-D array,
// whose shape is empty, gives "[]".
std::string shape_text(nb::handle array) {
    std::string out = "[";
    nb::object shape = array.attr("shape");
    const std::size_t n = nb::len(shape);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += std::to_string(nb::cast<std::size_t>(shape[i]));
    }
    return out + "]";
}

// numpy.asarray and collections.abc.Mapping, looked up once and held to the
// process's end: a static nb::object would drop its reference in the exit
// handlers, after the interpreter has finalised, and an object freed then
// (NumPy 1.24's asarray is a builtin function) aborts the process.
nb::handle asarray() {
    static const nb::handle function =
        nb::object(nb::module_::import_("numpy").attr("asarray")).release();
    return function;
}

nb::handle mapping_class() {
    static const nb::handle type =
        nb::object(nb::module_::import_("collections.abc").attr("Mapping")).release();
    return type;
}

// Lists, integers and other number types all become float64 here. An array that is float64 already
// comes back as it is, so the result may share memory with the caller's array. A value NumPy
// cannot convert leaves as NumPy's own exception.
nb::object as_float64(nb::handle value) {
    return asarray()(value, nb::arg("dtype") = "float64");
}

// Copies the values into a new NumPy array, so the result does not depend on the life of `v`. It
// creates a Python object and so must be called while holding the interpreter, after any detached
// work has ended.
nb::object vector_array(std::span<const double> v) {
    double* data = nullptr;
    nb::object out = new_float64_vector(v.size(), data);
    std::copy(v.begin(), v.end(), data);
    return out;
}

// The columns of an x argument: 1-D one column, 2-D a column per column.
struct XArray {
    ArrayArgument arg;
    // Kept beside the array because a 1-D array has no second axis to ask for a column count; the
    // functions below branch on it.
    int ndim = 0;
};

// Accepts 1-D and 2-D only: a bare number (0-D) or a 3-D array is refused with its shape in the
// message. `what` is the noun for one column in that message.
XArray x_array(nb::handle x, const char* what) {
    nb::object a = as_float64(x);
    const int ndim = nb::cast<int>(a.attr("ndim"));
    if (ndim != 1 && ndim != 2) {
        value_error(fill("x is a 2-D array, {}, or a 1-D array of one {}, not of shape {}",
                         "a point per row", what, shape_text(a)));
    }
    return XArray{float64_array(a, "x", ndim), ndim};
}

// Turns rows of points into one vector per column, the layout the evaluation reads. The 2-D x {{1,
// 2}, {3, 4}, {5, 6}} gives {1, 3, 5} and {2, 4, 6}; the 1-D x {1, 2, 3} gives the single column
// {1, 2, 3}. The values are copied, so later work needs no access to the Python array.
std::vector<std::vector<double>> columns_of(const XArray& x) {
    ArrayData d = read_array(x.arg);
    const std::size_t rows = d.rows();
    const std::size_t cols = x.ndim == 1 ? 1 : d.cols();
    // With a 2-D array of no columns the outer vector is empty, and the number of rows is then
    // lost to the caller.
    std::vector<std::vector<double>> out(cols, std::vector<double>(rows));
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t r = 0; r < rows; ++r) out[c][r] = x.ndim == 1 ? d.at(r) : d.at(r, c);
    return out;
}

// Looks at the shape alone, so a caller can refuse an x with too few columns before paying for the
// copy in columns_of.
std::size_t column_count(const XArray& x) {
    nb::object shape = x.arg.array.attr("shape");
    return x.ndim == 1 ? 1 : nb::cast<std::size_t>(shape[1]);
}

// ---- Samples and datasets ------------------------------------------------------------------

struct PySample {
    reg::Sample sample;
};

struct PyDataset {
    reg::Dataset dataset;
};

// `argument` is the name shown in the error message, so one check serves "training", "test" and
// "sample". The reference returned points into the Python object.
const reg::Sample& sample_argument(nb::handle value, const char* argument) {
    if (!nb::isinstance<PySample>(value)) {
        type_error(fill("{} is a Sample, not {}", argument, python_type_name(value)));
    }
    return nb::cast<const PySample&>(value).sample;
}

// The sample stores a vector per variable, while Python is given a row per point, so this
// transposes while writing into a flat buffer. With 3 points of 2 variables, variable 1 at point 2
// lands at index 2 * 2 + 1 = 5. The reshape then reads the buffer row by row, NumPy's default
// order, which is why the index is r * v + c.
nb::object x_matrix(const reg::Sample& s) {
    double* data = nullptr;
    const std::size_t n = s.points(), v = s.variables();
    nb::object flat = new_float64_vector(n * v, data);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < v; ++c) data[r * v + c] = s.x()[c][r];
    return flat.attr("reshape")(n, v);
}

// The population form: the squared distances are divided by n, not n - 1. Targets 1 and 3 have
// mean 2 and squares summing to 2, so the result is sqrt(2 / 2) = 1.
double deviation(const reg::Sample& s) {
    const auto& y = s.y();
    const double n = static_cast<double>(y.size());
    // Negative zero is the exact identity of floating-point addition: -0.0 + d is d for every
    // number d, even d = -0.0, where a start of 0.0 would turn the sum into 0.0.
    double sum = -0.0;
    for (double d : y) sum += d;
    const double mean = sum / n;
    double sq = 0.0;
    for (double d : y) sq += (d - mean) * (d - mean);
    return std::sqrt(sq / n);
}

// ---- Regression ----------------------------------------------------------------------------

const char* metric_name(reg::Metric m) {
    switch (m) {
        case reg::Metric::Rmse: return "rmse";
        case reg::Metric::Mse: return "mse";
        default: return "mae";
    }
}

// The text must match and the word must be exact; a word that is not exact falls through to the
// error even if its text is one of the three. The function ends in value_error without a return,
// so it relies on that call throwing.
reg::Metric metric_argument(nb::handle value) {
    Word w = word(str_argument(value, "metric"));
    if (w.exact && w.text == "rmse") return reg::Metric::Rmse;
    if (w.exact && w.text == "mse") return reg::Metric::Mse;
    if (w.exact && w.text == "mae") return reg::Metric::Mae;
    value_error(fill("metric is \"rmse\", \"mse\" or \"mae\", not {}", w.quoted()));
}

// Strict on purpose of type: 1, 0, None and NumPy's own bool are refused rather than read by
// truthiness. True and False are single objects in Python, so comparing the pointer is enough.
bool flag_argument(nb::handle value, const char* argument) {
    if (!PyBool_Check(value.ptr())) {
        type_error(fill("{} is a bool, not {}", argument, python_type_name(value)));
    }
    return value.ptr() == Py_True;
}

struct PyRegression {
    // Holds its own math form of the primitives, which the evaluation uses, while the shared set
    // below is what a tree's set is compared with. Both must come from the same set, or a tree
    // that passes the check would be evaluated with other primitives.
    reg::Regression regression;
    SharedSet primitives;
};

// One more than the highest variable of the set.
std::size_t variable_need(const reg::MathSet& s) {
    std::size_t v = 0;
    for (const auto& m : s.ops())
        if (m.kind == reg::Math::Kind::Variable) v = std::max<std::size_t>(v, m.column + 1u);
    return v;
}

// A sample with more variables than the set needs is accepted; only too few is an error. The check
// has to come before the evaluation, where each variable picks its column by index.
const reg::Sample& sample_for(const PyRegression& r, nb::handle value) {
    const reg::Sample& s = sample_argument(value, "sample");
    const std::size_t need = variable_need(r.regression.primitives);
    if (s.variables() < need) {
        value_error(fill("the sample has {} variables, the primitive set {}", s.variables(), need));
    }
    return s;
}

// Maps an absent result to Python's None, so a tree without a fitness or an error is told apart
// from one whose value is 0.0.
nb::object optional_float(std::optional<double> v) {
    return v ? nb::object(nb::float_(*v)) : nb::none();
}

nb::object regression_object(reg::Regression r, SharedSet set) {
    return nb::cast(PyRegression{std::move(r), std::move(set)});
}

// Large evaluations run on a worker thread and answer Ctrl-C; small ones run
// detached on this thread, where a thread per call would cost more than they do.
template <class F>
void compute(std::size_t node_rows, F&& work) {
    // The limit is 4,194,304 node-rows. A tree of 100 nodes on 41,943 rows makes 4,194,300 and
    // stays on this thread; one more row makes 4,194,400 and moves it to the worker.
    if (node_rows >= (std::size_t{1} << 22)) {
        // Only this branch passes a real Cancel; the other hands over a null pointer, so `work`
        // must accept both. In either branch `work` should touch plain C++ data only, with all
        // Python objects read beforehand.
        run_interruptible([&](const Cancel& cancel) { work(&cancel); });
    } else {
        Detached detached;
        work(static_cast<const Cancel*>(nullptr));
    }
}

// Nodes times points, the number of single node evaluations, in the unit the limit in `compute` is
// given in.
std::size_t cost(const Tree& t, const reg::Sample& s) { return t.size() * s.points(); }

// The answer of work(cancel) for a tree on a sample, computed as `compute` decides.
template <class Work>
auto computed(const Tree& t, const reg::Sample& s, Work&& work) {
    // The optional is a slot the lambda fills, possibly from another thread. It lets the result
    // type do without a default constructor, and the type itself may be an optional, as for a
    // fitness that can be absent.
    std::optional<std::invoke_result_t<Work&, const Cancel*>> out;
    compute(cost(t, s), [&](const Cancel* cancel) { out.emplace(work(cancel)); });
    // Read only once compute has returned normally, by which time the lambda has filled the slot;
    // an exception from compute skips this line.
    return std::move(*out);
}

// What `method` of the regression answers for a tree of `set`, on the
// training sample.
template <class Method>
auto on_training(const reg::Regression& r, const SharedSet& set, nb::handle tree, Method method) {
    // The tree is checked and unpacked here, before `computed`, because looking into a Python
    // object needs the interpreter and the lambda may run without it.
    const PyTree& t = tree_of(tree, set);
    // std::invoke calls a member pointer on its first argument, so passing
    // &reg::Regression::scaling runs r.scaling(t.tree, cancel). The cost is taken from the
    // training sample, the one these methods work on.
    return computed(t.tree, r.dataset.training,
                    [&](const Cancel* cancel) { return std::invoke(method, r, t.tree, cancel); });
}

// What `method` of the regression answers for a tree of its primitive set,
// at the points of `sample`.
template <class Method>
auto at_points(const PyRegression& r, nb::handle tree, nb::handle sample, Method method) {
    // Both arguments are checked before any work starts, the tree first, so a call with two bad
    // arguments reports the tree.
    const PyTree& t = tree_of(tree, r.primitives);
    const reg::Sample& s = sample_for(r, sample);
    return computed(t.tree, s, [&](const Cancel* cancel) {
        return std::invoke(method, r.regression, t.tree, s, cancel);
    });
}

// Takes the regression and the set apart rather than a PyRegression, so a RegressionProblem, which
// keeps them in another form, gets its fitness along the same path.
nb::object fitness_of(const reg::Regression& r, const SharedSet& set, nb::handle tree) {
    return optional_float(on_training(r, set, tree, &reg::Regression::fitness));
}

nb::object regression_fitness(const PyRegression& r, nb::handle tree) {
    return fitness_of(r.regression, r.primitives, tree);
}

// ---- Problems ------------------------------------------------------------------------------

struct PyRegressionProblem {
    // Const and shared: the methods that hand out a regression or a dataset make their own copy of
    // it, so nothing done to that copy reaches the problem.
    std::shared_ptr<const reg::problems::RegressionProblem> problem;
    SharedSet primitives;
};

struct PyBooleanProblem {
    gp::boolean::Table table;
    SharedSet primitives;
    // Set for a multiplexer and empty for even parity. It is also the only mark of which of the
    // two this is, and from_object picks the name by it.
    std::optional<std::uint64_t> address_bits;
};

constexpr const char* BOOLEAN_REFERENCE =
    "J. R. Koza, Genetic Programming: On the Programming of Computers by Means of Natural "
    "Selection, MIT Press, 1992.";

struct PyWithSize {
    // The part that does the computing, with its `sized` flag on; __call__ reads two values from
    // it and depends on that flag.
    TreeFitness fitness;
    // The Python object the caller passed in, held so that the `fitness` property returns that
    // very object and the repr can show it.
    nb::object wrapped;
};

// Runs interruptibly whatever the size, without the limit `compute` applies to regressions. The
// count is written through a captured reference and read after the run has returned.
std::uint64_t boolean_errors(const PyBooleanProblem& b, nb::handle tree) {
    const PyTree& t = tree_of(tree, b.primitives);
    std::uint64_t n = 0;
    run_interruptible([&](const Cancel& cancel) { n = b.table.errors(t.tree, &cancel); });
    return n;
}

// The native fitness of one of the three classes, or none.
std::optional<TreeFitness> from_object(nb::handle value) {
    if (nb::isinstance<PyRegression>(value)) {
        const auto& r = nb::cast<const PyRegression&>(value);
        return TreeFitness{r.regression, r.primitives, "Regression", false};
    }
    if (nb::isinstance<PyRegressionProblem>(value)) {
        const auto& p = nb::cast<const PyRegressionProblem&>(value);
        return TreeFitness{p.problem->regression(), p.primitives,
                           std::string(p.problem->info().name), false};
    }
    if (nb::isinstance<PyBooleanProblem>(value)) {
        const auto& b = nb::cast<const PyBooleanProblem&>(value);
        return TreeFitness{b.table, b.primitives,
                           b.address_bits ? "Multiplexer" : "EvenParity", false};
    }
    return std::nullopt;
}

// ---- Tree.evaluate -------------------------------------------------------------------------

// One Logic operation per row, on truths (non-zero) giving 1.0 or 0.0.
void logic_columns(const gp::boolean::Logic& op, std::span<const std::span<const double>> a,
                   std::span<const std::vector<double>> inputs, std::span<double> out,
                   std::size_t first) {
    using K = gp::boolean::Logic::Kind;
    // Any value other than zero counts as true, negative numbers and NaN included, since NaN !=
    // 0.0 holds.
    auto t = [&](std::size_t j, std::size_t r) { return a[j][r] != 0.0; };
    for (std::size_t r = 0; r < out.size(); ++r) {
        bool v = false;
        switch (op.kind) {
            case K::And: v = t(0, r) && t(1, r); break;
            case K::Or: v = t(0, r) || t(1, r); break;
            case K::Nand: v = !(t(0, r) && t(1, r)); break;
            case K::Nor: v = !(t(0, r) || t(1, r)); break;
            case K::Not: v = !t(0, r); break;
            // The first argument chooses between the other two. Both branches are already computed
            // as columns, so this only selects, row by row.
            case K::If: v = t(0, r) ? t(1, r) : t(2, r); break;
            // The arguments cover just the current block and are indexed from 0, but the inputs
            // are whole columns, so they need the block's start added. In a block with `first` =
            // 512, row 3 reads a[0][3] for an argument and element 515 for an input.
            case K::Input: v = inputs[op.input][first + r] != 0.0; break;
        }
        // Writes a plain 1.0 or 0.0 even for an input, so an x value of 5.0 comes out as 1.0.
        out[r] = v ? 1.0 : 0.0;
    }
}

// A dict is answered without the slower abstract-class test, which is left for other mapping
// types. That test can itself raise, shown by a negative result with the Python error already set,
// and the error is passed on.
bool is_mapping(nb::handle value) {
    if (PyDict_Check(value.ptr())) return true;
    const int r = PyObject_IsInstance(value.ptr(), mapping_class().ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// The user's own primitives: each function's callable and each terminal's
// value resolved first, then the nodes walked under the interpreter.
nb::object evaluate_user(const PyTree& t, nb::handle x, nb::handle functions) {
    // A primitive without arguments is a terminal and takes its value from x; one with arguments
    // is a function and takes its callable from `functions`. Every primitive of the set is
    // resolved, even those this tree does not use, so a missing name is reported whatever the
    // tree.
    const Set& set = *t.set;
    if (!is_mapping(functions)) {
        value_error("functions is a mapping of each function's name to a callable");
    }
    std::size_t terminals = 0;
    for (std::uint32_t i = 0; i < set.size(); ++i)
        if (set.primitive(i).args.empty()) ++terminals;
    const bool by_name = is_mapping(x);
    std::vector<nb::object> columns;
    if (!by_name) {
        // No dtype is asked for here, unlike as_float64: the user's functions may work on
        // integers, strings or objects, and the elements keep their type.
        nb::object a = asarray()(x);
        const int ndim = nb::cast<int>(a.attr("ndim"));
        if (ndim == 1) {
            columns.push_back(a);
        } else if (ndim == 2) {
            // Iterating over an array yields its rows, so the transpose is what yields its
            // columns. Each borrow takes a reference of its own, since the loop's handle does not
            // own the column.
            for (nb::handle c : a.attr("T")) columns.push_back(nb::borrow(c));
        } else {
            value_error(
                "x is a mapping of each terminal's name to its values, a 2-D array with a column "
                "per terminal, or a 1-D array of one terminal");
        }
        // The count must match exactly, as columns are matched to terminals by position alone; an
        // extra column is an error here, while evaluate(x) on built-in primitives accepts one.
        if (columns.size() != terminals) {
            value_error(fill("the tree's set has {} terminals, but x has {} columns", terminals,
                             columns.size()));
        }
    }
    // Indexed like the set's primitives, so the walk below finds a node's callable or value by the
    // node's index, without a lookup by name.
    std::vector<nb::object> resolved(set.size());
    // Counts terminals only. In a set ordered add, a, mul, b, column 0 goes to `a` at index 1 and
    // column 1 to `b` at index 3.
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < set.size(); ++i) {
        const auto& p = set.primitive(i);
        nb::str name(p.name.data(), p.name.size());
        if (!p.args.empty()) {
            // PyObject_GetItem returns a new reference, so it is stolen below rather than
            // borrowed. When the lookup fails, its error is cleared first and replaced by one that
            // names the function.
            PyObject* f = PyObject_GetItem(functions.ptr(), name.ptr());
            if (!f) {
                PyErr_Clear();
                value_error(fill("functions has no function `{}`", p.name));
            }
            resolved[i] = nb::steal(f);
        } else if (by_name) {
            PyObject* v = PyObject_GetItem(x.ptr(), name.ptr());
            if (!v) {
                PyErr_Clear();
                value_error(fill("x has no value for the terminal `{}`", p.name));
            }
            resolved[i] = nb::steal(v);
        } else {
            resolved[i] = columns[next++];
        }
    }
    std::vector<nb::object> stack;
    // Watched as a whole: a mark at each primitive's call cost 7% of a quick one's evaluation.
    const watch::Watched watched(watch::Callable::primitives, watch::Inherit{});
    // Nodes lie in prefix order, a parent before its arguments, so walking backwards meets the
    // arguments first. For sub(a, mul(b, c)) with a = 10, b = 2, c = 3 the stack goes 3; 3, 2; 6;
    // 6, 10; and sub(10, 6) leaves 4. The test-then-decrement form ends the unsigned count at 0
    // without wrapping.
    for (std::size_t i = t.tree.nodes.size(); i-- > 0;) {
        const auto& n = t.tree.nodes[i];
        // A constant carries its value in the node, so it must be handled before n.index is used
        // to look up a primitive.
        if (n.constant) {
            stack.push_back(nb::float_(n.value));
            continue;
        }
        const std::size_t k = set.primitive(n.index).args.size();
        if (k == 0) {
            // Pushes another reference to the terminal's object, not a copy: each use of the
            // terminal in the tree shares the same values.
            stack.push_back(resolved[n.index]);
            continue;
        }
        // A new tuple has empty slots, and the loop below fills all k of them before the tuple is
        // handed to anyone.
        nb::object args = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(k)));
        if (!args.is_valid()) throw nb::python_error();
        // The first argument lies on top.
        for (std::size_t j = 0; j < k; ++j) {
            // PyTuple_SET_ITEM takes over the reference, hence release(), which leaves an empty
            // object on the stack. With k = 2, slot 0 takes the top entry and slot 1 the one below
            // it.
            PyTuple_SET_ITEM(args.ptr(), static_cast<Py_ssize_t>(j),
                             stack[stack.size() - 1 - j].release().ptr());
        }
        // Drops the k entries emptied by the loop; their references now belong to the tuple, so
        // nothing is freed here.
        stack.resize(stack.size() - k);
        PyObject* r =
            into_python([&] { return PyObject_Call(resolved[n.index].ptr(), args.ptr(), nullptr); });
        // An exception raised by the user's function reaches the caller of evaluate unchanged, and
        // the values still on the stack are released on the way out.
        if (!r) throw nb::python_error();
        stack.push_back(nb::steal(r));
    }
    // In a well-formed tree each call takes as many values as its primitive has arguments and
    // gives back one, so exactly the root's value is left.
    return stack.back();
}

// Chooses the route by what the set holds: alternative 0 of an op is a Math operation, 1 a Logic
// one and 2 a primitive of the user's own. The whole set decides, not the nodes of this tree.
nb::object evaluate_tree(const PyTree& t, nb::handle x, nb::handle functions) {
    const Set& set = *t.set;
    // `user` needs one op of the user's own, while `logic` survives only if every op is a Logic
    // one; a set that mixes Math and Logic therefore gives floats.
    bool user = false, logic = true;
    for (const auto& op : set.ops()) {
        if (op.index() == 2) user = true;
        if (op.index() != 1) logic = false;
    }
    // With `functions` given, a single built-in op in the set is enough to refuse, so
    // evaluate_user meets only the user's own primitives.
    if (!functions.is_none()) {
        for (const auto& op : set.ops()) {
            if (op.index() != 2) {
                value_error(
                    "functions are for trees of your own primitives: brenvald evaluates its own, "
                    "with evaluate(x)");
            }
        }
        return evaluate_user(t, x, functions);
    }
    // Must come before x is converted to float64, and it also guarantees that the block callback
    // below sees alternatives 0 and 1 only.
    if (user) {
        value_error(
            "a tree of your own primitives is evaluated with evaluate(x, functions), functions "
            "mapping each function's name to a callable");
    }
    XArray xa = x_array(x, "variable");
    std::size_t need = 0;
    for (const auto& op : set.ops()) {
        // The same rule as variable_need, one more than the highest column, but over both kinds of
        // op: a Math variable on column 1 and a Logic input 3 need 4 columns.
        if (op.index() == 0 && std::get<0>(op).kind == reg::Math::Kind::Variable)
            need = std::max<std::size_t>(need, std::get<0>(op).column + 1u);
        if (op.index() == 1 && std::get<1>(op).kind == gp::boolean::Logic::Kind::Input)
            need = std::max<std::size_t>(need, std::get<1>(op).input + 1u);
    }
    const std::size_t cols = column_count(xa);
    if (cols < need) {
        value_error(fill("the tree's set has {} variables, but x has {} columns", need, cols));
    }
    // Copied out of the array while the interpreter is still held; the lambda below works on these
    // vectors alone.
    auto columns = columns_of(xa);
    // If the set needs no variables and x has no columns, there is no column to measure, and the
    // tree is evaluated on 0 rows.
    const std::size_t rows = columns.empty() ? 0 : columns[0].size();
    std::vector<double> values;
    compute(t.tree.size() * rows, [&](const Cancel* cancel) {
        // Taken inside the lambda, so the lease begins and ends on the thread that does the
        // evaluation and lasts as long as the pool is in use.
        gp::evaluate::PoolLease lease;
        gp::evaluate::evaluate_blocked(
            set, t.tree, lease.pool(), rows, reg::COLUMN_BUDGET,
            [&](const gp::Op& op, std::span<const std::span<const double>> args,
                std::span<double> out, std::size_t first) {
                if (op.index() == 0) {
                    reg::apply_columns(std::get<0>(op), args, columns, out, first);
                } else {
                    logic_columns(std::get<1>(op), args, columns, out, first);
                }
            },
            [&](std::span<const double> v) { values.assign(v.begin(), v.end()); }, cancel);
    });
    // Built after `compute` has returned, since making an array needs the interpreter. That is
    // also why the result was first copied into `values`.
    nb::object out = vector_array(values);
    // A set of Logic ops alone answers in truths, so 1.0 and 0.0 become True and False.
    if (logic) return out.attr("astype")("bool");
    return out;
}

// ---- Registration --------------------------------------------------------------------------

// A class on the module and in __all__, reporting the module the package
// imports it from.
template <class T>
nb::class_<T> module_class(Registry& r, const char* name, const char* doc) {
    nb::class_<T> c(r.module, name, doc);
    c.attr("__module__") = "brenvald._brenvald";
    r.added(name);
    return c;
}

void add_sample(Registry& r) {
    module_class<PySample>(r, "Sample",
        "Sample(x, y)\n--\n\nPoints and their targets, for symbolic regression.")
        .def(
            "__init__",
            [](PySample* self, nb::handle x, nb::handle y) {
                // All conversion and checking is done before the last statement. `self` is raw
                // storage that nanobind has set aside, and an exception thrown before the object
                // is built there leaves nothing to destroy.
                XArray xa = x_array(x, "variable");
                nb::object ya = as_float64(y);
                ArrayArgument yarg = float64_array(ya, "y", 1);
                auto cols = columns_of(xa);
                ArrayData yd = read_array(yarg);
                std::vector<double> yv(yd.rows());
                for (std::size_t i = 0; i < yv.size(); ++i) yv[i] = yd.at(i);
                // Placement new builds the object in the storage Python already owns; an
                // assignment would act on an object that does not exist yet. A sample that make
                // refuses is reported through `checked` before anything is constructed.
                new (self) PySample{checked(reg::Sample::make(std::move(cols), std::move(yv)))};
            },
            nb::arg("x"), nb::arg("y"))
        .def_prop_ro("x", [](const PySample& s) { return x_matrix(s.sample); },
                     "The points, a row each with a value per variable.")
        .def_prop_ro("y", [](const PySample& s) { return vector_array(s.sample.y()); },
                     "The targets.")
        .def_prop_ro("variables", [](const PySample& s) { return s.sample.variables(); },
                     "The number of variables.")
        .def_prop_ro("points", [](const PySample& s) { return s.sample.points(); },
                     "The number of points.")
        .def("__len__", [](const PySample& s) { return s.sample.points(); })
        .def("deviation", [](const PySample& s) { return deviation(s.sample); },
             "The standard deviation of the targets, divided by the number of points.")
        .def("__repr__", [](const PySample& s) {
            return fill("Sample({} points of {} variables)", s.sample.points(),
                        s.sample.variables());
        });
}

void add_dataset(Registry& r) {
    module_class<PyDataset>(r, "Dataset",
        "Dataset(training, test=None)\n--\n\n"
        "A training sample, and a test sample the search never sees.")
        .def(
            "__init__",
            [](PyDataset* self, nb::handle training, nb::handle test) {
                reg::Dataset d(sample_argument(training, "training"));
                if (!test.is_none()) {
                    // The dataset is moved in and the one that comes back takes its place. If
                    // with_test refuses the pair, `checked` throws and no Dataset is made.
                    d = checked(reg::Dataset::with_test(std::move(d),
                                                        sample_argument(test, "test")));
                }
                new (self) PyDataset{std::move(d)};
            },
            nb::arg("training"), nb::arg("test") = nb::none())
        .def_prop_ro("training", [](const PyDataset& d) { return PySample{d.dataset.training}; },
                     "The training sample.")
        .def_prop_ro(
            "test",
            [](const PyDataset& d) -> nb::object {
                if (!d.dataset.test) return nb::none();
                // Wraps a copy of the sample, so each read of the property gives a new Sample
                // object, and two reads are equal in content but not the same object.
                return nb::cast(PySample{*d.dataset.test});
            },
            "The test sample, or None.")
        .def_prop_ro("variables", [](const PyDataset& d) { return d.dataset.training.variables(); },
                     "The number of variables.")
        .def("__repr__", [](const PyDataset& d) {
            std::string test =
                d.dataset.test ? fill(", {} test points", d.dataset.test->points()) : "";
            return fill("Dataset({} training points{})", d.dataset.training.points(), test);
        });
}

void add_regression(Registry& r) {
    module_class<PyRegression>(r, "Regression",
        "The fitness of a tree on a dataset: its error by `metric` on the training sample,\n"
        "after the least-squares scaling fitted there when `linear_scaling` is on.")
        .def(
            "__init__",
            [](PyRegression* self, nb::handle primitives, nb::handle data, nb::handle metric,
               nb::handle scaling) {
                if (!nb::isinstance<PyPrimitiveSet>(primitives)) {
                    type_error(fill("primitives is a PrimitiveSet, not {}",
                                    python_type_name(primitives)));
                }
                if (!nb::isinstance<PyDataset>(data)) {
                    type_error(fill("dataset is a Dataset, not {}", python_type_name(data)));
                }
                // Both settings are read before the regression is made, so a wrong metric or flag
                // is reported ahead of any problem with the set or the dataset.
                const reg::Metric m = metric_argument(metric);
                const bool flag = flag_argument(scaling, "linear_scaling");
                // Keeps the caller's own set rather than one rebuilt from the math form, so that
                // tree_of compares trees against the set they were made with.
                const SharedSet set = nb::cast<const PyPrimitiveSet&>(primitives).set;
                // Gives nothing when the set cannot be expressed as math primitives, such as a set
                // of Boolean or user functions, and that becomes an error that says which
                // functions are accepted.
                auto math = gp::to_math(*set);
                if (!math) value_error("Regression takes a primitive set of bv.gp.regression's functions");
                auto made = checked(reg::Regression::make(std::move(*math),
                                                          nb::cast<const PyDataset&>(data).dataset));
                // Set after make, which takes only the primitives and the data, and before the
                // object is built in `self`.
                made.metric = m;
                made.linear_scaling = flag;
                new (self) PyRegression{std::move(made), set};
            },
            nb::arg("primitives"), nb::arg("dataset"), nb::kw_only(),
            nb::arg("metric") = "rmse", nb::arg("linear_scaling") = true)
        .def("evaluate", regression_fitness, nb::arg("tree"),
             "The fitness of the tree (smaller is better), or None.")
        .def("__call__", regression_fitness, nb::arg("tree"))
        .def(
            "error",
            [](const PyRegression& r, nb::handle tree, nb::handle sample) {
                return optional_float(at_points(r, tree, sample, &reg::Regression::error));
            },
            nb::arg("tree"), nb::arg("sample"),
            "The error on `sample` after the scaling fitted on the training sample, or None.")
        .def(
            "values",
            [](const PyRegression& r, nb::handle tree, nb::handle sample) {
                // Unlike `predict` and `error`, this has no None case: the raw values exist for
                // any tree, whereas a scaling may not.
                return vector_array(at_points(r, tree, sample, &reg::Regression::values));
            },
            nb::arg("tree"), nb::arg("sample"), "The tree's values at the points, unscaled.")
        .def(
            "predict",
            [](const PyRegression& r, nb::handle tree, nb::handle sample) -> nb::object {
                const auto v = at_points(r, tree, sample, &reg::Regression::predict);
                if (!v) return nb::none();
                return vector_array(*v);
            },
            nb::arg("tree"), nb::arg("sample"),
            "The scaled predictions at the points, or None.")
        .def(
            "scaling",
            [](const PyRegression& r, nb::handle tree) -> nb::object {
                // None here means that no scaling could be given for this tree; otherwise the pair
                // is used as intercept + slope * value, so its order matters to callers.
                const auto sc =
                    on_training(r.regression, r.primitives, tree, &reg::Regression::scaling);
                if (!sc) return nb::none();
                return nb::make_tuple(sc->intercept, sc->slope);
            },
            nb::arg("tree"), "The scaling (intercept, slope) fitted on the training sample, or None.")
        .def(
            "display",
            [](const PyRegression& r, nb::handle tree) {
                return on_training(r.regression, r.primitives, tree, &reg::Regression::display);
            },
            nb::arg("tree"), "The tree as text, with its scaling.")
        .def_prop_ro("metric", [](const PyRegression& r) { return metric_name(r.regression.metric); })
        .def_prop_ro("dataset", [](const PyRegression& r) { return PyDataset{r.regression.dataset}; })
        .def_prop_ro("primitives", [](const PyRegression& r) { return set_object(r.primitives); })
        .def_prop_ro("linear_scaling", [](const PyRegression& r) { return r.regression.linear_scaling; })
        .def("__repr__", [](const PyRegression& r) {
            return fill("Regression(metric=\"{}\", linear_scaling={})",
                        metric_name(r.regression.metric),
                        r.regression.linear_scaling ? "True" : "False");
        });
}

void add_regression_problem(Registry& r) {
    module_class<PyRegressionProblem>(r, "RegressionProblem",
        "A benchmark problem of symbolic regression by name: \"Koza-1\" to \"Koza-3\",\n"
        "\"Nguyen-1\" to \"Nguyen-12\".")
        .def(
            "__init__",
            [](PyRegressionProblem* self, nb::handle name) {
                Word w = word(str_argument(name, "name"));
                // A word that is not exact skips the lookup and gives the same error as an unknown
                // name, with a null `info` standing for both.
                const reg::problems::Info* info = w.exact ? reg::problems::find(w.text) : nullptr;
                if (!info) value_error(fill("no regression problem named {}", w.quoted()));
                auto p = std::make_shared<const reg::problems::RegressionProblem>(*info);
                // Derived from the math primitives of the problem's own regression, so an index in
                // a tree of this set names the same primitive when that regression evaluates it.
                // It has to be made before `p` is moved away below.
                auto set = std::make_shared<const Set>(gp::from_math(p->regression().primitives));
                new (self) PyRegressionProblem{std::move(p), std::move(set)};
            },
            nb::arg("name"))
        .def(
            "__call__",
            [](const PyRegressionProblem& p, nb::handle tree) {
                return fitness_of(p.problem->regression(), p.primitives, tree);
            },
            nb::arg("tree"))
        .def(
            "target",
            [](const PyRegressionProblem& p, nb::handle point) {
                // Text and bytes can be iterated too, so without this test b"12" would be read as
                // the point (49, 50), its byte values.
                if (PyUnicode_Check(point.ptr()) || PyBytes_Check(point.ptr())) {
                    type_error(fill("point is a sequence of floats, not {}", python_type_name(point)));
                }
                std::vector<double> values;
                for (nb::handle v : point) values.push_back(nb::cast<double>(v));
                const auto& info = p.problem->info();
                // Checked before the call because target is handed the bare values; a problem of
                // two variables refuses both one value and three.
                if (values.size() != info.variables) {
                    value_error(fill("a point of {} has {} values, not {}", info.name,
                                     info.variables, values.size()));
                }
                return info.target(values);
            },
            nb::arg("point"), "The exact target at the point.")
        .def("dataset", [](const PyRegressionProblem& p) { return PyDataset{p.problem->regression().dataset}; },
             "The training and test samples.")
        .def("primitives", [](const PyRegressionProblem& p) { return set_object(p.primitives); },
             "The problem's primitive set.")
        .def(
            "regression",
            [](const PyRegressionProblem& p, nb::handle metric, nb::handle scaling) {
                // A copy, as the problem's own regression is const; the metric and the scaling
                // chosen here stay with the copy. The primitive set is shared, so trees of the
                // problem are accepted by the new Regression too.
                reg::Regression out = p.problem->regression();
                out.metric = metric_argument(metric);
                out.linear_scaling = flag_argument(scaling, "linear_scaling");
                return regression_object(std::move(out), p.primitives);
            },
            nb::kw_only(), nb::arg("metric") = "rmse", nb::arg("linear_scaling") = true,
            "The problem's regression with that metric and scaling.")
        .def_prop_ro("name", [](const PyRegressionProblem& p) { return std::string(p.problem->info().name); })
        .def_prop_ro("formula", [](const PyRegressionProblem& p) { return std::string(p.problem->info().formula); })
        .def_prop_ro("reference", [](const PyRegressionProblem& p) { return std::string(p.problem->info().reference); })
        .def_prop_ro("reference_url",
                     [](const PyRegressionProblem& p) -> std::optional<std::string> {
                         const auto& u = p.problem->info().reference_url;
                         if (!u) return std::nullopt;
                         return std::string(*u);
                     })
        .def("__repr__", [](const PyRegressionProblem& p) {
            return fill("{}()", p.problem->info().type);
        });
}

void add_boolean_problem(Registry& r) {
    module_class<PyBooleanProblem>(r, "BooleanProblem",
        "A Boolean problem: \"multiplexer\" with `size` address bits (1 to 4), or\n"
        "\"even_parity\" of `size` inputs (2 to 20).")
        .def(
            "__init__",
            [](PyBooleanProblem* self, nb::handle kind, nb::handle size) {
                Word w = word(str_argument(kind, "kind"));
                const std::uint64_t n = count_argument(size.ptr(), "size");
                // Shared by both kinds: an invalid setting is shown under the name of its type,
                // any other error by its own text. Both paths throw, and the dereferences after
                // the calls to `render` rely on that.
                auto render = [](const char* type, const brenvald::Error& e) {
                    const auto* s = e.get_if<brenvald::error::InvalidSetting>();
                    if (!s) value_error(e.text());
                    value_error(fill("invalid setting `{}.{}`: {}", type, s->setting, s->reason));
                };
                if (w.exact && w.text == "multiplexer") {
                    auto m = gp::boolean::Multiplexer::make(n);
                    if (!m) render("Multiplexer", m.error());
                    // Has to come before the next statement, which moves the table away,
                    // primitives included. address_bits is a separate member, so reading it after
                    // that move is fine.
                    auto set = std::make_shared<const Set>(gp::from_logic(m->table.primitives));
                    new (self) PyBooleanProblem{std::move(m->table), std::move(set), m->address_bits};
                    return;
                }
                if (w.exact && w.text == "even_parity") {
                    auto p = gp::boolean::EvenParity::make(n);
                    if (!p) render("EvenParity", p.error());
                    auto set = std::make_shared<const Set>(gp::from_logic(p->table.primitives));
                    // The empty address_bits is what marks this problem as even parity, in
                    // from_object and for Python, where the property reads None.
                    new (self) PyBooleanProblem{std::move(p->table), std::move(set), std::nullopt};
                    return;
                }
                // Reached by an unknown kind only, since both branches above return. The size was
                // parsed earlier, so a bad size is reported before a bad kind.
                value_error(fill("no Boolean problem {}", w.quoted()));
            },
            nb::arg("kind"), nb::arg("size"))
        .def("errors", boolean_errors, nb::arg("tree"), "The number of cases the tree gets wrong.")
        .def(
            "__call__",
            [](const PyBooleanProblem& b, nb::handle tree) {
                // A float like the other fitness classes return, so the count of errors can be
                // used in the same way; `errors` gives the integer.
                return static_cast<double>(boolean_errors(b, tree));
            },
            nb::arg("tree"))
        .def(
            "outputs",
            [](const PyBooleanProblem& b, nb::handle tree) {
                const PyTree& t = tree_of(tree, b.primitives);
                std::vector<std::uint64_t> out;
                {
                    // The inner block ends the detached stretch before the return, because turning
                    // the vector into a Python list needs the interpreter. There is no Cancel
                    // here, so the call runs to its end.
                    Detached detached;
                    out = b.table.outputs(t.tree);
                }
                return out;
            },
            nb::arg("tree"), "The tree's outputs, 64 cases to a word.")
        .def("targets", [](const PyBooleanProblem& b) { return b.table.targets; },
             "The right outputs, 64 cases to a word.")
        .def("primitives", [](const PyBooleanProblem& b) { return set_object(b.primitives); },
             "The problem's primitive set.")
        .def_prop_ro("cases", [](const PyBooleanProblem& b) { return b.table.cases; })
        .def_prop_ro("inputs", [](const PyBooleanProblem& b) { return b.table.inputs; })
        .def_prop_ro("address_bits", [](const PyBooleanProblem& b) { return b.address_bits; })
        .def_prop_ro("reference", [](const PyBooleanProblem&) { return std::string(BOOLEAN_REFERENCE); });
}

void add_with_size(Registry& r) {
    module_class<PyWithSize>(r, "WithSize",
        "A fitness and the tree's number of nodes, as two objectives.")
        .def(
            "__init__",
            [](PyWithSize* self, nb::handle fitness) {
                auto f = from_object(fitness);
                if (!f) {
                    // Held in a variable because c_str points into this string, which must live
                    // until the message has been built.
                    nb::str shown = nb::repr(fitness);
                    value_error(fill("WithSize takes a bv.gp.regression.Regression, a regression "
                                     "problem or a Boolean problem, not {}",
                                     shown.c_str()));
                }
                // Adds the node count as the second objective. It must be set before the move
                // below, and __call__ counts on it when it reads two values.
                f->sized = true;
                // Takes a reference to the original object as well as the native fitness, so the
                // object lives at least as long as this one.
                new (self) PyWithSize{std::move(*f), nb::borrow(fitness)};
            },
            nb::arg("fitness"))
        .def(
            "__call__",
            [](const PyWithSize& w, nb::handle tree) -> nb::object {
                // Checked while the interpreter is held, against the set of the wrapped fitness;
                // the detached block below uses only the native tree.
                const PyTree& t = tree_of(tree, w.fitness.primitives);
                std::optional<std::vector<double>> v;
                {
                    Detached detached;
                    v = w.fitness.values(t.tree);
                }
                // No value means the wrapped fitness has none for this tree. The answer is then a
                // single None, not a pair with the size filled in.
                if (!v) return nb::none();
                return nb::make_tuple((*v)[0], (*v)[1]);
            },
            nb::arg("tree"))
        .def_prop_ro("fitness", [](const PyWithSize& w) { return w.wrapped; })
        .def("__repr__", [](const PyWithSize& w) {
            nb::str shown = nb::repr(w.wrapped);
            return fill("WithSize({})", shown.c_str());
        });
}

// In the order they are added to the module.
constexpr Area TREE_PROBLEM_CLASSES[] = {
    add_sample,
    add_dataset,
    add_regression,
    add_regression_problem,
    add_boolean_problem,
    add_with_size,
};

}  // namespace

// Gives the code outside this unnamed namespace a way to the evaluation above; passing None for
// `functions` selects the built-in route.
nb::object tree_evaluate(const PyTree& t, nb::handle x, nb::handle functions) {
    return evaluate_tree(t, x, functions);
}

// Each entry of the table adds one class, so a new class is registered by adding its function
// there.
void register_tree_problem_classes(Registry& r) {
    for (Area add : TREE_PROBLEM_CLASSES) add(r);
}

// WithSize is tested first because from_object does not know it. Any other object gives nullopt
// rather than an exception, which leaves the caller to decide what to do with it.
std::optional<brenvald::assemble::trees::TreeFitness> tree_fitness_of(nb::handle value) {
    if (nb::isinstance<PyWithSize>(value)) {
        // A copy, so the caller gets a fitness of its own and the Python object is left as it was.
        brenvald::assemble::trees::TreeFitness f = nb::cast<const PyWithSize&>(value).fitness;
        f.sized = true;
        return f;
    }
    return from_object(value);
}

}  // namespace binding
